/*
 * Puts the page tree into a side pane and ties it to its notebook view. The constructor builds the
 * store, the tree view and the pane widget in that order, as each needs the one before, then
 * follows two signals: one moves the current page, the other applies the preferences again. The
 * store is shared, while the extension alone owns the view and the widget and takes them apart in
 * its destructor.
 */
#include "plugins/pageindex/gui/pageindexpane.h"

#include "base/i18n.h"
#include "gui/widgets.h"
#include "notebook/notebook.h"
#include "plugins/pageindex/gui/pagetreemodel.h"

namespace quenzo::gui {

PageIndexWidget::PageIndexWidget(PageTreeView& treeview) : Gtk::Box(Gtk::ORIENTATION_VERTICAL) {
    title = tr("Inde_x");
    pack_start(*ScrolledWindow(treeview), true, true);
}

const ActionTable& PageIndexNotebookViewExtension::class_action_table() {
    // Built once at the first call and shared by the extensions of this class; the labels go
    // through tr() at that moment.
    static const ActionTable table(
        "PageIndexNotebookViewExtension",
        {action("collapse", &PageIndexNotebookViewExtension::collapse,
                {.label = tr("Collapse Page Index"), .menuhints = "view"}),
         action("reveal", &PageIndexNotebookViewExtension::reveal,
                {.label = tr("Reveal Current Page in Page Index"), .menuhints = "view"})});
    return table;
}

PageIndexNotebookViewExtension::PageIndexNotebookViewExtension(PluginClass& plugin, NotebookView& pageview)
    : NotebookViewExtension(plugin, pageview),
      store_(std::make_shared<PageTreeStore>(*pageview.notebook().index())),
      treeview_(std::make_unique<PageTreeView>(pageview.notebook(), navigation)),
      widget_(std::make_unique<PageIndexWidget>(*treeview_)) {
    treeview_->set_store(store_);
    // The signal below reports later changes only, so a page that is already open is set here.
    if (pageview.page()) treeview_->set_current_page(Path(pageview.page()->name()));
    connectto(pageview, "page-changed", [this](const PagePtr& page) {
        treeview_->set_current_page(page ? std::optional<Path>(Path(page->name())) : std::nullopt);
    });
    add_sidepane_widget(*widget_, "pane");
    // The first application is done by hand for the same reason: "changed" tells of later edits.
    on_preferences_changed();
    connectto(plugin.preferences(), "changed", [this] { on_preferences_changed(); });
}

PageIndexNotebookViewExtension::~PageIndexNotebookViewExtension() {
    // The view leaves its scrolled window before the pane widget goes, so
    // that it is destroyed by its own destructor only.
    treeview_->disconnect_index();
    // The parent is null when the view has already left its container.
    if (Gtk::Container* parent = treeview_->get_parent()) parent->remove(*treeview_);
    widget_.reset();
    treeview_.reset();
}

void PageIndexNotebookViewExtension::on_preferences_changed() {
    treeview_->apply_preferences(plugin().preferences());
    treeview_->set_use_drag_and_drop(plugin().preferences().get("use_drag_and_drop").truthy());
}

void PageIndexNotebookViewExtension::collapse() { treeview_->collapse_all(); }

void PageIndexNotebookViewExtension::reveal() {
    if (!pageview.page()) return;
    try {
        // find() reports a page without a row by throwing, so both handlers below deal with
        // ordinary cases.
        TreePath first = store_->find(Path(pageview.page()->name()));
        treeview_->select_treepath(to_gtk_path(first));
    } catch (const IndexNotFoundError&) {
        // Far into a wide level: selected as it comes.
        treeview_->select_when_found();
    } catch (const std::invalid_argument&) {
        // The top level has no row.
    }
}

void PageIndexNotebookViewExtension::teardown() {
    // The side-pane widget goes with the base's teardown; the model stops
    // following the index now.
    treeview_->disconnect_index();
}

void add_pageindex_gui_extensions(PluginRegistry& registry) {
    registry.add_extension_classes("pageindex", {ExtensionClass::of<PageIndexNotebookViewExtension>()});
}

}  // namespace quenzo::gui
