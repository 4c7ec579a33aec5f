#include <gtest/gtest.h>
#include <gtkmm/main.h>

#include <clocale>
#include <cstdio>

#include "support/private_user_folders.h"

// Test discovery lists the tests at build time, where there is no display;
// the display is opened only to run them.
int main(int argc, char** argv) {
    gtk_disable_setlocale();
    std::setlocale(LC_ALL, "C.UTF-8");
    quenzo::testing::PrivateUserFolders user_folders;
    ::testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
    // Under load the X server now and then refuses a connection; another
    // try a moment later gets through.
    bool opened = false;
    for (int attempt = 0; attempt < 10 && !(opened = gtk_init_check(&argc, &argv)); ++attempt)
        g_usleep(200 * 1000);
    if (!opened) {
        std::fprintf(stderr, "GUI tests need a display: run them under xvfb-run -a\n");
        return 1;
    }
    Gtk::Main::init_gtkmm_internals();
    return RUN_ALL_TESTS();
}
