#include "templates/parser.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "base/regex.h"
#include "base/strings.h"
#include "parse/ruleparser.h"
#include "templates/errors.h"
#include "templates/expression.h"

namespace quenzo {

namespace {

const std::vector<std::string_view>& keywords() {
    static const std::vector<std::string_view> words = {"GET",     "SET",   "IF",      "ELIF",
                                                        "ELSIF",   "ELSE",  "FOR",     "FOREACH",
                                                        "BLOCK",   "INCLUDE", "END"};
    return words;
}

bool is_statement_keyword(std::string_view word) {
    return std::find(keywords().begin(), keywords().end(), word) != keywords().end();
}

Value expression_value(ExpressionPtr expr) { return Value(std::shared_ptr<const ValueObject>(std::move(expr))); }

ValueMap expression_attrib(ExpressionPtr expr) { return ValueMap{{"expr", expression_value(std::move(expr))}}; }

// Attributes of SET and FOR: the variable and the expression.
ValueMap assignment_attrib(std::string var, ExpressionPtr expr) {
    return ValueMap{{"var", expression_value(std::make_shared<ExpressionParameter>(std::move(var)))},
                    {"expr", expression_value(std::move(expr))}};
}

// Receives the template text from the rule parser: plain text as text, and
// each instruction as an element of the tree. Faults are ParserErrors; the
// rule parser adds where they happened.
class TemplateInstructionBuilder : public TemplateBuilderTextBuffer {
public:
    TemplateInstructionBuilder(SimpleTreeBuilder& tree, std::string_view text)
        : TemplateBuilderTextBuffer(tree), tree_(tree), text_(text) {
        tree_.start("TEMPLATE");
        tree_.start("MAIN");
    }

    void instruction(std::string_view inner) {
        current_ = inner;
        bool chomp_before = !inner.empty() && inner.front() == '-';
        bool chomp_after = !inner.empty() && inner.back() == '-';
        std::string text = strip(strip(inner, "-"));
        auto [keyword, arg] = read_keyword(text);
        if (keyword == "SET") chomp_before = chomp_after = true;
        if (chomp_before) this->chomp_before();
        const SimpleTreeElement* before = tree_.last_started();
        build(keyword, arg);
        if (SimpleTreeElement* made = tree_.last_started(); made && made != before) made->line = line_of(inner);
        if (chomp_after) this->chomp_after();
    }

    SimpleTreeElementPtr finish() {
        if (tree_.open_count() > 2) {
            // Said with the instruction that opened the block, so that the
            // user finds where an END is missing.
            ParserError error(format("Unmatched %s at end of %s", tree_.open_tag(), "MAIN"));
            std::string_view opened = openings_.back();
            if (auto offset = offset_of(opened))
                throw error.with_position("[% " + strip(strip(opened, "-")) + " %]", *offset,
                                          RegexParser::get_line_count(text_, *offset), this, nullptr);
            throw error;
        }
        end("MAIN");
        end("TEMPLATE");
        return tree_.get_root();
    }

private:
    static std::pair<std::string, std::string> read_keyword(const std::string& text) {
        static const Regex keyword_re(R"(^(\w+)\s+(.*)$)", Regex::DotAll);
        static const Regex assignment_re(R"(^[\w.]+\s*=)");
        if (auto m = keyword_re.match(text); m && is_statement_keyword(m->str(1))) {
            std::string arg = strip(m->str(2));
            if (arg.empty()) throw ParserError("Missing expression");
            return {std::string(m->str(1)), arg};
        }
        if (text == "ELSE" || text == "END") return {text, ""};
        if (assignment_re.match(text)) return {"SET", text};
        return {"GET", text};
    }

    // The expression may nest as deep as the blocks around it leave room.
    ExpressionPtr expression(std::string_view text) const {
        return expressions_.parse(text, MAX_TEMPLATE_NESTING - std::min(openings_.size(), MAX_TEMPLATE_NESTING));
    }

    // Trees are run and freed by recursion: a deep nest would end the
    // process, not the parse.
    void require_room_to_nest() const {
        if (openings_.size() >= MAX_TEMPLATE_NESTING)
            throw ParserError(format("Too deeply nested: more than %i levels", MAX_TEMPLATE_NESTING));
    }

    void require_open(std::initializer_list<std::string_view> tags, const char* message) const {
        auto open = tree_.open_tag();
        if (std::find(tags.begin(), tags.end(), open) == tags.end()) throw ParserError(message);
    }

    void build(const std::string& keyword, const std::string& arg) {
        static const Regex set_re(R"(^([\w.]+)\s*=\s*(.*)$)", Regex::DotAll);
        static const Regex for_re(R"(^(\w+)\s+IN\s+(.*)$)", Regex::DotAll);
        static const Regex foreach_re(R"(^(\w+)\s*=\s*(.*)$)", Regex::DotAll);
        static const Regex block_re(R"(^\w+$)");

        if (keyword == "GET" || keyword == "INCLUDE") {
            append(keyword, expression_attrib(expression(arg)));
        } else if (keyword == "SET") {
            auto m = set_re.match(arg);
            if (!m) throw ParserError("Invalid syntax for SET, expected assignment");
            append("SET", assignment_attrib(std::string(m->str(1)), expression(m->str(2))));
        } else if (keyword == "IF") {
            require_room_to_nest();
            start("IF", expression_attrib(expression(arg)));
            openings_.push_back(current_);
        } else if (keyword == "ELIF" || keyword == "ELSIF") {
            require_open({"IF", "ELIF"}, "Expected IF statement instead of ELIF");
            auto expr = expression(arg);
            end(tree_.open_tag());
            start("ELIF", expression_attrib(expr));
            openings_.back() = current_;
        } else if (keyword == "ELSE") {
            require_open({"IF", "ELIF"}, "Unexpected ELSE statement");
            end(tree_.open_tag());
            start("ELSE");
            openings_.back() = current_;
        } else if (keyword == "FOR" || keyword == "FOREACH") {
            auto m = for_re.match(arg);
            if (!m && keyword == "FOREACH") m = foreach_re.match(arg);
            if (!m)
                throw ParserError(keyword == "FOR" ? "Invalid syntax in FOR, expected \"IN\""
                                                   : "Invalid syntax in FOREACH, expected \"IN\" or \"=\"");
            require_room_to_nest();
            start("FOR", assignment_attrib(std::string(m->str(1)), expression(m->str(2))));
            openings_.push_back(current_);
        } else if (keyword == "BLOCK") {
            if (!block_re.match(arg)) throw ParserError("Invalid syntax in BLOCK, expected name");
            ValueMap attrib;
            attrib.set("name", arg);
            start_at_top("BLOCK", std::move(attrib));
            openings_.push_back(current_);
        } else if (keyword == "END") {
            // TEMPLATE and MAIN stay open until the text ends.
            if (tree_.open_count() <= 2) throw ParserError("Unexpected END statement");
            end(tree_.open_tag());
            openings_.pop_back();
        }
    }

    // Where an instruction stands in the template text.
    std::optional<std::size_t> offset_of(std::string_view inner) const {
        if (inner.data() < text_.data() || inner.data() > text_.data() + text_.size()) return std::nullopt;
        return static_cast<std::size_t>(inner.data() - text_.data());
    }

    // Counted on from the previous instruction: instructions come in order.
    int line_of(std::string_view inner) {
        std::optional<std::size_t> found = offset_of(inner);
        if (!found) return 0;
        std::size_t offset = *found;
        if (offset < counted_to_) {
            counted_to_ = 0;
            lines_before_ = 0;
        }
        lines_before_ += static_cast<int>(std::count(text_.begin() + counted_to_, text_.begin() + offset, '\n'));
        counted_to_ = offset;
        return lines_before_ + 1;
    }

    SimpleTreeBuilder& tree_;
    ExpressionParser expressions_;
    std::size_t counted_to_ = 0;
    int lines_before_ = 0;
    // The whole template text; instructions are views into it.
    std::string_view text_;
    std::string_view current_;
    // The instruction that opened each open block, innermost last.
    std::vector<std::string_view> openings_;
};

// Instruction text between the markers: an optional chomp "-", whitespace,
// the text, whitespace, an optional chomp "-". A closing marker glued to
// the text does not end the instruction.
constexpr std::string_view INLINE_INNER = R"( -?[^\S\n]+ .*? [^\S\n]+-? )";
// Instructions that may stand alone on their line and then take it whole.
constexpr std::string_view LINE_INNER =
    R"( -?[^\S\n]+ (?:IF|ELIF|ELSIF|ELSE|FOR|FOREACH|BLOCK|END|INCLUDE) (?:[^\S\n]+[^%\n]*?)? [^\S\n]+-? )";

Rule instruction_rule(std::string pattern) {
    return Rule({}, std::move(pattern), [](Builder& builder, const RuleArgs& args) {
        dynamic_cast<TemplateInstructionBuilder&>(builder).instruction(args.front());
    });
}

// Line forms first, then inline forms, each with the comment markers before
// the plain ones; built once and shared by all templates.
const RegexParser& instruction_parser() {
    static const RegexParser parser({
        instruction_rule(format(R"( ^[^\S\n]* <!--\[%% (?P<line_comment>%s) %%\]--> [^\S\n]* (?:\n|\z) )", LINE_INNER)),
        instruction_rule(format(R"( ^[^\S\n]* \[%% (?P<line_plain>%s) %%\] [^\S\n]* (?:\n|\z) )", LINE_INNER)),
        instruction_rule(format(R"( <!--\[%% (?P<inline_comment>%s) %%\]--> )", INLINE_INNER)),
        instruction_rule(format(R"( \[%% (?P<inline_plain>%s) %%\] )", INLINE_INNER)),
    });
    return parser;
}

}  // namespace

// ---- TemplateBuilderTextBuffer ---------------------------------------------------

void TemplateBuilderTextBuffer::chomp_pending() {
    if (!clear_next_text_) return;
    std::string text = get_text();
    if (text.empty()) return;
    clear_next_text_ = false;
    text = lstrip(text, " \t");
    if (!text.empty() && text.front() == '\n') text.erase(0, 1);
    set_text(std::move(text));
}

void TemplateBuilderTextBuffer::chomp_before() {
    std::string text = get_text();
    if (text.empty()) return;
    if (text.back() == '\n') {
        text.pop_back();
    } else {
        text = rstrip(text, " \t");
        if (!text.empty() && text.back() == '\n') text.pop_back();
    }
    set_text(std::move(text));
}

void TemplateBuilderTextBuffer::start_at_top(std::string_view tag, std::optional<ValueMap> attrib) {
    chomp_pending();
    flush();
    tree_.start_at_top(tag, std::move(attrib));
}

void TemplateBuilderTextBuffer::do_start(std::string_view tag, std::optional<Attributes> attrib) {
    chomp_pending();
    BuilderTextBuffer::do_start(tag, std::move(attrib));
}

void TemplateBuilderTextBuffer::do_end(std::string_view tag) {
    chomp_pending();
    BuilderTextBuffer::do_end(tag);
}

void TemplateBuilderTextBuffer::do_append(std::string_view tag, std::optional<Attributes> attrib,
                                          std::string_view text) {
    chomp_pending();
    BuilderTextBuffer::do_append(tag, std::move(attrib), text);
}

// ---- TemplateParser ----------------------------------------------------------------

namespace {

// A failure quotes the instruction it met; one of a megabyte (a hostile
// nest of brackets) is quoted by its start, so that the message stays
// readable in a dialog or a terminal.
ParserError with_short_quote(const ParserError& error) {
    constexpr std::size_t MAX_QUOTE = 80;
    const std::string& quote = error.parser_text();
    if (quote.size() <= MAX_QUOTE || !error.parser_offset()) return error;
    std::size_t cut = MAX_QUOTE;
    while (cut > 0 && (static_cast<unsigned char>(quote[cut]) & 0xC0) == 0x80) --cut;
    return error.with_position(quote.substr(0, cut) + "...", *error.parser_offset(), error.parser_line_offset(),
                               error.parser_builder(), error.parser_rule());
}

}  // namespace

SimpleTreeElementPtr TemplateParser::parse(std::string_view text) {
    SimpleTreeBuilder tree;
    TemplateInstructionBuilder builder(tree, text);
    try {
        if (!text.empty()) instruction_parser().parse(builder, text);
        return builder.finish();
    } catch (const ParserError& e) {
        throw with_short_quote(e);
    }
}

}  // namespace quenzo
