// The insert commands of object types: their names, and a view's action
// group that follows the registry.

#include <gtest/gtest.h>
#include <gtkmm/box.h>

#include "buffer_setup.h"
#include "menu_labels.h"
#include "gui/pageview/insertedobjectui.h"
#include "gui/pageview/insertobjectactions.h"

namespace quenzo::gui {
namespace {

// Exercises the insert commands that object types bring with them, from the action name made out
// of a type's key to the model handed to the insert callback. Apart from the plain name check,
// each test puts CountingType objects into the registry through Registered guards and then asks
// the action table, two view managers, the insert menu or insert_new_object what they see. The
// registry is shared by all tests, so a guard has to be declared after its type: it is then
// destroyed first and takes the type out while that still exists.
class NamedModel : public InsertedObjectModel {};

// A type that counts the objects it was asked for; `cancel` makes it act as
// a user who closes its dialog.
class CountingType : public InsertedObjectType {
public:
    // "Counting" is the label that the action of the type shows later on; the false makes it a
    // block type, not an inline one.
    explicit CountingType(std::string name, bool cancel = false)
        : InsertedObjectType({std::move(name), "Counting", "insert-object", false, {}}), cancel_(cancel) {}

    std::shared_ptr<InsertedObjectModel> new_model_interactive(GtkWindow*, Notebook*, Page*) override {
        // Thrown before the count goes up, so `asked` holds only the objects really made.
        if (cancel_) throw ObjectCreationCancelled("cancelled");
        ++asked;
        return std::make_shared<NamedModel>();
    }
    std::shared_ptr<InsertedObjectWidget> create_widget(InsertedObjectModel&) override { return nullptr; }
    int asked = 0;

protected:
    std::shared_ptr<InsertedObjectModel> do_model_from_data(Notebook*, Page*, ConfigDict&, std::string_view) override {
        return std::make_shared<NamedModel>();
    }
    ObjectData do_data_from_model(InsertedObjectModel&) const override { return {}; }

private:
    bool cancel_;
};

// Keeps a type registered for a scope. It holds a pointer, not a reference, so that drop() can
// clear it: the destructor then does nothing after an early drop, and no type is unregistered
// twice.
class Registered {
public:
    explicit Registered(InsertedObjectType& type) : type_(&type) { inserted_object_types().register_object(type); }
    ~Registered() { drop(); }
    void drop() {
        if (type_) inserted_object_types().unregister_object(*type_);
        type_ = nullptr;
    }

private:
    InsertedObjectType* type_;
};

class InsertObjectActionsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { init_buffer_tests(); }
};

TEST_F(InsertObjectActionsTest, ActionNames) {
    struct Case {
        std::string key, name;
    };
    // Plus sign, dot, hyphen and space each turn into an underscore, so "a.b-c d" gives
    // insert_a_b_c_d. Bytes outside ASCII pass unchanged, as the accented key shows.
    for (const auto& c : std::vector<Case>{{"table", "insert_table"},
                                           {"image+equation", "insert_image_equation"},
                                           {"image+diagram", "insert_image_diagram"},
                                           {"code_block", "insert_code_block"},
                                           {"a.b-c d", "insert_a_b_c_d"},
                                           {"\xc3\xa9t\xc3\xa9+x", "insert_\xc3\xa9t\xc3\xa9_x"}})
        EXPECT_EQ(insert_object_action_name(c.key), c.name) << c.key;
}

TEST_F(InsertObjectActionsTest, TableFindsTheKeyOfEachName) {
    CountingType equation("image+equation"), table("Table");
    Registered r1(equation), r2(table);
    // The table leads back from action name to key, which the name alone cannot do: the underscore
    // in insert_image_equation was a plus sign. "Table" comes back as "table", so keys are in
    // lower case.
    auto names = insert_object_action_table(inserted_object_types());
    EXPECT_EQ(names.at("insert_image_equation"), "image+equation");
    EXPECT_EQ(names.at("insert_table"), "table");
}

TEST_F(InsertObjectActionsTest, ViewActionGroupFollowsTheRegistry) {
    CountingType equation("image+equation"), table("table");
    Registered r1(equation);
    Gtk::Box view1, view2;
    // Declared before the managers because their callbacks hold a reference to it. The "1:" and
    // "2:" prefixes tell which view's callback ran.
    std::vector<std::string> inserted;
    InsertedObjectPageviewManager manager1(view1, [&](const std::string& key) { inserted.push_back("1:" + key); });
    InsertedObjectPageviewManager manager2(view2, [&](const std::string& key) { inserted.push_back("2:" + key); });
    auto group1 = view1.get_action_group("pageview");
    auto group2 = view2.get_action_group("pageview");
    ASSERT_TRUE(group1 && group2);
    EXPECT_TRUE(group1->has_action("insert_image_equation"));
    EXPECT_FALSE(group1->has_action("insert_table"));

    {
        // Registered after both managers exist, so the new action can only come from their
        // following the registry.
        Registered r2(table);
        EXPECT_TRUE(group1->has_action("insert_table"));
        EXPECT_TRUE(group2->has_action("insert_table"));
        EXPECT_EQ(manager1.keys(), (std::set<std::string>{"image+equation", "table"}));
        // Activated in the second view first: each group must reach its own callback, and pass the
        // key "table" and not the action name.
        group2->activate_action("insert_table");
        group1->activate_action("insert_image_equation");
        EXPECT_EQ(inserted, (std::vector<std::string>{"2:table", "1:image+equation"}));
        // The shared declarations list the registered types for every view.
        std::vector<std::string> names;
        for (const auto& [name, action] : get_actions(manager2)) names.push_back(name);
        EXPECT_EQ(names, (std::vector<std::string>{"insert_image_equation", "insert_table"}));
        EXPECT_EQ(get_action(manager2, "insert_table").label(), "Counting");
        EXPECT_EQ(get_action(manager2, "insert_table").menuhints(), (std::vector<std::string>{"insert"}));
    }
    // Disabling the plugin of "table" removes it from every view.
    EXPECT_FALSE(group1->has_action("insert_table"));
    EXPECT_FALSE(group2->has_action("insert_table"));
    EXPECT_EQ(manager2.keys(), (std::set<std::string>{"image+equation"}));

    // Registered again: back in every view, and still working.
    Registered again(table);
    // The groups fetched at the start are asked again, so a returning type must land in the same
    // group objects.
    EXPECT_TRUE(group1->has_action("insert_table"));
    group1->activate_action("insert_table");
    EXPECT_EQ(inserted.back(), "1:table");
}

TEST_F(InsertObjectActionsTest, NewObjectIsInsertedUnlessCancelled) {
    CountingType plain("countme"), cancelling("cancelme", true);
    Registered r1(plain), r2(cancelling);
    int inserted = 0;
    // Runs only for "countme"; a call for the cancelling type would fail on the name check.
    auto insert = [&](InsertedObjectType& type, std::shared_ptr<InsertedObjectModel> model) {
        EXPECT_EQ(type.name(), "countme");
        EXPECT_NE(model, nullptr);
        ++inserted;
    };
    EXPECT_TRUE(insert_new_object(inserted_object_types(), "countme", nullptr, nullptr, nullptr, insert));
    EXPECT_EQ(plain.asked, 1);
    EXPECT_EQ(inserted, 1);
    // The cancel exception stays inside insert_new_object and comes out as false, with the
    // callback not run, so the count stays at 1.
    EXPECT_FALSE(insert_new_object(inserted_object_types(), "cancelme", nullptr, nullptr, nullptr, insert));
    EXPECT_EQ(inserted, 1);
    // An unknown key is an error of the caller and is thrown, unlike a cancelled dialog.
    EXPECT_THROW(insert_new_object(inserted_object_types(), "nosuchtype", nullptr, nullptr, nullptr, insert),
                 std::out_of_range);
}

TEST_F(InsertObjectActionsTest, InsertMenuFollowsTheRegistry) {
    CountingType equation("image+equation"), table("table");
    Registered r1(equation);
    auto uimanager = uimanager_with_insert_menu();
    std::vector<std::string> inserted;
    InsertedObjectUI ui(uimanager, [&](const std::string& key) { inserted.push_back(key); });
    auto has_item = [&](const std::string& name) {
        // Looks in the XML of the merged menus. The closing quote is part of the search, so a
        // longer name that starts the same does not count.
        return uimanager->get_ui().find("action=\"" + name + "\"") != Glib::ustring::npos;
    };
    EXPECT_TRUE(has_item("insert_image_equation"));
    EXPECT_EQ(ui.actiongroup()->get_name(), "inserted_objects");
    {
        Registered r2(table);
        EXPECT_TRUE(has_item("insert_table"));
        // Activated while "table" is still registered; its action is looked up by name and gone
        // after this scope.
        ui.actiongroup()->get_action("insert_table")->activate();
        ui.actiongroup()->get_action("insert_image_equation")->activate();
    }
    EXPECT_FALSE(has_item("insert_table"));
    EXPECT_TRUE(has_item("insert_image_equation"));
    EXPECT_EQ(inserted, (std::vector<std::string>{"table", "image+equation"}));
}

}  // namespace
}  // namespace quenzo::gui
