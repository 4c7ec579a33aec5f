#pragma once
// A main window on a small notebook ("Demo": Home, A, C), with the menu
// definitions of the repository. Page windows it opened are closed and the
// window is gone before the notebook's folder goes.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "base/process.h"
#include "config/basedirs.h"
#include "gui/mainwindow/mainwindow.h"
#include "gui/mainwindow/pagewindow.h"
#include "notebook/main_loop.h"
#include "notebook/notebook_fixtures.h"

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

    std::unique_ptr<gui::MainWindow> window;
};

}  // namespace quenzo::testing
