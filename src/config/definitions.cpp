/*
 * Turns raw configuration values, often text, into validated typed values and back into text, and
 * chooses the definition that does this for a setting. build_config_definition picks a definition
 * from a default and a check; its constructor passes the default through the same check that later
 * values go through. A check first settles empty values with accepts_as_empty, then converts by
 * type, with evaluate_config_text reading literals or JSON where the kind of setting needs it. A
 * refused value raises ConfigValueError, while a faulty default or check raises std::logic_error.
 * The tostring methods give the text form.
 */
#include "config/definitions.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "base/log.h"
#include "base/strings.h"

namespace quenzo {

namespace {

const Logger definitions_log("quenzo.config");

// ---- Built-in classes ------------------------------------------------------

class BuiltinClass : public ConfigClass {
public:
    // The test is a plain function pointer, so only lambdas without captures fit. An instance is
    // nothing more than a name and a type test, and has no conversion of its own.
    BuiltinClass(std::string name, bool (*test)(const Value&)) : name_(std::move(name)), test_(test) {}
    std::string name() const override { return name_; }
    bool is_instance(const Value& value) const override { return test_(value); }

private:
    std::string name_;
    bool (*test_)(const Value&);
};

// Null both for values that are not objects and for objects of an unrelated class. The pointer is
// borrowed from the value, so use it only while that value lives.
const ConfigObject* as_config_object(const Value& value) {
    return value.is_object() ? dynamic_cast<const ConfigObject*>(value.as_object().get()) : nullptr;
}

// ---- Literal notation ------------------------------------------------------

// A recursive-descent reader of the small literal notation; it only builds
// values, so nothing in a configuration file can run.
class LiteralReader {
public:
    // Only a view of the text is kept: the text must outlive the reader. The values it builds own
    // their contents.
    explicit LiteralReader(std::string_view text) : s_(text) {}

    // Nullopt when the whole text is not one literal (or a bare group).
    std::optional<Value> read_all() {
        // Text left over after the first value decides the result: nothing left gives the value
        // itself, a comma starts a bare group, and anything else rejects the whole text. So "12
        // px" is no literal, although 12 could be read from it.
        skip_blanks();
        auto first = read_value();
        if (!first) return std::nullopt;
        skip_blanks();
        if (at_end()) return first;
        // "1, 2" without parentheses is a group as well.
        if (peek() != ',') return std::nullopt;
        ValueList items{std::move(*first)};
        if (!read_group_rest(items, '\0')) return std::nullopt;
        return Value(std::move(items));
    }

private:
    bool at_end() const { return pos_ >= s_.size(); }
    // The '\0' at the end of the text matches no digit, quote or bracket, so callers can test the
    // next character without checking for the end first.
    char peek() const { return at_end() ? '\0' : s_[pos_]; }
    void skip_blanks() {
        while (!at_end() && (s_[pos_] == ' ' || s_[pos_] == '\t')) ++pos_;
    }
    // Takes a word only where it ends: "True" matches in "True, 1" but not in "Trueish" or
    // "True_1". The position moves on a match alone, so the next candidate can be tried from the
    // same place.
    bool take_word(std::string_view word) {
        if (s_.substr(pos_, word.size()) != word) return false;
        const std::size_t end = pos_ + word.size();
        if (end < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[end])) || s_[end] == '_')) return false;
        pos_ = end;
        return true;
    }

    // Chooses the form by the first character, with numbers as the last resort. Nullopt may leave
    // the position in the middle of the text; nothing backtracks from there, and the failure
    // passes up through every enclosing group to read_all.
    std::optional<Value> read_value() {
        skip_blanks();
        const char c = peek();
        if (c == '(' || c == '[') {
            ++pos_;
            return read_group(c == '(' ? ')' : ']');
        }
        if (c == '\'' || c == '"') return read_quoted(c);
        if (take_word("True")) return Value(true);
        if (take_word("False")) return Value(false);
        if (take_word("None")) return Value();
        return read_number();
    }

    // After the opening bracket. "(x)" is x itself; "(x,)" and "()" are
    // groups; "[...]" is always a list.
    std::optional<Value> read_group(char close) {
        skip_blanks();
        ValueList items;
        if (peek() == close) {
            ++pos_;
            return Value(std::move(items));
        }
        // The first item is read apart from the rest because only what follows it tells a
        // parenthesised value from a group: "(1)" gives 1, while "(1,)" goes on to read_group_rest
        // and gives a list of one.
        auto first = read_value();
        if (!first) return std::nullopt;
        skip_blanks();
        if (close == ')' && peek() == ')') {
            ++pos_;
            return first;
        }
        items.push_back(std::move(*first));
        if (!read_group_rest(items, close)) return std::nullopt;
        return Value(std::move(items));
    }

    // Reads ", item" parts until `close` (or the end of text for '\0').
    bool read_group_rest(ValueList& items, char close) {
        while (true) {
            skip_blanks();
            if (close != '\0' && peek() == close) {
                ++pos_;
                return true;
            }
            if (close == '\0' && at_end()) return true;
            if (peek() != ',') return false;
            ++pos_;
            skip_blanks();
            // Accepts one trailing comma by going back to the top, where the end is recognised.
            // For "(1,)" the comma is taken, ")" is seen here, and the next round consumes it. A
            // doubled comma as in "1,,2" gets past this line and fails in read_value.
            if ((close != '\0' && peek() == close) || (close == '\0' && at_end())) continue;
            auto item = read_value();
            if (!item) return false;
            items.push_back(std::move(*item));
        }
    }

    std::optional<Value> read_quoted(char quote) {
        // Skips the opening quote. The other kind of quote may then appear unescaped, since only
        // the character that opened the text closes it.
        ++pos_;
        std::string out;
        while (!at_end()) {
            char c = s_[pos_++];
            if (c == quote) return Value(std::move(out));
            if (c != '\\') {
                out += c;
                continue;
            }
            // A backslash as the very last character has nothing to escape, so the text was never
            // closed.
            if (at_end()) return std::nullopt;
            char e = s_[pos_++];
            switch (e) {
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case 'r': out += '\r'; break;
            case '0': out += '\0'; break;
            case '\\':
            case '\'':
            case '"': out += e; break;
            case 'x':
            case 'u':
            case 'U': {
                // The digit count is fixed: two for x, four for u, eight for U. All must be
                // present and hexadecimal, which the test on r.ptr enforces, so "\x4" followed by
                // the closing quote rejects the literal.
                const std::size_t len = e == 'x' ? 2 : e == 'u' ? 4 : 8;
                if (pos_ + len > s_.size()) return std::nullopt;
                std::uint32_t cp = 0;
                auto r = std::from_chars(s_.data() + pos_, s_.data() + pos_ + len, cp, 16);
                if (r.ptr != s_.data() + pos_ + len || cp > 0x10FFFF) return std::nullopt;
                pos_ += len;
                // The number is a code point, not a byte: "\xe9" adds the two bytes C3 A9.
                append_utf8(out, cp);
                break;
            }
            default:
                // An unknown escape keeps its backslash, so "\d" stays two characters.
                out += '\\';
                out += e;
            }
        }
        // The text ended before the closing quote.
        return std::nullopt;
    }

    // Writes a code point as one to four bytes, six bits in each continuation byte. For E9 the
    // two-byte branch gives C0 | 3 = C3 and 80 | 29 = A9, all in hexadecimal. The caller has
    // already refused anything above 10FFFF, which the four-byte form relies on.
    static void append_utf8(std::string& out, std::uint32_t cp) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }

    // Optionally signed decimal numbers: whole, or with a point or an
    // exponent (then floating-point).
    std::optional<Value> read_number() {
        const std::size_t start = pos_;
        if (peek() == '+' || peek() == '-') ++pos_;
        // Counts digits on both sides of the point, so "1." and ".5" are numbers while "." or a
        // lone sign is not.
        std::size_t digits = 0;
        bool is_float = false;
        while (std::isdigit(static_cast<unsigned char>(peek()))) ++pos_, ++digits;
        if (peek() == '.') {
            is_float = true;
            ++pos_;
            while (std::isdigit(static_cast<unsigned char>(peek()))) ++pos_, ++digits;
        }
        if (digits == 0) return std::nullopt;
        if (peek() == 'e' || peek() == 'E') {
            // An "e" without digits after it does not belong to the number, so the position goes
            // back to it. In "1e" the number ends at 1 and the leftover "e" makes read_all reject
            // the text, which then stays a string.
            std::size_t save = pos_++;
            if (peek() == '+' || peek() == '-') ++pos_;
            std::size_t exp_digits = 0;
            while (std::isdigit(static_cast<unsigned char>(peek()))) ++pos_, ++exp_digits;
            if (exp_digits == 0)
                pos_ = save;
            else
                is_float = true;
        }
        std::string_view num = s_.substr(start, pos_ - start);
        // std::from_chars accepts a leading minus but no plus.
        if (!num.empty() && num[0] == '+') num.remove_prefix(1);
        if (is_float) {
            double d = 0;
            auto r = std::from_chars(num.data(), num.data() + num.size(), d);
            if (r.ec != std::errc() || r.ptr != num.data() + num.size()) return std::nullopt;
            return Value(d);
        }
        // A whole number beyond 64 bits fails here instead of wrapping or becoming floating-point,
        // so evaluate_config_text hands such text back as a string.
        long long i = 0;
        auto r = std::from_chars(num.data(), num.data() + num.size(), i);
        if (r.ec != std::errc() || r.ptr != num.data() + num.size()) return std::nullopt;
        return Value(i);
    }

    std::string_view s_;
    // Stays within the length of the text, because substr in take_word throws for a start beyond
    // the end.
    std::size_t pos_ = 0;
};

// ---- Numbers from text -----------------------------------------------------

std::optional<std::int64_t> parse_whole_number(std::string_view text) {
    // Surrounding blanks are allowed, but the rest must be digits after an optional sign: "3.0"
    // and "1e3" are refused. A number too large for 64 bits is refused by from_chars through its
    // error code.
    std::string t = strip(text);
    std::string_view v = t;
    if (!v.empty() && v[0] == '+') v.remove_prefix(1);
    if (v.empty() || v[0] == '+') return std::nullopt;
    const std::size_t digits_from = v[0] == '-' ? 1 : 0;
    if (digits_from == v.size()) return std::nullopt;
    for (std::size_t i = digits_from; i < v.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(v[i]))) return std::nullopt;
    std::int64_t out = 0;
    auto r = std::from_chars(v.data(), v.data() + v.size(), out);
    if (r.ec != std::errc() || r.ptr != v.data() + v.size()) return std::nullopt;
    return out;
}

std::optional<double> parse_float(std::string_view text) {
    // Lower-casing first lets "INF", "NaN" and "1E5" match the spellings tested below.
    std::string t = utf8_lower(strip(text));
    std::string_view v = t;
    bool negative = false;
    if (!v.empty() && (v[0] == '+' || v[0] == '-')) {
        // The sign is taken off here because from_chars knows no plus, and it is put back on the
        // result. The test on the next character then refuses a second sign, as in "--5".
        negative = v[0] == '-';
        v.remove_prefix(1);
    }
    if (v == "inf" || v == "infinity") return negative ? -INFINITY : INFINITY;
    if (v == "nan") return std::nan("");
    if (v.empty() || !(std::isdigit(static_cast<unsigned char>(v[0])) || v[0] == '.')) return std::nullopt;
    for (char c : v)
        if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == 'e' || c == '+' || c == '-'))
            return std::nullopt;
    double d = 0;
    auto r = std::from_chars(v.data(), v.data() + v.size(), d);
    // Both conditions matter: the error code catches values outside the range of a double, such as
    // "1e999", and the pointer catches unread leftovers, as in "1.2.3".
    if (r.ec != std::errc() || r.ptr != v.data() + v.size()) return std::nullopt;
    return negative ? -d : d;
}

// Being noreturn lets the check methods end with a call to it instead of a return.
[[noreturn]] void fail(std::string reason) { throw ConfigValueError(std::move(reason)); }

template <class Def>
const Def* same_type(const ConfigDefinition& self, const ConfigDefinition& other) {
    // Compares the exact classes, so a Range does not match a plain Integer even though it derives
    // from it. That exact match is what makes the static_cast valid when Def is the caller's own
    // class.
    if (typeid(self) != typeid(other)) return nullptr;
    return static_cast<const Def*>(&other);
}

bool is_pair(const Value& v) { return v.is_list() && v.as_list().size() == 2; }

std::string none_or(const Value& value, const std::string& text) { return value.is_null() ? "None" : text; }

}  // namespace

// ---- ConfigClass -----------------------------------------------------------

Value ConfigClass::new_from_quenzo_config(const Value&) const {
    // Reached when a class without a conversion is asked for one. Callers test
    // has_new_from_quenzo_config first, as ConfigDefinitionByClass::check does.
    throw std::logic_error(format("Class %s has no new_from_quenzo_config", name()));
}

const ConfigClass& ConfigClass::text() {
    // A function-local static is made on first use and lives until the program ends, so
    // definitions can keep a bare pointer to it. The same holds for the other built-in classes
    // below.
    static const BuiltinClass c("str", [](const Value& v) { return v.is_string(); });
    return c;
}
const ConfigClass& ConfigClass::integer() {
    static const BuiltinClass c("int", [](const Value& v) { return v.is_int(); });
    return c;
}
const ConfigClass& ConfigClass::floating() {
    static const BuiltinClass c("float", [](const Value& v) { return v.is_double(); });
    return c;
}
const ConfigClass& ConfigClass::boolean() {
    static const BuiltinClass c("bool", [](const Value& v) { return v.is_bool(); });
    return c;
}
const ConfigClass& ConfigClass::list() {
    static const BuiltinClass c("list", [](const Value& v) { return v.is_list(); });
    return c;
}
const ConfigClass& ConfigClass::tuple() {
    // Accepts the same values as list(), since Value has one list type for both. The names differ,
    // so the two classes still compare unequal.
    static const BuiltinClass c("tuple", [](const Value& v) { return v.is_list(); });
    return c;
}
const ConfigClass& ConfigClass::dict() {
    static const BuiltinClass c("dict", [](const Value& v) { return v.is_map(); });
    return c;
}
const ConfigClass& ConfigClass::none() {
    static const BuiltinClass c("NoneType", [](const Value& v) { return v.is_null(); });
    return c;
}

// A list gives list(), not tuple(). Objects that are ConfigObjects name their own class, and other
// objects share the generic "object".
const ConfigClass& ConfigClass::of(const Value& value) {
    static const BuiltinClass any_object("object", [](const Value& v) { return v.is_object(); });
    static const BuiltinClass any_function("function", [](const Value& v) { return v.is_function(); });
    switch (value.type()) {
    case Value::Type::Null: return none();
    case Value::Type::Bool: return boolean();
    case Value::Type::Int: return integer();
    case Value::Type::Double: return floating();
    case Value::Type::String: return text();
    case Value::Type::List: return list();
    case Value::Type::Map: return dict();
    case Value::Type::Function: return any_function;
    case Value::Type::Object:
        if (const ConfigObject* obj = as_config_object(value)) return obj->config_class();
        return any_object;
    }
    return none();
}

// Equal names are enough, so two separate class objects with one name count as the same. Names
// must therefore be distinct between classes that differ.
bool operator==(const ConfigClass& a, const ConfigClass& b) { return &a == &b || a.name() == b.name(); }

// ---- Texts -----------------------------------------------------------------

Value evaluate_config_text(std::string_view text) {
    // Handled first because the next test reads text[0].
    if (text.empty()) return Value(std::string());
    // Text with an opening brace or bracket gets one chance, as JSON: "[1, 2]" becomes a list, but
    // "['a']" is not JSON and stays a string without being tried as a literal. LiteralReader meets
    // brackets only after a blank or inside another group, as in "([1, 2], 3)".
    if (text[0] == '{' || text[0] == '[') {
        try {
            return Value::from_json(text);
        } catch (const std::invalid_argument&) {
            return Value(std::string(text));
        }
    }
    // Whatever is no literal remains the text itself, so reading "dark" needs no quotes. Quotes
    // keep a number textual: "'12'" gives the string 12, a bare 12 the integer.
    if (auto value = LiteralReader(text).read_all()) return *value;
    return Value(std::string(text));
}

std::string float_to_config_text(double value) {
    // The code below takes the text apart by its "e", which nan and inf lack. parse_float reads
    // these three spellings back.
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    char buf[64];
    // Without a precision, to_chars writes the fewest digits that read back as the same double.
    // That takes at most 24 characters, so the buffer cannot overflow.
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    std::string_view sci(buf, r.ptr - buf);  // "-1.2345e+02": shortest digits
    std::string sign;
    if (sci[0] == '-') {
        sign = "-";
        sci.remove_prefix(1);
    }
    const std::size_t e = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e))
        if (c != '.') digits += c;
    int exponent = 0;
    std::string_view exp_text = sci.substr(e + 1);
    // from_chars would refuse the plus of "+02" and leave the exponent at 0.
    if (exp_text[0] == '+') exp_text.remove_prefix(1);
    std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);

    // Plain notation for exponents from -4 to 15. With digits "12345" and exponent 2, three digits
    // go before the point: "123.45". Digits "12" with exponent -4 get three zeros in front:
    // "0.00012". For 100.0 the single digit "1" is padded to "100" and ".0" is added, which keeps
    // the text readable as floating-point.
    if (exponent >= -4 && exponent < 16) {
        std::string out;
        if (exponent < 0) {
            out = "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
        } else {
            const std::size_t int_len = static_cast<std::size_t>(exponent) + 1;
            if (digits.size() <= int_len)
                out = digits + std::string(int_len - digits.size(), '0') + ".0";
            else
                out = digits.substr(0, int_len) + "." + digits.substr(int_len);
        }
        return sign + out;
    }
    // Scientific notation for the rest, with at least two exponent digits: 1e16 becomes "1e+16"
    // and 0.00001 becomes "1e-05".
    std::string mantissa = digits.substr(0, 1);
    if (digits.size() > 1) mantissa += "." + digits.substr(1);
    std::string exp = std::to_string(std::abs(exponent));
    if (exp.size() < 2) exp = "0" + exp;
    return sign + mantissa + "e" + (exponent < 0 ? "-" : "+") + exp;
}

std::string to_compact_json(const Value& value) {
    // The round trip through the JSON library fixes the layout: -1 puts everything on one line
    // without blanks, and true escapes characters outside ASCII. The ordered type keeps map
    // members in the order to_json wrote them.
    return nlohmann::ordered_json::parse(value.to_json()).dump(-1, ' ', true);
}

// ---- ConfigDefinition ------------------------------------------------------

std::string ConfigDefinition::tostring(const Value& value) const { return value.to_string(); }

bool ConfigDefinition::equals(const ConfigDefinition& other) const {
    // The defaults are not compared: definitions that differ in nothing but their default are
    // equal. Subclasses add their own fields to this test.
    return typeid(*this) == typeid(other) && allow_empty_ == other.allow_empty_;
}

std::string ConfigDefinition::describe() const {
    std::vector<std::string> fields{"default=" + default_.repr()};
    // Fields of the subclass go between the default and allow_empty.
    for (auto& field : describe_fields()) fields.push_back(std::move(field));
    fields.push_back(std::string("allow_empty=") + (allow_empty_ ? "True" : "False"));
    return type_name() + "(" + join(fields, ", ") + ")";
}

// Each concrete constructor calls this itself, after its own members are set, because it uses the
// virtual check: during a base constructor the subclass's version is not yet in effect. A null
// default skips the check and makes the setting accept empty values from then on, whatever the
// constructor was given.
void ConfigDefinition::set_default(const Value& default_value) {
    if (default_value.is_null()) {
        allow_empty_ = true;
        default_ = Value();
        return;
    }
    try {
        // Stores the checked result, not the argument, so a default has the same form as a value
        // read later: for a Float, a default of 1 is stored as 1.0.
        default_ = check(default_value);
    } catch (const ConfigValueError& e) {
        throw std::logic_error(
            format("Invalid default for %s: \"%s\" - %s", type_name(), default_value.to_string(), e.msg()));
    }
}

// Has three outcomes: false for a value that still needs checking, true for an accepted empty one,
// which callers turn into null, and ConfigValueError for an empty one that is not allowed. The
// texts "None" and "null" count as empty in exactly this spelling; "none" does not.
bool ConfigDefinition::accepts_as_empty(const Value& value) const {
    const bool empty = value.is_null() ||
                       (value.is_string() && (value.as_string().empty() || value.as_string() == "None" ||
                                              value.as_string() == "null"));
    if (!empty) return false;
    if (!allow_empty_) fail("Value not allowed to be empty");
    return true;
}

// ---- Boolean ---------------------------------------------------------------

Boolean::Boolean(const Value& default_value, bool allow_empty) : ConfigDefinition(allow_empty) {
    set_default(default_value);
}

Value Boolean::check(const Value& value) const {
    if (accepts_as_empty(value)) return Value();
    // Numbers are not taken as truth values: 1 and "1" both fail.
    if (value.is_bool()) return value;
    if (value.is_string()) {
        const std::string& s = value.as_string();
        if (s == "True" || s == "true") return Value(true);
        if (s == "False" || s == "false") return Value(false);
    }
    fail("Must be True or False");
}

// ---- String ----------------------------------------------------------------

String::String(const Value& default_value, bool allow_empty)
    : ConfigDefinition(allow_empty || (default_value.is_string() && default_value.as_string().empty())) {
    // An empty text as default has just switched on allow_empty, so the check accepts it and the
    // stored default is null. The tostring method below writes that null as an empty text again.
    set_default(default_value);
}

Value String::check(const Value& value) const { return check_text(value); }

Value String::check_text(const Value& value) const {
    if (accepts_as_empty(value)) return Value();
    if (value.is_string()) return value;
    // An object that can serialize itself is stored as its text, not as the object.
    if (const ConfigObject* obj = as_config_object(value)) return Value(obj->serialize_quenzo_config());
    fail("Must be string");
}

std::string String::tostring(const Value& value) const { return value.is_null() ? std::string() : value.to_string(); }

// NoDefault leaves the default to this constructor, so it is set once, with the finished object's
// own check.
StringAllowEmpty::StringAllowEmpty(const Value& default_value) : String(NoDefault{}, true) {
    set_default(default_value);
}

// ---- Integer ---------------------------------------------------------------

Integer::Integer(const Value& default_value, bool allow_empty) : ConfigDefinition(allow_empty) {
    set_default(default_value);
}

Value Integer::check(const Value& value) const {
    if (accepts_as_empty(value)) return Value();
    switch (value.type()) {
    case Value::Type::Int: return value;
    case Value::Type::Bool: return Value(value.as_bool() ? 1 : 0);
    case Value::Type::Double: {
        // Drops the fraction towards zero: 3.9 gives 3 and -3.9 gives -3. The limits are tested
        // before the cast because converting a double that does not fit is undefined behaviour;
        // NaN and infinities fall through to the failure. Text is stricter, as "3.9" is refused.
        const double d = std::trunc(value.as_double());
        // 2^63 is exactly representable; anything from there on does not fit.
        if (std::isfinite(d) && d >= -9223372036854775808.0 && d < 9223372036854775808.0)
            return Value(static_cast<long long>(d));
        break;
    }
    case Value::Type::String:
        if (auto n = parse_whole_number(value.as_string())) return Value(static_cast<long long>(*n));
        break;
    default: break;
    }
    fail("Must be integer");
}

// ---- Float -----------------------------------------------------------------

Float::Float(const Value& default_value, bool allow_empty) : ConfigDefinition(allow_empty) {
    set_default(default_value);
}

Value Float::check(const Value& value) const {
    if (accepts_as_empty(value)) return Value();
    if (value.is_double()) return value;
    if (value.is_int()) return Value(value.as_double());
    if (value.is_bool()) return Value(value.as_bool() ? 1.0 : 0.0);
    if (value.is_string())
        if (auto d = parse_float(value.as_string())) return Value(*d);
    fail(format("Must be a number, got: %s", value.to_string()));
}

std::string Float::tostring(const Value& value) const {
    // A null is written as "None", which accepts_as_empty recognises when the text is read again.
    return value.is_number() ? float_to_config_text(value.as_double()) : none_or(value, value.to_string());
}

// ---- Choice ----------------------------------------------------------------

Choice::Choice(const Value& default_value, ValueList choices, bool allow_empty)
    : ConfigDefinition(allow_empty), choices_(std::move(choices)) {
    set_default(default_value);
}

ValueList Choice::allowed_values() const {
    // When every choice is a pair, its first element may stand for the whole pair: with ("a", 1)
    // and ("b", 2) the allowed values are both pairs plus "a" and "b". One choice that is not a
    // pair turns this off.
    const bool all_pairs =
        !choices_.empty() && std::all_of(choices_.begin(), choices_.end(), [](const Value& c) { return is_pair(c); });
    if (!all_pairs) return choices_;
    ValueList allowed = choices_;
    for (const auto& c : choices_) allowed.push_back(c.as_list()[0]);
    return allowed;
}

Value Choice::check(const Value& value) const {
    if (accepts_as_empty(value)) return Value();
    const bool all_texts = std::all_of(choices_.begin(), choices_.end(), [](const Value& c) { return c.is_string(); });
    // Text is evaluated only when some choice is not text. With choices 1 and 2, "2" becomes the
    // integer 2 and matches; with choices "1" and "2" it must stay text to match.
    const Value v = value.is_string() && !all_texts ? evaluate_config_text(value.as_string()) : value;
    const ValueList allowed = allowed_values();
    auto is_allowed = [&](const Value& x) { return std::find(allowed.begin(), allowed.end(), x) != allowed.end(); };
    if (is_allowed(v)) return v;
    if (v.is_string()) {
        // A second try in lower case lets "Left" select the choice "left", and the lower-case form
        // is what gets stored. It does not work the other way: a choice spelled "Left" needs
        // exactly that text.
        Value lower(utf8_lower(v.as_string()));
        if (is_allowed(lower)) return lower;
    }
    fail(format("Value should be one of %s", Value(allowed).repr()));
}

bool Choice::equals(const ConfigDefinition& other) const {
    const Choice* o = same_type<Choice>(*this, other);
    return o && ConfigDefinition::equals(other) && o->choices_ == choices_;
}

std::vector<std::string> Choice::describe_fields() const { return {"choices=" + Value(choices_).repr()}; }

// ---- Range -----------------------------------------------------------------

Range::Range(const Value& default_value, std::int64_t min, std::int64_t max)
    : Integer(NoDefault{}, default_value.is_null()), min_(min), max_(max) {
    set_default(default_value);
}

Value Range::check(const Value& value) const {
    Value v = Integer::check(value);
    // An accepted empty value has no number to compare, so it must leave before as_int. Both
    // limits are themselves allowed.
    if (v.is_null()) return v;
    if (v.as_int() < min_ || v.as_int() > max_) fail(format("Value should be between %i and %i", min_, max_));
    return v;
}

bool Range::equals(const ConfigDefinition& other) const {
    const Range* o = same_type<Range>(*this, other);
    return o && ConfigDefinition::equals(other) && o->min_ == min_ && o->max_ == max_;
}

std::vector<std::string> Range::describe_fields() const {
    return {format("min=%i", min_), format("max=%i", max_)};
}

// ---- Coordinate ------------------------------------------------------------

Coordinate::Coordinate(const Value& default_value, bool allow_empty) : ConfigDefinition(allow_empty) {
    // A default of two nulls means no coordinate and becomes a plain null, which also makes
    // set_default permit empty values.
    const Value two_nulls(ValueList{Value(), Value()});
    set_default(default_value == two_nulls ? Value() : default_value);
}

Value Coordinate::check(const Value& value) const {
    // Evaluated before the test for empty, so that the text "(None, None)" arrives as a list of
    // two nulls and can be treated as empty below. "(1, 2)" and "1, 2" both give the pair, while
    // "(1.5, 2)" is refused because both parts must be whole.
    const Value v = value.is_string() ? evaluate_config_text(value.as_string()) : value;
    if (accepts_as_empty(v)) return Value();
    if (allow_empty_ && v == Value(ValueList{Value(), Value()})) return Value();
    if (is_pair(v) && v.as_list()[0].is_int() && v.as_list()[1].is_int()) return v;
    fail("Value should be a coordinate (tuple of 2 integers)");
}

std::string Coordinate::tostring(const Value& value) const {
    if (!is_pair(value)) return none_or(value, value.to_string());
    // Written in the notation that evaluate_config_text reads back as a pair.
    return "(" + value.as_list()[0].to_string() + ", " + value.as_list()[1].to_string() + ")";
}

// ---- ConfigDefinitionByClass -----------------------------------------------

ConfigDefinitionByClass::ConfigDefinitionByClass(const Value& default_value, const ConfigClass* klass,
                                                 bool allow_empty)
    : ConfigDefinition(allow_empty), klass_(klass ? klass : &ConfigClass::of(default_value)) {
    // Without a class given, the class of the default is used. Only a pointer is kept, so the
    // class object must outlive this definition.
    set_default(default_value);
}

Value ConfigDefinitionByClass::check(const Value& value) const {
    if (accepts_as_empty(value)) return Value();
    const bool text_class = *klass_ == ConfigClass::text();
    // For the text class the string is the value, and evaluating it would turn "12" into a number.
    // For every other class the text is evaluated first, so a list can be given as "[1, 2]".
    const Value v = value.is_string() && !text_class ? evaluate_config_text(value.as_string()) : value;
    if (klass_->is_instance(v)) return v;
    if (klass_->has_new_from_quenzo_config()) {
        try {
            // The conversion gets the evaluated value, not the raw text. Whatever standard
            // exception it throws is logged and replaced by ConfigValueError, the one error that
            // callers of check handle as a refused value.
            return klass_->new_from_quenzo_config(v);
        } catch (const std::exception& e) {
            definitions_log.debug("Error while converting %s to %s\n%s", v.to_string(), klass_->name(), e.what());
            fail(format("Can not convert %s to %s", v.to_string(), klass_->name()));
        }
    }
    fail(format("Value should be of type: %s", klass_->name()));
}

std::string ConfigDefinitionByClass::tostring(const Value& value) const {
    if (const ConfigObject* obj = as_config_object(value)) return obj->serialize_quenzo_config();
    return to_compact_json(value);
}

bool ConfigDefinitionByClass::equals(const ConfigDefinition& other) const {
    const ConfigDefinitionByClass* o = same_type<ConfigDefinitionByClass>(*this, other);
    return o && ConfigDefinition::equals(other) && *o->klass_ == *klass_;
}

std::vector<std::string> ConfigDefinitionByClass::describe_fields() const { return {"klass=" + klass_->name()}; }

// ---- ConfigDefinitionConstant ----------------------------------------------

const std::pair<std::string, std::int64_t>* ConfigEnumeration::find_name(std::string_view name) const {
    // The first match wins here and in find_value, so when two members share a number, the earlier
    // name is the one written out. The pointer refers into members and is valid while that list is
    // unchanged.
    for (const auto& m : members)
        if (m.first == name) return &m;
    return nullptr;
}

const std::pair<std::string, std::int64_t>* ConfigEnumeration::find_value(std::int64_t value) const {
    for (const auto& m : members)
        if (m.second == value) return &m;
    return nullptr;
}

ConfigDefinitionConstant::ConfigDefinitionConstant(const Value& default_value,
                                                   std::shared_ptr<const ConfigEnumeration> group, std::string prefix)
    : String(NoDefault{}, default_value.is_null() || (default_value.is_string() && default_value.as_string().empty())),
      group_(std::move(group)),
      prefix_(std::move(prefix)) {
    // Must come before set_default, whose check looks names up in the group.
    if (!group_) throw std::logic_error("ConfigDefinitionConstant needs an enumeration");
    set_default(default_value);
}

Value ConfigDefinitionConstant::check(const Value& value) const {
    const Value text = check_text(value);
    if (text.is_null()) return text;
    std::string name = utf8_upper(text.as_string());
    const std::size_t first_part = prefix_.find('_');
    // The prefix without its first part is accepted too. With the prefix "AB_POS" this is "POS",
    // so "ab_pos_left", "pos_left" and "left" all end up as "LEFT": the first round removes
    // "AB_POS" and the underscore, the second removes "POS" if it is still there.
    const std::string short_prefix = first_part == std::string::npos ? prefix_ : prefix_.substr(first_part + 1);
    for (const std::string& prefix : {prefix_, short_prefix}) {
        if (name.starts_with(prefix)) name.erase(0, prefix.size());
        name = lstrip(name, "_");
    }
    // The stored value is the member's number, not its name; tostring looks the name up again and
    // puts the full prefix before it.
    if (const auto* member = group_->find_name(name)) return Value(static_cast<long long>(member->second));
    fail(format("No such constant: %s_%s", prefix_, name));
}

std::string ConfigDefinitionConstant::tostring(const Value& value) const {
    if (value.is_int())
        if (const auto* member = group_->find_value(value.as_int())) return prefix_ + "_" + member->first;
    return none_or(value, value.to_string());
}

// ---- build_config_definition -----------------------------------------------

ConfigCheck ConfigCheck::choices(ValueList values) {
    ConfigCheck c;
    c.kind_ = Kind::Choices;
    c.values_ = std::move(values);
    return c;
}

// Holds the same data as choices(), but build_config_definition may read a sequence as a range,
// which it does not do for choices().
ConfigCheck ConfigCheck::sequence(ValueList values) {
    ConfigCheck c;
    c.kind_ = Kind::Sequence;
    c.values_ = std::move(values);
    return c;
}

ConfigCheck ConfigCheck::from_value(const Value& value) {
    if (value.is_null()) return {};
    if (value.is_list()) return choices(value.as_list());
    // A value that fits no kind of check is recorded without an error here;
    // build_config_definition throws when it meets it.
    ConfigCheck c;
    c.kind_ = Kind::Unrecognized;
    return c;
}

ConfigDefinitionPtr build_config_definition(const Value& default_value, const ConfigCheck& check, bool allow_empty) {
    // Precedence is by the kind of check. Without one, the class of the default serves as the
    // check, so a default of 5 leads to Integer and "x" to String; a null default says nothing
    // about the type and is refused.
    switch (check.kind()) {
    case ConfigCheck::Kind::None:
        if (default_value.is_null()) throw std::logic_error("At least provide either a default or a check");
        return build_config_definition(default_value, ConfigCheck(ConfigClass::of(default_value)), allow_empty);
    case ConfigCheck::Kind::Definition: return check.factory()(default_value, allow_empty);
    case ConfigCheck::Kind::Class: {
        const ConfigClass& klass = *check.klass();
        if (klass == ConfigClass::text()) return std::make_shared<String>(default_value, allow_empty);
        if (klass == ConfigClass::integer()) return std::make_shared<Integer>(default_value, allow_empty);
        if (klass == ConfigClass::floating()) return std::make_shared<Float>(default_value, allow_empty);
        if (klass == ConfigClass::boolean()) return std::make_shared<Boolean>(default_value, allow_empty);
        // The other classes share the generic definition. It keeps the address of klass, so a
        // class passed in a check must stay alive as long as the definition.
        return std::make_shared<ConfigDefinitionByClass>(default_value, &klass, allow_empty);
    }
    case ConfigCheck::Kind::Choices: return std::make_shared<Choice>(default_value, check.values(), allow_empty);
    case ConfigCheck::Kind::Sequence: {
        // The type of the default decides what a sequence means: (0, 10) with the default 5 is a
        // range from 0 to 10, while a default that is not a whole number makes the same values a
        // list of choices.
        if (!default_value.is_int()) return std::make_shared<Choice>(default_value, check.values(), allow_empty);
        const ValueList& v = check.values();
        if (v.size() != 2 || !v[0].is_int() || !v[1].is_int())
            throw std::logic_error("A range check needs a pair of two whole numbers");
        return std::make_shared<Range>(default_value, v[0].as_int(), v[1].as_int());
    }
    case ConfigCheck::Kind::Unrecognized: break;
    }
    throw std::logic_error("Unrecognized check type");
}

}  // namespace quenzo
