// Menus of the UI manager are deprecated toolkit API, which the windows'
// menus are built with.

#include "gui/mainwindow/customtoolsui.h"

#include <gtkmm/iconset.h>

#include "base/errors_report.h"
#include "base/log.h"

G_GNUC_BEGIN_IGNORE_DEPRECATIONS

namespace quenzo::gui {

namespace {

const Logger toolsui_log("quenzo.gui.customtools");

// A slash or backslash marks a path; stock ids and theme names contain neither.
bool is_file_icon(const std::string& icon) { return icon.find_first_of("/\\") != std::string::npos; }

}  // namespace

// The icon factory is registered before the actions are built, as they refer to stock ids that are
// looked up in the registered factories.
CustomToolManagerUI::CustomToolManagerUI(Glib::RefPtr<Gtk::UIManager> uimanager, CustomToolPageView& pageview)
    : uimanager_(std::move(uimanager)), pageview_(pageview), iconfactory_(Gtk::IconFactory::create()) {
    iconfactory_->add_default();
    add_customtools();
    connectto(manager_, "changed", [this] { on_changed(); });
}

// Disconnects first, so that a change signal cannot rebuild the menus during teardown. The icon
// factory goes last, after the actions that use its ids.
CustomToolManagerUI::~CustomToolManagerUI() {
    disconnect_all();
    remove_customtools();
    iconfactory_->remove_default();
}

Glib::RefPtr<Gtk::ActionGroup> CustomToolManagerUI::get_actiongroup() {
    auto group = Gtk::ActionGroup::create(GROUP_NAME);
    for (const auto& tool : manager_.tools()) {
        std::string key = tool->key();
        auto action = Gtk::Action::create(key, tool->name(), tool->comment());
        std::string icon = tool->icon();
        // Three kinds of icon: "/home/me/run.png" is loaded from its file, "gtk-execute" is used
        // as a stock id, and "utilities-terminal" is looked up in the icon theme. A file that
        // cannot be loaded costs the tool its icon, not its menu item.
        if (is_file_icon(icon)) {
            try {
                auto pixbuf = tool->get_pixbuf(Gtk::ICON_SIZE_LARGE_TOOLBAR);
                if (!pixbuf) throw Error("No image for: " + icon);
                // Adding an id that the factory already holds replaces its image, so a rebuild
                // shows a changed icon under the same id.
                iconfactory_->add(Gtk::StockID(STOCK_PREFIX + key), Gtk::IconSet::create(pixbuf));
                action->set_stock_id(Gtk::StockID(STOCK_PREFIX + key));
            } catch (...) {
                log_error(std::current_exception(), "Got exception while loading application icons");
            }
        } else if (icon.starts_with("gtk-")) {
            action->set_stock_id(Gtk::StockID(icon));
        } else {
            action->set_icon_name(icon);
        }
        // Holds the key and not the tool, so the manager looks the tool up when the item is
        // activated.
        action->signal_activate().connect([this, key] { manager_.run_custom_tool(pageview_, key); });
        // Added without accelerator, with the accelerator path
        // "<Actions>/custom_tools/<key>" for user key bindings.
        group->add(action);
    }
    return group;
}

std::string CustomToolManagerUI::get_ui_xml() {
    std::string items;
    for (const auto& tool : manager_.tools())
        items += "<menuitem action='" + Glib::Markup::escape_text(tool->key()) + "'/>\n";
    return "<ui>\n<menubar name='menubar'>\n<menu action='tools_menu'>\n<placeholder name='custom_tools'>\n" + items +
           "</placeholder>\n</menu>\n</menubar>\n</ui>\n";
}

void CustomToolManagerUI::add_customtools() {
    // The group goes in before the menu definition, whose items find their actions by name.
    actiongroup_ = get_actiongroup();
    uimanager_->insert_action_group(actiongroup_, 0);
    try {
        merge_id_ = uimanager_->add_ui_from_string(get_ui_xml());
    } catch (const Glib::Error& e) {
        toolsui_log.error("Could not add custom tools to the menu: %s", e.what());
        // Zero means that no menu was merged. The group stays installed, and a later removal skips
        // the menu part.
        merge_id_ = 0;
    }
}

void CustomToolManagerUI::remove_customtools() {
    if (merge_id_) uimanager_->remove_ui(merge_id_);
    if (actiongroup_) uimanager_->remove_action_group(actiongroup_);
    // Rebuilt now rather than from an idle call, when the window that
    // holds the menus may be gone.
    if (merge_id_) uimanager_->ensure_update();
    merge_id_ = 0;
    actiongroup_.reset();
}

// Rebuilds everything rather than working out which tool changed.
void CustomToolManagerUI::on_changed() {
    remove_customtools();
    add_customtools();
}

}  // namespace quenzo::gui

G_GNUC_END_IGNORE_DEPRECATIONS
