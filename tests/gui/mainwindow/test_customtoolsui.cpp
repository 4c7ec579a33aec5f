// The custom tools in front of the user: menu actions, toolbar buttons and
// the manager and edit dialogs, driven as the user would.

#include <gtest/gtest.h>
#include <gtkmm/clipboard.h>
#include <gtkmm/label.h>
#include <gtkmm/toolbar.h>
#include <gtkmm/toolbutton.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "applications/applications.h"
#include "gui/actionextension.h"
#include "gui/customtools_shell.h"
#include "gui/dialog_driver.h"
#include "gui/errordialog.h"
#include "gui/every_turn.h"
#include "gui/inputentry.h"
#include "gui/mainwindow/customtoolsdialog.h"
#include "gui/mainwindow/customtoolsui.h"
#include "gui/mainwindow/private_config.h"
#include "notebook/main_loop.h"
#include "plugins/key_events.h"

// Checks custom tools from their stored files up to the widgets. Each test runs on a private
// configuration folder where managers write the tools they create, so a dialog or menu can be
// compared with the files and with a second manager. Menu and toolbar items are activated against
// a page view without a notebook. Dialogs block in a main loop of their own, so the steps that
// answer them go to a DialogDriver before the call that opens the dialog. The deprecation guard
// spans the code because GTK 3 marks UIManager and Action as deprecated.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

namespace quenzo::gui {
namespace {

using testing::DialogDriver;
using testing::find_shown;
using testing::when_shown;

// Records what a tool asked of it; no notebook, so a run fails and is
// reported, which is all the menus need to show.
class RecordingPageView : public CustomToolPageView {
public:
    std::shared_ptr<Notebook> tool_notebook() const override { return nullptr; }
    std::shared_ptr<Page> tool_page() const override { return nullptr; }
    void save_changes() override {}
    std::optional<std::string> get_selection(const std::optional<std::string>&) override { return std::nullopt; }
    std::optional<std::string> get_word(const std::optional<std::string>&) override { return std::nullopt; }
    void replace_selection(const std::string&, const std::optional<std::string>&) override {}
};

// Plays the main window for a toolbar button, which reaches the page view through the
// CustomToolWindow it sits in. The count of lookups shows that a click got that far, even though
// the run itself cannot succeed.
class ToolWindow : public Gtk::Window, public CustomToolWindow {
public:
    CustomToolPageView* custom_tool_pageview() override {
        ++lookups;
        return &pageview;
    }
    RecordingPageView pageview;
    int lookups = 0;
};

class CustomToolsUITest : public ::testing::Test {
protected:
    // A file that is missing or cannot be opened reads as an empty string, so test for existence
    // separately where that difference matters.
    std::string read_config(const std::string& relpath) const {
        std::ifstream in(xdg.path("config/quenzo/customtools/" + relpath));
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static InputEntry& entry(Dialog& dialog, const std::string& name) {
        return *static_cast<InputEntry*>(dialog.form()->widgets.at(name));
    }

    // As a fixture member it is built before the test body and destroyed after the body's locals,
    // so the managers and dialogs of a test live entirely within the private folder.
    quenzo::testing::PrivateConfigFolder xdg;
};

const char* const MENUBAR_XML =
    "<ui><menubar name='menubar'><menu action='tools_menu'><placeholder name='custom_tools'/>"
    "<menuitem action='own_item'/></menu></menubar></ui>";

TEST_F(CustomToolsUITest, MenuFollowsTheToolsOfEveryManager) {
    auto uimanager = Gtk::UIManager::create();
    auto base = Gtk::ActionGroup::create("MainWindow");
    base->add(Gtk::Action::create("tools_menu", "_Tools"));
    base->add(Gtk::Action::create("own_item", "Own"));
    uimanager->insert_action_group(base);
    uimanager->add_ui_from_string(MENUBAR_XML);
    RecordingPageView pageview;
    CustomToolManagerUI ui(uimanager, pageview);
    EXPECT_TRUE(ui.actiongroup()->get_actions().empty()) << "no tools: only the window's own items";

    CustomToolManager other;
    other.create("Word Count", {{"X-Quenzo-ExecTool", "wc %f"}, {"Comment", "Counts"}});
    // The tool is created with a command and loses it afterwards, so it becomes invalid while the
    // menus already exist. write() stores the change, and the menus of the separate `ui` have to
    // drop the item.
    other.create("Broken", {{"X-Quenzo-ExecTool", "true"}});
    other.get_tool("Broken")->update({{"X-Quenzo-ExecTool", ""}});
    other.get_tool("Broken")->write();
    auto actions = ui.actiongroup()->get_actions();
    ASSERT_EQ(actions.size(), 1u) << "an invalid tool vanishes from the menus";
    // The key is the name in lower case plus "-usercreated", with the space kept: "Word Count"
    // gives "word count-usercreated". The action name, the accelerator path and the path in the
    // menu are all built on it.
    auto action = ui.actiongroup()->get_action("word count-usercreated");
    ASSERT_TRUE(action);
    EXPECT_EQ(action->property_label().get_value(), "Word Count");
    EXPECT_EQ(action->property_tooltip().get_value(), "Counts");
    EXPECT_EQ(std::string(action->get_accel_path()), "<Actions>/custom_tools/word count-usercreated");
    EXPECT_NE(uimanager->get_ui().find("action=\"word count-usercreated\""), std::string::npos);
    EXPECT_TRUE(uimanager->get_widget("/menubar/tools_menu/custom_tools/word count-usercreated"));
    // Activating runs the tool; it fails without a page and is reported.
    action->activate();
}

TEST_F(CustomToolsUITest, ToolbarGetsAButtonPerToolMarkedForIt) {
    CustomToolManager manager;
    manager.create("Hidden", {{"X-Quenzo-ExecTool", "true"}});
    manager.create("Shown", {{"X-Quenzo-ExecTool", "true"}, {"Comment", "Tip"}, {"X-Quenzo-ShowInToolBar", "true"}});
    ToolWindow window;
    Gtk::Toolbar toolbar;
    // The toolbar has to be inside the window before the click below, since the button is given no
    // page view and must find one through its window.
    window.add(toolbar);
    populate_toolbar_with_actions(toolbar, {}, false, true);
    ASSERT_EQ(toolbar.get_n_items(), 1) << "no separator without other buttons";
    auto* button = dynamic_cast<Gtk::ToolButton*>(toolbar.get_nth_item(0));
    ASSERT_TRUE(button);
    EXPECT_EQ(button->get_label(), "Shown");
    EXPECT_EQ(button->get_child()->get_tooltip_text(), "Tip");
    g_signal_emit_by_name(button->gobj(), "clicked");
    EXPECT_EQ(window.lookups, 1) << "the click ran the tool for the window's page view";

    Gtk::Toolbar without;
    populate_toolbar_with_actions(without, {}, false, false);
    EXPECT_EQ(without.get_n_items(), 0);
}

TEST_F(CustomToolsUITest, ManagerDialogAddsMovesAndDeletesTools) {
    CustomToolManagerDialog dialog(nullptr);
    EXPECT_EQ(dialog.get_title(), "Custom Tools");
    EXPECT_EQ(dialog.list().size(), 0);
    for (const char* name : {"First", "Second"}) {
        // on_add_clicked() returns after the edit dialog is answered, so the driver must exist
        // before it is called. Each turn has a driver of its own, whose step captures that turn's
        // `name` by reference.
        DialogDriver driver({
            [&] {
                auto* edit = find_shown<EditCustomToolDialog>();
                ASSERT_TRUE(edit);
                EXPECT_EQ(edit->get_title(), "Edit Custom Tool");
                entry(*edit, "Name").set_text(name);
                entry(*edit, "Comment").set_text("About <it>");
                entry(*edit, "X-Quenzo-ExecTool").set_text("sh %f");
                edit->response(Gtk::RESPONSE_OK);
            },
        });
        dialog.on_add_clicked();
    }
    EXPECT_EQ(dialog.list().size(), 2);
    EXPECT_EQ(read_config("customtools.list"), "first-usercreated\nsecond-usercreated\n");
    // A new tool starts unmarked: it edits the page and shows no button.
    auto tool = dialog.manager().get_tool("First");
    EXPECT_FALSE(tool->isreadonly());
    EXPECT_EQ(tool->showincontextmenu(), "Page");

    dialog.list().select(0);
    dialog.on_move(-1);
    EXPECT_EQ(read_config("customtools.list"), "first-usercreated\nsecond-usercreated\n") << "first up: unchanged";
    // Moving the first row down swaps it with the second, and the selection goes along with the
    // tool, not the row number. on_delete() below depends on that: it removes the selected
    // "first-usercreated" from the list and its .desktop file from disk.
    dialog.on_move(1);
    EXPECT_EQ(read_config("customtools.list"), "second-usercreated\nfirst-usercreated\n");
    EXPECT_EQ(dialog.list().get_selected(), "first-usercreated");

    dialog.on_delete();
    EXPECT_EQ(read_config("customtools.list"), "second-usercreated\n");
    EXPECT_FALSE(std::filesystem::exists(xdg.path("config/quenzo/customtools/first-usercreated.desktop")));
    EXPECT_EQ(dialog.list().size(), 1);
}

TEST_F(CustomToolsUITest, EditKeepsAThemedIconAndRefusesAnEmptyCommand) {
    CustomToolManager manager;
    manager.create("Themed", {{"X-Quenzo-ExecTool", "true"}, {"Icon", "accessories-text-editor"}});
    CustomToolManagerDialog dialog(nullptr);
    dialog.list().select_by_name("themed-usercreated");
    bool stayed_open = false;
    DialogDriver driver({
        [&] {
            auto* edit = find_shown<EditCustomToolDialog>();
            ASSERT_TRUE(edit);
            EXPECT_EQ(entry(*edit, "Name").get_text(), "Themed");
            entry(*edit, "X-Quenzo-ExecTool").set_text("");
            edit->response(Gtk::RESPONSE_OK);
        },
        [&] {
            // This step meets the same dialog again if OK with an empty command was refused. If
            // the dialog has closed, the step returns early and the expectation after on_edit()
            // reports it, so no null pointer is used.
            auto* edit = find_shown<EditCustomToolDialog>();
            stayed_open = edit != nullptr;
            if (!edit) return;
            entry(*edit, "X-Quenzo-ExecTool").set_text("echo %t");
            edit->response(Gtk::RESPONSE_OK);
        },
    });
    dialog.on_edit();
    EXPECT_TRUE(stayed_open) << "an empty command is refused";
    auto tool = dialog.manager().get_tool("themed-usercreated");
    EXPECT_EQ(tool->execcmd(), "echo %t");
    EXPECT_EQ(tool->get("Icon"), "accessories-text-editor");
    // The context menu is not set explicitly here: a tool running "echo %t" is expected under
    // "Text", while the one running "sh %f" in the test above comes under "Page".
    EXPECT_EQ(tool->showincontextmenu(), "Text");
    EXPECT_NE(read_config("themed-usercreated.desktop").find("Icon=accessories-text-editor\n"), std::string::npos);
    // The other manager saw the change.
    EXPECT_EQ(manager.get_tool("Themed")->execcmd(), "echo %t");
}

TEST_F(CustomToolsUITest, ListShowsEscapedNameAndComment) {
    CustomToolManager manager;
    manager.create("A & B", {{"X-Quenzo-ExecTool", "true"}, {"Comment", "x < y"}});
    CustomToolList list(manager);
    ASSERT_EQ(list.size(), 1);
    auto row = *list.get_model()->children().begin();
    // The row is Pango markup, with the name in bold and the comment on a second line. A bare "&"
    // or "<" from the user's text would make that markup invalid, hence "&amp;" and "&lt;".
    EXPECT_EQ(Glib::ustring(row[CustomToolList::columns().text]).raw(), "<b>A &amp; B</b>\nx &lt; y");
    EXPECT_TRUE(Glib::RefPtr<Gdk::Pixbuf>(row[CustomToolList::columns().pixbuf])) << "the stock icon stands in";
    EXPECT_THROW(list.select_by_name("nothing"), std::invalid_argument);
}

// A refused tool's message offers the form of its command that runs in a
// field of its own: Shift+Tab and Ctrl+A select all of it and only it,
// Ctrl+C copies it whole, nested quotes and all. The dialog still opens on its
// button, so Enter closes it. QUENZO_SCREENSHOT_DIR keeps the picture.
TEST_F(CustomToolsUITest, ARefusalOffersTheWorkingFormToSelectAndCopy) {
    std::exception_ptr refusal;
    std::string form;
    try {
        expand_tool_words(
            applications::split_quoted_strings(R"(notify-send "Page %p" "mailto:x@example.org?subject=%p")"),
            [](char code) -> std::optional<std::string> {
                if (!is_tool_code(code)) return std::nullopt;
                return "Report&bcc=spy@evil.org";
            },
            "Mail the page");
    } catch (const ToolRefusedError& e) {
        refusal = std::current_exception();
        form = e.copyable();
    }
    ASSERT_TRUE(refusal) << "the tool ran";
    // The codes move out of the script into arguments after it. With sh -c the first of these,
    // "sh", becomes $0, so %p is $1 and the whole mailto word is $2. "Page %p" therefore turns
    // into "Page $1" inside the script, and its quotes are escaped because the script is itself a
    // quoted word.
    EXPECT_EQ(form, R"(sh -c "notify-send \"Page $1\" \"$2\"" sh %p mailto:x@example.org?subject=%p)");

    Gtk::Window window;
    window.set_title("Notes");
    window.set_default_size(500, 300);
    window.show();
    bool opened_on_button = false;
    std::string selected;
    std::vector<std::string> texts;
    DialogDriver driver({when_shown<ErrorDialog>([&](ErrorDialog& dialog) {
        Gtk::Entry* field = dialog.copyable_entry();
        ASSERT_NE(field, nullptr);
        // The focus has to be read after the dialog is mapped and has a focus widget; before that,
        // get_focus() may still give null and the check for the button would fail.
        quenzo::testing::run_main_loop_until([&] { return dialog.get_mapped() && dialog.get_focus(); });
        opened_on_button = dynamic_cast<Gtk::Button*>(dialog.get_focus()) != nullptr;
        for (Gtk::Widget* child : dialog.get_message_area()->get_children())
            if (auto* label = dynamic_cast<Gtk::Label*>(child); label && label->get_visible())
                texts.push_back(label->get_text());
        quenzo::testing::give_keyboard(dialog);
        quenzo::testing::hand_in_key(dialog, GDK_KEY_Tab, GDK_SHIFT_MASK);
        quenzo::testing::hand_in_key(dialog, GDK_KEY_a, GDK_CONTROL_MASK);
        int start = 0, end = 0;
        // Without focus or a selection `selected` stays empty and the comparison after the run
        // fails. The bounds count characters, as Glib::ustring::substr does, so they can be used
        // on the text without conversion to bytes.
        if (field->has_focus() && field->get_selection_bounds(start, end))
            selected = field->get_text().substr(start, end - start);
        quenzo::testing::hand_in_key(dialog, GDK_KEY_c, GDK_CONTROL_MASK);
        testing::screenshot("custom-tool-refusal-form-selected", dialog);
        dialog.response(Gtk::RESPONSE_CLOSE);
    })});
    // The dialog is a temporary and is gone when this statement ends, so the clipboard check below
    // also shows that the copied text outlives the field it came from.
    ErrorDialog(&window, refusal).run();
    EXPECT_TRUE(opened_on_button);
    EXPECT_EQ(selected, form);
    EXPECT_EQ(Gtk::Clipboard::get()->wait_for_text(), form);
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_NE(texts[0].find("a value would stand in part of an argument of \"notify-send\""), std::string::npos);
    EXPECT_EQ(texts[1], "The tool \"Mail the page\" runs with its command written as");
    EXPECT_EQ(texts[2], "where a shell gives each value to the program as text.");
}

}  // namespace
}  // namespace quenzo::gui

G_GNUC_END_IGNORE_DEPRECATIONS
