#pragma once
// A small client of the desktop's activity-log service (Zeitgeist): the
// event and subject records it takes, the ontology terms they are
// classified by, and the calls that hand them over on the session bus.
// The service's own client library is not used; the D-Bus interface it
// wraps is stable and small, and two calls of it are all we need.
//
// ZeitgeistClient is the seam: the plugin talks to one, tests put a fake in
// its place.
//
// Main thread only.

#include <gio/gio.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/glib_ptr.h"

namespace quenzo {

namespace zeitgeist {
// Event interpretations and manifestations of the service's ontology.
inline constexpr const char* ACCESS_EVENT = "http://www.zeitgeist-project.com/ontologies/2010/01/27/zg#AccessEvent";
inline constexpr const char* LEAVE_EVENT = "http://www.zeitgeist-project.com/ontologies/2010/01/27/zg#LeaveEvent";
inline constexpr const char* MODIFY_EVENT = "http://www.zeitgeist-project.com/ontologies/2010/01/27/zg#ModifyEvent";
inline constexpr const char* DELETE_EVENT = "http://www.zeitgeist-project.com/ontologies/2010/01/27/zg#DeleteEvent";
inline constexpr const char* USER_ACTIVITY = "http://www.zeitgeist-project.com/ontologies/2010/01/27/zg#UserActivity";
// Subject terms of the desktop file ontology.
inline constexpr const char* PLAIN_TEXT_DOCUMENT =
    "http://www.semanticdesktop.org/ontologies/2007/03/22/nfo#PlainTextDocument";
inline constexpr const char* FILE_DATA_OBJECT =
    "http://www.semanticdesktop.org/ontologies/2007/03/22/nfo#FileDataObject";

// Where the service lives on the session bus.
inline constexpr const char* BUS_NAME = "org.gnome.zeitgeist.Engine";
inline constexpr const char* LOG_PATH = "/org/gnome/zeitgeist/log/activity";
inline constexpr const char* LOG_INTERFACE = "org.gnome.zeitgeist.Log";
inline constexpr const char* REGISTRY_PATH = "/org/gnome/zeitgeist/data_source_registry";
inline constexpr const char* REGISTRY_INTERFACE = "org.gnome.zeitgeist.DataSourceRegistry";
}  // namespace zeitgeist

struct ZeitgeistSubject {
    std::string uri;
    std::string interpretation;
    std::string manifestation;
    std::string origin;
    std::string mimetype;
    std::string text;
    std::string storage;

    bool operator==(const ZeitgeistSubject&) const = default;
};

struct ZeitgeistEvent {
    std::string interpretation;
    std::string manifestation;
    std::string actor;
    // Milliseconds since the epoch; 0 lets the service stamp it.
    std::int64_t timestamp = 0;
    std::vector<ZeitgeistSubject> subjects;

    bool operator==(const ZeitgeistEvent&) const = default;
};

struct ZeitgeistDataSource {
    std::string unique_id;
    std::string name;
    std::string description;
};

struct GVariantUnref {
    void operator()(GVariant* value) const noexcept { g_variant_unref(value); }
};
using GVariantPtr = std::unique_ptr<GVariant, GVariantUnref>;

// The events in the service's wire form, "(a(asaasay))": per event its
// metadata (id, timestamp, interpretation, manifestation, actor, origin),
// its subjects (uri, interpretation, manifestation, origin, mimetype, text,
// storage, current uri, current origin) and an empty payload.
GVariantPtr zeitgeist_events_variant(const std::vector<ZeitgeistEvent>& events);
// The arguments of a data source registration, "(sssa(asaasay))".
GVariantPtr zeitgeist_data_source_variant(const ZeitgeistDataSource& source);

// The service is out of reach: no session bus, or nobody owns or can start
// its name.
QUENZO_DECLARE_ERROR(ZeitgeistUnavailableError, Error, "");

class ZeitgeistClient {
public:
    virtual ~ZeitgeistClient() = default;
    virtual void register_data_source(const ZeitgeistDataSource& source) = 0;
    // Hands the event over without waiting for an answer.
    virtual void insert_event(const ZeitgeistEvent& event) = 0;
};

class ZeitgeistDBusClient : public ZeitgeistClient {
public:
    // On the session bus; ZeitgeistUnavailableError when the service cannot
    // be reached.
    ZeitgeistDBusClient();

    void register_data_source(const ZeitgeistDataSource& source) override;
    void insert_event(const ZeitgeistEvent& event) override;

private:
    void call(const char* path, const char* interface, const char* method, GVariantPtr parameters);
    GObjectPtr<GDBusConnection> connection_;
};

// True when a session bus is there and the service runs or can be started
// on it.
bool zeitgeist_service_available();

}  // namespace quenzo
