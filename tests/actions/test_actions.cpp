/*
 * Checks how actions declared in a class's table are looked up, called and kept in step with their
 * proxies. Window declares plain, toggle and radio actions and records its method calls in
 * `calls`, while RecordingProxy notes what an action tells it, so a test can compare what ran with
 * what was shown. A failure in `call` reaches the caller as an exception, and one in `activate`
 * ends in the log. The last part adds a plugin extension and a second Window, to check the order
 * in which the actions of several objects are listed.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "actions/actions.h"
#include "base/errors_report.h"
#include "base/log.h"
#include "pluginframework/manager.h"

namespace quenzo {
namespace {

class Window : public ActionHolder {
    QUENZO_ACTIONS(Window)
public:
    // Tells the tests whether a method really ran, since an action can change its state and its
    // proxies without running it.
    std::vector<std::string> calls;
    // Read by open_page_back and toggle_editable, which record the call first and throw
    // afterwards, so a failed run still leaves its entry in `calls`.
    bool fail = false;

    void show_search() { calls.push_back("show_search"); }
    void open_page_back() {
        calls.push_back("open_page_back");
        if (fail) throw std::runtime_error("broken");
    }
    void quit() { calls.push_back("quit"); }
    void toggle_editable(bool active) {
        calls.push_back(std::string("toggle_editable ") + (active ? "true" : "false"));
        if (fail) throw std::runtime_error("broken");
    }
    void set_pathbar(const std::string& key) { calls.push_back("set_pathbar " + key); }
};

const ActionTable& Window::class_action_table() {
    // Built on the first call and shared from then on, so pointers from find() stay valid and
    // SubWindow's table can name this one as its parent. The entries are out of name order on
    // purpose of the sorting test: get_actions() has to put open_page_back before show_search.
    static const ActionTable table(
        "Window",
        {
            action("show_search", &Window::show_search, {.label = "_Search...", .menuhints = "tools:headerbar"}),
            action("open_page_back", &Window::open_page_back,
                   {.label = "_Back", .accelerator = "<alt>Left", .verb_icon = "go-previous-symbolic",
                    .menuhints = "view:edit", .alt_accelerator = "XF86Back"}),
            action("quit", &Window::quit, {.label = "_Quit", .accelerator = "<Primary>q"}),
            toggle_action("toggle_editable", &Window::toggle_editable, {.label = "Editable"}),
            radio_action("set_pathbar", &Window::set_pathbar, "P_athbar",
                         {radio_option("none", "_None"), radio_option("recent", "_Recent pages")}),
        });
    return table;
}

class SubWindow : public Window {
    QUENZO_ACTIONS(SubWindow)
public:
    void about() {}
    // Stands behind "quit" for a SubWindow. It calls the inherited C++ method and not the action,
    // so it does not lead back to itself.
    void quit_twice() { quit(); }
};

const ActionTable& SubWindow::class_action_table() {
    // "quit" is declared here and in the parent table; the entry of the subclass wins, while
    // "about" is added to the inherited names.
    static const ActionTable table("SubWindow",
                                   {action("about", &SubWindow::about, {.label = "_About"}),
                                    action("quit", &SubWindow::quit_twice, {.label = "_Quit all"})},
                                   {&Window::class_action_table()});
    return table;
}

// A proxy that records what the action tells it.
struct RecordingProxy : ActionProxy {
    // Kept in the order of arrival, with one entry for each notification, so the tests notice a
    // missing one as well as a repeated one.
    std::vector<std::string> seen;
    void set_sensitive(bool sensitive) override { seen.push_back(sensitive ? "sensitive" : "insensitive"); }
    void set_active(bool active) override { seen.push_back(active ? "active" : "inactive"); }
    void select_key(const std::string& key) override { seen.push_back("key " + key); }
};

TEST(ActionDeclarations, AttributesFollowTheMarkers) {
    const auto& table = Window::class_action_table();
    const auto* quit = table.find("quit");
    ASSERT_NE(quit, nullptr);
    // No tooltip is declared for this action: it comes from the label "_Quit" with the mnemonic
    // underscore taken out.
    EXPECT_EQ(quit->tooltip(), "Quit");
    EXPECT_FALSE(quit->hasicon());
    // Without declared hints the list holds one empty string; it is not an empty list.
    EXPECT_EQ(quit->menuhints(), std::vector<std::string>{""});
    const auto* search = table.find("show_search");
    // The declared text is split at the colon, so "tools:headerbar" gives two hints that can be
    // asked for one by one.
    EXPECT_EQ(search->menuhints(), (std::vector<std::string>{"tools", "headerbar"}));
    EXPECT_FALSE(search->has_menuhint("edit"));
    const auto* back = table.find("open_page_back");
    EXPECT_TRUE(back->hasicon());
    EXPECT_TRUE(back->has_menuhint("edit"));
    EXPECT_EQ(back->alt_accelerator(), "XF86Back");

    // The cast is to a reference, so an entry of another kind would end the test with
    // std::bad_cast before the radio checks.
    const auto& radio = dynamic_cast<const RadioActionClassMethod&>(*table.find("set_pathbar"));
    EXPECT_FALSE(radio.hasicon());
    EXPECT_EQ(radio.menulabel(), "P_athbar");
    ASSERT_EQ(radio.entries().size(), 2u);
    // An option's name is the action's name, an underscore and the option's key, and its value is
    // its position: "none" comes first and gets 0, "recent" gets 1. activate_member() takes these
    // joined names.
    EXPECT_EQ(radio.entries()[0].name, "set_pathbar_none");
    EXPECT_EQ(radio.entries()[0].value, 0);
    EXPECT_EQ(radio.entries()[1].name, "set_pathbar_recent");
    EXPECT_EQ(radio.entries()[1].value, 1);
    EXPECT_EQ(radio.entries()[1].tooltip, "Recent pages");
}

TEST(ActionDeclarations, GetActionsIsSortedAndInherits) {
    Window window;
    std::vector<std::string> names;
    for (const auto& [name, bound] : get_actions(window)) names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"open_page_back", "quit", "set_pathbar", "show_search",
                                               "toggle_editable"}));
    // The name is declared with an underscore, yet it is found with a dash too.
    EXPECT_TRUE(hasaction(window, "toggle-editable"));
    EXPECT_FALSE(hasaction(window, "about"));

    SubWindow sub;
    names.clear();
    for (const auto& [name, bound] : get_actions(sub)) names.push_back(name);
    EXPECT_EQ(names.front(), "about");
    // Five names come from Window and "about" is new; "quit" stands in both tables but counts
    // once, which makes 6.
    EXPECT_EQ(names.size(), 6u);
    EXPECT_EQ(get_action(sub, "quit").label(), "_Quit all");
    // One bound action per object and declaration.
    EXPECT_EQ(&get_action(sub, "about"), &get_action(sub, "about"));
    // "quit" exists but is a plain action. Asking for the wrong kind fails with the same exception
    // type as an unknown name.
    EXPECT_THROW(get_toggle_action(sub, "quit"), std::logic_error);
    EXPECT_THROW(get_action(sub, "no_such"), std::logic_error);
}

TEST(PlainAction, SensitivityRefusesCallsAndReachesProxies) {
    Window window;
    auto& back = get_action(window, "open_page_back");
    auto proxy = std::make_shared<RecordingProxy>();
    back.add_proxy(proxy);
    back.set_sensitive(false);
    EXPECT_EQ(proxy->seen, std::vector<std::string>{"insensitive"});
    try {
        back.call();
        FAIL() << "an insensitive action ran";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "Action not senitive: open_page_back");
    }
    // From the user interface the refusal goes to the error handler.
    LogCapture log;
    // Unlike call(), this returns normally. The method is not run, so `calls` stays empty, and the
    // refusal shows up in the log.
    back.activate();
    EXPECT_TRUE(window.calls.empty());
    EXPECT_TRUE(log.contains("Exception during action: open_page_back"));

    back.set_sensitive(true);
    // Proxies are removed by address. The proxy still hears of the change to sensitive just above,
    // but not of the next one, which is why `seen` ends with two entries and not three.
    back.remove_proxy(proxy.get());
    back.set_sensitive(false);
    EXPECT_EQ(proxy->seen, (std::vector<std::string>{"insensitive", "sensitive"}));
}

TEST(PlainAction, FailureFromTheUserInterfaceIsReported) {
    Window window;
    window.fail = true;
    auto& back = get_action(window, "open_page_back");
    EXPECT_THROW(back.call(), std::runtime_error);
    // Capturing starts after the direct call, so the lines checked below can come only from
    // activate().
    LogCapture log;
    back.activate();
    EXPECT_TRUE(log.contains("Action: open_page_back"));
    EXPECT_TRUE(log.contains("Exception during action: open_page_back", LogLevel::Debug));
}

TEST(ToggleAction, CalledTwiceRunsWithTrueThenFalse) {
    Window window;
    auto& toggle = get_toggle_action(window, "toggle_editable");
    auto proxy = std::make_shared<RecordingProxy>();
    toggle.add_proxy(proxy);
    EXPECT_FALSE(toggle.get_active());
    toggle.call();
    toggle.call();
    // The toggle starts inactive, and a call without an argument flips it: false to true, then
    // true to false. The method is given the new state, not the old one.
    EXPECT_EQ(window.calls, (std::vector<std::string>{"toggle_editable true", "toggle_editable false"}));
    EXPECT_EQ(proxy->seen, (std::vector<std::string>{"active", "inactive"}));

    // The state is false again here, so this call runs the method and brings `calls` from 2 to 3
    // entries.
    toggle.call(true);
    toggle.call(true);  // already true: the method does not run
    EXPECT_EQ(window.calls.size(), 3u);

    // From code: the state and the proxies change, the method does not run.
    toggle.set_active(false);
    EXPECT_FALSE(toggle.get_active());
    EXPECT_EQ(window.calls.size(), 3u);
    EXPECT_EQ(proxy->seen.back(), "inactive");
}

TEST(ToggleAction, FailureKeepsTheStateAndResetsProxies) {
    Window window;
    auto& toggle = get_toggle_action(window, "toggle_editable");
    auto proxy = std::make_shared<RecordingProxy>();
    toggle.add_proxy(proxy);
    window.fail = true;
    // The method throws after it was asked to go active, and the state stays at its old value,
    // false.
    EXPECT_THROW(toggle.call(), std::runtime_error);
    EXPECT_FALSE(toggle.get_active());

    LogCapture log;
    // The button already shows the new state when it activates the action, so after a failure it
    // has to be told to go back.
    toggle.activate(true);  // a toggle button went down
    EXPECT_FALSE(toggle.get_active());
    EXPECT_TRUE(log.contains("Exception during toggle action: toggle_editable(True)"));
    // The two failed attempts together leave one entry, and no "active" is ever shown to the
    // proxy.
    EXPECT_EQ(proxy->seen, std::vector<std::string>{"inactive"});
}

// A proxy that activates the action again when it is changed, as a toggle
// button's "toggled" does.
struct EchoProxy : ActionProxy {
    // Has to be set before the proxy is told of a change, since set_active() uses it without a
    // null check.
    ToggleActionMethod* action = nullptr;
    void set_sensitive(bool) override {}
    void set_active(bool active) override { action->activate(active); }
};

TEST(ToggleAction, ProxiesChangedByTheActionDoNotActivateIt) {
    Window window;
    auto& toggle = get_toggle_action(window, "toggle_editable");
    auto echo = std::make_shared<EchoProxy>();
    echo->action = &toggle;
    toggle.add_proxy(echo);
    // With no value given the toggle flips, here from false to true. Telling the echo proxy calls
    // activate(true) again from inside this call; a single entry in `calls` shows that the nested
    // call ran nothing.
    toggle.activate(std::nullopt);
    EXPECT_EQ(window.calls, std::vector<std::string>{"toggle_editable true"});
    EXPECT_TRUE(toggle.get_active());
}

TEST(RadioAction, KeysAreCheckedAndSelectedInProxies) {
    Window window;
    auto& radio = get_radio_action(window, "set_pathbar");
    auto proxy = std::make_shared<RecordingProxy>();
    radio.add_proxy(proxy);
    // No option is selected at first, and the empty string stands for that.
    EXPECT_EQ(radio.get_state(), "");
    try {
        radio.call("history");
        FAIL() << "an unknown key was taken";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Invalid key: history");
    }
    radio.call("recent");
    EXPECT_EQ(radio.get_state(), "recent");
    // The refused "history" left no trace: the method ran once, for "recent", and the proxy was
    // told of one key.
    EXPECT_EQ(window.calls, std::vector<std::string>{"set_pathbar recent"});
    EXPECT_EQ(proxy->seen, std::vector<std::string>{"key recent"});

    // The member name ends in the current key, "recent", so `calls` stays at one entry until the
    // next line selects "none".
    radio.activate_member("set_pathbar_recent");  // no change: nothing runs
    radio.activate_member("set_pathbar_none");
    EXPECT_EQ(window.calls.back(), "set_pathbar none");
    EXPECT_EQ(window.calls.size(), 2u);

    // Setting the state from code selects the key in the proxies without running set_pathbar, so
    // the count stays at 2.
    radio.set_state("recent");
    EXPECT_EQ(window.calls.size(), 2u);
    EXPECT_EQ(proxy->seen.back(), "key recent");
}

// ---- Actions of plugin extensions

class ExtendedWindow;

class ExtendedWindowExtension : public ExtensionBase, public ActionHolder {
    QUENZO_ACTIONS(ExtendedWindowExtension)
public:
    using extended_type = ExtendedWindow;
    ExtendedWindowExtension(PluginClass& plugin, ExtendedWindow& window);
    void insert_table() {}
};

class ExtendedWindow : public Window, public Extendable {
public:
    // ExtendedWindow declares no table of its own, so its actions are the five of Window. It
    // registers itself in the constructor's body, when its bases are already built.
    explicit ExtendedWindow(PluginManagerClass& manager)
        : Extendable({ExtensionBaseType::of<ExtendedWindowExtension>()}) {
        manager.register_new_extendable(*this);
    }
    // Extensions are built with a reference to this window, so they are dropped here, before the
    // base classes are destroyed.
    ~ExtendedWindow() override { drop_extensions(); }
};

// Defined after ExtendedWindow, so that the class is complete where `window` is handed to the
// base.
ExtendedWindowExtension::ExtendedWindowExtension(PluginClass& plugin, ExtendedWindow& window)
    : ExtensionBase(plugin, window) {}

const ActionTable& ExtendedWindowExtension::class_action_table() {
    static const ActionTable table(
        "ExtendedWindowExtension",
        {action("insert_table", &ExtendedWindowExtension::insert_table, {.label = "_Table", .menuhints = "insert"})});
    return table;
}

TEST(ListActions, TheObjectsThenItsExtensions) {
    PluginRegistry registry;
    PluginDescriptor plugin;
    plugin.key = "tables";
    plugin.config_key = "TablePlugin";
    plugin.info = {"Tables", "Tables in pages", "Tester", ""};
    plugin.extension_classes = {ExtensionClass::of<ExtendedWindowExtension>()};
    registry.add(std::move(plugin));
    PluginManagerClass manager(registry, std::make_shared<SectionedConfigDict>());
    ExtendedWindow window(manager);
    EXPECT_EQ(list_actions(window).size(), get_actions(window).size());

    // The window exists already when the plugin is loaded; its extension is still attached and
    // adds one action.
    manager.load_plugin("tables");
    auto actions = list_actions(window);
    ASSERT_EQ(actions.size(), get_actions(window).size() + 1);
    EXPECT_EQ(actions.front().first, "open_page_back");
    // Sorting holds within one object, not over the whole list: by name alone "insert_table" would
    // come before "open_page_back".
    EXPECT_EQ(actions.back().first, "insert_table");
    EXPECT_EQ(actions.back().second->label(), "_Table");

    // Commands the window carries list with its own, before the plugins'.
    Window commands;
    window.add_extension_object(commands);
    // Adding the same object again has no further effect; listed twice, its five actions would
    // make the total 16.
    window.add_extension_object(commands);
    actions = list_actions(window);
    // Five actions of the window, five of `commands` and one of the plugin make 11. Index 5 is
    // therefore the first action of `commands`, and comparing addresses shows that it is bound to
    // that object and not to the window.
    ASSERT_EQ(actions.size(), 2 * get_actions(window).size() + 1);
    EXPECT_EQ(actions[get_actions(window).size()].second, &get_bound_action(commands, "open_page_back"));
    EXPECT_EQ(actions.back().first, "insert_table");
    window.remove_extension_object(commands);
    // One removal is enough although the object was added twice, and the plugin's action stays: 5
    // + 1 = 6.
    EXPECT_EQ(list_actions(window).size(), get_actions(window).size() + 1);
}

}  // namespace
}  // namespace quenzo
