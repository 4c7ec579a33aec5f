#pragma once
// The rule-based text scanner behind the page and template grammars. All
// rules of a parser are combined into one regular expression (each rule a
// named group "rule<N>"); the text is scanned left to right, the earliest
// match wins and, at the same position, the earlier rule. Text between
// matches goes to `process_unmatched`.
//
// A RegexParser is a handle: copies share rules and the compiled
// expression, so a grammar is compiled once and may be used from several
// threads at once and nested in itself (each call keeps its own position
// and backup count).

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/regex.h"
#include "parse/builder.h"

namespace quenzo {

class RegexParser;

// The groups of the rule that took part in a match: the whole match for a
// rule without groups of its own; a group that did not take part is left out.
using RuleArgs = std::vector<std::string_view>;
using RuleProcess = std::function<void(Builder&, const RuleArgs&)>;
using ParseFunc = std::function<void(Builder&, std::string_view)>;

struct Rule {
    // An empty tag means none; a rule needs a tag or a process function.
    Rule(std::string_view tag, std::string pattern, RuleProcess process = {}, ParseFunc descent = {});
    Rule(std::string_view tag, const Regex& regex, RuleProcess process = {}, ParseFunc descent = {})
        : Rule(tag, regex.pattern(), std::move(process), std::move(descent)) {}

    std::string tag;
    std::string pattern;
    RuleProcess process;  // empty: the default processing
    ParseFunc descent;    // parses the matched text further

    // With a descent: start(tag), descent(text), end(tag); else
    // append(tag, text).
    void default_process(Builder& builder, const RuleArgs& args) const;
};

RegexParser operator|(const Rule& a, const Rule& b);

// Pieces of start guards (RegexParser::set_start_guard), for the grammars
// that share them.
namespace start_guards {
// Necessary where a rule starts a word, as behind "(?<!\w)(?=\w)": no ASCII
// word character before, a possible word character next.
inline constexpr std::string_view kWordStart = R"((?<![A-Za-z0-9_]) (?=[A-Za-z0-9_\x{80}-\x{10ffff}]))";
// Necessary where a bare URL of url_link_re() starts: a "www.", or a ":" or
// "@" (scheme, e-mail) before the next blank. A plain scan that spares most
// words the costlier URL pattern; put it in front of that pattern.
inline constexpr std::string_view kUrlAhead = R"((?= www\. | [^\ \t\n@:]*+ [@:] ))";
// "kWordStart, or one of these characters next".
std::string word_start_or(std::string_view first_characters);
}  // namespace start_guards

// A failure in parsing, with where it happened. Offsets are byte offsets
// into the parsed text; columns count characters.
class ParserError : public Error {
public:
    explicit ParserError(std::string msg);
    const char* class_name() const noexcept override { return "ParserError"; }

    const std::string& parser_file() const { return file_; }
    const std::string& parser_text() const { return text_; }
    std::pair<int, int> parser_line_offset() const { return line_offset_; }
    std::optional<std::size_t> parser_offset() const { return offset_; }
    Builder* parser_builder() const { return builder_; }
    // The rule involved; null for a failure in unmatched text. Valid while
    // the parser lives.
    const Rule* parser_rule() const { return rule_; }

    // Copies with one field changed; the description follows the fields.
    ParserError with_file(std::string file) const;
    ParserError with_position(std::string text, std::size_t offset, std::pair<int, int> line_offset,
                              Builder* builder, const Rule* rule) const;
    ParserError with_offset(std::size_t offset, std::pair<int, int> line_offset) const;

private:
    ParserError(std::string msg, std::string file, std::string text, std::pair<int, int> line_offset,
                std::optional<std::size_t> offset, Builder* builder, const Rule* rule);

    std::string file_;
    std::string text_;
    std::pair<int, int> line_offset_{0, 0};
    std::optional<std::size_t> offset_;
    Builder* builder_ = nullptr;
    const Rule* rule_ = nullptr;
};

// What a grammar's own callout found on its last scans, kept by the
// running parse so that the next answer on the same stretch needs none.
struct CalloutMemo {
    struct Stretch {
        std::size_t from = 0;  // the stretch scanned: [from, to)
        std::size_t to = 0;
        bool holds = false;
        bool covers(std::size_t position) const { return position >= from && position < to; }
    };
    std::array<Stretch, 2> stretches;
};
// Answers "(?C<number>)" of a rule at `position` of the parsed text.
using CalloutFunc = std::function<bool(std::string_view text, std::size_t position, int number, CalloutMemo& memo)>;

class RegexParser {
public:
    explicit RegexParser(std::vector<Rule> rules);
    RegexParser(const Rule& rule) : RegexParser(std::vector<Rule>{rule}) {}

    RegexParser operator|(const Rule& rule) const;
    RegexParser operator|(const RegexParser& other) const;

    // Only until the first parse; std::logic_error after that.
    void add_rule(Rule rule);
    const std::vector<Rule>& rules() const;

    // Called with each run of unmatched text; by default builder.text().
    // Set it before the first parse.
    void set_process_unmatched(ParseFunc func);

    // A zero-width pattern without capturing groups that holds at every
    // position where some rule can match. The combined expression starts
    // with it, so that the engine drops all other positions at once instead
    // of trying every rule there; results do not change. Speed only: a
    // grammar whose rules can start anywhere (a word character, say) scans
    // several times faster with a cheap guard. Set it before the first parse.
    void set_start_guard(std::string pattern);

    // Callouts in rule patterns spare the engine attempts that cannot
    // match, such as an opener whose closer is nowhere on its line: without
    // them a line of many such openers is scanned to its end once per
    // opener. "(?C"CLOSER")" holds when CLOSER starts at or after that point
    // on the same line, "(?C"(?<!X)CLOSER")" when such a CLOSER does not
    // follow the character X; the parse finds the last one of a line once.
    // "(?C<number>)" goes to this function. Set it before the first parse.
    void set_callout(CalloutFunc func);

    // `utf8` Valid: the caller vouches that the text is valid UTF-8 (see
    // Regex::Utf8); otherwise it is checked once per parse, and not at all
    // for a piece of the text of a running parse that was.
    void parse(Builder& builder, std::string_view text, Regex::Utf8 utf8 = Regex::Utf8::Check) const;
    void operator()(Builder& builder, std::string_view text) const { parse(builder, text); }

    // From a rule's processing: hand back the last i characters (bytes) of
    // the current match to be scanned again. Goes to the innermost running
    // parse of this parser on the calling thread.
    void backup_parser_offset(std::size_t i) const;

    // (line, column) of a byte offset: lines from 1, columns from 0.
    static std::pair<int, int> get_line_count(std::string_view text, std::size_t offset);

private:
    struct State;
    explicit RegexParser(std::shared_ptr<State> state) : state_(std::move(state)) {}
    const Regex& compiled() const;
    std::shared_ptr<State> state_;
};

}  // namespace quenzo
