#include "plugins/backlinkpane/gui/backlinkpane_gui.h"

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
    set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    set_shadow_type(Gtk::SHADOW_IN);
    stack_.add(placeholder_, "placeholder");
    stack_.add(treeview_, "treeview");
    add(stack_);
    stack_.show_all();
    stack_.set_visible_child("placeholder");
    treeview_.signal_row_activated().connect(
        [this](const Gtk::TreeModel::Path& path, Gtk::TreeViewColumn*) { on_row_activated(path); });
    treeview_.signal_populate_popup().connect([this](Gtk::Menu& menu) { on_populate_popup(menu); });
}

std::optional<std::string> BackLinksWidget::plugin_key() const { return std::string(BACKLINKPANE_PLUGIN_KEY); }

void BackLinksWidget::set_page(Notebook& notebook, const Path& page) {
    const auto& model = treeview_.model();
    model->clear();
    std::vector<IndexLink> links;
    try {
        links = notebook.links()->list_links(page, LINK_DIR_BACKWARD);
    } catch (const IndexNotFoundError&) {
        // Not indexed (yet): nothing links to it.
    }
    const bool full_paths = preferences_.get("show_full_paths", Value(false)).truthy();
    for (const IndexLink& link : links) {
        auto row = *model->append();
        row[LinksTreeModel::columns().page] = std::make_shared<Path>(link.source);
        row[LinksTreeModel::columns().text] =
            full_paths ? link.source.name() : link_text(*notebook.pages(), page, link.source);
    }
    update_status();
}

void BackLinksWidget::update_status() {
    const auto n = treeview_.model()->children().size();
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
      widget_(std::make_unique<BackLinksWidget>(navigation, plugin.preferences())) {
    refill();
    connectto(pageview, "page-changed", [this](const PagePtr& page) {
        if (page) widget_->set_page(pageview.notebook(), *page);
    });
    add_sidepane_widget(*widget_, "pane");
    connectto(plugin.preferences(), "changed", [this](SignalEmitter&, SignalArgs) { refill(); });
    if (const auto& index = pageview.notebook().index(); index && !index->is_uptodate()) {
        follow_index_ = true;
        connectto(*index, "changed", [this] { on_index_changed(); });
    }
}

void BackLinksPanePageViewExtension::on_index_changed() {
    if (!follow_index_) return;
    follow_index_ = !pageview.notebook().index()->is_uptodate();
    refill();
}

const ActionTable& BackLinksPanePageViewExtension::class_action_table() {
    static const ActionTable table("BackLinksPanePageViewExtension", {});
    return table;
}

BackLinksPanePageViewExtension::~BackLinksPanePageViewExtension() {
    // Without a teardown the window is closing: the widget leaves with it
    // and the window's panes are not to be rearranged any more.
    disconnect_all();
}

void BackLinksPanePageViewExtension::refill() {
    if (pageview.page()) widget_->set_page(pageview.notebook(), *pageview.page());
}

void add_backlinkpane_gui_extensions(PluginRegistry& registry) {
    registry.add_extension_classes(BACKLINKPANE_PLUGIN_KEY,
                                   {ExtensionClass::of<BackLinksPanePageViewExtension>()});
}

}  // namespace quenzo
