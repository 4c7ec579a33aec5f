#include "templates/lookup.h"

#include <glib.h>

#include <algorithm>
#include <mutex>
#include <set>

#include "base/log.h"
#include "base/strings.h"
#include "parse/links.h"
#include "templates/errors.h"

namespace quenzo {

namespace {

Logger log("quenzo.templates");

std::mutex provider_mutex;
std::function<DataDirs()>& provider() {
    static std::function<DataDirs()> fn;
    return fn;
}

bool is_hidden(const std::string& name) {
    return name.empty() || name.front() == '.' || name.front() == '~' || name.back() == '~';
}

// File name without its last extension.
std::string template_name(const std::string& file_name) {
    auto dot = file_name.rfind('.');
    return dot == std::string::npos || dot == 0 ? file_name : file_name.substr(0, dot);
}

std::vector<std::string> sorted_file_names(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        auto name = entry.path().filename().string();
        if (!is_hidden(name)) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool is_file(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

std::filesystem::path resolve_local_path(const std::string& text, const std::optional<std::filesystem::path>& pwd) {
    std::filesystem::path path;
    if (text.size() >= 2 && text[0] == '~' && (text[1] == '/' || text[1] == '\\'))
        path = std::filesystem::path(g_get_home_dir()) / text.substr(2);
    else
        path = text;
    if (path.is_relative()) path = (pwd ? *pwd : std::filesystem::current_path()) / path;
    return path.lexically_normal();
}

}  // namespace

void set_template_data_dirs(std::function<DataDirs()> fn) {
    std::lock_guard lock(provider_mutex);
    provider() = std::move(fn);
}

DataDirs template_data_dirs() {
    std::function<DataDirs()> fn;
    {
        std::lock_guard lock(provider_mutex);
        fn = provider();
    }
    return fn ? fn() : DataDirs{};
}

std::vector<std::filesystem::path> template_folders(const std::string& category, const DataDirs& data_dirs) {
    std::vector<std::filesystem::path> folders;
    for (const auto& dir : data_dirs) {
        auto folder = dir / "templates" / category;
        std::error_code ec;
        if (std::filesystem::is_directory(folder, ec)) folders.push_back(folder);
    }
    return folders;
}

std::vector<std::string> list_template_categories(const DataDirs& data_dirs) {
    std::set<std::string> names;
    for (const auto& dir : data_dirs) {
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(dir / "templates", ec)) {
            std::error_code kind_ec;
            if (entry.is_directory(kind_ec)) names.insert(entry.path().filename().string());
        }
    }
    return {names.begin(), names.end()};
}

std::vector<std::pair<std::string, std::string>> list_templates(std::string category, const DataDirs& data_dirs) {
    category = utf8_lower(category);
    std::set<std::pair<std::string, std::string>> pairs;
    for (const auto& folder : template_folders(category, data_dirs))
        for (const auto& file_name : sorted_file_names(folder))
            if (is_file(folder / file_name)) pairs.emplace(template_name(file_name), file_name);
    return {pairs.begin(), pairs.end()};
}

std::string valid_template_name(const std::string& category, const std::string& name, const DataDirs& data_dirs) {
    auto templates = list_templates(category, data_dirs);
    for (const auto& [template_name, file_name] : templates)
        if (template_name == name) return name;
    return templates.empty() ? std::string() : templates.front().first;
}

std::shared_ptr<Template> get_template(std::string category, const std::string& name_or_path,
                                       const std::optional<std::filesystem::path>& pwd, const DataDirs& data_dirs) {
    if (category == "mhtml") category = "html";
    std::optional<std::filesystem::path> file;
    if (is_path_re().match(name_or_path)) {
        file = resolve_local_path(name_or_path, pwd);
    } else {
        for (const auto& folder : template_folders(category, data_dirs)) {
            for (const auto& file_name : sorted_file_names(folder)) {
                if ((file_name == name_or_path || template_name(file_name) == name_or_path) &&
                    is_file(folder / file_name)) {
                    file = folder / file_name;
                    break;
                }
            }
            if (file) break;
        }
        if (!file) file = resolve_local_path(name_or_path, std::nullopt);
    }
    return get_template(*file);
}

std::shared_ptr<Template> get_template(const std::filesystem::path& file) {
    if (!is_file(file)) throw TemplateError(format("No such file or folder: %s", file.string()));
    log.info("Loading template from: %s", file.string());
    return std::make_shared<Template>(file);
}

}  // namespace quenzo
