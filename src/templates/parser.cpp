#include "templates/parser.h"

#include <algorithm>

#include "base/regex.h"
#include "base/strings.h"
#include "templates/errors.h"
#include "templates/expression.h"

namespace quenzo {

namespace {

// Instruction text between the markers: an optional chomp "-", whitespace,
// the text, whitespace, an optional chomp "-". A closing marker glued to
// the text does not end the instruction.
#define QZ_INLINE_INNER R"( -?[^\S\n]+ .*? [^\S\n]+-? )"
// Instructions that may stand alone on their line and then take it whole.
#define QZ_LINE_INNER                                                   \
    R"( -?[^\S\n]+ (?:IF|ELIF|ELSIF|ELSE|FOR|FOREACH|BLOCK|END|INCLUDE) )" \
    R"( (?:[^\S\n]+[^%\n]*?)? [^\S\n]+-? )"

const Regex& instruction_re() {
    static const Regex re(
        R"( ^[^\S\n]* <!--\[% (?P<line_comment>)" QZ_LINE_INNER R"() %\]--> [^\S\n]* (?:\n|\z) )"
        R"( | ^[^\S\n]* \[% (?P<line_plain>)" QZ_LINE_INNER R"() %\] [^\S\n]* (?:\n|\z) )"
        R"( | <!--\[% (?P<inline_comment>)" QZ_INLINE_INNER R"() %\]--> )"
        R"( | \[% (?P<inline_plain>)" QZ_INLINE_INNER R"() %\] )",
        Regex::Extended | Regex::Multiline);
    return re;
}

#undef QZ_INLINE_INNER
#undef QZ_LINE_INNER

const char* const INNER_GROUPS[] = {"line_comment", "line_plain", "inline_comment", "inline_plain"};

const std::vector<std::string_view>& keywords() {
    static const std::vector<std::string_view> words = {"GET",     "SET",   "IF",      "ELIF",
                                                        "ELSIF",   "ELSE",  "FOR",     "FOREACH",
                                                        "BLOCK",   "INCLUDE", "END"};
    return words;
}

bool is_keyword(std::string_view word) {
    return std::find(keywords().begin(), keywords().end(), word) != keywords().end();
}

// A fault at the instruction being read; the parser adds the position.
struct InstructionFault {
    std::string message;
};

Value expression_value(ExpressionPtr expr) { return Value(std::shared_ptr<const ValueObject>(std::move(expr))); }

ValueMap expression_attrib(ExpressionPtr expr) { return ValueMap{{"expr", expression_value(std::move(expr))}}; }

// Attributes of SET and FOR: the variable and the expression.
ValueMap assignment_attrib(std::string var, ExpressionPtr expr) {
    return ValueMap{{"var", expression_value(std::make_shared<ExpressionParameter>(std::move(var)))},
                    {"expr", expression_value(std::move(expr))}};
}

class TemplateTreeBuilder {
public:
    TemplateTreeBuilder() : buffer_(builder_) {
        builder_.start("TEMPLATE");
        builder_.start("MAIN");
    }

    void text(std::string_view text) { buffer_.text(text); }

    void instruction(std::string_view inner) {
        bool chomp_before = !inner.empty() && inner.front() == '-';
        bool chomp_after = !inner.empty() && inner.back() == '-';
        std::string text = strip(strip(inner, "-"));
        auto [keyword, arg] = read_keyword(text);
        if (keyword == "SET") chomp_before = chomp_after = true;
        if (chomp_before) buffer_.chomp_before();
        build(keyword, arg);
        if (chomp_after) buffer_.chomp_after();
    }

    SimpleTreeElementPtr finish() {
        buffer_.end("MAIN");
        buffer_.end("TEMPLATE");
        return builder_.get_root();
    }

private:
    static std::pair<std::string, std::string> read_keyword(const std::string& text) {
        static const Regex keyword_re(R"(^(\w+)\s+(.*)$)", Regex::DotAll);
        static const Regex assignment_re(R"(^[\w.]+\s*=)");
        if (auto m = keyword_re.match(text); m && is_keyword(m->str(1))) {
            std::string arg = strip(m->str(2));
            if (arg.empty()) throw InstructionFault{"Missing expression"};
            return {std::string(m->str(1)), arg};
        }
        if (text == "ELSE" || text == "END") return {text, ""};
        if (assignment_re.match(text)) return {"SET", text};
        return {"GET", text};
    }

    ExpressionPtr expression(std::string_view text) {
        try {
            return parser_.parse(text);
        } catch (const ExpressionSyntaxError& e) {
            throw InstructionFault{e.msg()};
        }
    }

    void require_open(std::initializer_list<std::string_view> tags, const char* message) {
        auto open = builder_.open_tag();
        if (std::find(tags.begin(), tags.end(), open) == tags.end()) throw InstructionFault{message};
    }

    void build(const std::string& keyword, const std::string& arg) {
        static const Regex set_re(R"(^([\w.]+)\s*=\s*(.*)$)", Regex::DotAll);
        static const Regex for_re(R"(^(\w+)\s+IN\s+(.*)$)", Regex::DotAll);
        static const Regex foreach_re(R"(^(\w+)\s*=\s*(.*)$)", Regex::DotAll);
        static const Regex block_re(R"(^\w+$)");

        if (keyword == "GET" || keyword == "INCLUDE") {
            buffer_.append(keyword, expression_attrib(expression(arg)));
        } else if (keyword == "SET") {
            auto m = set_re.match(arg);
            if (!m) throw InstructionFault{"Invalid syntax for SET, expected assignment"};
            buffer_.append("SET", assignment_attrib(std::string(m->str(1)), expression(m->str(2))));
        } else if (keyword == "IF") {
            buffer_.start("IF", expression_attrib(expression(arg)));
        } else if (keyword == "ELIF" || keyword == "ELSIF") {
            require_open({"IF", "ELIF"}, "Expected IF statement instead of ELIF");
            auto expr = expression(arg);
            buffer_.end(builder_.open_tag());
            buffer_.start("ELIF", expression_attrib(expr));
        } else if (keyword == "ELSE") {
            require_open({"IF", "ELIF"}, "Unexpected ELSE statement");
            buffer_.end(builder_.open_tag());
            buffer_.start("ELSE");
        } else if (keyword == "FOR" || keyword == "FOREACH") {
            auto m = for_re.match(arg);
            if (!m && keyword == "FOREACH") m = foreach_re.match(arg);
            if (!m)
                throw InstructionFault{keyword == "FOR" ? "Invalid syntax in FOR, expected \"IN\""
                                                        : "Invalid syntax in FOREACH, expected \"IN\" or \"=\""};
            buffer_.start("FOR", assignment_attrib(std::string(m->str(1)), expression(m->str(2))));
        } else if (keyword == "BLOCK") {
            if (!block_re.match(arg)) throw InstructionFault{"Invalid syntax in BLOCK, expected name"};
            ValueMap attrib;
            attrib.set("name", arg);
            buffer_.start_at_top("BLOCK", std::move(attrib));
        } else if (keyword == "END") {
            // TEMPLATE and MAIN stay open until the text ends.
            if (builder_.open_count() <= 2) throw InstructionFault{"Unexpected END statement"};
            buffer_.end(builder_.open_tag());
        }
    }

    SimpleTreeBuilder builder_;
    TemplateBuilderTextBuffer buffer_;
    ExpressionParser parser_;
};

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

SimpleTreeElementPtr TemplateParser::parse(std::string_view text) {
    TemplateTreeBuilder tree;
    std::size_t pos = 0;
    while (pos < text.size()) {
        auto m = instruction_re().search(text, pos);
        if (!m) break;
        if (m->start() > pos) tree.text(text.substr(pos, m->start() - pos));
        std::string_view inner;
        for (const char* group : INNER_GROUPS) {
            if (m->matched(group)) {
                inner = m->str(group);
                break;
            }
        }
        try {
            tree.instruction(inner);
        } catch (const InstructionFault& fault) {
            auto [line, column] = get_line_count(text, m->start());
            throw TemplateSyntaxError(fault.message, "", line, column, m->start(), std::string(m->str()));
        }
        pos = m->end();
    }
    if (pos < text.size()) tree.text(text.substr(pos));
    return tree.finish();
}

std::pair<int, int> get_line_count(std::string_view text, std::size_t offset) {
    std::string_view before = text.substr(0, std::min(offset, text.size()));
    auto last_break = before.rfind('\n');
    int line = 1 + static_cast<int>(std::count(before.begin(), before.end(), '\n'));
    std::string_view last = last_break == std::string_view::npos ? before : before.substr(last_break + 1);
    return {line, static_cast<int>(utf8_length(last))};
}

}  // namespace quenzo
