/*
 * Turns the registry of inserted-object types into insert actions, one per action name, for each
 * page view. A change of the registry runs on_changed of the managers connected to it: the shared
 * declarations are brought up to date first, then the view's action group loses the actions of
 * keys that are gone and gains those of new keys. Activating an action leads from the bound action
 * to the manager it was bound to, and on to that manager's insert handler.
 */
#include "gui/pageview/insertobjectactions.h"

#include <giomm/actionmap.h>
#include <giomm/simpleactiongroup.h>
#include <glib.h>

#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include "gui/actions.h"

namespace quenzo::gui {

namespace {

// The insert command of one type key. Its bound actions run the insert
// handler of the manager they are bound to, so each view inserts into its
// own page.
class InsertObjectDeclaration : public ActionClassMethod {
public:
    // Label and icon are asked of the type once, here; this class keeps only the key, not the
    // type.
    InsertObjectDeclaration(std::string name, std::string key, const InsertedObjectType& type)
        : ActionClassMethod(std::move(name), type.label(), {}, {}, type.verb_icon(), "insert", {}, {}),
          key_(std::move(key)) {}

    const std::string& key() const { return key_; }
    std::unique_ptr<BoundActionMethod> bind(ActionHolder& object) const override;

private:
    std::string key_;
};

class InsertObjectAction : public ActionMethod {
public:
    InsertObjectAction(ActionHolder& object, const InsertObjectDeclaration& declaration)
        : ActionMethod(object, declaration), key_(declaration.key()) {}

    // The holder must be an InsertedObjectPageviewManager: the cast is to a reference, so any
    // other holder ends in std::bad_cast.
    void call() override {
        if (!get_sensitive()) throw std::logic_error("Action not senitive: " + name());
        dynamic_cast<InsertedObjectPageviewManager&>(object()).insert(key_);
    }

private:
    std::string key_;
};

std::unique_ptr<BoundActionMethod> InsertObjectDeclaration::bind(ActionHolder& object) const {
    return std::make_unique<InsertObjectAction>(object, *this);
}

// The declarations all managers share, one per registered key. Bound
// actions keep a reference to their declaration for as long as their
// manager lives, so a declaration whose type went away is retired, never
// destroyed.
struct SharedDeclarations {
    std::map<std::string, std::shared_ptr<const InsertObjectDeclaration>> by_key;
    std::vector<std::shared_ptr<const InsertObjectDeclaration>> retired;
    // Starts as an empty table, so that action_table() has something to refer to before the first
    // update.
    std::unique_ptr<ActionTable> table = std::make_unique<ActionTable>("InsertedObjectPageviewManager",
                                                                       std::vector<ActionDeclaration>{});

    void update(const InsertedObjectTypeMap& types) {
        auto names = insert_object_action_table(types);
        bool changed = false;
        // A declaration goes when its name is gone, or when the name now belongs to another key.
        // With "a-b" declared, a newly registered "a+b" sorts first and takes "insert_a_b", so the
        // declaration of "a-b" is retired here and one for "a+b" is made below.
        for (auto it = by_key.begin(); it != by_key.end();) {
            auto name = names.find(it->second->name());
            if (name == names.end() || name->second != it->first) {
                retired.push_back(std::move(it->second));
                it = by_key.erase(it);
                changed = true;
            } else {
                ++it;
            }
        }
        for (const auto& [name, key] : names) {
            if (by_key.contains(key)) continue;
            by_key.emplace(key, std::make_shared<const InsertObjectDeclaration>(name, key, types[key]));
            changed = true;
        }
        if (!changed) return;
        // The table is built anew and the old one destroyed, so a reference got from
        // action_table() must not be kept across a change of the registry.
        std::vector<ActionDeclaration> declarations(by_key.size());
        std::size_t i = 0;
        for (const auto& entry : by_key) declarations[i++] = entry.second;
        table = std::make_unique<ActionTable>("InsertedObjectPageviewManager", std::move(declarations));
    }
};

std::map<const Gtk::Widget*, InsertedObjectPageviewManager*>& managers_by_view() {
    static std::map<const Gtk::Widget*, InsertedObjectPageviewManager*> managers;
    return managers;
}

SharedDeclarations& shared_declarations() {
    static SharedDeclarations shared;
    return shared;
}

}  // namespace

std::string insert_object_action_name(std::string_view key) {
    std::string name = "insert_";
    name.reserve(name.size() + key.size());
    // Keys are UTF-8: a letter outside ASCII is one character (and one
    // "_" when it is no word character), never one per byte.
    const char* p = key.data();
    const char* end = p + key.size();
    while (p < end) {
        // Bytes that are no valid or no complete UTF-8 character give one "_" each, and the scan
        // goes on at the next byte. For "é+b" the two bytes of "é" are copied together, "+"
        // becomes "_", and the result is "insert_é_b".
        gunichar c = g_utf8_get_char_validated(p, end - p);
        if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
            name += '_';
            ++p;
            continue;
        }
        const char* next = g_utf8_next_char(p);
        if (c == '_' || g_unichar_isalnum(c))
            name.append(p, next);
        else
            name += '_';
        p = next;
    }
    return name;
}

std::map<std::string, std::string> insert_object_action_table(const InsertedObjectTypeMap& types) {
    std::map<std::string, std::string> table;
    for (const auto& key : types.keys()) table.emplace(insert_object_action_name(key), key);
    return table;
}

bool insert_new_object(InsertedObjectTypeMap& types, const std::string& key, GtkWindow* parent, Notebook* notebook,
                       Page* page, const InsertObjectModel& insert) {
    auto& type = types[key];
    std::shared_ptr<InsertedObjectModel> model;
    // Only the user's cancelling is caught; any other failure of the type reaches the caller. The
    // insert call stands outside the try block, so nothing thrown there is mistaken for
    // cancelling.
    try {
        model = type.new_model_interactive(parent, notebook, page);
    } catch (const ObjectCreationCancelled&) {
        return false;
    }
    insert(type, std::move(model));
    return true;
}

InsertedObjectPageviewManager::InsertedObjectPageviewManager(Gtk::Widget& view, InsertObjectHandler insert,
                                                             InsertedObjectTypeMap& types)
    : view_(view), insert_(std::move(insert)), types_(types) {
    // A later manager of the same view replaces an earlier one in this map.
    managers_by_view()[&view_] = this;
    // Run once by hand, since types registered before this point send no signal any more.
    on_changed();
    connectto(types_, "changed", [this] { on_changed(); });
}

InsertedObjectPageviewManager::~InsertedObjectPageviewManager() {
    // Disconnected first, so that no change of the registry reaches a manager that is being taken
    // down.
    disconnect_all();
    auto& managers = managers_by_view();
    // The entry is erased only while it still points to this manager; a newer manager of the view
    // keeps its own.
    if (auto found = managers.find(&view_); found != managers.end() && found->second == this) managers.erase(found);
}

InsertedObjectPageviewManager* InsertedObjectPageviewManager::of(const Gtk::Widget& view) {
    auto& managers = managers_by_view();
    auto found = managers.find(&view);
    return found == managers.end() ? nullptr : found->second;
}

const ActionTable& InsertedObjectPageviewManager::action_table() const { return *shared_declarations().table; }

void InsertedObjectPageviewManager::on_changed() {
    auto& shared = shared_declarations();
    // Must come before the loops below, which compare this view's keys with the shared ones. When
    // several managers follow one registry, the first one called does the update and the others
    // find nothing changed.
    shared.update(types_);

    auto group = view_.get_action_group("pageview");
    if (!group) {
        // The view inserts its own group first; a view without one still
        // gets the insert actions.
        group = Gio::SimpleActionGroup::create();
        view_.insert_action_group("pageview", group);
    }
    // Null when the group takes no actions; the keys are then still recorded, but nothing is added
    // or removed.
    auto map = Glib::RefPtr<Gio::ActionMap>::cast_dynamic(group);

    // Removal goes before adding, because an old and a new key can share one action name: adding
    // first would let the removal take away the new action. The name is worked out from the key,
    // as the declaration has already left the shared map.
    for (auto it = keys_.begin(); it != keys_.end();) {
        if (shared.by_key.contains(*it)) {
            ++it;
            continue;
        }
        if (map) map->remove_action(insert_object_action_name(*it));
        it = keys_.erase(it);
    }
    for (const auto& [key, declaration] : shared.by_key) {
        if (keys_.contains(key)) continue;
        if (map) map->add_action(get_gaction(bound_action(*declaration)));
        keys_.insert(key);
    }
}

}  // namespace quenzo::gui
