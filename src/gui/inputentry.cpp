/*
 * Provides text fields that judge their own content, and on top of them fields for files and
 * folders. Each "changed" signal recomputes the validity from the text, and only a flip of the
 * result updates the error style and notifies listeners. The path fields keep a FilePathContext
 * that turns file objects into display text, reads text back into file objects and prepares the
 * browse dialog, so the notebook and page should be set before a path is shown.
 */
#include "gui/inputentry.h"

#include <gtkmm/stylecontext.h>

#include "base/i18n.h"
#include "base/strings.h"
#include "gui/filedialog.h"
#include "newfs/local.h"
#include "notebook/notebook.h"

namespace quenzo::gui {

// ---- InputEntry ------------------------------------------------------------

InputEntry::InputEntry(InputEntryOptions options)
    : check_func(std::move(options.check_func)),
      allow_empty(options.allow_empty),
      show_empty_invalid(options.show_empty_invalid),
      allow_whitespace(options.allow_whitespace) {
    if (options.placeholder_text) set_placeholder_text(*options.placeholder_text);
    // input_valid_ starts out false, so an entry that begins invalid causes no change here and
    // gets no error style on creation.
    update_input_valid();
    // Connected first, so every later "changed" handler sees the new validity.
    signal_changed().connect([this] { update_input_valid(); });
}

void InputEntry::set_check_func(InputCheck func) {
    check_func = std::move(func);
    // The text itself has not changed, so the signal is emitted by hand; the handler connected in
    // the constructor then judges the current text with the new function.
    g_signal_emit_by_name(gobj(), "changed");
}

bool InputEntry::set_icon(const std::string& icon_name, std::function<void()> callback,
                          const std::optional<std::string>& tooltip) {
    set_icon_from_icon_name(icon_name, Gtk::ENTRY_ICON_SECONDARY);
    if (tooltip) set_icon_tooltip_text(*tooltip, Gtk::ENTRY_ICON_SECONDARY);
    // Tested before the callback is replaced. The release handler looks up icon_callback_ when
    // clicked, so a later call only swaps the callback and does not connect a second handler that
    // would run it twice.
    const bool first = !icon_callback_;
    icon_callback_ = std::move(callback);
    if (first)
        signal_icon_release().connect([this](Gtk::EntryIconPosition position, const GdkEventButton*) {
            // The signal fires for the icons at both ends of the field, so the position has to be
            // checked.
            if (position == Gtk::ENTRY_ICON_SECONDARY && icon_callback_) icon_callback_();
        });
    return true;
}

bool InputEntry::set_icon_to_clear() {
    set_icon("edit-clear", [this] { clear(); }, tr("Clear"));
    // Looks at the raw text, not the stripped one: a field holding only blanks can still be
    // cleared.
    const auto follow = [this] { set_icon_sensitive(Gtk::ENTRY_ICON_SECONDARY, !Gtk::Entry::get_text().empty()); };
    follow();
    signal_changed().connect(follow);
    return true;
}

std::string InputEntry::get_text() const {
    std::string text = Gtk::Entry::get_text();
    return allow_whitespace ? text : strip(text);
}

void InputEntry::set_input_valid(bool valid, std::optional<bool> show_empty) {
    if (show_empty) show_empty_invalid = *show_empty;
    // Listeners hear of real transitions only. The new value is stored before the style hook runs,
    // because the hook reads it, and the signal comes last so that listeners find the style
    // already updated.
    if (valid == input_valid_) return;
    input_valid_ = valid;
    on_input_valid_changed();
    signal_input_valid_changed_.emit();
}

void InputEntry::update_input_valid() {
    const std::string text = get_text();
    // Without a check function, three blanks are stripped to "" and pass only if allow_empty is
    // set; with allow_whitespace they count as text and pass.
    set_input_valid(check_func ? check_func(text) : (!text.empty() || allow_empty));
}

void InputEntry::on_input_valid_changed() {
    auto context = get_style_context();
    // Blanks count as empty for the error style even when allow_whitespace keeps them in
    // get_text().
    if (strip(std::string(Gtk::Entry::get_text())).empty() && !show_empty_invalid)
        context->remove_class(GTK_STYLE_CLASS_ERROR);
    else if (input_valid_)
        context->remove_class(GTK_STYLE_CLASS_ERROR);
    else
        context->add_class(GTK_STYLE_CLASS_ERROR);
}

// ---- Paths relative to a notebook ---------------------------------------------

std::string FilePathContext::display_text(const FSObjectBase& file) const {
    // Without a notebook the user path is shown. With one, a relative path is preferred, and a
    // file that has none appears as a URI if the notebook has a document root, else as its user
    // path.
    if (!notebook) return file.userpath();
    if (auto relative = notebook->relative_filepath(file, notebookpath)) return *relative;
    return notebook->document_root() ? file.uri() : file.userpath();
}

FSObjectPtr FilePathContext::resolve(const std::string& text, bool folder) const {
    if (text.empty()) return nullptr;
    // Only the location is taken from what the notebook resolves; the object returned is built
    // afresh, so its kind depends on `folder` alone.
    const FilePath location = notebook ? FilePath(notebook->resolve_file(text, notebookpath)->path()) : FilePath(text);
    if (folder) return std::make_shared<LocalFolder>(location);
    return std::make_shared<LocalFile>(location);
}

std::unique_ptr<FileDialog> FilePathContext::make_dialog(Gtk::Widget* parent, Gtk::FileChooserAction action,
                                                         const std::optional<std::string>& file_type_hint,
                                                         const FSObjectPtr& current) const {
    std::string title;
    if (action == Gtk::FILE_CHOOSER_ACTION_SELECT_FOLDER) title = tr("Select Folder");
    else if (file_type_hint == "image") title = tr("Select Image");
    else title = tr("Select File");
    auto dialog = std::make_unique<FileDialog>(parent, title, action);
    if (file_type_hint == "image") dialog->add_filter_images();
    if (notebook) dialog->add_shortcut(*notebook, notebookpath ? &*notebookpath : nullptr);
    try {
        // The first starting point available wins: the path already in the field, then the folder
        // holding the page's source file, then the notebook's own folder.
        if (current) {
            dialog->set_file(*current);
        } else if (notebook && notebookpath) {
            auto [source, folder] = notebook->layout()->map_page(*notebookpath);
            if (auto parent_folder = source->parent()) dialog->set_current_dir(*parent_folder);
        } else if (notebook) {
            dialog->set_current_dir(*notebook->folder());
        }
    } catch (const std::exception&) {
        // A preselection the chooser refuses only means it opens elsewhere.
    }
    return dialog;
}

// ---- FSPathEntry -----------------------------------------------------------

FSPathEntry::FSPathEntry(Gtk::FileChooserAction action, std::optional<std::string> hint, bool folder)
    : InputEntry({.allow_empty = false}), file_type_hint(std::move(hint)), action(action), folder_(folder) {
    update_input_valid();
}

void FSPathEntry::set_use_relative_paths(std::shared_ptr<Notebook> notebook, std::optional<Path> path) {
    context_.notebook = std::move(notebook);
    // Tests the stored notebook because the parameter has just been moved from. A page without a
    // notebook is dropped. The text already in the field is not rewritten, so from now on it is
    // read against the new context.
    context_.notebookpath = context_.notebook ? std::move(path) : std::nullopt;
}

void FSPathEntry::set_path(const FSObjectBase& path) { set_text(context_.display_text(path)); }

FSObjectPtr FSPathEntry::get_path() const { return context_.resolve(get_text(), folder_); }

std::unique_ptr<FileDialog> FSPathEntry::create_popup_dialog() {
    // get_path() is evaluated before make_dialog() starts, so an exception from resolving the
    // typed text is not caught by the handler in there.
    return context_.make_dialog(this, action, file_type_hint, get_path());
}

FSObjectPtr FSPathEntry::popup_dialog() {
    auto dialog = create_popup_dialog();
    dialog->run();
    FSObjectPtr chosen;
    if (auto file = dialog->result_as<FilePtr>()) chosen = file;
    else if (auto dir = dialog->result_as<FolderPtr>()) chosen = dir;
    // When the dialog yields neither a file nor a folder, the field keeps its text and the caller
    // receives null.
    if (chosen) set_path(*chosen);
    return chosen;
}

FileEntry::FileEntry(const FSObjectBase* file, bool new_file)
    : FSPathEntry(new_file ? Gtk::FILE_CHOOSER_ACTION_SAVE : Gtk::FILE_CHOOSER_ACTION_OPEN, "file", false) {
    // No notebook can be set at this point, so the initial file is displayed by its user path.
    // Callers wanting a relative one set the notebook first and then the file.
    if (file) set_path(*file);
}

// The base was built with folder_ false, so resolve() makes a LocalFile; the null for an empty
// field passes through the cast.
FilePtr FileEntry::get_file() const { return std::dynamic_pointer_cast<File>(get_path()); }

FolderEntry::FolderEntry(const FSObjectBase* folder)
    : FSPathEntry(Gtk::FILE_CHOOSER_ACTION_SELECT_FOLDER, "dir", true) {
    if (folder) set_path(*folder);
}

FolderPtr FolderEntry::get_folder() const { return std::dynamic_pointer_cast<Folder>(get_path()); }

}  // namespace quenzo::gui
