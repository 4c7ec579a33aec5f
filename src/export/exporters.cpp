#include "export/exporters.h"

#include <deque>
#ifdef __GLIBC__
#endif
#include <mutex>
#include <system_error>

#include "base/errors_report.h"
#include "base/heap.h"
#include "base/log.h"
#include "export/index_views.h"
#include "export/notebook_workers.h"
#include "base/strings.h"
#include "newfs/local.h"
#include "newfs/mock.h"
#include "notebook/index/pages.h"
#include "notebook/layout.h"
#include "notebook/notebook.h"
#include "notebook/page_format.h"
#include "parse/parsetree.h"

namespace quenzo {

namespace {

Logger exporters_log("quenzo.export");

std::string failure_text(const std::exception& error) {
    if (const auto* user_error = dynamic_cast<const Error*>(&error)) return user_error->debug_text();
    return error.what();
}

}  // namespace

std::string to_string(const ExportItem& item) {
    if (const auto* page = std::get_if<PagePtr>(&item)) return (*page)->name();
    if (const auto* file = std::get_if<FilePtr>(&item)) return (*file)->path();
    return std::get<Path>(item).name();
}

// --- Exporter ----------------------------------------------------------------------

namespace {

// The exporter is held only so that it outlives its steps.
Generator<ExportItem> keeping_alive(std::shared_ptr<Exporter>, Generator<ExportItem> steps) {
    for (ExportItem& item : steps) co_yield item;
}

}  // namespace

Generator<ExportItem> Exporter::export_iter(PageSelectionPtr selection) {
    return keeping_alive(shared_from_this(), export_steps(std::move(selection)));
}

void Exporter::export_pages(PageSelectionPtr selection) {
    auto steps = export_iter(std::move(selection));
    while (auto item = steps.next()) exporters_log.info("Exporting %s", to_string(*item));
}

// --- FilesExporterBase ------------------------------------------------------------------

FilesExporterBase::FilesExporterBase(std::shared_ptr<const ExportLayout> layout, std::shared_ptr<Template> tmpl,
                                     const std::string& format, std::optional<std::string> document_root_url)
    : layout_(std::move(layout)),
      template_(std::move(tmpl)),
      format_(&get_format(format)),
      document_root_url_(std::move(document_root_url)) {}

ExportLinkerFactory FilesExporterBase::linker_factory(const std::shared_ptr<Notebook>& notebook,
                                                      const FilePtr& output,
                                                      std::shared_ptr<const PagesInOutput> pages,
                                                      ExportedPages exported,
                                                      std::shared_ptr<CarriedFiles> carried) const {
    return [notebook, output, layout = layout_, usebase = format_->info.usebase, root_url = document_root_url_,
            encode = format_uses_url_encoding(format_->id), pages, exported = std::move(exported),
            carried = std::move(carried)](const std::optional<Path>& source) {
        return std::make_shared<ExportLinker>(notebook, layout, source, output, usebase, root_url, encode, pages,
                                              exported, carried);
    };
}

ExportDumperFactory FilesExporterBase::dumper_factory() const {
    const Format* format = format_;
    return [format](std::shared_ptr<BaseLinker> linker, const ValueMap& options) {
        return format->dumper(DumperOptions{std::move(linker), options});
    };
}

void FilesExporterBase::render(ExportTemplateContextArgs args, const FilePtr& output,
                               const TemplateBudget& budget) const {
    IndexReadTransaction reading(*args.notebook);
    ExportTemplateContext context(std::move(args));
    Template::Output pieces;
    template_for_this_thread().process(pieces, context.values(), budget).rethrow_if_failed();
    output->create_unsynced(join(pieces, ""));
}

Generator<ExportItem> FilesExporterBase::export_attachments_iter(std::shared_ptr<Notebook> notebook, PagePtr page) {
    std::vector<FilePtr> files = page_attachments(*page, NotebookBounds(*notebook));
    return copy_attachments_iter(std::move(page), std::move(files));
}

Generator<ExportItem> FilesExporterBase::copy_attachments_iter(PagePtr page, std::vector<FilePtr> files) {
    if (files.empty()) co_return;
    FolderPtr target = layout_->attachments_dir(*page);
    for (const FilePtr& file : files) {
        co_yield ExportItem(file);
        copy_attachment(*target, *file);
    }
}

void FilesExporterBase::copy_attachments(const Page& page, const std::vector<FilePtr>& files) const {
    if (files.empty()) return;
    FolderPtr target = layout_->attachments_dir(page);
    for (const FilePtr& file : files) copy_attachment(*target, *file);
}

void FilesExporterBase::copy_attachment(const Folder& target, const File& file) {
    copy_into_export(file, *target.file(file.basename()));
}

void FilesExporterBase::export_resources() {
    const FolderPtr& resources = template_->resources_dir();
    if (!resources || !resources->exists()) return;
    FolderPtr target = layout_->resources_dir();
    if (!target) return;
    if (target->exists()) {
        target->remove_children();
        target->remove(false);
    }
    resources->copyto(*target);
}

// --- MultiFileExporter ---------------------------------------------------------------

MultiFileExporter::MultiFileExporter(std::shared_ptr<const ExportLayout> layout, std::shared_ptr<Template> tmpl,
                                     const std::string& format, std::optional<Path> index_page,
                                     std::optional<std::string> document_root_url)
    : FilesExporterBase(std::move(layout), std::move(tmpl), format, std::move(document_root_url)),
      index_page_(std::move(index_page)) {
    if (index_page_ && index_page_->isroot()) index_page_.reset();
}

namespace {

// A page as a worker rendered it: the output file and the attachments
// copied beside it, or why that failed; or left alone because another page
// had ended the export.
struct RenderedPage {
    std::vector<FilePtr> attachments;
    std::exception_ptr failure;
    bool stopped = false;
};

// A page or folder that cannot be read, or a page file too large: the
// other pages go out, and the export fails at its end.
bool failure_skips_page(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::system_error&) {
        return true;
    } catch (const FileTooLargeError&) {
        return true;
    } catch (...) {
        return false;
    }
}

// The failure that ends an export, from whichever worker met it first:
// recording it stops the template runs of every other worker at their next
// step and keeps the pages not yet begun from beginning, so that the export
// ends within moments of its first failure and holds no more than the
// pages in flight. Any thread.
class FirstFailure {
public:
    explicit FirstFailure(std::shared_ptr<TemplateBudgetPool> pool) : pool_(std::move(pool)) {}

    void record(std::exception_ptr failure, std::string page) {
        {
            const std::lock_guard lock(mutex_);
            if (!failure_) {
                failure_ = std::move(failure);
                page_ = std::move(page);
            }
        }
        pool_->stop();
    }
    bool stopped() const { return pool_->stopped(); }

    // Once stopped: the failure and the page it ended on.
    std::pair<std::exception_ptr, std::string> get() const {
        const std::lock_guard lock(mutex_);
        return {failure_, page_};
    }

private:
    std::shared_ptr<TemplateBudgetPool> pool_;
    mutable std::mutex mutex_;
    std::exception_ptr failure_;
    std::string page_;
};

// Jobs handed in ahead of the one whose outcome is taken, per thread.
constexpr std::size_t RENDER_AHEAD_PER_THREAD = 4;
// Pages a job renders. Its read of the index lasts as long, so the main
// thread's writes wait no longer than a few pages take.
constexpr std::size_t PAGES_PER_JOB = 8;

// The heap of each render thread would keep the largest text a template
// made there: glibc raises the size from which freed blocks go back to the
// system to the largest block freed, up to 32 MB, so that eight threads
// would hold eight times what the export's budget lets them hold at once.
// Blocks of a MB and more go back when freed.
void hand_big_blocks_back() {
    static std::once_flag once;
    std::call_once(once, [] { map_large_blocks_apart(); });
}

// The copy of the exporter's template that a worker thread runs.
thread_local const Template* worker_template_of = nullptr;
thread_local Template* worker_template = nullptr;

}  // namespace

Template& FilesExporterBase::template_for_this_thread() const {
    if (worker_template && worker_template_of == template_.get()) return *worker_template;
    return *template_;
}

Generator<ExportItem> MultiFileExporter::export_steps(PageSelectionPtr selection) {
    std::shared_ptr<Notebook> notebook = selection->notebook();
    // Held until the workers are gone: what the jobs hold then goes with
    // them on their threads, and must not be the last of it.
    const std::shared_ptr<MultiFileExporter> self = std::static_pointer_cast<MultiFileExporter>(shared_from_this());
    export_resources();

    // Pages are parsed, run through the template and written on worker
    // threads, each with a copy of the template; handlers connected to the
    // template's "process" run only where it runs, so with any the pages
    // are rendered here, one by one.
    std::optional<NotebookWorkers> workers;
    if (template_for_this_thread().handler_count("process") == 0) {
        workers.emplace(*notebook, 0, [original = export_template()] {
            struct Copy {
                std::shared_ptr<Template> tmpl;
                explicit Copy(const std::shared_ptr<Template>& original) : tmpl(original->copy_for_worker()) {
                    worker_template_of = original.get();
                    worker_template = tmpl.get();
                }
                ~Copy() {
                    worker_template_of = nullptr;
                    worker_template = nullptr;
                }
            };
            return std::shared_ptr<void>(std::make_shared<Copy>(original));
        });
    }
    WorkerPool* pool = workers ? workers->pool() : nullptr;
    if (pool) hand_big_blocks_back();
    // One budget for the export: the runs on all threads together hold no
    // more than one run may.
    TemplateBudget budget = template_budget();
    budget.pool = std::make_shared<TemplateBudgetPool>(budget.values_size);
    const auto first_failure = std::make_shared<FirstFailure>(budget.pool);
    const auto carried = std::make_shared<CarriedFiles>();
    // Neighbouring pages go to a worker together, and share the worker's
    // look at the index and at the notebook's bounds.
    struct PageJob {
        PagePtr page;
        PageNeighbours neighbours;
    };
    NotebookJobs<std::vector<RenderedPage>> jobs(pool, RENDER_AHEAD_PER_THREAD * (pool ? pool->size() : 1));
    std::deque<PagePtr> rendering;

    // The page whose output the index page replaces, if any. Only that
    // file is watched for: a list of every file written would grow with
    // the notebook.
    const std::optional<std::string> index_file =
        index_page_ ? std::optional(layout()->page_file(index_path(*index_page_, *selection))->path()) : std::nullopt;
    std::optional<std::string> replaced_by_index;
    auto pages = selection->pages();
    const NotebookBounds bounds(*notebook);
    // The walk reads each page file; a worker listing the folder of the page
    // above takes the first line it read instead of reading the file again.
    const auto first_lines = std::make_shared<LocalFirstLines>();
    const auto next_page = [&] {
        const LocalFirstLines::Use sharing(first_lines);
        return pages.next();
    };
    PagePtr prevpage;
    std::optional<PagePtr> next = next_page();
    for (;;) {
        while (next && !jobs.full()) {
            std::vector<PageJob> batch;
            while (next && batch.size() < PAGES_PER_JOB) {
                PagePtr page = std::move(*next);
                next = next_page();
                PageNeighbours neighbours;
                if (prevpage) neighbours.prevpage = Path(prevpage->name());
                if (next) neighbours.nextpage = Path((*next)->name());
                neighbours.home = notebook->config().home();
                batch.push_back({page->copy_for_worker(), std::move(neighbours)});
                rendering.push_back(page);
                prevpage = std::move(page);
            }
            jobs.submit([self, notebook, selection, batch = std::move(batch), bounds = bounds.fresh(),
                         first_lines, budget, first_failure, carried]() mutable {
                const LocalFirstLines::Use sharing(first_lines);
                std::vector<RenderedPage> done(batch.size());
                // One read of the index for the whole batch: beginning and
                // ending one costs a page's worth of locking and checking.
                std::optional<IndexReadTransaction> reading;
                try {
                    reading.emplace(*notebook);
                } catch (const std::exception&) {
                    // each page then reads on its own, and fails on its own
                }
                for (std::size_t i = 0; i < batch.size(); ++i) {
                    PagePtr& page = batch[i].page;
                    RenderedPage& rendered = done[i];
                    if (first_failure->stopped()) {
                        rendered.stopped = true;
                        page.reset();
                        continue;
                    }
                    const FilesLayout::ProbeMemo probes;
                    try {
                        // Listed once for the template and the copies.
                        std::vector<FilePtr> attachments = page_attachments(*page, bounds);
                        self->render_page(notebook, page, selection, batch[i].neighbours, attachments, budget,
                                          carried);
                        self->copy_attachments(*page, attachments);
                        rendered.attachments = std::move(attachments);
                    } catch (...) {
                        rendered.failure = std::current_exception();
                        if (!failure_skips_page(rendered.failure)) first_failure->record(rendered.failure, page->name());
                    }
                    // The copy goes with its parse tree here, not on the
                    // thread that takes the outcome and feeds every renderer.
                    page.reset();
                }
                return done;
            });
        }
        if (jobs.empty()) break;
        for (RenderedPage& rendered : jobs.take()) {
            PagePtr page = std::move(rendering.front());
            rendering.pop_front();
            if (rendered.stopped || (rendered.failure && !failure_skips_page(rendered.failure))) {
                // The first failure, wherever it was met: the pages before
                // it may have been stopped by it.
                auto [failure, failed_page] = first_failure->get();
                try {
                    std::rethrow_exception(failure);
                } catch (const std::exception& error) {
                    exporters_log.error("Error while exporting: %s\n%s", failed_page, failure_text(error));
                    throw;
                }
            }
            co_yield ExportItem(page);
            if (rendered.failure) {
                report_skipped_failure(rendered.failure, quenzo::format("Error while exporting: %s", page->name()));
            } else if (index_file && layout()->page_file(*page)->path() == *index_file) {
                replaced_by_index = page->name();
            }
            for (const FilePtr& file : rendered.attachments) co_yield ExportItem(file);
        }
    }

    if (index_page_) {
        exporters_log.info("Export index: %s", index_page_->name());
        co_yield ExportItem(*index_page_);
        try {
            if (replaced_by_index)
                exporters_log.warning("The index page \"%s\" replaces the export of page \"%s\"",
                                      index_path(*index_page_, *selection).name(), *replaced_by_index);
            export_index(*index_page_, selection);
        } catch (const std::exception& error) {
            exporters_log.error("Error while exporting index\n%s", failure_text(error));
            throw;
        }
    }
}

FilePtr MultiFileExporter::export_page(const std::shared_ptr<Notebook>& notebook, const PagePtr& page,
                                       const PageSelectionPtr& selection, const PagePtr& prevpage,
                                       const PagePtr& nextpage) {
    return export_listed_page(notebook, page, selection, prevpage, nextpage,
                              page_attachments(*page, NotebookBounds(*notebook)));
}

FilePtr MultiFileExporter::export_listed_page(const std::shared_ptr<Notebook>& notebook, const PagePtr& page,
                                              const PageSelectionPtr& selection, const PagePtr& prevpage,
                                              const PagePtr& nextpage, const std::vector<FilePtr>& attachments) {
    PageNeighbours neighbours;
    if (prevpage) neighbours.prevpage = Path(prevpage->name());
    if (nextpage) neighbours.nextpage = Path(nextpage->name());
    neighbours.home = notebook->config().home();
    return render_page(notebook, page, selection, neighbours, attachments, template_budget(),
                       std::make_shared<CarriedFiles>());
}

FilePtr MultiFileExporter::render_page(const std::shared_ptr<Notebook>& notebook, const PagePtr& page,
                                       const PageSelectionPtr& selection, const PageNeighbours& neighbours,
                                       const std::vector<FilePtr>& attachments, const TemplateBudget& budget,
                                       const std::shared_ptr<CarriedFiles>& carried) const {
    // An output left by an earlier export is replaced as the new one is
    // moved into place (render): no look for it first, which for a whole
    // notebook is a system call per page that nearly always finds nothing.
    FilePtr file = layout()->page_file(*page);

    ExportTemplateContextArgs args;
    args.notebook = notebook;
    // The index page is written as well, and linked from every page; the
    // neighbours are known to be written without asking the index.
    std::optional<Path> index_page;
    if (index_page_) index_page = index_path(*index_page_, *selection);
    ExportedPages exported = [selection, index_page, linked_index = index_page_, prev = neighbours.prevpage,
                              next = neighbours.nextpage](const Path& p) {
        return p == prev || p == next || p == index_page || p == linked_index || selection->holds(p);
    };
    args.linker_factory = linker_factory(notebook, file, nullptr, std::move(exported), carried);
    args.dumper_factory = dumper_factory();
    args.title = page->get_title();
    args.content = ExportContent(std::vector<PagePtr>{page});
    args.home = neighbours.home;
    if (neighbours.prevpage) args.prevpage = *neighbours.prevpage;
    if (neighbours.nextpage) args.nextpage = *neighbours.nextpage;
    args.links.emplace_back("index", index_page_ ? ExportLinkTarget(*index_page_) : ExportLinkTarget());
    args.index_generator = [selection](std::optional<Path> namespace_) { return selection->index(namespace_); };
    args.index_page = Path(page->name());
    args.listed_attachments.emplace(*page, attachments);
    render(std::move(args), file, budget);
    return file;
}

Path MultiFileExporter::index_path(const Path& index_page, const PageSelection& selection) {
    return selection.prefix() ? selection.prefix()->child(index_page.name()) : index_page;
}

FilePtr MultiFileExporter::export_index(const Path& index_page, const PageSelectionPtr& selection) {
    Path path = index_path(index_page, *selection);
    PagePtr page = createIndexPage(selection->notebook(), path, selection->prefix());
    return export_page(selection->notebook(), page, selection, nullptr, nullptr);
}

// --- SingleFileExporter ----------------------------------------------------------------

namespace {

// All pages go through one run, so the run may use what a run per page
// would have: a large notebook is no hostile template. `names` receives
// the pages, in the same walk.
TemplateBudget budget_for_selection(const TemplateBudget& per_page, const PageSelection& selection,
                                    std::vector<Path>& names) {
    std::size_t pages = 0;
    std::uint64_t text_size = 0;
    for (const PagePtr& page : selection.pages()) {
        ++pages;
        names.emplace_back(page->name());
        const FilePtr& source = page->source_file();
        try {
            if (source) text_size += static_cast<std::uint64_t>(source->size());
        } catch (const FileNotFoundError&) {
            // a page without text yet
        }
    }
    return per_page.for_pages(pages, text_size);
}

}  // namespace

Generator<ExportItem> SingleFileExporter::export_steps(PageSelectionPtr selection) {
    std::shared_ptr<Notebook> notebook = selection->notebook();
    export_resources();

    const auto* single = dynamic_cast<const SingleFileLayout*>(layout().get());
    FilePtr file = single ? single->file() : layout()->page_file(selection->prefix().value_or(Path()));
    std::vector<Path> pages;
    TemplateBudget budget = budget_for_selection(template_budget(), *selection, pages);
    ExportTemplateContextArgs args;
    args.notebook = notebook;
    args.linker_factory = linker_factory(notebook, file, std::make_shared<const PagesInOutput>(pages), nullptr,
                                         std::make_shared<CarriedFiles>());
    args.dumper_factory = dumper_factory();
    args.title = selection->title();
    args.content = ExportContent(selection);
    args.index_generator = [selection](std::optional<Path> namespace_) { return selection->index(namespace_); };
    if (file->exists()) file->remove(false);
    render(std::move(args), file, budget);

    for (PagePtr& page : selection->pages()) {
        co_yield ExportItem(page);
        for (ExportItem& item : export_attachments_iter(notebook, page)) co_yield item;
    }
}

// --- Index page -----------------------------------------------------------------------

std::optional<Path> index_page_from_text(const std::string& text) {
    if (text.empty()) return std::nullopt;
    return Path(Path::makeValidPageName(text));
}

}  // namespace quenzo
