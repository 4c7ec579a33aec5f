#include <gtest/gtest.h>
#include <gtkmm/main.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>

#include "support/private_user_folders.h"

namespace {

// tools/gui-tests hands each test a virtual display of its own as a CTest
// resource ("displays", its id the display number): tests running side by
// side then never share a selection or clipboard. Without it the test uses
// DISPLAY as it is (a plain "xvfb-run -a ctest").
void use_display_of_resource() {
    const char* group = g_getenv("CTEST_RESOURCE_GROUP_0_DISPLAYS");
    if (!group) return;
    const std::string value = group;  // "id:NUMBER,slots:1"
    const auto start = value.find("id:");
    if (start == std::string::npos) return;
    const auto end = value.find(',', start);
    const std::string number = value.substr(start + 3, end == std::string::npos ? end : end - start - 3);
    g_setenv("DISPLAY", (":" + number).c_str(), TRUE);
}

// What the toolkit says when a tree view finds that its model changed
// without telling it: from then on it shows wrong rows, and the next row
// signal at a place it has no row for aborts the program.
constexpr const char* MODEL_VIEW_DISAGREEMENT[] = {
    "There is a disparity between the internal view of the GtkTreeView",
    "A node was inserted with a parent that's not in the tree",
    "gtktreeviewaccessible.c",  // a row the view has and its model has not
};

// Fails the running test on such a message; every message goes on to the
// default handler as before. A test's own handler for the domain takes
// precedence while it is set.
void fail_on_model_view_disagreement() {
    g_log_set_handler(
        "Gtk", GLogLevelFlags(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION),
        [](const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer data) {
            for (const char* sign : MODEL_VIEW_DISAGREEMENT)
                if (message && std::strstr(message, sign))
                    ADD_FAILURE() << "A tree view and its model disagree: " << message;
            g_log_default_handler(domain, level, message, data);
        },
        nullptr);
}

}  // namespace

// Test discovery lists the tests at build time, where there is no display;
// the display is opened only to run them.
int main(int argc, char** argv) {
    gtk_disable_setlocale();
    std::setlocale(LC_ALL, "C.UTF-8");
    quenzo::testing::PrivateUserFolders user_folders;
    // Widgets such as the file chooser keep settings; tests never write the
    // user's.
    g_setenv("GSETTINGS_BACKEND", "memory", TRUE);
    ::testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
    use_display_of_resource();
    // Under ctest --parallel a connection to Xvfb is now and then refused
    // for a moment; a short retry keeps that from failing a test.
    bool opened = gtk_init_check(&argc, &argv);
    for (int tries = 0; !opened && tries < 50; ++tries) {
        g_usleep(100 * 1000);
        opened = gtk_init_check(&argc, &argv);
    }
    if (!opened) {
        std::fprintf(stderr, "GUI tests need a display: run them under xvfb-run -a\n");
        return 1;
    }
    Gtk::Main::init_gtkmm_internals();
    fail_on_model_view_disagreement();
    return RUN_ALL_TESTS();
}
