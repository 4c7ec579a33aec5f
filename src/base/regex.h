#pragma once
// Regular expressions: PCRE2 in UTF mode with JIT. A compiled Regex is
// immutable and may be shared between threads; match calls borrow match
// data of their own thread.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quenzo {

class RegexError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class RegexMatch {
public:
    // Group 0 is the whole match. Offsets are byte offsets into the subject.
    bool matched(std::size_t group = 0) const;
    std::string_view str(std::size_t group = 0) const;
    std::size_t start(std::size_t group = 0) const;
    std::size_t end(std::size_t group = 0) const;
    // Named groups; an unset or unknown group gives "" / false.
    bool matched(std::string_view name) const;
    std::string_view str(std::string_view name) const;
    std::size_t start(std::string_view name) const;
    std::size_t end(std::string_view name) const;
    std::size_t group_count() const { return ovector_.size() / 2; }
    // Name of the lowest-numbered named group that took part in the match.
    std::string_view last_named_group() const;

private:
    friend class Regex;
    std::string_view subject_;
    std::vector<std::size_t> ovector_;
    const class Regex* regex_ = nullptr;
};

// Answers the callouts of a pattern, "(?C1)" or "(?C"text")", during one
// match call: true lets the match go on from there, false makes the engine
// back off as if that point had not matched. Match calls without one let
// every callout pass. Must not throw nor run a match of its own.
class RegexCallout {
public:
    virtual ~RegexCallout() = default;
    virtual bool holds(std::string_view subject, std::size_t position, int number, std::string_view text) = 0;
};

class Regex {
public:
    enum Flags : unsigned {
        None = 0,
        IgnoreCase = 1u << 0,
        Multiline = 1u << 1,    // ^ and $ at line ends
        DotAll = 1u << 2,       // . matches a newline
        Extended = 1u << 3,     // verbose syntax: blanks and # comments ignored
        Anchored = 1u << 4,     // match only at the start offset
        Ungreedy = 1u << 5,
    };

    // Whether a match call checks that the subject is valid UTF-8. The
    // check covers the whole subject on every call, which makes scanning a
    // long text quadratic; a caller that validated the text once (or read
    // it through the file layer, which does) passes Valid. Invalid text
    // with Check gives RegexError; with Valid the result is undefined.
    enum class Utf8 { Check, Valid };

    Regex() = default;
    // Throws RegexError with the position on a bad pattern.
    explicit Regex(std::string_view pattern, unsigned flags = None);

    bool valid() const { return static_cast<bool>(code_); }
    const std::string& pattern() const { return pattern_; }

    // First match at or after offset.
    std::optional<RegexMatch> search(std::string_view subject, std::size_t offset = 0,
                                     Utf8 utf8 = Utf8::Check) const;
    // The same into `match`, whose storage is reused: for scanners that
    // search one text many times. False (and `match` unspecified) when
    // there is none.
    bool search(std::string_view subject, std::size_t offset, Utf8 utf8, RegexMatch& match,
                RegexCallout* callout = nullptr) const;
    // Match that starts exactly at offset.
    std::optional<RegexMatch> match(std::string_view subject, std::size_t offset = 0,
                                    Utf8 utf8 = Utf8::Check) const;
    // Match that spans the whole subject.
    std::optional<RegexMatch> full_match(std::string_view subject) const;
    bool contains(std::string_view subject) const { return search(subject).has_value(); }
    // All non-overlapping matches, left to right.
    std::vector<RegexMatch> find_all(std::string_view subject) const;
    // Replaces every match by what the function returns for it.
    std::string replace(std::string_view subject,
                        const std::function<std::string(const RegexMatch&)>& fn) const;
    // Replaces every match by a fixed text (no group references).
    std::string replace(std::string_view subject, std::string_view replacement) const;
    // Splits at matches (capturing groups are not kept).
    std::vector<std::string> split(std::string_view subject) const;

    int group_number(std::string_view name) const;  // -1 when unknown
    std::vector<std::string> group_names() const;   // by number; "" for unnamed

    // True when the text is UTF-8 as the engine requires it: no overlong
    // forms, surrogates or code points above U+10FFFF; NUL is allowed
    // (unlike utf8_valid()). Fast on mostly-ASCII text.
    static bool valid_utf8(std::string_view text);

    // Escapes all characters with a special meaning in a pattern.
    static std::string escape(std::string_view text);

private:
    friend class RegexMatch;
    struct Code;
    std::optional<RegexMatch> exec(std::string_view subject, std::size_t offset,
                                   unsigned options) const;
    bool exec(std::string_view subject, std::size_t offset, unsigned options, RegexMatch& match,
              RegexCallout* callout = nullptr) const;
    std::shared_ptr<const Code> code_;
    std::string pattern_;
};

}  // namespace quenzo
