/*
 * Builds events about pages and passes them to a client that sends them on. The plugin object
 * makes the client once, in its constructor, and the extensions call create_and_send_event(),
 * which drops the event when there is no client or the page has no local file. The notebook
 * extension here feeds it from the signals for stored and deleted pages; the descriptor ties
 * plugin, extension and service check together.
 */
#include "plugins/zeitgeist_logger/zeitgeist_logger.h"

#include <glib.h>

#include "base/i18n.h"
#include "base/log.h"
#include "base/strings.h"
#include "newfs/local.h"
#include "notebook/page.h"

namespace quenzo {

namespace {

const Logger zeitgeist_log("quenzo.plugins.zeitgeist");

ZeitgeistClientFactory& client_factory() {
    // Built on first use, so it is ready even when another static initializer sets the factory.
    static ZeitgeistClientFactory factory;
    return factory;
}

std::unique_ptr<ZeitgeistClient> make_client() {
    if (client_factory()) return client_factory()();
    return std::make_unique<ZeitgeistDBusClient>();
}

}  // namespace

void set_zeitgeist_client_factory(ZeitgeistClientFactory factory) { client_factory() = std::move(factory); }

std::optional<ZeitgeistEvent> zeitgeist_page_event(Page& page, const std::string& event_type) {
    const FilePtr& file = page.source_file();
    if (!file || !fs_isinstance<LocalFile>(*file)) return std::nullopt;
    // Without a dirname the origin is left empty. A page named Home gets the untranslated text
    // "Wiki page: Home".
    ZeitgeistSubject subject{
        .uri = file->uri(),
        .interpretation = zeitgeist::PLAIN_TEXT_DOCUMENT,
        .manifestation = zeitgeist::FILE_DATA_OBJECT,
        .origin = file->dirname().value_or(""),
        .mimetype = ZEITGEIST_MIMETYPE,
        .text = format(tr("Wiki page: %s"), page.name()),
        .storage = {},
    };
    // g_get_real_time() counts microseconds, the event milliseconds: 1700000000123456 becomes
    // 1700000000123.
    return ZeitgeistEvent{
        .interpretation = event_type,
        .manifestation = zeitgeist::USER_ACTIVITY,
        .actor = ZEITGEIST_ACTOR,
        .timestamp = g_get_real_time() / 1000,
        .subjects = {std::move(subject)},
    };
}

ZeitgeistPlugin::ZeitgeistPlugin(const PluginContext& context) : PluginClass(context) {
    try {
        zeitgeist_client = make_client();
        zeitgeist_client->register_data_source({ZEITGEIST_ACTOR, "Quenzo", tr("Quenzo Desktop Wiki")});
    } catch (const std::exception& e) {
        zeitgeist_log.error("Loading zeitgeist client failed, will not log events: %s", e.what());
        // Registration can throw after the client was made; the reset drops that client too, so a
        // null pointer alone means that events are off.
        zeitgeist_client.reset();
    }
}

void ZeitgeistPlugin::create_and_send_event(Page& page, const std::string& event_type) {
    if (!zeitgeist_client) return;
    if (auto event = zeitgeist_page_event(page, event_type)) zeitgeist_client->insert_event(*event);
}

ZeitgeistNotebookExtension::ZeitgeistNotebookExtension(ZeitgeistPlugin& plugin, Notebook& notebook)
    : NotebookExtension(plugin, notebook), plugin_(plugin) {
    connectto(notebook, "stored-page", [this](Page& page) { on_stored_page(page); }, SIGNAL_AFTER);
    connectto(notebook, "deleted-page", [this](const Path& path) { on_deleted_page(path); }, SIGNAL_AFTER);
}

void ZeitgeistNotebookExtension::on_stored_page(Page& page) {
    zeitgeist_log.debug("Modified page: %s", page.name());
    plugin_.create_and_send_event(page, zeitgeist::MODIFY_EVENT);
}

// The signal brings only a path, but an event is built from a Page, so one is fetched first.
void ZeitgeistNotebookExtension::on_deleted_page(const Path& path) {
    zeitgeist_log.debug("Deleted page: %s", path.name());
    // The page object the notebook gives for the path still knows where
    // the file was.
    PagePtr page = notebook().get_page(path);
    plugin_.create_and_send_event(*page, zeitgeist::DELETE_EVENT);
}

PluginDescriptor zeitgeist_plugin_descriptor() {
    PluginDescriptor d;
    d.key = ZEITGEIST_PLUGIN_KEY;
    d.config_key = "ZeitgeistPlugin";
    d.info = PluginInfo{tr("Log events with Zeitgeist"), tr("Pushes events to the Zeitgeist daemon."),
                        "The Quenzo developers", "Plugins:Log events with Zeitgeist"};
    // The main window extension is added under the same key by
    // add_zeitgeist_logger_gui_extensions(), which keeps GUI types out of here.
    d.extension_classes = {ExtensionClass::of<ZeitgeistNotebookExtension>()};
    d.check_dependencies = [] {
        // The entry named libzeitgeist tells whether the service runs or can be started on the
        // session bus; no library is looked for.
        const bool found = zeitgeist_service_available();
        return DependencyCheck{found, {{"libzeitgeist", found, true}}};
    };
    d.factory = [](const PluginContext& context) { return std::make_unique<ZeitgeistPlugin>(context); };
    return d;
}

}  // namespace quenzo
