#pragma once
// The activity-logging plugin in a main window: the page the window shows
// is reported as accessed, and as left when another page opens, when the
// window closes or when the plugin is disabled. Page windows report
// nothing.
//
// Main thread only.

#include "gui/mainwindow/mainwindow.h"
#include "notebook/page.h"
#include "plugins/zeitgeist_logger/zeitgeist_logger.h"

namespace quenzo {

class ZeitGeistMainWindowExtension : public gui::MainWindowExtension {
    QUENZO_ACTIONS(ZeitGeistMainWindowExtension)
public:
    using plugin_type = ZeitgeistPlugin;
    ZeitGeistMainWindowExtension(ZeitgeistPlugin& plugin, gui::MainWindow& window);
    ~ZeitGeistMainWindowExtension() override;

    void on_page_changed(const PagePtr& page);

    // The page last reported as accessed, or null.
    const PagePtr& page() const { return page_; }

protected:
    void teardown() override;

private:
    // Reports the remembered page as left and forgets it.
    void leave();

    ZeitgeistPlugin& plugin_;
    PagePtr page_;
    sigc::connection page_changed_;
};

void add_zeitgeist_logger_gui_extensions(PluginRegistry& registry);

}  // namespace quenzo
