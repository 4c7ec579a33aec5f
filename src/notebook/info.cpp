/*
 * Keeps the user's list of known notebooks and turns interwiki links into URLs. A load goes from
 * the lines of the list file through one of two parsers into shared records, which are then
 * refreshed from each notebook's own configuration and written back when that alters the file's
 * text. Records are compared by URI, so a path must be turned into a URI before it is matched
 * against the list. The lookups at the end build a fresh list whenever they need one, so a plain
 * name or link lookup can read several files and even write one.
 */
#include "notebook/info.h"

#include <glib.h>

#include <stdexcept>

#include "base/errors_report.h"
#include "base/i18n.h"
#include "base/log.h"
#include "base/regex.h"
#include "base/strings.h"
#include "config/bookkeeping.h"
#include "config/manager.h"
#include "newfs/local.h"
#include "notebook/notebook_config.h"
#include "parse/encode.h"
#include "parse/links.h"

namespace quenzo {

namespace {

const Logger info_log("quenzo.notebook");

constexpr std::string_view NOTEBOOK_LIST_FILE = "notebooks.list";
constexpr std::string_view URLS_LIST_FILE = "urls.list";
constexpr std::string_view LIST_SECTION = "NotebookList";
constexpr std::string_view DEFAULT_KEY = "Default";
constexpr std::string_view OLD_DEFAULT_NAME = "_default_";

bool is_non_file_url(std::string_view text) {
    return is_url_re().match(text).has_value() && !text.starts_with("file://");
}

// A "file://" URI for a path or file URI; other URLs as they are.
std::string location_as_uri(std::string_view location) {
    if (is_non_file_url(location)) return std::string(location);
    return FilePath(location).uri();
}

// An empty text and a value of another type both count as absent, which is what lets callers fall
// back to a default such as the folder's name.
std::optional<std::string> optional_text(const Value& value) {
    if (value.is_string() && !value.as_string().empty()) return value.as_string();
    return std::nullopt;
}

// g_ascii_strtod ignores the locale, so "1.5" reads the same where the decimal sign is a comma.
// The whole text has to be a number: "12abc" stops at "a" and gives nullopt, as does a text where
// nothing could be read.
std::optional<double> optional_number(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    gchar* end = nullptr;
    double number = g_ascii_strtod(text->c_str(), &end);
    if (end == text->c_str() || *end != '\0') return std::nullopt;
    return number;
}

// Reading a key that may be absent, as text; "", "None" and "null" are absent.
std::optional<std::string> text_key(ConfigDict& section, const std::string& key) {
    // The key is defined with a null default before it is read, so an absent key reads as null.
    section.define(key, std::make_shared<String>(Value()));
    return optional_text(section.get(key));
}

// A record for a location read from the list file; a damaged location
// fails the whole load rather than losing entries on the next write.
NotebookInfoPtr list_record(const std::string& location, std::optional<std::string> name = std::nullopt,
                            std::optional<std::string> icon = std::nullopt, std::optional<double> mtime = std::nullopt,
                            std::optional<std::string> interwiki = std::nullopt) {
    // The record's constructor throws std::invalid_argument for a path it cannot take. It becomes
    // the list's own error here, which the list's constructor lets through, so no write follows a
    // damaged load.
    try {
        return std::make_shared<NotebookInfo>(location, std::move(name), std::move(icon), mtime,
                                              std::move(interwiki));
    } catch (const std::invalid_argument&) {
        throw NotebookListError(format("Not a valid notebook location: %s", location));
    }
}

std::string without_line_end(std::string_view line) { return rstrip(line, "\r\n"); }

// A line of the sectioned layouts that carries a location without "N=".
bool is_bare_line(std::string_view line) {
    // A "=" anywhere in the line makes it an ordinary key line, even when it is part of a path.
    if (is_blank(line) || line.find('=') != std::string_view::npos) return false;
    const std::string start = lstrip(line);
    return !start.starts_with("[") && !start.starts_with("#");
}

// The blank-separated fields of a line of the oldest layout; a backslash
// takes the next character into the field.
std::vector<std::string> escaped_fields(std::string_view line) {
    std::vector<std::string> fields;
    std::string field;
    bool in_field = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (c == ' ' || c == '\t') {
            if (in_field) fields.push_back(std::move(field));
            field.clear();
            in_field = false;
            continue;
        }
        if (c == '\\') {
            if (++i >= line.size()) break;
            c = line[i];
        }
        field.push_back(c);
        in_field = true;
    }
    if (in_field) fields.push_back(std::move(field));
    return fields;
}

// A value on one line of the list file: a line break inside would start a
// line of its own and could inject entries.
std::string one_line(const std::optional<std::string>& value) {
    // "None" is one of the spellings text_key reads back as absent, so an unset value survives a
    // write and a load.
    if (!value) return "None";
    std::string text = replace_all(*value, "\r", " ");
    return replace_all(text, "\n", " ");
}

// The form in which configured keys and names are compared: "My Notes" becomes "My_Notes" and then
// "my_notes".
std::string lower_key(std::string_view text) { return utf8_lower(create_valid_interwiki_key(text)); }

// Each "{NAME}" becomes the page as written and each "{URL}" the encoded
// page, in one pass, so that text put in is never substituted again.
std::string expand_url_template(std::string_view url_template, std::string_view page) {
    static const Regex placeholder(R"(\{NAME\}|\{URL\})");
    return placeholder.replace(url_template, [page](const RegexMatch& match) {
        return match.str() == "{NAME}" ? std::string(page) : url_encode(page, URL_ENCODE_PATH);
    });
}

// The URL template for the key from the first "urls.list" that has it.
std::optional<std::string> url_template_for(std::string_view key) {
    // Only the lower case is needed on this side, since interwiki_link has already tested the key;
    // the keys in the file go through the full lower_key.
    const std::string wanted = utf8_lower(key);
    for (const auto& file : XDGConfigFileIter(URLS_LIST_FILE)) {
        for (const auto& raw : file->readlines()) {
            const std::string line = without_line_end(raw);
            if (line.starts_with("#") || is_blank(line)) continue;
            // Stripping first keeps a leading blank from being taken for the end of the key. The
            // entry is then cut at its first blank, and the blanks before the template are
            // stripped as well. A line with a key and nothing after it is skipped, and the search
            // goes on.
            const std::string entry = strip(line);
            const auto blank = entry.find_first_of(" \t");
            if (blank == std::string::npos) continue;
            if (lower_key(entry.substr(0, blank)) == wanted) return strip(entry.substr(blank));
        }
    }
    return std::nullopt;
}

}  // namespace

std::string create_valid_interwiki_key(std::string_view name) {
    static const Regex not_allowed(R"([^\w+\-.])");
    std::string key = not_allowed.replace(name, "_");
    // The first character is tested after the replacement, so "-a b" becomes "-a_b" and then
    // "_a_b".
    if (!key.empty() && (key.front() == '-' || key.front() == '.')) key.front() = '_';
    return key;
}

// --- NotebookInfo ---------------------------------------------------------------------

NotebookInfo::NotebookInfo(std::string_view uri, std::optional<std::string> name, std::optional<std::string> icon,
                           std::optional<double> mtime, std::optional<std::string> interwiki)
    : name(std::move(name)), mtime(mtime), interwiki(std::move(interwiki)) {
    // A non-file URL gets neither a user path nor a default name, so location() falls back to the
    // URL itself.
    if (is_non_file_url(uri)) {
        this->uri = std::string(uri);
    } else {
        FilePath path(uri);
        this->uri = path.uri();
        userpath = path.userpath();
        // The member has to be named through "this": the parameter of the same name has already
        // been moved from.
        if (!this->name) this->name = path.basename();
    }
    // This comes last because set_icon resolves a relative icon against the folder, which is
    // derived from the URI set above.
    set_icon(std::move(icon));
}

// The section is const, so no key is defined here, unlike in text_key. The modification time has
// to be stored as text too; a value of another type counts as absent.
NotebookInfo NotebookInfo::from_section(std::string_view uri, const ConfigDict& section) {
    auto text = [&section](std::string_view key) { return optional_text(section.get(key)); };
    return NotebookInfo(uri, text("name"), text("icon"), optional_number(text("mtime")), text("interwiki"));
}

std::optional<FilePath> NotebookInfo::folder() const {
    if (is_non_file_url(uri)) return std::nullopt;
    return FilePath(uri);
}

void NotebookInfo::set_icon(std::optional<std::string> path) {
    icon_path = std::move(path);
    // The old icon is dropped first, so a path that cannot be resolved leaves no icon of an
    // earlier setting behind. The configured path stays in icon_path even then, and dump() writes
    // it back unchanged.
    icon.reset();
    if (!icon_path) return;
    try {
        auto notebook_folder = folder();
        // For a notebook in "/data/Notes", "icon.png" resolves to the URI of
        // "/data/Notes/icon.png". A notebook without a local folder has nothing to resolve
        // against, so its icon path has to stand by itself.
        icon = (notebook_folder ? notebook_folder->get_abspath(*icon_path) : FilePath(*icon_path)).uri();
    } catch (const std::invalid_argument&) {
        info_log.info("Not a valid path for notebook icon: %s", *icon_path);
    }
}

// False means that the record was left as it was: the URL is not local, the configuration file is
// absent, or its time is the one already seen.
bool NotebookInfo::update() {
    auto notebook_folder = folder();
    if (!notebook_folder) return false;
    LocalFolder local(*notebook_folder);
    FilePtr config_file = local.file(NOTEBOOK_CONFIG_FILE);
    if (!config_file->exists()) return false;
    const double file_mtime = config_file->mtime();
    // The test is for any difference, not for a later time, so putting back an older configuration
    // file is noticed as well. A record without a time is always read.
    if (mtime && *mtime == file_mtime) return false;

    NotebookConfig config(config_file);
    const ConfigDict& properties = config.properties();
    // A name removed from the configuration gives way to the folder's name, while a removed
    // interwiki key or icon becomes absent, even if the list file had one.
    name = optional_text(properties.get("name")).value_or(local.basename());
    interwiki = optional_text(properties.get("interwiki"));
    set_icon(optional_text(properties.get("icon")));
    // The time was taken before the configuration was read, so a change during the read shows up
    // as a difference next time. It is stored last: if reading throws, the next update() tries
    // again.
    mtime = file_mtime;
    return true;
}

// parse() uses the INI reader on lines in memory only for reading, so a call here is a programming
// error.
void VirtualFile::writelines(const std::vector<std::string>&) {
    throw std::logic_error("A VirtualFile cannot be written");
}

// --- NotebookInfoList -------------------------------------------------------------------

NotebookInfoList::NotebookInfoList(std::shared_ptr<ConfigFile> file) : file_(std::move(file)) {
    // Outside the try block on purpose: a NotebookListError has to reach the caller, while a
    // failed refresh below still leaves a usable list.
    read();
    try {
        update();
    } catch (...) {
        info_log.error("Exception while loading notebook list:\n%s", describe_failure(std::current_exception()));
    }
}

void NotebookInfoList::read() {
    records_.clear();
    // The default is cleared along with the records, as it would otherwise point to a record that
    // is no longer in the list.
    default_.reset();
    const auto lines = file_->readlines(false);
    if (lines.empty()) return;
    if (lines.front().starts_with("[NotebookList]"))
        parse(lines);
    else
        parse_old_format(lines);
}

// Bare locations and unnumbered sections are first numbered in order of appearance, so one reading
// serves both layouts. With "~/Notes" and "~/Work" under the list header, the lines become
// "1=~/Notes" and "2=~/Work", and the first "[Notebook]" becomes "[Notebook 1]", which belongs to
// entry 1. Lines that already carry a number pass through unchanged.
void NotebookInfoList::parse(const std::vector<std::string>& lines) {
    std::vector<std::string> rewritten;
    int section_number = 0;
    int entry_number = 0;
    for (const auto& raw : lines) {
        const std::string line = without_line_end(raw);
        if (strip(line) == "[Notebook]")
            rewritten.push_back(format("[Notebook %i]", ++section_number));
        else if (is_bare_line(line))
            rewritten.push_back(format("%i=", ++entry_number) + line);
        else
            rewritten.push_back(line);
    }

    INIConfigFile ini(std::make_shared<VirtualFile>(std::move(rewritten)));
    ConfigDict& list = ini[LIST_SECTION];
    std::vector<std::string> keys;
    // The keys are copied before any is read, because text_key defines keys in the same section
    // and the loop must not walk over something that is being changed.
    for (const auto& [key, value] : list.kept_input()) keys.push_back(key);

    const std::optional<std::string> default_location = text_key(list, std::string(DEFAULT_KEY));
    for (const auto& key : keys) {
        if (key == DEFAULT_KEY) continue;
        const std::optional<std::string> location = text_key(list, key);
        if (!location) continue;  // an entry without location names no notebook
        const std::string section_name = "Notebook " + key;
        if (ini.contains(section_name)) {
            ConfigDict& section = ini[section_name];
            // Details are used only if the section repeats the entry's location, letter for
            // letter. After an edit by hand that shifted the numbers, a section would otherwise
            // give its name and icon to another notebook. An entry without a matching section
            // keeps just its location, and update() fills in the rest.
            if (text_key(section, "uri") == location) {
                append(list_record(*location, text_key(section, "name"), text_key(section, "icon"),
                                   optional_number(text_key(section, "mtime")), text_key(section, "interwiki")));
                continue;
            }
        }
        append(list_record(*location));
    }
    // The default is set after all entries are in, so set_default can find its record. Done
    // earlier, it would add a record of its own and the entry would then appear twice.
    if (default_location) set_default(*default_location);
}

// All lines are collected before any is used, because a default line can refer to a notebook named
// further down. "_default_ Notes" followed by "Notes ~/Notes" makes "~/Notes" the default. The
// names serve only for this reference; the records start with the folder's name.
void NotebookInfoList::parse_old_format(const std::vector<std::string>& lines) {
    std::vector<std::pair<std::string, std::string>> entries;  // (name, path)
    for (const auto& raw : lines) {
        const std::string line = without_line_end(raw);
        if (is_blank(line) || lstrip(line).starts_with("#")) continue;
        auto fields = escaped_fields(line);
        // A line that does not split into exactly two fields is skipped, and the load goes on.
        if (fields.size() != 2) continue;
        entries.emplace_back(std::move(fields[0]), std::move(fields[1]));
    }

    std::optional<std::string> default_path;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& [name, path] = entries[i];
        if (name != OLD_DEFAULT_NAME) {
            append(list_record(path));
            continue;
        }
        // The value names a later notebook line, or else is the path itself.
        default_path = path;
        for (std::size_t j = i + 1; j < entries.size(); ++j) {
            if (entries[j].first == path) {
                default_path = entries[j].second;
                break;
            }
        }
    }
    // With several default lines the last one wins. It is applied after the records exist, for the
    // same reason as in parse().
    if (default_path) set_default(*default_path);
}

void NotebookInfoList::write() {
    // Kept by the program for itself: a notebook opens, and the chooser
    // goes on, also when the list cannot be saved.
    bookkeeping_writes().write(file_->file()->path(), tr("the list of notebooks"),
                               [this] { file_->writelines(dump()); });
}

// The number ties a location line to its section: record 0 is written as "1=" and "[Notebook 1]".
// Both places use location(), which parse() relies on when it compares them as text. Without a
// default, "Default=" stays empty and reads back as absent.
std::vector<std::string> NotebookInfoList::dump() const {
    std::vector<std::string> lines{"[NotebookList]\n",
                                   "Default=" + (default_ ? one_line(default_->location()) : std::string()) + "\n"};
    for (std::size_t i = 0; i < records_.size(); ++i)
        lines.push_back(format("%i=", static_cast<int>(i + 1)) + one_line(records_[i]->location()) + "\n");
    for (std::size_t i = 0; i < records_.size(); ++i) {
        const NotebookInfo& info = *records_[i];
        lines.push_back("\n");
        lines.push_back(format("[Notebook %i]\n", static_cast<int>(i + 1)));
        lines.push_back("uri=" + one_line(info.location()) + "\n");
        lines.push_back("name=" + one_line(info.name) + "\n");
        lines.push_back("interwiki=" + one_line(info.interwiki) + "\n");
        lines.push_back("icon=" + one_line(info.icon_path) + "\n");
    }
    return lines;
}

// Every record gets its turn even after one has changed. An exception from a record ends the loop,
// and then nothing is written.
bool NotebookInfoList::update() {
    bool changed = false;
    for (const auto& info : records_)
        if (info->update()) changed = true;
    // The file holds no modification times, so every load refreshes; most
    // refreshes change nothing that is written, and then the file stays.
    if (changed && dump() != file_->readlines(false)) write();
    return changed;
}

void NotebookInfoList::set_default(std::string_view uri) {
    std::string wanted;
    try {
        // The text is turned into a URI because records compare by URI; "~/Notes" then finds the
        // record whichever way its location was spelled.
        wanted = location_as_uri(uri);
    } catch (const std::invalid_argument&) {
        throw NotebookListError(format("Not a valid notebook location: %s", uri));
    }
    for (const auto& info : records_) {
        if (*info == wanted) {
            default_ = info;
            return;
        }
    }
    // The list and default_ share one record, so a later refresh shows in both. Nothing is saved
    // here; that is left to the caller.
    default_ = std::make_shared<NotebookInfo>(wanted);
    records_.insert(records_.begin(), default_);
}

NotebookInfoPtr NotebookInfoList::get_by_name(std::string_view name) const {
    // The exact pass runs over the whole list first. With records "Notes" and "notes", the name
    // "notes" gives the second, although the first also matches in lower case.
    for (const auto& info : records_)
        if (info->name && *info->name == name) return info;
    const std::string lower = utf8_lower(name);
    for (const auto& info : records_)
        if (info->name && utf8_lower(*info->name) == lower) return info;
    return nullptr;
}

NotebookInfoPtr NotebookInfoList::get_interwiki(std::string_view key) const {
    if (!is_interwiki_keyword_re().full_match(key))
        throw InterwikiKeyError(format("Not a valid interwiki key: %s", key));
    const std::string wanted = utf8_lower(key);
    // A name match is only remembered, since a later record may have the key itself. If the first
    // record is named "wiki" and the second has the interwiki key "wiki", the second is returned.
    NotebookInfoPtr by_name;
    for (const auto& info : records_) {
        if (info->interwiki && lower_key(*info->interwiki) == wanted) return info;
        if (!by_name && info->name && lower_key(*info->name) == wanted) by_name = info;
    }
    return by_name;
}

void NotebookInfoList::insert(std::size_t position, NotebookInfoPtr info) {
    // A position past the end appends: 9 in a list of three inserts at 3. Without this the
    // iterator would point outside the vector.
    if (position > records_.size()) position = records_.size();
    records_.insert(records_.begin() + static_cast<std::ptrdiff_t>(position), std::move(info));
}

// The text is compared as it is, without the conversion set_default makes, so a "~" path does not
// match a record of a local folder.
std::optional<std::size_t> NotebookInfoList::index(std::string_view uri) const {
    for (std::size_t i = 0; i < records_.size(); ++i)
        if (*records_[i] == uri) return i;
    return std::nullopt;
}

// --- Lookups ----------------------------------------------------------------------------

NotebookInfoList get_notebook_list() {
    return NotebookInfoList(ConfigManager().get_config_file(NOTEBOOK_LIST_FILE));
}

NotebookInfoPtr resolve_notebook(std::string_view text, const std::optional<FilePath>& pwd) {
    // SEP is tested besides "/" for platforms that have another separator. A folder in `pwd` given
    // by its bare name is looked up as a notebook name; "./Notes" makes it a location.
    if (text.find('/') != std::string_view::npos || text.find(SEP) != std::string_view::npos) {
        // URLs are handled before `pwd` comes in, as they must not be resolved as paths below it.
        if (is_url_re().match(text)) return std::make_shared<NotebookInfo>(text);
        if (pwd) return std::make_shared<NotebookInfo>(pwd->get_abspath(text).path());
        return std::make_shared<NotebookInfo>(text);
    }
    // The list is a temporary, but the returned pointer shares ownership and keeps the record
    // alive.
    return get_notebook_list().get_by_name(text);
}

NotebookInfoPtr get_notebook_info(const FilePath& folder) {
    if (!LocalFolder(folder).file(NOTEBOOK_CONFIG_FILE)->exists()) return nullptr;
    auto info = std::make_shared<NotebookInfo>(folder.path());
    // The new record has no modification time yet, so this call reads the configuration instead of
    // taking it as already seen.
    info->update();
    return info;
}

std::optional<std::string> interwiki_link(std::string_view link) {
    // The link is cut at the first "?", and further ones belong to the page: "wiki?a?b" has the
    // key "wiki" and the page "a?b".
    const auto question = link.find('?');
    if (question == std::string_view::npos) throw std::invalid_argument("Not an interwiki link: " + std::string(link));
    const std::string_view key = link.substr(0, question);
    const std::string_view page = link.substr(question + 1);
    // Tested before the lookup because get_interwiki throws for such a key, while a link with one
    // is simply unresolved here.
    if (!is_interwiki_keyword_re().full_match(key)) return std::nullopt;

    std::optional<std::string> url_template;
    // A known notebook goes before "urls.list", so a notebook with the same key hides the web
    // address.
    if (NotebookInfoPtr notebook = get_notebook_list().get_interwiki(key))
        url_template = "quenzo+" + notebook->uri + "?{NAME}";
    else
        url_template = url_template_for(key);
    if (!url_template) return std::nullopt;

    // The placeholder is added to the template instead of the page itself, so the encoding stays
    // in expand_url_template alone.
    if (url_template->find("{NAME}") == std::string::npos && url_template->find("{URL}") == std::string::npos)
        *url_template += "{URL}";
    return expand_url_template(*url_template, page);
}

}  // namespace quenzo
