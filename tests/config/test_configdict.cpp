/*
 * Feeds raw input, definitions and assignments to configuration dictionaries and checks the
 * values, key order, announcements and modified flag that result. Input may come before or after
 * its definition: until a key is defined its text is only kept, and defining it converts the text
 * or falls back to the default with a warning. Assignments need a definition, announce "changed"
 * and set the modified flag, whereas input and definitions do neither. The sectioned dictionary
 * passes changes of its sections upwards and hands selectors and a cleared modified flag down to
 * them.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/log.h"
#include "config/configdict.h"

namespace quenzo {
namespace {

using Keys = std::vector<std::string>;
using Items = std::vector<ConfigDict::Item>;

// Counts the "changed" emissions of a dictionary.
struct ChangeCounter {
    int count = 0;
    // Declared after count, so it is destroyed first and the handler goes before the number it
    // writes to.
    ScopedConnection connection;
    // The handler holds this, so a counter has to stay where it was made, and it is declared after
    // its dictionary so that it goes first.
    explicit ChangeCounter(ControlledDict& dict) : connection(dict.connect("changed", [this] { ++count; })) {}
};

ConfigDefinitionPtr integer(int default_value) { return std::make_shared<Integer>(default_value); }

TEST(ConfigDictTest, InvalidInputFallsBackToDefaultWithWarning) {
    LogCapture capture;
    ConfigDict dict(ValueMap{{"width", "abc"}, {"height", "20"}});
    dict.define("width", integer(100));
    dict.define("height", integer(100));
    // The text "abc" was accepted as input without complaint; the conversion, and so the warning,
    // belongs to define.
    EXPECT_EQ(dict["width"], Value(100));
    EXPECT_EQ(dict["height"], Value(20));
    EXPECT_EQ(capture.messages(LogLevel::Warning),
              (Keys{"Invalid config value for width: \"abc\" - Must be integer"}));
    EXPECT_FALSE(dict.modified());  // reading input is no change
}

TEST(ConfigDictTest, UndefinedKeysSurviveAndComeLast) {
    ConfigDict dict;
    dict.input(ValueMap{{"b", "x  y"}, {"a", "true"}});
    dict.define("a", std::make_shared<Boolean>(false));
    EXPECT_EQ(dict.all_items(), (Items{{"a", true}, {"b", "x  y"}}));
    // Kept input is no value yet: reading it throws, and get answers with the fallback even though
    // the text "x  y" is there.
    EXPECT_THROW(dict["b"], ConfigKeyError);
    EXPECT_EQ(dict.get("b", "fallback"), Value("fallback"));
    EXPECT_EQ(dict.kept_input().keys(), Keys{"b"});
    // What a file writer writes.
    EXPECT_EQ(dict.value_text("a", true), "True");
    // Text without a definition is written back unchanged, with both of its blanks.
    EXPECT_EQ(dict.value_text("b", "x  y"), "x  y");
    EXPECT_EQ(dict.dump(), (ValueMap{{"a", true}, {"b", "x  y"}}));
}

TEST(ConfigDictTest, KeyOrderIsDefinitionOrder) {
    ConfigDict dict;
    dict.define({{"a", integer(1)}, {"b", integer(2)}, {"c", integer(3)}});
    dict.input(ValueMap{{"c", "30"}, {"a", "10"}});
    dict.define("d", integer(4));
    // Input named c before a, yet the keys follow the definitions, and d joins at the end.
    EXPECT_EQ(dict.keys(), (Keys{"a", "b", "c", "d"}));
    dict.erase("a");
    dict.set("a", 5);
    // Erasing gives up the place in the order: set can bring a back without a new define, but it
    // lands behind d.
    EXPECT_EQ(dict.keys(), (Keys{"b", "c", "d", "a"}));
}

TEST(ConfigDictTest, DefineAnnouncesNothing) {
    ConfigDict dict(ValueMap{{"a", "5"}});
    ChangeCounter counter(dict);
    dict.define("a", integer(1));
    dict.define("b", integer(2));
    EXPECT_EQ(counter.count, 0);
    EXPECT_FALSE(dict.modified());
}

TEST(ConfigDictTest, EveryAssignmentAnnounces) {
    ConfigDict dict;
    dict.define("a", integer(1));
    ChangeCounter counter(dict);
    dict.set("a", 2);
    dict.set("a", 2);
    // The second assignment changes nothing in the value and is still announced, so listeners
    // cannot take an announcement as proof of a new value.
    EXPECT_EQ(counter.count, 2);
    EXPECT_TRUE(dict.modified());
    dict.set_modified(false);
    EXPECT_FALSE(dict.modified());
}

TEST(ConfigDictTest, AssignmentErrors) {
    ConfigDict dict;
    dict.define("a", integer(1));
    ChangeCounter counter(dict);
    try {
        dict.set("nope", 1);
        FAIL();
    } catch (const ConfigKeyError& e) {
        EXPECT_EQ(e.msg(), "Config key \"nope\" has not been defined");
    }
    try {
        dict.set("a", "x");
        FAIL();
    } catch (const ConfigValueError& e) {
        EXPECT_EQ(e.msg(), "Invalid config value for a: \"x\" - Must be integer");
    }
    // Both refusals happen before anything is stored or announced.
    EXPECT_EQ(dict["a"], Value(1));
    EXPECT_EQ(counter.count, 0);
}

TEST(ConfigDictTest, UpdateAnnouncesOnce) {
    ConfigDict dict;
    dict.define({{"a", integer(1)}, {"b", integer(2)}, {"c", integer(3)}});
    ChangeCounter counter(dict);
    dict.update(ValueMap{{"a", 10}, {"b", "20"}, {"c", 30}});
    // Three pairs, one announcement; the text "20" is converted on the way just as in set.
    EXPECT_EQ(counter.count, 1);
    EXPECT_EQ(dict["b"], Value(20));
    EXPECT_TRUE(dict.modified());
}

TEST(ConfigDictTest, RefusedUpdateKeepsEarlierPairsUnannounced) {
    ConfigDict dict;
    dict.define({{"a", integer(1)}, {"b", integer(2)}});
    ChangeCounter counter(dict);
    EXPECT_THROW(dict.update(ValueMap{{"a", 10}, {"b", "x"}}), ConfigValueError);
    // Pairs are stored one by one, so a is already 10 when b is refused; there is no rollback.
    EXPECT_EQ(dict["a"], Value(10));
    EXPECT_EQ(counter.count, 0);
    EXPECT_FALSE(dict.modified());
    // The block that update puts on "changed" must be lifted on the exception path too, or later
    // assignments would stay silent.
    EXPECT_FALSE(dict.is_blocked("changed"));
}

TEST(ConfigDictTest, UpdateFromAnotherDictDefinesMissingKeys) {
    ConfigDict source;
    source.define({{"a", integer(1)}, {"flag", std::make_shared<Boolean>(false)}});
    source.set("flag", true);
    ConfigDict target;
    target.define("a", integer(7));
    target.update(source);
    // The source's value wins over the target's 7, and flag arrives with its definition, which the
    // target lacked.
    EXPECT_EQ(target.all_items(), (Items{{"a", 1}, {"flag", true}}));
    ConfigDict conflicting;
    conflicting.define("flag", integer(0));
    // Only the value goes; the integer definition stays behind and clashes with the boolean one
    // from source.
    conflicting.erase("flag");
    EXPECT_THROW(conflicting.update(source), std::logic_error);
}

TEST(ConfigDictTest, EraseAndPop) {
    ConfigDict dict(ValueMap{{"kept", "1"}});
    dict.define("a", integer(1));
    ChangeCounter counter(dict);
    dict.erase("kept");  // kept input goes silently
    EXPECT_EQ(counter.count, 0);
    EXPECT_THROW(dict.erase("kept"), ConfigKeyError);
    dict.erase("a");
    EXPECT_EQ(counter.count, 1);
    EXPECT_FALSE(dict.contains("a"));
    EXPECT_NE(dict.definition("a"), nullptr);  // the definition stays
    // A missing value with a default given is no error, unlike erase on a missing key.
    EXPECT_EQ(dict.pop("a", "none"), Value("none"));
    EXPECT_EQ(counter.count, 2);  // announced in either case
    dict.set("a", 3);
    EXPECT_EQ(dict.pop("a"), Value(3));
    // Two more since the last check: one for set and one for pop.
    EXPECT_EQ(counter.count, 4);
}

TEST(ConfigDictTest, SetdefaultDefinesOnceAndRefusesConflicts) {
    ConfigDict dict;
    EXPECT_EQ(dict.setdefault("flag", false), Value(false));
    EXPECT_EQ(dict.setdefault("flag", true), Value(false));  // equal definition: first default stays
    dict.set("flag", true);
    EXPECT_EQ(dict.setdefault("flag", false, ConfigClass::boolean()), Value(true));
    EXPECT_EQ(dict.setdefault("flag", "text"), Value(true));  // no check: the definition stands
    try {
        dict.setdefault("flag", "text", ConfigClass::text());
        FAIL();
    } catch (const std::logic_error& e) {
        // The definition asked for stands on the left of the message and the one already in place
        // on the right.
        EXPECT_EQ(std::string(e.what()),
                  "Key is already defined with different definition: flag\n"
                  "String(default='text', allow_empty=False) != Boolean(default=False, allow_empty=False)");
    }
    EXPECT_EQ(dict.setdefault("size", 3, ConfigCheck::range(0, 5)), Value(3));
    EXPECT_EQ(dict.definition("size")->type_name(), "Range");
    dict.erase("size");
    ChangeCounter counter(dict);
    // The 4 given here is used, not the 3 of the first call, and storing it counts as a change.
    EXPECT_EQ(dict.setdefault("size", 4), Value(4));  // deleted: the default comes back
    EXPECT_EQ(counter.count, 1);
}

TEST(ConfigDictTest, SelectorVariants) {
    ConfigDict dict(ValueMap{{"foreground", "black"}, {"foreground[darktheme]", "white"}});
    dict.define("foreground", std::make_shared<String>("black"));
    EXPECT_EQ(dict["foreground"], Value("black"));
    dict.set_selectors(std::vector<std::string>{"darktheme"});
    // With the selector active, the plain name reads the bracketed variant.
    EXPECT_EQ(dict["foreground"], Value("white"));
    dict.set("foreground", "grey");
    // The assignment went to the active variant only; the plain entry keeps "black".
    EXPECT_EQ(dict.all_items(), (Items{{"foreground", "black"}, {"foreground[darktheme]", "grey"}}));
    // Here the variant appears under its plain name, one entry for each option.
    EXPECT_EQ(dict.items_by_selectors(), (Items{{"foreground", "grey"}}));
    dict.set_selectors(std::nullopt);
    EXPECT_EQ(dict["foreground"], Value("black"));
    // Switching the selectors off changes which entry is read but removes none.
    EXPECT_EQ(dict.all_items().size(), 2u);
}

TEST(ConfigDictTest, VariantInputAfterSelectorsIsDefinedAtOnce) {
    LogCapture capture;
    ConfigDict dict;
    dict.set_selectors(std::vector<std::string>{"dark"});
    dict.define("size", integer(10));
    dict.input("size[dark]", "oops");
    dict.input("size[light]", "12");
    // Input for an active variant does not wait for another define: it is converted at once, so
    // the warning comes right here.
    EXPECT_EQ(dict["size"], Value(10));  // invalid variant fell back to the default
    // light is not an active selector, so its text stays unconverted until it is needed.
    EXPECT_EQ(dict.kept_input().keys(), Keys{"size[light]"});
    EXPECT_TRUE(capture.contains("Invalid config value for size[dark]: \"oops\" - Must be integer"));
}

TEST(ConfigDictTest, CopyKeepsDefinitionsValuesAndKeptInput) {
    ConfigDict dict(ValueMap{{"other", "x"}});
    dict.define("a", integer(1));
    dict.set("a", 2);
    std::unique_ptr<ConfigDict> copy = dict.copy();
    EXPECT_EQ(copy->all_items(), dict.all_items());
    // Values are not shared: 3 in the copy leaves 2 in the original.
    copy->set("a", 3);
    EXPECT_EQ(dict["a"], Value(2));
    EXPECT_TRUE(copy->modified());
}

TEST(SectionedConfigDictTest, ReadingAMissingSectionMakesItQuietly) {
    SectionedConfigDict dict;
    ChangeCounter counter(dict);
    EXPECT_FALSE(dict.contains("General"));
    ConfigDict& general = dict["General"];
    EXPECT_TRUE(dict.contains("General"));
    // The second read must find the same section, or references held by callers would part from
    // the dictionary.
    EXPECT_EQ(&dict["General"], &general);
    EXPECT_EQ(counter.count, 0);
    EXPECT_FALSE(dict.modified());
    EXPECT_FALSE(general.modified());
    EXPECT_EQ(dict.section_names(), Keys{"General"});
}

TEST(SectionedConfigDictTest, SectionChangesPropagateUntilRemoved) {
    SectionedConfigDict dict;
    auto section = std::make_shared<ConfigDict>();
    section->define("a", integer(1));
    dict.set_section("Mine", section);
    // Clears the flag, so that the check below can only be met by the change in the section.
    dict.set_modified(false);
    ChangeCounter counter(dict);
    section->set("a", 2);
    EXPECT_EQ(counter.count, 1);
    EXPECT_TRUE(dict.modified());
    dict.set_modified(false);
    EXPECT_FALSE(section->modified());  // cleared recursively
    dict.erase("Mine");
    EXPECT_EQ(counter.count, 2);
    // The test's own pointer keeps the section alive after the erase; its changes no longer reach
    // the former parent.
    section->set("a", 3);
    EXPECT_EQ(counter.count, 2);
    EXPECT_THROW(dict.set_section("Null", nullptr), std::logic_error);
    EXPECT_THROW(dict.erase("Mine"), ConfigKeyError);
}

TEST(SectionedConfigDictTest, BatchOfChangesWithOneAnnouncement) {
    SectionedConfigDict dict;
    dict["A"].define("x", integer(1));
    dict["B"].define("y", integer(1));
    ChangeCounter counter(dict);
    {
        // The block lasts as long as this object, to the closing brace, so changed has to be
        // called after it to be heard.
        auto block = dict.block_signals({"changed"});
        dict["A"].set("x", 2);
        dict["B"].set("y", 2);
    }
    dict.changed();
    EXPECT_EQ(counter.count, 1);
}

TEST(SectionedConfigDictTest, SelectorsReachEverySection) {
    SectionedConfigDict dict;
    ConfigDict& style = dict["Style"];
    style.input("color[dark]", "white");
    style.define("color", std::make_shared<String>("black"));
    ChangeCounter counter(dict);
    dict.set_selectors(std::vector<std::string>{"dark"});
    EXPECT_EQ(counter.count, 1);
    EXPECT_EQ(style["color"], Value("white"));
    // Selectors are remembered for sections that do not exist yet: Later is made by this very read
    // and already has them.
    EXPECT_EQ(dict["Later"].selectors(), Keys{"dark"});
}

}  // namespace
}  // namespace quenzo
