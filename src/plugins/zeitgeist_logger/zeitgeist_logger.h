#pragma once
// The activity-logging plugin (key "zeitgeist-logger"): reports page
// activity to the desktop's activity-log service, so that desktop tools
// that read that log list recently used notebook pages. A page shown in a
// main window is reported as accessed, a page left as left (gui/), a page
// saved as modified and a page deleted as deleted (the notebook extension
// here). Pages whose files are not on the local disk are not reported.
//
// Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "notebook/notebook.h"
#include "pluginframework/plugin.h"
#include "plugins/zeitgeist_logger/zeitgeistclient.h"

namespace quenzo {

class Page;

inline constexpr const char* ZEITGEIST_PLUGIN_KEY = "zeitgeist-logger";
inline constexpr const char* ZEITGEIST_ACTOR = "application://quenzo.desktop";
inline constexpr const char* ZEITGEIST_MIMETYPE = "text/x-quenzo-wiki";

// Makes the client of a new plugin object; the D-Bus client unless a test
// installed its own. An empty factory restores the D-Bus client.
using ZeitgeistClientFactory = std::function<std::unique_ptr<ZeitgeistClient>()>;
void set_zeitgeist_client_factory(ZeitgeistClientFactory factory);

// The event reporting one thing that happened to a page, of an event type
// (zeitgeist::ACCESS_EVENT...); nullopt for a page whose source file is not
// on the local disk.
std::optional<ZeitgeistEvent> zeitgeist_page_event(Page& page, const std::string& event_type);

class ZeitgeistPlugin : public PluginClass {
public:
    // Makes the client and registers the program as a data source; a
    // failure is logged and leaves the plugin without client.
    explicit ZeitgeistPlugin(const PluginContext& context);

    // Builds and sends one event; nothing without client or for a page not
    // on the local disk.
    void create_and_send_event(Page& page, const std::string& event_type);

    // The client, or null when making it failed.
    std::unique_ptr<ZeitgeistClient> zeitgeist_client;
};

class ZeitgeistNotebookExtension : public NotebookExtension {
public:
    using plugin_type = ZeitgeistPlugin;
    ZeitgeistNotebookExtension(ZeitgeistPlugin& plugin, Notebook& notebook);

    void on_stored_page(Page& page);
    void on_deleted_page(const Path& path);

private:
    ZeitgeistPlugin& plugin_;
};

PluginDescriptor zeitgeist_plugin_descriptor();

}  // namespace quenzo
