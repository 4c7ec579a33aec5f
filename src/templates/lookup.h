#pragma once
// Finding templates: the "templates" folder of each data folder (the
// user's first) holds one sub-folder per category ("html", "latex",
// "markdown", "rst", "wiki", "plugins"). A template's name is its file name
// without the last extension.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "newfs/base.h"
#include "templates/template.h"

namespace quenzo {

// The data folders, in search order (the user's first).
using TemplateDataDirs = std::vector<FolderPtr>;

// Where the data folders come from: the base folders' data_dirs() unless
// another provider is set (tests, tools); an empty function restores that.
void set_template_data_dirs(std::function<TemplateDataDirs()> provider);
TemplateDataDirs template_data_dirs();

// The existing folders of a category, in search order.
std::vector<FolderPtr> template_folders(const std::string& category,
                                        const TemplateDataDirs& data_dirs = template_data_dirs());

// Sorted, distinct names of all category folders.
std::vector<std::string> list_template_categories(const TemplateDataDirs& data_dirs = template_data_dirs());

// Distinct (name, file name) pairs of the category's templates, hidden files
// left out, sorted by name and then file name.
std::vector<std::pair<std::string, std::string>> list_templates(
    std::string category, const TemplateDataDirs& data_dirs = template_data_dirs());

// `name` when the category has a template of that name, else the first
// template's name ("" when the category has none).
std::string valid_template_name(const std::string& category, const std::string& name,
                                const TemplateDataDirs& data_dirs = template_data_dirs());

// The template named or pointed to by `name_or_path`: a text that looks like
// a file path is resolved against `pwd` (the working folder of a command
// line); any other text is looked up by file name or template name in the
// category's folders, and failing that read as a path. The category "mhtml"
// uses the "html" templates. FileNotFoundError when there is no such file.
std::shared_ptr<Template> get_template(std::string category, const std::string& name_or_path,
                                       const std::optional<FilePath>& pwd = std::nullopt,
                                       const TemplateDataDirs& data_dirs = template_data_dirs());
std::shared_ptr<Template> get_template(const FilePtr& file);

}  // namespace quenzo
