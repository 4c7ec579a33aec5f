/*
 * Converts configuration values, mostly text, through typed definitions and back to text, and
 * checks both ways along with the choice of a definition for a given default. A definition's check
 * either returns the converted value or throws ConfigValueError with a reason, and tostring writes
 * the form for a file. Most conversions are rows of one parameterized test; the tests after it
 * cover text forms, literals, empty values, equality, constants and classes with their own hooks.
 * A default that does not pass its own definition throws std::logic_error, because it is a mistake
 * in the program and not in the user's file.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>

#include "base/log.h"
#include "config/definitions.h"

namespace quenzo {
namespace {

// Coordinates, and choices with two members, are plain lists of two values; there is no pair type
// of their own.
ValueList pair(Value a, Value b) { return ValueList{std::move(a), std::move(b)}; }

// One row: a definition, a value given to check, and either the result or
// the failure reason.
struct CheckCase {
    // Becomes the last part of the test's name, so it must be unique within the table and made of
    // letters, digits or underscores, as GoogleTest demands.
    const char* name;
    // A function and not a ready definition, so that the definition is built inside the test that
    // uses it.
    std::function<ConfigDefinitionPtr()> make;
    Value input;
    // Value() is not the same as nullopt here: it expects success with a null value, as in the row
    // BooleanNoneAllowed.
    std::optional<Value> result;  // nullopt: must fail
    // Left empty where the wording does not matter, as in FloatWord; then any ConfigValueError
    // passes.
    std::string reason;           // the failure reason (checked when set)
};

ConfigDefinitionPtr boolean(bool allow_empty = false) { return std::make_shared<Boolean>(false, allow_empty); }
ConfigDefinitionPtr integer(bool allow_empty = false) { return std::make_shared<Integer>(0, allow_empty); }
ConfigDefinitionPtr dos_unix() { return std::make_shared<Choice>("unix", ValueList{"dos", "unix"}); }
ConfigDefinitionPtr coordinate() { return std::make_shared<Coordinate>(Value(pair(1, 1))); }
// The default is an empty list, and its class is what check holds the input to.
ConfigDefinitionPtr list_class() { return std::make_shared<ConfigDefinitionByClass>(Value(ValueList{})); }

class CheckTest : public ::testing::TestWithParam<CheckCase> {};

TEST_P(CheckTest, ConvertsOrFailsWithReason) {
    const CheckCase& c = GetParam();
    ConfigDefinitionPtr def = c.make();
    if (c.result) {
        Value got = def->check(c.input);
        EXPECT_EQ(got, *c.result) << got.repr();
        // The type is compared on its own, so that an integer 2 cannot pass for the 2.0 that
        // FloatWhole expects.
        EXPECT_EQ(got.type(), c.result->type()) << got.repr();
    } else {
        // Only ConfigValueError is caught: any other exception leaves the body and fails the test,
        // so the kind of error is checked as well.
        try {
            def->check(c.input);
            FAIL() << "accepted " << c.input.repr();
        } catch (const ConfigValueError& e) {
            if (!c.reason.empty()) {
                EXPECT_EQ(e.msg(), c.reason);
            }
        }
    }
}

// Rows that need care: floats are cut toward zero (3.7 to 3, -3.7 to -3), but the text "4.5" is
// refused as an integer. Booleans take "true" and "False" but neither "yes" nor 1, while an
// integer takes true as 1. A number too long for an integer fails instead of wrapping round. For a
// list class, text has to be JSON, so single quotes are refused; the text "1" becomes a number and
// then fails for not being a list.
INSTANTIATE_TEST_SUITE_P(
    Definitions, CheckTest,
    ::testing::Values(
        CheckCase{"BooleanTrueText", [] { return boolean(); }, "true", Value(true), ""},
        CheckCase{"BooleanFalseText", [] { return boolean(); }, "False", Value(false), ""},
        CheckCase{"BooleanYes", [] { return boolean(); }, "yes", std::nullopt, "Must be True or False"},
        CheckCase{"BooleanOne", [] { return boolean(); }, 1, std::nullopt, "Must be True or False"},
        CheckCase{"BooleanNoneNotAllowed", [] { return boolean(); }, "None", std::nullopt,
                  "Value not allowed to be empty"},
        CheckCase{"BooleanNoneAllowed", [] { return boolean(true); }, "None", Value(), ""},
        CheckCase{"StringEmptyDefaultAllowsNull", [] { return std::make_shared<String>(""); }, Value(), Value(), ""},
        CheckCase{"StringNullText", [] { return std::make_shared<String>("x", true); }, "null", Value(), ""},
        CheckCase{"StringKeepsText", [] { return std::make_shared<String>("x"); }, " a b ", " a b ", ""},
        CheckCase{"StringNumber", [] { return std::make_shared<String>("x"); }, 5, std::nullopt, "Must be string"},
        CheckCase{"StringAllowEmpty", [] { return std::make_shared<StringAllowEmpty>("x"); }, "", Value(), ""},
        CheckCase{"IntegerBlanks", [] { return integer(); }, " 42 ", 42, ""},
        CheckCase{"IntegerSigned", [] { return integer(); }, "-7", -7, ""},
        CheckCase{"IntegerDecimalText", [] { return integer(); }, "4.5", std::nullopt, "Must be integer"},
        CheckCase{"IntegerFloatCut", [] { return integer(); }, 3.7, 3, ""},
        CheckCase{"IntegerNegativeFloatCut", [] { return integer(); }, -3.7, -3, ""},
        CheckCase{"IntegerBool", [] { return integer(); }, true, 1, ""},
        CheckCase{"IntegerOverflow", [] { return integer(); }, "99999999999999999999", std::nullopt,
                  "Must be integer"},
        CheckCase{"IntegerEmptyAllowed", [] { return integer(true); }, "", Value(), ""},
        CheckCase{"FloatExponent", [] { return std::make_shared<Float>(0.0); }, "1e3", 1000.0, ""},
        CheckCase{"FloatWhole", [] { return std::make_shared<Float>(0.0); }, 2, 2.0, ""},
        CheckCase{"FloatInfinity", [] { return std::make_shared<Float>(0.0); }, " -Infinity ", -INFINITY, ""},
        CheckCase{"FloatWord", [] { return std::make_shared<Float>(0.0); }, "abc", std::nullopt, ""},
        CheckCase{"RangeTop", [] { return std::make_shared<Range>(5, 0, 10); }, "10", 10, ""},
        CheckCase{"RangeAbove", [] { return std::make_shared<Range>(5, 0, 10); }, 11, std::nullopt,
                  "Value should be between 0 and 10"},
        CheckCase{"RangeNotNumber", [] { return std::make_shared<Range>(5, 0, 10); }, "x", std::nullopt,
                  "Must be integer"},
        CheckCase{"RangeEmpty", [] { return std::make_shared<Range>(5, 0, 10); }, "", std::nullopt,
                  "Value not allowed to be empty"},
        CheckCase{"ChoiceLowerCased", [] { return dos_unix(); }, "DOS", "dos", ""},
        CheckCase{"ChoiceMissing", [] { return dos_unix(); }, "mac", std::nullopt,
                  "Value should be one of ['dos', 'unix']"},
        CheckCase{"ChoiceOfPairsFirstMember",
                  [] {
                      // When choices are pairs, the first member is what input is matched with and
                      // what check returns: "top", not "Top" and not the pair.
                      return std::make_shared<Choice>(
                          "top", ValueList{Value(pair("top", "Top")), Value(pair("bottom", "Bottom"))});
                  },
                  "top", "top", ""},
        CheckCase{"ChoiceOfNumbersEvaluatesText",
                  [] { return std::make_shared<Choice>(1, ValueList{1, 2, 3}); }, "2", 2, ""},
        CheckCase{"CoordinateTuple", [] { return coordinate(); }, "(100, 200)", Value(pair(100, 200)), ""},
        CheckCase{"CoordinateJson", [] { return coordinate(); }, "[100,200]", Value(pair(100, 200)), ""},
        CheckCase{"CoordinateList", [] { return coordinate(); }, Value(pair(3, 4)), Value(pair(3, 4)), ""},
        CheckCase{"CoordinateTriple", [] { return coordinate(); }, "(1, 2, 3)", std::nullopt,
                  "Value should be a coordinate (tuple of 2 integers)"},
        CheckCase{"CoordinateFloat", [] { return coordinate(); }, "(1.5, 2)", std::nullopt,
                  "Value should be a coordinate (tuple of 2 integers)"},
        CheckCase{"CoordinateNullPair",
                  [] { return std::make_shared<Coordinate>(Value(pair(Value(), Value()))); },
                  "(None, None)", Value(), ""},
        CheckCase{"ByClassJsonList", [] { return list_class(); }, "[\"a\", \"b\"]", Value(ValueList{"a", "b"}), ""},
        CheckCase{"ByClassLiteralListIsNoJson", [] { return list_class(); }, "['a', 'b']", std::nullopt,
                  "Value should be of type: list"},
        CheckCase{"ByClassTextBecomesNumber", [] { return list_class(); }, "1", std::nullopt,
                  "Value should be of type: list"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DefinitionsTest, TextForms) {
    EXPECT_EQ(Boolean(true).tostring(true), "True");
    EXPECT_EQ(Boolean(true, true).tostring(Value()), "None");
    // A null string is written as nothing, whereas null booleans and integers are written as the
    // word None.
    EXPECT_EQ(String("").tostring(Value()), "");
    EXPECT_EQ(Integer(0, true).tostring(Value()), "None");
    EXPECT_EQ(Integer(0).tostring(-12), "-12");
    Coordinate coord(Value(pair(1, 1)));
    // The text form of a coordinate can be read by check again, so a value survives being written
    // and read.
    EXPECT_EQ(coord.tostring(coord.check("(100, 200)")), "(100, 200)");
    // Compact means no blank after commas or colons.
    EXPECT_EQ(ConfigDefinitionByClass(Value(ValueList{})).tostring(Value(ValueList{"pageindex", "pathbar"})),
              "[\"pageindex\",\"pathbar\"]");
    // Characters beyond ASCII are escaped, so the text is plain ASCII whatever the value holds.
    EXPECT_EQ(to_compact_json(Value(ValueMap{{"k", ValueList{"é", 1, Value(), true}}})),
              "{\"k\":[\"\\u00e9\",1,null,true]}");
    // A character above U+FFFF needs two escapes. For U+1F600, taking off 0x10000 leaves 0xF600;
    // its upper ten bits, 0x3D, are added to 0xD800 and its lower ten, 0x200, to 0xDC00, which
    // gives d83d and de00.
    EXPECT_EQ(to_compact_json(Value("\U0001F600")), "\"\\ud83d\\ude00\"");
}

TEST(DefinitionsTest, FloatTextIsShortestWithPointOrExponent) {
    // The rows sit on both sides of the switch to an exponent: 1e15 and 0.0001 are written out,
    // 1e16 and 1e-05 are not. Whole numbers keep ".0", so the text still reads as a float.
    const std::pair<double, const char*> cases[] = {
        {1.0, "1.0"},     {0.1, "0.1"},       {1e-05, "1e-05"},   {1e16, "1e+16"},
        {1e15, "1000000000000000.0"},          {0.0001, "0.0001"}, {1000.0, "1000.0"},
        {-2.5, "-2.5"},   {1.5e300, "1.5e+300"}, {INFINITY, "inf"}, {-INFINITY, "-inf"}, {NAN, "nan"},
        {123456.789, "123456.789"}};
    // Texts are compared and not numbers, which lets NAN have a row although it never equals
    // itself.
    for (const auto& [value, text] : cases) EXPECT_EQ(float_to_config_text(value), text) << value;
    Float f(0.0);
    // The exponent of the input is not remembered: only the value 1000 is stored, and it is
    // written in its own form.
    EXPECT_EQ(f.tostring(f.check("1e3")), "1000.0");
}

TEST(DefinitionsTest, EvaluatesLiteralsButNeverCode) {
    EXPECT_EQ(evaluate_config_text("(100, 200)"), Value(pair(100, 200)));
    // Blanks, nesting, an escaped quote and commas before a closing parenthesis are all accepted
    // in one text.
    EXPECT_EQ(evaluate_config_text("( 1 ,( 'a\\'b' , None ) ,)"),
              Value(ValueList{1, Value(pair("a'b", Value()))}));
    // Parentheses around one value without a comma only group it, so this is the number 5 and not
    // a list of one.
    EXPECT_EQ(evaluate_config_text("(5)"), Value(5));
    EXPECT_EQ(evaluate_config_text("-2.5e1"), Value(-25.0));
    EXPECT_EQ(evaluate_config_text("True"), Value(true));
    // The text holds a backslash escape within JSON quotes, and reading it yields the character
    // itself.
    EXPECT_EQ(evaluate_config_text("\"\\u00e9\""), Value("é"));
    EXPECT_EQ(evaluate_config_text("{\"a\": 1}"), Value(ValueMap{{"a", 1}}));
    // Not literals: unchanged.
    for (const char* text : {"__import__('os')", "abc", "Truth", "[1, 2", "(1, 2", "1 2", "'open"})
        EXPECT_EQ(evaluate_config_text(text), Value(text)) << text;
}

TEST(DefinitionsTest, EmptyValuesFollowAllowEmpty) {
    Integer strict(1);
    // Null, the empty text and the words None and null count alike as empty; allow_empty alone
    // decides between an error and a null value.
    for (const Value& empty : {Value(), Value(""), Value("None"), Value("null")}) {
        EXPECT_THROW(strict.check(empty), ConfigValueError) << empty.repr();
        EXPECT_EQ(Integer(1, true).check(empty), Value()) << empty.repr();
    }
    EXPECT_TRUE(Integer(Value()).allow_empty());  // a null default allows empty values
    // A pair of two nulls is folded into a single null, so callers need to test for only one form
    // of an absent coordinate.
    EXPECT_TRUE(Coordinate(Value(pair(Value(), Value()))).default_value().is_null());
}

TEST(DefinitionsTest, InvalidDefaultIsAProgrammingFault) {
    // The constructor runs the default through the same conversion as input, so a bad one shows up
    // when the definition is made.
    EXPECT_THROW(Integer("abc"), std::logic_error);
    EXPECT_THROW(Range(20, 0, 10), std::logic_error);
    EXPECT_THROW(Choice("mac", ValueList{"dos", "unix"}), std::logic_error);
}

// Type, allow_empty, bounds, choices and value class count. The default does not, so two places
// may define one key with different defaults without a conflict.
TEST(DefinitionsTest, EqualityIgnoresTheDefault) {
    EXPECT_TRUE(Boolean(true) == Boolean(false));
    EXPECT_FALSE(Boolean(true) == Boolean(true, true));
    // A range also holds integers, but it is a different type of definition, and that alone makes
    // the two unequal.
    EXPECT_FALSE(Integer(1) == Range(1, 0, 5));
    EXPECT_TRUE(Range(1, 0, 5) == Range(2, 0, 5));
    EXPECT_FALSE(Range(1, 0, 5) == Range(1, 0, 6));
    EXPECT_FALSE(Choice("a", ValueList{"a", "b"}) == Choice("a", ValueList{"a", "c"}));
    EXPECT_FALSE(ConfigDefinitionByClass(Value(ValueList{})) == ConfigDefinitionByClass(Value(ValueMap{})));
    EXPECT_EQ(Range(1, 0, 5).describe(), "Range(default=1, min=0, max=5, allow_empty=False)");
}

std::shared_ptr<const ConfigEnumeration> icon_sizes() {
    auto e = std::make_shared<ConfigEnumeration>();
    // The values are not consecutive: BUTTON is fourth in the list but has the value 4 and not 3,
    // so a lookup by position would show.
    e->members = {{"INVALID", 0}, {"MENU", 1}, {"SMALL_TOOLBAR", 2}, {"BUTTON", 4}};
    return e;
}

TEST(DefinitionsTest, ConstantsWithOrWithoutPrefixInAnyCase) {
    ConfigDefinitionConstant def("GTK_ICON_SIZE_MENU", icon_sizes(), "GTK_ICON_SIZE");
    // The default is given by name and kept as the member's number.
    EXPECT_EQ(def.default_value(), Value(1));
    // All four spellings end at GTK_ICON_SIZE_BUTTON: the prefix may be whole, cut short or left
    // out, and case is ignored.
    for (const char* text : {"GTK_ICON_SIZE_BUTTON", "ICON_SIZE_BUTTON", "button", "_Button"})
        EXPECT_EQ(def.check(text), Value(4)) << text;
    // Writing always uses the full name with its prefix, whichever spelling was read.
    EXPECT_EQ(def.tostring(Value(2)), "GTK_ICON_SIZE_SMALL_TOOLBAR");
    try {
        def.check("huge");
        FAIL();
    } catch (const ConfigValueError& e) {
        // The message names the constant as it was looked up, with the prefix added and in
        // capitals, not the user's "huge".
        EXPECT_EQ(e.msg(), "No such constant: GTK_ICON_SIZE_HUGE");
    }
    EXPECT_THROW(def.check(Value(1)), ConfigValueError);  // a member is no text
    EXPECT_FALSE(def.allow_empty());
    // An empty default allows empty values here as well, which the definition above, with a real
    // default, does not.
    EXPECT_TRUE(ConfigDefinitionConstant("", icon_sizes(), "GTK_ICON_SIZE").check("").is_null());
}

// An object value with both configuration hooks.
class Token : public ValueObject, public ConfigObject {
public:
    explicit Token(std::string name) : name_(std::move(name)) {}
    std::optional<Value> property(std::string_view) const override { return std::nullopt; }
    // Only declared here, because the class object it returns is built from Token and can be
    // defined only once Token is complete.
    const ConfigClass& config_class() const override;
    std::string serialize_quenzo_config() const override { return "token:" + name_; }
    // Refuses anything but non-empty text with std::invalid_argument; check turns that into a
    // ConfigValueError, so the hook needs to know nothing of configuration errors.
    static Value new_from_quenzo_config(const Value& value) {
        if (!value.is_string() || value.as_string().empty()) throw std::invalid_argument("no token text");
        return Value(std::shared_ptr<const ValueObject>(std::make_shared<Token>(value.as_string())));
    }
    const std::string& name() const { return name_; }

private:
    std::string name_;
};

// One object for the whole program, returned by reference from config_class, so it has to outlive
// every Token.
const ObjectConfigClass<Token> kTokenClass("Token");
const ConfigClass& Token::config_class() const { return kTokenClass; }

TEST(DefinitionsTest, ObjectClassesUseTheirHooks) {
    LogCapture capture;
    Value token(std::shared_ptr<const ValueObject>(std::make_shared<Token>("x")));
    // No check is given: the class is taken from the default value, here the token itself.
    ConfigDefinitionPtr def = build_config_definition(token);
    ASSERT_EQ(def->type_name(), "ConfigDefinitionByClass");
    Value made = def->check("abc");
    ASSERT_TRUE(made.is_object());
    // The cast on a reference throws if check made some other kind of object, so a wrong type
    // cannot go unnoticed.
    EXPECT_EQ(dynamic_cast<const Token&>(*made.as_object()).name(), "abc");
    // The prefix proves that the text came from serialize_quenzo_config and not from the bare
    // name.
    EXPECT_EQ(def->tostring(made), "token:abc");
    try {
        def->check(Value(ValueList{}));
        FAIL();
    } catch (const ConfigValueError& e) {
        // The user sees this general message; the conversion error is also logged, but only at
        // Debug level.
        EXPECT_EQ(e.msg(), "Can not convert [] to Token");
    }
    EXPECT_TRUE(capture.contains("Error while converting [] to Token", LogLevel::Debug));
    // A String accepts such an object as its serialized text.
    EXPECT_EQ(String("a").check(token), Value("token:x"));
}

TEST(DefinitionsTest, BuildFromDefaultAndCheck) {
    struct Row {
        Value default_value;
        // Left empty, it means that the type of the default alone decides.
        ConfigCheck check;
        std::string type;
    };
    // A list of two integers becomes a coordinate only because value_is_coord is given; a plain
    // list goes by its class. A class as check overrules the type of the default, so "5" with the
    // integer class gives Integer, and it makes a null default possible.
    const Row rows[] = {
        {true, {}, "Boolean"},
        {5, {}, "Integer"},
        {1.5, {}, "Float"},
        {"text", {}, "String"},
        {Value(ValueList{"a"}), {}, "ConfigDefinitionByClass"},
        {Value(pair(1, 2)), value_is_coord, "Coordinate"},
        {"5", ConfigCheck(ConfigClass::integer()), "Integer"},
        {Value(), ConfigCheck(ConfigClass::text()), "String"},
        {Value(ValueMap{}), ConfigCheck(ConfigClass::dict()), "ConfigDefinitionByClass"},
        {"a", ConfigCheck::choices({"a", "b"}), "Choice"},
        {"a", ConfigCheck::sequence({"a", "b"}), "Choice"},
        {3, ConfigCheck::choices({1, 2, 3}), "Choice"},
        {3, ConfigCheck::range(0, 10), "Range"},
        {"x", ConfigCheck::definition<StringAllowEmpty>(), "StringAllowEmpty"},
    };
    for (const auto& row : rows) {
        ConfigDefinitionPtr def = build_config_definition(row.default_value, row.check);
        EXPECT_EQ(def->type_name(), row.type) << row.default_value.repr();
    }
    // The default is converted as well: the text "5" is stored as the number 5.
    EXPECT_EQ(build_config_definition("5", ConfigClass::integer())->default_value(), Value(5));

    auto fails_with = [](const Value& d, const ConfigCheck& c, const std::string& text) {
        try {
            build_config_definition(d, c);
            // Notes the failure and carries on, so that the remaining calls are still checked.
            ADD_FAILURE() << "built for " << d.repr();
        } catch (const std::logic_error& e) {
            EXPECT_EQ(e.what(), text);
        }
    };
    // A null default has no type to go by, so without a check there is nothing to build from.
    fails_with(Value(), {}, "At least provide either a default or a check");
    fails_with(3, ConfigCheck::from_value(7), "Unrecognized check type");
    // A sequence of numbers is taken as the two ends of a range, so three of them are refused,
    // while the sequence of texts in the table gave a Choice. Numbers meant as options need
    // ConfigCheck::choices.
    fails_with(3, ConfigCheck::sequence({1, 2, 3}), "A range check needs a pair of two whole numbers");
}

}  // namespace
}  // namespace quenzo
