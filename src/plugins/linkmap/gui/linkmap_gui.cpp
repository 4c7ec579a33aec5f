/*
 * Runs the link map dialogs and the page view extension that opens them. A draw starts a
 * background job that walks the links and lays out the graph, and its result comes back through a
 * shared Drawing to drawn, which fills the viewer. job_ is set while such a run is current, and
 * resetting it ends the run, as happens on redrawing, hiding and destruction. The extension owns
 * its dialogs and keeps closed ones until the next one is opened or it is itself torn down.
 */
#include "plugins/linkmap/gui/linkmap_gui.h"

#include <gtkmm/box.h>

#include "base/errors_report.h"
#include "base/glib_ptr.h"
#include "base/i18n.h"
#include "base/strings.h"
#include "gui/navigation.h"
#include "gui/pageview/pageview.h"
#include "gui/widgets.h"
#include "notebook/index/index.h"
#include "notebook/index/links.h"
#include "notebook/index/reader.h"
#include "notebook/notebook.h"
#include "plugins/linkmap/linkmap.h"

namespace quenzo::gui {

namespace {

// A URL that reached us as the printed form of a byte string (b'...').
std::string url_text(const std::string& url) {
    // The length test keeps the opening and closing quote apart. "b'Home'" has 7 characters, so 4
    // are taken from position 2, giving "Home"; "b''" gives an empty string.
    if (url.size() >= 3 && url[0] == 'b' && (url[1] == '\'' || url[1] == '"') && url.back() == url[1])
        return url.substr(2, url.size() - 3);
    return url;
}

}  // namespace

LinkMapWidget::LinkMapWidget() : DotViewerWidget(LINKMAP_LAYOUT_PROGRAM) {}

LinkMapDialog::LinkMapDialog(PageView& pageview, NavigationModel& navigation, ConfigDict& preferences)
    : Dialog(&pageview, "LinkMap",
             {.state_name = "LinkMapDialog", .buttons = Gtk::BUTTONS_CLOSE, .defaultwindowsize = {400, 400}}),
      pageview_(pageview),
      navigation_(navigation),
      preferences_(preferences),
      path_(pageview.page() ? Path(pageview.page()->name()) : Path()) {
    // The editor stays usable beside the map, which "sticky" depends on to follow the page shown
    // there.
    set_modal(false);
    auto* hbox = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 5);
    vbox().pack_start(*hbox, true, true);
    hbox->pack_start(xdotview_, true, true);
    hbox->pack_start(*make_list_buttons({{"zoom-in", tr("Zoom In"), [this] { xdotview_.zoom_in(); }},
                                         {"zoom-out", tr("Zoom Out"), [this] { xdotview_.zoom_out(); }},
                                         {"zoom-fit-best", tr("Best Fit"), [this] { xdotview_.zoom_to_fit(); }},
                                         {"zoom-original", tr("Normal Size"), [this] { xdotview_.zoom_100(); }},
                                         {"view-refresh", tr("Refresh"), [this] { refresh_xdotview(); }}},
                                        0),
                     false, false);
    auto* status = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 5);
    status->pack_start(spinner_, false, false);
    note_.set_halign(Gtk::ALIGN_START);
    note_.set_line_wrap(true);
    status->pack_start(note_, true, true);
    vbox().pack_start(*status, false, false);
    xdotview_.signal_clicked().connect(sigc::mem_fun(*this, &LinkMapDialog::on_node_clicked));
    // A page not in the index fails here, before the dialog shows.
    pageview_.notebook().links()->list_links(path_, LINK_DIR_BOTH);
    draw(path_);
}

// The job's callback uses this dialog, so the job has to end while the members still exist.
LinkMapDialog::~LinkMapDialog() { job_.reset(); }

void LinkMapDialog::on_hide() {
    Dialog::on_hide();
    // A closed dialog can live on in the extension's list, so the job is ended here and not left
    // to the destructor.
    job_.reset();
    spinner_.stop();
}

void LinkMapDialog::refresh_xdotview() {
    // path_ keeps the page of the opening even while "sticky" draws others, so switching the
    // preference off leads back to it. It also serves when the view shows no page.
    if (preferences_.get("sticky").truthy() && pageview_.page())
        draw(Path(pageview_.page()->name()));
    else
        draw(path_);
}

// What the drawing thread hands back.
struct LinkMapDialog::Drawing {
    // The thread fills in graph, layout and failure, and the main thread reads them only once the
    // work is done. The cancellable is the one member used from both sides during the run, which
    // GCancellable allows.
    LinkMapGraph graph;
    DotLayout layout;
    std::exception_ptr failure;
    // g_cancellable_new returns a reference that the caller owns, and adopt takes it over without
    // adding another.
    GObjectPtr<GCancellable> cancellable = GObjectPtr<GCancellable>::adopt(g_cancellable_new());
};

void LinkMapDialog::draw(const Path& path) {
    Notebook& notebook = pageview_.notebook();
    set_title(path.name() + " - " + notebook.name() + " - LinkMap");
    // The earlier run ends before the new one is set up, so its result cannot replace the newer
    // map.
    job_.reset();
    spinner_.show();
    spinner_.start();
    // All three functions given to the job hold the Drawing, so it lives as long as the last of
    // them.
    auto drawing = std::make_shared<Drawing>();
    std::shared_ptr<Index> index = notebook.index();
    // Path and program name are copied so that the thread does not touch the dialog or its widget.
    // The notebook is held by reference only and must outlive the job.
    auto work = [drawing, index, path, &notebook, program = xdotview_.program()] {
        try {
            // Read through a connection of this thread's own: the index's
            // belongs to the main thread.
            std::shared_ptr<void> reader = worker_readable(*index) ? bind_index_reader(*index) : nullptr;
            // The reader stays in scope until the end of the try block, so it covers the whole
            // walk. An index that a worker cannot read ends up here too.
            if (!reader) throw Error(tr("The link map needs an index on disk"));
            // The walk and the layout share one cancellable, so a cancel takes effect in whichever
            // of them is running.
            drawing->graph = LinkMap(notebook, path).graph(MAX_PAGES, drawing->cancellable.get());
            drawing->layout = layout_dot(drawing->graph.dotcode, program, drawing->cancellable.get());
        } catch (...) {
            // Any error is carried to the main thread, where drawn can show it.
            drawing->failure = std::current_exception();
        }
    };
    job_ = std::make_unique<BackgroundJob>(
        std::move(work), [this, drawing] { drawn(*drawing); },
        [drawing] { g_cancellable_cancel(drawing->cancellable.get()); });
}

void LinkMapDialog::drawn(const Drawing& drawing) {
    spinner_.stop();
    spinner_.hide();
    // The job ends here; its thread has returned already.
    job_.reset();
    // After a failure the viewer keeps the map it had, and only the note is emptied.
    if (drawing.failure) {
        note_.set_text("");
        show_error(drawing.failure);
        return;
    }
    xdotview_.set_layout(drawing.layout);
    note_.set_text(drawing.graph.cut() ? format(tr("The map shows %d of the %d pages linked around this page."),
                                                static_cast<int>(drawing.graph.n_shown),
                                                static_cast<int>(drawing.graph.n_pages))
                                       : std::string());
    // The fit needs the bounding box of the new layout, so it follows set_layout, which by itself
    // leaves the zoom alone.
    if (preferences_.get("zoom_fit").truthy()) xdotview_.zoom_to_fit();
}

bool LinkMapDialog::on_node_clicked(const std::string& url, GdkEventButton* event) {
    const Path page(url_text(url));
    // Button 2 is the middle one. The event may be null, and then the preference alone decides.
    if ((event && event->button == 2) || preferences_.get("new_window").truthy()) {
        navigation_.open_page(page, std::nullopt, true);
    } else {
        navigation_.open_page(page);
        // The page is opened first because the refresh asks the view which page it shows. A page
        // opened in a new window leaves this map as it is.
        if (preferences_.get("sticky").truthy()) refresh_xdotview();
    }
    // Tells the viewer that the click was taken, so it does not start panning.
    return true;
}

const ActionTable& LinkMapPageViewExtension::class_action_table() {
    // Built on the first call, so the label is translated then and stays the same afterwards.
    static const ActionTable table(
        "LinkMapPageViewExtension",
        {action("show_linkmap", &LinkMapPageViewExtension::show_linkmap,
                {.label = tr("Link Map"), .icon = "linkmap-symbolic", .menuhints = "view:headerbar"})});
    return table;
}

LinkMapPageViewExtension::LinkMapPageViewExtension(PluginClass& plugin, PageView& pageview)
    : PageViewExtension(plugin, pageview) {
    connectto(plugin.preferences(), "changed", [this] { apply_headerbar_preference(); });
    // The header-bar button exists once the actions are merged, right
    // after construction.
    headerbar_idle_ = Glib::signal_idle().connect([this] {
        apply_headerbar_preference();
        // Returning false removes the idle handler after its single run.
        return false;
    });
}

LinkMapPageViewExtension::~LinkMapPageViewExtension() {
    // The idle handler and the preference callback both capture this object, so neither may remain
    // connected once it is gone.
    headerbar_idle_.disconnect();
    disconnect_all();
    dialogs_.clear();
}

void LinkMapPageViewExtension::apply_headerbar_preference() {
    set_action_in_headerbar(get_bound_action(*this, "show_linkmap"),
                            plugin().preferences().get("button_in_headerbar").truthy());
}

void LinkMapPageViewExtension::show_linkmap() {
    // Dialogs closed since the last time go now, outside their handlers.
    std::erase_if(dialogs_, [](const std::unique_ptr<LinkMapDialog>& dialog) { return dialog->destroyed(); });
    auto dialog = std::make_unique<LinkMapDialog>(pageview, navigation, plugin().preferences());
    // The constructor throws for a page that is not in the index. In that case nothing is shown
    // and the list stays as it was.
    dialog->present();
    dialogs_.push_back(std::move(dialog));
}

std::vector<LinkMapDialog*> LinkMapPageViewExtension::dialogs() const {
    std::vector<LinkMapDialog*> open;
    for (const auto& dialog : dialogs_)
        if (!dialog->destroyed()) open.push_back(dialog.get());
    return open;
}

void LinkMapPageViewExtension::teardown() {
    // The destructor repeats both steps, which does no harm on a dropped connection and an empty
    // list.
    headerbar_idle_.disconnect();
    dialogs_.clear();
}

void add_linkmap_gui_extensions(PluginRegistry& registry) {
    registry.add_extension_classes(LINKMAP_PLUGIN_KEY, {ExtensionClass::of<LinkMapPageViewExtension>()});
}

}  // namespace quenzo::gui
