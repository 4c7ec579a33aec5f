#pragma once
// The "insert" commands of inserted-object types (tables, code blocks,
// generated images...). Every registered type gets one command, named
// "insert_" plus the type's key with each character other than a letter, a
// digit or "_" written as "_", so that the name is valid for toolkit
// actions ("image+equation" gives "insert_image_equation"). Since two keys
// could give one name, and a name cannot be turned back into its key,
// activation always finds the type through the table of names made here.
//
// The page view's own action group follows the registry through an
// InsertedObjectPageviewManager; the main window's Insert menu through an
// InsertedObjectUI. Both end in the same insert handler.
//
// Main thread only.

#include <gtkmm/widget.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "actions/actions.h"
#include "insertedobjects/insertedobjects.h"
#include "signals/signals.h"

namespace quenzo::gui {

// "insert_" and the key with every non-word character as "_".
std::string insert_object_action_name(std::string_view key);

// Action name to type key, for every registered type; where two keys give
// one name, the first key in the map's order keeps it.
std::map<std::string, std::string> insert_object_action_table(const InsertedObjectTypeMap& types);

// What an insert command does for a type key: ask the type for a new object
// and put it at the cursor. Cancelling is no failure.
using InsertObjectHandler = std::function<void(const std::string& key)>;

// The insert handler's work: the type of the key (std::out_of_range when it
// is not registered) makes a new object, which may ask the user first with
// `parent` as parent window; `insert` puts it in the page. False when the
// user cancelled: nothing is inserted and nothing is shown.
using InsertObjectModel = std::function<void(InsertedObjectType&, std::shared_ptr<InsertedObjectModel>)>;
bool insert_new_object(InsertedObjectTypeMap& types, const std::string& key, GtkWindow* parent, Notebook* notebook,
                       Page* page, const InsertObjectModel& insert);

// Keeps the "insert_" actions of one view in step with the registry: the
// view's Gio action group under "pageview" holds one action per registered
// type, added and removed as plugins come and go. The declarations are
// shared by all views (one per registered type); each view binds them to
// its own manager, which counts among the view's action holders.
class InsertedObjectPageviewManager : public ActionHolder, public ConnectorMixin {
public:
    // `view` holds (or will hold) the action group "pageview".
    InsertedObjectPageviewManager(Gtk::Widget& view, InsertObjectHandler insert,
                                  InsertedObjectTypeMap& types = inserted_object_types());
    ~InsertedObjectPageviewManager() override;

    // The manager of a view, or null: lists of the view's actions (the
    // edit bar's Insert menu) take its actions with the view's own.
    static InsertedObjectPageviewManager* of(const Gtk::Widget& view);

    // The declarations of the registered types, shared by all managers.
    const ActionTable& action_table() const override;

    // The keys whose actions are in this view's action group.
    const std::set<std::string>& keys() const { return keys_; }

    // Brings the view's action group and the shared declarations up to date
    // with the registry; runs on every change of it.
    void on_changed();

    // Runs the insert handler for the action's key (what activation does).
    void insert(const std::string& key) { insert_(key); }

private:
    Gtk::Widget& view_;
    InsertObjectHandler insert_;
    InsertedObjectTypeMap& types_;
    std::set<std::string> keys_;
};

}  // namespace quenzo::gui
