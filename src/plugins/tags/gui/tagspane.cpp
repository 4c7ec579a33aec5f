/*
 * Turns the tag cloud's choice into the page tree shown below it, and ties both to the window's
 * page and the stored state. A change in the cloud signals the pane, which builds a new tree store
 * from the chosen tags and two stored settings, then marks the current page in it again. Page
 * changes come in through the extension and are remembered, because a store can be replaced at any
 * moment. The state's defaults must be set before the cloud or a store is made, since both read
 * them.
 */
#include "plugins/tags/gui/tagspane.h"

#include <gtkmm/checkmenuitem.h>
#include <gtkmm/menu.h>

#include "base/i18n.h"
#include "gui/widgets.h"
#include "notebook/notebook.h"
#include "plugins/pageindex/gui/pagetreemodel.h"
#include "plugins/tags/tagcloud.h"
#include "plugins/tags/tags.h"
#include "plugins/tags/tagtreestores.h"

namespace quenzo::gui {

namespace {

// These strings are stored in the notebook state. "tagged" stands for the plain page tree, not for
// the list of pages with the chosen tags.
constexpr const char* TREEVIEW_TAGS = "tags";
constexpr const char* TREEVIEW_TAGGED = "tagged";

// Puts the item at the top of the menu, so of several calls the last one ends up first. The menu
// owns the item.
Gtk::CheckMenuItem* prepend_check_item(Gtk::Menu& menu, const std::string& label, bool active,
                                       std::function<void()> on_toggle) {
    auto* item = Gtk::make_managed<Gtk::CheckMenuItem>(label);
    // Set before the handler is connected: activating the item emits "toggled", which would flip
    // the setting just by opening the menu.
    item->set_active(active);
    item->signal_toggled().connect(std::move(on_toggle));
    menu.prepend(*item);
    return item;
}

}  // namespace

std::optional<Gtk::TreePath> TagsPageTreeView::set_current_page(const std::optional<Path>& path) {
    PageTreeStoreBase* shown = store();
    if (!shown) return std::nullopt;
    // Comes before the test for no page or the root, so the store hears of those too.
    shown->set_current_page(path);
    if (!path || path->isroot()) return std::nullopt;
    try {
        return to_gtk_path(shown->find(*path));
    } catch (const IndexNotFoundError&) {
        // Far into a wide level: selected as it comes.
        select_when_found();
        // With nullopt the caller leaves the selection alone.
        return std::nullopt;
    }
}

TagsPluginWidget::TagsPluginWidget(Notebook& notebook, NavigationModel& navigation,
                                   std::shared_ptr<ConfigDict> uistate)
    : Gtk::Paned(Gtk::ORIENTATION_VERTICAL), notebook_(notebook), uistate_(std::move(uistate)) {
    title = tr("T_ags");
    uistate_->setdefault("vpane_pos", Value(std::int64_t{150}));
    uistate_->setdefault("treeview", Value(TREEVIEW_TAGS),
                         ConfigCheck::choices({Value(TREEVIEW_TAGS), Value(TREEVIEW_TAGGED)}));
    uistate_->setdefault("tagcloud_sorting", Value(TAGCLOUD_SORT_SCORE),
                         ConfigCheck::choices({Value(TAGCLOUD_SORT_SCORE), Value(TAGCLOUD_SORT_ALPHA)}));
    uistate_->setdefault("show_full_page_name", Value(true));

    tagcloud_ = std::make_unique<TagCloudWidget>(notebook.index().get(), uistate_->get("tagcloud_sorting").as_string());
    treeview_ = std::make_unique<TagsPageTreeView>(notebook, navigation);
    pack1(*ScrolledWindow(*tagcloud_), true, false);
    pack2(*ScrolledWindow(*treeview_), true, false);

    tagcloud_->signal_selection_changed().connect([this] { reload_model(); });
    tagcloud_->signal_sorting_changed().connect(
        [this](const std::string& sorting) { uistate_->set("tagcloud_sorting", Value(sorting)); });
    treeview_->signal_populate_popup().connect([this](Gtk::Menu& menu) { on_populate_popup(menu); });
    // The cloud was constructed before its signal was connected, so the first tree is made here;
    // later ones follow the signal.
    reload_model();
}

TagsPluginWidget::~TagsPluginWidget() { disconnect_index(); }

void TagsPluginWidget::disconnect_index() {
    treeview_->disconnect_index();
    tagcloud_->disconnect_index();
}

// The page is kept even when it has no row now, so that the next store can try it again.
void TagsPluginWidget::set_page(const std::optional<Path>& page) {
    page_ = page;
    std::optional<Gtk::TreePath> treepath = treeview_->set_current_page(page);
    if (!treepath) return;
    std::optional<PageIndexRecord> selected = treeview_->get_selected_path();
    // One page can have a row under several tags. With its row under a second tag selected, the
    // path found is the first row, but the names match and the user's selection stays.
    if (!selected || selected->name() != page->name()) treeview_->select_treepath(*treepath);
}

void TagsPluginWidget::toggle_treeview() {
    const bool tags = uistate_->get("treeview").as_string() == TREEVIEW_TAGS;
    uistate_->set("treeview", Value(tags ? TREEVIEW_TAGGED : TREEVIEW_TAGS));
    // With tags chosen the tree doesn't depend on this mode, so only the stored value changes; it
    // counts once the choice is empty.
    if (tagcloud_->get_tag_filter().empty()) reload_model();
}

void TagsPluginWidget::toggle_show_full_page_name() {
    uistate_->set("show_full_page_name", Value(!uistate_->get("show_full_page_name").truthy()));
    reload_model();
}

// Chosen tags win over the stored mode: with two chosen and "tagged" stored, the tree still lists
// the pages for those two. The mode decides only when none is chosen.
void TagsPluginWidget::reload_model() {
    Index& index = *notebook_.index();
    const bool full_names = uistate_->get("show_full_page_name").truthy();
    std::vector<std::string> tags;
    for (const IndexTag& tag : tagcloud_->get_tag_filter()) tags.push_back(tag.name());
    std::shared_ptr<PageTreeStoreBase> store;
    if (!tags.empty())
        store = std::make_shared<TaggedPageTreeStore>(index, std::move(tags), full_names);
    else if (uistate_->get("treeview").as_string() == TREEVIEW_TAGGED)
        store = std::make_shared<PageTreeStore>(index);
    else
        store = std::make_shared<TagsPageTreeStore>(index, std::vector<std::string>{}, full_names);
    treeview_->set_store(std::move(store));
    // The cloud's tags come from a worker thread, after the window's page
    // was set: the new tree marks it too.
    if (page_) set_page(page_);
}

void TagsPluginWidget::on_populate_popup(Gtk::Menu& menu) {
    populate_popup_add_separator(menu, true);
    prepend_check_item(menu, tr("Show full page name"), uistate_->get("show_full_page_name").truthy(),
                       [this] { toggle_show_full_page_name(); });
    Gtk::CheckMenuItem* by_tags =
        prepend_check_item(menu, tr("Sort pages by tags"), uistate_->get("treeview").as_string() == TREEVIEW_TAGS,
                           [this] { toggle_treeview(); });
    // The mode has no effect on the tree while tags are chosen.
    by_tags->set_sensitive(tagcloud_->get_tag_filter().empty());
    menu.show_all();
}

const ActionTable& TagsNotebookViewExtension::class_action_table() {
    static const ActionTable table("TagsNotebookViewExtension", {});
    return table;
}

TagsNotebookViewExtension::TagsNotebookViewExtension(PluginClass& plugin, NotebookView& pageview)
    : NotebookViewExtension(plugin, pageview),
      widget_(std::make_unique<TagsPluginWidget>(pageview.notebook(), navigation, uistate)) {
    // The widget's constructor has set the default, 150, so the key exists here. Restoring the
    // position before connecting keeps it from being written straight back.
    widget_->set_position(static_cast<int>(uistate->get("vpane_pos").as_int()));
    // The connection ends with the widget, which the extension owns.
    widget_->property_position().signal_changed().connect(
        [this] { uistate->set("vpane_pos", Value(std::int64_t{widget_->get_position()})); });
    // The signal reports only later changes, so a page already open is passed on by hand.
    if (pageview.page()) widget_->set_page(Path(pageview.page()->name()));
    connectto(pageview, "page-changed", [this](const PagePtr& page) {
        widget_->set_page(page ? std::optional<Path>(Path(page->name())) : std::nullopt);
    });
    add_sidepane_widget(*widget_, "pane");
    on_preferences_changed();
    connectto(plugin.preferences(), "changed", [this] { on_preferences_changed(); });
}

// The handlers go first, so none reaches the widget while it lets go of the index; the widget
// itself is destroyed after this body.
TagsNotebookViewExtension::~TagsNotebookViewExtension() {
    // Without a teardown the window is closing: the widget goes with it.
    disconnect_all();
    widget_->disconnect_index();
}

void TagsNotebookViewExtension::on_preferences_changed() {
    widget_->treeview().apply_preferences(plugin().preferences());
}

void TagsNotebookViewExtension::teardown() {
    // The side-pane widget goes with the base's teardown; both halves stop
    // following the index now.
    widget_->disconnect_index();
}

void add_tags_gui_extensions(PluginRegistry& registry) {
    registry.add_extension_classes(TAGS_PLUGIN_KEY, {ExtensionClass::of<TagsNotebookViewExtension>()});
}

}  // namespace quenzo::gui
