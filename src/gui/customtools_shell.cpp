#include "gui/customtools_shell.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string_view>

#include "base/error.h"
#include "base/i18n.h"
#include "base/strings.h"

namespace quenzo::gui {

namespace {

std::string tool_program_name(const std::string& word) { return word.substr(word.rfind('/') + 1); }

// The shells whose "-c" takes a command line.
bool is_shell_program(const std::string& word) {
    const std::string name = tool_program_name(word);
    for (const char* shell : {"sh", "bash", "dash", "zsh", "ksh", "mksh", "ash", "yash"})
        if (name == shell) return true;
    return false;
}

Error shell_place_refused(const std::string& place) {
    return Error(format(tr("The tool is not run: a value would stand in %s of its shell command line, where it "
                           "cannot be given as text"),
                        place));
}

// A program that is no shell may read an argument as code of its own
// (python's "-c", awk's program, "su -c"): a value is only ever given to
// it as a whole argument, where it stays data.
Error argument_place_refused(const std::string& program) {
    return Error(format(tr("The tool is not run: a value would stand in part of an argument of \"%s\", where it "
                           "cannot be given as text"),
                        tool_program_name(program)));
}

// Shell variables whose values the shell reads again as command text
// each time it prompts or traces.
bool is_prompt_assignment(const std::string& word) {
    for (const char* name : {"PS0", "PS1", "PS2", "PS4", "PROMPT_COMMAND", "PROMPT", "RPROMPT"}) {
        const std::string_view rest = std::string_view(word).substr(std::min(word.size(), std::strlen(name)));
        if (word.starts_with(name) && (rest.starts_with("=") || rest.starts_with("+="))) return true;
    }
    return false;
}

// A program that runs the rest of its words as a command, and how its
// options read: the option letters and long options that take a value,
// and the operands before the command (the duration of "timeout").
struct ToolWrapper {
    const char* name;
    const char* short_with_value;
    const char* long_with_value;  // each between spaces
    int operands;
};

constexpr ToolWrapper TOOL_WRAPPERS[] = {
    {"env", "uCS", " --unset --chdir --split-string ", 0},
    {"nice", "n", " --adjustment ", 0},
    {"nohup", "", "", 0},
    {"timeout", "sk", " --signal --kill-after ", 1},
    {"stdbuf", "ioe", " --input --output --error ", 0},
    {"ionice", "cnp", " --class --classdata --pid ", 0},
    {"setsid", "", "", 0},
    {"exec", "a", "", 0},
    {"command", "", "", 0},
    {"chrt", "TPD", " --sched-runtime --sched-period --sched-deadline ", 1},
    {"taskset", "", "", 1},
    {"time", "fo", " --format --output ", 0},
};

const ToolWrapper* find_tool_wrapper(const std::string& word) {
    const std::string name = tool_program_name(word);
    for (const auto& wrapper : TOOL_WRAPPERS)
        if (name == wrapper.name) return &wrapper;
    return nullptr;
}

bool is_env_assignment(const std::string& word) {
    return !word.empty() && word[0] != '-' && word[0] != '=' && word.find('=') != std::string::npos;
}

// The position of the command after the wrapper at `n`, past its options
// and operands; nothing when they cannot be told (env's split string
// makes words of its own).
std::optional<std::size_t> skip_tool_wrapper(const std::vector<std::string>& words, std::size_t n,
                                             const ToolWrapper& wrapper) {
    const bool env = std::string_view(wrapper.name) == "env";
    for (++n; n < words.size();) {
        const std::string& word = words[n];
        if (word == "--") {
            ++n;
            break;
        }
        if (env && is_env_assignment(word)) {
            ++n;
            continue;
        }
        if (word.size() < 2 || word[0] != '-') break;
        ++n;
        if (word.starts_with("--")) {
            const std::string name = word.substr(0, word.find('='));
            if (env && name == "--split-string") return std::nullopt;
            if (word.find('=') == std::string::npos &&
                std::string_view(wrapper.long_with_value).find(" " + name + " ") != std::string_view::npos)
                ++n;
            continue;
        }
        for (std::size_t j = 1; j < word.size(); ++j) {
            if (!std::strchr(wrapper.short_with_value, word[j])) continue;
            if (env && word[j] == 'S') return std::nullopt;
            if (j + 1 == word.size()) ++n;  // else the value is the rest of the word
            break;
        }
    }
    while (env && n < words.size() && is_env_assignment(words[n])) ++n;
    return std::min(n + static_cast<std::size_t>(wrapper.operands), words.size());
}

// The position of the command line the shell at `n` runs (after "-c" and
// further options of the shell), or nothing when it runs none.
std::optional<std::size_t> shell_script_word(const std::vector<std::string>& words, std::size_t n) {
    bool reads_line = false;
    for (++n; n < words.size(); ++n) {
        const std::string& word = words[n];
        if (word == "--" || word == "-") {
            ++n;
            break;
        }
        if (word.size() < 2 || (word[0] != '-' && word[0] != '+')) break;
        // Options that take the next word as their value.
        if (word == "-o" || word == "+o" || word == "-O" || word == "+O" || word == "--rcfile" ||
            word == "--init-file")
            ++n;
        else if (word[0] == '-' && word[1] != '-' && word.find('c') != std::string::npos)
            reads_line = true;
    }
    if (!reads_line || n >= words.size()) return std::nullopt;
    return n;
}

// Which word of a command a shell reads as its command line, and from
// which word on values reach a shell in a way that cannot be told.
struct ShellLineWords {
    std::optional<std::size_t> script;
    std::size_t unknown_from = std::numeric_limits<std::size_t>::max();
    std::string unknown_place;
    // Where each program of the command starts: the wrappers, then the
    // program they run; words from `shell_args_from` on are a shell's.
    std::vector<std::size_t> programs;
    std::size_t shell_args_from = std::numeric_limits<std::size_t>::max();

    std::size_t program_of(std::size_t word) const {
        std::size_t program = 0;
        for (std::size_t start : programs)
            if (start <= word) program = start;
        return program;
    }
};

ShellLineWords find_shell_line(const std::vector<std::string>& words) {
    ShellLineWords found;
    std::size_t n = 0;
    while (n < words.size()) {
        found.programs.push_back(n);
        const ToolWrapper* wrapper = find_tool_wrapper(words[n]);
        if (!wrapper) break;
        const auto next = skip_tool_wrapper(words, n, *wrapper);
        if (!next) {
            found.unknown_from = n + 1;
            found.unknown_place = format(tr("the options of \"%s\""), words[n]);
            return found;
        }
        n = *next;
    }
    if (n < words.size() && is_shell_program(words[n])) {
        found.shell_args_from = n + 1;
        found.script = shell_script_word(words, n);
        return found;
    }
    // A shell further on is started by a program whose options are not
    // known here: which word it reads cannot be told.
    for (std::size_t k = n + 1; k < words.size(); ++k) {
        if (is_shell_program(words[k])) {
            found.unknown_from = k + 1;
            found.unknown_place = format(tr("a shell started by \"%s\""), words[n]);
            break;
        }
    }
    return found;
}

std::string command_quoted(const std::string& value) { return "'" + replace_all(value, "'", "'\\''") + "'"; }

std::string backslashed(const std::string& value, std::string_view specials) {
    std::string out;
    for (char c : value) {
        if (specials.find(c) != std::string_view::npos) out += '\\';
        out += c;
    }
    return out;
}

bool is_whole_number(const std::string& value) {
    const std::string_view digits = std::string_view(value).substr(value.starts_with('-') ? 1 : 0);
    return !digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Reads the command line a shell runs, character by character, keeping
// the places it is in: a command (the line itself, "$(...)" or backquotes,
// which the shell reads as fresh command text even inside double quotes),
// '...', "...", $'...', "$((...))", "${...}" and comments. A value is
// quoted for the innermost place, and once more for each backquote around
// it, whose backslashes the shell takes away before it reads the text.
class ShellLineQuoter {
public:
    explicit ShellLineQuoter(const ToolCodeValue& value_of) : value_of_(value_of) {}

    std::string expand(const std::string& line) {
        std::string out;
        bool substituted = false;
        for (std::size_t i = 0; i < line.size(); ++i) {
            const char c = line[i];
            const char next = i + 1 < line.size() ? line[i + 1] : '\0';
            if (c == '%' && next == '%') {
                out += '%';
                ++i;
                read_plain('%');
                continue;
            }
            if (c == '%' && next) {
                if (auto value = value_of_(next)) {
                    ++i;
                    out += quoted(*value);
                    substituted = true;
                    word_started_ = word_unknown_ = true;
                    after_dollar_ = false;
                    continue;
                }
            }
            if (c == '\\' && backslash_escapes()) {
                if (in_backquote()) mark_unknown(tr("backquotes with a backslash"));
                out += c;
                // A backslash before a code would take the value's first
                // character (its opening quote): it stays a backslash itself.
                if (next == '%') {
                    out += '\\';
                } else if (next) {
                    out += line[++i];
                    read_literal(next);
                }
                word_started_ = true;
                after_dollar_ = false;
                continue;
            }
            const std::size_t length = read_syntax(std::string_view(line).substr(i));
            out.append(line, i, length);
            i += length - 1;
        }
        if (stack_.back().place == Place::Comment) end_comment();
        end_word();
        if (substituted && stack_.size() > 1) mark_unknown(tr("an unterminated quote or substitution"));
        if (substituted && !unknown_.empty()) throw shell_place_refused(unknown_);
        return out;
    }

private:
    enum class Place { Command, Single, Double, AnsiC, Substitution, Backquote, Arithmetic, Parameter, Comment };
    struct Frame {
        Place place;
        int depth = 0;  // open parentheses or braces inside
    };

    bool in_command() const {
        const Place place = stack_.back().place;
        return place == Place::Command || place == Place::Substitution || place == Place::Backquote;
    }
    bool in_backquote() const {
        return std::any_of(stack_.begin(), stack_.end(), [](const Frame& f) { return f.place == Place::Backquote; });
    }
    bool backslash_escapes() const {
        const Place place = stack_.back().place;
        return place != Place::Single && place != Place::Comment;
    }
    void mark_unknown(const std::string& place) {
        if (unknown_.empty()) unknown_ = place;
    }
    static bool runs_commands(Place place) { return place == Place::Substitution || place == Place::Backquote; }
    // What opens a command starts a fresh word; whatever closes, the word
    // around it goes on.
    void push(Place place) {
        if (runs_commands(place)) end_word();
        stack_.push_back({place});
    }
    void pop() {
        const Place place = stack_.back().place;
        if (runs_commands(place)) end_word();
        if (stack_.size() > 1) stack_.pop_back();
        word_started_ = true;
        // What an expansion gives cannot be told; a quote's text can.
        if (place != Place::Single && place != Place::Double) word_unknown_ = true;
    }
    void end_comment() {
        stack_.pop_back();
        end_word();
    }

    // The end of a word in a command: eval, trap and a shell read their
    // words once more (quotes and backslashes do not hide their names),
    // and so does a shell each time it prompts: what a value becomes
    // there cannot be told.
    void end_word() {
        if (!word_unknown_ && (word_ == "eval" || word_ == "trap" || is_shell_program(word_)))
            mark_unknown(format(tr("a command line run by \"%s\""), word_));
        if (is_prompt_assignment(word_))
            mark_unknown(format(tr("the prompt \"%s\""), word_.substr(0, word_.find_first_of("+="))));
        word_.clear();
        word_started_ = word_unknown_ = false;
    }
    void read_plain(char c) {
        after_dollar_ = false;
        read_literal(c);
    }
    // A character of the word being read in a command, bare or quoted.
    void read_literal(char c) {
        const Place top = stack_.back().place;
        const bool quoted = top == Place::Single || top == Place::Double || top == Place::AnsiC;
        const std::size_t command_depth = quoted ? stack_.size() - 1 : stack_.size();
        if (command_depth == 0) return;
        const Place around = stack_[command_depth - 1].place;
        if (around != Place::Command && around != Place::Substitution && around != Place::Backquote) return;
        word_ += c;
        word_started_ = true;
    }

    std::string quoted(const std::string& value) const {
        if (!unknown_.empty()) throw shell_place_refused(unknown_);
        // "$" just before a value would make "$(...)", "${...}" or $'...'
        // of it: an empty quote stands between.
        const std::string between = after_dollar_ ? "\"\"" : "";
        std::string text;
        switch (stack_.back().place) {
            case Place::Single: text = replace_all(value, "'", "'\\''"); break;
            case Place::AnsiC: text = "'" + command_quoted(value) + "$'"; break;
            case Place::Double: text = between + backslashed(value, "$`\"\\"); break;
            case Place::Arithmetic:
                if (!is_whole_number(value)) throw shell_place_refused(tr("an arithmetic expansion $((...))"));
                text = value;
                break;
            case Place::Parameter: throw shell_place_refused(tr("a parameter expansion ${...}"));
            case Place::Comment: throw shell_place_refused(tr("a comment"));
            default: text = between + command_quoted(value);
        }
        for (const Frame& frame : stack_)
            if (frame.place == Place::Backquote) text = backslashed(text, "$`\\");
        return text;
    }

    // The syntax at the start of `rest`: how many characters it takes.
    std::size_t read_syntax(std::string_view rest) {
        const char c = rest[0];
        const bool was_dollar = after_dollar_;
        after_dollar_ = false;
        // The shell finds the end of a backquote before it reads what is
        // inside, quotes or not.
        if (c == '`' && in_backquote()) {
            while (stack_.back().place != Place::Backquote) {
                if (stack_.back().place != Place::Comment) mark_unknown(tr("an unterminated quote in backquotes"));
                stack_.pop_back();
            }
            pop();
            return 1;
        }
        Frame& top = stack_.back();
        switch (top.place) {
            case Place::Single:
            case Place::AnsiC:
                if (c == '\'')
                    pop();
                else
                    read_literal(c);
                return 1;
            case Place::Comment:
                if (c == '\n') end_comment();
                return 1;
            case Place::Double:
                if (c == '"') {
                    pop();
                    return 1;
                }
                return read_expansion(rest);
            case Place::Parameter:
                if (c == '}') {
                    if (top.depth > 0)
                        --top.depth;
                    else
                        pop();
                    return 1;
                }
                if (c == '\'' || c == '"') mark_unknown(tr("a parameter expansion ${...}"));
                if (rest.starts_with("${")) {
                    ++top.depth;
                    return 2;
                }
                return read_expansion(rest);
            case Place::Arithmetic:
                if (c == '(') ++top.depth;
                if (c != ')') return c == '"' || c == '\'' ? read_quote(c, false) : read_expansion(rest);
                if (top.depth > 0) {
                    --top.depth;
                    return 1;
                }
                if (!rest.starts_with("))")) mark_unknown(tr("an arithmetic expansion $((...))"));
                pop();
                return rest.starts_with("))") ? 2 : 1;
            default: return read_in_command(rest, was_dollar);
        }
    }

    std::size_t read_quote(char c, bool was_dollar) {
        push(c == '"' ? Place::Double : was_dollar ? Place::AnsiC : Place::Single);
        return 1;
    }

    // "$(...)", "$((...))", "${...}" and backquotes, which open a place;
    // a lone "$" is remembered for what follows it.
    std::size_t read_expansion(std::string_view rest) {
        if (rest.starts_with("$((")) {
            push(Place::Arithmetic);
            return 3;
        }
        if (rest.starts_with("$(")) {
            push(Place::Substitution);
            return 2;
        }
        if (rest.starts_with("${")) {
            push(Place::Parameter);
            return 2;
        }
        if (rest[0] == '`') {
            push(Place::Backquote);
            return 1;
        }
        after_dollar_ = rest[0] == '$';
        if (!after_dollar_) read_literal(rest[0]);
        return 1;
    }

    std::size_t read_in_command(std::string_view rest, bool was_dollar) {
        const char c = rest[0];
        Frame& top = stack_.back();
        if (c == '\'' || c == '"') {
            word_started_ = true;
            return read_quote(c, was_dollar);
        }
        if (c == '$' || c == '`') {
            const std::size_t length = read_expansion(rest);
            if (length == 1 && c == '$') {
                word_started_ = word_unknown_ = true;
                after_dollar_ = true;
            }
            return length;
        }
        if (top.place == Place::Substitution && (c == '(' || c == ')')) {
            if (c == '(')
                ++top.depth;
            else if (top.depth > 0)
                --top.depth;
            else
                pop();
            end_word();
            return 1;
        }
        // A here-string is a word like any other; a here-document's
        // text is read by rules of its own.
        if (rest.starts_with("<<<")) {
            end_word();
            return 3;
        }
        if (rest.starts_with("<<")) {
            mark_unknown(tr("a here-document"));
            end_word();
            return 2;
        }
        if (c == '#' && !word_started_) {
            stack_.push_back({Place::Comment});
            return 1;
        }
        if (std::string_view(" \t\n;&|()<>").find(c) != std::string_view::npos) {
            end_word();
            return 1;
        }
        read_plain(c);
        return 1;
    }

    const ToolCodeValue& value_of_;
    std::vector<Frame> stack_{{Place::Command}};
    std::string unknown_;  // the first place where values cannot be told
    std::string word_;     // the word being read in a command
    bool word_started_ = false;
    bool word_unknown_ = false;  // the word has values or expansions: its text cannot be told
    bool after_dollar_ = false;
};

// The length of a long option's name and "=" at the start of `word`
// ("--page=%p"): its value is the whole of what the option reads.
std::size_t long_option_prefix(const std::string& word) {
    if (!word.starts_with("--")) return 0;
    const std::size_t equals = word.find('=');
    return equals == std::string::npos ? 0 : equals + 1;
}

// A word that no shell reads: the values as they are. A value that would
// share its argument with other text (beyond a long option's name) is
// refused, naming the `reader`, unless that is null: only the program
// knows how it reads the rest of such an argument.
std::string expand_plain_tool_word(const std::string& word, const ToolCodeValue& value_of,
                                   const std::string* refused_place, const std::string* reader) {
    std::string out;
    int values = 0;
    bool other_text = false;
    const std::size_t option = long_option_prefix(word);
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (word[i] == '%' && i + 1 < word.size()) {
            if (word[i + 1] == '%') {
                out += '%';
                other_text = true;
                ++i;
                continue;
            }
            if (auto value = value_of(word[i + 1])) {
                if (refused_place) throw shell_place_refused(*refused_place);
                out += *value;
                ++values;
                ++i;
                continue;
            }
        }
        if (i >= option) other_text = true;
        out += word[i];
    }
    if (reader && values > 0 && (values > 1 || other_text)) throw argument_place_refused(*reader);
    return out;
}

}  // namespace

std::vector<std::string> expand_tool_words(const std::vector<std::string>& words, const ToolCodeValue& value_of) {
    const ShellLineWords shell = find_shell_line(words);
    std::vector<std::string> args;
    for (std::size_t n = 0; n < words.size(); ++n) {
        if (n == shell.script) {
            args.push_back(ShellLineQuoter(value_of).expand(words[n]));
            continue;
        }
        args.push_back(expand_plain_tool_word(words[n], value_of,
                                              n >= shell.unknown_from ? &shell.unknown_place : nullptr,
                                              n >= shell.shell_args_from ? nullptr : &words[shell.program_of(n)]));
    }
    return args;
}

}  // namespace quenzo::gui
