#include "plugins/backlinkpane/gui/backlinkpane_gui.h"

#include <glibmm/main.h>
#include <gtkmm/menuitem.h>

#include "base/error.h"
#include "base/errors_report.h"
#include "base/i18n.h"
#include "base/log.h"
#include "base/strings.h"
#include "base/workers.h"
#include "gui/navigation.h"
#include "gui/pageview/pageview.h"
#include "notebook/index/index.h"
#include "notebook/index/links.h"
#include "notebook/index/pages.h"
#include "notebook/index/reader.h"
#include "notebook/index/reader_worker.h"
#include "notebook/notebook.h"
#include "plugins/backlinkpane/backlinkpane.h"

namespace quenzo {

namespace {

// The text of a link from `shown` to `linking` as the notebook writes it,
// without the colons of an absolute name.
std::string link_text(const PagesView& pages, const Path& shown, const Path& linking) {
    std::string text = pages.create_link(shown, linking).to_wiki_link();
    std::string_view view = text;
    while (view.starts_with(':')) view.remove_prefix(1);
    while (view.ends_with(':')) view.remove_suffix(1);
    return std::string(view);
}

// Rows added at once: more than a pane shows, so that the list is complete
// as far as one sees. The rest come in idle steps of a bounded time.
constexpr std::size_t BACKLINK_ROWS_AT_ONCE = 200;
constexpr gint64 BACKLINK_STEP_US = 20000;
// Rows named by one job of the worker after the first: a chunk takes well
// under a second there, so that a newer request waits little behind it.
constexpr std::size_t BACKLINK_NAMES_PER_JOB = 1000;

const Logger backlinks_log("quenzo.plugins.backlinkpane");

std::vector<Path> backlink_sources(const LinksView& links, const Path& page) {
    std::vector<Path> sources;
    try {
        for (IndexLink& link : links.list_links(page, LINK_DIR_BACKWARD)) sources.push_back(std::move(link.source));
    } catch (const IndexNotFoundError&) {
        // Not indexed (yet): nothing links to it.
    }
    return sources;
}

// The texts of the rows from `first` on, at most `n` of them.
std::vector<std::string> backlink_names(const PagesView& pages, const Path& shown, const std::vector<Path>& sources,
                                        std::size_t first, std::size_t n, bool full_paths) {
    std::vector<std::string> names;
    for (std::size_t i = first; i < std::min(sources.size(), first + n); ++i)
        names.push_back(full_paths ? sources[i].name() : link_text(pages, shown, sources[i]));
    return names;
}

}  // namespace

const LinksTreeModel::Columns& LinksTreeModel::columns() {
    static const Columns columns;
    return columns;
}

quenzo::Path LinksTreeModel::page_of(const Gtk::TreeModel::iterator& iter) const {
    std::shared_ptr<quenzo::Path> page = (*iter)[columns().page];
    return *page;
}

LinksTreeView::LinksTreeView() : model_(LinksTreeModel::create()) {
    set_model(model_);
    set_headers_visible(false);
    auto* renderer = Gtk::make_managed<Gtk::CellRendererText>();
    renderer->property_ellipsize() = Pango::ELLIPSIZE_END;
    auto* column = Gtk::make_managed<Gtk::TreeViewColumn>();
    column->pack_start(*renderer, true);
    column->add_attribute(renderer->property_text(), LinksTreeModel::columns().text);
    append_column(*column);
    set_tooltip_column(LinksTreeModel::columns().text.index());
}

BackLinksWidget::BackLinksWidget(gui::NavigationModel& navigation, ConfigDict& preferences)
    : navigation_(navigation), preferences_(preferences), placeholder_("", tr("No backlinks")) {
    title = tr("BackLinks");
    set_shadow_type(Gtk::SHADOW_IN);
    // The view scrolls itself: between it and the scrolled window nothing
    // may stand that would lay it out at its whole height.
    scrolled_.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    scrolled_.set_shadow_type(Gtk::SHADOW_NONE);
    scrolled_.add(treeview_);
    stack_.add(placeholder_, "placeholder");
    stack_.add(scrolled_, "treeview");
    add(stack_);
    stack_.show_all();
    stack_.set_visible_child("placeholder");
    treeview_.signal_row_activated().connect(
        [this](const Gtk::TreeModel::Path& path, Gtk::TreeViewColumn*) { on_row_activated(path); });
    treeview_.signal_populate_popup().connect([this](Gtk::Menu& menu) { on_populate_popup(menu); });
}

void LinksTreeView::renew_model() {
    model_ = LinksTreeModel::create();
    set_model(model_);
}

// A list read for a page: null sources when they were the ones shown, with
// the names of the first rows.
struct BackLinksWidget::Read {
    Path page;
    bool full_paths = false;
    Sources sources;
    std::vector<std::string> names;
};

BackLinksWidget::~BackLinksWidget() {
    fill_step_.disconnect();
}

std::optional<std::string> BackLinksWidget::plugin_key() const { return std::string(BACKLINKPANE_PLUGIN_KEY); }

void BackLinksWidget::set_page(Notebook& notebook, const Path& page) {
    // The index catches up with the links after the move ends, and then
    // tells follow_index(); until then the page may be shown again (it is
    // reloaded under its new name).
    if (moved_to_ == page) return;
    moved_to_.reset();
    request(notebook, page, false);
}

void BackLinksWidget::page_moved(const Path& oldpath, const Path& newpath) {
    if (!page_) return;
    if (*page_ == oldpath)
        moved_to_ = newpath;
    else if (page_->ischild(oldpath))
        moved_to_ = newpath.child(page_->relname(oldpath));
}

void BackLinksWidget::follow_index(Notebook& notebook, const Path& page) {
    moved_to_.reset();
    request(notebook, page, true);
}

void BackLinksWidget::request(Notebook& notebook, const Path& page, bool unless_same) {
    requests_.renew();
    reading_ = false;
    // Another page (or other names) at once: no row of the one before
    // stays while the new ones are read.
    if (!unless_same) show_empty();
    if (WorkerPool* pool = worker_.for_index(notebook.index().get()))
        read_on_worker(*pool, notebook, page, unless_same);
    else
        read_here(notebook, page, unless_same);
}

void BackLinksWidget::read_here(Notebook& notebook, const Path& page, bool unless_same) {
    Read read{page, preferences_.get("show_full_paths", Value(false)).truthy(), nullptr, {}};
    auto sources = std::make_shared<const std::vector<Path>>(backlink_sources(*notebook.links(), page));
    if (!(unless_same && page_ == page && full_paths_ == read.full_paths && *sources == *sources_))
        read.sources = std::move(sources);
    show(std::move(read), notebook.pages());
}

void BackLinksWidget::read_on_worker(WorkerPool& pool, Notebook& notebook, const Path& page, bool unless_same) {
    const bool full_paths = preferences_.get("show_full_paths", Value(false)).truthy();
    // Compared on the worker: at tens of thousands of pages that is a cost
    // of its own.
    Sources shown = unless_same && page_ == page && full_paths_ == full_paths ? sources_ : nullptr;
    const std::uint64_t asked = requests_.newest();
    auto work = [index = worker_.index(), page, full_paths, shown, ticket = requests_.ticket()] {
        Read read{page, full_paths, nullptr, {}};
        if (!ticket.current()) return read;
        IndexReader& reader = IndexReadingWorker::reader(*index);
        auto sources = std::make_shared<const std::vector<Path>>(backlink_sources(*reader.links(), page));
        if (shown && *shown == *sources) return read;
        read.names = backlink_names(*reader.pages(), page, *sources, 0, BACKLINK_ROWS_AT_ONCE, full_paths);
        read.sources = std::move(sources);
        return read;
    };
    reading_ = true;
    update_status();
    pool.submit_then(std::move(work), nullptr, [this, asked, &notebook, page, unless_same](std::future<Read> done) {
        if (!requests_.is_newest(asked)) return;
        reading_ = false;
        std::optional<Read> read;
        try {
            read = done.get();
        } catch (...) {
            backlinks_log.error("Could not read the back-links on a worker thread: %s",
                                describe_failure(std::current_exception()));
        }
        if (read)
            show(std::move(*read), nullptr);
        else
            read_here(notebook, page, unless_same);
    });
}

void BackLinksWidget::show_empty() {
    fill_step_.disconnect();
    treeview_.renew_model();
    lists_.renew();
    page_.reset();
    sources_ = std::make_shared<const std::vector<Path>>();
    pages_.reset();
    names_.clear();
    added_ = named_ = expected_ = 0;
}

void BackLinksWidget::show(Read read, std::shared_ptr<PagesView> naming_here) {
    if (!read.sources) {
        // The same pages as shown: the list stays, selection and all.
        update_status();
        return;
    }
    show_empty();
    page_ = std::move(read.page);
    full_paths_ = read.full_paths;
    sources_ = std::move(read.sources);
    pages_ = std::move(naming_here);
    expected_ = sources_->size();
    names_.assign(std::make_move_iterator(read.names.begin()), std::make_move_iterator(read.names.end()));
    // Named as they are added when read here.
    named_ = pages_ ? expected_ : names_.size();
    update_status();
    if (!pages_) name_rest_on_worker();
    start_adding();
}

void BackLinksWidget::name_rest_on_worker() {
    WorkerPool& pool = *worker_.pool();
    const std::uint64_t list = lists_.newest();
    for (std::size_t first = named_; first < expected_; first += BACKLINK_NAMES_PER_JOB) {
        auto work = [index = worker_.index(), page = *page_, full_paths = full_paths_, sources = sources_, first,
                     ticket = lists_.ticket()] {
            if (!ticket.current()) return std::vector<std::string>{};
            return backlink_names(*IndexReadingWorker::reader(*index).pages(), page, *sources, first,
                                  BACKLINK_NAMES_PER_JOB, full_paths);
        };
        pool.submit_then(std::move(work), nullptr, [this, list, first](std::future<std::vector<std::string>> done) {
            if (!lists_.is_newest(list)) return;
            std::vector<std::string> names;
            try {
                names = done.get();
            } catch (...) {
                backlinks_log.error("Could not name the back-links on a worker thread: %s",
                                    describe_failure(std::current_exception()));
                // Named by their full names rather than left out.
                for (std::size_t i = first; i < std::min(expected_, first + BACKLINK_NAMES_PER_JOB); ++i)
                    names.push_back((*sources_)[i].name());
            }
            named_ += names.size();
            names_.insert(names_.end(), std::make_move_iterator(names.begin()), std::make_move_iterator(names.end()));
            start_adding();
        });
    }
}

void BackLinksWidget::start_adding() {
    if (!fill_step_.connected() && add_rows()) fill_step_ = Glib::signal_idle().connect([this] { return add_rows(); });
}

bool BackLinksWidget::add_rows() {
    const auto& model = treeview_.model();
    const gint64 until = g_get_monotonic_time() + BACKLINK_STEP_US;
    const std::size_t first = added_;
    while (added_ < named_ && (added_ - first < BACKLINK_ROWS_AT_ONCE || g_get_monotonic_time() < until)) {
        const Path& source = (*sources_)[added_++];
        auto row = *model->append();
        row[LinksTreeModel::columns().page] = std::make_shared<Path>(source);
        if (pages_) {
            row[LinksTreeModel::columns().text] = full_paths_ ? source.name() : link_text(*pages_, *page_, source);
        } else {
            row[LinksTreeModel::columns().text] = names_.front();
            names_.pop_front();
        }
    }
    if (added_ < named_) return true;
    if (added_ == expected_) pages_.reset();
    return false;
}

void BackLinksWidget::update_status() {
    // Counted from the index's answer: rows still to come count already.
    // While another page's are read, the tab keeps its count rather than
    // flicker through zero, and the list shows empty.
    const auto n = sources_->size();
    if (!preferences_.get("show_count", Value(true)).truthy())
        set_info(std::nullopt);
    else if (page_ || !reading_)
        set_info(format(ntr("%i _BackLink", "%i _BackLinks", n), int(n)));
    stack_.set_visible_child(n == 0 && !reading_ ? "placeholder" : "treeview");
}

void BackLinksWidget::on_row_activated(const Gtk::TreeModel::Path& path) {
    auto iter = treeview_.model()->get_iter(path);
    if (iter) navigation_.open_page(treeview_.model()->page_of(iter));
}

void BackLinksWidget::open_selected_in_new_window() {
    auto iter = treeview_.get_selection()->get_selected();
    if (iter) navigation_.open_page(treeview_.model()->page_of(iter), std::nullopt, true);
}

void BackLinksWidget::on_populate_popup(Gtk::Menu& menu) {
    gui::populate_popup_add_separator(menu);
    auto* item = Gtk::make_managed<Gtk::MenuItem>(tr("Open in New _Window"), true);
    item->signal_activate().connect([this] { open_selected_in_new_window(); });
    menu.append(*item);
    menu.show_all();
}

BackLinksPanePageViewExtension::BackLinksPanePageViewExtension(PluginClass& plugin, gui::PageView& view)
    : gui::PageViewExtension(plugin, view),
      widget_(std::make_unique<BackLinksWidget>(navigation, plugin.preferences())),
      follow_index_(10, [this] { follow_index(); }) {
    refill();
    connectto(pageview, "page-changed", [this](const PagePtr& page) {
        if (page) widget_->set_page(pageview.notebook(), *page);
    });
    // Before the move: the window follows the moved page as soon as its
    // files have moved, which may be before this hears of it.
    connectto(pageview.notebook(), "move-page",
              [this](const Path& oldpath, const Path& newpath) { widget_->page_moved(oldpath, newpath); });
    add_sidepane_widget(*widget_, "pane");
    connectto(plugin.preferences(), "changed", [this](SignalEmitter&, SignalArgs) { refill(); });
    if (const auto& index = pageview.notebook().index()) connectto(*index, "changed", [this] { follow_index_(); });
}

const ActionTable& BackLinksPanePageViewExtension::class_action_table() {
    static const ActionTable table("BackLinksPanePageViewExtension", {});
    return table;
}

BackLinksPanePageViewExtension::~BackLinksPanePageViewExtension() {
    // Without a teardown the window is closing: the widget leaves with it
    // and the window's panes are not to be rearranged any more.
    disconnect_all();
    follow_index_.cancel();
}

void BackLinksPanePageViewExtension::refill() {
    if (pageview.page()) widget_->set_page(pageview.notebook(), *pageview.page());
}

void BackLinksPanePageViewExtension::follow_index() {
    if (pageview.page()) widget_->follow_index(pageview.notebook(), *pageview.page());
}

void add_backlinkpane_gui_extensions(PluginRegistry& registry) {
    registry.add_extension_classes(BACKLINKPANE_PLUGIN_KEY,
                                   {ExtensionClass::of<BackLinksPanePageViewExtension>()});
}

}  // namespace quenzo
