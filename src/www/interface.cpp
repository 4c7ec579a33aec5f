#include "www/interface.h"

#include <algorithm>
#include <exception>
#include <future>
#include <mutex>
#include <thread>
#include <variant>

#include "base/heap.h"
#include "base/log.h"
#include "base/strings.h"
#include "config/basedirs.h"
#include "export/bounds.h"
#include "export/exporters.h"
#include "export/index_page.h"
#include "export/index_views.h"
#include "export/selections.h"
#include "formats/registry.h"
#include "newfs/local.h"
#include "newfs/mimetype.h"
#include "notebook/index/base.h"
#include "notebook/index/index.h"
#include "notebook/index/pages.h"
#include "notebook/layout.h"
#include "notebook/notebook.h"
#include "www/request_path.h"

namespace quenzo {

namespace {

const Logger interface_log("quenzo.www");

constexpr std::string_view HTML_CONTENT_TYPE = "text/html; charset=\"utf-8\"";
constexpr std::string_view TEXT_CONTENT_TYPE = "text/plain; charset=\"utf-8\"";
constexpr std::string_view AUTH_CHALLENGE_BODY = "Please authenticate";

std::shared_ptr<Template> html_template(const ExportTemplateRef& tmpl) {
    if (const auto* object = std::get_if<std::shared_ptr<Template>>(&tmpl); object && !*object)
        return get_export_template("html", std::string("Default"));
    return get_export_template("html", tmpl);
}

WWWResponse text_response(std::string status, std::string_view content_type, std::string body,
                          const HTTPHeaders& extra_headers = {}) {
    WWWResponse response;
    response.status = std::move(status);
    response.headers.emplace_back("Content-Type", std::string(content_type));
    response.headers.insert(response.headers.end(), extra_headers.begin(), extra_headers.end());
    response.body = std::move(body);
    return response;
}

WWWResponse html_response(std::string html) { return text_response("200 OK", HTML_CONTENT_TYPE, std::move(html)); }

WWWResponse html_response(www::KeptRender::Body html) {
    WWWResponse response = text_response("200 OK", HTML_CONTENT_TYPE, std::string());
    response.shared_body = std::move(html);
    return response;
}

// A rendering this large left much more behind than its text: pieces,
// copies and parse trees, now freed.
constexpr std::size_t LARGE_RENDERING = 1 << 20;

void after_rendering(const std::string& body) {
    if (body.size() >= LARGE_RENDERING) give_back_memory();
}

WWWResponse auth_challenge() {
    interface_log.info("Requesting Basic HTTP-Authentication");
    WWWResponse response = text_response("401 Unauthorized", "text/plain", std::string(AUTH_CHALLENGE_BODY));
    response.headers.emplace_back("Content-Length", std::to_string(AUTH_CHALLENGE_BODY.size()));
    response.headers.emplace_back("WWW-Authenticate", format("Basic realm=\"%s\"", www::AUTH_REALM));
    return response;
}

// The name of a Host header: without its port and a final dot, in lower
// case; "[::1]" keeps its brackets.
std::string host_name_of(const std::string& header) {
    std::string host = strip(header);
    if (host.starts_with("[")) {
        host = host.substr(0, host.find(']') == std::string::npos ? host.size() : host.find(']') + 1);
    } else if (const std::size_t colon = host.find(':'); colon != std::string::npos) {
        host = host.substr(0, colon);
    }
    if (host.ends_with(".")) host.pop_back();
    return utf8_lower(host);
}

bool starts_route(const std::string& path, std::string_view prefix, std::string& rest) {
    if (!path.starts_with(prefix)) return false;
    rest = path.substr(prefix.size());
    return true;
}

}  // namespace

// Taken by the render threads when the settings they render with are
// older than those of a request.
struct WWWInterface::SharedSettings {
    std::mutex mutex;
    ValueMap values;

    void store(const ConfigDict& properties) {
        ValueMap copy;
        for (const std::string& key : properties.keys()) copy.set(key, properties.get(key));
        std::lock_guard lock(mutex);
        values = std::move(copy);
    }
    // Onto the settings of a notebook object of the same folder.
    void apply(ConfigDict& properties) {
        ValueMap copy;
        {
            std::lock_guard lock(mutex);
            copy = values;
        }
        properties.update(copy);
    }
};

unsigned WWWInterface::default_render_threads() { return std::clamp(std::thread::hardware_concurrency(), 2u, 4u); }

// What a render thread renders with: a notebook object of its own for the
// same folder, reading the index through a connection of its own, made on
// that thread and dropped there.
struct WWWInterface::RenderThread {
    FilePath folder;
    FilePath template_file;
    std::shared_ptr<SharedSettings> settings;
    std::shared_ptr<WWWInterface> interface;
    std::uint64_t settings_generation = 0;

    std::string render(const std::string& path, www::RenderSources& sources) {
        // A change of the settings opens the notebook again, with them.
        if (!interface || settings_generation != sources.settings_generation) {
            interface.reset();
            auto notebook = Notebook::new_reader(folder, open_read_only_index);
            settings->apply(notebook->properties());
            auto tmpl = std::make_shared<Template>(std::make_shared<LocalFile>(template_file));
            interface = std::make_shared<WWWInterface>(std::move(notebook), tmpl);
            settings_generation = sources.settings_generation;
        }
        std::string body = interface->render_path(path, sources);
        // A page this large, the index of a whole notebook, left the
        // notebook object with lookups of every page it lists and its
        // connection with the pages of the index it read: each thread that
        // made one would keep that much until the index changed. Dropped,
        // to be opened again for the next request.
        if (body.size() >= LARGE_RENDERING) interface.reset();
        return body;
    }
};

WWWInterface::WWWInterface(std::shared_ptr<Notebook> notebook, const ExportTemplateRef& tmpl,
                           std::optional<BasicCredentials> auth_creds)
    : notebook_(std::move(notebook)), template_(html_template(tmpl)), auth_creds_(std::move(auth_creds)) {
    settings_changed_ = notebook_->properties().connect("changed", [this] {
        ++settings_generation_;
        if (shared_settings_) shared_settings_->store(notebook_->properties());
    });
    allowed_document_root(*notebook_);  // says at once when the document root is refused
}

ExportLinkerFactory WWWInterface::linker_factory() const {
    return [notebook = notebook_, resources = template_->resources_dir()](const std::optional<Path>& source) {
        return std::make_shared<WWWLinker>(notebook, resources, source);
    };
}

ExportDumperFactory WWWInterface::dumper_factory() const {
    const Format* html = &get_format("html");
    return [html](std::shared_ptr<BaseLinker> linker, const ValueMap& options) {
        return html->dumper(DumperOptions{std::move(linker), options});
    };
}

WWWResponse WWWInterface::handle(const WWWRequest& request) {
    std::string path;
    try {
        if (served_hosts_ && request.host) {
            const std::string host = host_name_of(*request.host);
            if (std::none_of(served_hosts_->begin(), served_hosts_->end(),
                             [&](const std::string& served) { return utf8_lower(served) == host; }))
                throw WebHostNotServedError();
        }
        std::optional<std::string> remote_user;
        if (auth_creds_) {
            remote_user = www::check_basic_authorization(request.authorization, *auth_creds_);
            if (!remote_user) return auth_challenge();
        }
        path = www::normalize_request_path(request.path);
        if (request.method != "GET" && request.method != "HEAD") throw WWWError("", "405", {{"Allow", "GET, HEAD"}});
        WWWResponse response = route(path);
        if (response.deferred) {
            response.deferred = [made = std::move(response.deferred), remote_user](WWWResponse::Answer answer) {
                made([answer = std::move(answer), remote_user](WWWResponse done) {
                    done.remote_user = remote_user;
                    answer(std::move(done));
                });
            };
        } else {
            response.remote_user = std::move(remote_user);
        }
        return response;
    } catch (...) {
        return error_response(std::current_exception(), path);
    }
}

WWWResponse WWWInterface::error_response(const std::exception_ptr& failure, const std::string& path) const {
    try {
        try {
            std::rethrow_exception(failure);
        } catch (const FileNotFoundError&) {
            throw WebPageNotFoundError(path);
        }
    } catch (const WWWError& error) {
        // Browsers ask for a favicon of their own accord: a notebook
        // served without one is nobody's failure.
        if (path == www::FAVICON_PATH && dynamic_cast<const WebPageNotFoundError*>(&error))
            interface_log.info("%s", error.msg());
        else
            interface_log.error("%s", error.msg());
        return text_response(error.status(), TEXT_CONTENT_TYPE, error.text(), error.headers());
    } catch (const std::exception& error) {
        const auto* user_error = dynamic_cast<const Error*>(&error);
        interface_log.error("Unexpected error:\n%s", user_error ? user_error->debug_text() : std::string(error.what()));
    } catch (...) {
        interface_log.error("Unexpected error");
    }
    return text_response("500 Internal Server Error", TEXT_CONTENT_TYPE, "Internal Server Error");
}

WWWResponse WWWInterface::route(const std::string& path) {
    std::string rest;
    if (path == "/") return page_response(path);
    if (starts_route(path, "/+docs/", rest)) {
        if (!notebook_->document_root()) throw WebPageNotFoundError(path);
        // A notebook may name any folder; one outside it only when the
        // user's own configuration allows that folder.
        const LocalFolderPtr root = allowed_document_root(*notebook_);
        if (!root) throw WebDocumentRootRefusedError();
        return file_response(*root, rest, path);
    }
    if (starts_route(path, "/+file/", rest)) return file_response(*notebook_->folder(), rest, path);
    if (starts_route(path, "/+resources/", rest)) return resource_response(rest, path);
    if (path.ends_with(".html") || path.ends_with("/")) return page_response(path);
    throw WebPageNotFoundError(path);
}

WWWResponse WWWInterface::file_response(const FilePath& root, const std::string& relpath, const std::string& path) {
    std::optional<FilePath> file = www::find_file_inside(root, relpath);
    if (!file) throw WebPageNotFoundError(path);
    WWWResponse response;
    response.status = "200 OK";
    // By the name asked for: a link may carry the telling extension.
    response.headers.emplace_back("Content-Type", get_mimetype_from_path(root.get_childpath(relpath)));
    response.file = std::move(file);
    return response;
}

WWWResponse WWWInterface::resource_response(const std::string& relpath, const std::string& path) {
    if (const FolderPtr& resources = template_->resources_dir())
        if (www::find_file_inside(*resources, relpath)) return file_response(*resources, relpath, path);
    for (const auto& pixmaps : data_dirs("pixmaps"))
        if (www::find_file_inside(*pixmaps, relpath)) return file_response(*pixmaps, relpath, path);
    throw WebPageNotFoundError(path);
}

std::int64_t WWWInterface::index_changes() const {
    return notebook_->index() ? sqlite3_total_changes64(notebook_->index()->db().handle()) : 0;
}

www::FileStamp WWWInterface::index_file_stamp() const {
    return notebook_->index() ? www::stamp_file(FilePath(notebook_->index()->db().path())) : www::FileStamp{};
}

WWWResponse WWWInterface::page_response(const std::string& path) {
    const std::int64_t changes = index_changes();
    const std::uint64_t settings_generation = settings_generation_;
    if (path == "/") return index_response({changes, settings_generation, index_file_stamp()});
    if (auto body = cache_.find(path, changes, settings_generation)) return html_response(std::move(*body));
    www::RenderSources sources{changes, settings_generation, {}};
    if (!pool_) {
        std::string body = render_path(path, sources);
        after_rendering(body);
        cache_.store(path, std::move(sources), body);
        return html_response(std::move(body));
    }
    WWWResponse later;
    // The pool is this interface's: while it hands back results, this is
    // here to take them.
    later.deferred = [this, path, sources = std::move(sources)](WWWResponse::Answer answer) mutable {
        auto render = [path, sources = std::move(sources)]() mutable {
            auto* thread = static_cast<RenderThread*>(WorkerPool::thread_state().get());
            std::string body = thread->render(path, sources);
            after_rendering(body);
            // The serving thread answers many: the cache's copy is made here.
            std::string kept = body;
            return Rendered{std::move(body), std::move(kept), std::move(sources)};
        };
        // Back to the thread that serves the request: the server may have
        // several.
        GMainContext* serving = g_main_context_get_thread_default();
        if (!serving) serving = pool_context_;
        pool_->submit_then(std::move(render), serving, [this, path, answer](std::future<Rendered> done) {
            Rendered rendered;
            try {
                rendered = done.get();
            } catch (...) {
                answer(error_response(std::current_exception(), path));
                return;
            }
            cache_.store(path, std::move(rendered.sources), std::move(rendered.kept));
            answer(html_response(std::move(rendered.body)));
        });
    };
    return later;
}

WWWResponse WWWInterface::index_response(const www::KeptRender::Stamp& stamp) {
    if (auto body = index_.find(stamp)) return html_response(std::move(body));
    auto make = [this, stamp] {
        www::RenderSources sources{stamp.index_changes, stamp.settings_generation, {}};
        auto* thread = pool_ ? static_cast<RenderThread*>(WorkerPool::thread_state().get()) : nullptr;
        std::string body = thread ? thread->render("/", sources) : render_path("/", sources);
        after_rendering(body);
        return std::make_shared<const std::string>(std::move(body));
    };
    if (!pool_) {
        auto body = make();
        index_.done(stamp, body);
        return html_response(std::move(body));
    }
    WWWResponse later;
    later.deferred = [this, stamp, make](WWWResponse::Answer answer) {
        // Back to the thread that serves the request: the server may have
        // several.
        GMainContext* serving = g_main_context_get_thread_default();
        if (!serving) serving = pool_context_;
        // The answer waits there; the making is told only where to send
        // the body, and drops nothing of the request.
        www::KeptRender::Waiter waiter = answers_.keep(
            serving, std::function<void(www::KeptRender::Body, std::exception_ptr)>(
                         [this, answer](www::KeptRender::Body body, std::exception_ptr failure) {
                             answer(failure ? error_response(failure, "/") : html_response(std::move(body)));
                         }));
        if (!index_.wait(stamp, std::move(waiter))) return;
        index_pool_->submit([this, stamp, make] {
            try {
                index_.done(stamp, make());
            } catch (...) {
                index_.done(stamp, nullptr, std::current_exception());
            }
        });
    };
    return later;
}

std::string WWWInterface::render_path(const std::string& path, www::RenderSources& sources) {
    IndexReadTransaction reading(*notebook_);
    std::optional<Path> namespace_;
    if (path != "/") {
        // A request asks for its page's file several times (the page, its
        // neighbours, its links); a page file written meanwhile is found by
        // the next request.
        const FilesLayout::ProbeMemo probes;
        // The page file, asked for again and again while the page is made,
        // read once; its stamp is the status it had when read.
        const LocalReadMemo reads;
        const std::string name = path.substr(1, path.size() - (path.ends_with(".html") ? 6 : 2));
        PagePtr page = find_named_page(name, sources);
        if (page->hascontent()) return join(render_page(page), "");
        if (!page->haschildren()) throw WebPageNotFoundError(page->name());
        namespace_ = Path(page->name());
    }
    // Without those memos: an index looks at each page below once, and
    // what they kept of that would be as large as the notebook.
    return join(render_index(namespace_), "");
}

bool WWWInterface::start_render_pool(unsigned threads, GMainContext* context) {
    if (pool_) return true;
    const std::shared_ptr<Index>& index = notebook_->index();
    if (!index || index->read_only() || index->dbpath() == MEMORY_DB) return false;
    if (!template_->file()) return false;
    // What each thread makes its own from: the folder and the template
    // file, read again there, and the settings as they are here.
    shared_settings_ = std::make_shared<SharedSettings>();
    shared_settings_->store(notebook_->properties());
    auto setup = [folder = FilePath(*notebook_->folder()), template_file = FilePath(*template_->file()), settings = shared_settings_] {
        return std::make_shared<RenderThread>(RenderThread{folder, template_file, settings, nullptr, 0});
    };
    pool_context_ = context;
    index_pool_ = std::make_unique<WorkerPool>(1, setup);
    pool_ = std::make_unique<WorkerPool>(threads, std::move(setup));
    return true;
}

PagePtr WWWInterface::find_named_page(const std::string& name, www::RenderSources& sources) {
    std::string pagename = ":" + replace_all(name, "/", ":");
    PagePtr page;
    try {
        Path found = pages_of(*notebook_)->lookup_from_user_input(pagename);
        pagename = found.name();
        if (!found.isroot()) page = notebook_->get_page(found);
    } catch (const Error&) {
        // no valid page name, or a file that is no page holds the name
    }
    if (!page) throw WebPageNotFoundError(pagename);
    check_page_file_inside(*page);
    // Stamped before reading, so that an edit made meanwhile is seen next
    // time.
    sources.add_file(*page->source_file());
    if (page->attachments_folder()) sources.add_file(*page->attachments_folder());
    return page;
}

void WWWInterface::check_page_file_inside(const Page& page) const {
    // Index and export follow links in the user's own notebook, but a
    // server must not hand out /etc/passwd because a page file points there;
    // the same rule as for "/+file/".
    const FilePath& file = *page.source_file();
    const FilePath& folder = *notebook_->folder();
    if (!file.ischild(folder)) throw WebPathNotValidError();
    find_notebook_file(file.relpath(folder));
}

std::optional<FilePath> WWWInterface::find_notebook_file(std::string_view relpath) const {
    // Opened on first use, on the thread that renders: the folder does not
    // move while it is served.
    if (!served_folder_) served_folder_ = std::make_unique<www::ServedFolder>(*notebook_->folder());
    return served_folder_->find(relpath);
}

Template::Output WWWInterface::render_index(const std::optional<Path>& namespace_) {
    // Its list is written as the index is walked: no tree of it is made.
    auto page = std::make_shared<IndexPage>(notebook_, namespace_.value_or(Path()), namespace_);
    return render_page(page, page->title());
}

Template::Output WWWInterface::render_page(const PagePtr& page) { return render_page(page, page->get_title()); }

Template::Output WWWInterface::render_page(const PagePtr& page, std::string title) {
    auto pages = pages_of(*notebook_);
    Path path(page->name());

    ExportTemplateContextArgs args;
    args.notebook = notebook_;
    args.linker_factory = linker_factory();
    args.dumper_factory = dumper_factory();
    args.title = std::move(title);
    args.content = ExportContent(std::vector<PagePtr>{page});
    args.home = notebook_->config().home();
    if (auto parent = path.parent(); parent && !parent->isroot()) args.up = *parent;
    if (!path.isroot()) {
        try {
            auto [previous, next] = pages->get_neighbours(path);
            if (previous) args.prevpage = Path(previous->name());
            if (next) args.nextpage = Path(next->name());
        } catch (const IndexNotFoundError&) {
            // a page the index does not hold has no neighbours
        }
    }
    args.links.emplace_back("index", ExportLinkTarget(std::string("/")));
    auto all_pages = std::make_shared<AllPages>(notebook_);
    args.index_generator = [all_pages](std::optional<Path> namespace_) { return all_pages->index(namespace_); };
    args.index_page = path;

    ExportTemplateContext context(std::move(args));
    Template::Output output;
    template_->process(output, context.values());
    return output;
}

std::unique_ptr<WWWServer> make_server(std::shared_ptr<Notebook> notebook, int port, bool is_public,
                                       std::optional<BasicCredentials> auth_creds, const ExportTemplateRef& tmpl,
                                       GMainContext* context, unsigned serving_threads) {
    if (is_public && !auth_creds)
        interface_log.warning("Serving on all network interfaces without authentication: "
                    "anyone who can reach this computer can read the notebook");
    // A server runs for weeks: the large pages it makes again and again
    // must not stay resident as the allocator's free blocks.
    map_large_blocks_apart();
    auto interface = std::make_shared<WWWInterface>(std::move(notebook), tmpl, std::move(auth_creds));
    if (!is_public) interface->set_served_hosts({"localhost", "127.0.0.1", "[::1]", g_get_host_name()});
    const bool pooled = interface->start_render_pool(WWWInterface::default_render_threads(),
                                                     context ? context : g_main_context_get_thread_default());
    if (!pooled) interface_log.debug("Rendering pages on the serving thread");
    auto server = std::make_unique<WWWServer>(
        [interface](const WWWRequest& request) { return interface->handle(request); }, port, is_public, context);
    // Without a pool, pages render with this thread's notebook object.
    if (pooled) server->set_serving_threads(serving_threads);
    server->start();
    return server;
}

}  // namespace quenzo
