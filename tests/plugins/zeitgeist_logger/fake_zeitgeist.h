#pragma once
// A stand-in for the desktop's activity-log service on a private session
// bus of the test: it owns the service's name, answers the two calls the
// client makes and records what they carried.

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "pluginframework/plugin.h"
#include "plugins/zeitgeist_logger/zeitgeist_logger.h"
#include "plugins/zeitgeist_logger/zeitgeistclient.h"

namespace quenzo::testing {

// While alive, the plugin loads as if the service were on the session bus
// (its dependency check looks for the real one) and gets its client from
// `factory`.
class ScopedZeitgeistClient {
public:
    explicit ScopedZeitgeistClient(ZeitgeistClientFactory factory) {
        set_zeitgeist_client_factory(std::move(factory));
        PluginRegistry::builtin().amend(ZEITGEIST_PLUGIN_KEY, [](PluginDescriptor& d) {
            d.check_dependencies = [] { return DependencyCheck{true, {{"libzeitgeist", true, true}}}; };
        });
    }
    ~ScopedZeitgeistClient() {
        set_zeitgeist_client_factory(nullptr);
        PluginRegistry::builtin().amend(ZEITGEIST_PLUGIN_KEY, [](PluginDescriptor& d) {
            d.check_dependencies = zeitgeist_plugin_descriptor().check_dependencies;
        });
    }
    ScopedZeitgeistClient(const ScopedZeitgeistClient&) = delete;
    ScopedZeitgeistClient& operator=(const ScopedZeitgeistClient&) = delete;
};

class FakeZeitgeistService {
public:
    struct Call {
        std::string method;
        std::string arguments;  // g_variant_print of the parameters
    };

    // Starts the private bus; the service is not on it yet.
    FakeZeitgeistService() {
        bus_ = GObjectPtr<GTestDBus>::adopt(g_test_dbus_new(G_TEST_DBUS_NONE));
        g_test_dbus_up(bus_.get());
    }
    ~FakeZeitgeistService() {
        stop();
        g_test_dbus_down(bus_.get());
    }
    FakeZeitgeistService(const FakeZeitgeistService&) = delete;
    FakeZeitgeistService& operator=(const FakeZeitgeistService&) = delete;

    // Puts the service on the bus: its objects, then its name.
    void start() {
        GError* error = nullptr;
        connection_ = GObjectPtr<GDBusConnection>::adopt(g_dbus_connection_new_for_address_sync(
            g_test_dbus_get_bus_address(bus_.get()),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error));
        ASSERT_TRUE(connection_) << (error ? error->message : "");
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(INTROSPECTION, &error);
        ASSERT_TRUE(node) << (error ? error->message : "");
        static const GDBusInterfaceVTable vtable = {&FakeZeitgeistService::on_call, nullptr, nullptr, {}};
        registrations_.push_back(g_dbus_connection_register_object(connection_.get(), zeitgeist::LOG_PATH,
                                                                   node->interfaces[0], &vtable, this, nullptr,
                                                                   nullptr));
        registrations_.push_back(g_dbus_connection_register_object(connection_.get(), zeitgeist::REGISTRY_PATH,
                                                                   node->interfaces[1], &vtable, this, nullptr,
                                                                   nullptr));
        g_dbus_node_info_unref(node);
        GVariant* reply = g_dbus_connection_call_sync(
            connection_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            g_variant_new("(su)", zeitgeist::BUS_NAME, 0u), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
        ASSERT_TRUE(reply) << (error ? error->message : "");
        GVariantPtr owned(reply);
    }

    // Runs the main loop until `count` calls came in (or a generous while
    // passed, so a missing call fails the test instead of hanging it).
    const std::vector<Call>& wait_for_calls(std::size_t count) {
        const gint64 give_up = g_get_monotonic_time() + 10 * G_USEC_PER_SEC;
        while (calls.size() < count && g_get_monotonic_time() < give_up) g_main_context_iteration(nullptr, FALSE);
        return calls;
    }

    std::vector<Call> calls;

private:
    static constexpr const char* INTROSPECTION =
        "<node>"
        "<interface name='org.gnome.zeitgeist.Log'>"
        "<method name='InsertEvents'><arg type='a(asaasay)' direction='in'/><arg type='au' direction='out'/></method>"
        "</interface>"
        "<interface name='org.gnome.zeitgeist.DataSourceRegistry'>"
        "<method name='RegisterDataSource'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
        "<arg type='s' direction='in'/><arg type='a(asaasay)' direction='in'/><arg type='b' direction='out'/>"
        "</method></interface>"
        "</node>";

    static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
        static_cast<FakeZeitgeistService*>(self)->calls.push_back({method, take_gchar(g_variant_print(parameters, FALSE))});
        if (g_strcmp0(method, "InsertEvents") == 0)
            g_dbus_method_invocation_return_value(invocation, g_variant_new_parsed("([uint32 1],)"));
        else
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", TRUE));
    }

    void stop() {
        if (!connection_) return;
        for (guint id : registrations_) g_dbus_connection_unregister_object(connection_.get(), id);
        g_dbus_connection_close_sync(connection_.get(), nullptr, nullptr);
        connection_ = {};
    }

    GObjectPtr<GTestDBus> bus_;
    GObjectPtr<GDBusConnection> connection_;
    std::vector<guint> registrations_;
};

}  // namespace quenzo::testing
