#pragma once
// The window title plugin in the windows. Its main-window extension takes
// over the main window's title hook and the title of page windows made
// from then on (of any main window: the extension made last decides), and
// gives both back when it is torn down. A title that cannot be made falls
// back to the custom format and shows an error title until the next
// update.
//
// Main thread only.

#include <string>

#include "gui/mainwindow/mainwindow.h"
#include "plugins/windowtitleeditor/windowtitleeditor.h"

namespace quenzo {

namespace gui {
class PageWindow;
}

class WindowTitleEditorExtension : public gui::MainWindowExtension {
    QUENZO_ACTIONS(WindowTitleEditorExtension)
public:
    WindowTitleEditorExtension(PluginClass& plugin, gui::MainWindow& window);
    ~WindowTitleEditorExtension() override;

    // The title for a page (or none) of a notebook; the error title when
    // it cannot be made.
    std::string make_title(Page* page, Notebook& notebook);
    void update_window_title();
    // The title of a page window; the text the window proposed is not used.
    std::string set_pagewindow_title(gui::PageWindow& page_window);
    void on_preferences_changed();

    WindowTitleMaker& maker() { return maker_; }

protected:
    void teardown() override;

private:
    void release_page_windows();
    WindowTitleMaker maker_;
};

void add_windowtitleeditor_gui_extensions(PluginRegistry& registry);

}  // namespace quenzo
