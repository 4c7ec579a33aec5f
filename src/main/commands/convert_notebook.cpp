#include "main/commands/convert_notebook.h"

#include <algorithm>
#include <thread>

#include "base/errors_report.h"
#include "base/log.h"
#include "base/strings.h"
#include "formats/registry.h"
#include "notebook/index/index.h"
#include "notebook/notebook.h"

namespace quenzo {

namespace {

const Logger convert_notebook_log("quenzo.main");

std::string with_one_dot(std::string_view extension) { return "." + lstrip(extension, "."); }

std::string text_property(const ConfigDict& properties, std::string_view key) {
    const Value value = properties.get(key);
    return value.is_string() ? value.as_string() : std::string();
}

// The format of a name, with the command's own messages for names that
// cannot become the format of a notebook.
const Format& target_format(const std::string& name) {
    const Format* format = nullptr;
    try {
        format = &get_format(name);
    } catch (const FormatNotFoundError&) {
        throw UsageError(quenzo::format("Unknown format \"%s\". Use e.g. \"markdown\" or \"quenzo-wiki\".", name));
    }
    if (!format->info.native)
        throw UsageError(quenzo::format(
            "Format \"%s\" can not hold notebook pages. Use \"markdown\" or \"quenzo-wiki\".", name));
    return *format;
}

// The name the notebook configuration uses for a native format.
std::string configuration_name(const Format& format) {
    for (const auto& [id, label] : list_formats(NATIVE_FORMAT))
        if (get_format(id).id == format.id) return id;
    throw std::logic_error("Native format without configuration name: " + format.id);
}

// Writes one page in the new format; its old file goes only once the new
// one is written. False for a page without file.
//
// A run that was interrupted (killed, disk full) is finished by running
// the command again: a page already in the new format counts as converted,
// and a page whose new file was written but whose old file was not yet
// removed loses the old one when the new one holds exactly its text. When
// the two differ, both stay, the page is reported and the notebook keeps
// its format, so that nothing is lost.
bool convert_page(Notebook& notebook, const Path& path, const PageFormat& format, const std::string& extension) {
    PagePtr page = notebook.get_page(path);
    ParseTreePtr tree = page->get_parsetree();
    if (!tree) return false;
    const FilePtr& oldfile = page->source_file();
    std::string relpath = oldfile->relpath(*notebook.folder());
    if (relpath.ends_with(extension)) return true;
    relpath.erase(relpath.rfind('.'));
    FilePtr newfile = notebook.folder()->file(relpath + extension);
    newfile->set_endofline(notebook.layout()->endofline());
    const std::vector<std::string> lines = format.dump_file(*tree);
    if (newfile->exists()) {
        if (newfile->read() != join(lines, ""))
            throw Error(quenzo::format("Could not convert %s to %s since the latter already exists with other "
                                       "content; both files are kept",
                                       oldfile->path(), newfile->path()));
    } else {
        newfile->writelines(lines);
    }
    try {
        oldfile->remove();
    } catch (...) {
        newfile->remove(false);
        throw;
    }
    return true;
}

}  // namespace

const std::vector<std::string>& ConvertNotebookCommand::arguments() const {
    static const std::vector<std::string> names{"NOTEBOOK"};
    return names;
}

const std::vector<OptionSpec>& ConvertNotebookCommand::options() const {
    static const std::vector<OptionSpec> table{
        {"format=", '\0', "Target format: \"markdown\" or \"quenzo-wiki\""},
        {"extension=", '\0', "Target file extesion, optional"},
    };
    return table;
}

int ConvertNotebookCommand::run() {
    convert_notebook_log.warning("!!! THIS IS AN EXPERIMENTAL FEATURE - Ctrl-C new if you don't have a backup !!!");
    std::this_thread::sleep_for(pause_);

    const auto target_name = option_text("format");
    if (!target_name) throw UsageError("Please specify target format with --format=markdown or --format=quenzo-wiki");
    const Format& target = target_format(*target_name);
    const std::string extension = with_one_dot(option_text("extension").value_or(target.info.extension));
    // A page file is a page only with an extension of its format.
    const auto& extensions = target.info.extensions;
    if (std::find(extensions.begin(), extensions.end(), extension.substr(1)) == extensions.end())
        throw UsageError(format("Extension \"%s\" does not hold pages of format \"%s\"; use one of: %s", extension,
                                *target_name, join(extensions, ", ")));

    auto [notebook, link] = build_notebook();
    ConfigDict& properties = notebook->properties();
    const std::string current_name = text_property(properties, "default_file_format");
    const std::string current_extension = with_one_dot(text_property(properties, "default_file_extension"));
    if (get_format(current_name).id == target.id) {
        convert_notebook_log.info("Notebook is already in %s format", current_name);
        return 0;
    }
    if (extension == current_extension)
        throw UsageError(format("The page files of this notebook end in \"%s\" already; choose another extension "
                                "with --extension",
                                extension));

    convert_notebook_log.info("Converting notebook from %s to %s ...", current_name, *target_name);
    std::vector<Path> pages;
    for (auto walk = notebook->pages()->walk(); auto record = walk.next();) pages.push_back(*record);

    PageFormatPtr format = get_page_format(target.id);
    int converted = 0;
    int errors = 0;
    for (const Path& path : pages) {
        convert_notebook_log.info("Converting: %s", path.name());
        try {
            if (!convert_page(*notebook, path, *format, extension)) continue;
            ++converted;
            convert_notebook_log.info("Converted: %s", path.name());
        } catch (...) {
            ++errors;
            convert_notebook_log.error("Error converting page: %s\n%s", path.name(), describe_failure(std::current_exception()));
        }
    }

    // The notebook switches format only when no page stayed behind.
    if (errors == 0) {
        properties.set("default_file_format", Value(configuration_name(target)));
        properties.set("default_file_extension", Value(extension));
        notebook->config().write();
    }
    notebook->index()->flush();
    notebook->index()->update();
    convert_notebook_log.info("Conversion complete: %i pages converted, %i errors", converted, errors);
    if (errors > 0)
        throw Error(quenzo::format("%i pages could not be converted; the notebook stays in %s format", errors,
                                   current_name));
    return 0;
}

}  // namespace quenzo
