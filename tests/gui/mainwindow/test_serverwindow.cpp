/*
 * Tests the web server window by pressing its controls and then talking to the server over real
 * loopback connections. The fixture gives each test a private copy of the demo notebook, a free
 * port and a window that has not started serving. Tests check both sides of a change: what the
 * widgets and the status label show, and whether the port answers or refuses. Where an error
 * dialog is expected, a driver is set up before start() to read and close it.
 */
#include <glib.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "base/log.h"
#include "gui/errordialog.h"
#include "gui/mainwindow/serverwindow.h"
#include "newfs/local.h"
#include "support/tempdir.h"
#include "templates/lookup.h"
#include "www/http_client.h"
#include "www/server.h"

#include "../dialog_driver.h"

namespace quenzo::gui {
namespace {

using quenzo::testing::connect_to_loopback;
using quenzo::testing::http_exchange;
using quenzo::testing::http_get;
using quenzo::testing::request_text;

// A port nothing uses yet, within the window's range.
int free_port() { return quenzo::testing::free_loopback_port(8765, 10000); }

// True when nothing accepts connections on the port. A connection that succeeds is closed at once,
// as the probe sends no request.
bool refused(int port) {
    int fd = connect_to_loopback(port);
    if (fd < 0) return true;
    close(fd);
    return false;
}

class ServerWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Templates are looked up in the source tree's data folder, so the tests need no installed
        // copy. The setting is global, which is why TearDown clears it.
        set_template_data_dirs([] {
            return TemplateDataDirs{std::make_shared<LocalFolder>((quenzo::testing::source_dir() / "data").string())};
        });
        // Working on a copy keeps the demo notebook in the source tree unchanged, whatever serving
        // it writes.
        std::filesystem::copy(quenzo::testing::source_dir() / "demo/notebook", path("notebook"),
                              std::filesystem::copy_options::recursive);
        port = free_port();
        window = std::make_unique<ServerWindow>(path("notebook"), port);
    }

    void TearDown() override {
        // The window goes first, so that a server still running is stopped before its template
        // folders are taken away.
        window.reset();
        set_template_data_dirs({});
    }

    std::string path(const std::string& name) const { return dir.str() + "/" + name; }
    std::string status() const { return window->status_label().get_text(); }

    // Declared before the window and so destroyed after it: the notebook's folder outlasts the
    // window that uses it.
    quenzo::testing::TempDir dir;
    int port = 0;
    std::unique_ptr<ServerWindow> window;
};

TEST_F(ServerWindowTest, StartsStoppedAndPrivate) {
    EXPECT_EQ(window->get_title(), "Quenzo - Web Server");
    EXPECT_EQ(status(), "Server not started");
    EXPECT_FALSE(window->stop_button().get_sensitive());
    EXPECT_TRUE(window->start_button().get_sensitive());
    EXPECT_FALSE(window->link_button().get_sensitive());
    EXPECT_FALSE(window->public_check().get_active());
    EXPECT_EQ(window->template_combo().get_active_id(), "Default");
    EXPECT_EQ(window->port_spin().get_value_as_int(), port);
    EXPECT_EQ(window->notebook_combo().get_active_id(), "file://" + path("notebook"));
    EXPECT_FALSE(window->password_entry().get_visibility());
    EXPECT_TRUE(refused(port));
}

TEST_F(ServerWindowTest, PortStaysInItsRange) {
    // Values outside 80 to 10000 are moved to the nearest end: 5 becomes 80 and 20000 becomes
    // 10000, while 8080 stays.
    for (auto [typed, kept] : {std::pair{5, 80}, {20000, 10000}, {8080, 8080}}) {
        window->port_spin().set_value(typed);
        EXPECT_EQ(window->port_spin().get_value_as_int(), kept);
    }
}

TEST_F(ServerWindowTest, StartServesAndStopRefuses) {
    window->start_button().clicked();
    ASSERT_TRUE(window->serving());
    EXPECT_EQ(status(), "Server started");
    EXPECT_EQ(window->link_button().get_uri(), "http://localhost:" + std::to_string(port));
    EXPECT_TRUE(window->link_button().get_sensitive());
    EXPECT_TRUE(window->stop_button().get_sensitive());
    // The settings are locked while serving, so they cannot drift from what the running server
    // uses. The casts give the list one common pointer type, which the loop needs.
    for (Gtk::Widget* locked : {static_cast<Gtk::Widget*>(&window->start_button()),
                                static_cast<Gtk::Widget*>(&window->notebook_combo()),
                                static_cast<Gtk::Widget*>(&window->port_spin()),
                                static_cast<Gtk::Widget*>(&window->public_check()),
                                static_cast<Gtk::Widget*>(&window->template_combo()),
                                static_cast<Gtk::Widget*>(&window->auth_check()),
                                static_cast<Gtk::Widget*>(&window->chooser_button())})
        EXPECT_FALSE(locked->get_sensitive());

    EXPECT_EQ(http_get(port, "/").status, 200);
    EXPECT_EQ(http_get(port, "/Home.html").status, 200);

    window->stop_button().clicked();
    EXPECT_FALSE(window->serving());
    EXPECT_EQ(status(), "Server stopped");
    EXPECT_TRUE(refused(port));
    EXPECT_TRUE(window->start_button().get_sensitive());
    EXPECT_FALSE(window->link_button().get_sensitive());

    // Again, on another port: the link follows.
    const int other = port < 10000 ? quenzo::testing::free_loopback_port(port + 1, 10000)
                                   : quenzo::testing::free_loopback_port(8765, port - 1);
    // The new port differs from the old one in either branch: the search begins above it or, when
    // it is 10000, ends at 9999. An answer there cannot come from the first server.
    window->port_spin().set_value(other);
    window->start();
    ASSERT_TRUE(window->serving());
    EXPECT_EQ(window->link_button().get_uri(), "http://localhost:" + std::to_string(other));
    EXPECT_EQ(http_get(other, "/").status, 200);
}

TEST_F(ServerWindowTest, AuthenticationDemandsTheCredentials) {
    window->auth_check().set_active(true);
    EXPECT_TRUE(window->user_entry().get_sensitive());
    window->user_entry().set_text("u");
    window->password_entry().set_text("p");
    // Capturing begins before start(), so messages from starting up and from each request below
    // are included in the check for leaked credentials.
    LogCapture capture;
    window->start();
    ASSERT_TRUE(window->serving());
    EXPECT_EQ(http_get(port, "/").status, 401);
    // "u:p" in Base64.
    EXPECT_EQ(http_exchange(port, request_text("GET", "/", {"Authorization: Basic dTpw"})).status, 200);
    // Differs from the accepted value in its last letter, so a header of the right form is not
    // enough.
    EXPECT_EQ(http_exchange(port, request_text("GET", "/", {"Authorization: Basic dTpx"})).status, 401);
    for (const auto& record : capture.records()) EXPECT_EQ(record.message.find("dTpw"), std::string::npos);
}

TEST_F(ServerWindowTest, AnEmptyUserNameOrPasswordIsRefused) {
    for (auto [user, password] : {std::pair{"u", ""}, {"", "p"}, {"", ""}}) {
        window->auth_check().set_active(true);
        window->user_entry().set_text(user);
        window->password_entry().set_text(password);
        std::string shown;
        // The error dialog is handled while start() is still running, so the driver has to exist
        // before that call. The ASSERT leaves just this lambda, not the whole test.
        quenzo::gui::testing::DialogDriver driver({[&] {
            auto* dialog = quenzo::gui::testing::find_shown<ErrorDialog>();
            ASSERT_NE(dialog, nullptr);
            shown = dialog->property_text().get_value();
            dialog->response(Gtk::RESPONSE_CLOSE);
        }});
        window->start();
        EXPECT_EQ(shown, "Please enter a user name and a password");
        EXPECT_FALSE(window->serving());
        // A refused start keeps the first status text; "Server stopped" is shown after a server
        // has really run.
        EXPECT_EQ(status(), "Server not started");
        EXPECT_TRUE(window->start_button().get_sensitive());
        EXPECT_TRUE(refused(port));
    }
}

TEST_F(ServerWindowTest, ClosingTheWindowStopsTheServer) {
    window->start();
    ASSERT_TRUE(window->serving());
    EXPECT_EQ(http_get(port, "/").status, 200);
    // Destroying the window without pressing Stop must free the port. The reset in TearDown then
    // finds an empty pointer and does nothing.
    window.reset();
    EXPECT_TRUE(refused(port));
}

TEST_F(ServerWindowTest, APortInUseIsShownAndChangesNothing) {
    // A second window on the same port keeps it occupied for the whole test, so the start below
    // has to fail.
    ServerWindow other(path("notebook"), port);
    other.start();
    ASSERT_TRUE(other.serving());
    bool shown = false;
    quenzo::gui::testing::DialogDriver driver({[&] {
        auto* dialog = quenzo::gui::testing::find_shown<ErrorDialog>();
        ASSERT_NE(dialog, nullptr);
        shown = true;
        dialog->response(Gtk::RESPONSE_CLOSE);
    }});
    window->start();
    EXPECT_TRUE(shown);
    EXPECT_FALSE(window->serving());
    EXPECT_EQ(status(), "Server not started");
}

TEST_F(ServerWindowTest, OpenNotebookAddsAndSelects) {
    std::filesystem::copy(path("notebook"), path("other"), std::filesystem::copy_options::recursive);
    window->open_notebook(path("other"));
    EXPECT_EQ(window->notebook_combo().get_active_id(), "file://" + path("other"));
    window->open_notebook("file://" + path("notebook"));
    EXPECT_EQ(window->notebook_combo().get_active_id(), "file://" + path("notebook"));
}

TEST_F(ServerWindowTest, TheChooserPicksTheNotebookAndPublicAccessIsTheUsersChoice) {
    std::filesystem::copy(path("notebook"), path("other"), std::filesystem::copy_options::recursive);
    // The replacement chooser answers without showing a dialog. It is shared by the class and
    // holds a pointer to this fixture, so it is removed right after the click.
    ServerWindow::set_notebook_chooser([this](Gtk::Window&) { return std::make_shared<NotebookInfo>(path("other")); });
    window->chooser_button().clicked();
    ServerWindow::set_notebook_chooser({});
    EXPECT_EQ(window->notebook_combo().get_active_id(), "file://" + path("other"));

    window->public_check().set_active(true);
    window->start();
    ASSERT_TRUE(window->serving());
    EXPECT_TRUE(window->server()->is_public());
    // Public access must not cost the local one: the server still answers on loopback.
    EXPECT_EQ(http_get(port, "/").status, 200);
}

}  // namespace
}  // namespace quenzo::gui
