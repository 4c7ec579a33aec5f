#pragma once
// Exporters: they write a page selection through a template to output
// files (one per page, or all pages in one), copy each page's attachments
// and the template's resources next to the output, and can add a
// generated index page.
//
// Exporting is step-wise: export_iter yields an item as each page,
// attachment or the index page is reached, so that a window can run it in
// steps with a progress dialog; export_pages runs it to its end. Output is
// written as the steps run.
//
// Exporters are shared objects (make them with std::make_shared or the
// factories): a running export keeps its exporter alive. An exporter keeps
// nothing between runs.

#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "export/index_page.h"
#include "export/layouts.h"
#include "export/linker.h"
#include "export/selections.h"
#include "export/template_context.h"
#include "formats/registry.h"
#include "notebook/page.h"
#include "notebook/path.h"
#include "notebook/steps.h"
#include "templates/template.h"

namespace quenzo {

class Notebook;

// What a step of an export reached: a page, an attachment file, or the
// index page.
using ExportItem = std::variant<PagePtr, FilePtr, Path>;
std::string to_string(const ExportItem& item);

class Exporter : public std::enable_shared_from_this<Exporter> {
public:
    virtual ~Exporter() = default;

    // Runs export_iter to its end, logging "Exporting %s" for each item.
    // Failures reach the caller.
    void export_pages(PageSelectionPtr selection);
    // The export step by step; output is written as the steps run.
    Generator<ExportItem> export_iter(PageSelectionPtr selection);

protected:
    // The steps of export_iter, on an exporter that stays alive meanwhile.
    virtual Generator<ExportItem> export_steps(PageSelectionPtr selection) = 0;
};

// Exporters that write through a layout with a template in a format.
class FilesExporterBase : public Exporter {
public:
    // FormatNotFoundError for a format the registry lacks.
    FilesExporterBase(std::shared_ptr<const ExportLayout> layout, std::shared_ptr<Template> tmpl,
                      const std::string& format, std::optional<std::string> document_root_url = std::nullopt);

    const std::shared_ptr<const ExportLayout>& layout() const { return layout_; }
    const std::shared_ptr<Template>& export_template() const { return template_; }
    const Format& format() const { return *format_; }
    const std::optional<std::string>& document_root_url() const { return document_root_url_; }

    // Copies the attachments of a page into the layout's folder for them,
    // keeping their modification times; yields each file before it is
    // copied. A page without attachments folder yields nothing.
    Generator<ExportItem> export_attachments_iter(std::shared_ptr<Notebook> notebook, PagePtr page);
    // Replaces the layout's resources folder as a whole by a copy of the
    // template's; without template resources nothing changes.
    void export_resources();

    // What a run of the template over one page may use; a run over many
    // pages gets more in proportion (TemplateBudget::for_pages).
    const TemplateBudget& template_budget() const { return template_budget_; }
    void set_template_budget(const TemplateBudget& budget) { template_budget_ = budget; }

protected:
    // Copies files listed from the page's attachments folder.
    Generator<ExportItem> copy_attachments_iter(PagePtr page, std::vector<FilePtr> files);
    // The same in one go, for a worker thread.
    void copy_attachments(const Page& page, const std::vector<FilePtr>& files) const;
    // Linkers for pages written to `output`; `pages`: what it holds when
    // it holds the pages of a single-file export; `exported` and `carried`
    // as ExportLinker takes them.
    ExportLinkerFactory linker_factory(const std::shared_ptr<Notebook>& notebook, const FilePtr& output,
                                       std::shared_ptr<const PagesInOutput> pages, ExportedPages exported,
                                       std::shared_ptr<CarriedFiles> carried) const;
    ExportDumperFactory dumper_factory() const;
    // Runs the template (a failed run is thrown) and writes the output in
    // one atomic step, which replaces an output there was. Any thread (see
    // NotebookWorkers).
    void render(ExportTemplateContextArgs args, const FilePtr& output, const TemplateBudget& budget) const;
    // The template, or on a worker thread of an export its copy there.
    Template& template_for_this_thread() const;

private:
    static void copy_attachment(const Folder& target, const File& file);

    std::shared_ptr<const ExportLayout> layout_;
    std::shared_ptr<Template> template_;
    const Format* format_;
    std::optional<std::string> document_root_url_;
    TemplateBudget template_budget_;
};

// One output file per page, and an optional generated index page.
class MultiFileExporter : public FilesExporterBase {
public:
    MultiFileExporter(std::shared_ptr<const ExportLayout> layout, std::shared_ptr<Template> tmpl,
                      const std::string& format, std::optional<Path> index_page = std::nullopt,
                      std::optional<std::string> document_root_url = std::nullopt);

    const std::optional<Path>& index_page() const { return index_page_; }

    // Each returns the file written.
    FilePtr export_page(const std::shared_ptr<Notebook>& notebook, const PagePtr& page,
                        const PageSelectionPtr& selection, const PagePtr& prevpage, const PagePtr& nextpage);
    FilePtr export_index(const Path& index_page, const PageSelectionPtr& selection);

protected:
    Generator<ExportItem> export_steps(PageSelectionPtr selection) override;

private:
    // Where a page's navigation leads; read on the main thread.
    struct PageNeighbours {
        std::optional<Path> prevpage, nextpage;
        Path home;
    };
    // Writes a page's output file and returns it. Any thread: on a worker,
    // `page` is the worker's own (Page::copy_for_worker). The run stays
    // within `budget`, which an export's pages share, and carries files
    // into `carried`, which they share too.
    FilePtr render_page(const std::shared_ptr<Notebook>& notebook, const PagePtr& page,
                        const PageSelectionPtr& selection, const PageNeighbours& neighbours,
                        const std::vector<FilePtr>& attachments, const TemplateBudget& budget,
                        const std::shared_ptr<CarriedFiles>& carried) const;
    // export_page with the page's attachments listed by the caller.
    FilePtr export_listed_page(const std::shared_ptr<Notebook>& notebook, const PagePtr& page,
                               const PageSelectionPtr& selection, const PagePtr& prevpage, const PagePtr& nextpage,
                               const std::vector<FilePtr>& attachments);
    // The index page below the selection's top page, if it has one.
    static Path index_path(const Path& index_page, const PageSelection& selection);

    std::optional<Path> index_page_;
};

// Every page of the selection in one output file.
class SingleFileExporter : public FilesExporterBase {
public:
    using FilesExporterBase::FilesExporterBase;

protected:
    Generator<ExportItem> export_steps(PageSelectionPtr selection) override;
};

// An index page name typed by the user: made a valid page name ("_" read
// as a blank); nullopt for an empty text; InvalidPageNameError when nothing
// valid is left.
std::optional<Path> index_page_from_text(const std::string& text);

}  // namespace quenzo
