/*
 * Turns the stored choices of the export assistant into an exporter, in separate steps.
 * ExportChoices::from_state() reads a state section into plain values, route_export() reduces them
 * to one ExportKind with the fields that kind needs, and build_exporter() creates the matching
 * exporter once the output path is known. export_selection() reads the same choices on its own to
 * say which pages go in. Formats travel as keys, and "mhtml" is singled out wherever an ordinary
 * format would be used by its own name.
 */
#include "gui/mainwindow/exportroute.h"

#include <algorithm>

#include "base/strings.h"
#include "config/configdict.h"
#include "export/export.h"
#include "formats/registry.h"
#include "newfs/local.h"
#include "notebook/layout.h"
#include "notebook/notebook.h"

namespace quenzo {

namespace {

constexpr const char* MHTML = "mhtml";

// True for an empty string too, as all_of holds over nothing. Just ASCII white space counts as
// blank.
bool is_blank(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](unsigned char c) { return g_ascii_isspace(c); });
}

// A missing key gives the fallback, but a stored empty string is returned as it is. A value of
// another type is turned into text rather than refused.
std::string text_value(const ConfigDict& state, const char* key, const std::string& fallback) {
    const Value value = state.get(key);
    if (value.is_null()) return fallback;
    if (value.is_string()) return value.as_string();
    return value.to_string();
}

std::optional<std::string> non_blank(const std::string& text) {
    if (is_blank(text)) return std::nullopt;
    return text;
}

}  // namespace

ExportChoices ExportChoices::from_state(const ConfigDict& state) {
    ExportChoices c;
    c.selection = text_value(state, "selection", c.selection);
    const Value recursive = state.get("selection_recursive");
    if (!recursive.is_null()) c.selection_recursive = recursive.truthy();
    // A blank name leaves the page unset instead of building a Path from it; the functions below
    // test for that.
    if (auto page = non_blank(text_value(state, "selected_page", ""))) c.selected_page = Path(*page);
    c.format = export_format_key(text_value(state, "format", c.format));
    c.template_name = text_value(state, "template", c.template_name);
    c.template_file = text_value(state, "template_file", "");
    c.document_root = text_value(state, "document_root", c.document_root);
    c.document_root_url = text_value(state, "document_root_url", "");
    c.output = text_value(state, "output", c.output);
    c.output_folder = text_value(state, "output_folder", "");
    c.index_page = text_value(state, "index_page", "");
    c.output_file = text_value(state, "output_file", "");
    return c;
}

const std::vector<std::pair<std::string, std::string>>& export_format_choices() {
    static const std::vector<std::pair<std::string, std::string>> choices{
        {"html", "HTML"},
        {MHTML, "MHTML (Web Page Archive)"},
        {"latex", "LaTeX"},
        {"markdown", "Markdown (pandoc)"},
        {"rst", "RST (sphinx)"},
    };
    return choices;
}

// "MHTML (Web Page Archive)" gives "mhtml", and "mhtml" gives itself.
std::string export_format_key(const std::string& key_or_label) {
    for (const auto& [key, label] : export_format_choices())
        if (key_or_label == key || key_or_label == label) return key;
    return key_or_label;
}

std::string export_extension(const std::string& format) {
    // Answered before the registry is asked, as is the template category below.
    if (format == MHTML) return "mht";
    return get_format(format).info.extension;
}

std::string export_template_category(const std::string& format) { return format == MHTML ? "html" : format; }

ExportRoute route_export(const ExportChoices& choices) {
    ExportRoute route;
    route.format = choices.format;
    if (choices.template_name == TEMPLATE_FILE_CHOICE) {
        route.template_ref = choices.template_file;
        route.template_is_file = true;
    } else {
        route.template_ref = non_blank(choices.template_name).value_or("Default");
    }
    // A URL still stored from an earlier choice is ignored while the document root is "absolute".
    if (choices.document_root == "url") route.document_root_url = non_blank(choices.document_root_url);

    // The order of the tests decides. "mhtml" with output "multi_file" and selection "all" still
    // becomes one MHTML file, and "single_file" wins over the selection.
    if (choices.format == MHTML) {
        route.kind = ExportKind::MHTML;
    } else if (choices.output == "single_file") {
        route.kind = ExportKind::SingleFile;
        if (choices.selection == "page") route.namespace_ = choices.selected_page;
    } else if (choices.selection == "all") {
        route.kind = ExportKind::Notebook;
        // Blanks only are no name; "_" stands for a blank as users type it.
        if (!is_blank(choices.index_page)) route.index_page = index_page_from_text(choices.index_page);
    } else {
        // The page may be unset here; build_exporter() raises the error for that.
        route.kind = ExportKind::Page;
        route.page = choices.selected_page;
    }
    return route;
}

PageSelectionPtr export_selection(std::shared_ptr<Notebook> notebook, const ExportChoices& choices) {
    // A "page" selection without a page counts as the whole notebook.
    if (choices.selection != "page" || !choices.selected_page) return std::make_shared<AllPages>(notebook);
    if (choices.selection_recursive) return std::make_shared<SubPages>(notebook, *choices.selected_page);
    return std::make_shared<SinglePage>(notebook, *choices.selected_page);
}

FilePath proposed_output_file(const Path& page, const std::string& format, const FilePath& folder) {
    return folder.get_childpath(encode_filename(page.basename()) + "." + export_extension(format));
}

std::shared_ptr<Exporter> build_exporter(const ExportRoute& route, const FilePath& output) {
    ExportTemplateRef tmpl = route.template_ref;
    if (route.template_is_file) tmpl = FilePtr(std::make_shared<LocalFile>(route.template_ref));
    // Called in the cases that write a file; the notebook case makes a folder from the same path
    // instead.
    auto file = [&] { return std::make_shared<LocalFile>(output.path()); };
    switch (route.kind) {
    case ExportKind::MHTML: return build_mhtml_file_exporter(file(), tmpl, route.document_root_url);
    case ExportKind::SingleFile:
        return build_single_file_exporter(file(), route.format, tmpl, route.namespace_, route.document_root_url);
    case ExportKind::Notebook:
        return build_notebook_exporter(std::make_shared<LocalFolder>(output.path()), route.format, tmpl,
                                       route.index_page, route.document_root_url);
    case ExportKind::Page:
        if (!route.page) throw Error("No page selected to export");
        return build_page_exporter(file(), route.format, tmpl, *route.page, route.document_root_url);
    }
    // Reached only by a value outside the enum. Without a default case the compiler can warn when
    // a new kind is not handled.
    throw std::logic_error("BUG: unknown export route");
}

}  // namespace quenzo
