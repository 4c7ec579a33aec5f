/*
 * Connects the quick note dialog to the places it is started from. A main window action opens the
 * dialog for that window, while the command line reaches show_quick_note_dialog() and the
 * clipboard through two functions installed at registration. Dialogs without a parent have no
 * window to own them, so a list here owns them until hiding leads to their removal.
 */
#include "plugins/quicknote/gui/quicknote_gui.h"

#include <glibmm/main.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <vector>

#include "base/glib_ptr.h"
#include "base/i18n.h"
#include "gui/mainwindow/application.h"
#include "notebook/notebook.h"
#include "plugins/quicknote/gui/quicknotedialog.h"

namespace quenzo::gui {

namespace {

// Dialogs without a parent window, until they close.
std::vector<std::unique_ptr<QuickNoteDialog>>& free_dialogs() {
    static std::vector<std::unique_ptr<QuickNoteDialog>> dialogs;
    return dialogs;
}

void drop_closed_dialogs() {
    std::erase_if(free_dialogs(), [](const auto& dialog) { return dialog->destroyed(); });
}

std::string read_selection_text(GdkAtom selection) {
    // GTK returns a string the caller must free, or null when there is no text; null becomes an
    // empty string, which makes read_clipboard_text() try the other selection.
    GCharPtr text(gtk_clipboard_wait_for_text(gtk_clipboard_get(selection)));
    return text ? std::string(text.get()) : std::string();
}

// Runs in the process the user started, before the GUI application exists.
std::string read_clipboard_text() {
    if (!open_editor_display()) throw Error(tr("Could not read the clipboard: no display"));
    // Selected text wins over copied text: with "milk" selected and "eggs" copied, the note gets
    // "milk".
    std::string text = read_selection_text(GDK_SELECTION_PRIMARY);
    if (text.empty()) text = read_selection_text(GDK_SELECTION_CLIPBOARD);
    return text;
}

}  // namespace

const ActionTable& QuickNoteMainWindowExtension::class_action_table() {
    static const ActionTable table(
        "QuickNoteMainWindowExtension",
        {action("show_quick_note", &QuickNoteMainWindowExtension::show_quick_note,
                {.label = tr("Quick Note..."), .menuhints = "notebook"})});
    return table;
}

QuickNoteMainWindowExtension::QuickNoteMainWindowExtension(PluginClass& plugin, MainWindow& window)
    : MainWindowExtension(plugin, window) {}

void QuickNoteMainWindowExtension::show_quick_note() {
    QuickNoteRequest request;
    request.notebook = std::make_shared<NotebookInfo>(window.notebook()->uri());
    Dialog::unique<QuickNoteDialog>(this, &window, request).present();
}

QuickNoteDialog& show_quick_note_dialog(const QuickNoteRequest& request) {
    drop_closed_dialogs();
    free_dialogs().push_back(std::make_unique<QuickNoteDialog>(nullptr, request));
    // Refers to the dialog itself, not to its slot in the vector, so it stays valid when the
    // vector grows.
    QuickNoteDialog& dialog = *free_dialogs().back();
    // The application runs as long as one of its windows is there, and
    // lets go of a window when it hides.
    if (QuenzoGtkApplication* app = QuenzoGtkApplication::instance()) app->add_window(dialog);
    // The hide signal comes from the dialog itself, so deleting it in the handler would destroy an
    // object still in use; the idle call waits until the signal is done.
    dialog.signal_hide().connect([] { Glib::signal_idle().connect_once([] { drop_closed_dialogs(); }); });
    dialog.present();
    return dialog;
}

void add_quicknote_gui_extensions(PluginRegistry& registry) {
    registry.add_extension_classes(QUICKNOTE_PLUGIN_KEY, {ExtensionClass::of<QuickNoteMainWindowExtension>()});
    set_quicknote_dialog_opener([](const QuickNoteRequest& request) {
        show_quick_note_dialog(request);
        // Returns at once, with the dialog still open.
        return 0;
    });
    set_quicknote_clipboard_reader(read_clipboard_text);
}

}  // namespace quenzo::gui
