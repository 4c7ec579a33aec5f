/*
 * Reads, checks, writes and runs desktop entries. parse() sorts lines into three stores: checked
 * values of defined keys, raw values of undefined keys in the same section, and the lines of other
 * sections; dump() joins them again. get() adds the defaults, and the commands build on it: cmd()
 * splits Exec, parse_exec() puts the arguments in, terminal_command() may put a terminal program
 * in front, and run(), pipe() and spawn() hand the finished words to a temporary plain
 * Application. A key has to be defined before update() accepts it; one defined after reading is
 * moved over by define().
 */
#include "gui/desktopentry.h"

#include <gtkmm/icontheme.h>

#include <cstdlib>

#include "base/glib_ptr.h"
#include "base/i18n.h"
#include "base/log.h"
#include "base/strings.h"
#include "config/definitions.h"
#include "newfs/local.h"

namespace quenzo::gui {

namespace {

const Logger desktopentry_log("quenzo.gui.applications");

bool is_ascii(const std::string& text) {
    // Read as unsigned char because plain char may be signed: a byte such as 0xC3 would then be
    // negative and pass the test against 0x7f.
    for (unsigned char c : text)
        if (c > 0x7f) return false;
    return true;
}

// Texts of desktop files double their backslashes.
std::string unescape_text(const std::string& text) { return replace_all(text, "\\\\", "\\"); }
std::string escape_text(const std::string& text) { return replace_all(text, "\\", "\\\\"); }

std::string file_uri(const std::string& path) {
    GCharPtr uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
    return uri ? std::string(uri.get()) : "file://" + path;
}

struct ExecArgument {
    std::string text;
    std::string uri;
};

ExecArgument exec_argument(const std::string& arg) {
    if (g_path_is_absolute(arg.c_str())) return {arg, file_uri(arg)};
    return {arg, arg};
}

// Terminal programs in the order tried, each with the option that makes
// it run the words after it.
const std::vector<std::vector<std::string>>& terminal_programs() {
    static const std::vector<std::vector<std::string>> programs = {
        {"xdg-terminal"}, {"gnome-terminal", "-x"}, {"xterm", "-e"}};
    return programs;
}

}  // namespace

TerminalLookUpError::TerminalLookUpError(const std::string& program)
    : ApplicationLookUpError(format(tr("Cound not find terminal emulator to run application: %s"), program), {},
                             {}) {}

// The base class gets an empty command, since the real one is worked out from Exec when needed.
// The order of this list is the order in which dump() writes the keys.
DesktopEntryDict::DesktopEntryDict()
    : Application(std::vector<std::string>{}),
      definitions_{{"Type", Kind::Ascii, "Application"}, {"Version", Kind::Number, "1.0"},
                   {"GenericName", Kind::Text, {}},      {"Name", Kind::Text, {}},
                   {"Comment", Kind::Text, {}},          {"Exec", Kind::Ascii, {}},
                   {"TryExec", Kind::Ascii, {}},         {"Icon", Kind::Icon, {}},
                   {"MimeType", Kind::Ascii, {}},        {"Terminal", Kind::Boolean, "false"},
                   {"NoDisplay", Kind::Boolean, "false"}} {}

// A key that is already defined keeps its first kind and default. A subclass constructor runs
// after DesktopEntryFile has read the file, so its keys may already sit in other_keys_ as raw
// text.
void DesktopEntryDict::define(const KeyDefinition& definition) {
    if (this->definition(definition.key)) return;
    definitions_.push_back(definition);
    // A value read before the key was defined moves into place.
    for (auto it = other_keys_.begin(); it != other_keys_.end(); ++it) {
        if (it->first != definition.key) continue;
        // Copied out before erase() destroys the pair. It then goes through parse() as a small
        // file of two lines, so it is unescaped and checked like a value read after the
        // definition.
        std::string raw = it->second;
        other_keys_.erase(it);
        parse({"[" + std::string(SECTION) + "]", definition.key + "=" + raw});
        return;
    }
}

const DesktopEntryDict::KeyDefinition* DesktopEntryDict::definition(const std::string& key) const {
    for (const auto& d : definitions_)
        if (d.key == key) return &d;
    return nullptr;
}

std::string DesktopEntryDict::check(const KeyDefinition& definition, const std::string& value) const {
    switch (definition.kind) {
        case Kind::Ascii:
            if (!is_ascii(value)) throw Error(tr("ASCII string required"));
            return value;
        case Kind::Boolean:
            if (value == "true" || value == "True") return "true";
            if (value == "false" || value == "False") return "false";
            throw Error(tr("Boolean expected"));
        case Kind::Number: {
            char* end = nullptr;
            // g_ascii_strtod() takes a point as the decimal sign whatever the locale and stops at
            // the first character it cannot use: "1.0x" leaves end at "x" and is refused. An empty
            // text leaves end at the terminator too, hence the separate test.
            double number = g_ascii_strtod(value.c_str(), &end);
            if (value.empty() || *end != '\0') throw Error(tr("Number expected"));
            return float_to_config_text(number);
        }
        case Kind::Text:
        case Kind::Icon:
            return value;
    }
    return value;
}

// The section is local, so each call must bring its own header line. Calls merge: a later valid
// value of a defined key replaces the earlier one, and an invalid one removes it.
void DesktopEntryDict::parse(const std::vector<std::string>& lines) {
    std::string section;
    for (const auto& raw_line : lines) {
        std::string line = rstrip(raw_line, "\r\n");
        std::string stripped = strip(line);
        if (stripped.empty() || stripped.starts_with("#")) {
            if (!section.empty() && section != SECTION && !other_sections_.empty())
                other_sections_.back().second.push_back(line);
            continue;
        }
        if (stripped.starts_with("[") && stripped.ends_with("]")) {
            section = stripped.substr(1, stripped.size() - 2);
            if (section != SECTION) other_sections_.push_back({section, {}});
            continue;
        }
        if (section.empty() || line.find('=') == std::string::npos) {
            desktopentry_log.warning("Could not parse line: %s", line);
            continue;
        }
        if (section != SECTION) {
            other_sections_.back().second.push_back(line);
            continue;
        }
        // The first "=" divides the line, so "Exec=env A=1 vi %f" gives the key "Exec" and the
        // value "env A=1 vi %f".
        auto eq = line.find('=');
        std::string key = strip(line.substr(0, eq));
        std::string value = lstrip(line.substr(eq + 1));
        const KeyDefinition* d = definition(key);
        // Translated keys such as "Name[de]" match no definition of this class; they are kept raw,
        // not unescaped, and dump() writes them back without escaping.
        if (!d) {
            other_keys_.emplace_back(key, value);
            continue;
        }
        if (d->kind == Kind::Text || d->kind == Kind::Icon) value = unescape_text(value);
        // An empty value unsets the key, so get() falls back to the default. The "Name=" that
        // dump() writes for a key without a value is thus read back as unset.
        if (value.empty()) {
            values_.erase(key);
            continue;
        }
        try {
            values_[key] = check(*d, value);
        } catch (const Error& e) {
            desktopentry_log.warning("Invalid config value for %s: \"%s\" - %s", key, value, e.msg());
            values_.erase(key);
        }
    }
}

std::vector<std::string> DesktopEntryDict::dump() const {
    std::vector<std::string> lines{"[" + std::string(SECTION) + "]\n"};
    // Each defined key is written, with its default or an empty value when unset. Entries that
    // differ only in spelling out a default thus give the same lines and compare equal in
    // equals().
    for (const auto& d : definitions_) {
        std::string value = get(d.key).value_or("");
        if (d.kind == Kind::Text || d.kind == Kind::Icon) value = escape_text(value);
        lines.push_back(d.key + "=" + value + "\n");
    }
    for (const auto& [key, value] : other_keys_) lines.push_back(key + "=" + value + "\n");
    lines.push_back("\n");
    for (const auto& [name, section_lines] : other_sections_) {
        lines.push_back("[" + name + "]\n");
        for (const auto& l : section_lines) lines.push_back(l + "\n");
        // parse() keeps the blank line between sections as a line of the section, so one is added
        // only when the last line is not blank. Otherwise the file would grow with each read and
        // write.
        if (section_lines.empty() || !strip(section_lines.back()).empty()) lines.push_back("\n");
    }
    return lines;
}

std::optional<std::string> DesktopEntryDict::get(const std::string& key) const {
    if (auto it = values_.find(key); it != values_.end()) return it->second;
    if (const KeyDefinition* d = definition(key)) return d->default_value;
    for (const auto& [k, v] : other_keys_)
        if (k == key) return v;
    return std::nullopt;
}

bool DesktopEntryDict::get_bool(const std::string& key) const { return get(key).value_or("false") == "true"; }

// Takes values in the form get() returns, so texts come without doubled backslashes. An empty
// value unsets the key, and an undefined key is refused even if the file holds it.
void DesktopEntryDict::update(const std::vector<std::pair<std::string, std::string>>& values) {
    // Checked first, so a refused value changes nothing.
    std::vector<std::pair<std::string, std::optional<std::string>>> checked;
    for (const auto& [key, value] : values) {
        const KeyDefinition* d = definition(key);
        if (!d) throw Error(format("Undefined key: %s", key));
        checked.emplace_back(key, value.empty() ? std::nullopt : std::optional(check(*d, value)));
    }
    for (auto& [key, value] : checked) {
        if (value)
            values_[key] = *value;
        else
            values_.erase(key);
    }
}

std::string DesktopEntryDict::name() const { return get("Name").value_or(""); }
std::string DesktopEntryDict::comment() const { return get("Comment").value_or(""); }

std::vector<std::string> DesktopEntryDict::cmd() const {
    auto exec = get("Exec");
    return exec ? applications::split_quoted_strings(*exec) : std::vector<std::string>{};
}

bool DesktopEntryDict::isvalid() const {
    if (get("Type") == "Application" && get("Version") == "1.0" && !name().empty() &&
        !get("Exec").value_or("").empty())
        return true;
    desktopentry_log.error("Invalid desktop entry: %s %s", key(), SECTION);
    return false;
}

Glib::RefPtr<Gdk::Pixbuf> DesktopEntryDict::get_pixbuf(Gtk::IconSize size) const {
    auto icon = get("Icon");
    if (!icon || icon->empty()) return {};
    int width = 16, height = 16;
    Gtk::IconSize::lookup(size, width, height);
    try {
        if (icon->find('/') != std::string::npos || icon->find('\\') != std::string::npos) {
            if (!g_file_test(icon->c_str(), G_FILE_TEST_IS_REGULAR)) return {};
            return Gdk::Pixbuf::create_from_file(*icon, width, height);
        }
        return Gtk::IconTheme::get_default()->load_icon(*icon, width, Gtk::ICON_LOOKUP_USE_BUILTIN);
    } catch (const Glib::Error& e) {
        desktopentry_log.debug("No icon for %s: %s", key(), e.what());
        return {};
    }
}

// Codes are replaced after Exec is split, so a path with spaces stays one word, and inserted text
// is not scanned for codes again. With Exec "vi --tag=%c %F", the name "Edit" and the arguments
// "/a b" and "/c", the words are "vi", "--tag=Edit", "/a b" and "/c".
std::vector<std::string> DesktopEntryDict::parse_exec(const std::vector<std::string>& args) const {
    std::vector<ExecArgument> arguments;
    for (const auto& a : args) arguments.push_back(exec_argument(a));
    std::vector<std::string> words;
    bool used_arguments = false;
    for (const auto& word : cmd()) {
        if (word == "%d" || word == "%D" || word == "%n" || word == "%N" || word == "%v" || word == "%m") continue;
        // Only as a whole word can these codes give several words, one for each argument; inside a
        // longer word they are left as they stand by the default case below.
        if (word == "%F" || word == "%U") {
            for (const auto& a : arguments) words.push_back(word == "%F" ? a.text : a.uri);
            used_arguments = true;
            continue;
        }
        if (word == "%i") {
            if (auto icon = get("Icon"); icon && !icon->empty()) {
                words.push_back("--icon");
                words.push_back(*icon);
            }
            continue;
        }
        // Without an argument the word is dropped; the loop below would push an empty word, which
        // a program could take for an empty file name.
        if ((word == "%f" || word == "%u") && arguments.empty()) {
            used_arguments = true;
            continue;
        }
        std::string out;
        for (std::size_t i = 0; i < word.size(); ++i) {
            if (word[i] != '%' || i + 1 == word.size()) {
                out += word[i];
                continue;
            }
            char code = word[i + 1];
            switch (code) {
                case '%': out += '%'; break;
                // Just the first argument goes in. The flag is set all the same, so the fallback
                // after the loop does not append the arguments again.
                case 'f':
                    used_arguments = true;
                    if (!arguments.empty()) out += arguments.front().text;
                    break;
                case 'u':
                    used_arguments = true;
                    if (!arguments.empty()) out += arguments.front().uri;
                    break;
                case 'k': out += file_path(); break;
                case 'c': out += name(); break;
                default: out += word.substr(i, 2);
            }
            // Skips the code letter too, so "%%f" gives "%f" instead of expanding the f.
            ++i;
        }
        words.push_back(out);
    }
    if (!used_arguments)
        for (const auto& a : arguments) words.push_back(a.text);
    return words;
}

std::vector<std::string> DesktopEntryDict::command_for(const std::vector<std::string>& args) const {
    return terminal_command(parse_exec(args));
}

std::vector<std::string> DesktopEntryDict::terminal_command(std::vector<std::string> words) const {
    if (!needsterminal()) return words;
    for (const auto& terminal : terminal_programs()) {
        // The first program that passes is taken, and its option comes before the words: with
        // xterm, "vi" and "/a" become "xterm", "-e", "vi", "/a".
        if (!Application(std::vector<std::string>{terminal.front()}).tryexec()) continue;
        std::vector<std::string> wrapped = terminal;
        wrapped.insert(wrapped.end(), words.begin(), words.end());
        return wrapped;
    }
    throw TerminalLookUpError(words.empty() ? std::string() : words.front());
}

// Tests the entry's own program and not the terminal, so an entry that passes can still throw
// TerminalLookUpError when run.
bool DesktopEntryDict::tryexec() const { return Application(cmd(), tryexeccmd()).tryexec(); }

void DesktopEntryDict::run(const std::vector<std::string>& args, const std::optional<FilePath>& cwd) const {
    // The arguments are already worked into the command, so none are passed on here.
    Application(command_for(args)).run({}, cwd);
}

std::vector<std::string> DesktopEntryDict::pipe(const std::vector<std::string>& args,
                                                const std::optional<FilePath>& cwd) const {
    return Application(command_for(args)).pipe({}, cwd);
}

std::optional<GPid> DesktopEntryDict::spawn(const std::vector<std::string>& args, ExitCallback callback,
                                            const std::optional<FilePath>& cwd) const {
    return Application(command_for(args)).spawn({}, std::move(callback), cwd);
}

bool DesktopEntryDict::equals(const Application& other) const {
    auto* entry = dynamic_cast<const DesktopEntryDict*>(&other);
    return entry && typeid(*this) == typeid(other) && entry->key() == key() && entry->dump() == dump();
}

DesktopEntryFile::DesktopEntryFile(std::string path) : path_(std::move(path)) {
    LocalFile file{FilePath(path_)};
    if (file.exists()) parse(file.readlines());
}

std::string DesktopEntryFile::key() const {
    std::string base = FilePath(path_).basename();
    if (base.ends_with(".desktop")) base.resize(base.size() - 8);
    return base;
}

void DesktopEntryFile::write() const {
    std::string text;
    for (const auto& line : dump()) text += line;
    LocalFile(FilePath(path_)).write(text);
}

}  // namespace quenzo::gui
