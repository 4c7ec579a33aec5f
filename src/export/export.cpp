/*
 * Turns the choices made for an export into an exporter ready to run. Three factories pair a
 * layout, which decides where output goes, with a template from get_export_template; the MHTML one
 * passes its file on directly. The pages come later, with the selection given to the run.
 */
#include "export/export.h"

#include "formats/registry.h"
#include "templates/lookup.h"

namespace quenzo {

std::shared_ptr<Template> get_export_template(const std::string& category, const ExportTemplateRef& tmpl) {
    if (const auto* name = std::get_if<std::string>(&tmpl)) return get_template(category, *name);
    if (const auto* file = std::get_if<FilePtr>(&tmpl)) return get_template(*file);
    // The checks above leave a ready template as the remaining alternative; the caller's object is
    // shared, not copied.
    return std::get<std::shared_ptr<Template>>(tmpl);
}

std::shared_ptr<MultiFileExporter> build_notebook_exporter(FolderPtr dir, const std::string& format,
                                                           const ExportTemplateRef& tmpl, std::optional<Path> index_page,
                                                           std::optional<std::string> document_root_url) {
    // An unknown format throws here, before a template is looked up under its name.
    const Format& unit = get_format(format);
    auto layout = std::make_shared<MultiFileLayout>(std::move(dir), unit.info.extension);
    // The exporter has to be owned by a shared_ptr, because its run calls shared_from_this to
    // outlive its steps.
    return std::make_shared<MultiFileExporter>(layout, get_export_template(format, tmpl), format, std::move(index_page),
                                               std::move(document_root_url));
}

std::shared_ptr<MultiFileExporter> build_page_exporter(FilePtr file, const std::string& format,
                                                       const ExportTemplateRef& tmpl, const Path& page,
                                                       std::optional<std::string> document_root_url) {
    const Format& unit = get_format(format);
    auto layout = std::make_shared<FileLayout>(std::move(file), page, unit.info.extension);
    // With no index page, the run ends after the selection's pages and the template's "index" link
    // gets an empty target.
    return std::make_shared<MultiFileExporter>(layout, get_export_template(format, tmpl), format, std::nullopt,
                                               std::move(document_root_url));
}

std::shared_ptr<SingleFileExporter> build_single_file_exporter(FilePtr file, const std::string& format,
                                                               const ExportTemplateRef& tmpl,
                                                               std::optional<Path> namespace_,
                                                               std::optional<std::string> document_root_url) {
    // Called for its exception alone, so that a wrong format is reported as such and not as a
    // missing template.
    get_format(format);
    auto layout = std::make_shared<SingleFileLayout>(std::move(file), std::move(namespace_));
    return std::make_shared<SingleFileExporter>(layout, get_export_template(format, tmpl), format,
                                                std::move(document_root_url));
}

std::shared_ptr<MHTMLExporter> build_mhtml_file_exporter(FilePtr file, const ExportTemplateRef& tmpl,
                                                         std::optional<std::string> document_root_url) {
    // There is no format argument, so the category is fixed and a template name is looked up under
    // "html".
    return std::make_shared<MHTMLExporter>(std::move(file), get_export_template("html", tmpl),
                                           std::move(document_root_url));
}

}  // namespace quenzo
