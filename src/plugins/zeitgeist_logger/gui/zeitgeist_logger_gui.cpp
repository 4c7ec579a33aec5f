/*
 * Turns page changes in a main window into access and leave events. The constructor and the page
 * signal report an access and remember the page; leave() reports that same page once and forgets
 * it, so the destructor has nothing left to report after teardown().
 */
#include "plugins/zeitgeist_logger/gui/zeitgeist_logger_gui.h"

namespace quenzo {

const ActionTable& ZeitGeistMainWindowExtension::class_action_table() {
    static const ActionTable table("ZeitGeistMainWindowExtension", {});
    return table;
}

ZeitGeistMainWindowExtension::ZeitGeistMainWindowExtension(ZeitgeistPlugin& plugin, gui::MainWindow& window)
    : gui::MainWindowExtension(plugin, window), plugin_(plugin) {
    page_changed_ = window.signal_page_changed().connect([this](const PagePtr& page) { on_page_changed(page); });
    // A page opened before the handler was connected reaches it through no signal, so its access
    // is reported here.
    if (window.page()) {
        page_ = window.page();
        plugin_.create_and_send_event(*page_, zeitgeist::ACCESS_EVENT);
    }
}

ZeitGeistMainWindowExtension::~ZeitGeistMainWindowExtension() {
    // A closing window drops its extensions without teardown; the page it
    // showed is left all the same.
    page_changed_.disconnect();
    leave();
}

void ZeitGeistMainWindowExtension::leave() {
    if (!page_) return;
    PagePtr left = std::move(page_);
    page_.reset();
    plugin_.create_and_send_event(*left, zeitgeist::LEAVE_EVENT);
}

void ZeitGeistMainWindowExtension::on_page_changed(const PagePtr& page) {
    // The leave goes out before the access: going from A to B sends leave A, then access B, and a
    // null page sends the leave alone.
    leave();
    if (!page) return;
    page_ = page;
    plugin_.create_and_send_event(*page_, zeitgeist::ACCESS_EVENT);
}

void ZeitGeistMainWindowExtension::teardown() {
    page_changed_.disconnect();
    leave();
}

void add_zeitgeist_logger_gui_extensions(PluginRegistry& registry) {
    registry.add_extension_classes(ZEITGEIST_PLUGIN_KEY, {ExtensionClass::of<ZeitGeistMainWindowExtension>()});
}

}  // namespace quenzo
