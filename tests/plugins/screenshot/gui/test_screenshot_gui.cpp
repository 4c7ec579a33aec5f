// The screenshot dialog and what happens when its program ends, with a
// fake screenshot program on PATH that records its arguments.

#include <gtest/gtest.h>
#include <gtkmm.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "base/glib_ptr.h"
#include "gui/dialog_driver.h"
#include "gui/errordialog.h"
#include "gui/mainwindow/mainwindow_fixture.h"
#include "plugins/builtin_gui/builtin_gui.h"
#include "pluginframework/manager.h"
#include "plugins/screenshot/gui/screenshot_gui.h"
#include "plugins/screenshot/screenshot.h"

namespace quenzo {
namespace {

using gui::InsertScreenshotDialog;
using gui::testing::AnswerEachShown;
using gui::testing::find_shown;
using quenzo::testing::run_pending_events;

bool run_until(const std::function<bool()>& done) {
    return quenzo::testing::run_main_loop_until(done, std::chrono::seconds(10));
}

class ScreenshotDialogTest : public quenzo::testing::MainWindowFixture {
protected:
    void SetUp() override {
        MainWindowFixture::SetUp();
        register_builtin_gui_plugins();
        saved_path = g_getenv("PATH");
        g_setenv("PATH", (bin.str() + ":" + saved_path).c_str(), TRUE);
        make_window(Path("A"));
        PluginManager().load_plugin(SCREENSHOT_PLUGIN_KEY);
        PluginManager()[SCREENSHOT_PLUGIN_KEY].preferences().set("screenshot_command", Value("scrot"));
        run_pending_events();
    }
    void TearDown() override {
        g_setenv("PATH", saved_path.c_str(), TRUE);
        if (PluginManager().contains(SCREENSHOT_PLUGIN_KEY)) PluginManager().remove_plugin(SCREENSHOT_PLUGIN_KEY);
        MainWindowFixture::TearDown();
    }

    // A "scrot" that records its arguments, then copies a picture to the
    // last one and ends with `status`.
    void fake_scrot(int status) {
        const std::string picture = (testing::source_dir() / "data/quenzo.png").string();
        const auto script = bin.write("scrot", "#!/bin/sh\necho \"$@\" > " + bin.str() + "/args\n"
                                               "for last; do :; done\ncp '" + picture + "' \"$last\"\nexit " +
                                                   std::to_string(status) + "\n");
        chmod(script.c_str(), 0755);
    }

    InsertScreenshotDialog& open_dialog() {
        auto& extension = find_extension<gui::ScreenshotPageViewExtension>(*window->pageview());
        get_action(extension, "insert_screenshot").call();
        run_pending_events();
        auto* dialog = find_shown<InsertScreenshotDialog>();
        if (!dialog) throw std::runtime_error("no dialog");
        return *dialog;
    }

    std::vector<std::string> attachments() const {
        std::vector<std::string> names;
        if (std::filesystem::is_directory(dir.path() / "A"))
            for (const auto& entry : std::filesystem::directory_iterator(dir.path() / "A"))
                names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // The error dialog runs its own loop once the program has ended: it is
    // closed once shown, its text kept in `message`.
    static std::function<void(gui::ErrorDialog&)> close_error(std::string& message,
                                                              std::function<void(gui::ErrorDialog&)> look = {}) {
        return [&message, look](gui::ErrorDialog& error) {
            message = Glib::ustring(error.property_text().get_value());
            if (look) look(error);
            error.response(Gtk::RESPONSE_CLOSE);
        };
    }

    testing::TempDir bin;
    std::string saved_path;
};

TEST_F(ScreenshotDialogTest, RegionWithDelayRunsTheProgramAndInsertsItsPicture) {
    fake_scrot(0);
    InsertScreenshotDialog& dialog = open_dialog();
    ASSERT_TRUE(dialog.select_radio());
    ASSERT_TRUE(dialog.time_spin());
    EXPECT_TRUE(dialog.screen_radio()->get_active());
    EXPECT_EQ(dialog.time_spin()->get_value_as_int(), 0);
    dialog.select_radio()->set_active(true);
    dialog.time_spin()->set_value(3);
    dialog.response_ok();
    EXPECT_TRUE(dialog.destroyed());
    ASSERT_TRUE(run_until([&] { return attachments().size() == 1; }));
    const std::string name = attachments()[0];
    EXPECT_TRUE(name.starts_with("screenshot_") && name.ends_with(".png")) << name;
    EXPECT_TRUE(bin.read("args").starts_with("--select --border -d 3 /")) << bin.read("args");
    EXPECT_NE(bin.read("args").find("insert-screenshot"), std::string::npos);
    window->pageview()->save_page();
    EXPECT_NE(read("A.txt").find("{{./" + name + "}}"), std::string::npos) << read("A.txt");

    // A second picture gets a name of its own.
    open_dialog().response_ok();
    ASSERT_TRUE(run_until([&] { return attachments().size() == 2; }));
}

TEST_F(ScreenshotDialogTest, AFailedProgramShowsItsCommandAndInsertsNothing) {
    fake_scrot(1);
    std::string message;
    bool cut = false;
    AnswerEachShown<gui::ErrorDialog> answer(close_error(message, [&cut](gui::ErrorDialog& error) {
        // The command with its long file path used to end in "...".
        for (Gtk::Widget* child : error.get_message_area()->get_children())
            if (auto* label = dynamic_cast<Gtk::Label*>(child); label && label->get_mapped())
                cut = cut || pango_layout_is_ellipsized(label->get_layout()->gobj());
    }));
    open_dialog().response_ok();
    EXPECT_TRUE(run_until([&] { return !message.empty(); }));
    EXPECT_EQ(answer.answered(), 1);
    EXPECT_TRUE(message.starts_with("Some error occurred while running \"scrot --multidisp /")) << message;
    EXPECT_TRUE(message.ends_with("/insert-screenshot.png\"")) << message;
    EXPECT_FALSE(cut);
    EXPECT_TRUE(attachments().empty());
}

TEST_F(ScreenshotDialogTest, APageFolderLinkedOutsideTheNotebookGetsNoPicture) {
    fake_scrot(0);
    testing::TempDir outside;
    std::filesystem::create_directory_symlink(outside.path(), dir.path() / "A");
    std::string message;
    AnswerEachShown<gui::ErrorDialog> answer(close_error(message));
    open_dialog().response_ok();
    EXPECT_TRUE(run_until([&] { return !message.empty(); }));
    EXPECT_EQ(answer.answered(), 1);
    EXPECT_TRUE(message.starts_with("Can not write outside the notebook: ")) << message;
    EXPECT_TRUE(std::filesystem::is_empty(outside.path()));
}

TEST_F(ScreenshotDialogTest, TheDialogIsOffTheScreenBeforeThePictureIsTaken) {
    if (!GCharPtr(g_find_program_in_path("xdotool"))) GTEST_SKIP() << "xdotool looks for the dialog on the screen";
    // A "scrot" that looks for the dialog among the windows shown, as the
    // shell tests look for windows.
    const std::string seen = bin.str() + "/seen";
    const std::string checks = (testing::source_dir() / "tests/support/checks.sh").string();
    const auto script = bin.write("scrot", "#!/usr/bin/env bash\nset -e\nsource '" + checks + "'\n" +
                                               "search_windows --onlyvisible --name '^Insert Screenshot$' > " + seen +
                                               ".part\nmv " + seen + ".part " + seen + "\nexit 1\n");
    chmod(script.c_str(), 0755);
    InsertScreenshotDialog& dialog = open_dialog();
    ASSERT_TRUE(dialog.get_mapped());
    // The program's failure is shown, in a dialog of its own that may run
    // before OK returns: it is answered when it shows.
    std::string failure;
    AnswerEachShown<gui::ErrorDialog> answer(close_error(failure));
    dialog.response_ok();
    // No turn of the main loop meanwhile: what the display was asked to do
    // and has not done yet stays undone while the program looks.
    const gint64 end = g_get_monotonic_time() + 30 * G_USEC_PER_SEC;
    while (!std::filesystem::exists(seen) && g_get_monotonic_time() < end) g_usleep(2000);
    ASSERT_TRUE(std::filesystem::exists(seen));
    EXPECT_EQ(bin.read("seen"), "") << "the dialog's window was still on the screen";
    EXPECT_TRUE(run_until([&answer] { return answer.answered() > 0; }));
}

}  // namespace
}  // namespace quenzo
