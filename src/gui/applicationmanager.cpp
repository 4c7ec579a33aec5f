/*
 * Finds, lists, creates and assigns the applications that open a type, working on desktop entry
 * files and the association files that map types to desktop ids. application_dirs() and
 * association_files() fix the search order, and the lookups walk them from first to last, so
 * earlier folders and files win. Defaults are remembered in a cache shared by the whole process,
 * which set_default_application() updates and clear_cache() empties. Changes are written to the
 * user's own files by update_association_file(), which edits one key and keeps the other lines.
 */
#include "gui/applicationmanager.h"

#include <glib.h>

#include <cstdlib>
#include <set>
#include <stdexcept>

#include "base/log.h"
#include "base/strings.h"
#include "config/basedirs.h"
#include "newfs/local.h"
#include "newfs/mimetype.h"

namespace quenzo::gui {

namespace {

const Logger applicationmanager_log("quenzo.gui.applications");

bool is_file(const std::string& path) { return g_file_test(path.c_str(), G_FILE_TEST_IS_REGULAR); }

// A missing file reads as no lines, so callers can go through optional files without testing for
// them.
std::vector<std::string> read_lines(const std::string& path) {
    LocalFile file{FilePath(path)};
    if (!file.exists()) return {};
    return file.readlines();
}

// Where a desktop id may live inside one folder: the id, then the id with
// its first one, two, ... hyphens taken as sub-folders ("kde4-kate.desktop"
// as "kde4/kate.desktop").
std::vector<std::string> id_candidates(const std::string& id) {
    // The replacements add up from left to right: "a-b-c.desktop" gives "a-b-c.desktop",
    // "a/b-c.desktop" and "a/b/c.desktop", but never "a-b/c.desktop".
    std::vector<std::string> candidates{id};
    std::string path = id;
    for (std::size_t pos = path.find('-'); pos != std::string::npos; pos = path.find('-', pos + 1)) {
        path[pos] = '/';
        candidates.push_back(path);
    }
    return candidates;
}

// The id as written is tried before its sub-folder forms. Empty means not found.
std::string find_in_folder(const std::string& folder, const std::string& id) {
    for (const auto& candidate : id_candidates(id)) {
        std::string path = folder + "/" + candidate;
        if (is_file(path)) return path;
    }
    return {};
}

// The first folder that holds the id wins, so the order of `folders` decides which of several
// entries with one id is used. A new object is made on each call; null means not found.
DesktopEntryPtr find_desktop_entry(const std::string& id, const std::vector<std::string>& folders) {
    for (const auto& folder : folders)
        if (auto path = find_in_folder(folder, id); !path.empty()) return std::make_shared<DesktopEntryFile>(path);
    return nullptr;
}

// Can be applied twice without harm: "editor" becomes "editor.desktop", which stays as it is.
std::string desktop_id(std::string_view name) {
    std::string id(name);
    if (!id.ends_with(".desktop")) id += ".desktop";
    return id;
}

// The ids of an association line "type=a.desktop;b.desktop;", or nothing
// when the line is not about the type.
std::optional<std::vector<std::string>> line_ids(const std::string& line, const std::string& mimetype) {
    // The "=" belongs to the comparison, so that "text/x-c" does not match a line for
    // "text/x-c++src".
    if (!line.starts_with(mimetype + "=")) return std::nullopt;
    std::vector<std::string> ids;
    for (const auto& id : split(strip(line.substr(line.find('=') + 1)), ";")) {
        std::string trimmed = strip(id);
        // The closing ";" yields an empty last piece, which is dropped. A line without any id
        // gives an empty list, which is different from no match.
        if (!trimmed.empty()) ids.push_back(trimmed);
    }
    return ids;
}

// A null entry is an answer too: it records that no default was found, which saves reading the
// files again.
std::map<std::string, DesktopEntryPtr>& default_cache() {
    static std::map<std::string, DesktopEntryPtr> cache;
    return cache;
}

std::string user_mimeapps() { return basedirs()->XDG_CONFIG_HOME->path() + "/mimeapps.list"; }

// Windows ignores the program name and macOS replaces it by "open". If the program cannot be run,
// the web browser opener takes its place, so the result is never null.
ApplicationPtr fallback_program(const char* program) {
#if defined(G_OS_WIN32)
    (void)program;
    return std::make_shared<StartFile>();
#else
#  if defined(__APPLE__)
    program = "open";
#  endif
    auto application = std::make_shared<Application>(std::vector<std::string>{program});
    if (application->tryexec()) return application;
    return std::make_shared<WebBrowser>();
#endif
}

}  // namespace

// The order is the precedence: the folders from data_dirs() first, then the user's applications,
// then the system's.
std::vector<std::string> ApplicationManager::application_dirs() {
    std::vector<std::string> folders;
    for (const auto& folder : data_dirs("applications")) folders.push_back(folder->path());
    auto dirs = basedirs();
    folders.push_back(dirs->XDG_DATA_HOME->path() + "/applications");
    for (const auto& folder : dirs->XDG_DATA_DIRS) folders.push_back(folder->path() + "/applications");
    return folders;
}

// Only existing files are returned, strongest first: configuration folders before data folders,
// the user's before the system's, with the defaults.list files at the end.
std::vector<std::string> ApplicationManager::association_files() {
    auto dirs = basedirs();
    std::vector<std::string> folders{dirs->XDG_CONFIG_HOME->path()};
    for (const auto& folder : dirs->XDG_CONFIG_DIRS) folders.push_back(folder->path());
    folders.push_back(dirs->XDG_DATA_HOME->path() + "/applications");
    for (const auto& folder : dirs->XDG_DATA_DIRS) folders.push_back(folder->path() + "/applications");

    std::vector<std::string> desktops;
    // With "Foo:Bar" each folder is asked for foo-mimeapps.list, then bar-mimeapps.list, then the
    // general mimeapps.list.
    if (const char* current = std::getenv("XDG_CURRENT_DESKTOP"))
        for (const auto& name : split(current, ":"))
            if (!name.empty()) desktops.push_back(utf8_lower(name));

    std::vector<std::string> files;
    for (const auto& folder : folders) {
        for (const auto& desktop : desktops)
            if (auto path = folder + "/" + desktop + "-mimeapps.list"; is_file(path)) files.push_back(path);
        if (auto path = folder + "/mimeapps.list"; is_file(path)) files.push_back(path);
    }
    for (const auto& folder : application_dirs())
        if (auto path = folder + "/defaults.list"; is_file(path)) files.push_back(path);
    return files;
}

void ApplicationManager::clear_cache() { default_cache().clear(); }

// Desktop entries are tried before the built-in names, so an entry file of the same name takes
// precedence. Null when neither is found.
ApplicationPtr ApplicationManager::get_application(std::string_view name) {
    if (auto entry = find_desktop_entry(desktop_id(name), application_dirs())) return entry;
    if (name == WEBBROWSER_NAME) return std::make_shared<WebBrowser>();
    if (name == STARTFILE_NAME) return std::make_shared<StartFile>();
    return nullptr;
}

// The first id that leads to an application wins. Ids of applications that are not found are
// passed over, and the search goes on with the next id, line and file.
ApplicationPtr ApplicationManager::get_default_application(const std::string& mimetype) {
    auto& cache = default_cache();
    if (auto it = cache.find(mimetype); it != cache.end()) {
        // A cached entry is good only while its file exists; once that is deleted, the search
        // starts afresh. A cached null is returned as it stands.
        if (!it->second || is_file(it->second->path())) return it->second;
        cache.erase(it);
    }
    DesktopEntryPtr answer;
    for (const auto& path : association_files()) {
        bool in_section = false;
        for (const auto& line : read_lines(path)) {
            if (line.starts_with("[Default Applications]")) {
                in_section = true;
                continue;
            }
            if (!in_section) continue;
            // The next section header ends the search in this file only.
            if (line.starts_with("[")) break;
            auto ids = line_ids(line, mimetype);
            if (!ids) continue;
            for (const auto& id : *ids) {
                auto application = get_application(id);
                if (!application) continue;
                // The built-in openers answer without being cached: they
                // have no file that could go away.
                answer = std::dynamic_pointer_cast<const DesktopEntryFile>(application);
                if (!answer) return application;
                break;
            }
            if (answer) break;
        }
        if (answer) break;
    }
    // A fruitless search is stored as null, so an association added by another program goes
    // unnoticed until the cache is cleared.
    cache[mimetype] = answer;
    return answer;
}

// A null entry takes the type's line out of the user's file. With an entry, the whole line is
// replaced, so earlier ids for the type are not kept behind the new one.
void ApplicationManager::set_default_application(const std::string& mimetype,
                                                 const std::shared_ptr<const DesktopEntryDict>& entry) {
    auto file = std::dynamic_pointer_cast<const DesktopEntryFile>(entry);
    default_cache()[mimetype] = file;
    std::optional<std::string> value;
    if (entry) value = desktop_id(entry->key());
    update_association_file(user_mimeapps(), "[Default Applications]", mimetype, value, true);
}

// Collects entries in order of precedence, each id once. Association files come first, then the
// mimeinfo.cache of each folder.
std::vector<DesktopEntryPtr> ApplicationManager::list_applications(const std::string& mimetype, bool nodisplay) {
    std::vector<DesktopEntryPtr> result;
    std::set<std::string> seen, removed;
    auto folders = application_dirs();
    // An id is marked as seen only when its entry was found, so an id that fails here can still be
    // found by a later search.
    auto take = [&](const std::vector<std::string>& ids, const std::vector<std::string>& search) {
        for (const auto& id : ids) {
            if (seen.contains(id) || removed.contains(id)) continue;
            if (auto entry = find_desktop_entry(id, search)) {
                result.push_back(entry);
                seen.insert(id);
            }
        }
    };

    for (const auto& path : association_files()) {
        std::string section;
        for (const auto& line : read_lines(path)) {
            if (line.starts_with("[")) {
                section = strip(line);
                continue;
            }
            auto ids = line_ids(line, mimetype);
            if (!ids) continue;
            if (section == "[Default Applications]" || section == "[Added Associations]")
                take(*ids, folders);
            else if (section == "[Removed Associations]")
                removed.insert(ids->begin(), ids->end());
        }
    }
    for (const auto& folder : folders) {
        // Ids from a folder's cache are looked up in that folder alone, not in the whole search
        // path.
        for (const auto& line : read_lines(folder + "/mimeinfo.cache"))
            if (auto ids = line_ids(line, mimetype)) take(*ids, {folder});
    }
    // Applications for HTML pages are also offered for web links, after those that name the
    // scheme. The inner call asks for "text/html" and so goes no deeper.
    if (mimetype == "x-scheme-handler/http" || mimetype == "x-scheme-handler/https") {
        for (const auto& entry : list_applications("text/html", nodisplay)) {
            std::string id = desktop_id(entry->key());
            if (seen.contains(id) || removed.contains(id)) continue;
            seen.insert(id);
            result.push_back(entry);
        }
    }
    // Filtered at the end, so a hidden entry still holds its id and a weaker folder's entry with
    // that id does not show up in its place.
    if (!nodisplay) std::erase_if(result, [](const DesktopEntryPtr& e) { return e->nodisplay(); });
    return result;
}

// Writes a new entry file into the user's applications folder and never reuses an existing file
// name.
DesktopEntryPtr ApplicationManager::create(const std::string& mimetype, const std::string& name,
                                           const std::string& exec,
                                           const std::vector<std::pair<std::string, std::string>>& extra) {
    std::string folder = basedirs()->XDG_DATA_HOME->path() + "/applications";
    std::string basename = cleanup_filename(utf8_lower(name)) + "-usercreated.desktop";
    for (int n = 1; is_file(folder + "/" + basename); ++n) {
        if (n > 1000) throw std::runtime_error("Could not find a free name for a new desktop entry");
        // The 8 is the length of ".desktop". Numbers are appended to the last name tried:
        // "editor-usercreated.desktop", "editor-usercreated-1.desktop",
        // "editor-usercreated-1-2.desktop".
        basename = basename.substr(0, basename.size() - 8) + "-" + std::to_string(n) + ".desktop";
    }
    auto entry = std::make_shared<DesktopEntryFile>(folder + "/" + basename);
    std::vector<std::pair<std::string, std::string>> values{
        {"Type", "Application"}, {"Version", "1.0"}, {"NoDisplay", "true"},
        {"Name", name},          {"Exec", exec},     {"MimeType", mimetype}};
    // The caller's values come after the preset ones, so a NoDisplay given in `extra` stands later
    // in the list than the "true" above.
    values.insert(values.end(), extra.begin(), extra.end());
    entry->update(values);
    // Tested before writing, so an invalid entry leaves no file behind.
    if (!entry->isvalid()) throw std::logic_error("Invalid desktop entry: " + basename);
    entry->write();
    if (!mimetype.empty()) {
        update_association_file(user_mimeapps(), "[Added Associations]", mimetype, basename, false);
        // The folder's cache is extended as well, so list_applications() finds the entry there at
        // once. An empty type skips both associations.
        update_association_file(folder + "/mimeinfo.cache", "[MIME Cache]", mimetype, basename, false);
    }
    return entry;
}

ApplicationPtr ApplicationManager::get_fallback_filebrowser() { return fallback_program("xdg-open"); }
ApplicationPtr ApplicationManager::get_fallback_emailclient() { return fallback_program("xdg-email"); }
ApplicationPtr ApplicationManager::get_fallback_webbrowser() { return std::make_shared<WebBrowser>(); }

// Sets, extends or removes one key of a section, then writes the whole file back. With `replace`
// the value takes the place of the old one, or no value deletes the line; without it the value is
// put in front of the existing ids.
void update_association_file(const std::string& path, const std::string& section, const std::string& key,
                             const std::optional<std::string>& value, bool replace) {
    LocalFile file{FilePath(path)};
    // A missing file starts out as the bare section header, so the new line finds its section
    // below.
    std::vector<std::string> lines = file.exists() ? file.readlines() : std::vector<std::string>{section + "\n"};
    // A last line without line end must not run into a line put after it.
    if (!lines.empty() && !lines.back().ends_with("\n")) lines.back() += "\n";

    std::optional<std::size_t> insert_at, key_line;
    bool in_section = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (line.starts_with(section)) {
            in_section = true;
            insert_at = i + 1;
        } else if (in_section && line.starts_with(key + "=")) {
            key_line = i;
            break;
        } else if (line.starts_with("[")) {
            in_section = false;
        } else if (in_section && !strip(line).empty()) {
            // Moves past each filled line but not past blank ones, so a new key lands before the
            // gap to the next section. For "[A]", "x=1", a blank line and "[B]", a new key of [A]
            // goes to index 2.
            insert_at = i + 1;
        }
    }

    if (key_line) {
        std::string& line = lines[*key_line];
        if (replace && value)
            line = key + "=" + *value + "\n";
        else if (replace)
            lines.erase(lines.begin() + *key_line);
        else if (value)
            line = key + "=" + *value + ";" + strip(line.substr(key.size() + 1)) + "\n";
    } else if (value) {
        std::string new_line = key + "=" + *value + "\n";
        if (insert_at) {
            lines.insert(lines.begin() + *insert_at, new_line);
        } else {
            // The section does not exist yet, so it is appended at the end of the file after a
            // blank line.
            lines.push_back("\n");
            lines.push_back(section + "\n");
            lines.push_back(new_line);
        }
    }
    file.writelines(lines);
}

}  // namespace quenzo::gui
