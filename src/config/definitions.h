#pragma once
// Definitions of configuration values: type, default, whether empty values
// are allowed, allowed values. A definition converts each value that is set
// or read from a file (`check`) and gives the text written back
// (`tostring`).
//
// Values are `Value`s. A fixed sequence (a pair such as a window size, or a
// (value, label) choice) is a list: Value has no separate tuple type, and
// the definitions that expect pairs know it.
//
// Classes: where a definition is about "a value of some class", the class
// is a `ConfigClass` descriptor. The built-in ones cover texts, numbers,
// booleans, lists, fixed sequences and mappings; objects (ValueObject
// subclasses implementing `ConfigObject`) bring their own, typically an
// `ObjectConfigClass<T>`.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/value.h"

namespace quenzo {

// An invalid configuration value; msg() is the reason.
QUENZO_DECLARE_ERROR(ConfigValueError, Error, "");

// ---- Classes of values -------------------------------------------------------

class ConfigClass {
public:
    virtual ~ConfigClass() = default;
    // The name in messages ("list", "dict", "Path"...).
    virtual std::string name() const = 0;
    virtual bool is_instance(const Value& value) const = 0;
    // The class-level hook that builds an object of the class from a
    // configuration value; classes without one say false here.
    virtual bool has_new_from_quenzo_config() const { return false; }
    // Throws (any exception) when the value does not convert.
    virtual Value new_from_quenzo_config(const Value& value) const;

    static const ConfigClass& text();      // "str"
    static const ConfigClass& integer();   // "int"
    static const ConfigClass& floating();  // "float"
    static const ConfigClass& boolean();   // "bool"
    static const ConfigClass& list();      // "list"
    static const ConfigClass& tuple();     // "tuple": a fixed sequence, held as a list
    static const ConfigClass& dict();      // "dict"
    static const ConfigClass& none();      // "NoneType"
    // The class of a value; an object that is no ConfigObject gives a class
    // that accepts every object.
    static const ConfigClass& of(const Value& value);
};

bool operator==(const ConfigClass& a, const ConfigClass& b);

// Implemented by objects (ValueObject subclasses) that can be
// configuration values.
class ConfigObject {
public:
    virtual ~ConfigObject() = default;
    virtual const ConfigClass& config_class() const = 0;
    // The text written to a configuration file.
    virtual std::string serialize_quenzo_config() const = 0;
};

// The class of ValueObject subclass T. When T has a static
// `Value new_from_quenzo_config(const Value&)`, that is the class's hook.
template <class T>
class ObjectConfigClass : public ConfigClass {
public:
    explicit ObjectConfigClass(std::string name) : name_(std::move(name)) {}
    std::string name() const override { return name_; }
    bool is_instance(const Value& value) const override {
        return value.is_object() && dynamic_cast<const T*>(value.as_object().get()) != nullptr;
    }
    bool has_new_from_quenzo_config() const override { return kHasHook; }
    Value new_from_quenzo_config(const Value& value) const override {
        if constexpr (kHasHook)
            return T::new_from_quenzo_config(value);
        else
            return ConfigClass::new_from_quenzo_config(value);
    }

private:
    static constexpr bool kHasHook = requires(const Value& v) {
        { T::new_from_quenzo_config(v) } -> std::convertible_to<Value>;
    };
    std::string name_;
};

// Reads a configuration text as a value: a text beginning with "{" or "["
// as JSON, anything else as a literal (whole and decimal numbers, True,
// False, None, quoted texts with backslash escapes, groups in parentheses
// as fixed sequences). A text that is neither comes back unchanged. Never
// runs code.
Value evaluate_config_text(std::string_view text);

// The shortest text that reads back to the same number, always with a point
// or an exponent: 1.0, 0.1, 1e-05, 1e+16, inf, nan.
std::string float_to_config_text(double value);

// Compact JSON: no blanks, every non-ASCII character as a \u escape.
std::string to_compact_json(const Value& value);

// ---- Definitions -------------------------------------------------------------

class ConfigDefinition {
public:
    virtual ~ConfigDefinition() = default;

    const Value& default_value() const { return default_; }
    bool allow_empty() const { return allow_empty_; }

    // The value converted to the defined type (null for an accepted empty
    // value); throws ConfigValueError with the reason otherwise.
    virtual Value check(const Value& value) const = 0;
    // The text written to a configuration file.
    virtual std::string tostring(const Value& value) const;

    // Same type and allow_empty, plus the type's own fields; the default
    // does not count.
    virtual bool equals(const ConfigDefinition& other) const;
    bool operator==(const ConfigDefinition& other) const { return equals(other); }

    virtual std::string type_name() const = 0;
    // "Integer(default=100, allow_empty=False)", for messages.
    std::string describe() const;

protected:
    explicit ConfigDefinition(bool allow_empty) : allow_empty_(allow_empty) {}
    // Subclass constructors end with this: the default goes through the
    // definition's own check (an invalid default is a programming fault);
    // a null default allows empty values.
    void set_default(const Value& default_value);
    // Null, "", "None" and "null": true when empty and allowed, throws when
    // empty and not allowed, false otherwise.
    bool accepts_as_empty(const Value& value) const;
    virtual std::vector<std::string> describe_fields() const { return {}; }

    Value default_;
    bool allow_empty_;
};

using ConfigDefinitionPtr = std::shared_ptr<const ConfigDefinition>;

class Boolean : public ConfigDefinition {
public:
    explicit Boolean(const Value& default_value, bool allow_empty = false);
    Value check(const Value& value) const override;
    std::string type_name() const override { return "Boolean"; }
};

class String : public ConfigDefinition {
public:
    // An empty text default becomes null, so that such a definition always
    // allows empty values.
    explicit String(const Value& default_value, bool allow_empty = false);
    Value check(const Value& value) const override;
    std::string tostring(const Value& value) const override;
    std::string type_name() const override { return "String"; }

protected:
    struct NoDefault {};
    String(NoDefault, bool allow_empty) : ConfigDefinition(allow_empty) {}
    Value check_text(const Value& value) const;
};

class StringAllowEmpty : public String {
public:
    explicit StringAllowEmpty(const Value& default_value);
    std::string type_name() const override { return "StringAllowEmpty"; }
};

class Integer : public ConfigDefinition {
public:
    explicit Integer(const Value& default_value, bool allow_empty = false);
    Value check(const Value& value) const override;
    std::string type_name() const override { return "Integer"; }

protected:
    struct NoDefault {};
    Integer(NoDefault, bool allow_empty) : ConfigDefinition(allow_empty) {}
};

class Float : public ConfigDefinition {
public:
    explicit Float(const Value& default_value, bool allow_empty = false);
    Value check(const Value& value) const override;
    std::string tostring(const Value& value) const override;
    std::string type_name() const override { return "Float"; }
};

class Choice : public ConfigDefinition {
public:
    // Plain values, or (value, label) pairs as lists of two.
    Choice(const Value& default_value, ValueList choices, bool allow_empty = false);
    Value check(const Value& value) const override;
    bool equals(const ConfigDefinition& other) const override;
    std::string type_name() const override { return "Choice"; }
    const ValueList& choices() const { return choices_; }

protected:
    std::vector<std::string> describe_fields() const override;

private:
    ValueList allowed_values() const;
    ValueList choices_;
};

class Range : public Integer {
public:
    // Empty values are allowed only when the default is null.
    Range(const Value& default_value, std::int64_t min, std::int64_t max);
    Value check(const Value& value) const override;
    bool equals(const ConfigDefinition& other) const override;
    std::string type_name() const override { return "Range"; }
    std::int64_t min() const { return min_; }
    std::int64_t max() const { return max_; }

protected:
    std::vector<std::string> describe_fields() const override;

private:
    std::int64_t min_, max_;
};

// A pair of two whole numbers (a window size or position), held as a list.
class Coordinate : public ConfigDefinition {
public:
    // A default of two nulls means: no default, empty values allowed.
    explicit Coordinate(const Value& default_value, bool allow_empty = false);
    Value check(const Value& value) const override;
    std::string tostring(const Value& value) const override;
    std::string type_name() const override { return "Coordinate"; }
};

class ConfigDefinitionByClass : public ConfigDefinition {
public:
    // Without a class, the class of the default.
    ConfigDefinitionByClass(const Value& default_value, const ConfigClass* klass = nullptr, bool allow_empty = false);
    Value check(const Value& value) const override;
    std::string tostring(const Value& value) const override;
    bool equals(const ConfigDefinition& other) const override;
    std::string type_name() const override { return "ConfigDefinitionByClass"; }
    const ConfigClass& klass() const { return *klass_; }

protected:
    std::vector<std::string> describe_fields() const override;

private:
    const ConfigClass* klass_;
};

// An enumeration of the GUI toolkit or the text-layout library: member
// names without the prefix ("MENU" of "GTK_ICON_SIZE_MENU") and values.
struct ConfigEnumeration {
    std::vector<std::pair<std::string, std::int64_t>> members;
    const std::pair<std::string, std::int64_t>* find_name(std::string_view name) const;
    const std::pair<std::string, std::int64_t>* find_value(std::int64_t value) const;
};

// A text naming a member of an enumeration, with or without its prefix,
// in any case; the checked value is the member's number.
class ConfigDefinitionConstant : public String {
public:
    // `prefix` is the enumeration's full name prefix, e.g. "GTK_ICON_SIZE".
    ConfigDefinitionConstant(const Value& default_value, std::shared_ptr<const ConfigEnumeration> group,
                             std::string prefix);
    Value check(const Value& value) const override;
    std::string tostring(const Value& value) const override;
    std::string type_name() const override { return "ConfigDefinitionConstant"; }

private:
    std::shared_ptr<const ConfigEnumeration> group_;
    std::string prefix_;
};

// ---- Building a definition from a default and a check ------------------------

using ConfigDefinitionFactory = std::function<ConfigDefinitionPtr(const Value& default_value, bool allow_empty)>;

// The "check" argument of setdefault and of plugin preferences.
class ConfigCheck {
public:
    enum class Kind { None, Definition, Class, Choices, Sequence, Unrecognized };

    ConfigCheck() = default;
    ConfigCheck(const ConfigClass& klass) : kind_(Kind::Class), klass_(&klass) {}  // NOLINT
    // A definition type made from (default, allow_empty).
    template <class Def>
    static ConfigCheck definition() {
        ConfigCheck c;
        c.kind_ = Kind::Definition;
        c.factory_ = [](const Value& d, bool allow_empty) -> ConfigDefinitionPtr {
            if constexpr (std::is_constructible_v<Def, const Value&, bool>)
                return std::make_shared<Def>(d, allow_empty);
            else
                return std::make_shared<Def>(d);
        };
        return c;
    }
    // A list or set of allowed values.
    static ConfigCheck choices(ValueList values);
    // A fixed sequence: with a whole-number default the (min, max) of a
    // Range, otherwise the allowed values.
    static ConfigCheck sequence(ValueList values);
    static ConfigCheck range(std::int64_t min, std::int64_t max) { return sequence({Value(min), Value(max)}); }
    // From a dynamic value: null is none, a list gives choices; anything
    // else is refused when a definition is built.
    static ConfigCheck from_value(const Value& value);

    Kind kind() const { return kind_; }
    const ConfigClass* klass() const { return klass_; }
    const ValueList& values() const { return values_; }
    const ConfigDefinitionFactory& factory() const { return factory_; }

private:
    Kind kind_ = Kind::None;
    const ConfigClass* klass_ = nullptr;
    ValueList values_;
    ConfigDefinitionFactory factory_;
};

// The check for window sizes and positions.
inline const ConfigCheck value_is_coord = ConfigCheck::definition<Coordinate>();

// The definition for (default, check, allow_empty). Programming faults
// (std::logic_error): both null ("At least provide either a default or a
// check"), a range that is no pair of whole numbers, an unrecognized check
// ("Unrecognized check type").
ConfigDefinitionPtr build_config_definition(const Value& default_value, const ConfigCheck& check = {},
                                            bool allow_empty = false);

}  // namespace quenzo
