#pragma once
// The one text-entry widget of the system. Every text field of forms,
// dialogs, find bars and side panes is an InputEntry or one of its kinds,
// never a bare Gtk::Entry, so that all of them read their text without
// surrounding blanks, know whether that text is acceptable after every
// change and show an error look for text that is not.
//
// An empty entry that is invalid is not drawn in the error look unless
// show_empty_invalid is set, so a fresh form does not open in red.
//
// FileEntry and FolderEntry take file-system paths: they show a file
// relative to the notebook (or a page's attachment folder) where they can,
// read the typed text back as a file or folder, and run a file chooser for
// the "_Browse" button that input forms put next to them.

#include <gtkmm/entry.h>
#include <gtkmm/filechooser.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "newfs/base.h"
#include "notebook/path.h"

namespace quenzo {
class Notebook;
}

namespace quenzo::gui {

class FileDialog;

using InputCheck = std::function<bool(const std::string& text)>;

struct InputEntryOptions {
    // When set it alone decides validity, the empty text included.
    InputCheck check_func = nullptr;
    bool allow_empty = true;
    bool show_empty_invalid = false;
    std::optional<std::string> placeholder_text = std::nullopt;
    // Keep leading and trailing blanks in get_text().
    bool allow_whitespace = false;
};

class InputEntry : public Gtk::Entry {
public:
    explicit InputEntry(InputEntryOptions options = {});

    InputCheck check_func;
    bool allow_empty;
    bool show_empty_invalid;
    bool allow_whitespace;

    // Stores the function and emits "changed", so validity and every other
    // "changed" handler follow.
    void set_check_func(InputCheck func);
    // A clickable icon at the end of the field. Returns true.
    bool set_icon(const std::string& icon_name, std::function<void()> callback,
                  const std::optional<std::string>& tooltip = std::nullopt);
    // A "Clear" icon, insensitive while the field is empty.
    bool set_icon_to_clear();

    // The text, stripped unless allow_whitespace. Hides Gtk::Entry's.
    std::string get_text() const;
    void set_text(const std::string& text) { Gtk::Entry::set_text(text); }
    bool get_input_valid() const { return input_valid_; }
    // Dialogs mark a field their OK handler rejected with valid false.
    void set_input_valid(bool valid, std::optional<bool> show_empty_invalid = std::nullopt);
    void clear() { set_text(""); }
    // Recomputes the validity from the text.
    virtual void update_input_valid();

    // Emitted whenever the validity changes (after the error look is set).
    sigc::signal<void>& signal_input_valid_changed() { return signal_input_valid_changed_; }

protected:
    // The error look of "input-valid-changed".
    virtual void on_input_valid_changed();

private:
    bool input_valid_ = false;
    std::function<void()> icon_callback_;
    sigc::signal<void> signal_input_valid_changed_;
};

// Paths shown and read relative to a notebook (and a page) where possible.
// One place for the rules, shared by the file entries and the link entry.
struct FilePathContext {
    std::shared_ptr<Notebook> notebook;
    std::optional<Path> notebookpath;

    // The text shown for a file or folder.
    std::string display_text(const FSObjectBase& file) const;
    // The location typed text names (it need not exist); a folder or a
    // file object by `folder`. Null for empty text.
    FSObjectPtr resolve(const std::string& text, bool folder) const;
    // The browse dialog: title by action and hint, shortcuts to the
    // notebook, preselection of `current` or the page's folder.
    std::unique_ptr<FileDialog> make_dialog(Gtk::Widget* parent, Gtk::FileChooserAction action,
                                            const std::optional<std::string>& file_type_hint,
                                            const FSObjectPtr& current) const;
};

class FSPathEntry : public InputEntry {
public:
    std::optional<std::string> file_type_hint;
    Gtk::FileChooserAction action;

    // A null notebook turns relative paths off.
    void set_use_relative_paths(std::shared_ptr<Notebook> notebook, std::optional<Path> path = std::nullopt);
    const std::shared_ptr<Notebook>& notebook() const { return context_.notebook; }
    const std::optional<Path>& notebookpath() const { return context_.notebookpath; }

    void set_path(const FSObjectBase& path);
    // Null for empty text.
    FSObjectPtr get_path() const;
    // Runs the browse dialog; a chosen file or folder is shown. Returns it.
    FSObjectPtr popup_dialog();
    std::unique_ptr<FileDialog> create_popup_dialog();

protected:
    FSPathEntry(Gtk::FileChooserAction action, std::optional<std::string> hint, bool folder);

private:
    FilePathContext context_;
    bool folder_;
};

class FileEntry : public FSPathEntry {
public:
    // With `new_file` the browse dialog saves instead of opening.
    explicit FileEntry(const FSObjectBase* file = nullptr, bool new_file = false);
    void set_file(const FSObjectBase& file) { set_path(file); }
    FilePtr get_file() const;
};

class FolderEntry : public FSPathEntry {
public:
    explicit FolderEntry(const FSObjectBase* folder = nullptr);
    void set_folder(const FSObjectBase& folder) { set_path(folder); }
    FolderPtr get_folder() const;
};

}  // namespace quenzo::gui
