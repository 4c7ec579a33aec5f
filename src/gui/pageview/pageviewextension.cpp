/*
 * Ties a plugin's extension to one page view and its window: it merges actions, places side-pane
 * widgets, and takes the widgets and the action group entries out again at teardown. The
 * constructor finds the window and subscribes to the plugin manager; the merge waits for the
 * manager's signal, since it needs the finished object. Menu items go through a UI manager stored
 * on the GTK window, or to the header bar when none is stored. The members merged_, gaction_names_
 * and sidepane_widgets_ record what has been done.
 */
#include "gui/pageview/pageviewextension.h"

#include <giomm/actionmap.h>

#include <stdexcept>
#include <typeinfo>

#include "base/strings.h"
#include "gui/actions.h"
#include "gui/navigation.h"
#include "gui/pageview/insertobjectactions.h"
#include "gui/pageview/pageview.h"
#include "gui/window.h"
#include "notebook/notebook.h"
#include "pluginframework/manager.h"

namespace quenzo::gui {

namespace {

constexpr const char* UIMANAGER_KEY = "quenzo-uimanager";

Window* window_of(PageView& pageview) {
    Gtk::Widget* toplevel = pageview.get_toplevel();
    if (auto* window = dynamic_cast<Window*>(toplevel)) return window;
    // A widget without a parent is its own top level in GTK, so a view not yet placed in a window
    // fails here with its own class in the message.
    throw std::logic_error(
        format("expect mainwindow, got %s", toplevel ? plugins::short_type_name(typeid(*toplevel)) : "None"));
}

Glib::RefPtr<Gio::ActionMap> pageview_action_map(PageView& pageview) {
    return Glib::RefPtr<Gio::ActionMap>::cast_dynamic(pageview.get_action_group("pageview"));
}

}  // namespace

void set_window_uimanager(Gtk::Window& window, const Glib::RefPtr<Gtk::UIManager>& uimanager) {
    if (uimanager) {
        // The window holds a reference of its own, which GObject drops when the key is set again
        // or the window is finalized.
        g_object_set_data_full(G_OBJECT(window.gobj()), UIMANAGER_KEY, g_object_ref(uimanager->gobj()),
                               g_object_unref);
    } else {
        g_object_set_data(G_OBJECT(window.gobj()), UIMANAGER_KEY, nullptr);
    }
}

Glib::RefPtr<Gtk::UIManager> window_uimanager(Gtk::Window& window) {
    auto* manager = static_cast<GtkUIManager*>(g_object_get_data(G_OBJECT(window.gobj()), UIMANAGER_KEY));
    // True makes wrap take a further reference, so the window's own one remains when the returned
    // RefPtr goes.
    return manager ? Glib::wrap(manager, true) : Glib::RefPtr<Gtk::UIManager>();
}

PageViewExtensionBase::PageViewExtensionBase(PluginClass& plugin, PageView& view)
    : ActionExtensionBase(plugin, view),
      pageview(view),
      navigation(view.navigation()),
      uistate(view.notebook().state().section(plugin.config_key())),
      window_(window_of(view)) {
    add_teardown("PageViewExtensionBase", [this] { teardown_pageview_extension(); });
    // The actions are those of the most derived class, known only once its
    // constructor has run: the manager announces the new extensions then.
    if (PluginManagerClass* manager = view.plugin_manager()) {
        connectto(*manager, "extensions-changed", [this](Extendable& obj) {
            // The signal can carry other extended objects; comparing addresses keeps an extension
            // from merging on news about another view.
            if (&obj == &pageview) merge_actions();
        });
    }
}

void PageViewExtensionBase::merge_actions() {
    if (merged_) return;
    merged_ = true;
    if (auto uimanager = window_uimanager(*window_))
        add_actions(uimanager);
    else
        add_headerbar_actions();
    if (auto map = pageview_action_map(pageview)) {
        for (const auto& [name, action] : get_actions(*this)) {
            if (action->kind() == ActionKind::Radio) continue;  // no Gio action of their own
            map->add_action(get_gaction(*action));
            // Kept by name so that teardown removes just these from the view's group.
            gaction_names_.push_back(name);
        }
    }
    follow_readonly(pageview.readonly());
}

void PageViewExtensionBase::follow_readonly(bool readonly) {
    for (const auto& [name, action] : get_actions(*this))
        if (action_changes_page(action->declaration())) action->set_sensitive(!readonly);
}

PageViewExtensionBase::~PageViewExtensionBase() = default;

void PageViewExtensionBase::add_sidepane_widget(Gtk::Widget& widget, const std::string& preferences_key) {
    place_sidepane_widget(widget, preferences_key);
    // Any change moves it, also one of another key: the window puts the
    // widget back where its key says.
    Connection connection = connectto(plugin().preferences(), "changed", [this, &widget, preferences_key] {
        window_->remove(widget);
        place_sidepane_widget(widget, preferences_key);
    });
    // Adding a widget a second time replaces its handler; with both connected, one change would
    // move it twice.
    if (auto old = sidepane_widgets_.find(&widget); old != sidepane_widgets_.end()) old->second.disconnect();
    // The map and the handler refer to the widget without owning it, so remove_sidepane_widget
    // must run before the widget is destroyed.
    sidepane_widgets_[&widget] = connection;
    widget.show_all();
}

void PageViewExtensionBase::place_sidepane_widget(Gtk::Widget& widget, const std::string& preferences_key) {
    Value pane = plugin().preferences().get(preferences_key);
    window_->add_sidepane_widget(plugins::short_type_name(typeid(widget)), widget,
                                 pane.is_string() ? pane.as_string() : "left_pane");
}

void PageViewExtensionBase::remove_sidepane_widget(Gtk::Widget& widget) {
    try {
        window_->remove(widget);
    } catch (const std::invalid_argument&) {
        // Not in the window (any more).
    }
    // Runs also when the window no longer held the widget, so that a later preference change
    // cannot put it back.
    if (auto found = sidepane_widgets_.find(&widget); found != sidepane_widgets_.end()) {
        found->second.disconnect();
        sidepane_widgets_.erase(found);
    }
}

void PageViewExtensionBase::teardown_pageview_extension() {
    while (!sidepane_widgets_.empty()) remove_sidepane_widget(*sidepane_widgets_.begin()->first);
    if (auto map = pageview_action_map(pageview))
        for (const auto& name : gaction_names_) map->remove_action(name);
    gaction_names_.clear();
}

std::vector<std::pair<std::string, BoundActionMethod*>> list_pageview_actions(PageView& pageview) {
    auto actions = list_actions(pageview);
    if (auto* manager = InsertedObjectPageviewManager::of(pageview))
        for (auto& entry : get_actions(*manager)) actions.push_back(std::move(entry));
    return actions;
}

PageViewCommandDialogs& pageview_command_dialogs() {
    // One set for the whole program, made at the first call with both functions empty.
    static PageViewCommandDialogs dialogs;
    return dialogs;
}

}  // namespace quenzo::gui
