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

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gui/inputentry.h"
#include "notebook/index/reader_worker.h"
#include "notebook/path.h"

namespace Gtk {
class TreeView;
}

namespace quenzo {
class Index;
class PagesView;
}  // namespace quenzo

namespace quenzo::gui {

class PageEntry : public InputEntry {
public:
    // Search mode collects at most this many rows per query.
    static constexpr int MAX_COMPLETION = 20;
    // Child mode offers at most this many names: the toolkit filters and
    // lays out every row of the store each time the text changes.
    static constexpr int MAX_CHILD_COMPLETION = 200;

    explicit PageEntry(std::shared_ptr<Notebook> notebook, std::optional<Path> path = std::nullopt,
                       bool subpaths_only = false, bool existing_only = false);
    ~PageEntry() override;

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
    // With an index on disk the names are read on a worker thread and come
    // in on a later turn of the main loop; a newer text supersedes a read
    // still out.
    void update_completion();
    // A read of completion rows is still out.
    bool reading_completion() const { return reading_; }
    // The completion's popup is on the screen.
    bool completion_shown() const;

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
    // What a read for one text gives: the rows, their match mode and
    // whether the popup is to be asked.
    struct CompletionFill {
        MatchMode mode = MatchMode::StartsWith;
        bool ask = false;
        std::vector<std::pair<std::string, std::string>> rows;
    };
    void setup_completion();
    static CompletionFill read_completion(const PagesView& pages, const std::string& text,
                                          const std::optional<Path>& reference, bool subpaths_only);
    static void fill_completion_for_anchor(const PagesView& pages, const Path& anchor, const std::string& prefix,
                                           const std::string& text, CompletionFill& fill);
    static void fill_completion_any(const PagesView& pages, const Path& reference, const std::string& text,
                                    CompletionFill& fill);
    void read_completion_on_worker(const std::string& text);
    Gtk::TreeView* shown_completion_view() const;
    bool on_key_before_completion(GdkEventKey* event);
    void show_completion(CompletionFill fill);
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
    bool reading_ = false;
    // The text is being set from a row the user took from the popup; the
    // text is that row's, and no popup is to show for it.
    bool picked_ = false;
    bool quiet_ = false;
    NewestRequest requests_;
    // Last: it goes first, so no outcome comes back to a half-gone entry.
    IndexReadingWorker worker_;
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
