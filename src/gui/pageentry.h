#pragma once
// Text fields for page names and link targets, typed the way links are
// written in page text: ":" for a name from the top level, "+" for a page
// below the reference page, anything else relative to the reference page's
// place in the tree. They tell at once whether the text can be a page name,
// turn it into a Path through the notebook's index, and complete from the
// index while the user types: with a ":" in the text the children of the
// namespace typed so far ("child mode"), else names near the reference page
// first, then matching names anywhere ("search mode").
//
// NamespaceEntry also takes the top level (empty text or ":"). LinkEntry
// takes any link target: page names with completion, file paths, URLs; its
// Browse button turns a page's own source file into a page link.

#include <gtkmm/entrycompletion.h>
#include <gtkmm/liststore.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gui/inputentry.h"
#include "notebook/path.h"

namespace quenzo::gui {

class PageEntry : public InputEntry {
public:
    // Search mode collects at most this many rows per query.
    static constexpr int MAX_COMPLETION = 20;

    explicit PageEntry(std::shared_ptr<Notebook> notebook, std::optional<Path> path = std::nullopt,
                       bool subpaths_only = false, bool existing_only = false);

    std::shared_ptr<Notebook> notebook;
    std::optional<Path> notebookpath;
    // Text without ":" or "+" is read as a page below the reference page.
    bool subpaths_only;
    // Only names of existing pages are valid.
    bool existing_only;

    void set_use_relative_paths(std::shared_ptr<Notebook> notebook, std::optional<Path> path = std::nullopt);
    // "+Name" below the reference with subpaths_only (a page elsewhere is a
    // programming fault), "" for the top level, else ":" and the full name.
    void set_path(const Path& path);
    // The page entered, or nullopt; marks the entry valid or invalid.
    virtual std::optional<Path> get_path();
    void update_input_valid() override;
    // Refills the completion rows from the index for the current text.
    void update_completion();

    // The completion's rows: (text put into the entry, text matched).
    std::vector<std::pair<std::string, std::string>> completion_rows() const;
    Glib::RefPtr<Gtk::EntryCompletion> completion() const { return completion_; }

protected:
    // LinkEntry replaces the page rules.
    struct NoPageRules {};
    PageEntry(NoPageRules, std::shared_ptr<Notebook> notebook, std::optional<Path> path);
    bool allow_select_root_ = false;
    // Validity after the page-name rules; nullopt keeps it as it was.
    std::optional<bool> page_name_validity(const std::string& text);

private:
    enum class MatchMode { StartsWith, Contains };
    void setup_completion();
    // Fills model_ for the text; false when the popup is not to be asked.
    bool fill_completion();
    void fill_completion_for_anchor(const Path& anchor, const std::string& prefix, const std::string& text);
    void fill_completion_any(const Path& reference, const std::string& text);
    void add_row(const std::string& text, const std::string& match);
    bool match_row(const Glib::ustring& key, const Gtk::TreeModel::const_iterator& iter) const;

    struct Columns : Gtk::TreeModelColumnRecord {
        Columns() {
            add(text);
            add(match);
        }
        Gtk::TreeModelColumn<Glib::ustring> text;
        Gtk::TreeModelColumn<Glib::ustring> match;
    };
    Columns columns_;
    Glib::RefPtr<Gtk::ListStore> model_;
    Glib::RefPtr<Gtk::EntryCompletion> completion_;
    MatchMode mode_ = MatchMode::StartsWith;
    bool ready_ = false;
};

class NamespaceEntry : public PageEntry {
public:
    explicit NamespaceEntry(std::shared_ptr<Notebook> notebook, std::optional<Path> path = std::nullopt,
                            bool subpaths_only = false, bool existing_only = false);
};

class LinkEntry : public PageEntry {
public:
    explicit LinkEntry(std::shared_ptr<Notebook> notebook, std::optional<Path> path = std::nullopt);

    // A link has no page value: a programming fault.
    std::optional<Path> get_path() override;
    void update_input_valid() override;

    // The text resolved as a file through the notebook and reference page.
    FilePtr get_file() const;
    void set_file(const FSObjectBase& file);
    // A page's own source file shows as that page, others as a file path.
    void set_file_path(const FSObjectBase& file);
    // Runs a file chooser; a chosen file goes through set_file_path.
    void popup_dialog();

private:
    FilePathContext file_context() const { return {notebook, notebookpath}; }
};

}  // namespace quenzo::gui
