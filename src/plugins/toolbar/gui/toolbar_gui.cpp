/*
 * Carries the plugin's preferences to the toolbars, once when an extension is made and again on
 * each "changed" signal. For page views the data runs both ways: apply_preferences() writes
 * "show_edit_bar", and on_pageview_preferences_changed() writes its opposite back to
 * "include_formatting". The flag applying_ keeps the first from setting off the second. The task
 * list window only takes style and size.
 */
#include "plugins/toolbar/gui/toolbar_gui.h"

#include "gui/mainwindow/windowbase.h"
#include "gui/pageview/pageview.h"
#include "plugins/toolbar/toolbar.h"

namespace quenzo::gui {

Gtk::ToolbarStyle toolbar_style_from_key(const std::string& key) {
    if (key == "TEXT") return Gtk::TOOLBAR_TEXT;
    if (key == "BOTH") return Gtk::TOOLBAR_BOTH;
    if (key == "BOTH_HORIZ") return Gtk::TOOLBAR_BOTH_HORIZ;
    return Gtk::TOOLBAR_ICONS;
}

Gtk::IconSize toolbar_icon_size_from_key(const std::string& key) {
    return key == "LARGE_TOOLBAR" ? Gtk::ICON_SIZE_LARGE_TOOLBAR : Gtk::ICON_SIZE_SMALL_TOOLBAR;
}

void style_toolbar(Gtk::Toolbar& toolbar, const ConfigDict& preferences) {
    // The fallbacks here are the defaults of the plugin's descriptor; change them together.
    toolbar.set_toolbar_style(toolbar_style_from_key(preferences.get("style", Value("ICONS")).as_string()));
    toolbar.set_icon_size(toolbar_icon_size_from_key(preferences.get("size", Value("SMALL_TOOLBAR")).as_string()));
}

// ---- page views --------------------------------------------------------------------

const ActionTable& ToolBarMainWindowExtension::class_action_table() {
    static const ActionTable table("ToolBarMainWindowExtension", {});
    return table;
}

ToolBarMainWindowExtension::ToolBarMainWindowExtension(PluginClass& plugin, PageView& view)
    : PageViewExtension(plugin, view) {
    connectto(plugin.preferences(), "changed", [this](SignalEmitter&, SignalArgs) { apply_preferences(); });
    apply_preferences();
    // Connected after the first apply_preferences(), so the handler hears only later changes.
    connectto(pageview.preferences(), "changed",
              [this](SignalEmitter&, SignalArgs) { on_pageview_preferences_changed(); });
}

// The handlers hold `this`, so they must be gone before the object is.
ToolBarMainWindowExtension::~ToolBarMainWindowExtension() { disconnect_all(); }

void ToolBarMainWindowExtension::apply_preferences() {
    const ConfigDict& preferences = plugin().preferences();
    const bool include_formatting = preferences.get("include_formatting", Value(true)).truthy();
    {
        applying_ = true;
        // Clears the flag on leaving the block, also when set() throws. If it stayed true, later
        // changes to the edit bar would be ignored.
        struct Reset {
            bool& flag;
            ~Reset() { flag = false; }
        } reset{applying_};
        pageview.preferences().set("show_edit_bar", Value(!include_formatting));
    }
    auto* base = dynamic_cast<WindowBaseMixin*>(&window());
    // A window without this mixin has no toolbar to set up; its edit bar has been switched above
    // all the same.
    if (!base) return;
    Gtk::Toolbar& toolbar = base->setup_toolbar(preferences.get("show_toolbar", Value(true)).truthy(),
                                                preferences.get("position", Value("top")).as_string());
    style_toolbar(toolbar, preferences);
}

void ToolBarMainWindowExtension::on_pageview_preferences_changed() {
    if (applying_) return;
    const bool show_edit_bar = pageview.preferences().get("show_edit_bar", Value(false)).truthy();
    ConfigDict& preferences = plugin().preferences();
    // Equal values mean the two disagree, as they should be opposites: with "include_formatting"
    // true, turning the edit bar on sets it to false. Once they are opposites nothing more is
    // written, which ends the exchange.
    if (preferences.get("include_formatting", Value(true)).truthy() == show_edit_bar)
        preferences.set("include_formatting", Value(!show_edit_bar));
}

void ToolBarMainWindowExtension::teardown() {
    if (auto* base = dynamic_cast<WindowBaseMixin*>(&window())) base->setup_toolbar();
}

// ---- task list window --------------------------------------------------------------

ToolbarTaskListWindowExtension::ToolbarTaskListWindowExtension(PluginClass& plugin, TaskListWindow& window_)
    : TaskListWindowExtension(plugin, window_) {
    connectto(plugin.preferences(), "changed", [this](SignalEmitter&, SignalArgs) { apply_preferences(); });
    apply_preferences();
}

ToolbarTaskListWindowExtension::~ToolbarTaskListWindowExtension() { disconnect_all(); }

const ActionTable& ToolbarTaskListWindowExtension::class_action_table() {
    static const ActionTable table("ToolbarTaskListWindowExtension", {});
    return table;
}

void ToolbarTaskListWindowExtension::apply_preferences() {
    // The window may have no toolbar, and then there is nothing to style.
    if (window._toolbar) style_toolbar(*window._toolbar, plugin().preferences());
}

void add_toolbar_gui_extensions(PluginRegistry& registry) {
    registry.add_extension_classes(TOOLBAR_PLUGIN_KEY, {ExtensionClass::of<ToolBarMainWindowExtension>(),
                                                        ExtensionClass::of<ToolbarTaskListWindowExtension>()});
}

}  // namespace quenzo::gui
