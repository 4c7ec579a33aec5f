/*
 * Runs a real plugin manager, with its registry and preferences, against two small extendable
 * classes. Creating a window or document registers it with the manager, which gives it the
 * extensions of plugins already loaded; loading a plugin serves the objects that exist by then.
 * The tests follow an extension from there through signals and teardown to its removal, by plugin
 * or by the death of its object. They also watch the plugin list in the "General" preferences and
 * the signals sent on changes. The last tests use the registry alone, without a manager.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "base/log.h"
#include "pluginframework/manager.h"

namespace quenzo {
namespace {

// ---- Two extendable classes with their extension bases, as the program's
// windows and documents have them.

class Window;
// Declared ahead because the extension bases name these classes, while their constructors in turn
// need the complete extension bases.
class Document;

class WindowExtension : public ExtensionBase {
public:
    using extended_type = Window;
    // Defined below Window, as its body uses the window's log and so needs the complete type.
    WindowExtension(PluginClass& plugin, Window& window);
    // A plain reference: the window must outlive its extensions, which is why its destructor drops
    // them.
    Window& window;
};

class DocumentExtension : public ExtensionBase {
public:
    using extended_type = Document;
    DocumentExtension(PluginClass& plugin, Document& document);
};

// An emitter whose signal the window extensions listen to.
class Window : public Extendable, public SignalEmitter {
    QUENZO_SIGNALS(Window)
public:
    // Registering can attach extensions at once, from inside this constructor. That works because
    // log and the base classes are initialised before the body runs.
    explicit Window(PluginManagerClass& manager) : Extendable({ExtensionBaseType::of<WindowExtension>()}) {
        manager.register_new_extendable(*this);
    }
    // Extensions have to go in this body. Window teardown code writes to log, and the base class
    // destructors run only after log is destroyed.
    ~Window() override { drop_extensions(); }
    // Teardown steps in the order they ran.
    std::vector<std::string> log;
};

// Built once, on the first call, and linked to the table of the base class. "page-changed" carries
// no arguments.
const SignalTable& Window::class_signal_table() {
    static const SignalTable table("Window", {SignalSpec::of<>("page-changed")}, {&SignalEmitter::class_signal_table()});
    return table;
}

class Document : public Extendable {
public:
    explicit Document(PluginManagerClass& manager) : Extendable({ExtensionBaseType::of<DocumentExtension>()}) {
        manager.register_new_extendable(*this);
    }
    // Same rule as for Window: extensions are dropped while the document is still whole.
    ~Document() override { drop_extensions(); }
};

WindowExtension::WindowExtension(PluginClass& plugin, Window& window) : ExtensionBase(plugin, window), window(window) {
    // Registered as a step of its own next to the virtual teardown(), so it runs even if a
    // subclass overrides that or throws in it. The lambda needs "this->" because plain "window"
    // would name the constructor parameter, which is not captured.
    add_teardown("WindowExtension", [this] { this->window.log.push_back("WindowExtension teardown"); });
}

DocumentExtension::DocumentExtension(PluginClass& plugin, Document& document) : ExtensionBase(plugin, document) {}

// ---- The test plugin's extensions.

class CounterWindowExtension : public WindowExtension {
public:
    CounterWindowExtension(PluginClass& plugin, Window& window) : WindowExtension(plugin, window) {
        // Connected through the extension and not on the window directly, so that the connection
        // ends with the extension. The handler captures this and must not be called after that.
        connectto(window, "page-changed", [this] { ++page_changes; });
    }
    int page_changes = 0;

protected:
    // Runs before the teardown step that the base class registered.
    void teardown() override { window.log.push_back("CounterWindowExtension teardown"); }
};

// Throws while being removed; the manager has to log that and carry on.
class FailingTeardownWindowExtension : public WindowExtension {
public:
    using WindowExtension::WindowExtension;

protected:
    void teardown() override { throw std::runtime_error("cannot undo"); }
};

// Throws when its base part is already built, so the manager sees a class that can't be attached
// and must go on to the others.
class BrokenDocumentExtension : public DocumentExtension {
public:
    BrokenDocumentExtension(PluginClass& plugin, Document& document) : DocumentExtension(plugin, document) {
        throw std::runtime_error("cannot attach");
    }
};

class NoteDocumentExtension : public DocumentExtension {
public:
    using DocumentExtension::DocumentExtension;
};

// Describes a plugin that each test adapts. Only the key varies by parameter: two plugins in one
// registry need different config_key values as well if they are not to share a preferences
// section.
PluginDescriptor test_plugin(std::string key = "test") {
    PluginDescriptor d;
    d.key = std::move(key);
    d.config_key = "TestPlugin";
    d.info = {"Test", "A plugin for tests", "Tester", ""};
    // The "hidden" row has no label, which keeps it out of the form fields but not out of the
    // preferences.
    d.preferences = {{"show", "bool", "Show it", Value(true)},
                     {"size", "int", "Size", Value(5), ConfigCheck::range(1, 10)},
                     {"hidden", "string", std::nullopt, Value("x")}};
    // "size" is here and in the preferences with the same default and range, while "style" is a
    // notebook property only.
    d.notebook_properties = {{"size", "int", "Size", Value(5), ConfigCheck::range(1, 10)},
                             {"style", "choice", "Style", Value("plain"), ConfigCheck::choices({"plain", "fancy"})}};
    // Not in name order, though the plugin and the registry hand classes out by name. The broken
    // class shares its base with the note class, so one document meets both a success and a
    // failure.
    d.extension_classes = {ExtensionClass::of<NoteDocumentExtension>(), ExtensionClass::of<CounterWindowExtension>(),
                           ExtensionClass::of<BrokenDocumentExtension>()};
    return d;
}

// Gives each test a fresh registry with the plugins "test", "other" and "deps", a manager on top,
// and records of the signals sent. No plugin is loaded yet.
class PluginManagerTest : public ::testing::Test {
protected:
    PluginManagerTest() {
        registry.add(test_plugin());
        PluginDescriptor other = test_plugin("other");
        other.config_key = "OtherPlugin";
        other.extension_classes = {ExtensionClass::of<FailingTeardownWindowExtension>()};
        registry.add(std::move(other));
        PluginDescriptor deps = test_plugin("deps");
        deps.config_key = "DepsPlugin";
        // Reports a missing dependency, so loading "deps" fails.
        deps.check_dependencies = [] { return DependencyCheck{false, {{"frobnicator", false, false}}}; };
        registry.add(std::move(deps));
        manager = std::make_unique<PluginManagerClass>(registry, preferences);
        manager->connect("extensions-changed", [this](Extendable& obj) { changed.push_back(&obj); });
        // Set before the handler is connected, since the member has no initial value of its own.
        general_changes = 0;
        (*preferences)["General"].connect("changed", [this] { ++general_changes; });
    }

    // The keys stored in the preferences, which is what would be loaded next time; not the plugins
    // the manager holds now.
    std::vector<std::string> enabled() const {
        std::vector<std::string> keys;
        for (const auto& v : (*preferences)["General"]["plugins"].as_list()) keys.push_back(v.as_string());
        return keys;
    }

    // Registry and preferences are declared before the manager, so they are destroyed after it.
    PluginRegistry registry;
    std::shared_ptr<SectionedConfigDict> preferences = std::make_shared<SectionedConfigDict>();
    std::unique_ptr<PluginManagerClass> manager;
    std::vector<Extendable*> changed;
    int general_changes;
};

TEST_F(PluginManagerTest, LoadingAttachesOneExtensionPerObject) {
    Window w1(*manager), w2(*manager);
    Document doc(*manager);
    EXPECT_TRUE(w1.registered());
    EXPECT_TRUE(changed.empty());

    // Has to exist before the load, as the failure is logged during it.
    LogCapture capture;
    PluginClass& plugin = manager->load_plugin("test");
    EXPECT_TRUE(capture.contains("Failed loading extension BrokenDocumentExtension for plugin test", LogLevel::Error));
    ASSERT_EQ(w1.extensions().size(), 1u);
    ASSERT_EQ(w2.extensions().size(), 1u);
    ASSERT_EQ(doc.extensions().size(), 1u);  // the broken class is skipped, the other stays
    EXPECT_NE(dynamic_cast<CounterWindowExtension*>(w1.extensions()[0].get()), nullptr);
    EXPECT_NE(dynamic_cast<NoteDocumentExtension*>(doc.extensions()[0].get()), nullptr);
    EXPECT_EQ(plugin.extensions().size(), 3u);
    // One announcement for each object that got an extension; the failed class adds none for the
    // document.
    EXPECT_EQ(changed, (std::vector<Extendable*>{&w1, &w2, &doc}));
    EXPECT_EQ(enabled(), (std::vector<std::string>{"test"}));
    // The load writes the plugin list once, however many objects are served.
    EXPECT_EQ(general_changes, 1);

    // Once per plugin: loading again changes nothing.
    EXPECT_EQ(&manager->load_plugin("test"), &plugin);
    EXPECT_EQ(w1.extensions().size(), 1u);
    EXPECT_EQ(changed.size(), 3u);

    // An object made later gets the extension at once.
    Window w3(*manager);
    EXPECT_EQ(w3.extensions().size(), 1u);
    EXPECT_EQ(changed.back(), &w3);
    EXPECT_EQ(&find_extension<CounterWindowExtension>(w3).plugin(), &plugin);
    // A search by base class finds the subclass instance too.
    EXPECT_EQ(get_plugin_key(find_extension<WindowExtension>(w3)), "test");
    // No match is an error here, not a null result.
    EXPECT_THROW(find_extension<NoteDocumentExtension>(w3), std::invalid_argument);
    // The constructor of w3 has registered it already, and a second time is refused.
    EXPECT_THROW(manager->register_new_extendable(w3), std::logic_error);
}

TEST_F(PluginManagerTest, ExtensionsWorkAndRemovingTearsThemDown) {
    Window window(*manager);
    Document doc(*manager);
    {
        // Takes the error that the broken document class logs on loading.
        LogCapture quiet;
        manager->load_plugin("test");
    }
    // Valid only until the plugin is removed below, which destroys the extension.
    auto& extension = find_extension<CounterWindowExtension>(window);
    window.emit("page-changed");
    EXPECT_EQ(extension.page_changes, 1);
    // Start afresh, so that the checks below count the removal alone.
    changed.clear();
    general_changes = 0;

    manager->remove_plugin("test");
    // The subclass tears down first, then the base, the reverse of construction.
    EXPECT_EQ(window.log, (std::vector<std::string>{"CounterWindowExtension teardown", "WindowExtension teardown"}));
    EXPECT_TRUE(window.extensions().empty());
    EXPECT_TRUE(doc.extensions().empty());
    EXPECT_EQ(changed, (std::vector<Extendable*>{&window, &doc}));  // in the plugin's extension order
    EXPECT_FALSE(manager->contains("test"));
    EXPECT_TRUE(enabled().empty());
    EXPECT_EQ(general_changes, 1);
    EXPECT_EQ(window.handler_count("page-changed"), 0u);  // its connection went with it

    // Removing what is not loaded only updates the list.
    manager->remove_plugin("test");
    // "test" is no longer in the list, so its value doesn't change, no signal is sent and the
    // count stays at 1.
    EXPECT_EQ(general_changes, 1);
}

TEST_F(PluginManagerTest, FailingTeardownIsLoggedAndTheExtensionStillGoes) {
    Window window(*manager);
    manager->load_plugin("other");
    LogCapture capture;
    manager->remove_plugin("other");
    EXPECT_TRUE(capture.contains("Exception while disconnecting <FailingTeardownWindowExtension> "
                                 "(FailingTeardownWindowExtension)",
                                 LogLevel::Error));
    // The exception from teardown() doesn't stop the step registered by the base class, and the
    // extension is removed all the same.
    EXPECT_EQ(window.log, (std::vector<std::string>{"WindowExtension teardown"}));
    EXPECT_TRUE(window.extensions().empty());
}

TEST_F(PluginManagerTest, PreferenceListLoadingDropsFailuresWithoutAnnouncing) {
    (*preferences)["General"].set("plugins", Value(ValueList{"nosuch", "pageindex", "deps", "test"}));
    // Setting the list has itself sent "changed"; only signals from the load should count.
    general_changes = 0;
    LogCapture capture;
    // Unknown keys are reported at Info level, so the level is lowered for the load and put back
    // afterwards.
    set_log_level(LogLevel::Info);
    manager->load_plugins_from_preferences();
    set_log_level(LogLevel::Warning);

    EXPECT_TRUE(capture.contains("No such plugin: nosuch", LogLevel::Info));
    // A built-in key whose plugin is not part of this build is not found.
    EXPECT_TRUE(capture.contains("No such plugin: pageindex", LogLevel::Info));
    EXPECT_TRUE(capture.contains("Exception while loading plugin: deps", LogLevel::Error));
    EXPECT_TRUE(capture.contains("Dependencies failed for plugin deps", LogLevel::Error));
    EXPECT_TRUE(manager->contains("test"));
    // The three keys that failed are taken out of the stored list, but without a "changed" signal,
    // unlike after load_plugin() or remove_plugin().
    EXPECT_EQ(enabled(), (std::vector<std::string>{"test"}));
    EXPECT_EQ(general_changes, 0);
    EXPECT_EQ(manager->failed(), (std::set<std::string>{"deps", "nosuch", "pageindex"}));
    // A direct load throws where loading from the list only logs and goes on.
    EXPECT_THROW(manager->load_plugin("nosuch"), PluginNotFoundError);
}

TEST_F(PluginManagerTest, DestroyedObjectsAreForgotten) {
    manager->load_plugin("test");
    PluginClass& plugin = (*manager)["test"];
    {
        // Created after the load, so it gets its extension in its constructor. At the end of the
        // block both manager and plugin must have let go of it, or they would hold pointers to a
        // dead window.
        Window window(*manager);
        EXPECT_EQ(manager->extendables().size(), 1u);
        EXPECT_EQ(plugin.extensions().size(), 1u);
    }
    EXPECT_TRUE(manager->extendables().empty());
    EXPECT_TRUE(plugin.extensions().empty());
    manager->remove_plugin("test");  // nothing left to tear down
}

TEST_F(PluginManagerTest, PluginPreferencesAndNotebookProperties) {
    PluginClass& plugin = manager->load_plugin("test");
    ConfigDict& prefs = (*preferences)["TestPlugin"];
    EXPECT_EQ(&plugin.preferences(), &prefs);
    EXPECT_EQ(prefs["show"], Value(true));
    EXPECT_EQ(prefs["style"], Value("plain"));  // notebook properties are defined here too
    // 11 lies outside the range of 1 to 10 and is refused with an error; it isn't clamped to 10.
    EXPECT_THROW(prefs.set("size", Value(11)), ConfigValueError);
    prefs.set("size", Value(8));
    prefs.set("style", Value("fancy"));

    SectionedConfigDict notebook_config;
    // Put in before the plugin defines the property, as when a notebook's settings are read first.
    // The value differs from the global "fancy", so the check below can tell which of them wins.
    notebook_config["TestPlugin"].input("style", Value("plain"));
    ConfigDict& properties = plugin.notebook_properties(notebook_config);
    EXPECT_EQ(&properties, &notebook_config["TestPlugin"]);
    // The notebook says nothing about "size", so it takes the current global 8 and not the
    // declared default 5.
    EXPECT_EQ(properties["size"], Value(8));        // the global preference
    EXPECT_EQ(properties["style"], Value("plain"));  // what the notebook says stays
    EXPECT_EQ(&plugin.notebook_properties(notebook_config), &properties);

    auto fields = PluginClass::form_fields(plugin.plugin_preferences());
    ASSERT_EQ(fields.size(), 2u);  // the row without label is left out
    EXPECT_EQ(fields[0].key, "show");
    EXPECT_FALSE(fields[0].check.has_value());
    // A range check is handed to the form as its two bounds; a bool has no check at all.
    EXPECT_EQ(fields[1].check, (ValueList{Value(1), Value(10)}));
}

TEST_F(PluginManagerTest, PluginInfoIsRequired) {
    PluginDescriptor nameless = test_plugin("nameless");
    nameless.info.name.clear();
    // The registry accepts a plugin without a name; the check comes when it is loaded.
    registry.add(std::move(nameless));
    LogCapture capture;
    EXPECT_THROW(manager->load_plugin("nameless"), std::logic_error);
    // The same fault is logged here instead of thrown, because loading a list of keys has to
    // survive a bad entry.
    manager->load_plugins_from_preferences({"nameless"});
    EXPECT_TRUE(capture.contains("Missing \"name\" in plugin_info", LogLevel::Error));
    EXPECT_FALSE(manager->contains("nameless"));
}

TEST_F(PluginManagerTest, ClassDiscoveryAndInstalledPlugins) {
    PluginClass& plugin = manager->load_plugin("test");
    // Lists classes, not attached instances, so the one that failed to attach is included.
    auto classes = plugin.discover_classes(ExtensionBaseType::of<DocumentExtension>());
    ASSERT_EQ(classes.size(), 2u);
    EXPECT_EQ(classes[0]->name(), "BrokenDocumentExtension");  // name order
    EXPECT_EQ(classes[1]->name(), "NoteDocumentExtension");
    // Looking up a single class needs at most one match: two for documents throw, one for windows
    // is returned, and none gives null.
    EXPECT_THROW(plugin.lookup_subclass(ExtensionBaseType::of<DocumentExtension>()), std::logic_error);
    EXPECT_EQ(plugin.lookup_subclass(ExtensionBaseType::of<WindowExtension>())->name(), "CounterWindowExtension");
    EXPECT_EQ(plugin.lookup_subclass(ExtensionBaseType::of<FailingTeardownWindowExtension>()), nullptr);

    auto installed = manager->list_installed_plugins();
    // The fixture adds three plugins, and none of their keys is a built-in one. Built-in keys
    // count as installed even if no plugin is registered for them.
    EXPECT_EQ(installed.size(), BUILTIN_PLUGIN_KEYS.size() + 3);
    EXPECT_TRUE(installed.contains("zeitgeist-logger"));
    EXPECT_TRUE(installed.contains("deps"));
    EXPECT_EQ(BUILTIN_PLUGIN_KEYS.size(), 37u);
}

TEST(PluginRegistryTest, BuiltinKeysWithoutPluginAreNotFound) {
    EXPECT_THROW(get_plugin_command_factory("quicknote"), PluginNotFoundError);
    PluginRegistry registry;
    registry.add(test_plugin());
    // A key can be added only once; later changes go through add_extension_classes() or amend().
    EXPECT_THROW(registry.add(test_plugin()), std::logic_error);
    EXPECT_FALSE(registry.get("test").command);
}

TEST(PluginRegistryTest, ExtensionClassesAddedLaterJoinInNameOrder) {
    // The GUI adds the window extensions of plugins the command line knows.
    PluginRegistry registry;
    PluginDescriptor plain = test_plugin();
    plain.extension_classes = {ExtensionClass::of<NoteDocumentExtension>()};
    registry.add(std::move(plain));
    // Given with the failing class first, yet the result is sorted by name over old and new
    // classes together.
    registry.add_extension_classes("test", {ExtensionClass::of<FailingTeardownWindowExtension>(),
                                            ExtensionClass::of<CounterWindowExtension>()});
    std::vector<std::string> names;
    for (const auto& klass : registry.get("test").extension_classes) names.push_back(klass.name());
    EXPECT_EQ(names, (std::vector<std::string>{"CounterWindowExtension", "FailingTeardownWindowExtension",
                                               "NoteDocumentExtension"}));
    // The key is checked even though there is nothing to add.
    EXPECT_THROW(registry.add_extension_classes("nosuchplugin", {}), PluginNotFoundError);
}

TEST(PluginRegistryTest, AmendedPluginsKeepTheirClassesInNameOrder) {
    // The GUI puts a class with a widget in the place of a headless one.
    PluginRegistry registry;
    PluginDescriptor plain = test_plugin();
    plain.extension_classes = {ExtensionClass::of<NoteDocumentExtension>(), ExtensionClass::of<CounterWindowExtension>()};
    registry.add(std::move(plain));
    registry.amend("test", [](PluginDescriptor& descriptor) {
        // The front is the counter class, though it was given second: add() has already sorted by
        // name. Replacing it leaves the note class in place.
        descriptor.extension_classes.front() = ExtensionClass::of<FailingTeardownWindowExtension>();
        descriptor.info.name = "Amended";
    });
    const PluginDescriptor& amended = registry.get("test");
    std::vector<std::string> names;
    for (const auto& klass : amended.extension_classes) names.push_back(klass.name());
    EXPECT_EQ(names, (std::vector<std::string>{"FailingTeardownWindowExtension", "NoteDocumentExtension"}));
    EXPECT_EQ(amended.info.name, "Amended");
    // An unknown key throws, so a change to a plugin that isn't registered can't pass unnoticed.
    EXPECT_THROW(registry.amend("nosuchplugin", [](PluginDescriptor&) {}), PluginNotFoundError);
}

}  // namespace
}  // namespace quenzo
