#pragma once
// The four ways of exporting, as the export command and the export dialog
// choose them: a whole notebook to a folder, one page (with its sub-pages)
// to a file, a selection to one file, a selection to one MHTML file. Each
// factory builds the exporter; run it with a page selection
// (export/selections.h).

#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "export/exporters.h"
#include "export/mhtml.h"
#include "export/selections.h"
#include "newfs/base.h"
#include "notebook/path.h"
#include "templates/template.h"

namespace quenzo {

// A template by name or path (looked up in the category of the format),
// by file, or as a template already made.
using ExportTemplateRef = std::variant<std::string, FilePtr, std::shared_ptr<Template>>;

// FileNotFoundError when there is no such template.
std::shared_ptr<Template> get_export_template(const std::string& category, const ExportTemplateRef& tmpl);

// One file per page in `dir`, named with the format's extension, and an
// index page when one is given. FormatNotFoundError for an unknown format.
std::shared_ptr<MultiFileExporter> build_notebook_exporter(FolderPtr dir, const std::string& format,
                                                           const ExportTemplateRef& tmpl,
                                                           std::optional<Path> index_page = std::nullopt,
                                                           std::optional<std::string> document_root_url = std::nullopt);

// The page to `file`, its sub-pages and attachments in the "_files" folder
// beside it.
std::shared_ptr<MultiFileExporter> build_page_exporter(FilePtr file, const std::string& format,
                                                       const ExportTemplateRef& tmpl, const Path& page,
                                                       std::optional<std::string> document_root_url = std::nullopt);

// The whole selection to `file`; with a namespace (the top page) the
// attachments of the pages below it go to folders named relative to it.
std::shared_ptr<SingleFileExporter> build_single_file_exporter(FilePtr file, const std::string& format,
                                                               const ExportTemplateRef& tmpl,
                                                               std::optional<Path> namespace_ = std::nullopt,
                                                               std::optional<std::string> document_root_url = std::nullopt);

// The selection as one MHTML file through an HTML template.
std::shared_ptr<MHTMLExporter> build_mhtml_file_exporter(FilePtr file, const ExportTemplateRef& tmpl,
                                                         std::optional<std::string> document_root_url = std::nullopt);

}  // namespace quenzo
