#pragma once
// Print to the browser from a page view (Ctrl+P: the page shown) and from
// the task list window ("_Print": the rows it shows). Both write the one
// output file and open it in the web browser.
//
// Main thread only.

#include <functional>
#include <memory>
#include <string>

#include "gui/pageview/pageviewextension.h"
#include "pluginframework/plugin.h"
#include "plugins/tasklist/gui/tasklistwindow.h"

namespace quenzo {
class Page;
}

namespace quenzo::gui {

class PrintToBrowserPageViewExtension : public PageViewExtension {
    QUENZO_ACTIONS(PrintToBrowserPageViewExtension)
public:
    PrintToBrowserPageViewExtension(PluginClass& plugin, PageView& pageview);

    // The action: the page shown.
    void print_to_browser();
    // Prints the page and opens the file.
    void print_page(const std::shared_ptr<Page>& page);
};

class PrintTaskListWindowExtension : public TaskListWindowExtension {
    QUENZO_ACTIONS(PrintTaskListWindowExtension)
public:
    PrintTaskListWindowExtension(PluginClass& plugin, TaskListWindow& window);

    void print_tasklist();
};

// How the file reaches the browser: open_url by default. Tests replace it.
using PrintUrlOpener = std::function<void(Gtk::Widget* parent, const std::string& url)>;
void set_print_url_opener(PrintUrlOpener opener);

// Joins the actions to the plugin's entry.
void add_printtobrowser_gui_extensions(PluginRegistry& registry);

}  // namespace quenzo::gui
