/*
 * Reads "environ.ini" and turns it into environment variables in three steps. IniReader fills an
 * IniData whose defaults already hold the current environment, substitute() expands the references
 * of each key, and rewrite_relative_paths() fixes the path elements. apply_environ_ini() wraps
 * this with the file access and the changes to the process. Text that is not INI stops everything
 * before a variable is set, while a bad reference costs only its own key.
 */
#include "main/environ_ini.h"

#include <glib.h>

#include <fstream>
#include <optional>
#include <sstream>

#include "base/glib_ptr.h"
#include "base/log.h"
#include "base/ordered_dict.h"
#include "base/strings.h"

namespace quenzo {

namespace {

const Logger environ_ini_log("quenzo.launcher");

constexpr const char* kDefaultSection = "DEFAULT";
constexpr const char* kEnvironmentSection = "Environment";
// A chain of references deeper than this is taken for a loop.
constexpr int kMaxReferenceDepth = 10;

using Section = LastDefinedOrderedDict<std::string, std::string>;

// The file's sections; the defaults (the environment, then the file's
// "DEFAULT" section) stand behind every section.
struct IniData {
    Section defaults;
    LastDefinedOrderedDict<std::string, Section> sections;

    // An unknown section gives nothing, even if the defaults hold the key. For a known section its
    // own value comes first, then the defaults; "DEFAULT" itself reads the defaults alone.
    std::optional<std::string> get(const std::string& section, const std::string& key) const {
        if (section != kDefaultSection) {
            const Section* s = sections.get(section);
            if (!s) return std::nullopt;
            if (const std::string* v = s->get(key)) return *v;
        }
        if (const std::string* v = defaults.get(key)) return *v;
        return std::nullopt;
    }
};

// Reads INI text the way the common INI readers do: "[Section]" headers,
// "key = value" or "key: value" lines, full-line comments with "#" or ";",
// and indented continuation lines of multi-line values.
class IniReader {
public:
    explicit IniReader(IniData& data) : data_(data) {}

    void read(std::string_view text) {
        int lineno = 0;
        for (std::string line : split(text, "\n")) {
            ++lineno;
            // Splitting at "\n" leaves the "\r" of Windows line ends behind.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            read_line(line, lineno);
        }
        // A value is stored only when something follows it, so the last one has to be stored here.
        finish_value();
    }

private:
    void read_line(const std::string& line, int lineno) {
        std::string value = strip(line);
        bool comment = !value.empty() && (value[0] == '#' || value[0] == ';');
        if (comment || value.empty()) {
            // Empty lines belong to a multi-line value until it ends.
            if (!comment && option_) value_lines_.push_back("");
            return;
        }
        auto indent = line.find_first_not_of(kWhitespace);
        // A line indented deeper than its key continues the value, even if it looks like "a = b"
        // or "[x]". With the key at column 0, a line at column 2 continues it; one at the key's
        // own column starts something new.
        if (option_ && indent > indent_) {
            value_lines_.push_back(value);
            return;
        }
        indent_ = indent;
        // Must come before the header is handled, as the pending value belongs to the section that
        // section_ still points to.
        finish_value();
        // The name runs to the last "]", so "[a]b]" names the section "a]b"; text after that
        // bracket is ignored.
        if (value.front() == '[' && value.find(']') != std::string::npos) {
            start_section(value.substr(1, value.rfind(']') - 1), lineno);
        } else if (!section_) {
            throw EnvironFileError(format("line %i: a section header is needed before \"%s\"", lineno, value));
        } else {
            start_option(value, lineno);
        }
    }

    void start_section(const std::string& name, int lineno) {
        // "DEFAULT" may appear more than once, and its keys replace environment variables of the
        // same name.
        if (name == kDefaultSection) {
            section_ = &data_.defaults;
            section_name_ = name;
            return;
        }
        if (data_.sections.contains(name))
            throw EnvironFileError(format("line %i: section \"%s\" is defined twice", lineno, name));
        section_ = &data_.sections.set(name, Section{});
        section_name_ = name;
    }

    void start_option(const std::string& value, int lineno) {
        // Whichever delimiter comes first ends the key: "a:b=c" gives the key "a" and the value
        // "b=c".
        auto delimiter = value.find_first_of("=:");
        if (delimiter == std::string::npos)
            throw EnvironFileError(format("line %i: \"%s\" has no value", lineno, value));
        std::string key = strip(value.substr(0, delimiter));
        if (key.empty()) throw EnvironFileError(format("line %i: a value without a name", lineno));
        // "DEFAULT" is exempt because the environment is already in it, so a key such as PATH
        // would look like a duplicate.
        if (section_name_ != kDefaultSection && section_->contains(key))
            throw EnvironFileError(format("line %i: \"%s\" is defined twice in section \"%s\"", lineno, key,
                                          section_name_));
        option_ = key;
        value_lines_ = {strip(value.substr(delimiter + 1))};
    }

    void finish_value() {
        // The rstrip drops the blank lines gathered between the value and whatever came next.
        if (option_) section_->set(*option_, rstrip(join(value_lines_, "\n")));
        option_.reset();
        value_lines_.clear();
    }

    IniData& data_;
    Section* section_ = nullptr;
    std::string section_name_;
    std::optional<std::string> option_;
    std::vector<std::string> value_lines_;
    std::size_t indent_ = 0;
};

// Concerns a single key: resolve_environ_ini() catches it and turns it into a warning.
QUENZO_DECLARE_ERROR(ReferenceError, Error, "");

// Substitutes "${NAME}", "${Section:key}" and "$$" in a value of `section`.
void substitute(const IniData& data, const std::string& section, std::string_view rest, int depth,
                std::string& out) {
    // A key's own value is depth 1, so nine references in a row still resolve and the tenth, at
    // depth 11, fails.
    if (depth > kMaxReferenceDepth) throw ReferenceError("references nest too deep or refer to themselves");
    while (!rest.empty()) {
        auto dollar = rest.find('$');
        out.append(rest.substr(0, dollar));
        if (dollar == std::string_view::npos) return;
        rest.remove_prefix(dollar);
        if (rest.substr(0, 2) == "$$") {
            out.push_back('$');
            rest.remove_prefix(2);
            continue;
        }
        auto close = rest.find('}');
        // A close of 2 means an empty name, "${}".
        if (rest.substr(0, 2) != "${" || close == std::string_view::npos || close == 2)
            throw ReferenceError(format("\"$\" must be followed by \"$\" or \"{name}\" in \"%s\"", rest));
        // For "${HOME}/bin" the brace closes at 6, so the name is the 4 characters from position 2
        // and "/bin" remains.
        auto path = split(rest.substr(2, close - 2), ":");
        rest.remove_prefix(close + 1);
        if (path.size() > 2) throw ReferenceError(format("more than one \":\" in \"${%s}\"", join(path, ":")));
        std::string target_section = path.size() == 2 ? path[0] : section;
        // Without a section the lookup starts in the current one, so "PATH = ./bin:${PATH}" finds
        // itself and ends at the depth limit; "${DEFAULT:PATH}" reaches the value in the defaults.
        std::optional<std::string> value = data.get(target_section, path.back());
        if (!value) throw ReferenceError(format("\"${%s}\" is not defined", join(path, ":")));
        // References inside the found value are resolved from the section named in the reference,
        // not from the one that referred to it.
        substitute(data, target_section, *value, depth + 1, out);
    }
}

std::string normalise_path(const std::string& path) {
    // Lexical, as the rewrite must not depend on what exists on disk.
    GCharPtr canonical(g_canonicalize_filename(path.c_str(), "/"));
    return canonical.get();
}

}  // namespace

std::string rewrite_relative_paths(std::string_view value, const std::string& install_folder) {
    std::vector<std::string> elements = split(value, G_SEARCHPATH_SEPARATOR_S);
    for (auto& element : elements) {
        // Only these prefixes count: with the folder "/opt/q", "./bin:/usr/bin" becomes
        // "/opt/q/bin:/usr/bin", while "bin" or a lone "." stays as it is.
        for (const char* prefix : {"./", "../", ".\\", "..\\"}) {
            if (element.rfind(prefix, 0) == 0) {
                element = normalise_path(install_folder + "/" + element);
                break;
            }
        }
    }
    return join(elements, G_SEARCHPATH_SEPARATOR_S);
}

EnvironSettings resolve_environ_ini(std::string_view text, const EnvironmentList& environment,
                                    const std::string& install_folder) {
    IniData data;
    // Doubling the "$" keeps environment values literal: "a$b" is stored as "a$$b" and
    // substitute() turns it back into "a$b".
    for (const auto& [name, value] : environment) data.defaults.set(name, replace_all(value, "$", "$$"));
    IniReader(data).read(text);

    EnvironSettings settings;
    const Section* section = data.sections.get(kEnvironmentSection);
    if (!section) {
        settings.warnings.push_back("environ.ini has no section \"Environment\"; it is ignored");
        return settings;
    }
    // Starting from the defaults lets keys of the section replace them, and brings unchanged
    // variables into the result too.
    Section merged = data.defaults;
    for (const auto& [key, value] : *section) merged.set(key, value);
    for (const auto& [key, raw] : merged) {
        // Fresh for each key, as a failed substitution may leave the part expanded so far in it.
        std::string value;
        try {
            substitute(data, kEnvironmentSection, raw, 1, value);
        } catch (const ReferenceError& e) {
            settings.warnings.push_back(format("environ.ini: %s is not set: %s", key, e.msg()));
            continue;
        }
        settings.variables.emplace_back(key, rewrite_relative_paths(value, install_folder));
    }
    return settings;
}

bool apply_environ_ini(const std::string& install_folder) {
    std::string path = install_folder + "/environ.ini";
    if (!g_file_test(path.c_str(), G_FILE_TEST_IS_REGULAR)) return false;
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    // An empty file passes this test and later yields the warning about the missing section.
    if (!in) throw EnvironFileError(format("Could not read %s", path));

    EnvironmentList environment;
    GStrvPtr environ_list(g_get_environ());
    for (gchar** entry = environ_list.get(); entry && *entry; ++entry) {
        // Splits once only, so "A=b=c" keeps "b=c" as its value; entries without "=" are left out.
        auto parts = split(*entry, "=", 1);
        if (parts.size() == 2) environment.emplace_back(parts[0], parts[1]);
    }

    EnvironSettings settings;
    try {
        settings = resolve_environ_ini(buffer.str(), environment, install_folder);
    } catch (const EnvironFileError& e) {
        throw EnvironFileError(format("Could not read %s: %s", path, e.msg()));
    }
    for (const auto& warning : settings.warnings) environ_ini_log.warning("%s", warning);
    // The process environment changes only from here on, after the whole file was read. g_setenv()
    // is not thread-safe, so this belongs before other threads start.
    for (const auto& [name, value] : settings.variables) {
        // g_setenv() does not accept an empty name or one with "=", so these are caught first; a
        // failure is logged and the remaining variables are still set.
        if (name.empty() || name.find('=') != std::string::npos || !g_setenv(name.c_str(), value.c_str(), TRUE))
            environ_ini_log.warning("environ.ini: cannot set environment variable \"%s\"", name);
    }
    return true;
}

}  // namespace quenzo
