/*
 * Turns a rule list into one combined expression and drives the scan that feeds a Builder. The
 * first parse compiles the expression and freezes the state shared by all copies of the handle.
 * The loop then sends unmatched text and rule matches to the builder in text order. Rules may
 * start further parses from their processing, so each thread keeps a stack of running parses. That
 * stack selects the scratch storage, lets nested pieces skip the UTF-8 check and routes backup
 * requests. Errors from nested parses are repositioned at each level on their way out.
 */
#include "parse/ruleparser.h"

#include <mutex>
#include <stdexcept>

#include "base/lines.h"
#include "base/log.h"
#include "base/strings.h"
#include "parse/assertion.h"
#include "parse/tokens.h"

namespace quenzo {

namespace {

const Logger ruleparser_log("quenzo.parse");

// One running parse; the innermost one of a parser takes backup requests.
struct Invocation {
    // Address of the parser's shared State, so every copy of a RegexParser handle counts as the
    // same parser.
    const void* parser;
    std::string_view text;
    bool valid_utf8 = false;
    // Bytes at the end of the current match to scan again; parse() clears it before each rule
    // runs.
    std::size_t backup = 0;
};

// The callouts of one running parse. A closer's last place on the line of
// the last question is kept, so that every opener of that line after the
// first is answered without a scan; the scan goes forward as the parse does.
class ParseCallouts : public RegexCallout {
public:
    // Keeps a reference only, so the function must outlive this object; parse() passes the one in
    // the shared State.
    explicit ParseCallouts(const CalloutFunc& func) : func_(func) {}

    // An empty closer marks a numbered callout. Without a callout function it holds, so it never
    // rules out a match.
    bool holds(std::string_view text, std::size_t position, int number, std::string_view closer) override {
        if (closer.empty()) {
            if (!func_) return true;
            if (static_cast<std::size_t>(number) >= memos_.size()) memos_.resize(static_cast<std::size_t>(number) + 1);
            return func_(text, position, number, memos_[static_cast<std::size_t>(number)]);
        }
        Closer* found = nullptr;
        // Closers are told apart by the address of their text, not by content. The same closer
        // written at two places gets two entries, which costs one more scan but changes no answer.
        for (Closer& known : closers_)
            if (known.spec.data() == closer.data()) found = &known;
        if (!found) found = &closers_.emplace_back(closer);
        return found->ahead(text, position);
    }

private:
    struct Closer {
        explicit Closer(std::string_view spec) : spec(spec), text(spec) {
            // Splits the guarded form: "(?<!a)]]" gives not_after 'a' and text "]]". The guard
            // must be exactly one byte, and the size test makes sure that some closer text is
            // left.
            if (text.starts_with("(?<!") && text.size() > 6 && text[5] == ')') {
                not_after = text[4];
                text.remove_prefix(6);
            }
        }
        // Whether the closer starts at or after `position` before the end
        // of its line.
        bool ahead(std::string_view subject, std::size_t position) {
            // A new scan is needed only outside the known stretch. With closer "]]" and the line
            // "a]] b]]", a question at 0 scans to the line end and stores last = 5. A question at
            // 2 is then true and one at 6 false, both without scanning.
            if (position < from || position > line_end) {
                from = position;
                line_end = subject.find('\n', position);
                if (line_end == std::string_view::npos) line_end = subject.size();
                last = std::string_view::npos;
                // Runs backwards from the line end, so the first hit is the last closer of the
                // line. The lower bound keeps the closer from starting before the position asked
                // about.
                for (std::size_t at = line_end; at >= position + text.size() && at > 0; --at) {
                    const std::size_t start = at - text.size();
                    if (subject.compare(start, text.size(), text) == 0 &&
                        !(not_after && start > 0 && subject[start - 1] == *not_after)) {
                        last = start;
                        break;
                    }
                }
            }
            return last != std::string_view::npos && last >= position;
        }

        std::string_view spec;
        std::string_view text;
        std::optional<char> not_after;
        // Starting with from = 1 and line_end = 0 puts every position outside the stretch, so the
        // first question always scans.
        std::size_t from = 1;  // the stretch [from, line_end] known; none yet
        std::size_t line_end = 0;
        std::size_t last = std::string_view::npos;
    };

    const CalloutFunc& func_;
    std::vector<Closer> closers_;
    std::vector<CalloutMemo> memos_;
};

// Used as a stack with the innermost parse last. The entries point to locals of parse() and are
// owned there.
thread_local std::vector<Invocation*> running_invocations;

// The match and argument list of a running parse, kept per nesting depth
// on each thread so that their storage serves parse after parse.
struct Scratch {
    RegexMatch match;
    RuleArgs args;
};
// Held through pointers because a nested parse may grow the vector while outer parses still use
// references to their own Scratch.
thread_local std::vector<std::unique_ptr<Scratch>> scratch_by_depth;

Scratch& scratch_for_depth(std::size_t depth) {
    while (scratch_by_depth.size() <= depth) scratch_by_depth.push_back(std::make_unique<Scratch>());
    return *scratch_by_depth[depth];
}

// UTF-8 continuation bytes have the form 10xxxxxx. The end is tested first, so the byte there is
// never read.
bool at_character_start(const char* p, const char* end) {
    return p == end || (static_cast<unsigned char>(*p) & 0xC0) != 0x80;
}

// Nested parses mostly run on pieces of their caller's text, which was
// checked already; a piece cut at character boundaries of valid UTF-8 is
// valid too.
bool piece_of_valid_text(std::string_view text) {
    // Looks for an enclosing parse whose checked text holds this piece in memory. Both cuts are
    // tested: the byte after the piece must start a character too, or the piece would end inside
    // one. False only means that the caller has to check the text itself.
    for (auto it = running_invocations.rbegin(); it != running_invocations.rend(); ++it) {
        const Invocation& outer = **it;
        const char* begin = outer.text.data();
        const char* end = begin + outer.text.size();
        if (!outer.valid_utf8 || text.data() < begin || text.data() + text.size() > end) continue;
        return at_character_start(text.data(), end) && at_character_start(text.data() + text.size(), end);
    }
    return false;
}

// Ties the stack entry to the scope of parse(), so that it is also removed when a rule throws.
class InvocationScope {
public:
    explicit InvocationScope(Invocation& invocation) { running_invocations.push_back(&invocation); }
    ~InvocationScope() { running_invocations.pop_back(); }
    InvocationScope(const InvocationScope&) = delete;
    InvocationScope& operator=(const InvocationScope&) = delete;
};

std::string describe(const std::string& file, int line, const std::string& text) {
    return format("Error in %s at line %i near \"%s\"", file, line, strip(text));
}

}  // namespace

// ---- Rule ------------------------------------------------------------------

Rule::Rule(std::string_view tag, std::string pattern, RuleProcess process, ParseFunc descent)
    : tag(tag), pattern(std::move(pattern)), process(std::move(process)), descent(std::move(descent)) {
    // The members must be read through this->, since the parameters of the same names have already
    // been moved from.
    if (this->tag.empty() && !this->process)
        throw std::logic_error("A rule needs a tag or a process function: " + this->pattern);
}

// Only the first argument is used, so further groups of a rule without a process function are
// dropped.
void Rule::default_process(Builder& builder, const RuleArgs& args) const {
    std::string_view text = args.empty() ? std::string_view() : args.front();
    if (descent) {
        builder.start(tag);
        descent(builder, text);
        builder.end(tag);
    } else {
        builder.append(tag, std::nullopt, text);
    }
}

RegexParser operator|(const Rule& a, const Rule& b) { return RegexParser({a, b}); }

// The characters go into a bracket class unescaped, so the caller must escape "]", "^" or "-"
// where they would be special. For "*_" the second alternative is "(?=[*_])".
std::string start_guards::word_start_or(std::string_view first_characters) {
    return format("%s | (?=[%s])", kWordStart, first_characters);
}

// ---- ParserError -----------------------------------------------------------

ParserError::ParserError(std::string msg)
    : ParserError(std::move(msg), "<Unknown>", {}, {0, 0}, std::nullopt, nullptr, nullptr) {}

// The base class is initialised before the members, so describe() still sees file and text before
// they are moved.
ParserError::ParserError(std::string msg, std::string file, std::string text,
                         std::pair<int, int> line_offset, std::optional<std::size_t> offset,
                         Builder* builder, const Rule* rule)
    : Error(msg, describe(file, line_offset.first, text)),
      file_(std::move(file)),
      text_(std::move(text)),
      line_offset_(line_offset),
      offset_(offset),
      builder_(builder),
      rule_(rule) {}

ParserError ParserError::with_file(std::string file) const {
    return ParserError(msg(), std::move(file), text_, line_offset_, offset_, builder_, rule_);
}

ParserError ParserError::with_position(std::string text, std::size_t offset,
                                       std::pair<int, int> line_offset, Builder* builder,
                                       const Rule* rule) const {
    return ParserError(msg(), file_, std::move(text), line_offset, offset, builder, rule);
}

// Keeps the text, builder and rule of the innermost failure while outer parses change only the
// position.
ParserError ParserError::with_offset(std::size_t offset, std::pair<int, int> line_offset) const {
    return ParserError(msg(), file_, text_, line_offset, offset, builder_, rule_);
}

// ---- RegexParser -----------------------------------------------------------

struct RegexParser::State {
    // The order is the precedence, and the index is the N of the group "rule<N>".
    std::vector<Rule> rules;
    ParseFunc process_unmatched;
    std::string start_guard;
    CalloutFunc callout;
    bool has_callouts = false;  // set under compile_once
    std::once_flag compile_once;
    bool frozen = false;  // set under compile_once
    Regex regex;
    // A rule's own groups lie strictly between its entry and the next. If rule 0 has two groups,
    // the entries begin 1, 4 and its own groups are 2 and 3. The final entry gives the last rule
    // an upper bound as well.
    std::vector<int> wrapper_groups;  // group number of "rule<N>", plus the group count at the end
};

RegexParser::RegexParser(std::vector<Rule> rules) : state_(std::make_shared<State>()) {
    if (rules.empty()) throw std::logic_error("RegexParser needs at least one rule");
    state_->rules = std::move(rules);
}

// Makes a parser with fresh state: only the rules are taken over. The unmatched handler, start
// guard and callout have to be set on the result.
RegexParser RegexParser::operator|(const Rule& rule) const {
    std::vector<Rule> rules = state_->rules;
    rules.push_back(rule);
    return RegexParser(std::move(rules));
}

RegexParser RegexParser::operator|(const RegexParser& other) const {
    std::vector<Rule> rules = state_->rules;
    rules.insert(rules.end(), other.state_->rules.begin(), other.state_->rules.end());
    return RegexParser(std::move(rules));
}

// Changes the state shared by all copies of this handle, and a parse through any copy ends the
// time for changes.
void RegexParser::add_rule(Rule rule) {
    if (state_->frozen) throw std::logic_error("Rules of a parser are fixed after its first parse");
    state_->rules.push_back(std::move(rule));
}

const std::vector<Rule>& RegexParser::rules() const { return state_->rules; }

void RegexParser::set_process_unmatched(ParseFunc func) {
    if (state_->frozen) throw std::logic_error("A parser is fixed after its first parse");
    state_->process_unmatched = std::move(func);
}

void RegexParser::set_callout(CalloutFunc func) {
    if (state_->frozen) throw std::logic_error("A parser is fixed after its first parse");
    state_->callout = std::move(func);
}

void RegexParser::set_start_guard(std::string pattern) {
    if (state_->frozen) throw std::logic_error("A parser is fixed after its first parse");
    state_->start_guard = std::move(pattern);
}

const Regex& RegexParser::compiled() const {
    State& state = *state_;
    std::call_once(state.compile_once, [&state] {
        std::vector<std::string> alternatives;
        // Patterns are compiled in extended mode, where "#" starts a comment up to the line end.
        // The newline ends such a comment, which would otherwise swallow the closing parenthesis.
        for (std::size_t i = 0; i < state.rules.size(); ++i)
            alternatives.push_back(format("(?P<rule%i>%s\n)", i, state.rules[i].pattern));
        std::string combined = join(alternatives, "|");
        // Both parts need their own group, because either may contain top-level alternatives.
        if (!state.start_guard.empty()) combined = format("(?:%s\n)(?:%s)", state.start_guard, combined);
        state.regex = Regex(combined, Regex::Extended | Regex::Multiline);
        state.has_callouts = combined.find("(?C") != std::string::npos;
        for (std::size_t i = 0; i < state.rules.size(); ++i)
            state.wrapper_groups.push_back(state.regex.group_number(format("rule%i", i)));
        state.wrapper_groups.push_back(static_cast<int>(state.regex.group_names().size()));
        // The guard stands first, so a capturing group in it would take number 1 and push "rule0"
        // to a higher one.
        if (state.wrapper_groups.front() != 1)
            throw std::logic_error("A start guard must not capture: " + state.start_guard);
        state.frozen = true;
    });
    return state.regex;
}

void RegexParser::parse(Builder& builder, std::string_view text, Regex::Utf8 utf8) const {
    // Empty text reaches neither the builder nor the unmatched handler.
    if (text.empty()) {
        ruleparser_log.warning("Parser got empty string");
        return;
    }
    // Must come before the state is used, since compiling fills wrapper_groups and has_callouts.
    const Regex& regex = compiled();
    const State& state = *state_;
    // Checked once here instead of by every search from a later offset.
    if (utf8 == Regex::Utf8::Check && (piece_of_valid_text(text) || Regex::valid_utf8(text)))
        utf8 = Regex::Utf8::Valid;
    Invocation invocation{state_.get(), text, utf8 == Regex::Utf8::Valid};
    // The number of parses already running is the slot: 0 for an outermost parse, 1 for one
    // started by its rules.
    Scratch& scratch = scratch_for_depth(running_invocations.size());
    InvocationScope scope(invocation);

    auto annotate = [&](const ParserError& error, std::size_t start, std::string_view piece,
                        const Rule* rule) {
        // An offset already present was counted from the nested text. An inner offset of 4 with a
        // start of 10 becomes 14, and line and column are counted again in this text.
        if (auto inner = error.parser_offset()) {
            std::size_t offset = *inner + start;
            return error.with_offset(offset, get_line_count(text, offset));
        }
        return error.with_position(std::string(piece), start, get_line_count(text, start), &builder, rule);
    };
    // Failures of the grammar become ParserErrors that say where they happened.
    auto guarded = [&](std::size_t start, std::string_view piece, const Rule* rule, auto&& call) {
        // Other exceptions, such as std::logic_error for misuse of a parser, pass through without
        // a position.
        try {
            call();
        } catch (const ParserError& error) {
            throw annotate(error, start, piece, rule);
        } catch (const AssertionError& error) {
            throw annotate(ParserError(error.what()), start, piece, rule);
        }
    };
    auto unmatched = [&](std::size_t start, std::size_t end) {
        std::string_view piece = text.substr(start, end - start);
        guarded(start, piece, nullptr, [&] {
            if (state.process_unmatched)
                state.process_unmatched(builder, piece);
            else
                builder.text(piece);
        });
    };

    RegexMatch& match = scratch.match;
    RuleArgs& args = scratch.args;
    // Made anew for each parse, because the remembered positions are valid for this text only.
    std::optional<ParseCallouts> callouts;
    if (state.has_callouts) callouts.emplace(state.callout);
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (!regex.search(text, pos, utf8, match, callouts ? &*callouts : nullptr)) break;
        std::size_t start = match.start();
        // Text before the match goes out first, so the builder receives everything in text order.
        if (start > pos) unmatched(pos, start);

        // The wrappers are alternatives of one expression, so exactly one took part in a match and
        // the loop ends without a bound check.
        std::size_t index = 0;
        while (!match.matched(static_cast<std::size_t>(state.wrapper_groups[index]))) ++index;
        const Rule& rule = state.rules[index];
        args.clear();
        // The wrapper group (the whole match) counts only for a rule without
        // groups of its own.
        const auto first = static_cast<std::size_t>(state.wrapper_groups[index]);
        const auto last = static_cast<std::size_t>(state.wrapper_groups[index + 1]);
        // Groups that did not match leave no gap: if only the second of two took part, it becomes
        // args[0].
        for (std::size_t g = first + 1; g < last; ++g)
            if (match.matched(g)) args.push_back(match.str(g));
        // Also applies when the rule has groups but none of them took part, so a process function
        // gets at least one argument.
        if (args.empty()) args.push_back(match.str(first));

        invocation.backup = 0;
        guarded(start, match.str(0), &rule, [&] {
            if (rule.process)
                rule.process(builder, args);
            else
                rule.default_process(builder, args);
        });
        // Still valid after nested parses, since those use the Scratch of a deeper level.
        std::size_t end = match.end();
        // Each match must move the scan forward. For a match from 10 to 15, a backup of 2
        // continues at 13, while 5 would find the same match again. A rule that matches empty text
        // ends here even without a backup.
        if (invocation.backup >= end - start) throw std::logic_error("Rule backed up its whole match");
        pos = end - invocation.backup;
    }
    if (pos < text.size()) unmatched(pos, text.size());
}

// Parses of other parsers nested further in are skipped. A second call from the same rule replaces
// the first count instead of adding to it.
void RegexParser::backup_parser_offset(std::size_t i) const {
    for (auto it = running_invocations.rbegin(); it != running_invocations.rend(); ++it) {
        if ((*it)->parser == state_.get()) {
            (*it)->backup = i;
            return;
        }
    }
    throw std::logic_error("backup_parser_offset called outside a parse");
}

std::pair<int, int> RegexParser::get_line_count(std::string_view text, std::size_t offset) {
    if (offset == 0) return {1, 0};
    // A probe character after the text makes a final line end visible as
    // an extra, empty line.
    std::string probe = std::string(text.substr(0, offset)) + "x";
    auto lines = split_lines_keepends(probe);
    return {static_cast<int>(lines.size()), static_cast<int>(utf8_length(lines.back())) - 1};
}

}  // namespace quenzo
