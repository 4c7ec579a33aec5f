#pragma once
// Puts the main window into the GUI application: from the call on, every
// notebook the application opens gets a MainWindow, whose requests to open
// another notebook or the manual go back to the application.

#include <memory>
#include <optional>
#include <string>

#include "gui/mainwindow/application.h"
#include "gui/mainwindow/mainwindow.h"

namespace quenzo::gui {

// The main window as the application sees it.
class ApplicationWindowAdapter : public ApplicationMainWindow {
public:
    ApplicationWindowAdapter(const std::shared_ptr<Notebook>& notebook, const std::optional<Path>& page,
                             const std::optional<std::string>& geometry);

    MainWindow& window() { return window_; }

    Gtk::Window& toplevel() override { return window_; }
    std::shared_ptr<Notebook> notebook() const override { return window_.notebook(); }
    bool open_page(const Path& path, const std::optional<std::string>& anchor = std::nullopt) override;
    void toggle_fullscreen(bool show) override;
    bool check_and_update_index(bool update_only) override;
    bool hides_on_close() const override { return window_.hideonclose; }

private:
    MainWindow window_;
};

// Installs the factory; once at start-up, before the first window.
void install_main_window_factory();

}  // namespace quenzo::gui
