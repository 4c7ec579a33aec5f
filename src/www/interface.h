#pragma once
// The web interface of a notebook: it answers each request with a page
// rendered through an HTML export template, a generated index, one of the
// notebook's files or one of the template's resources. Read-only: nothing
// it does changes the notebook.
//
// Routes, first match wins:
//   /                 index of the whole notebook
//   /+docs/<path>     a file below the notebook's document root (one outside
//                     the notebook folder only when the user allows it)
//   /+file/<path>     a file below the notebook folder
//   /+resources/<path> a file of the template's resources, else of the
//                     "pixmaps" data folders (also for /favicon.ico)
//   /<Page/Name>.html a page, its name looked up as typed by a user (any
//                     letter case, "_" for blanks)
//   /<Page/Name>/     the same page; a page without text gives its index
// Only GET and HEAD are served. Rendered pages are kept for a moment while
// nothing they were made from changes (www/render_cache.h); the index of
// the whole notebook, large and slow to make in a big notebook, is made
// once for each state of the index and kept until it changes; its list is
// written as the index is walked (export/index_page.h). With a render
// pool (start_render_pool) pages are rendered on worker threads of its own
// and answered when done, so that a page that takes long to render holds
// up no other request: the thread that serves only routes, checks the
// cache and answers. The index of the whole notebook has a thread of its
// own there: what its making leaves with the allocator stays in one
// thread's arena, not in one for each render thread, and pages asked for
// meanwhile keep every render thread.

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/workers.h"
#include "export/export.h"
#include "export/template_context.h"
#include "notebook/page.h"
#include "notebook/path.h"
#include "templates/template.h"
#include "www/basic_auth.h"
#include "www/http.h"
#include "www/linker.h"
#include "www/render_cache.h"
#include "www/request_path.h"
#include "www/server.h"

namespace quenzo {

class Notebook;

class WWWInterface {
public:
    WWWInterface(const WWWInterface&) = delete;
    WWWInterface& operator=(const WWWInterface&) = delete;
    // `tmpl`: an "html" template by name or path, file or object; a null
    // template object means "Default". Read once, here; FileNotFoundError
    // when there is no such template. With `auth_creds` every request
    // needs Basic authentication with them.
    explicit WWWInterface(std::shared_ptr<Notebook> notebook,
                          const ExportTemplateRef& tmpl = std::string("Default"),
                          std::optional<BasicCredentials> auth_creds = std::nullopt);

    const std::shared_ptr<Notebook>& notebook() const { return notebook_; }
    const std::shared_ptr<Template>& export_template() const { return template_; }
    const std::optional<BasicCredentials>& auth_creds() const { return auth_creds_; }

    // The names a request's Host may give (any letter case, with or without
    // a port); any host while none are set. A request without Host passes.
    void set_served_hosts(std::vector<std::string> hosts) { served_hosts_ = std::move(hosts); }

    // Answers one request; never throws: failures become error answers.
    // With a render pool, a page that is not in the cache comes as a
    // deferred answer (WWWResponse::deferred), handed back to the
    // thread-default context of the thread that asked (else the pool's).
    // With a render pool, several threads may ask at once, as long as
    // nothing changes the notebook object meanwhile.
    WWWResponse handle(const WWWRequest& request);
    WWWResponse operator()(const WWWRequest& request) { return handle(request); }

    // The generated index of the pages below `namespace_`, or of the whole
    // notebook.
    Template::Output render_index(const std::optional<Path>& namespace_ = std::nullopt);
    Template::Output render_page(const PagePtr& page);

    // WWWLinkers for a source page, and the writers of the "html" format.
    ExportLinkerFactory linker_factory() const;
    ExportDumperFactory dumper_factory() const;

    // Renders pages on `threads` threads from now on, each with a notebook
    // object and index connection of its own. False (and pages rendered
    // here as before) when they cannot share what this interface reads: an
    // index that lives only in memory, or a template without a file.
    // Their results are handed back on `context` (null: the global
    // default context), where requests are served.
    bool start_render_pool(unsigned threads, GMainContext* context = nullptr);
    bool has_render_pool() const { return static_cast<bool>(pool_); }
    // One per processor, at least 2 (so that one long page leaves room for
    // others) and at most 4.
    static unsigned default_render_threads();

    // The HTML of "/" or of a page path ("/A/B.html", "/A/B/"), rendered
    // now; adds what the page is read from to `sources`.
    std::string render_path(const std::string& path, www::RenderSources& sources);

private:
    // A page under a title of the caller's (a generated index has no tree
    // to read one from).
    Template::Output render_page(const PagePtr& page, std::string title);
    WWWResponse route(const std::string& path);
    // The answer for "/" or a page path, from the cache when it still
    // holds; else rendered here, or later on the render pool.
    WWWResponse page_response(const std::string& path);
    // The answer for "/": the kept index when it was made for `stamp`;
    // else made here, or once on the render pool for all who ask meanwhile.
    WWWResponse index_response(const www::KeptRender::Stamp& stamp);
    // The error answer for a failure while answering `path`.
    WWWResponse error_response(const std::exception_ptr& error, const std::string& path) const;
    // The page a request names, with "/" between the parts of its name;
    // WebPageNotFoundError when there is none. Adds what the page is read
    // from to `sources`.
    PagePtr find_named_page(const std::string& name, www::RenderSources& sources);
    // WebPathNotValidError when the page's file resolves outside the notebook folder.
    void check_page_file_inside(const Page& page) const;
    // The file `relpath` inside the notebook folder, as find_file_inside.
    std::optional<FilePath> find_notebook_file(std::string_view relpath) const;
    // Grows with every change the index's database sees. Asked on the
    // serving threads too: a counter of the connection's, which nothing
    // moves while they serve.
    std::int64_t index_changes() const;
    // The index's file as it is now: moved by the commits of other
    // programs too.
    www::FileStamp index_file_stamp() const;
    // The file `relpath` inside `root`; WebPageNotFoundError with `path`
    // when there is none.
    WWWResponse file_response(const FilePath& root, const std::string& relpath, const std::string& path);
    WWWResponse resource_response(const std::string& relpath, const std::string& path);

    std::shared_ptr<Notebook> notebook_;
    std::shared_ptr<Template> template_;
    std::optional<BasicCredentials> auth_creds_;
    std::optional<std::vector<std::string>> served_hosts_;
    www::RenderCache cache_;
    www::KeptRender index_;
    // The notebook folder, held open for the checks of page files.
    mutable std::unique_ptr<www::ServedFolder> served_folder_;
    std::atomic<std::uint64_t> settings_generation_ = 0;
    ScopedConnection settings_changed_;
    // The notebook's settings as this side has them, for the render
    // threads (changes not yet written to the file included).
    struct SharedSettings;
    std::shared_ptr<SharedSettings> shared_settings_;
    struct RenderThread;
    struct Rendered {
        std::string body;
        std::string kept;  // the render cache's copy
        www::RenderSources sources;
    };
    GMainContext* pool_context_ = nullptr;
    // Answers for "/" that wait on their serving threads for the index
    // being made.
    ContextCalls answers_;
    // Last: their threads end before what their results reach goes.
    std::unique_ptr<WorkerPool> pool_;
    std::unique_ptr<WorkerPool> index_pool_;  // one thread: the index of the whole notebook
};

// The web interface of the notebook in an HTTP server, listening already:
// on every network interface when `is_public` (a warning is logged when
// that goes without authentication), else on the loopback interface only,
// answering only requests for "localhost", the loopback addresses or the
// machine's name (else 421).
// `port` 0 picks a free port. With `serving_threads`, requests are served
// on that many threads of the server's own (WWWServer::set_serving_threads)
// when pages render on a pool; nothing may change the notebook object
// then. WWWServerError when the port cannot be bound; FileNotFoundError for
// a missing template.
std::unique_ptr<WWWServer> make_server(std::shared_ptr<Notebook> notebook, int port = 8080, bool is_public = false,
                                       std::optional<BasicCredentials> auth_creds = std::nullopt,
                                       const ExportTemplateRef& tmpl = std::string("Default"),
                                       GMainContext* context = nullptr, unsigned serving_threads = 0);

}  // namespace quenzo
