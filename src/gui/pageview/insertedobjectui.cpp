/*
 * Builds an action group and a menu fragment from the type registry and merges both into the UI
 * manager. A "changed" signal from the registry removes the whole merge and builds it anew, so
 * keys_, the group and the merge id always belong to the same build. An activated item finds its
 * type key through keys_ and passes it to the insert handler.
 */
#include "gui/pageview/insertedobjectui.h"

#include <gtkmm/action.h>

#include "base/errors_report.h"
#include "base/log.h"
#include "base/strings.h"

namespace quenzo::gui {

namespace {
const Logger insertedobjectui_log("quenzo.gui.insertedobjects");
}

InsertedObjectUI::InsertedObjectUI(Glib::RefPtr<Gtk::UIManager> uimanager, InsertObjectHandler insert,
                                   InsertedObjectTypeMap& types)
    : uimanager_(std::move(uimanager)), insert_(std::move(insert)), types_(types) {
    add_ui();
    connectto(types_, "changed", [this] {
        remove_ui();
        add_ui();
    });
}

InsertedObjectUI::~InsertedObjectUI() {
    // Disconnecting comes first, so that no registry change can merge the menu again during the
    // teardown.
    disconnect_all();
    remove_ui();
}

void InsertedObjectUI::add_ui() {
    keys_ = insert_object_action_table(types_);
    actiongroup_ = Gtk::ActionGroup::create("inserted_objects");
    std::string items;
    // In the map's order (sorted by key), not by action name.
    for (const auto& key : types_.keys()) {
        std::string name = insert_object_action_name(key);
        // When two keys give the same action name, the table holds one of them; the other is
        // skipped, so a name is added to the group only once.
        if (keys_.at(name) != key) continue;
        const auto& type = types_[key];
        auto action = Gtk::Action::create(name, type.label());
        if (!type.verb_icon().empty()) action->set_icon_name(type.verb_icon());
        action->signal_activate().connect([this, name] { on_activate(name); });
        actiongroup_->add(action);
        items += "<menuitem action='" + name + "'/>";
    }
    // Position 0 puts this group ahead of those already present, so its actions win when names
    // clash.
    uimanager_->insert_action_group(actiongroup_, 0);
    merge_id_ = uimanager_->add_ui_from_string(
        "<ui><menubar name='menubar'><menu action='insert_menu'><placeholder name='plugin_items'>" + items +
        "</placeholder></menu></menubar></ui>");
}

void InsertedObjectUI::remove_ui() {
    // Both members are tested, so a call with nothing merged does nothing.
    if (merge_id_) uimanager_->remove_ui(*merge_id_);
    if (actiongroup_) uimanager_->remove_action_group(actiongroup_);
    // Rebuilt now rather than from an idle call, when the window that
    // holds the menus may be gone.
    if (merge_id_) uimanager_->ensure_update();
    merge_id_.reset();
    actiongroup_.reset();
}

void InsertedObjectUI::on_activate(const std::string& action_name) {
    auto key = keys_.find(action_name);
    if (key == keys_.end()) return;
    insertedobjectui_log.debug("Action: %s", action_name);
    try {
        // Whatever the handler throws is reported here and does not travel up into the GTK signal
        // emission.
        insert_(key->second);
    } catch (...) {
        exception_handler(format("Exception during action: %s", key->second));
    }
}

}  // namespace quenzo::gui
