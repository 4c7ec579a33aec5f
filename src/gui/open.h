#pragma once
// Every hand-over of a file, a folder or a URL to another program: the
// desktop's default application for its type, else the platform's opener
// (folders and files), e-mail client ("mailto:") or web browser. Programs
// are started in the background; a non-zero exit is shown to the user
// unless the caller watches the exit itself. Also the themed icon and the
// description of a file type, and the "Open With" menu of file links.
//
// Arguments are file paths or URL texts, never shell text: programs start
// from argument vectors.

#include <gdkmm/pixbuf.h>
#include <gtkmm/menu.h>
#include <gtkmm/menuitem.h>

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "applications/applications.h"
#include "base/error.h"
#include "gui/desktopentry.h"
#include "newfs/filepath.h"

namespace quenzo {
class ConfigFile;
}

namespace quenzo::gui {

// A widget reference that turns null when the widget is destroyed, for
// callbacks that may outlive the widget they were given.
class WeakWidget {
public:
    explicit WeakWidget(Gtk::Widget* widget);
    ~WeakWidget();
    WeakWidget(const WeakWidget&) = delete;
    WeakWidget& operator=(const WeakWidget&) = delete;
    Gtk::Widget* get() const;

private:
    GWeakRef ref_;
};

// A type was forced and the desktop knows no application for it.
class NoApplicationFoundError : public Error {
public:
    explicit NoApplicationFoundError(const std::string& mimetype);
    const char* class_name() const noexcept override { return "NoApplicationFoundError"; }
};

// The preference (section "Application" of "preferences.conf") that lets
// missing folders be made without asking.
inline constexpr const char* ALWAYS_CREATE_MISSING_DIRS = "always_create_missing_dirs";

// A setting of this module that the preferences dialog shows.
struct UiPreference {
    std::string key;
    std::string type;  // an input-form field type
    std::string category;
    std::string label;
    bool default_value;
};
// The settings of this module, for the preferences dialog.
const std::vector<UiPreference>& ui_preferences();

// Opens a file with the default application of its type (or of the given
// type), a folder in the file browser. FileNotFoundError when it is
// missing; NoApplicationFoundError when a forced type has no application.
// `callback` gets the program's exit status (where it can report one);
// without it a failed exit shows "Could not open: %s".
void open_file(Gtk::Widget* parent, const FilePath& file, const std::optional<std::string>& mimetype = std::nullopt,
               Application::ExitCallback callback = {});
void open_folder(Gtk::Widget* parent, const FilePath& folder);
// Opens the folder, creating it first when missing (asking the user unless
// the preference says always).
void open_folder_prompt_create(Gtk::Widget* parent, const FilePath& folder);
// Opens a URL by its scheme; a bare "www." address as "http://".
// std::invalid_argument "Not an URL: %s" for anything else.
void open_url(Gtk::Widget* parent, const std::string& url);
// Opens the file in an outside application and blocks in a message dialog
// until editing is over: the program exits after changing the file, or the
// user closes the dialog. With `istextfile` the "text/plain" application
// edits it.
void edit_file(Gtk::Widget* parent, const FilePath& file, bool istextfile = false);
// edit_file for the user's copy of a configuration file, made first.
void edit_config_file(Gtk::Widget* parent, const ConfigFile& file);

// The type of a file, or "x-scheme-handler/<scheme>" of a URL; none when it
// cannot be told.
std::optional<std::string> get_mimetype(const std::variant<FilePath, std::string>& file_or_url);
// The desktop's icon for the file's type at a size in pixels, or null.
Glib::RefPtr<Gdk::Pixbuf> get_mime_icon(const FilePath& file, int size);
// The human description of a type from the shared MIME database, in the
// user's language where there is one; none when unknown.
std::optional<std::string> get_mime_description(const std::string& mimetype);

// A menu item that starts one application on the menu's file or URL.
class DesktopEntryMenuItem : public Gtk::MenuItem {
public:
    explicit DesktopEntryMenuItem(std::shared_ptr<const DesktopEntryDict> entry);
    const std::shared_ptr<const DesktopEntryDict>& entry() const { return entry_; }

private:
    std::shared_ptr<const DesktopEntryDict> entry_;
};

// The "Open With" submenu of a file or URL: its applications, then
// "Customize..." to choose the default.
class OpenWithMenu : public Gtk::Menu {
public:
    static constexpr const char* CUSTOMIZE = "Customize...";
    // `mimetype` when the caller knows it (looking it up again is slow).
    OpenWithMenu(Gtk::Widget* widget, std::variant<FilePath, std::string> file_or_url,
                 std::optional<std::string> mimetype = std::nullopt);
    const std::string& mimetype() const { return mimetype_; }

private:
    void on_customize();
    std::variant<FilePath, std::string> file_;
    std::string mimetype_;
    std::shared_ptr<WeakWidget> window_;
};

}  // namespace quenzo::gui
