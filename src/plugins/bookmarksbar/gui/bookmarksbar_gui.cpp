/*
 * Shows the bookmarks of a notebook as a row of toggle buttons and ties that row to the main
 * window. The bar's list of page names is the master copy: adding, deleting, moving and replacing
 * change the list and then call reload, which rebuilds the buttons, sets the plus button's image
 * and, with saving on, writes the list to the state section. A rename changes its button in place
 * instead. The extension owns the bar, passes it page changes, preference changes and bookmark
 * keys, and has to apply the preferences once after construction, because that call builds the
 * first buttons.
 */
#include "plugins/bookmarksbar/gui/bookmarksbar_gui.h"

#include <gtkmm/checkmenuitem.h>
#include <gtkmm/label.h>
#include <gtkmm/menuitem.h>
#include <gtkmm/separatormenuitem.h>

#include <algorithm>
#include <stdexcept>

#include "base/i18n.h"
#include "base/log.h"
#include "gui/accessible.h"
#include "gui/actions.h"
#include "gui/clipboard.h"
#include "gui/widgets.h"
#include "notebook/notebook.h"
#include "plugins/bookmarksbar/bookmarksbar.h"

namespace quenzo::gui {

namespace {

const Logger bookmarks_log("quenzo.plugins.bookmarksbar");

// In milliseconds, as Glib::signal_timeout counts.
constexpr int BLINK_TIMEOUT = 300;

bool contains(const std::vector<std::string>& list, const std::string& name) {
    return std::find(list.begin(), list.end(), name) != list.end();
}

}  // namespace

// ---- IconsButton -------------------------------------------------------------------

IconsButton::IconsButton(const std::string& enabled_icon, const std::string& disabled_icon, bool relief,
                         Gtk::IconSize size) {
    enabled_image_.set_from_icon_name(enabled_icon, size);
    disabled_image_.set_from_icon_name(disabled_icon, size);
    // Both images are shown now, since a show_all on the button reaches only the one that is its
    // child at that moment.
    enabled_image_.show();
    disabled_image_.show();
    add(enabled_image_);
    set_alignment(0.5, 0.5);
    if (!relief) set_relief(Gtk::RELIEF_NONE);
    name_after_tooltip(*this);
}

IconsButton::~IconsButton() {
    // The timers capture this, so one that fired after the button is gone would use a dead object.
    for (sigc::connection& timer : blink_timers_) timer.disconnect();
}

void IconsButton::change_state(std::optional<bool> enabled) {
    const bool wanted = enabled.value_or(!enabled_);
    if (wanted == enabled_) return;
    // A button holds a single child, so the old image has to leave before the other one is added.
    remove();
    add(wanted ? enabled_image_ : disabled_image_);
    enabled_ = wanted;
}

void IconsButton::blink() {
    // Two blinks at 0 and 100 ms give: flipped, back, flipped at 300 ms, back at 400 ms. Each flip
    // is paired with one return, so the image ends as it began.
    change_state();
    // Every blink flips back on its own: cutting an earlier one short
    // would leave a double click with the image flipped.
    std::erase_if(blink_timers_, [](const sigc::connection& timer) { return !timer.connected(); });
    // Fired timers were dropped just before, which keeps the list from growing with every blink.
    // The new connection is kept for the destructor and for blinking().
    blink_timers_.push_back(Glib::signal_timeout().connect(
        [this] {
            change_state();
            // False ends the timeout after a single run.
            return false;
        },
        BLINK_TIMEOUT));
}

// ---- BookmarkButton ----------------------------------------------------------------

BookmarkButton::BookmarkButton(std::string page_name_, const std::string& label)
    : Gtk::ToggleButton(label, false), page_name(std::move(page_name_)) {
    // The tooltip keeps the full page name, whatever the label shows.
    set_tooltip_text(page_name);
    shorten_label();
}

void BookmarkButton::set_text(const std::string& label) {
    set_label(label);
    shorten_label();
}

void BookmarkButton::shorten_label() {
    // Setting the button's label makes a new label widget: without this a
    // long name would overflow the width the row gave the button.
    if (auto* child = dynamic_cast<Gtk::Label*>(get_child())) {
        // An underscore in a page name is to be shown as it is, not taken as a mnemonic mark.
        child->set_use_underline(false);
        child->set_ellipsize(Pango::ELLIPSIZE_MIDDLE);
    }
}

// ---- BookmarkBar -------------------------------------------------------------------

BookmarkBar::BookmarkBar(std::shared_ptr<Notebook> notebook, NavigationModel& navigation,
                         std::shared_ptr<ConfigDict> uistate, std::function<std::optional<Path>()> current_page)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL),
      notebook_(std::move(notebook)),
      navigation_(navigation),
      uistate_(std::move(uistate)),
      current_page_(std::move(current_page)),
      plus_button_("list-add", "list-remove", false) {
    plus_button_.set_tooltip_text(tr("Add bookmark/Show settings"));
    plus_button_.signal_clicked().connect([this] { add_new_page(); });
    // Button 3 is the right one. The final false puts this handler ahead of the button's default
    // handler, and returning true stops the event there.
    plus_button_.signal_button_release_event().connect(
        [this](GdkEventButton* event) {
            if (event->button != 3) return false;
            show_plus_menu(reinterpret_cast<GdkEvent*>(event));
            return true;
        },
        false);
    pack_start(plus_button_, false, false);
    pack_start(row_, true, true);

    uistate_->setdefault("show_full_page_name", Value(false));
    const Value stored = uistate_->setdefault("bookmarks", Value(ValueList{}));
    const Value stored_names = uistate_->setdefault("bookmarks_names", Value(ValueMap{}));
    if (stored.is_list()) {
        for (const Value& item : stored.as_list()) {
            // Page names in the list are unique: lookups by name, moving and the labels map rely
            // on it, so a repeated stored entry is dropped.
            if (!item.is_string() || contains(paths_, item.as_string())) continue;
            // A name that cannot be looked up costs only its own entry; the rest of the list still
            // loads.
            try {
                if (notebook_->get_page(Path(item.as_string()))->exists()) paths_.push_back(item.as_string());
            } catch (const std::exception& error) {
                bookmarks_log.debug("BookmarksBar: no page %s: %s", item.as_string(), error.what());
            }
        }
    }
    // Labels come after the paths, so a label whose page was dropped above is dropped with it.
    if (stored_names.is_map()) {
        for (const auto& [name, label] : stored_names.as_map()) {
            if (!contains(paths_, name)) continue;
            try {
                // A label of the wrong type takes the same way out as invalid UTF-8: it is logged
                // and the bookmark keeps its default label. The assignment evaluates its right
                // side first, so a throw leaves no empty entry in the map.
                if (!label.is_string()) throw Error("not a text");
                paths_names_[name] = bookmark_label_from_text(label.as_string());
            } catch (const std::exception&) {
                bookmarks_log.error("BookmarksBar: Error while loading path_names.");
            }
        }
    }
    connectto(*notebook_, "deleted-page", [this](const Path& path) { delete_bookmark(path.name()); });
}

// The notebook is shared and may outlive the bar, so the handler for deleted pages must be cut
// here.
BookmarkBar::~BookmarkBar() { disconnect_all(); }

// The pointers are good only until the next reload, which destroys all buttons and makes new ones.
std::vector<BookmarkButton*> BookmarkBar::buttons() {
    std::vector<BookmarkButton*> list;
    for (const auto& button : buttons_) list.push_back(button.get());
    return list;
}

bool BookmarkBar::show_full_page_name() const { return uistate_->get("show_full_page_name", Value(false)).truthy(); }

std::string BookmarkBar::default_label(const std::string& name) const {
    return show_full_page_name() ? name : Path(name).basename();
}

// Buttons already in the right state are skipped, so normally two change: the one of the page left
// and the one of the page entered. With no bookmark for the page, no button stays active.
void BookmarkBar::set_page(const Path& page) {
    for (const auto& button : buttons_) {
        const bool active = button->page_name == page.name();
        if (button->get_active() == active) continue;
        // In GTK 3 changing the state of a toggle button emits "clicked", just as a real click
        // does.
        button->clicked_handler.block();
        button->set_active(active);
        button->clicked_handler.unblock();
    }
}

void BookmarkBar::add_new_page(std::optional<Path> page) {
    if (!page) page = current_page_();
    // No current page, a page that does not exist and a failed lookup all end quietly, without a
    // blink.
    if (!page) return;
    try {
        if (!notebook_->get_page(*page)->exists()) return;
    } catch (const Error&) {
        return;
    }
    add_name(page->name());
}

bool BookmarkBar::add_name(const std::string& name) {
    // Tested before the maximum, so a page already in a full bar still gets the blink.
    if (contains(paths_, name)) {
        bookmarks_log.debug("BookmarksBar: path is already in the bar.");
        plus_button_.blink();
        return false;
    }
    // The test is against the present size, so lowering the maximum removes nothing: with 12
    // bookmarks and a new maximum of 10 all 12 stay, and only adding is refused. Until preferences
    // are applied there is no limit.
    if (max_bookmarks_ && int(paths_.size()) >= *max_bookmarks_) {
        bookmarks_log.debug("BookmarksBar: max number of bookmarks is achieved.");
        return false;
    }
    if (add_to_beginning_)
        paths_.insert(paths_.begin(), name);
    else
        paths_.push_back(name);
    reload();
    return true;
}

void BookmarkBar::delete_bookmark(const std::string& name) {
    // The notebook reports deleted pages whether they are bookmarked or not; the others stop here
    // without a reload.
    if (!contains(paths_, name)) return;
    // The name must not be a reference into the list, since erasing shifts the strings it would
    // point at. The label goes too, so that the map has entries only for bookmarked pages.
    std::erase(paths_, name);
    paths_names_.erase(name);
    reload();
}

void BookmarkBar::delete_all(bool ask) {
    if (!ask) {
        paths_.clear();
        paths_names_.clear();
        reload();
        return;
    }
    auto menu = std::make_unique<Gtk::Menu>();
    auto* item = Gtk::make_managed<Gtk::MenuItem>(tr("Do you want to delete all bookmarks?"));
    // Choosing the single item is the confirmation and comes back with ask off; closing the menu
    // deletes nothing.
    item->signal_activate().connect([this] { delete_all(false); });
    menu->append(*item);
    show_menu(std::move(menu), nullptr);
}

void BookmarkBar::change_bookmark(const std::string& old_name, std::optional<std::string> new_name) {
    if (!new_name) {
        if (std::optional<Path> page = current_page_()) {
            try {
                if (notebook_->get_page(*page)->exists()) new_name = page->name();
            } catch (const Error&) {
            }
        }
    }
    auto old_place = std::find(paths_.begin(), paths_.end(), old_name);
    // A page that is in the bar already is refused, as it would then appear twice.
    if (!new_name || contains(paths_, *new_name) || *new_name == old_name || old_place == paths_.end()) {
        plus_button_.blink();
        return;
    }
    *old_place = *new_name;
    // The custom label follows the bookmark to its new page. Inserting into a std::map leaves the
    // iterator valid, so the label can be read while the new entry is made.
    if (auto label = paths_names_.find(old_name); label != paths_names_.end()) {
        paths_names_[*new_name] = label->second;
        paths_names_.erase(old_name);
    }
    reload();
}

void BookmarkBar::move_bookmark(const std::string& first, const std::string& second, const std::string& side) {
    if (first == second || (side != "left" && side != "right")) return;
    // The first name may come from an earlier Copy whose bookmark has been removed since; then
    // nothing moves.
    if (!contains(paths_, first) || !contains(paths_, second)) return;
    std::erase(paths_, first);
    // The place is looked up after the erase, which shifts the positions. Moving A to the right of
    // C in A B C D leaves B C D, finds C at index 1, steps to 2 and inserts, giving B C A D.
    auto place = std::find(paths_.begin(), paths_.end(), second);
    if (side == "right") ++place;
    paths_.insert(place, first);
    reload();
}

void BookmarkBar::rename_bookmark(BookmarkButton& button) {
    const std::string full = button.page_name;
    const std::string short_name = Path(full).basename();
    const std::string label = button.get_label();
    // The label shown decides the direction: a button with its full or short page name takes a
    // label from the clipboard, one with a custom label goes back to the default.
    if (label == full || label == short_name) {
        std::string new_label;
        try {
            new_label = bookmark_label_from_text(Clipboard().get_text().value_or(""));
        } catch (const std::exception&) {
            bookmarks_log.error("BookmarksBar: Error while converting from buffer.");
        }
        // An empty clipboard, one with white space only, or text that failed to convert leaves the
        // bookmark as it was.
        if (!new_label.empty()) {
            paths_names_[full] = new_label;
            button.set_text(new_label);
        }
    } else {
        button.set_text(default_label(full));
        paths_names_.erase(full);
    }
    // There is no reload on this path, so the labels are stored here.
    if (save_) store_names();
}

// Runs once when the extension is built and again on each preference change. The save flag has to
// be set before the reload below, which tests it.
void BookmarkBar::apply_preferences(const ConfigDict& preferences) {
    save_ = preferences.get("save", Value(true)).truthy();
    add_to_beginning_ = preferences.get("add_bookmarks_to_beginning", Value(false)).truthy();
    if (save_) {
        // Switching saving on writes the bar as it is now, including bookmarks added while it was
        // off.
        store();
    } else {
        // Only the stored copy is emptied; the buttons and the list in memory stay.
        uistate_->set("bookmarks", Value(ValueList{}));
        uistate_->set("bookmarks_names", Value(ValueMap{}));
    }
    const int max = int(preferences.get("max_bookmarks", Value(15)).as_int());
    // The maximum starts unset, so the first call always differs and reloads; that fills the row
    // for the first time.
    if (max_bookmarks_ != max) {
        max_bookmarks_ = max;
        reload();
    }
}

void BookmarkBar::store() {
    ValueList list;
    for (const std::string& name : paths_) list.emplace_back(name);
    uistate_->set("bookmarks", Value(std::move(list)));
    store_names();
}

void BookmarkBar::store_names() {
    ValueMap names;
    for (const auto& [name, label] : paths_names_) names[name] = Value(label);
    uistate_->set("bookmarks_names", Value(std::move(names)));
}

void BookmarkBar::reload() {
    // Each button leaves the row before the clear destroys it.
    for (const auto& button : buttons_) row_.remove(*button);
    buttons_.clear();
    const std::optional<Path> current = current_page_();
    for (const std::string& name : paths_) {
        // A custom label wins over both forms of the page name, so the full-name setting changes
        // only bookmarks without one.
        auto found = paths_names_.find(name);
        auto button = std::make_unique<BookmarkButton>(name, found != paths_names_.end() ? found->second
                                                                                         : default_label(name));
        BookmarkButton* raw = button.get();
        // Marked before the handlers come: marking opens nothing.
        raw->set_active(current && current->name() == name);
        // The connection is kept in the button so that set_page can block it.
        raw->clicked_handler = raw->signal_clicked().connect([this, name] {
            navigation_.open_page(Path(name));
            // A click toggles the button; the page shown decides.
            if (std::optional<Path> page = current_page_()) set_page(*page);
        });
        raw->signal_button_release_event().connect(
            [this, raw](GdkEventButton* event) {
                if (event->button != 3) return false;
                show_bookmark_menu(*raw, event->x, reinterpret_cast<GdkEvent*>(event));
                return true;
            },
            false);
        // New buttons need their own show, because the extension's show_all on the bar runs before
        // the first reload.
        raw->show();
        row_.add(*raw);
        buttons_.push_back(std::move(button));
    }
    // The plus button shows its enabled image while there is room: with a maximum of 15, up to 14
    // bookmarks. It stays clickable at 15, as its menu is still needed.
    plus_button_.change_state(!(max_bookmarks_ && int(paths_.size()) >= *max_bookmarks_));
    if (save_) store();
}

std::string BookmarkBar::side_of(Gtk::Widget& button, double x) {
    int width = 0, height = 0;
    // The requested width is -1 when none was set; the allocated width is used then.
    button.get_size_request(width, height);
    if (width < 0) width = button.get_allocated_width();
    // Dividing by 2.0 keeps the half pixel: on a width of 81, x = 40 is left and x = 41 is right.
    // The exact middle counts as left.
    return x <= width / 2.0 ? "left" : "right";
}

void BookmarkBar::show_menu(std::unique_ptr<Gtk::Menu> menu, const GdkEvent* event) {
    // A menu item may open the next menu while its own menu still runs
    // its handler: the previous one stays until the one after.
    if (menu_) previous_menu_ = std::move(menu_);
    // The popup is still open after this method returns, so the bar keeps ownership of it.
    menu_ = std::move(menu);
    menu_->attach_to_widget(*this);
    menu_->show_all();
    popup_at_pointer_or_widget(*menu_, *this, event);
}

void BookmarkBar::show_bookmark_menu(BookmarkButton& button, double x, const GdkEvent* event) {
    // Name and side are copied for the items, which run later: the side is that of the click which
    // opened the menu, and a reload may have destroyed the button by then.
    const std::string name = button.page_name;
    const std::string side = side_of(button, x);
    const std::string label = button.get_label();
    // The same test as in rename_bookmark; the two must agree, or the item's text would promise
    // the opposite of what it does.
    const bool original = label == name || label == Path(name).basename();
    auto menu = std::make_unique<Gtk::Menu>();
    // Both helpers hold the local menu by reference, so they may be used only before it is moved
    // into show_menu.
    auto item = [&menu](const std::string& text, std::function<void()> run) {
        auto* entry = Gtk::make_managed<Gtk::MenuItem>(text);
        entry->signal_activate().connect(std::move(run));
        menu->append(*entry);
    };
    auto separator = [&menu] { menu->append(*Gtk::make_managed<Gtk::SeparatorMenuItem>()); };
    item(tr("Remove"), [this, name] { delete_bookmark(name); });
    item(tr("Remove All"), [this] { delete_all(true); });
    separator();
    // Copy keeps the page name inside the bar and does not touch the clipboard, which
    // rename_bookmark reads for labels.
    item(tr("Copy"), [this, name] { copied_ = name; });
    item(tr("Paste"), [this, name, side] {
        if (copied_) move_bookmark(*copied_, name, side);
    });
    separator();
    item(tr("Open in New Window"), [this, name] { navigation_.open_page(Path(name), std::nullopt, true); });
    separator();
    item(original ? tr("Set New Name") : tr("Back to Original Name"), [this, name] {
        // The button is searched by name when the item runs, not captured, because it may have
        // been replaced meanwhile.
        for (const auto& other : buttons_)
            if (other->page_name == name) {
                rename_bookmark(*other);
                return;
            }
    });
    item(tr("Set to Current Page"), [this, name] { change_bookmark(name); });
    show_menu(std::move(menu), event);
}

void BookmarkBar::show_plus_menu(const GdkEvent* event) {
    auto menu = std::make_unique<Gtk::Menu>();
    auto* item = Gtk::make_managed<Gtk::CheckMenuItem>(tr("Show full Page Name"));
    // Set before the handler is connected: in GTK 3 this emits "activate" when the state changes,
    // and the handler would then flip the stored setting just by opening the menu.
    item->set_active(show_full_page_name());
    item->signal_activate().connect([this] {
        uistate_->set("show_full_page_name", Value(!show_full_page_name()));
        reload();
    });
    menu->append(*item);
    show_menu(std::move(menu), event);
}

// ---- extension ---------------------------------------------------------------------

const ActionTable& BookmarksBarMainWindowExtension::class_action_table() {
    using Ext = BookmarksBarMainWindowExtension;
    // Built once, on first use. The accelerators are the declared defaults; on_key_press finds the
    // nine bookmark actions by these names, so its loop and the names must match.
    static const ActionTable table(
        "BookmarksBarMainWindowExtension",
        {
            action("bookmark_1", &Ext::bookmark<1>, {.accelerator = "<alt>1", .menuhints = "accelonly"}),
            action("bookmark_2", &Ext::bookmark<2>, {.accelerator = "<alt>2", .menuhints = "accelonly"}),
            action("bookmark_3", &Ext::bookmark<3>, {.accelerator = "<alt>3", .menuhints = "accelonly"}),
            action("bookmark_4", &Ext::bookmark<4>, {.accelerator = "<alt>4", .menuhints = "accelonly"}),
            action("bookmark_5", &Ext::bookmark<5>, {.accelerator = "<alt>5", .menuhints = "accelonly"}),
            action("bookmark_6", &Ext::bookmark<6>, {.accelerator = "<alt>6", .menuhints = "accelonly"}),
            action("bookmark_7", &Ext::bookmark<7>, {.accelerator = "<alt>7", .menuhints = "accelonly"}),
            action("bookmark_8", &Ext::bookmark<8>, {.accelerator = "<alt>8", .menuhints = "accelonly"}),
            action("bookmark_9", &Ext::bookmark<9>, {.accelerator = "<alt>9", .menuhints = "accelonly"}),
            toggle_action("toggle_show_bookmarks", &Ext::toggle_show_bookmarks,
                          {.label = tr("Bookmarks"), .accelerator = "F4", .menuhints = "view"}),
            action("add_bookmark", &Ext::add_bookmark,
                   {.label = tr("Add Bookmark"), .accelerator = "<alt>0", .menuhints = "page"}),
        },
        {&MainWindowExtension::class_action_table()});
    return table;
}

BookmarksBarMainWindowExtension::BookmarksBarMainWindowExtension(PluginClass& plugin, MainWindow& window_)
    : MainWindowExtension(plugin, window_) {
    const Value show_bar = uistate->setdefault("show_bar", Value(true));
    // The bar keeps a reference to the window's navigation and a callback into this extension, so
    // it must not outlive either.
    bar_ = std::make_unique<BookmarkBar>(window.notebook(), window.navigation(), uistate,
                                         [this]() -> std::optional<Path> {
                                             if (window.page()) return Path(window.page()->name());
                                             return std::nullopt;
                                         });
    page_changed_ = window.signal_page_changed().connect([this](const PagePtr& page) {
        if (bar_ && page) bar_->set_page(*page);
    });
    // Before the window's own handling: it tries mnemonics first, and the
    // editor's menus have some on the digits ("Heading _2"), which would
    // take Alt+1 ... Alt+5 away from the bookmarks.
    key_press_ = window.signal_key_press_event().connect(
        [this](GdkEventKey* event) { return on_key_press(event); }, false);
    bar_->show_all();
    // The stored visibility is restored through the toggle action, whose handler places the bar in
    // the window.
    get_toggle_action(*this, "toggle_show_bookmarks").call(show_bar.truthy());
    // Comes after the bar has read its stored bookmarks: with saving off this call empties the
    // stored lists, with saving on it writes them.
    bar_->apply_preferences(plugin.preferences());
    connectto(plugin.preferences(), "changed", [this](SignalEmitter&, SignalArgs) {
        if (bar_) bar_->apply_preferences(this->plugin().preferences());
    });
}

// The connections may have been cut by teardown already; disconnecting them again does nothing.
BookmarksBarMainWindowExtension::~BookmarksBarMainWindowExtension() {
    page_changed_.disconnect();
    key_press_.disconnect();
    disconnect_all();
}

void BookmarksBarMainWindowExtension::open_bookmark(std::size_t position) {
    // Positions start at 1, so position 3 opens index 2; 0 and positions past the end are ignored.
    if (!bar_ || position < 1 || position > bar_->paths().size()) return;
    window.open_page(Path(bar_->paths()[position - 1]));
}

bool BookmarksBarMainWindowExtension::on_key_press(const GdkEventKey* event) {
    // The key bindings as the user has them now (accelmap), not as declared.
    const Glib::RefPtr<Gtk::ActionGroup> group = get_gtk_actiongroup(*this);
    // The mask leaves only the modifiers that count for accelerators, so Num Lock or Caps Lock
    // does not spoil the match.
    const guint mods = event->state & gtk_accelerator_get_default_mod_mask();
    const guint keyval = gdk_keyval_to_lower(event->keyval);
    for (std::size_t position = 1; position <= 9; ++position) {
        const Glib::RefPtr<Gtk::Action> action = group->get_action("bookmark_" + std::to_string(position));
        GtkAccelKey key;
        // The key is filled only when the lookup succeeds, so it is read last. A key of 0 means
        // that the action has no binding now.
        if (!action || !gtk_accel_map_lookup_entry(action->get_accel_path().c_str(), &key) || key.accel_key == 0)
            continue;
        if (gdk_keyval_to_lower(key.accel_key) == keyval && guint(key.accel_mods) == mods) {
            open_bookmark(position);
            // The key counts as handled even when the bar has no bookmark at that position, so it
            // does not go on to the mnemonics.
            return true;
        }
    }
    return false;
}

void BookmarksBarMainWindowExtension::toggle_show_bookmarks(bool active) {
    if (!bar_) return;
    // The flag keeps a repeated call from adding the bar twice or removing it when it is not
    // there.
    if (active && !in_window_) {
        window.add_center_bar(*bar_);
        in_window_ = true;
    } else if (!active && in_window_) {
        remove_bar();
    }
    uistate->set("show_bar", Value(active));
}

void BookmarksBarMainWindowExtension::add_bookmark() {
    if (bar_) bar_->add_new_page();
}

void BookmarksBarMainWindowExtension::remove_bar() {
    if (!bar_ || !in_window_) return;
    try {
        // This takes the bar out of the window but does not destroy it, so it can be added again
        // with its bookmarks intact.
        window.remove(*bar_);
    } catch (const std::invalid_argument&) {
        // Not in the window any more.
    }
    in_window_ = false;
}

// The signals are cut first so that none reaches a bar being taken apart, and the bar leaves the
// window before it is destroyed. It goes through remove_bar, not the toggle, so closing does not
// store the bar as hidden.
void BookmarksBarMainWindowExtension::teardown() {
    page_changed_.disconnect();
    key_press_.disconnect();
    remove_bar();
    bar_.reset();
}

void add_bookmarksbar_gui_extensions(PluginRegistry& registry) {
    // Registered under the same key as the descriptor, which joins the window part to the plugin's
    // entry.
    registry.add_extension_classes(BOOKMARKSBAR_PLUGIN_KEY, {ExtensionClass::of<BookmarksBarMainWindowExtension>()});
}

}  // namespace quenzo::gui
