#pragma once
// A main window on a small notebook ("Demo": Home, A, C), with the menu
// definitions of the repository. Page windows it opened are closed and the
// window is gone before the notebook's folder goes. Key bindings a test
// changes (change_key_binding) are put back after it: the toolkit keeps one
// map of them per process, which the next test's window would take over.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/process.h"
#include "gui/dialog_driver.h"
#include "config/basedirs.h"
#include "gui/mainwindow/mainwindow.h"
#include "gui/mainwindow/pagewindow.h"
#include "notebook/main_loop.h"
#include "notebook/notebook_fixtures.h"
#include "plugins/key_events.h"

namespace quenzo::testing {

class MainWindowFixture : public NotebookFixture {
protected:
    void SetUp() override {
        NotebookFixture::SetUp();
        set_quenzo_executable((source_dir() / "quenzo").string());
        set_basedirs();
        dir.write("notebook.quenzo", "[Notebook]\nname=Demo\nhome=Home\nshared=False\n");
        write_page("Home", "Home page\n");
        write_page("A", "Page A\n");
        write_page("C", "Page C\n");
    }
    void TearDown() override {
        restore_key_bindings();
        for (gui::PageWindow* page_window : gui::PageWindow::page_windows()) page_window->hide();
        run_pending_events();
        window.reset();
        notebook.reset();
        NotebookFixture::TearDown();
    }

    gui::MainWindow& make_window(std::optional<Path> page = std::nullopt) {
        if (!notebook) open();
        window = std::make_unique<gui::MainWindow>(notebook, page);
        window->show_all();
        run_pending_events();
        return *window;
    }

    std::string shown() const { return window->page() ? window->page()->name() : std::string(); }

    // A key pressed in the window as the user presses it, and what it sets
    // off.
    void press(guint keyval, guint state = 0) {
        send_key_press(*window, window->get_window(), keyval, state);
        run_pending_events();
    }
    // Writes the page and opens it in the window.
    void show_new_page(const std::string& name, const std::string& text) {
        write_page(name, text);
        ASSERT_TRUE(window->open_page(Path(name)));
        run_pending_events();
    }
    // Saves with the key; the body of the page's file then.
    std::string save_and_read(const std::string& name) {
        press(GDK_KEY_s, GDK_CONTROL_MASK);
        return body(encode_filename(name) + ".txt");
    }
    // The pencil turned off (or on) in the View menu, as the user does.
    bool toggle_editable_from_the_menu() {
        return activate_menu_item(window->uimanager, "/menubar/view_menu/toggle_editable");
    }
    // Closes the window with its key, answering every dialog that shows
    // meanwhile with Cancel; returns how many showed.
    int close_counting_dialogs() {
        return gui::testing::dialogs_shown_during([this] { press(GDK_KEY_w, GDK_CONTROL_MASK); });
    }

    // Binds `key` to the action of `accel_path`, taking it from any other
    // action, for this test only.
    bool change_key_binding(const std::string& accel_path, guint key, Gdk::ModifierType mods) {
        if (!bindings_before_) bindings_before_ = key_bindings();
        return Gtk::AccelMap::change_entry(accel_path, key, mods, true);
    }

    std::unique_ptr<gui::MainWindow> window;

private:
    using KeyBindings = std::map<std::string, std::pair<guint, GdkModifierType>>;
    static KeyBindings key_bindings() {
        KeyBindings bindings;
        gtk_accel_map_foreach_unfiltered(&bindings, [](gpointer data, const gchar* path, guint key,
                                                       GdkModifierType mods, gboolean) {
            (*static_cast<KeyBindings*>(data))[path] = {key, mods};
        });
        return bindings;
    }
    // All changed ones are let go first, so that none takes its key back
    // from another that still holds it.
    void restore_key_bindings() {
        if (!bindings_before_) return;
        const KeyBindings before = *std::exchange(bindings_before_, std::nullopt);
        const KeyBindings now = key_bindings();
        std::vector<std::pair<std::string, std::pair<guint, GdkModifierType>>> changed;
        for (const auto& [path, binding] : before) {
            auto current = now.find(path);
            if (current != now.end() && current->second != binding) changed.emplace_back(path, binding);
        }
        for (const auto& [path, binding] : changed) gtk_accel_map_change_entry(path.c_str(), 0, GdkModifierType(0), FALSE);
        for (const auto& [path, binding] : changed)
            gtk_accel_map_change_entry(path.c_str(), binding.first, binding.second, FALSE);
    }
    std::optional<KeyBindings> bindings_before_;
};

}  // namespace quenzo::testing
