#include "gui/customtools_shell.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <limits>
#include <string_view>

#include "base/error.h"
#include "base/i18n.h"
#include "applications/applications.h"
#include "base/strings.h"
#include "parse/encode.h"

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

ToolRefusedError shell_place_refused(const std::string& place) {
    return ToolRefusedError(format(tr("The tool is not run: a value would stand in %s of its shell command line, where it "
                           "cannot be given as text"),
                        place));
}

// A program that is no shell may read an argument as code of its own
// (python's "-c", awk's program, "su -c"): a value is only ever given to
// it as a whole argument, where it stays data.
ToolRefusedError argument_place_refused(const std::string& program) {
    return ToolRefusedError(format(tr("The tool is not run: a value would stand in part of an argument of \"%s\", where it "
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

// ---- Addresses

// The length of the scheme and ":" that open an address ("mailto:",
// "tel:", any scheme of RFC 3986: a letter, then letters, digits, "+", "-"
// or "."), with the "//" of an authority after it ("https://"); 0 when
// `text` opens none.
std::size_t address_scheme(std::string_view text) {
    const auto scheme_char = [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
    };
    if (text.empty() || !std::isalpha(static_cast<unsigned char>(text[0]))) return 0;
    std::size_t end = 1;
    while (end < text.size() && scheme_char(text[end])) ++end;
    if (!text.substr(end).starts_with(":")) return 0;
    return text.substr(end).starts_with("://") ? end + 3 : end + 1;
}

// Whether the text around the values may be an address's: the characters
// of RFC 3986 and those beyond ASCII. A blank or a quote in it makes the
// scheme a word of a sentence ("Page: %p"), and the values plain text.
bool is_address_text(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) {
        return static_cast<unsigned char>(c) >= 0x80 || std::isalnum(static_cast<unsigned char>(c)) ||
               std::string_view("-._~:/?#[]@!$&'()*+,;=%").find(c) != std::string_view::npos;
    });
}

// The codes whose values are paths of files or folders.
bool is_path_code(char code) { return std::string_view("fdsnD").find(code) != std::string_view::npos; }

// Reads an address from the end of its scheme on and encodes each value
// for the part it stands in, so that the value is text of the address and
// nothing else: whatever reads the address (a browser, a mailer, an opener)
// finds the parts the user wrote, and a page named "Report&bcc=x@y" adds
// no recipient. In a path a value is one segment, but a path's own "/"
// stay; a path right after "scheme://" is the address's path ("file://%f"
// is the file's URI).
class AddressReader {
public:
    explicit AddressReader(std::string_view scheme) : part_(scheme.ends_with("//") ? Part::Authority : Part::Path) {}
    void read(char c) {
        if (part_ == Part::Authority && c == '/') part_ = Part::Path;
        if (c == '?' || c == '#') part_ = Part::Query;
    }
    // `at_start`: the value follows the scheme.
    std::string encode(char code, const std::string& value, bool at_start) {
        const bool path = is_path_code(code);
        if (at_start && path && value.starts_with('/')) part_ = Part::Path;
        return url_encode(value, part_ == Part::Path && path ? URL_ENCODE_PATH : URL_ENCODE_DATA);
    }

private:
    // The query stands for the fragment too: both encode alike.
    enum class Part { Authority, Path, Query };
    Part part_;
};

// Reads the command line a shell runs, character by character, keeping
// the places it is in: a command (the line itself, "$(...)" or backquotes,
// which the shell reads as fresh command text even inside double quotes),
// '...', "...", $'...', "$((...))", "${...}" and comments. A value is
// quoted for the innermost place, and once more for each backquote around
// it, whose backslashes the shell takes away before it reads the text.
// A value in a word that opens an address ('https://example.org/?q=%p')
// is percent-encoded for its part of the address first.
class ShellLineQuoter {
public:
    explicit ShellLineQuoter(const ToolCodeValue& value_of) : value_of_(value_of) {}
    // Each value stands in as a reference to the environment variable
    // `reference_of` names for its code, where the shell reads it as text.
    // A word that is an address with values is given whole, as the
    // variable `address_reference_of` names for the word (as a tool's
    // word), which holds it encoded.
    ShellLineQuoter(const ToolCodeValue& value_of, std::function<std::string(char code)> reference_of,
                    std::function<std::string(const std::string& word)> address_reference_of)
        : value_of_(value_of),
          reference_of_(std::move(reference_of)),
          address_reference_of_(std::move(address_reference_of)) {}

    std::string expand(const std::string& line) {
        out_.clear();
        bool substituted = false;
        for (std::size_t i = 0; i < line.size(); ++i) {
            const char c = line[i];
            const char next = i + 1 < line.size() ? line[i + 1] : '\0';
            const bool word_was_started = word_started_;
            const std::size_t at = out_.size();
            read_step(line, i, c, next, substituted);
            if (!word_was_started && word_started_) word_start_ = at;
        }
        if (stack_.back().place == Place::Comment) end_comment();
        end_word();
        if (substituted && stack_.size() > 1) mark_unknown(tr("an unterminated quote or substitution"));
        if (substituted && !unknown_.empty()) throw shell_place_refused(unknown_);
        return out_;
    }

private:
    enum class Place { Command, Single, Double, AnsiC, Substitution, Backquote, Arithmetic, Parameter, Comment };
    struct Frame {
        Place place;
        int depth = 0;  // open parentheses or braces inside
    };

    // Reads what starts at line[i] (a value, an escaped character or a
    // piece of syntax) and moves `i` to its last character.
    void read_step(const std::string& line, std::size_t& i, char c, char next, bool& substituted) {
        if (c == '%' && next == '%') {
            out_ += '%';
            ++i;
            read_plain('%');
            return;
        }
        if (c == '%' && next) {
            if (auto value = value_of_(next)) {
                ++i;
                out_ += stand_in_value(next, *value);
                substituted = true;
                word_started_ = word_unknown_ = true;
                after_dollar_ = false;
                return;
            }
        }
        if (c == '\\' && backslash_escapes()) {
            if (in_backquote()) mark_unknown(tr("backquotes with a backslash"));
            word_plain_ = false;
            out_ += c;
            // A backslash before a code would take the value's first
            // character (its opening quote): it stays a backslash itself.
            if (next == '%') {
                out_ += '\\';
            } else if (next) {
                out_ += line[++i];
                read_literal(next);
            }
            word_started_ = true;
            after_dollar_ = false;
            return;
        }
        const std::size_t length = read_syntax(std::string_view(line).substr(i));
        out_.append(line, i, length);
        i += length - 1;
    }

    // What stands for the value of `code` here. In an address the word
    // opens, the value is encoded for its part; with references, the
    // whole word is given as one when it ends.
    std::string stand_in_value(char code, const std::string& value) {
        const bool address = in_address();
        std::string text;
        if (address && reference_of_) {
            if (!unknown_.empty()) throw shell_place_refused(unknown_);
            address_values_ = true;
        } else if (reference_of_) {
            text = stand_in({}, reference_of_(code));
        } else {
            text = stand_in(address ? address_encoded(code, value) : value, std::nullopt);
        }
        if (literal_in_word()) address_ += std::string("%") + code;
        return text;
    }

    // Whether the word being read, up to here, is an address's text.
    bool in_address() const {
        return literal_in_word() && address_scheme(address_) && is_address_text(address_);
    }
    std::string address_encoded(char code, const std::string& value) const {
        const std::size_t scheme = address_scheme(address_);
        AddressReader reader(std::string_view(address_).substr(0, scheme));
        for (char c : std::string_view(address_).substr(scheme)) reader.read(c);
        return reader.encode(code, value, address_.size() == scheme);
    }
    // The word with values in an address, given whole as a reference to
    // the variable that holds it: the text the word took in the line goes.
    void give_address_word() {
        if (!word_plain_ || !in_command() || !address_reference_of_) {
            mark_unknown(tr("an address built by the shell"));
            return;
        }
        std::string reference = "\"$" + address_reference_of_(address_) + "\"";
        for (const Frame& frame : stack_)
            if (frame.place == Place::Backquote) reference = backslashed(reference, "$`\\");
        out_.replace(word_start_, std::string::npos, reference);
    }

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
        if (address_values_) give_address_word();
        word_.clear();
        address_.clear();
        word_started_ = word_unknown_ = address_values_ = false;
        word_plain_ = true;
    }
    void read_plain(char c) {
        after_dollar_ = false;
        read_literal(c);
    }
    // Whether text here is text of the word being read in a command, bare
    // or quoted.
    bool literal_in_word() const {
        const Place top = stack_.back().place;
        const bool quoted = top == Place::Single || top == Place::Double || top == Place::AnsiC;
        const std::size_t command_depth = quoted ? stack_.size() - 1 : stack_.size();
        if (command_depth == 0) return false;
        const Place around = stack_[command_depth - 1].place;
        return around == Place::Command || around == Place::Substitution || around == Place::Backquote;
    }
    // A character of the word being read in a command, bare or quoted.
    void read_literal(char c) {
        if (!literal_in_word()) return;
        word_ += c;
        // As a tool's word writes it.
        address_ += c == '%' ? std::string("%%") : std::string(1, c);
        word_started_ = true;
    }

    // What stands for a value at the place being read: the value quoted,
    // or with a `reference`, the variable of that name, read as text.
    std::string stand_in(const std::string& value, const std::optional<std::string>& reference) const {
        if (!unknown_.empty()) throw shell_place_refused(unknown_);
        // "$" just before a value would make "$(...)", "${...}" or $'...'
        // of it: an empty quote stands between.
        const std::string between = after_dollar_ ? "\"\"" : "";
        const std::string variable = reference ? "\"$" + *reference + "\"" : "";
        std::string text;
        switch (stack_.back().place) {
            case Place::Single: text = reference ? "'" + variable + "'" : replace_all(value, "'", "'\\''"); break;
            case Place::AnsiC: text = "'" + (reference ? variable : command_quoted(value)) + "$'"; break;
            case Place::Double:
                text = between + (reference ? "${" + *reference + "}" : backslashed(value, "$`\"\\"));
                break;
            case Place::Arithmetic:
                // Arithmetic reads a variable's text as an expression again.
                if (reference || !is_whole_number(value))
                    throw shell_place_refused(tr("an arithmetic expansion $((...))"));
                text = value;
                break;
            case Place::Parameter: throw shell_place_refused(tr("a parameter expansion ${...}"));
            case Place::Comment: throw shell_place_refused(tr("a comment"));
            default: text = between + (reference ? variable : command_quoted(value));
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
        if (rest[0] == '$' || rest[0] == '`') word_plain_ = false;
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
    std::function<std::string(char code)> reference_of_;
    std::function<std::string(const std::string& word)> address_reference_of_;
    std::vector<Frame> stack_{{Place::Command}};
    std::string out_;
    std::string unknown_;  // the first place where values cannot be told
    std::string word_;     // the word being read in a command
    // That word as a tool's word: its text with "%" doubled, and its values
    // as their codes; where it begins in out_.
    std::string address_;
    std::size_t word_start_ = 0;
    bool word_started_ = false;
    bool word_unknown_ = false;  // the word has values or expansions: its text cannot be told
    bool word_plain_ = true;     // no expansion or escape in the word
    bool address_values_ = false;  // a value stood in the address the word opens, given by reference
    bool after_dollar_ = false;
};

// The length of a long option's name and "=" at the start of `word`
// ("--page=%p"): its value is the whole of what the option reads.
std::size_t long_option_prefix(const std::string& word) {
    if (!word.starts_with("--")) return 0;
    const std::size_t equals = word.find('=');
    return equals == std::string::npos ? 0 : equals + 1;
}

// Reads a word of a tool's command from `from` on: "%%" is the text "%",
// a letter after "%" goes to `on_code`, which says whether it is a code
// it took, and any other character to `on_text`, with its position.
void scan_tool_word(const std::string& word, std::size_t from, const std::function<bool(char code, std::size_t at)>& on_code,
                    const std::function<void(char c, std::size_t at)>& on_text) {
    for (std::size_t i = from; i < word.size(); ++i) {
        const char next = i + 1 < word.size() ? word[i + 1] : '\0';
        if (word[i] == '%' && next == '%') {
            on_text('%', i++);
        } else if (word[i] == '%' && next && on_code(next, i)) {
            ++i;
        } else {
            on_text(word[i], i);
        }
    }
}

// A web address or any other address in a word of a tool's command,
// from `start` on (past a long option's name), with its values encoded
// for the parts they stand in.
std::string expand_address_word(const std::string& word, std::size_t start, const ToolCodeValue& value_of) {
    const std::size_t after_scheme = start + address_scheme(std::string_view(word).substr(start));
    std::string out = word.substr(0, after_scheme);
    AddressReader reader(std::string_view(word).substr(start, after_scheme - start));
    scan_tool_word(
        word, after_scheme,
        [&](char code, std::size_t at) {
            const auto value = value_of(code);
            if (!value) return false;
            out += reader.encode(code, *value, at == after_scheme);
            return true;
        },
        [&](char c, std::size_t) {
            reader.read(c);
            out += c;
        });
    return out;
}

// Whether the word, from `start` on, is an address: a scheme, and text an
// address may hold around its values.
bool is_address_word(const std::string& word, std::size_t start) {
    if (!address_scheme(std::string_view(word).substr(start))) return false;
    std::string text;
    scan_tool_word(
        word, start, [](char code, std::size_t) { return is_tool_code(code); },
        [&](char c, std::size_t) { text += c; });
    return is_address_text(text);
}

// A word that no shell reads: the values as they are. A value that would
// share its argument with other text (beyond a long option's name) is
// refused, naming the `reader`, unless that is null: only the program
// knows how it reads the rest of such an argument. In an address the
// reader is known, and the values are encoded for it.
std::string expand_plain_tool_word(const std::string& word, const ToolCodeValue& value_of,
                                   const std::string* refused_place, const std::string* reader) {
    const std::size_t option = long_option_prefix(word);
    if (!refused_place && is_address_word(word, option)) return expand_address_word(word, option, value_of);
    std::string out;
    int values = 0;
    bool other_text = false;
    scan_tool_word(
        word, 0,
        [&](char code, std::size_t) {
            const auto value = value_of(code);
            if (!value) return false;
            if (refused_place) throw shell_place_refused(*refused_place);
            out += *value;
            ++values;
            return true;
        },
        [&](char c, std::size_t at) {
            if (at >= option) other_text = true;
            out += c;
        });
    if (reader && values > 0 && (values > 1 || other_text)) throw argument_place_refused(*reader);
    return out;
}


std::vector<std::string> expand_words(const std::vector<std::string>& words, const ToolCodeValue& value_of) {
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

// ---- The form of a refused command that runs

// A program's name without its folder and version ("/usr/bin/python3.11"
// is "python"), between spaces for a look-up in a list of names.
std::string listed_name(const std::string& word) {
    std::string name = tool_program_name(word);
    while (!name.empty() && (std::isdigit(static_cast<unsigned char>(name.back())) || name.back() == '.'))
        name.pop_back();
    return " " + name + " ";
}

bool in_list(const char* list, const std::string& listed) { return std::string_view(list).find(listed) != std::string_view::npos; }

// An interpreter whose code is an argument: how its code reads a
// variable of the environment, and joins it to the text of a string.
struct CodeLanguage {
    const char* names;         // between spaces
    const char* code_options;  // the short options whose value is the code
    const char* quotes;        // the characters that open and close a string
    const char* join;
    const char* variable;  // "%s" is the variable's name
};

constexpr CodeLanguage CODE_LANGUAGES[] = {
    {" python ", "c", "'\"", " + ", "__import__('os').environ['%s']"},
    {" perl ", "eE", "'\"", " . ", "$ENV{'%s'}"},
    {" ruby ", "e", "'\"", " + ", "ENV['%s']"},
    {" node nodejs ", "ep", "'\"`", " + ", "process.env.%s"},
    {" php ", "r", "'\"", " . ", "getenv('%s')"},
    // The program is the first word that is no option, unless "-f" names
    // a file of it.
    {" awk gawk mawk nawk ", "", "\"", " ", "ENVIRON[\"%s\"]"},
};

// Programs that run the value of their "-c" as a shell command line.
constexpr const char* LINE_RUNNERS = " script flock su runuser ";

// Programs that make a command line of their arguments for a shell out
// of sight (another host, a terminal multiplexer): no form is offered.
constexpr const char* HIDDEN_LINE_RUNNERS = " watch ssh parallel tmux screen ";

const CodeLanguage* find_code_language(const std::string& word) {
    const std::string listed = listed_name(word);
    for (const auto& language : CODE_LANGUAGES)
        if (in_list(language.names, listed)) return &language;
    return nullptr;
}

// Whether `word` is the value of one of the short `options` (the last
// letter of a cluster such as "-qc") or of one of the `long_options`.
bool follows_option(const std::vector<std::string>& words, std::size_t n, const char* options,
                    const char* long_options) {
    if (n == 0) return false;
    const std::string& before = words[n - 1];
    if (before.starts_with("--")) return in_list(long_options, " " + before + " ");
    return before.size() >= 2 && before[0] == '-' && std::strchr(options, before.back());
}

// The word at which the program of the interpreter at `k` begins.
bool is_code_word(const std::vector<std::string>& words, std::size_t k, std::size_t n, const CodeLanguage& language) {
    if (*language.code_options) return follows_option(words, n, language.code_options, " --eval --print ");
    for (std::size_t i = k + 1; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (word == "--") return i + 1 == n;
        if (word.starts_with("-f") || word.starts_with("--file")) return false;
        if (word == "-F" || word == "-v") {
            ++i;
            continue;
        }
        if (!word.starts_with("-")) return i == n;
    }
    return false;
}

// The name of the environment variable that carries a code's value.
std::string value_variable(char code) {
    switch (code) {
        case 'f': return "TOOL_PAGE_COPY";
        case 'd': return "TOOL_ATTACHMENTS";
        case 's': return "TOOL_SOURCE";
        case 'p': return "TOOL_PAGE";
        case 'n': return "TOOL_NOTEBOOK";
        case 'D': return "TOOL_DOCUMENT_ROOT";
        case 't': return "TOOL_TEXT";
        case 'T': return "TOOL_WIKI_TEXT";
        default: return std::string("TOOL_VALUE_") + code;
    }
}

// A word as the shell reads it back unchanged.
std::string shell_literal(const std::string& text) {
    const bool plain = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || std::string_view("_./:@+,-%").find(c) != std::string_view::npos;
    });
    if (plain) return text;
    // Code is easier to read without '\'' in it.
    if (text.find('\'') != std::string::npos && text.find_first_of("\"$`\\!") == std::string::npos)
        return "\"" + text + "\"";
    return command_quoted(text);
}

// A word as split_quoted_strings reads it back unchanged.
std::string tool_quoted(const std::string& text) {
    if (!text.empty() && text.find_first_of(" \t\n\"\\") == std::string::npos) return text;
    return "\"" + backslashed(text, "\"\\") + "\"";
}

// The command rewritten so that it runs: a shell is given each value as
// an argument ("sh -c '...' sh %s %d") and hands it on as text. Where a
// value stood in part of a program's argument, that argument is made of
// "$1" and the text around it; in an interpreter's code or a command line
// run by another shell, the code reads the value from an environment
// variable the shell sets. No form is given where the value's reader
// reads it as code whatever it is quoted with (eval, trap, a here-document
// and the like), or where that reader cannot be told.
class WorkingToolCommand {
public:
    explicit WorkingToolCommand(const std::vector<std::string>& words) : words_(words) {}

    std::optional<std::string> build() {
        const ShellLineWords shell = find_shell_line(words_);
        // A wrapper whose options make words of their own ("env -S").
        if (shell.unknown_from <= words_.size() && find_tool_wrapper(words_[shell.unknown_from - 1]))
            return std::nullopt;
        std::vector<std::string> line;
        try {
            for (std::size_t n = 0; n < words_.size(); ++n) {
                if (!has_value(words_[n]))
                    line.push_back(shell_literal(replace_all(words_[n], "%%", "%")));
                else if (n == shell.script)
                    line.push_back(line_word(words_[n]));
                else if (auto word = word_for_reader(n))
                    line.push_back(*word);
                else
                    return std::nullopt;
            }
        } catch (const ToolRefusedError&) {
            return std::nullopt;
        }
        std::vector<std::string> assignments;
        for (const auto& [name, argument] : variables_)
            assignments.push_back(name + "=\"" + positional(argument) + "\"");
        line.insert(line.begin(), assignments.begin(), assignments.end());
        std::string command = "sh -c " + tool_quoted(replace_all(join(line, " "), "%", "%%")) + " sh";
        for (const auto& argument : arguments_) command += " " + tool_quoted(argument);
        // The form is offered only when it is itself accepted.
        try {
            expand_words(applications::split_quoted_strings(command), [](char code) {
                return is_tool_code(code) ? std::optional<std::string>("1") : std::nullopt;
            });
        } catch (const ToolRefusedError&) {
            return std::nullopt;
        }
        return command;
    }

private:
    static bool has_value(const std::string& word) {
        bool found = false;
        scan_tool_word(
            word, 0,
            [&](char code, std::size_t) {
                found = found || is_tool_code(code);
                return is_tool_code(code);
            },
            [](char, std::size_t) {});
        return found;
    }

    // The word `n` for the program that reads it: the nearest program
    // before it that reads code, else the command's own program, which
    // takes it as data. Nothing when no form can be told.
    std::optional<std::string> word_for_reader(std::size_t n) {
        const std::string& word = words_[n];
        for (std::size_t k = n; k-- > 0;) {
            const std::string listed = listed_name(words_[k]);
            if (in_list(HIDDEN_LINE_RUNNERS, listed)) return std::nullopt;
            if (is_shell_program(words_[k])) {
                if (shell_script_word(words_, k) == n) return line_word(word);
                break;
            }
            const bool runs_lines = in_list(LINE_RUNNERS, listed);
            const CodeLanguage* language = runs_lines ? nullptr : find_code_language(words_[k]);
            if (!runs_lines && !language) continue;
            if (runs_lines && follows_option(words_, n, "c", " --command --session-command ")) return line_word(word);
            if (language && is_code_word(words_, k, n, *language)) return code_word(word, *language);
            // An option of a program that reads code may hold code of its own.
            if (word.starts_with("-")) return std::nullopt;
            break;
        }
        return data_word(word);
    }

    // "$k" of an argument given to the shell.
    std::string positional(const std::string& argument) {
        auto it = std::find(arguments_.begin(), arguments_.end(), argument);
        if (it == arguments_.end()) it = arguments_.insert(arguments_.end(), argument);
        const auto k = it - arguments_.begin() + 1;
        return k <= 9 ? "$" + std::to_string(k) : "${" + std::to_string(k) + "}";
    }

    std::string variable(char code) {
        return variable_for(value_variable(code), std::string("%") + code);
    }

    // The variable the shell sets to `argument`, a word of a tool's command.
    std::string variable_for(const std::string& name, const std::string& argument) {
        const auto same = [&](const auto& variable) { return variable.second == argument; };
        auto it = std::find_if(variables_.begin(), variables_.end(), same);
        if (it != variables_.end()) return it->first;
        variables_.emplace_back(name, argument);
        return name;
    }

    // An address with values, which the tool encodes as a word of its own.
    std::string address_variable(const std::string& word) {
        const auto addresses = std::count_if(variables_.begin(), variables_.end(), [](const auto& variable) {
            return variable.first.starts_with("TOOL_ADDRESS");
        });
        const std::string name = addresses == 0 ? "TOOL_ADDRESS" : "TOOL_ADDRESS_" + std::to_string(addresses + 1);
        return variable_for(name, word);
    }

    // An argument of a program that takes it as data.
    std::string data_word(const std::string& word) {
        // An address is given whole, to be encoded as the tool does.
        if (is_address_word(word, long_option_prefix(word)))
            return "\"" + positional(word) + "\"";
        std::string out = "\"";
        scan_tool_word(
            word, 0,
            [&](char code, std::size_t) {
                if (!is_tool_code(code)) return false;
                out += positional(std::string("%") + code);
                return true;
            },
            [&](char c, std::size_t) { out += backslashed(std::string(1, c), "$`\"\\"); });
        return out + "\"";
    }

    // A command line that a shell runs.
    std::string line_word(const std::string& word) {
        const ToolCodeValue codes = [](char code) {
            return is_tool_code(code) ? std::optional<std::string>("") : std::nullopt;
        };
        ShellLineQuoter quoter(
            codes, [this](char code) { return variable(code); },
            [this](const std::string& address) { return address_variable(address); });
        return shell_literal(quoter.expand(word));
    }

    // An interpreter's code, reading each value from the environment: in
    // a string, the string is closed around it.
    std::string code_word(const std::string& word, const CodeLanguage& language) {
        std::string out;
        char quote = 0;
        bool escaped = false;
        scan_tool_word(
            word, 0,
            [&](char code, std::size_t) {
                if (!is_tool_code(code)) return false;
                const std::string value = format(language.variable, variable(code));
                out += quote ? std::string(1, quote) + language.join + value + language.join + quote : value;
                escaped = false;
                return true;
            },
            [&](char c, std::size_t) {
                out += c;
                if (escaped)
                    escaped = false;
                else if (quote && c == '\\')
                    escaped = true;
                else if (quote && c == quote)
                    quote = 0;
                else if (!quote && std::strchr(language.quotes, c))
                    quote = c;
            });
        return shell_literal(out);
    }

    const std::vector<std::string>& words_;
    std::vector<std::string> arguments_;  // the shell's "$1" on, as words of a tool's command
    // The variables a shell sets for code read from the environment: the
    // name and the word of the tool's command it holds.
    std::vector<std::pair<std::string, std::string>> variables_;
};

// A command that gives a value to a shell as a whole argument.
constexpr const char* SHELL_ARGUMENT_EXAMPLE = "sh -c \"echo \\\"$1\\\"\" sh %p";

// What the user is told beside a refusal: the tool, and the form of its
// command that runs.
std::string working_form_advice(const std::string& tool_name, const std::optional<std::string>& form) {
    if (form)
        return format(tr("The tool \"%s\" runs with its command written as\n\n%s\n\nwhere a shell gives each value "
                         "to the program as text."),
                      tool_name, *form);
    return format(tr("The tool \"%s\" runs when each value is a whole argument, or is given to a shell as one and "
                     "read where the shell reads it once, for example:\n\n%s"),
                  tool_name, std::string(SHELL_ARGUMENT_EXAMPLE));
}

}  // namespace

bool is_tool_code(char code) { return code && std::string_view("fdspnDtT").find(code) != std::string_view::npos; }

std::vector<std::string> expand_tool_words(const std::vector<std::string>& words, const ToolCodeValue& value_of,
                                           const std::string& tool_name) {
    try {
        return expand_words(words, value_of);
    } catch (const ToolRefusedError& refusal) {
        const std::optional<std::string> form = WorkingToolCommand(words).build();
        throw ToolRefusedError(refusal.msg(), working_form_advice(tool_name, form),
                               form.value_or(SHELL_ARGUMENT_EXAMPLE));
    }
}

}  // namespace quenzo::gui
