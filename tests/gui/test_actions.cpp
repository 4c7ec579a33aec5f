#include <gtest/gtest.h>
#include <gtkmm/box.h>
#include <gtkmm/label.h>
#include <gtkmm/radioaction.h>
#include <gtkmm/togglebutton.h>
#include <gtkmm/toggletoolbutton.h>
#include <gtkmm/window.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "base/log.h"
#include "gui/actions.h"

// Gtk::Action and its relatives are deprecated in GTK 3 but are what is tested here. The warnings
// stay off up to the matching macro at the end.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

namespace quenzo::gui {
namespace {

// A plain action holder, not a widget; real windows are written Gtk::Window in this code.
class Window : public ActionHolder {
    QUENZO_ACTIONS(Window)
public:
    std::vector<std::string> calls;

    void show_search() { calls.push_back("show_search"); }
    void edit_page() { calls.push_back("edit_page"); }
    void zoom_in() { calls.push_back("zoom_in"); }
    // The new state goes into the record too, so a call with the wrong value differs from a
    // correct one.
    void toggle_editable(bool active) { calls.push_back(std::string("toggle_editable ") + (active ? "true" : "false")); }
    void set_pathbar(const std::string& key) { calls.push_back("set_pathbar " + key); }
};

const ActionTable& Window::class_action_table() {
    // The entries differ in what they leave out: show_search has just a verb icon, edit_page no
    // icon at all, and zoom_in a second accelerator. The tests below rely on these gaps.
    static const ActionTable table(
        "Window",
        {
            action("show_search", &Window::show_search,
                   {.label = "_Search...", .verb_icon = "edit-find-symbolic", .menuhints = "tools:headerbar"}),
            action("edit_page", &Window::edit_page, {.label = "_Edit", .menuhints = "view:edit"}),
            action("zoom_in", &Window::zoom_in,
                   {.label = "_Zoom In", .accelerator = "<Primary>plus", .icon = "zoom-in", .menuhints = "insert",
                    .alt_accelerator = "<Primary>equal"}),
            toggle_action("toggle_editable", &Window::toggle_editable, {.label = "Editable", .icon = "document-edit"}),
            radio_action("set_pathbar", &Window::set_pathbar, "P_athbar",
                         {radio_option("none", "_None"), radio_option("recent", "_Recent pages")}),
        });
    return table;
}

TEST(GtkActionGroup, TwinsFlagsAndRadioMembers) {
    Window window;
    // Creating the group once stores it with the object; a second request must return the same
    // one, or proxies would be split between two groups.
    auto group = get_gtk_actiongroup(window);
    EXPECT_EQ(group->get_name(), "Window");
    EXPECT_EQ(get_gtk_actiongroup(window), group);  // kept on the object

    std::vector<std::string> names;
    for (const auto& a : group->get_actions()) names.push_back(a->get_name());
    // Sorted because the order in which the group lists its actions is not part of what is
    // checked.
    std::sort(names.begin(), names.end());
    // Five table entries give seven GTK actions: the second accelerator of zoom_in needs a twin
    // named zoom_in_alt1, and the radio action is represented by one member per option.
    EXPECT_EQ(names, (std::vector<std::string>{"edit_page", "set_pathbar_none", "set_pathbar_recent", "show_search",
                                               "toggle_editable", "zoom_in", "zoom_in_alt1"}));

    struct Case {
        const char* name;
        // Empty means that the GTK action carries no flag, as for radio members. Otherwise "edit"
        // or "insert" among the hints gives false, even behind another hint as in "view:edit", and
        // the rest give true.
        std::optional<bool> readonly;
    } cases[] = {
        {"show_search", true},      // tools:headerbar
        {"edit_page", false},       // view:edit
        {"zoom_in", false},         // insert
        {"zoom_in_alt1", false},    // the twin carries the flag too
        {"toggle_editable", true},  // no hints
        {"set_pathbar_none", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(gtk_action_readonly_flag(group->get_action(c.name)), c.readonly) << c.name;

    // Both twins run the action and follow its sensitivity.
    group->get_action("zoom_in")->activate();
    group->get_action("zoom_in_alt1")->activate();
    EXPECT_EQ(window.calls, (std::vector<std::string>{"zoom_in", "zoom_in"}));
    // Sensitivity is set on the action itself, and both GTK twins must follow.
    get_action(window, "zoom_in").set_sensitive(false);
    EXPECT_FALSE(group->get_action("zoom_in")->get_sensitive());
    EXPECT_FALSE(group->get_action("zoom_in_alt1")->get_sensitive());
    // The tooltip is derived from the label "_Zoom In" without its mnemonic underscore.
    EXPECT_EQ(group->get_action("zoom_in")->get_tooltip(), "Zoom In");
    EXPECT_EQ(group->get_action("zoom_in")->get_icon_name(), "zoom-in");

    auto none = Glib::RefPtr<Gtk::RadioAction>::cast_dynamic(group->get_action("set_pathbar_none"));
    auto recent = Glib::RefPtr<Gtk::RadioAction>::cast_dynamic(group->get_action("set_pathbar_recent"));
    ASSERT_TRUE(none && recent);
    // Members are numbered by the position of their option in the table: "none" is 0 and "recent"
    // is 1.
    EXPECT_EQ(none->property_value().get_value(), 0);
    EXPECT_EQ(recent->property_value().get_value(), 1);
}

TEST(GtkActionGroup, RadioGroupFollowsTheAction) {
    Window window;
    auto group = get_gtk_actiongroup(window);
    auto& radio = get_radio_action(window, "set_pathbar");
    try {
        // Caught by hand rather than with EXPECT_THROW, because the message has to name the
        // refused key.
        radio.call("history");
        FAIL() << "an unknown key was taken";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Invalid key: history");
    }
    radio.call("recent");
    auto recent = Glib::RefPtr<Gtk::RadioAction>::cast_dynamic(group->get_action("set_pathbar_recent"));
    EXPECT_TRUE(recent->get_active());
    // One entry shows two things: the refused key never reached the method, and marking the GTK
    // member active did not run it a second time.
    EXPECT_EQ(window.calls, std::vector<std::string>{"set_pathbar recent"});

    // Selecting a member in the menu runs the action with its key.
    Glib::RefPtr<Gtk::RadioAction>::cast_dynamic(group->get_action("set_pathbar_none"))->set_active(true);
    EXPECT_EQ(radio.get_state(), "none");
    EXPECT_EQ(window.calls.back(), "set_pathbar none");
    // Switching a radio group changes two members, one going off and one coming on, yet the method
    // may run just once.
    EXPECT_EQ(window.calls.size(), 2u);
}

TEST(ToggleActionProxies, ButtonsToolkitAndGioActionsFollowTheState) {
    Window window;
    auto& toggle = get_toggle_action(window, "toggle_editable");
    Gtk::Box box;
    // create_button() returns the general button type; the cast checks that a toggle action really
    // produced a toggle button.
    auto* button = dynamic_cast<Gtk::ToggleButton*>(create_button(toggle));
    ASSERT_NE(button, nullptr);
    box.add(*button);
    auto gtk_toggle = Glib::RefPtr<Gtk::ToggleAction>::cast_dynamic(
        get_gtk_actiongroup(window)->get_action("toggle_editable"));
    auto gaction = get_gaction(toggle);
    EXPECT_EQ(get_gaction(toggle), gaction);  // made once

    toggle.call();
    // Called without a value, a toggle action flips: the first call turns it on, the second off.
    toggle.call();
    EXPECT_EQ(window.calls, (std::vector<std::string>{"toggle_editable true", "toggle_editable false"}));

    // From code: every proxy changes, the method does not run.
    toggle.set_active(true);
    EXPECT_TRUE(button->get_active());
    EXPECT_TRUE(gtk_toggle->get_active());
    bool state = false;
    gaction->get_state(state);
    EXPECT_TRUE(state);
    EXPECT_EQ(window.calls.size(), 2u);

    // From a proxy: the action runs once and the other proxies follow.
    button->set_active(false);
    EXPECT_EQ(window.calls.back(), "toggle_editable false");
    EXPECT_FALSE(gtk_toggle->get_active());
    // Activating the Gio action flips the state that the button has just turned off, so it must be
    // on again everywhere.
    gaction->activate();
    EXPECT_EQ(window.calls.back(), "toggle_editable true");
    EXPECT_TRUE(button->get_active());
    // Two direct calls, one through the button and one through the Gio action. A higher number
    // would mean that updating a proxy had triggered the action again.
    EXPECT_EQ(window.calls.size(), 4u);

    toggle.set_sensitive(false);
    EXPECT_FALSE(button->get_sensitive());
    EXPECT_FALSE(gaction->get_enabled());
}

TEST(PlainActionProxies, DestroyedButtonLeavesTheProxies) {
    // Declared before the top-level window, so the action holder is destroyed after it and the
    // action outlives the widgets in it.
    Window window;
    auto& search = get_action(window, "show_search");
    auto* box = Gtk::make_managed<Gtk::Box>();
    Gtk::Window top;
    top.add(*box);
    auto* button = create_button(search);
    box->add(*button);
    EXPECT_EQ(button->get_label(), "_Search...");
    EXPECT_TRUE(button->get_use_underline());
    EXPECT_EQ(button->get_tooltip_text(), "Search...");
    // show_search defines no regular icon, so the icon button has to use its verb icon.
    auto* icon_button = create_icon_button(search);
    box->add(*icon_button);
    EXPECT_EQ(search.proxies().size(), 2u);

    button->clicked();
    EXPECT_EQ(window.calls, std::vector<std::string>{"show_search"});

    // An insensitive action's proxy reports the refusal instead of running it.
    search.set_sensitive(false);
    EXPECT_FALSE(button->get_sensitive());
    {
        LogCapture log;
        // clicked() emits the signal even on an insensitive button, so the action itself has to
        // refuse. The error goes to the log and does not reach the caller.
        button->clicked();
        EXPECT_TRUE(log.contains("Exception during action: show_search"));
    }
    EXPECT_EQ(window.calls.size(), 1u);

    box->remove(*button);
    // The button is taken out of the box and then destroyed, and its proxy entry must go with it.
    // Otherwise set_sensitive() below would touch a deleted widget.
    delete button;
    EXPECT_EQ(search.proxies().size(), 1u);
    search.set_sensitive(true);
    EXPECT_TRUE(icon_button->get_sensitive());
}

TEST(PlainActionProxies, IconAndToolButtons) {
    Window window;
    auto& edit = get_action(window, "edit_page");
    try {
        // edit_page has neither icon nor verb icon, so nothing could be shown on the button.
        create_icon_button(edit);
        FAIL() << "an icon button without icon";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "No icon or verb_icon defined for action \"edit_page\"");
    }
    // An icon passed by the caller takes the place of the missing one; label and underline still
    // come from the action.
    auto* tool = create_tool_button(edit, "document-edit");
    EXPECT_EQ(tool->get_icon_name(), "document-edit");
    EXPECT_EQ(tool->get_label(), "_Edit");
    EXPECT_TRUE(tool->get_use_underline());
    delete tool;

    auto& toggle = get_toggle_action(window, "toggle_editable");
    // A toggle action is refused as a tool button by default. With false as third argument one is
    // made, but it is not added to the proxies, as the empty list below shows.
    EXPECT_THROW(create_tool_button(toggle), std::logic_error);
    auto* toggle_tool = dynamic_cast<Gtk::ToggleToolButton*>(create_tool_button(toggle, {}, false));
    ASSERT_NE(toggle_tool, nullptr);
    EXPECT_EQ(toggle_tool->get_icon_name(), "document-edit");
    EXPECT_TRUE(toggle.proxies().empty());
    delete toggle_tool;

    // A radio action has no Gio counterpart, so asking for one is an error.
    EXPECT_THROW(get_gaction(get_bound_action(window, "set_pathbar")), std::logic_error);
}

class Pane : public ActionHolder {
    QUENZO_ACTIONS(Pane)
public:
    // A counter is enough here, since the single action takes no argument.
    int runs = 0;
    void refresh() { ++runs; }
};

const ActionTable& Pane::class_action_table() {
    static const ActionTable table("Pane", {action("refresh", &Pane::refresh, {.label = "_Refresh"})});
    return table;
}

TEST(PrimaryModifier, IsControlHere) {
    EXPECT_EQ(primary_modifier_mask(), Gdk::CONTROL_MASK);
}

TEST(InitializeActiongroup, GioActionsUnderThePrefix) {
    Pane pane;
    Gtk::Label widget;
    // The Gio group is attached to the widget under the prefix, so inside the group the action is
    // called plain "refresh".
    initialize_actiongroup(widget, pane, "pane");
    auto group = widget.get_action_group("pane");
    ASSERT_TRUE(group);
    EXPECT_TRUE(group->has_action("refresh"));
    group->activate_action("refresh");
    EXPECT_EQ(pane.runs, 1);
    get_action(pane, "refresh").set_sensitive(false);
    // Disabling the action after the group was built must still show in it, so the group reflects
    // the live state.
    EXPECT_FALSE(group->get_action_enabled("refresh"));
}

}  // namespace
}  // namespace quenzo::gui

G_GNUC_END_IGNORE_DEPRECATIONS
