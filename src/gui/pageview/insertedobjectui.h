#pragma once
// The main window's Insert menu gets one item per registered object type
// (tables, code blocks, generated images...), kept in step with the
// registry as plugins come and go. The items insert into the window's page
// view through the same handler as the view's own insert actions.
//
// Main thread only.

#include <gtkmm/actiongroup.h>
#include <gtkmm/uimanager.h>

#include <map>
#include <optional>
#include <string>

#include "gui/pageview/insertobjectactions.h"
#include "signals/signals.h"

namespace quenzo::gui {

class PageView;

// The insert handler of a page view: a new object of the key's type (which
// may ask the user first) at the view's cursor, in one undo step.
InsertObjectHandler pageview_insert_handler(PageView& pageview);

class InsertedObjectUI : public ConnectorMixin {
public:
    // What the main window makes: the items insert into its page view.
    InsertedObjectUI(Glib::RefPtr<Gtk::UIManager> uimanager, PageView& pageview)
        : InsertedObjectUI(std::move(uimanager), pageview_insert_handler(pageview)) {}
    // `uimanager` holds the menu bar "menubar" with the menu "insert_menu"
    // and its placeholder "plugin_items".
    InsertedObjectUI(Glib::RefPtr<Gtk::UIManager> uimanager, InsertObjectHandler insert,
                     InsertedObjectTypeMap& types = inserted_object_types());
    ~InsertedObjectUI() override;
    InsertedObjectUI(const InsertedObjectUI&) = delete;
    InsertedObjectUI& operator=(const InsertedObjectUI&) = delete;

    // The merged group "inserted_objects", or null when nothing is merged.
    const Glib::RefPtr<Gtk::ActionGroup>& actiongroup() const { return actiongroup_; }

private:
    void add_ui();
    void remove_ui();
    void on_activate(const std::string& action_name);

    Glib::RefPtr<Gtk::UIManager> uimanager_;
    InsertObjectHandler insert_;
    InsertedObjectTypeMap& types_;
    std::optional<Gtk::UIManager::ui_merge_id> merge_id_;
    Glib::RefPtr<Gtk::ActionGroup> actiongroup_;
    // Action name to type key, as merged.
    std::map<std::string, std::string> keys_;
};

}  // namespace quenzo::gui
