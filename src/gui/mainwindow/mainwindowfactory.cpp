/*
 * Wraps a MainWindow in an adapter that forwards the application's calls to it, and registers the
 * lambda that builds one adapter for each request. The window receives hooks at construction, so
 * an open request inside it travels back to the running application without the window naming that
 * class.
 */
#include "gui/mainwindow/mainwindowfactory.h"

#include "gui/actions.h"
#include "gui/mainwindow/uiactions.h"

namespace quenzo::gui {

namespace {

// The instance is looked up at each call, so a hook built early finds the application current when
// it fires; with none, Error is thrown.
QuenzoGtkApplication& application() {
    auto* application = QuenzoGtkApplication::instance();
    if (!application) throw Error("No application to open it");
    return *application;
}

// The lambdas capture nothing, so they can be stored in the window without tying it to an object's
// lifetime.
MainWindowHooks application_hooks() {
    return {
        .open_notebook =
            [](const std::string& location, const std::optional<std::string>& pagelink) {
                application().open_notebook(location, pagelink);
            },
        .open_manual = [](const std::optional<std::string>& pagelink) { application().open_manual(pagelink); },
    };
}

}  // namespace

ApplicationWindowAdapter::ApplicationWindowAdapter(const std::shared_ptr<Notebook>& notebook,
                                                   const std::optional<Path>& page,
                                                   const std::optional<std::string>& geometry)
    : window_(notebook, page, geometry, application_hooks()) {}

bool ApplicationWindowAdapter::open_page(const Path& path, const std::optional<std::string>& anchor) {
    return window_.open_path(path, anchor);
}

void ApplicationWindowAdapter::toggle_fullscreen(bool show) {
    get_toggle_action(window_, "toggle_fullscreen").call(show);
}

bool ApplicationWindowAdapter::check_and_update_index(bool update_only) {
    return window_.uiactions().check_and_update_index(update_only);
}

void install_main_window_factory() {
    set_main_window_factory([](const std::shared_ptr<Notebook>& notebook, const std::optional<Path>& page,
                               const std::optional<std::string>& geometry) -> std::unique_ptr<ApplicationMainWindow> {
        return std::make_unique<ApplicationWindowAdapter>(notebook, page, geometry);
    });
}

}  // namespace quenzo::gui
