/*
 * Turns a category and a name or path into a loaded template, and lists what the data folders
 * offer. The data folders come from a replaceable provider guarded by a mutex, or from the base
 * folders when none is set. Listing merges the folders through sorted sets, while loading walks
 * them in order and stops at the first match, so an earlier folder overrides a later one. Both
 * ways of loading end in the overload that takes a file, which checks that it exists.
 */
#include "templates/lookup.h"

#include <mutex>
#include <set>

#include "base/log.h"
#include "base/strings.h"
#include "config/basedirs.h"
#include "newfs/local.h"
#include "parse/links.h"

namespace quenzo {

namespace {

Logger lookup_log("quenzo.templates");

std::mutex provider_mutex;

// Hands out a reference to the shared provider, so callers must hold provider_mutex for as long as
// they use it.
std::function<TemplateDataDirs()>& provider() {
    static std::function<TemplateDataDirs()> fn;
    return fn;
}

// File name without its last extension.
std::string template_name(const std::string& file_name) {
    // "Default.html" gives "Default" and "a.b.html" gives "a.b"; a name whose only dot comes
    // first, such as ".hidden", stays whole.
    auto dot = file_name.rfind('.');
    return dot == std::string::npos || dot == 0 ? file_name : file_name.substr(0, dot);
}

// The file of that name in the folder, or null when there is none (a
// folder of that name does not count).
FilePtr file_named(const Folder& folder, const std::string& name) {
    auto file = folder.file(name);
    return file->exists() ? file : nullptr;
}

// A path may resolve to a folder; the cast then gives null, which is reported as a missing file
// under the text the user gave.
FilePtr as_file(const FSObjectPtr& object, const std::string& path) {
    auto file = std::dynamic_pointer_cast<File>(object);
    if (!file) throw FileNotFoundError(path);
    return file;
}

}  // namespace

void set_template_data_dirs(std::function<TemplateDataDirs()> fn) {
    std::lock_guard lock(provider_mutex);
    provider() = std::move(fn);
}

TemplateDataDirs template_data_dirs() {
    std::function<TemplateDataDirs()> fn;
    {
        std::lock_guard lock(provider_mutex);
        // Copied under the lock and called after its release, so a provider that itself calls
        // set_template_data_dirs does not deadlock.
        fn = provider();
    }
    if (fn) return fn();
    auto dirs = data_dirs();
    return TemplateDataDirs(dirs.begin(), dirs.end());
}

std::vector<FolderPtr> template_folders(const std::string& category, const TemplateDataDirs& data_dirs) {
    std::vector<FolderPtr> folders;
    for (const auto& dir : data_dirs) {
        // Order follows data_dirs and missing folders are dropped, so the result may be empty.
        auto folder = dir->folder(std::vector<std::string>{"templates", category});
        if (folder->exists()) folders.push_back(folder);
    }
    return folders;
}

std::vector<std::string> list_template_categories(const TemplateDataDirs& data_dirs) {
    // The set both sorts the names and merges a category found in several data folders.
    std::set<std::string> names;
    for (const auto& dir : data_dirs) {
        auto templates = dir->folder("templates");
        if (!templates->exists()) continue;
        for (const auto& folder : templates->list_folders()) names.insert(folder->basename());
    }
    return {names.begin(), names.end()};
}

std::vector<std::pair<std::string, std::string>> list_templates(std::string category,
                                                                const TemplateDataDirs& data_dirs) {
    category = utf8_lower(category);
    // Pairs merge only when both parts agree: "Default.html" in two folders is listed once, but
    // "Default.htm" beside it adds a second entry named "Default".
    std::set<std::pair<std::string, std::string>> pairs;
    for (const auto& folder : template_folders(category, data_dirs))
        for (const auto& file : folder->list_files()) pairs.emplace(template_name(file->basename()), file->basename());
    return {pairs.begin(), pairs.end()};
}

std::string valid_template_name(const std::string& category, const std::string& name,
                                const TemplateDataDirs& data_dirs) {
    auto templates = list_templates(category, data_dirs);
    // Compares the name without extension, exactly and with case, so "Default.html" does not match
    // the entry "Default" and gives the first template instead.
    for (const auto& entry : templates)
        if (entry.first == name) return name;
    return templates.empty() ? std::string() : templates.front().first;
}

std::shared_ptr<Template> get_template(std::string category, const std::string& name_or_path,
                                       const std::optional<FilePath>& pwd, const TemplateDataDirs& data_dirs) {
    if (category == "mhtml") category = "html";
    // Text that looks like a path is resolved only as a path; a failure here does not fall back to
    // the category folders.
    if (is_path_re().match(name_or_path))
        return get_template(as_file(localFileOrFolder(name_or_path, pwd), name_or_path));
    for (const auto& folder : template_folders(category, data_dirs)) {
        for (const auto& file_name : folder->list_names()) {
            // Either form matches, so "Default" and "Default.html" both find Default.html; with
            // several matches in one folder the first listed wins.
            if (file_name != name_or_path && template_name(file_name) != name_or_path) continue;
            // A sub-folder with a matching name gives null here, and the search goes on.
            if (auto file = file_named(*folder, file_name)) return get_template(file);
        }
    }
    return get_template(as_file(localFileOrFolder(name_or_path), name_or_path));
}

std::shared_ptr<Template> get_template(const FilePtr& file) {
    if (!file->exists()) throw FileNotFoundError(*file);
    lookup_log.info("Loading template from: %s", file->path());
    // Nothing is cached: each call makes a new Template from the file.
    return std::make_shared<Template>(file);
}

}  // namespace quenzo
