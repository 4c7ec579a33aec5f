#pragma once
// The bookmarks bar: a plus button that bookmarks the current page, then a
// scrolling row with one toggle button per bookmark. A bookmark opens with
// a click or Alt and its position; its context menu removes it, moves it
// (copy on one, paste on the left or right half of another), opens it in
// a page window, gives it a short label from the clipboard or points it at
// the current page. The button of the current page is active; marking it
// blocks the click handler, so marking never opens a page.
//
// The list, the labels and the bar's visibility are kept per notebook in
// the "BookmarksBarPlugin" state section; with the preference "save" off
// the stored list is emptied and the bookmarks last until the window
// closes. Bookmarks of deleted pages go at once; moved pages are not
// followed.
//
// Main thread only.

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/image.h>
#include <gtkmm/menu.h>
#include <gtkmm/togglebutton.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/configdict.h"
#include "gui/mainwindow/mainwindow.h"
#include "gui/scrolledhbox.h"
#include "notebook/path.h"
#include "pluginframework/plugin.h"
#include "signals/signals.h"

namespace quenzo::gui {

// A button showing one of two images, enabled or disabled, without ever
// becoming insensitive: it keeps receiving clicks for its menu.
class IconsButton : public Gtk::Button {
public:
    IconsButton(const std::string& enabled_icon, const std::string& disabled_icon, bool relief = true,
                Gtk::IconSize size = Gtk::ICON_SIZE_BUTTON);
    ~IconsButton() override;

    bool enabled() const { return enabled_; }
    // Shows the image of that state; no state flips it.
    void change_state(std::optional<bool> enabled = std::nullopt);
    // Flips the image, and back after 300 ms.
    void blink();
    // Whether a blink has still to flip back.
    bool blinking() const {
        return std::ranges::any_of(blink_timers_, [](const sigc::connection& timer) { return timer.connected(); });
    }

private:
    Gtk::Image enabled_image_;
    Gtk::Image disabled_image_;
    bool enabled_ = true;
    std::vector<sigc::connection> blink_timers_;
};

class BookmarkButton : public Gtk::ToggleButton {
public:
    BookmarkButton(std::string page_name, const std::string& label);
    const std::string page_name;
    sigc::connection clicked_handler;
    // A new label, shortened in the middle like the first one.
    void set_text(const std::string& label);

private:
    void shorten_label();
};

class BookmarkBar : public Gtk::Box, public ConnectorMixin {
public:
    // `current_page` gives the page shown, if any.
    BookmarkBar(std::shared_ptr<Notebook> notebook, NavigationModel& navigation, std::shared_ptr<ConfigDict> uistate,
                std::function<std::optional<Path>()> current_page);
    ~BookmarkBar() override;

    // The bookmarked page names in bar order, and custom labels by name.
    const std::vector<std::string>& paths() const { return paths_; }
    const std::map<std::string, std::string>& paths_names() const { return paths_names_; }
    std::vector<BookmarkButton*> buttons();
    IconsButton& plus_button() { return plus_button_; }
    ScrolledHBox& row() { return row_; }

    // Marks the button of the page without opening anything.
    void set_page(const Path& page);
    // Bookmarks the page (default: the current page) when it exists.
    void add_new_page(std::optional<Path> page = std::nullopt);
    // Refused (false) when bookmarked already (the plus button blinks) or
    // when the maximum is reached.
    bool add_name(const std::string& name);
    void delete_bookmark(const std::string& name);
    // With `ask` a menu at the pointer asks first.
    void delete_all(bool ask);
    // Puts `new_name` (default: the current page) in the place of
    // `old_name`, with its label; otherwise the plus button blinks.
    void change_bookmark(const std::string& old_name, std::optional<std::string> new_name = std::nullopt);
    // Moves `first` just before ("left") or after ("right") `second`.
    void move_bookmark(const std::string& first, const std::string& second, const std::string& side);
    // A label from the clipboard, or back to the page name.
    void rename_bookmark(BookmarkButton& button);
    // Plugin preferences: "save", "add_bookmarks_to_beginning",
    // "max_bookmarks".
    void apply_preferences(const ConfigDict& preferences);
    void reload();

    // "left" or "right": which half of the button the pointer's x is on.
    static std::string side_of(Gtk::Widget& button, double x);
    // The context menu of a bookmark, for a pointer at x on it.
    void show_bookmark_menu(BookmarkButton& button, double x, const GdkEvent* event);
    void show_plus_menu(const GdkEvent* event);
    Gtk::Menu* menu() const { return menu_.get(); }
    const std::optional<std::string>& copied_bookmark() const { return copied_; }

private:
    bool show_full_page_name() const;
    std::string default_label(const std::string& name) const;
    void store();
    void store_names();
    void show_menu(std::unique_ptr<Gtk::Menu> menu, const GdkEvent* event);

    std::shared_ptr<Notebook> notebook_;
    NavigationModel& navigation_;
    std::shared_ptr<ConfigDict> uistate_;
    std::function<std::optional<Path>()> current_page_;
    bool save_ = false;
    bool add_to_beginning_ = false;
    std::optional<int> max_bookmarks_;
    IconsButton plus_button_;
    ScrolledHBox row_;
    std::optional<std::string> copied_;
    std::vector<std::string> paths_;
    std::map<std::string, std::string> paths_names_;
    std::vector<std::unique_ptr<BookmarkButton>> buttons_;
    std::unique_ptr<Gtk::Menu> menu_;
    std::unique_ptr<Gtk::Menu> previous_menu_;
};

class BookmarksBarMainWindowExtension : public MainWindowExtension {
    QUENZO_ACTIONS(BookmarksBarMainWindowExtension)
public:
    BookmarksBarMainWindowExtension(PluginClass& plugin, MainWindow& window);
    ~BookmarksBarMainWindowExtension() override;

    // Opens the bookmark at that position (1-based), if any.
    void open_bookmark(std::size_t position);
    template <std::size_t N>
    void bookmark() {
        open_bookmark(N);
    }
    void toggle_show_bookmarks(bool active);
    void add_bookmark();

    BookmarkBar* bar() const { return bar_.get(); }

protected:
    void teardown() override;

private:
    void remove_bar();
    // Alt and a digit, as bound now: opens that bookmark.
    bool on_key_press(const GdkEventKey* event);

    std::unique_ptr<BookmarkBar> bar_;
    bool in_window_ = false;
    sigc::connection page_changed_;
    sigc::connection key_press_;
};

void add_bookmarksbar_gui_extensions(PluginRegistry& registry);

}  // namespace quenzo::gui
