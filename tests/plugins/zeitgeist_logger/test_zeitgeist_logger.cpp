// Activity logging without the desktop's service: the events built for
// pages, their wire form, the client on a private bus with a fake service,
// and the notebook's save and delete reports through the plugin.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/log.h"
#include "fake_zeitgeist.h"
#include "newfs/mock.h"
#include "notebook/notebook_fixtures.h"
#include "notebook/page.h"
#include "notebook/page_format.h"
#include "plugins/builtin/builtin.h"
#include "pluginframework/manager.h"
#include "plugins/zeitgeist_logger/zeitgeist_logger.h"

namespace quenzo {
namespace {

using quenzo::testing::FakeZeitgeistService;

// Records the events instead of sending them.
struct RecordingClient : ZeitgeistClient {
    // The events go to the test's own vector and outlive the client, while sources live in the
    // client and are gone with it.
    explicit RecordingClient(std::vector<ZeitgeistEvent>& events) : events(events) {}
    void register_data_source(const ZeitgeistDataSource& source) override { sources.push_back(source.unique_id); }
    void insert_event(const ZeitgeistEvent& event) override { events.push_back(event); }
    std::vector<ZeitgeistEvent>& events;
    std::vector<std::string> sources;
};

class ZeitgeistTest : public quenzo::testing::NotebookFixture {
protected:
    void SetUp() override {
        NotebookFixture::SetUp();
        register_builtin_plugins();
        write_page("Projects:Plan", "Plan text\n");
        open();
    }
    // The plugin goes before the scoped client, whose end resets the factory and the dependency
    // check. In tests that never call use_client(), client_ is null and the reset does nothing.
    void TearDown() override {
        if (PluginManager().contains(ZEITGEIST_PLUGIN_KEY)) PluginManager().remove_plugin(ZEITGEIST_PLUGIN_KEY);
        client_.reset();
        NotebookFixture::TearDown();
    }
    // Call it before load_plugin(), as the plugin makes its client while loading.
    void use_client(ZeitgeistClientFactory factory) {
        client_ = std::make_unique<quenzo::testing::ScopedZeitgeistClient>(std::move(factory));
    }
    std::unique_ptr<quenzo::testing::ScopedZeitgeistClient> client_;
    std::string file_of(const std::string& relpath) const { return at(relpath); }
};

// The four event types must differ only in the event's interpretation; the subject is the same for
// each.
TEST_F(ZeitgeistTest, EventOfAPage) {
    PagePtr page = notebook->get_page(Path("Projects:Plan"));
    for (const char* type : {zeitgeist::ACCESS_EVENT, zeitgeist::LEAVE_EVENT, zeitgeist::MODIFY_EVENT,
                             zeitgeist::DELETE_EVENT}) {
        auto event = zeitgeist_page_event(*page, type);
        // The event is optional and is dereferenced below, so an empty one must end the test here.
        ASSERT_TRUE(event);
        EXPECT_EQ(event->interpretation, type);
        EXPECT_EQ(event->manifestation, zeitgeist::USER_ACTIVITY);
        EXPECT_EQ(event->actor, "application://quenzo.desktop");
        ASSERT_EQ(event->subjects.size(), 1u);
        const ZeitgeistSubject& subject = event->subjects[0];
        // The uri is the file's address in URI form, while the origin is the plain path of the
        // folder that holds it: Projects/Plan.txt has the origin Projects.
        EXPECT_EQ(subject.uri, FilePath(file_of("Projects/Plan.txt")).uri());
        EXPECT_EQ(subject.origin, file_of("Projects"));
        EXPECT_EQ(subject.mimetype, "text/x-quenzo-wiki");
        EXPECT_EQ(subject.interpretation, zeitgeist::PLAIN_TEXT_DOCUMENT);
        EXPECT_EQ(subject.manifestation, zeitgeist::FILE_DATA_OBJECT);
        EXPECT_EQ(subject.text, "Wiki page: Projects:Plan");
    }
    // A page whose file is not on the local disk is not reported.
    Page remote(Path("Remote"), false, std::make_shared<MockFile>("/mock/Remote.txt"), nullptr,
                get_page_format("wiki"));
    EXPECT_FALSE(zeitgeist_page_event(remote, zeitgeist::ACCESS_EVENT));
}

// Nearly every field has a value of its own, so a swapped position shows in the printed text.
TEST(ZeitgeistWire, EventsAndDataSource) {
    ZeitgeistEvent event{"I", "M", "app", 1234, {{"file:///p.txt", "SI", "SM", "/", "text/x", "T", ""}}};
    GVariantPtr events = zeitgeist_events_variant({event});
    // The outer parentheses make a tuple of one argument, the form in which D-Bus call parameters
    // are passed.
    EXPECT_STREQ(g_variant_get_type_string(events.get()), "(a(asaasay))");
    // The printed string belongs to the caller, hence the freeing pointer. FALSE leaves out type
    // annotations, so an empty array prints as a bare [], and the types need the separate check
    // above.
    std::unique_ptr<gchar, GFreeDeleter> printed(g_variant_print(events.get(), FALSE));
    // The time 1234 travels as a string, after an empty first entry. The subject's seven fields
    // become nine strings, as its uri and origin are repeated at the end.
    EXPECT_STREQ(printed.get(),
                 "([(['', '1234', 'I', 'M', 'app', ''], [['file:///p.txt', 'SI', 'SM', '/', 'text/x', 'T', '', "
                 "'file:///p.txt', '/']], [])],)");
    GVariantPtr source = zeitgeist_data_source_variant({"id", "Name", "Description"});
    // The list of event templates is empty here but must still carry its full element type.
    EXPECT_STREQ(g_variant_get_type_string(source.get()), "(sssa(asaasay))");
}

TEST_F(ZeitgeistTest, NotebookReportsSavesAndDeletes) {
    std::vector<ZeitgeistEvent> events;
    RecordingClient* client = nullptr;
    use_client([&] {
        auto made = std::make_unique<RecordingClient>(events);
        // The raw pointer is taken before ownership passes on; it stays valid while the plugin
        // keeps the client.
        client = made.get();
        return made;
    });
    auto& plugin = dynamic_cast<ZeitgeistPlugin&>(PluginManager().load_plugin(ZEITGEIST_PLUGIN_KEY));
    ASSERT_EQ(plugin.zeitgeist_client.get(), client);
    // The data source is registered once, during loading, before any event.
    EXPECT_EQ(client->sources, (std::vector<std::string>{"application://quenzo.desktop"}));

    const std::string uri = FilePath(file_of("Projects/Plan.txt")).uri();
    PagePtr page = notebook->get_page(Path("Projects:New"));
    page->parse(*get_page_format("wiki"), "new text\n");
    notebook->store_page(*page);
    // A different page is deleted than was stored, so the two uris below show which event belongs
    // to which action.
    notebook->delete_page(Path("Projects:Plan"));
    ASSERT_FALSE(exists("Projects/Plan.txt"));
    // Exactly two events: fetching and parsing the new page report nothing, and storing it for the
    // first time counts as a modify.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].interpretation, zeitgeist::MODIFY_EVENT);
    EXPECT_EQ(events[0].subjects[0].uri, FilePath(file_of("Projects/New.txt")).uri());
    EXPECT_EQ(events[1].interpretation, zeitgeist::DELETE_EVENT);
    EXPECT_EQ(events[1].subjects[0].uri, uri);
}

TEST_F(ZeitgeistTest, AFailingClientLeavesThePluginQuiet) {
    // The return type is spelled out because a lambda that only throws would be deduced to return
    // void.
    use_client([]() -> std::unique_ptr<ZeitgeistClient> { throw ZeitgeistUnavailableError("No session bus"); });
    // Must exist before the plugin loads, or the message logged during loading would be missed.
    LogCapture capture;
    auto& plugin = dynamic_cast<ZeitgeistPlugin&>(PluginManager().load_plugin(ZEITGEIST_PLUGIN_KEY));
    // Loading itself succeeds; the failure shows only as an empty client, which the later
    // store_page() has to cope with.
    EXPECT_FALSE(plugin.zeitgeist_client);
    EXPECT_TRUE(capture.contains("Loading zeitgeist client failed, will not log events"));
    PagePtr page = notebook->get_page(Path("Projects:Plan"));
    notebook->store_page(*page);  // nothing to send to, nothing fails
}

// No scoped client is used here, so the dependency check and the client are the real ones, and
// both must fail until start() puts the service's name on the private bus.
TEST_F(ZeitgeistTest, ClientOnThePrivateBus) {
    FakeZeitgeistService service;
    {
        const PluginDescriptor& d = PluginRegistry::builtin().get(ZEITGEIST_PLUGIN_KEY);
        EXPECT_FALSE(d.check_dependencies_ok()) << "nobody owns the name yet";
        EXPECT_THROW(ZeitgeistDBusClient(), ZeitgeistUnavailableError);
        service.start();
        DependencyCheck check = d.run_check_dependencies();
        EXPECT_TRUE(check.ok);
        ASSERT_EQ(check.dependencies.size(), 1u);
        EXPECT_EQ(check.dependencies[0].description, "libzeitgeist");
    }
    {
        // The plugin with the real client, as in the program.
        PluginManager().load_plugin(ZEITGEIST_PLUGIN_KEY);
        PagePtr page = notebook->get_page(Path("Projects:Plan"));
        notebook->store_page(*page);
        // The fake records calls from the main loop, so they arrive only while this wait runs it.
        // If one is missing the wait gives up after 10 seconds and the size check below fails.
        const auto& calls = service.wait_for_calls(2);
        ASSERT_EQ(calls.size(), 2u);
        // Order matters: loading registers the data source, and only then does the save send its
        // event.
        EXPECT_EQ(calls[0].method, "RegisterDataSource");
        EXPECT_EQ(calls[0].arguments, "('application://quenzo.desktop', 'Quenzo', 'Quenzo Desktop Wiki', [])");
        EXPECT_EQ(calls[1].method, "InsertEvents");
        // Searches for quoted parts instead of comparing the whole text, which also holds the
        // file's path in the test's own folder.
        EXPECT_NE(calls[1].arguments.find("'" + std::string(zeitgeist::MODIFY_EVENT) + "'"), std::string::npos);
        EXPECT_NE(calls[1].arguments.find("'Wiki page: Projects:Plan'"), std::string::npos);
        // Removed here and not left to TearDown, because the service is local to the test body and
        // its bus is shut down before TearDown runs.
        PluginManager().remove_plugin(ZEITGEIST_PLUGIN_KEY);
    }
}

}  // namespace
}  // namespace quenzo
