/*
 * Tests the types of objects inserted in pages, the map they register in, and types supplied by
 * plugins. The base class validates attributes and passes them with the data to the protected
 * hooks, which build a model and later read it back. The test types store what they receive in a
 * TextModel, so reading a model back shows what the base class handed over. For plugin types the
 * manager has to know the map before a plugin is loaded; loading then registers the type and
 * removing the plugin takes it out.
 */
#include <gtest/gtest.h>

#include "config/definitions.h"
#include "base/log.h"
#include "insertedobjects/insertedobjects.h"
#include "pluginframework/manager.h"

namespace quenzo {
namespace {

class TextModel : public InsertedObjectModel {
public:
    ValueMap attrib;
    std::string data;
};

class TestObjectType : public InsertedObjectType {
public:
    // Only "lines" is declared, as an integer with default 3, so the tests can tell a declared
    // attribute from an unknown one. The name is a parameter because the map tests need several
    // names, some differing only in case.
    explicit TestObjectType(std::string name = "table")
        : InsertedObjectType({name, "Table", "", false, {{"lines", std::make_shared<Integer>(Value(3))}}}) {}

    std::shared_ptr<InsertedObjectWidget> create_widget(InsertedObjectModel&) override { return nullptr; }

protected:
    std::shared_ptr<InsertedObjectModel> do_model_from_data(Notebook*, Page*, ConfigDict& attrib,
                                                            std::string_view data) override {
        auto model = std::make_shared<TextModel>();
        for (const auto& [key, value] : attrib.all_items()) model->attrib.set(key, value);
        // The view does not own its text, so the model takes a copy that stays valid after the
        // call.
        model->data = data;
        return model;
    }
    ObjectData do_data_from_model(InsertedObjectModel& model) const override {
        // A cast to a reference throws std::bad_cast for a model of another class instead of
        // giving null.
        auto& text = dynamic_cast<TextModel&>(model);
        return {text.attrib, text.data};
    }
};

TEST(InsertedObjectType, NeedsNameAndLabel) {
    // An empty name is refused in the constructor, so such a type can never reach a map.
    EXPECT_THROW(TestObjectType(""), std::logic_error);
}

TEST(InsertedObjectType, NewObjectHasTypeAndDefaults) {
    TestObjectType type;
    ObjectData object = type.new_object();
    EXPECT_EQ(object.attrib.get("type"), Value("table"));
    EXPECT_TRUE(object.attrib.get("id").is_null());
    EXPECT_EQ(object.attrib.get("lines"), Value(3));
    EXPECT_EQ(object.data, "");
}

TEST(InsertedObjectType, ParseAttribValidatesAndKeepsUnknownAttributes) {
    TestObjectType type;
    // "many" is no integer, so the declared default 3 takes its place instead of an error. "extra"
    // is not declared and therefore goes to kept_input(), where it is not lost.
    auto attrib = type.parse_attrib({{"type", "table"}, {"id", "t1"}, {"lines", "many"}, {"extra", "x"}});
    EXPECT_EQ((*attrib)["type"], Value("table"));
    EXPECT_EQ((*attrib)["id"], Value("t1"));
    EXPECT_EQ((*attrib)["lines"], Value(3));  // invalid value: the default
    EXPECT_EQ(attrib->kept_input().get("extra"), Value("x"));
}

TEST(InsertedObjectType, ModelRoundTripGivesCopies) {
    TestObjectType type;
    // The text "5" reaches the model as the integer 5 because the declared definition converts it.
    // Null for notebook and page works here since this type uses neither.
    auto model = type.model_from_data(nullptr, nullptr, ValueMap{{"lines", "5"}}, "data");
    ObjectData first = type.data_from_model(*model);
    EXPECT_EQ(first.attrib.get("lines"), Value(5));
    EXPECT_EQ(first.data, "data");
    // Changes the returned object only; the model still gives 5 afterwards.
    first.attrib.set("lines", Value(9));
    EXPECT_EQ(type.data_from_model(*model).attrib.get("lines"), Value(5));
}

TEST(InsertedObjectTypeMap, CaseInsensitiveSortedAndSignalled) {
    InsertedObjectTypeMap map;
    int changes = 0;
    map.connect("changed", [&changes] { ++changes; });
    // "Table" and "table" become the same key, which makes other_table a duplicate of table.
    TestObjectType table("Table"), code("code"), other_table("table");

    map.register_object(table);
    map.register_object(code);
    EXPECT_EQ(changes, 2);
    // The map hands back the registered object itself, not a copy, so addresses can be compared.
    EXPECT_EQ(&map["TABLE"], &table);
    EXPECT_TRUE(map.contains("tAbLe"));
    // get() answers an unknown name with null, while the index operator throws.
    EXPECT_EQ(map.get("nothing"), nullptr);
    EXPECT_THROW(map["nothing"], std::out_of_range);
    EXPECT_EQ(map.keys(), (std::vector<std::string>{"code", "table"}));
    EXPECT_EQ(map.size(), 2u);

    try {
        map.register_object(other_table);
        FAIL();
    } catch (const ObjectTypeDefinedError& e) {
        // The message names the class of the type already registered. The refused call emits no
        // "changed", so the count is still 2 below.
        EXPECT_EQ(e.msg(), "InsertedObjectType \"table\" already defined by TestObjectType");
    }
    // Removal compares the object as well as the name: other_table has the same key, yet table
    // stays and nothing is emitted.
    map.unregister_object(other_table);  // not the registered one
    EXPECT_EQ(&map["table"], &table);
    EXPECT_EQ(changes, 2);

    map.unregister_object(table);
    EXPECT_FALSE(map.contains("table"));
    EXPECT_EQ(changes, 3);
}

class PluginTableType : public InsertedObjectTypeExtension {
public:
    PluginTableType(PluginClass& plugin, InsertedObjectTypeMap& map)
        : InsertedObjectTypeExtension(plugin, map, {"table", "Table", "", false, {}}) {}
    std::shared_ptr<InsertedObjectWidget> create_widget(InsertedObjectModel&) override { return nullptr; }

protected:
    std::shared_ptr<InsertedObjectModel> do_model_from_data(Notebook*, Page*, ConfigDict&, std::string_view data) override {
        auto model = std::make_shared<TextModel>();
        model->data = data;
        return model;
    }
    ObjectData do_data_from_model(InsertedObjectModel& model) const override {
        return {{}, dynamic_cast<TextModel&>(model).data};
    }
};

// The plugin key varies but the extension class does not, so two of these descriptors compete for
// the type name "table".
PluginDescriptor table_plugin(std::string key) {
    PluginDescriptor d;
    d.key = key;
    d.config_key = key + "Plugin";
    d.info = {"Tables", "Tables in pages", "Tester", ""};
    d.extension_classes = {InsertedObjectTypeExtension::extension_class<PluginTableType>()};
    return d;
}

TEST(InsertedObjectTypeExtension, PluginTypesRegisterWhenBuiltAndLeaveOnTeardown) {
    PluginRegistry registry;
    registry.add(table_plugin("tables"));
    registry.add(table_plugin("moretables"));
    auto preferences = std::make_shared<SectionedConfigDict>();
    PluginManagerClass manager(registry, preferences);
    InsertedObjectTypeMap map;
    manager.register_new_extendable(map);

    std::vector<std::string> seen;
    // Building a model inside the handler only works if the signal comes after the extension is
    // fully constructed. During the base class constructor a virtual call could not yet reach the
    // hooks of PluginTableType.
    map.connect("changed", [&] {
        // Handlers may use a new type at once.
        for (auto* type : map.values())
            seen.push_back(type->data_from_model(*type->model_from_data(nullptr, nullptr, ValueMap{}, "d")).data);
    });
    manager.load_plugin("tables");
    ASSERT_TRUE(map.contains("Table"));
    EXPECT_EQ(seen, (std::vector<std::string>{"d"}));
    EXPECT_EQ(map.extensions().size(), 1u);

    {
        LogCapture capture;
        // The clash is logged and not thrown to the caller, and the failed extension is not left
        // in extensions().
        manager.load_plugin("moretables");  // same type name: refused, the first stays
        EXPECT_TRUE(capture.contains("already defined by PluginTableType"));
    }
    EXPECT_EQ(map.size(), 1u);
    EXPECT_EQ(map.extensions().size(), 1u);

    manager.remove_plugin("tables");
    EXPECT_FALSE(map.contains("table"));
    EXPECT_TRUE(map.extensions().empty());
}

}  // namespace
}  // namespace quenzo
