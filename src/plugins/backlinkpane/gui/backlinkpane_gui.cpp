#include "plugins/backlinkpane/gui/backlinkpane_gui.h"

#include <glibmm/main.h>
#include <gtkmm/menuitem.h>

#include "base/i18n.h"
#include "base/strings.h"
#include "gui/navigation.h"
#include "gui/pageview/pageview.h"
#include "notebook/index/index.h"
#include "notebook/index/links.h"
#include "notebook/index/pages.h"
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

std::vector<Path> backlink_sources(Notebook& notebook, const Path& page) {
    std::vector<Path> sources;
    try {
        for (IndexLink& link : notebook.links()->list_links(page, LINK_DIR_BACKWARD))
            sources.push_back(std::move(link.source));
    } catch (const IndexNotFoundError&) {
        // Not indexed (yet): nothing links to it.
    }
    return sources;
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

BackLinksWidget::~BackLinksWidget() { fill_step_.disconnect(); }

std::optional<std::string> BackLinksWidget::plugin_key() const { return std::string(BACKLINKPANE_PLUGIN_KEY); }

void BackLinksWidget::set_page(Notebook& notebook, const Path& page) {
    fill(notebook, page, backlink_sources(notebook, page));
}

void BackLinksWidget::follow_index(Notebook& notebook, const Path& page) {
    std::vector<Path> sources = backlink_sources(notebook, page);
    if (page_ == page && sources == sources_) return;
    fill(notebook, page, std::move(sources));
}

void BackLinksWidget::fill(Notebook& notebook, const Path& page, std::vector<Path> sources) {
    fill_step_.disconnect();
    treeview_.model()->clear();
    page_ = page;
    sources_ = std::move(sources);
    full_paths_ = preferences_.get("show_full_paths", Value(false)).truthy();
    pages_ = notebook.pages();
    added_ = 0;
    update_status();
    if (add_rows()) fill_step_ = Glib::signal_idle().connect([this] { return add_rows(); });
}

bool BackLinksWidget::add_rows() {
    const auto& model = treeview_.model();
    const gint64 until = g_get_monotonic_time() + BACKLINK_STEP_US;
    const std::size_t first = added_;
    while (added_ < sources_.size() &&
           (added_ - first < BACKLINK_ROWS_AT_ONCE || g_get_monotonic_time() < until)) {
        const Path& source = sources_[added_++];
        auto row = *model->append();
        row[LinksTreeModel::columns().page] = std::make_shared<Path>(source);
        row[LinksTreeModel::columns().text] = full_paths_ ? source.name() : link_text(*pages_, *page_, source);
    }
    if (added_ < sources_.size()) return true;
    pages_.reset();
    return false;
}

void BackLinksWidget::update_status() {
    // Counted from the index's answer: rows still to come count already.
    const auto n = sources_.size();
    if (preferences_.get("show_count", Value(true)).truthy())
        set_info(format(ntr("%i _BackLink", "%i _BackLinks", n), int(n)));
    else
        set_info(std::nullopt);
    stack_.set_visible_child(n == 0 ? "placeholder" : "treeview");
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
