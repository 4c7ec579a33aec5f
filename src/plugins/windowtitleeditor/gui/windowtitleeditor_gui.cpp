/*
 * Feeds the title hooks of main windows and page windows from a WindowTitleMaker and refreshes the
 * main window's title when the preferences change. Each extension serves its own main window,
 * while page windows share one hook that reaches the current extension through a static pointer.
 * That pointer and the hook have to be set and cleared together, because the hook uses the pointer
 * unchecked.
 */
#include "plugins/windowtitleeditor/gui/windowtitleeditor_gui.h"

#include <typeinfo>

#include "base/log.h"
#include "gui/mainwindow/pagewindow.h"
#include "notebook/notebook.h"
#include "notebook/page.h"

namespace quenzo {

namespace {

const Logger title_log("quenzo.plugins.windowtitleeditor");

// The extension whose titles page windows get; the one made last.
WindowTitleEditorExtension*& page_window_titler() {
    static WindowTitleEditorExtension* titler = nullptr;
    return titler;
}

// For exceptions outside the Error family the name comes from typeid, whose text depends on the
// compiler and may be mangled.
std::string failure_type(const std::exception& failure) {
    if (const auto* error = dynamic_cast<const Error*>(&failure)) return error->class_name();
    return typeid(failure).name();
}

}  // namespace

const ActionTable& WindowTitleEditorExtension::class_action_table() {
    static const ActionTable table("WindowTitleEditorExtension", {});
    return table;
}

WindowTitleEditorExtension::WindowTitleEditorExtension(PluginClass& plugin, gui::MainWindow& window)
    : gui::MainWindowExtension(plugin, window) {
    page_window_titler() = this;
    // Captures nothing and looks up the pointer at call time, so the extension made last answers
    // for all page windows.
    gui::PageWindow::set_title_hook([](gui::PageWindow& page_window) {
        return page_window_titler()->set_pagewindow_title(page_window);
    });
    connectto(plugin.preferences(), "changed", [this](SignalEmitter&, SignalArgs) { on_preferences_changed(); });
    window.set_title_hook([this](gui::MainWindow&) { update_window_title(); });
    // Loads template and format into the maker and sets the first title; until then the maker
    // holds its built-in defaults.
    on_preferences_changed();
    title_log.debug("WindowTitleEditor loaded");
}

WindowTitleEditorExtension::~WindowTitleEditorExtension() {
    // A window closing takes its extension without teardown: page windows
    // made later must not call into it.
    release_page_windows();
}

void WindowTitleEditorExtension::release_page_windows() {
    // A later extension may have taken over: if A and then B were made, closing A must leave B's
    // hook in place.
    if (page_window_titler() != this) return;
    page_window_titler() = nullptr;
    gui::PageWindow::set_title_hook(nullptr);
}

std::string WindowTitleEditorExtension::make_title(Page* page, Notebook& notebook) {
    try {
        return maker_.make_title(page, notebook);
    } catch (const std::exception& failure) {
        // Logged before the reset, because reloading the preferences replaces the maker's format
        // and the failing key would be lost.
        title_log.warning(
            "Caught \"%s: %s\" while trying to make_title using format \"%s\", resetting preference to custom",
            failure_type(failure), failure.what(), maker_.format());
        plugin().preferences().set("format", Value(CUSTOM_TITLE_FORMAT));
        return TITLE_ERROR_TEXT;
    }
}

void WindowTitleEditorExtension::update_window_title() {
    window.set_title(make_title(window.page().get(), *window.notebook()));
}

std::string WindowTitleEditorExtension::set_pagewindow_title(gui::PageWindow& page_window) {
    return make_title(page_window.page().get(), *page_window.notebook());
}

void WindowTitleEditorExtension::on_preferences_changed() {
    const ConfigDict& preferences = plugin().preferences();
    // Both values are stored before the title is made, so a title never mixes an old template with
    // a new format.
    maker_.set_custom_template(preferences.get("custom_format").to_string());
    maker_.set_format(preferences.get("format").to_string());
    update_window_title();
}

void WindowTitleEditorExtension::teardown() {
    window.set_title_hook(nullptr);
    page_window_titler() = nullptr;
    gui::PageWindow::set_title_hook(nullptr);
    title_log.debug("Original window title methods restored");
}

void add_windowtitleeditor_gui_extensions(PluginRegistry& registry) {
    // Attaches the window extension by the plugin's key, which keeps the descriptor free of GUI
    // classes.
    registry.add_extension_classes(WINDOWTITLEEDITOR_PLUGIN_KEY, {ExtensionClass::of<WindowTitleEditorExtension>()});
}

}  // namespace quenzo
