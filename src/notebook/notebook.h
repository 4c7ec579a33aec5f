#pragma once
// The open notebook: its folder, configuration, file layout, cache folder
// with the state file and the index, and the signals through which changes
// to its pages are announced. A folder opens as one Notebook object for as
// long as that object is referenced (Notebook::new_from_dir), and every
// command and window opens notebooks through build_notebook.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "config/basedirs.h"
#include "config/ini.h"
#include "newfs/local.h"
#include "newfs/notebookfolders.h"
#include "notebook/info.h"
#include "notebook/layout.h"
#include "notebook/notebook_config.h"
#include "notebook/operations.h"
#include "notebook/page.h"
#include "notebook/path.h"
#include "notebook/steps.h"
#include "pluginframework/extensions.h"
#include "signals/signals.h"

namespace quenzo {

// The index and its views live in the index module (notebook/index).
class Index;
class PagesView;
class PageIndexRecord;
class LinksView;
class TagsView;
class Template;
class StorePageOperation;

// Moving and deleting pages find the links to rewrite through the index,
// so they refuse to run on an index that lags behind the files.
QUENZO_DECLARE_ERROR(IndexNotUptodateError, Error, "");
// For the same reason they refuse to update links while the index cannot
// be written (a full disk, a read-only folder), before anything changes; a
// move that meets such an index only once its files moved puts them back.
// The message says why, and that the change can be made now without the
// link updates.
QUENZO_DECLARE_ERROR(IndexNotWritableError, Error, "");

// Opens the index database of a notebook. The index module provides it;
// without one notebooks open without index.
using IndexOpener = std::function<std::shared_ptr<Index>(const FilePath& dbpath, std::shared_ptr<FilesLayout> layout)>;
void set_index_opener(IndexOpener opener);

// The phases of a move, in their order.
enum class MovePhase { Finding, Reading, Moving, Rewriting, Finishing };

// A step of a move: the page whose links are rewritten next (`rewrite`),
// or one read before the move, or a step of the index or the disk catching
// up; and, when `counted`, the pages rewritten of the pages to rewrite.
// `part` tells how far the phase is when it is not counted in pages.
struct MoveStep {
    Path page;
    bool rewrite = false;
    long done = 0;
    long total = 0;
    bool counted = false;
    MovePhase phase = MovePhase::Rewriting;
    std::optional<double> part = std::nullopt;
};

// What a move, delete or trash did, as it goes: after a cancel, what the
// user is told was done and what was not.
struct PageOperationReport {
    // The files moved (a move) or went (a delete or trash).
    bool moved = false;
    // The pages whose links were to be rewritten or removed, and those done.
    long pages_to_update = 0;
    long pages_updated = 0;
    // A move asked to set the heading to the new name, and did.
    bool heading_asked = false;
    bool heading_updated = false;

    long pages_left() const { return pages_to_update - pages_updated; }
};

// Signals (all handlers run in the normal order):
//   "store-page" (Page&)                 before a page is written
//   "stored-page" (Page&)                after a page was written
//   "move-page" (Path old, Path new)     before a page is moved
//   "moved-page" (Path old, Path new)    after a page's files were moved
//   "delete-page" (Path)                 before a page is deleted or trashed
//   "deleted-page" (Path)                after a page was deleted or trashed
//   "page-info-changed" (Page&)          a cached page's sub-page flag changed
//   "get-page-template" (Path) -> std::string   template name for a new page
//   "init-page-template" (Path, Template&)      before a template is evaluated
//   "suggest-link" (Path source, std::string word) -> Path   a link target
class Notebook : public NotebookOperationSlot,
                 public Extendable,
                 public SignalEmitter,
                 public ConnectorMixin,
                 public std::enable_shared_from_this<Notebook> {
    QUENZO_SIGNALS(Notebook)
public:
    // The notebook of a local folder: the same object while one is
    // referenced. std::invalid_argument "Unkonwn notebook layout: %s" for
    // a layout other than "files".
    static std::shared_ptr<Notebook> new_from_dir(const FilePath& folder);

    // Another object for the notebook in `folder`, for reading on the
    // thread that calls this (the web server renders pages on threads of
    // its own): its own configuration, layout and page cache, and the
    // index that `open_index` opens for it. It shares nothing with the
    // object of new_from_dir() and gets no plugin extensions, so that
    // nothing of it is reached from another thread.
    static std::shared_ptr<Notebook> new_reader(const FilePath& folder, const IndexOpener& open_index);

    // Used by new_from_dir; registers the notebook with the plugin manager
    // when `extendable`.
    Notebook(LocalFolderPtr cache_dir, std::shared_ptr<NotebookConfig> config, LocalFolderPtr folder,
             std::shared_ptr<FilesLayout> layout, std::shared_ptr<Index> index, bool extendable = true);
    ~Notebook() override;

    const LocalFolderPtr& folder() const { return folder_; }
    const std::shared_ptr<FilesLayout>& layout() const { return layout_; }
    const LocalFolderPtr& cache_dir() const { return cache_dir_; }
    // "state.conf" in the cache folder; its users write it. A write that
    // fails is noted in bookkeeping() and stops nothing.
    INIConfigFile& state() const { return *state_; }
    // The writes the notebook's files take for the program itself (the
    // state file, the home page following its page) that failed.
    BookkeepingWrites& bookkeeping() const { return *bookkeeping_; }
    NotebookConfig& config() const { return *config_; }
    // The "Notebook" section of the configuration.
    ConfigDict& properties() const { return config_->properties(); }

    // Null until the index module opens one (see set_index_opener).
    const std::shared_ptr<Index>& index() const { return index_; }
    // The index views, made over the index by the index module.
    const std::shared_ptr<PagesView>& pages() const { return pages_; }
    const std::shared_ptr<LinksView>& links() const { return links_; }
    const std::shared_ptr<TagsView>& tags() const { return tags_; }

    // True when the notebook folder cannot be written, or after
    // make_readonly().
    bool readonly() const { return readonly_; }
    // Shows the notebook without letting it be changed, even where its
    // folder can be written (the user manual: a stray key must not change
    // the installed copy). Pages made before the call keep their state, so
    // call it right after opening.
    void make_readonly() { readonly_ = true; }
    const std::string& name() const { return name_; }
    // Absolute path of the icon file, if one is set.
    const std::optional<std::string>& icon() const { return icon_; }
    // The folder file links beginning with "/" are relative to, if set.
    const LocalFolderPtr& document_root() const { return document_root_; }
    const std::string& interwiki() const { return interwiki_; }
    // The file URI of the notebook folder.
    std::string uri() const { return folder_->uri(); }
    // The notebook as a known-notebook record, from its "Notebook" section.
    NotebookInfo info() const { return NotebookInfo::from_section(uri(), properties()); }

    // Re-applies the "Notebook" section; runs on every change of it.
    void on_properties_changed();

    // --- Pages (notebook_pages.cpp) ---
    // At most one Page object per name is alive: a page handed out again
    // is the same object, checked for changes on disk first.
    // PageNotAvailableError when a file that is no page source holds the
    // page's file name.
    PagePtr get_page(const Path& path);
    // The same for a page of an index walk: whether it has sub-pages is
    // taken from the walk's row rather than asked again.
    PagePtr get_page(const PageIndexRecord& record);
    // The page, or the first of "<name> 1", "<name> 2", ... that has
    // neither content nor sub-pages.
    PagePtr get_new_page(const Path& path);
    PagePtr get_home_page();
    // The first answer of the "suggest-link" handlers.
    std::optional<Path> suggest_link(const Path& source, const std::string& word);
    // Writes the page's content now and updates the index; a background
    // store that holds the notebook is waited for first. The file layer's
    // errors pass to the caller and leave the page modified; a read-only
    // page is never written (PageReadOnlyError).
    void store_page(Page& page);
    // Writes `tree` (taken from the page on the main thread) in a worker
    // thread; the index, the modified flag and "stored-page" follow on the
    // main loop. The operation holds the notebook until then. A read-only
    // page fails at once (PageReadOnlyError), nothing started.
    std::shared_ptr<StorePageOperation> store_page_async(const PagePtr& page, ParseTree tree);
    // The same with the content as a function that the worker calls for
    // the tree (Page::get_parsetree_later): the tree is made there too.
    std::shared_ptr<StorePageOperation> store_page_async(const PagePtr& page, std::function<ParseTreePtr()> content);
    // Returns once a background store that holds the notebook has ended.
    void wait_for_store_page_async();
    // Page files and attachments are written only inside the notebook's
    // real folder. A received notebook may bring a linked folder that leads
    // anywhere: the file layer refuses such changes itself, for every file
    // object whose path lies in the folder of an open notebook
    // (newfs/notebookfolders.h), and for the objects made from the
    // notebook's folder (WriteJail, newfs/realpath.h). These ask
    // before work starts that should not start at all: writes_inside() is
    // false when `target` (there or not yet), its links followed, lies
    // outside the folder, or is a link itself; check_write_target() then
    // fails with OutsideNotebookError.
    bool writes_inside(const FSObjectBase& target) const;
    void check_write_target(const FSObjectBase& target) const;

    // --- Moving, deleting, trashing (move.cpp) ---
    // All of them refuse at once with IndexNotUptodateError or
    // NotebookOperationOngoing, and with IndexNotWritableError when links
    // are to be updated; without link updates they go ahead on an index
    // that cannot be written, which catches up later. The *_iter forms
    // yield each page just before its links are rewritten; the plain forms
    // run them to the end.
    Generator<Path> move_page_iter(const Path& path, const Path& newpath, bool update_links = true,
                                   bool update_heading = false);
    void move_page(const Path& path, const Path& newpath, bool update_links = true, bool update_heading = false);
    // The same move as the steps of a notebook operation, with progress on
    // one bar through its phases: a step per page read before the move,
    // the move, then a step per page rewritten (counted: the pages done of
    // the pages to rewrite). `report`, when given, follows what was done.
    Steps move_page_progress(const Path& path, const Path& newpath, bool update_links = true,
                             bool update_heading = false, std::shared_ptr<PageOperationReport> report = nullptr);
    // True when the page had a file or folder. Links to it become text.
    bool delete_page(const Path& path, bool update_links = true);
    Generator<Path> delete_page_iter(const Path& path, bool update_links = true,
                                     std::shared_ptr<PageOperationReport> report = nullptr);
    // Like deleting, to the desktop trash; TrashNotSupportedError when
    // "disable_trash" is set or the system cannot trash.
    bool trash_page(const Path& path, bool update_links = true);
    Generator<Path> trash_page_iter(const Path& path, bool update_links = true,
                                    std::shared_ptr<PageOperationReport> report = nullptr);

    // --- File links (filelinks.cpp) ---
    // The file or folder that link text names as seen from a page (or the
    // notebook folder); it need not exist. Empty text is a fault.
    FSObjectPtr resolve_file(std::string_view filename, const std::optional<Path>& path = std::nullopt) const;
    // The shortest link text for a file or folder as seen from a page;
    // nullopt when only a file URI can reach it.
    std::optional<std::string> relative_filepath(const FSObjectBase& file,
                                                 const std::optional<Path>& path = std::nullopt) const;
    std::shared_ptr<FilesAttachmentFolder> get_attachments_dir(const Path& path) const;

    // --- New-page templates (page_templates.cpp) ---
    // What marks the template's cursor place (U+FFFE); the editor puts its
    // cursor there and removes it.
    static constexpr const char* TEMPLATE_CURSOR_MARK = "\uFFFE";
    // The content of a new page from its template; with `support_cursor`
    // TEMPLATE_CURSOR_MARK marks where the template puts the cursor. A
    // template that cannot be found, parsed or run to its end fails with
    // its Error.
    ParseTree get_new_page_template(const Path& path, bool support_cursor = false);
    std::string get_new_page_template_name(const std::optional<Path>& path = std::nullopt);
    ParseTree eval_new_page_template(const Path& path, Template& page_template, bool support_cursor = false);

    std::string emitter_description() const override;
    std::string extendable_description() const override { return emitter_description(); }

private:
    // haschildren: known already, else asked of the index.
    PagePtr get_page(const Path& path, std::optional<bool> haschildren);
    struct NotebookParts {
        LocalFolderPtr folder;
        std::shared_ptr<NotebookConfig> config;
        LocalFolderPtr cache_dir;
        std::shared_ptr<FilesLayout> layout;
    };
    // The folder's configuration, cache folder and layout.
    static NotebookParts open_parts(const FilePath& folder);
    // Makes the index views and follows the page rows for the cache.
    void attach_index();
    void connect_page_rows();
    void on_page_row(const std::string& name, bool haschildren);
    // Cached pages at or below the name show their files again.
    void reload_cached_pages(const Path& path);
    // The one rule of unsaved edits and page operations, passed by every
    // move, rename, delete and trash before a file moves or goes (see
    // notebook_pages.cpp). `dropped`: the page deleted, with all below it.
    void settle_unsaved_pages(const Path& dropped, bool drop);
    void check_index_uptodate() const;
    Generator<MoveStep> move_page_steps(Path path, Path newpath, bool update_links, bool update_heading,
                                        std::shared_ptr<PageOperationReport> report);
    Generator<Path> delete_page_steps(Path path, bool update_links, bool trash, std::shared_ptr<bool> result,
                                      std::shared_ptr<PageOperationReport> report);

    LocalFolderPtr folder_;
    // Guards the folder against changes through links whatever file object
    // is asked, for as long as the notebook is open.
    OpenNotebookFolder open_folder_;
    LocalFolderPtr cache_dir_;
    std::shared_ptr<NotebookConfig> config_;
    std::shared_ptr<FilesLayout> layout_;
    std::unique_ptr<BookkeepingWrites> bookkeeping_;
    std::shared_ptr<INIConfigFile> state_;
    std::shared_ptr<Index> index_;
    std::shared_ptr<PagesView> pages_;
    std::shared_ptr<LinksView> links_;
    std::shared_ptr<TagsView> tags_;
    bool readonly_ = false;
    std::string name_;
    std::optional<std::string> icon_;
    LocalFolderPtr document_root_;
    std::string interwiki_;
    // The page cache: every page handed out, held weakly.
    std::unordered_map<Path, std::weak_ptr<Page>> page_cache_;
};

using NotebookPtr = std::shared_ptr<Notebook>;

// Base of the plugin extensions of a notebook.
class NotebookExtension : public ExtensionBase {
public:
    using extended_type = Notebook;
    NotebookExtension(PluginClass& plugin, Notebook& notebook);
    Notebook& notebook() const { return notebook_; }

private:
    Notebook& notebook_;
};

// Turns the name of a known notebook into its location (a path or URI), or
// nullopt for an unknown name. By default the user's list of known
// notebooks answers; an empty resolver restores that.
using NotebookNameResolver = std::function<std::optional<std::string>(std::string_view name)>;
void set_notebook_name_resolver(NotebookNameResolver resolver);

// Opens the notebook at a location: an absolute path, a "file://" URI, a
// "quenzo+file://" URI with a page after "?" and an anchor after "#", or
// the name of a known notebook (see set_notebook_name_resolver). A page
// file or a sub-folder opens the notebook that holds it; a page file also
// gives the link to its page. FileNotFoundError "No such file or folder:
// %s" when the location does not exist even after an automount.
std::pair<NotebookPtr, std::optional<HRef>> build_notebook(std::string_view location);
std::pair<NotebookPtr, std::optional<HRef>> build_notebook(const FilePath& location);
std::pair<NotebookPtr, std::optional<HRef>> build_notebook(const NotebookInfo& location);

// Runs the automount command of "automount.conf" that makes the location
// available; true when the location exists afterwards.
bool mount_notebook(const FilePath& location);

// Creates a notebook in a folder (made when missing): writes
// "notebook.quenzo" with the name (default: the folder's name), the page
// template (or the first template when there is none of that name) and the
// format of new pages ("quenzo-wiki" or "markdown").
void init_notebook(const LocalFolder& folder, std::optional<std::string> name = std::nullopt,
                   const std::string& page_template = "Default", const std::string& file_format = "quenzo-wiki");

}  // namespace quenzo
