/*
 * Turns the export command line into a selection of pages and an exporter, then has the one write
 * the other. run() first settles which pages are meant, then the format and its template, then
 * where the output goes, and only after that picks one of four exporters: MHTML file, single file,
 * page or whole notebook. Bad input leaves by an exception before the exporter starts, so the only
 * status returned is 0.
 */
#include "main/commands/export.h"

#include <algorithm>

#include "base/strings.h"
#include "export/export.h"
#include "formats/registry.h"
#include "newfs/local.h"
#include "notebook/notebook.h"
#include "templates/lookup.h"

namespace quenzo {

namespace {

constexpr const char* MHTML = "mhtml";

// The names "--format" accepts, sorted.
std::vector<std::string> export_format_names() {
    // Added by hand because run() gives MHTML an exporter of its own and does not look it up with
    // get_format().
    std::vector<std::string> names{MHTML};
    for (const auto& entry : list_formats(EXPORT_FORMAT)) names.push_back(entry.first);
    // The order serves the error message, which joins the names; the search in
    // check_export_format() would work without it.
    std::sort(names.begin(), names.end());
    return names;
}

void check_export_format(const std::string& format) {
    auto names = export_format_names();
    if (std::find(names.begin(), names.end(), format) == names.end())
        throw UsageError(quenzo::format("Unknown export format: %s (use one of: %s)", format, join(names, ", ")));
}

}  // namespace

const std::vector<std::string>& ExportCommand::arguments() const {
    static const std::vector<std::string> names{"NOTEBOOK", "[PAGE]"};
    return names;
}

const std::vector<OptionSpec>& ExportCommand::options() const {
    // A name ending in "=" takes a value, read in run() with option_text(); the others are
    // switches, read with has_option().
    static const std::vector<OptionSpec> table{
        {"format=", '\0', "format to use (defaults to 'html')"},
        {"template=", '\0', "name or path of the template to use"},
        {"output=", 'o', "output folder, or output file name"},
        {"root-url=", '\0', "url to use for the document root"},
        {"index-page=", '\0', "index page name"},
        {"recursive", 'r', "when exporting a page, also export sub-pages"},
        {"singlefile", 's', "export all pages to a single output file"},
        {"overwrite", 'O', "overwrite existing file(s)"},
    };
    return table;
}

int ExportCommand::run() {
    auto [notebook, link] = build_notebook(true);
    // Its memory would otherwise grow with the notebook's index.
    release_update_memory(*notebook);
    // Stays empty when there is no link or the link has no names, and from here on an empty page
    // means the whole notebook.
    std::optional<Path> page;
    if (link && !link->names.empty()) page = Path(link->names);
    // Exporting a page that is not there would write an empty article and
    // look like success.
    if (page && !notebook->get_page(*page)->exists()) throw PageNotFoundError(*page);
    // "--recursive" matters only together with a page, since without one the selection holds all
    // pages already.
    PageSelectionPtr selection;
    if (!page)
        selection = std::make_shared<AllPages>(notebook);
    else if (has_option("recursive"))
        selection = std::make_shared<SubPages>(notebook, *page);
    else
        selection = std::make_shared<SinglePage>(notebook, *page);

    const std::string format = option_text("format").value_or("html");
    // Comes before the template lookup, so that a mistyped format is answered with the list of
    // accepted names.
    check_export_format(format);
    const FilePath pwd(this->pwd());
    std::shared_ptr<Template> tmpl = get_template(format, option_text("template").value_or("Default"), pwd);

    std::optional<std::string> output_text = option_text("output");
    if (!output_text) throw UsageError("Output location needed for export");
    FSObjectPtr existing;
    try {
        existing = localFileOrFolder(*output_text, pwd);
    } catch (const FileNotFoundError&) {
        // A new file or folder: the path itself.
    }
    const bool overwrite = has_option("overwrite");
    // An output put inside the notebook's folder keeps to it, as the
    // notebook's own objects do: no link in it leads the export elsewhere.
    const auto folder = notebook->folder();
    // Takes the different pointer types used below and hands the same pointer back, so that a call
    // can wrap a new object in place. Null passes through, and an object outside the notebook's
    // folder is left as it is.
    const auto keep_inside = [&folder](auto object) {
        if (object && (object->path() == folder->path() || object->ischild(*folder))) object->set_jail(folder->jail());
        return object;
    };
    // The jail is set on the object behind the pointer, so the result is not needed here.
    keep_inside(existing);
    // Null both for a new output and for an existing file; the checks below look at "existing" as
    // well to tell the two apart.
    auto existing_folder = std::dynamic_pointer_cast<Folder>(existing);
    if (existing && !overwrite) {
        if (existing_folder && !existing_folder->list_names(true).empty())
            throw Error("Output folder exists and not empty, specify \"--overwrite\" to force export");
        if (!existing_folder) throw Error("Output file exists, specify \"--overwrite\" to force export");
    }
    const FilePath output = existing ? FilePath(existing->path()) : pwd.get_abspath(*output_text);
    const std::optional<std::string> root_url = option_text("root-url");

    // A page or single-file export into an existing folder is named after
    // the page (or the notebook).
    auto output_file = [&]() -> FilePtr {
        // With no existing folder the output path itself names the file. Otherwise a page with
        // basename "Bar" and a format extension "html" gives "Bar.html" in that folder.
        if (!existing_folder) return keep_inside(std::make_shared<LocalFile>(output));
        std::string name = page ? page->basename() : export_basename(*selection);
        return existing_folder->file(name + "." + get_format(format).info.extension);
    };

    std::shared_ptr<Exporter> exporter;
    // Tested first, so "--singlefile" or a page does not change the exporter for this format. An
    // existing folder is refused, as no file name is made up for MHTML.
    if (format == MHTML) {
        ignore_options({"index-page"});
        if (existing_folder) throw UsageError("Need output file to export MHTML");
        exporter = build_mhtml_file_exporter(keep_inside(std::make_shared<LocalFile>(output)), tmpl, root_url);
    } else if (has_option("singlefile")) {
        // The index page is passed on only by the full notebook export in the last branch.
        ignore_options({"index-page"});
        exporter = build_single_file_exporter(output_file(), format, tmpl, page, root_url);
    } else if (page) {
        ignore_options({"index-page"});
        exporter = build_page_exporter(output_file(), format, tmpl, *page, root_url);
    } else {
        // An existing file gets this far only with "--overwrite", and even then a folder can not
        // take its place.
        if (existing && !existing_folder) throw UsageError("Need output folder to export full notebook");
        std::optional<Path> index_page = index_page_from_text(option_text("index-page").value_or(""));
        exporter = build_notebook_exporter(keep_inside(std::make_shared<LocalFolder>(output)), format, tmpl, index_page,
                                           root_url);
    }
    // "--recursive" acts through this argument alone: the same page exporter is built with or
    // without it.
    exporter->export_pages(selection);
    return 0;
}

}  // namespace quenzo
