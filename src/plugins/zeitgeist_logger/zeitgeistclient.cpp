/*
 * Talks to the activity-log service over GDBus. Events and data sources are first built as
 * GVariants: the inner helpers return floating values that the enclosing container takes over, and
 * sink() turns the outermost one into an owned pointer. The client's constructor throws unless the
 * session bus is there and the service's name is owned or activatable; after that, requests go
 * through call(), which does not wait. The availability check takes the same two steps and turns
 * that exception into false.
 */
#include "plugins/zeitgeist_logger/zeitgeistclient.h"

#include <algorithm>

#include "base/log.h"

namespace quenzo {

namespace {

const Logger client_log("quenzo.plugins.zeitgeist");

// Local bus calls only; a bus that does not answer in this time is as good
// as none.
constexpr int BUS_TIMEOUT_MS = 2000;

GVariant* string_array(const std::vector<std::string>& items) {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("as"));
    for (const std::string& item : items) g_variant_builder_add(&builder, "s", item.c_str());
    return g_variant_builder_end(&builder);
}

GVariant* event_variant(const ZeitgeistEvent& event) {
    // A zero timestamp goes out as an empty string, not as "0"; 1700000000000 goes out as its
    // decimal digits.
    const std::string timestamp = event.timestamp ? std::to_string(event.timestamp) : std::string();
    GVariant* metadata =
        string_array({"", timestamp, event.interpretation, event.manifestation, event.actor, ""});
    GVariantBuilder subjects;
    g_variant_builder_init(&subjects, G_VARIANT_TYPE("aas"));
    // Nine strings per subject: uri and origin come again at the end as the current ones, so no
    // event tells of a move.
    for (const ZeitgeistSubject& s : event.subjects)
        g_variant_builder_add_value(&subjects, string_array({s.uri, s.interpretation, s.manifestation, s.origin,
                                                             s.mimetype, s.text, s.storage, s.uri, s.origin}));
    GVariant* payload = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, nullptr, 0, 1);
    GVariant* fields[] = {metadata, g_variant_builder_end(&subjects), payload};
    return g_variant_new_tuple(fields, 3);
}

GVariant* events_array(const std::vector<ZeitgeistEvent>& events) {
    GVariantBuilder builder;
    // The type is spelled out because an empty builder has no element to infer it from; a data
    // source registration passes no events and still needs a valid array.
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a(asaasay)"));
    for (const ZeitgeistEvent& event : events) g_variant_builder_add_value(&builder, event_variant(event));
    return g_variant_builder_end(&builder);
}

// g_dbus_connection_call() consumes a floating value; a sunk one stays ours, so the unref in
// GVariantPtr matches the reference taken here.
GVariantPtr sink(GVariant* floating) { return GVariantPtr(g_variant_ref_sink(floating)); }

// The address of a running session bus, without starting one: a check
// must not leave a bus daemon behind.
std::string session_bus_address() {
    if (const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) return address;
    const std::string socket = std::string(g_get_user_runtime_dir()) + "/bus";
    if (g_file_test(socket.c_str(), G_FILE_TEST_EXISTS)) return "unix:path=" + socket;
    return {};
}

GObjectPtr<GDBusConnection> session_bus() {
    // Only emptiness matters here: g_bus_get_sync() finds the address itself, and without one it
    // could start a bus.
    if (session_bus_address().empty()) throw ZeitgeistUnavailableError("No session bus");
    GError* raw = nullptr;
    GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw);
    GErrorPtr error(raw);
    if (!connection)
        throw ZeitgeistUnavailableError("No session bus: " + std::string(error ? error->message : "unknown"));
    return GObjectPtr<GDBusConnection>::adopt(connection);
}

// Whether the bus daemon's method lists the name (or answers yes).
bool bus_knows_name(GDBusConnection* connection, const char* method, const char* name) {
    GError* raw = nullptr;
    // Blocks the caller for about BUS_TIMEOUT_MS at most. NameHasOwner takes the name as its
    // argument, the listing method takes none.
    GVariant* reply = g_dbus_connection_call_sync(
        connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method,
        std::string_view(method) == "NameHasOwner" ? g_variant_new("(s)", name) : nullptr, nullptr,
        G_DBUS_CALL_FLAGS_NONE, BUS_TIMEOUT_MS, nullptr, &raw);
    GErrorPtr error(raw);
    // An error or a timeout counts as an unknown name.
    if (!reply) return false;
    GVariantPtr owned(reply);
    // The reply's type picks the branch: a lone boolean is the answer itself, otherwise the first
    // child is read as a string array and searched.
    if (g_variant_is_of_type(reply, G_VARIANT_TYPE("(b)"))) {
        gboolean has = FALSE;
        g_variant_get(reply, "(b)", &has);
        return has;
    }
    GVariantPtr names(g_variant_get_child_value(reply, 0));
    gsize count = 0;
    // Only the array is ours; the strings belong to the variant.
    std::unique_ptr<const gchar*, GFreeDeleter> list(g_variant_get_strv(names.get(), &count));
    return std::any_of(list.get(), list.get() + count,
                       [name](const gchar* item) { return g_strcmp0(item, name) == 0; });
}

bool service_on(GDBusConnection* connection) {
    // Whether the bus can start the service is asked only when the first call says no; if both
    // time out, the wait is 2 x 2000 ms.
    return bus_knows_name(connection, "NameHasOwner", zeitgeist::BUS_NAME) ||
           bus_knows_name(connection, "ListActivatableNames", zeitgeist::BUS_NAME);
}

}  // namespace

GVariantPtr zeitgeist_events_variant(const std::vector<ZeitgeistEvent>& events) {
    GVariant* fields[] = {events_array(events)};
    return sink(g_variant_new_tuple(fields, 1));
}

GVariantPtr zeitgeist_data_source_variant(const ZeitgeistDataSource& source) {
    GVariant* fields[] = {g_variant_new_string(source.unique_id.c_str()), g_variant_new_string(source.name.c_str()),
                          g_variant_new_string(source.description.c_str()), events_array({})};
    return sink(g_variant_new_tuple(fields, 4));
}

ZeitgeistDBusClient::ZeitgeistDBusClient() : connection_(session_bus()) {
    if (!service_on(connection_.get()))
        throw ZeitgeistUnavailableError(std::string("No activity-log service on the session bus: ") +
                                        zeitgeist::BUS_NAME);
}

// GDBus keeps its own reference for the message, so the parameters may be released on return. With
// a null callback the message is marked as expecting no reply.
void ZeitgeistDBusClient::call(const char* path, const char* interface, const char* method, GVariantPtr parameters) {
    // Fire and forget: the reply, and a failure in it, are of no use to us.
    g_dbus_connection_call(connection_.get(), zeitgeist::BUS_NAME, path, interface, method, parameters.get(), nullptr,
                           G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
}

void ZeitgeistDBusClient::register_data_source(const ZeitgeistDataSource& source) {
    call(zeitgeist::REGISTRY_PATH, zeitgeist::REGISTRY_INTERFACE, "RegisterDataSource",
         zeitgeist_data_source_variant(source));
}

void ZeitgeistDBusClient::insert_event(const ZeitgeistEvent& event) {
    call(zeitgeist::LOG_PATH, zeitgeist::LOG_INTERFACE, "InsertEvents", zeitgeist_events_variant({event}));
}

bool zeitgeist_service_available() {
    try {
        GObjectPtr<GDBusConnection> connection = session_bus();
        return service_on(connection.get());
    } catch (const ZeitgeistUnavailableError& e) {
        client_log.debug("%s", e.what());
        return false;
    }
}

}  // namespace quenzo
