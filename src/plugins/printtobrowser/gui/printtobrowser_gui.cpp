/*
 * Turns two window actions into a print: each gets an HTML file written by the toolkit-free part
 * of the plugin, then passes it to one shared helper that hands its URL to the browser. The page
 * action takes the page from its page view, the task list action takes ready HTML from the
 * window's tree view. The opener is shared by the whole process, so replacing it affects both
 * actions.
 */
#include "plugins/printtobrowser/gui/printtobrowser_gui.h"

#include "base/i18n.h"
#include "gui/open.h"
#include "gui/pageview/pageview.h"
#include "notebook/notebook.h"
#include "notebook/page.h"
#include "plugins/printtobrowser/printtobrowser.h"
#include "plugins/tasklist/gui/tasklisttreeview.h"

namespace quenzo::gui {

namespace {

// Empty until one is set; open_in_browser() tests for that before calling it.
PrintUrlOpener& url_opener() {
    static PrintUrlOpener opener;
    return opener;
}

// "file:" URLs always go to the web browser.
void open_in_browser(Gtk::Widget* parent, const FilePtr& file) {
    const std::string url = "file://" + file->path();
    if (url_opener()) url_opener()(parent, url);
    else open_url(parent, url);
}

}  // namespace

// Setting an empty function brings the default back, because open_in_browser() then falls through
// to open_url().
void set_print_url_opener(PrintUrlOpener opener) { url_opener() = std::move(opener); }

const ActionTable& PrintToBrowserPageViewExtension::class_action_table() {
    static const ActionTable table(
        "PrintToBrowserPageViewExtension",
        {action("print_to_browser", &PrintToBrowserPageViewExtension::print_to_browser,
                {.label = tr("_Print to Browser"), .accelerator = "<Primary>P", .menuhints = "page"})});
    return table;
}

PrintToBrowserPageViewExtension::PrintToBrowserPageViewExtension(PluginClass& plugin, PageView& pageview)
    : PageViewExtension(plugin, pageview) {}

void PrintToBrowserPageViewExtension::print_to_browser() {
    // With no page shown the pointer is null and the action does nothing.
    if (const PagePtr& page = pageview.page()) print_page(page);
}

void PrintToBrowserPageViewExtension::print_page(const std::shared_ptr<Page>& page) {
    // print_to_file() takes shared ownership of the notebook, so the notebook must already be held
    // by a shared_ptr when this runs.
    open_in_browser(&pageview, print_to_file(pageview.notebook().shared_from_this(), page));
}

const ActionTable& PrintTaskListWindowExtension::class_action_table() {
    static const ActionTable table(
        "PrintTaskListWindowExtension",
        {action("print_tasklist", &PrintTaskListWindowExtension::print_tasklist,
                {.label = tr("_Print"), .icon = "document-print-symbolic",
                 .menuhints = "headerbar:tools:is_important", .tooltip = tr("Print tasklist to browser")})});
    return table;
}

PrintTaskListWindowExtension::PrintTaskListWindowExtension(PluginClass& plugin, TaskListWindow& window)
    : TaskListWindowExtension(plugin, window) {}

void PrintTaskListWindowExtension::print_tasklist() {
    open_in_browser(&window, print_html_to_file(window.tasklisttreeview->get_visible_data_as_html()));
}

void add_printtobrowser_gui_extensions(PluginRegistry& registry) {
    registry.add_extension_classes(PRINTTOBROWSER_PLUGIN_KEY,
                                   {ExtensionClass::of<PrintToBrowserPageViewExtension>(),
                                    ExtensionClass::of<PrintTaskListWindowExtension>()});
}

}  // namespace quenzo::gui
