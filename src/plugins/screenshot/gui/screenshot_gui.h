#pragma once
// The "_Screenshot..." command of page views: a dialog asks for the whole
// screen or a region and a delay, then the screenshot program runs in the
// background and the dialog closes. When the program ends well, its image
// moves into the attachments folder of the page the dialog was opened for
// and is inserted at the cursor of the page view; any other end shows the
// command that failed.
//
// Main thread only.

#include <gtkmm/radiobutton.h>
#include <gtkmm/spinbutton.h>

#include <memory>
#include <optional>
#include <string>

#include "gui/dialog.h"
#include "gui/pageview/pageviewextension.h"
#include "notebook/path.h"
#include "pluginframework/plugin.h"
#include "plugins/screenshot/screenshot.h"

namespace quenzo {
class LocalFile;
}

namespace quenzo::gui {

class InsertScreenshotDialog : public Dialog {
public:
    // `alive` goes when the page view does (and the notebook is the page
    // view's): a program that ends later inserts nothing.
    InsertScreenshotDialog(PageView& pageview, Notebook& notebook, Path page, std::string command,
                           std::weak_ptr<bool> alive, ScreenshotPicker picker = ScreenshotPicker());

    // Absent when the program takes no region or no delay.
    Gtk::RadioButton* select_radio() { return select_radio_.get(); }
    Gtk::RadioButton* screen_radio() { return screen_radio_.get(); }
    Gtk::SpinButton* time_spin() { return time_spin_.get(); }

protected:
    bool do_response_ok() override;

private:
    PageView& pageview_;
    Notebook& notebook_ref_;
    Path page_;
    std::string command_;
    std::weak_ptr<bool> alive_;
    ScreenshotPicker picker_;
    std::unique_ptr<Gtk::RadioButton> screen_radio_;
    std::unique_ptr<Gtk::RadioButton> select_radio_;
    std::unique_ptr<Gtk::SpinButton> time_spin_;
};

class ScreenshotPageViewExtension : public PageViewExtension {
    QUENZO_ACTIONS(ScreenshotPageViewExtension)
public:
    ScreenshotPageViewExtension(PluginClass& plugin, PageView& pageview);
    ~ScreenshotPageViewExtension() override;

    // The action: the extension's one dialog, not modal.
    void insert_screenshot();

private:
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Joins the action to the plugin's entry.
void add_screenshot_gui_extensions(PluginRegistry& registry);

}  // namespace quenzo::gui
