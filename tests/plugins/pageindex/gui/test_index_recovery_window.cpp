// The index file spoiled while the window is open (garbage written over
// it by another program, or removed by a sync tool): saving with the key
// still saves without a word, the Tools menu makes the index anew without
// a restart, and the page index lists the pages again.

#include <gtest/gtest.h>
#include <gtkmm.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/errors_report.h"
#include "base/log.h"
#include "config/manager.h"
#include "gui/dialog_driver.h"
#include "gui/errordialog.h"
#include "gui/mainwindow/mainwindow_fixture.h"
#include "gui/mainwindow/notebookchooser.h"
#include "gui/mainwindow/openpagedialog.h"
#include "gui/mainwindow/pagedialogs.h"
#include "gui/mainwindow/private_config.h"
#include "notebook/index/index.h"
#include "notebook/index/index_spoils.h"
#include "notebook/index/sqlite.h"
#include "pluginframework/manager.h"
#include "support/full_disk/full_disk_files.h"
#include "support/full_disk/full_disk_vfs.h"
#include "support/run_program.h"
#include "plugins/builtin_gui/builtin_gui.h"
#include "plugins/pageindex/gui/pageindexpane.h"
#include "plugins/pageindex/gui/pagetree_rows.h"
#include "support/gui/error_dialogs.h"

namespace quenzo::testing {
namespace {

namespace fs = std::filesystem;

struct Spoil {
    const char* name;
    std::function<void(const std::string& dbfile)> apply;
};

const Spoil SPOILS[] = {
    {"garbage written over it",
     [](const std::string& dbfile) {
         std::ofstream(dbfile, std::ios::binary | std::ios::trunc) << std::string(8192, '#');
     }},
    {"removed", [](const std::string& dbfile) { fs::remove(dbfile); }},
    // Still a database, without the index's tables: as a full disk or a
    // sync tool leaves it, and as another program leaves it.
    {"emptied to zero bytes", [](const std::string& dbfile) { fs::resize_file(dbfile, 0); }},
    {"tables dropped by another program", &drop_index_tables},
};

class IndexRecoveryWindowTest : public MainWindowFixture {
protected:
    void SetUp() override {
        MainWindowFixture::SetUp();
        write_page("A:Deep", "Deep page\n");
        register_builtin_gui_plugins();
        PluginManager().load_plugin("pageindex");
        reported.emplace();
    }
    void TearDown() override {
        reported.reset();
        MainWindowFixture::TearDown();
        PluginManager().remove_plugin("pageindex");
    }

    // Failures reach the user as they do in the program.
    std::optional<ErrorDialogsShown> reported;

    // Whether the index knows a page with the tag.
    bool indexed_tag(const std::string& name) {
        try {
            return !notebook->tags()->list_pages(notebook->tags()->lookup_by_tagname(name)).empty();
        } catch (const IndexNotFoundError&) {
            return false;
        }
    }

    gui::PageTreeView& pane() {
        return find_extension<gui::PageIndexNotebookViewExtension>(*window->pageview()).treeview();
    }
    // The names of the top level as the pane's view has them.
    std::vector<std::string> pane_top_level() {
        std::vector<std::string> names;
        for (const auto& row : pane().get_model()->children()) {
            Glib::ustring name;
            row.get_value(NAME_COL, name);
            names.push_back(name);
        }
        return names;
    }
    // Runs the action and answers every message or error dialog that shows
    // meanwhile; returns their texts. Progress dialogs run on.
    std::vector<std::string> messages_during(const std::function<void()>& action) {
        std::vector<std::string> shown;
        gui::testing::AnswerEachShown<Gtk::MessageDialog> answer([&shown](Gtk::MessageDialog& dialog) {
            shown.push_back(dialog.property_text().get_value());
            dialog.response(Gtk::RESPONSE_CANCEL);
        });
        action();
        run_pending_events();
        return shown;
    }

    // Typing at the end of the page shown, key by key.
    void type_into_page(const std::string& text) {
        window->pageview()->textview().grab_focus();
        run_pending_events();
        press(GDK_KEY_End, GDK_CONTROL_MASK);
        type_text(*window, window->get_window(), text);
        run_pending_events();
    }
    // Ctrl+J, the page's name typed into the dialog and Return.
    void jump_to(const std::string& name) {
        gui::testing::DialogDriver driver({[&] {
            auto* dialog = gui::testing::find_shown<gui::OpenPageDialog>(*window);
            ASSERT_NE(dialog, nullptr) << "Ctrl+J opens the Jump To dialog";
            type_text(*dialog, dialog->get_window(), name + "\n");
        }});
        press(GDK_KEY_j, GDK_CONTROL_MASK);
    }
    // Ctrl+N, the name typed and Return; the page shown then.
    std::string make_new_page(const std::string& name) {
        gui::testing::DialogDriver driver({[&] {
            auto* dialog = gui::testing::find_shown<gui::NewPageDialog>(*window);
            ASSERT_NE(dialog, nullptr) << "Ctrl+N opens the New Page dialog";
            type_text(*dialog, dialog->get_window(), name + "\n");
        }});
        press(GDK_KEY_n, GDK_CONTROL_MASK);
        return shown();
    }
    // A click on the page's row of the page index.
    void click_in_page_index(const std::string& name) {
        gui::PageTreeView& view = pane();
        std::optional<Gtk::TreeModel::Path> row;
        for (const auto& child : view.get_model()->children()) {
            Glib::ustring row_name;
            child.get_value(NAME_COL, row_name);
            if (row_name == name) row = view.get_model()->get_path(child);
        }
        ASSERT_TRUE(row) << name << " is listed";
        click_tree_row(view, *row);
    }

    PrivateConfigFolder config;
};

TEST_F(IndexRecoveryWindowTest, SpoiledIndexFileIsMadeAnewWhileTheWindowStaysOpen) {
    make_window(Path("Home"));
    const std::string dbfile = notebook->index()->dbpath();
    ASSERT_TRUE(fs::exists(dbfile));
    ASSERT_EQ(pane_top_level(), (std::vector<std::string>{"A", "C", "Home"}));
    ASSERT_EQ(bold_rows(pane().get_model()), std::vector<std::string>{"Home"});
    window->pageview()->textview().grab_focus();
    run_pending_events();

    for (const Spoil& spoil : SPOILS) {
        SCOPED_TRACE(spoil.name);
        LogCapture log;
        spoil.apply(dbfile);
        // An edit, saved with the key.
        press(GDK_KEY_N);
        press(GDK_KEY_e);
        press(GDK_KEY_w);
        EXPECT_TRUE(window->page()->modified());
        EXPECT_EQ(messages_during([&] { press(GDK_KEY_s, GDK_CONTROL_MASK); }), std::vector<std::string>{});
        EXPECT_EQ(body("Home.txt").substr(0, 3), "New") << "the page file has the edit";
        EXPECT_FALSE(window->page()->modified());
        EXPECT_TRUE(log.contains("made anew", LogLevel::Warning));

        // Spoiled again; the Tools menu mends it without a restart.
        spoil.apply(dbfile);
        write_page("B", "Page B\n");
        EXPECT_EQ(messages_during([&] {
                      ASSERT_TRUE(activate_menu_item(window->uimanager, "/menubar/tools_menu/check_and_update_index"));
                  }),
                  std::vector<std::string>{});
        EXPECT_TRUE(fs::exists(dbfile));
        EXPECT_TRUE(indexed("B"));
        EXPECT_TRUE(indexed("A:Deep"));
        // As another program reads the file.
        EXPECT_EQ(sqlite::Database(dbfile, sqlite::Database::Access::ReadOnly)
                      .query_value<std::int64_t>("SELECT count(*) FROM pages WHERE name IN ('A:Deep', 'B', 'Home')"),
                  3);
        EXPECT_TRUE(notebook->index()->is_uptodate());
        EXPECT_EQ(pane_top_level(), (std::vector<std::string>{"A", "B", "C", "Home"}));
        EXPECT_EQ(bold_rows(pane().get_model()), std::vector<std::string>{"Home"}) << "the page shown";
        // Drawn as the model has it: a row of the old index left in the
        // view makes the toolkit say so, which fails the test.
        window->queue_draw();
        run_pending_events();
        fs::remove(at("B.txt"));
        notebook->index()->check_and_update();
    }
}

// The index on a full disk (writes of the index fail as they do there)
// from before the window opens: the window opens on the notebook, pages
// save with the key, one message in words says that the index cannot be
// updated, and no dialog; once the disk has room the index catches up by
// itself with what was saved.
TEST_F(IndexRecoveryWindowTest, IndexOnAFullDiskStopsNothingAndCatchesUpWithRoomAgain) {
    FullDiskVfs disk(at(".quenzo"));
    open();
    notebook->index()->set_write_retry_interval(std::chrono::milliseconds(50));
    disk.set_full(true);
    LogCapture log;
    std::vector<std::string> shown = messages_during([&] { make_window(Path("Home")); });
    ASSERT_EQ(shown.size(), 0u);
    EXPECT_EQ(this->shown(), "Home") << "the window is open on the page";
    window->pageview()->textview().grab_focus();
    run_pending_events();

    // Two edits, each saved with the key, and each read back from disk.
    for (const guint key : {GDK_KEY_at, GDK_KEY_f, GDK_KEY_u, GDK_KEY_l, GDK_KEY_l, GDK_KEY_space}) press(key);
    EXPECT_EQ(messages_during([&] { press(GDK_KEY_s, GDK_CONTROL_MASK); }), std::vector<std::string>{});
    EXPECT_EQ(body("Home.txt").substr(0, 6), "@full ");
    EXPECT_FALSE(window->page()->modified());
    for (const guint key : {GDK_KEY_a, GDK_KEY_g, GDK_KEY_a, GDK_KEY_i, GDK_KEY_n, GDK_KEY_space}) press(key);
    EXPECT_EQ(messages_during([&] { press(GDK_KEY_s, GDK_CONTROL_MASK); }), std::vector<std::string>{});
    EXPECT_EQ(body("Home.txt").substr(0, 12), "@full again ");
    EXPECT_GT(disk.refused(), 0) << "the index met the full disk";

    // One message, in words, with what to do.
    const std::string notice = window->write_failure_notice().text();
    EXPECT_NE(notice.find("The index of this notebook cannot be written: the disk is full"), std::string::npos)
        << notice;
    EXPECT_NE(notice.find("Free some space"), std::string::npos) << notice;
    EXPECT_EQ(notice.find("database or disk is full"), std::string::npos) << notice;
    EXPECT_FALSE(indexed_tag("full"));

    // Room again: no key needed, the index catches up and the message goes.
    disk.set_full(false);
    EXPECT_TRUE(run_main_loop_until([&] { return indexed_tag("full"); }, std::chrono::seconds(20)))
        << "the saved page's new content is found by the index";
    EXPECT_EQ(window->write_failure_notice().text(), "");
    for (const std::string& line : log.messages(LogLevel::Info))
        EXPECT_EQ(line.find("database or disk is full"), std::string::npos) << line;
}

// Each file the window writes for itself (its bookkeeping) on a full disk,
// met as a user meets it: the window opens, changes page with Jump To and
// with a click in the page index, makes a new page and closes with Ctrl+Q;
// none of it stops, no dialog shows, one notice says in words what could
// not be saved, and what was typed is in the page files. With room again
// the notice stays until the first write of that file goes through.
TEST_F(IndexRecoveryWindowTest, BookkeepingOnAFullDiskStopsNothingAndIsToldOnce) {
    FullDiskVfs index_disk(at(".quenzo"));
    open();
    notebook->index()->set_write_retry_interval(std::chrono::milliseconds(50));
    const std::string preferences = ConfigManager().preferences()->config_file()->file()->path();
    const std::string config_folder = std::filesystem::path(preferences).parent_path().string();
    // The known notebooks name this one by an older name: reading the list
    // writes it anew.
    const auto list_as_before = [&] {
        std::ofstream(config_folder + "/notebooks.list", std::ios::trunc)
            << "[NotebookList]\nDefault=\n1=" << dir.str() << "\n\n[Notebook 1]\nuri=" << dir.str()
            << "\nname=Old name\ninterwiki=\nicon=\n";
    };
    PluginClass& pageindex = PluginManager()["pageindex"];

    struct Bookkeeping {
        const char* name;
        // What fills up: a folder (ending in "/") or a file.
        std::string where;
        bool index_too;
        // The notice's first line.
        std::string told;
        // What makes the window write the file, besides changing pages and
        // closing: in round 0 on the full disk, in round 1 with room again.
        std::function<void(int round)> provoke;
    };
    const auto nothing = [](int) {};
    const std::vector<Bookkeeping> files = {
        {"the cache folder: index and state file", at(".quenzo") + "/", true,
         "The index of this notebook cannot be written: the disk is full", nothing},
        {"the state file", at(".quenzo/state.conf"), false,
         "Could not save the window state and history of this notebook: the disk is full", nothing},
        {"the preferences, as a plugin's are changed", preferences, false,
         "Could not save the preferences: the disk is full",
         [&](int round) { pageindex.preferences().set("tree_lines", Value(round == 0)); }},
        {"the key bindings", config_folder + "/accelmap", false, "Could not save the key bindings: the disk is full",
         [&](int round) {
             ASSERT_TRUE(change_key_binding("<Actions>/MainWindow/open_page_home", round == 0 ? GDK_KEY_h : GDK_KEY_g,
                                            Gdk::CONTROL_MASK));
         }},
        {"the list of notebooks", config_folder + "/notebooks.list", false,
         "Could not save the list of notebooks: the disk is full",
         [&](int) {
             // File > Open Another Notebook reads the list; the chooser is
             // closed unused.
             press(GDK_KEY_o, GDK_CONTROL_MASK);
             auto* chooser = gui::testing::find_shown<gui::NotebookDialog>(*window);
             ASSERT_NE(chooser, nullptr);
             chooser->response(Gtk::RESPONSE_CANCEL);
             run_pending_events();
         }},
    };

    int row = 0;
    for (const Bookkeeping& file : files) {
        SCOPED_TRACE(file.name);
        ++row;
        list_as_before();
        const std::string typed = "typed" + std::to_string(row), typed_new = "new" + std::to_string(row);
        std::string new_page, notice;
        std::optional<FullDiskFiles> disk(std::in_place, std::vector<std::string>{file.where});
        index_disk.set_full(file.index_too);
        const std::vector<std::string> shown = messages_during([&] {
            make_window(Path("Home"));
            file.provoke(0);
            type_into_page(typed + " ");
            jump_to("A");
            EXPECT_EQ(this->shown(), "A") << "Jump To";
            click_in_page_index("C");
            EXPECT_EQ(this->shown(), "C") << "a click in the page index";
            new_page = make_new_page("New " + std::to_string(row));
            EXPECT_EQ(new_page, "New " + std::to_string(row));
            type_into_page(typed_new);
            notice = window->write_failure_notice().text();
            press(GDK_KEY_q, GDK_CONTROL_MASK);
        });
        EXPECT_EQ(shown, std::vector<std::string>{}) << "no dialog";
        EXPECT_FALSE(window->get_visible()) << "Ctrl+Q closed the window";
        EXPECT_GT(disk->refused(), 0) << "the file met the full disk";
        // One notice, in words, that names the file once.
        EXPECT_EQ(notice.find(file.told), 0u) << notice;
        EXPECT_NE(notice.find("Free some space on the disk that holds it."), std::string::npos) << notice;
        EXPECT_EQ(notice.find("No space left on device"), std::string::npos) << notice;
        const std::string& named = file.index_too ? at(".quenzo/state.conf") : file.where;
        EXPECT_NE(notice.find(named), std::string::npos) << notice;
        EXPECT_EQ(notice.find(named), notice.rfind(named)) << notice;
        // What was typed is in the page files.
        EXPECT_NE(body("Home.txt").find(typed), std::string::npos) << body("Home.txt");
        if (!new_page.empty()) {
            EXPECT_NE(read(encode_filename(new_page) + ".txt").find(typed_new), std::string::npos);
        }

        // Room again: the notice stays in a new window until the file is
        // written again.
        disk.reset();
        index_disk.set_full(false);
        window.reset();
        make_window(Path("Home"));
        if (!file.index_too) {
            EXPECT_EQ(window->write_failure_notice().text().find(file.told), 0u);
        }
        file.provoke(1);
        ASSERT_TRUE(window->open_page(Path("A")));
        EXPECT_TRUE(run_main_loop_until([&] { return window->write_failure_notice().text().empty(); },
                                        std::chrono::seconds(10)))
            << window->write_failure_notice().text();
        window.reset();
    }
}

// The page operations on a full disk under the notebook's cache folder
// (index and state file), from the window's menus and keys: each that the
// page files alone can make goes through, and the window then shows the
// right page, with its text, without a dialog.
TEST_F(IndexRecoveryWindowTest, PageOperationsOnAFullDiskLeaveTheWindowOnTheRightPage) {
    dir.write("notebook.quenzo", "[Notebook]\nname=Demo\nhome=Home\nshared=False\ndisable_trash=True\n");
    write_page("Lonely", "A page without links.\n");
    FullDiskVfs index_disk(at(".quenzo"));
    open();
    index_disk.set_full(true);
    FullDiskFiles disk({at(".quenzo") + "/"});
    make_window(Path("Lonely"));
    type_into_page("Typed before. ");

    // F2, and the dialog's name (and location) entries changed.
    const auto rename_with_f2 = [&](const std::string& name, const std::string& location) {
        gui::testing::DialogDriver driver({[&] {
            auto* dialog = gui::testing::find_shown<gui::MovePageDialog>(*window);
            ASSERT_NE(dialog, nullptr) << "F2 opens the rename dialog";
            dynamic_cast<Gtk::Entry&>(*dialog->form()->widgets.at("name")).set_text(name);
            dynamic_cast<Gtk::Entry&>(*dialog->form()->widgets.at("parent")).set_text(location);
            dialog->response_ok();
        }});
        press(GDK_KEY_F2);
    };
    struct Operation {
        const char* name;
        std::function<void()> run;
        // The page shown afterwards, its file, and what that holds.
        std::string shown, file, holds;
    };
    const std::vector<Operation> operations = {
        {"rename", [&] { rename_with_f2("Renamed", ""); }, "Renamed", "Renamed.txt", "Typed before."},
        {"move to another section", [&] { rename_with_f2("Renamed", "A"); }, "A:Renamed", "A/Renamed.txt",
         "Typed before."},
        {"delete",
         [&] {
             // Without removing links, which the index would have to find.
             gui::testing::DialogDriver driver(
                 {gui::testing::when_shown<gui::DeletePageDialog>([](gui::DeletePageDialog& dialog) {
                     for (Gtk::Widget* child : dialog.get_content_area()->get_children())
                         if (auto* links = dynamic_cast<Gtk::CheckButton*>(child)) links->set_active(false);
                     dialog.response_ok();
                 })});
             ASSERT_TRUE(activate_menu_item(window->uimanager, "/menubar/file_menu/delete_page"));
         },
         "A", "A.txt", "Page A"},
        {"new page", [&] { make_new_page("Fresh"); }, "Fresh", "Fresh.txt", "Created"},
    };
    for (const Operation& operation : operations) {
        SCOPED_TRACE(operation.name);
        EXPECT_EQ(messages_during(operation.run), std::vector<std::string>{}) << "no dialog";
        EXPECT_EQ(shown(), operation.shown);
        EXPECT_EQ(window->get_title(), operation.shown + " - Demo");
        // The window shows the page file's text.
        auto buffer = window->pageview()->textbuffer();
        const std::string text = buffer->get_text(buffer->begin(), buffer->end()).raw();
        EXPECT_NE(text.find(operation.holds), std::string::npos) << text;
        EXPECT_NE(body(operation.file).find(operation.holds), std::string::npos) << body(operation.file);
    }
    EXPECT_FALSE(exists("Lonely.txt"));
    EXPECT_FALSE(exists("Renamed.txt"));
    EXPECT_FALSE(exists("A/Renamed.txt"));
    EXPECT_GT(disk.refused(), 0) << "the state file met the full disk";
}

// Another program (a "quenzo --index --flush" beside the window) holds the
// index longer than the window waits: one message that says so in words.
TEST_F(IndexRecoveryWindowTest, IndexHeldByAnotherProgramGivesOneMessageInWords) {
    make_window(Path("Home"));
    notebook->index()->set_busy_timeout(std::chrono::milliseconds(50));
    write_page("B", "Page B\n");
    sqlite::Database other(notebook->index()->dbpath());
    other.begin_write();
    LogCapture log;
    const std::vector<std::string> shown = messages_during(
        [&] { ASSERT_TRUE(activate_menu_item(window->uimanager, "/menubar/tools_menu/check_and_update_index")); });
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown.front(), "Another program is writing the index of this notebook");
    EXPECT_TRUE(log.contains("trying again"));

    // Once it is done, the same menu item goes through.
    other.rollback();
    EXPECT_EQ(messages_during([&] {
                  ASSERT_TRUE(activate_menu_item(window->uimanager, "/menubar/tools_menu/check_and_update_index"));
              }),
              std::vector<std::string>{});
    EXPECT_TRUE(indexed("B"));
}

// "quenzo --index --flush" run on the notebook while the window is open
// and in use: the two wait for each other, and no message shows.
TEST_F(IndexRecoveryWindowTest, IndexFlushedByAnotherProgramMeanwhileGivesNoMessage) {
    // Enough pages that the command holds the index for a while.
    for (int i = 0; i < 400; ++i)
        write_page("Many:Page" + std::to_string(i), "Text [[Home]] @tag" + std::to_string(i % 7) + "\n");
    make_window(Path("Home"));
    notebook->index()->check_and_update();
    window->pageview()->textview().grab_focus();
    run_pending_events();
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::vector<std::string> argv = {quenzo_program(), "--index", "--flush", dir.str()};
        std::vector<char*> c_argv;
        for (const std::string& arg : argv) c_argv.push_back(const_cast<char*>(arg.c_str()));
        c_argv.push_back(nullptr);
        notebook->index()->set_property("left_by_the_window", "yes");
        notebook->index()->db().commit();
        GPid pid = 0;
        ASSERT_TRUE(g_spawn_async(nullptr, c_argv.data(), nullptr,
                                  GSpawnFlags(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDOUT_TO_DEV_NULL |
                                              G_SPAWN_STDERR_TO_DEV_NULL),
                                  nullptr, nullptr, &pid, nullptr));
        std::optional<int> status;
        g_child_watch_add(
            pid,
            [](GPid child, gint wait_status, gpointer data) {
                *static_cast<std::optional<int>*>(data) = g_spawn_check_wait_status(wait_status, nullptr) ? 0 : 1;
                g_spawn_close_pid(child);
            },
            &status);
        int saves = 0;
        const std::vector<std::string> shown = messages_during([&] {
            // Edits saved, and pages opened, for as long as the command runs.
            while (!status || saves == 0) {
                press(GDK_KEY_x);
                press(GDK_KEY_s, GDK_CONTROL_MASK);
                ++saves;
                ASSERT_TRUE(window->open_page(Path(saves % 2 ? "A" : "Home")));
                window->pageview()->textview().grab_focus();
                run_pending_events();
            }
        });
        EXPECT_EQ(status, 0) << "the command did its work";
        EXPECT_EQ(notebook->index()->get_property("left_by_the_window"), std::nullopt) << "on this index";
        EXPECT_EQ(shown, std::vector<std::string>{});
        EXPECT_NE(body("Home.txt").find('x'), std::string::npos);
    }
    EXPECT_EQ(messages_during([&] {
                  ASSERT_TRUE(activate_menu_item(window->uimanager, "/menubar/tools_menu/check_and_update_index"));
              }),
              std::vector<std::string>{});
    EXPECT_TRUE(indexed("A:Deep"));
}

}  // namespace
}  // namespace quenzo::testing
