/*
 * Runs the main window of a notebook: it builds the bars and the page view, opens pages, keeps the
 * window's state and closes. Every way to open a page ends in open_target(), which stores the
 * shown page first and then moves the history, the view, the buttons and the title to the new one.
 * init_uistate() applies the stored size and place once, and save_uistate() writes them back on
 * page changes and on closing. Signals of the notebook and its index lead back into the same
 * methods when pages move or go, or need indexing again.
 */
#include "gui/mainwindow/mainwindow.h"

#include <gtkmm/accelmap.h>
#include <gtkmm/box.h>
#include <gtkmm/separatortoolitem.h>
#include <gtkmm/settings.h>

#include <memory>
#include <stdexcept>
#include <utility>

#include "base/errors_report.h"
#include "base/i18n.h"
#include "base/log.h"
#include "config/bookkeeping.h"
#include "config/manager.h"
#include "gui/actions.h"
#include "gui/errordialog.h"
#include "gui/mainwindow/customtoolsui.h"
#include "gui/mainwindow/openpagedialog.h"
#include "gui/mainwindow/pagewindow.h"
#include "gui/mainwindow/uiactions.h"
#include "gui/mainwindow/windowmenus.h"
#include "gui/mainwindow/windowpreferences.h"
#include "gui/messagedialogs.h"
#include "gui/pageview/insertedobjectui.h"
#include "notebook/import_files.h"
#include "notebook/index/index.h"
#include "notebook/index/pages.h"
#include "notebook/operations.h"
#include "pluginframework/manager.h"

// Holds up to the matching end marker on the last line, so the deprecated toolkit calls in between
// give no compiler warnings.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

namespace quenzo::gui {

namespace {

const Logger mainwindow_log("quenzo.gui.mainwindow");

// Takes a list of exactly two integers: {600, 450} gives (600, 450), while two nulls, the default
// of "windowpos", give nullopt. The callers then leave the window as it is.
std::optional<std::pair<int, int>> int_pair(const Value& value) {
    if (!value.is_list() || value.as_list().size() != 2) return std::nullopt;
    const auto& items = value.as_list();
    if (!items[0].is_int() || !items[1].is_int()) return std::nullopt;
    return std::make_pair(int(items[0].as_int()), int(items[1].as_int()));
}

// The key bindings in the toolkit's file format, as its own save writes
// them. Written here through the file layer, as every other file is: the
// toolkit's save empties the file first and ignores a full disk, which
// loses every binding the user made.
std::string accel_map_text() {
    // The program name may be null, and a std::string must not be built from a null pointer.
    const char* program = g_get_prgname();
    std::string text = "; " + std::string(program ? program : "") +
                       " GtkAccelMap rc-file         -*- scheme -*-\n"
                       "; this file is an automated accelerator map dump\n;\n";
    // The lambda captures nothing, so that it converts to the C callback; the text reaches it
    // through the data pointer.
    gtk_accel_map_foreach(&text, [](gpointer data, const gchar* path, guint key, GdkModifierType mods,
                                    gboolean changed) {
        // Escapes quotes and backslashes, which would otherwise end or change the quoted string.
        // g_strescape() returns new memory, freed here by the unique_ptr.
        const auto escaped = [](const gchar* raw) {
            std::unique_ptr<gchar, decltype(&g_free)> escaped(g_strescape(raw, nullptr), &g_free);
            return std::string(escaped.get());
        };
        // An entry the user has not changed is written as a comment, with "; " in front. Loading
        // skips it, so the program's own default stays in force for that action.
        std::unique_ptr<gchar, decltype(&g_free)> name(gtk_accelerator_name(key, mods), &g_free);
        *static_cast<std::string*>(data) += std::string(changed ? "" : "; ") + "(gtk_accel_path \"" + escaped(path) +
                                            "\" \"" + escaped(name.get()) + "\")\n";
    });
    return text;
}

// The user's key bindings: loaded on the first window's first show, written
// back whenever one changes, to the file the configuration names then (a
// process may follow another configuration folder later, tests do).
void follow_accelmap() {
    static bool followed = false;
    // The accelerator map belongs to the whole process, so further windows neither load it again
    // nor connect a second handler.
    if (std::exchange(followed, true)) return;
    auto file = ConfigManager().get_config_file("accelmap")->file();
    if (file->exists()) Gtk::AccelMap::load(file->path());
    // Connected after the load, as loading bindings changes the map as well and would write the
    // file back at once.
    g_signal_connect(gtk_accel_map_get(), "changed",
                     G_CALLBACK(+[](GtkAccelMap*, gchar* accel_path, guint, GdkModifierType, gpointer) {
                         // The handler is called from C code, which a C++ exception must not pass
                         // through.
                         guard_callback("Exception while saving the key bindings", [accel_path] {
                             mainwindow_log.debug("Accelerator changed for %s", std::string(accel_path));
                             const ConfigFilePtr target = ConfigManager().get_config_file("accelmap");
                             // The text is made inside the write step and holds the whole map, not
                             // just the binding that changed.
                             bookkeeping_writes().write(target->file()->path(), tr("the key bindings"),
                                                        [&] { target->write(accel_map_text()); });
                         });
                     }),
                     nullptr);
}

}  // namespace

// ---- NotebookView ----------------------------------------------------------------

const ActionTable& NotebookView::class_action_table() {
    // Adds no commands; the page view's table is passed on as the base.
    static const ActionTable table("NotebookView", {}, {&PageView::class_action_table()});
    return table;
}

NotebookView::NotebookView(std::shared_ptr<Notebook> notebook, NavigationModel& navigation)
    : PageView(std::move(notebook), navigation) {
    // The bases of the plain page view are kept and one is added, so extensions made for either
    // kind apply to this view.
    auto bases = extension_bases();
    bases.push_back(ExtensionBaseType::of<NotebookViewExtension>());
    set_extension_bases(std::move(bases));
}

NotebookView::~NotebookView() = default;

// ---- MainWindow ------------------------------------------------------------------

struct MainWindow::Target {
    // The name to open, filled in even when `page` is given, since the history is fed from it.
    Path path;
    // Null when open_target() has to ask the notebook for the page.
    PagePtr page;
    // Set when the page is opened from the history: the position moves to this entry and nothing
    // is appended.
    HistoryPathPtr entry;
    // The page is then appended to the history as a RecentPath; not looked at when `entry` is set.
    bool recent = false;
};

const ActionTable& MainWindow::class_action_table() {
    const std::string primary = PRIMARY_MODIFIER_STRING;
    // Built on the first call and shared by all windows, so nothing in it may depend on one
    // window.
    static const ActionTable table(
        "MainWindow",
        {
            action("close", &MainWindow::close, {.label = "_Close", .accelerator = primary + "W"}),
            toggle_action("toggle_menubar", &MainWindow::toggle_menubar, {.label = "Menubar", .init = true}),
            action("show_jump_to", &MainWindow::show_jump_to, {.label = "_Jump To...", .accelerator = primary + "J"}),
            action("open_page_back", &MainWindow::open_page_back,
                   {.label = "_Back", .accelerator = "<alt>Left", .verb_icon = "go-previous-symbolic",
                    .alt_accelerator = "XF86Back", .tooltip = "Go back"}),
            action("open_page_forward", &MainWindow::open_page_forward,
                   {.label = "_Forward", .accelerator = "<alt>Right", .verb_icon = "go-next-symbolic",
                    .alt_accelerator = "XF86Forward", .tooltip = "Go forward"}),
            action("open_page_parent", &MainWindow::open_page_parent, {.label = "_Parent", .accelerator = "<alt>Up"}),
            action("open_page_child", &MainWindow::open_page_child, {.label = "_Child", .accelerator = "<alt>Down"}),
            action("open_page_previous", &MainWindow::open_page_previous,
                   {.label = "_Previous in Index", .accelerator = "<alt>Page_Up"}),
            action("open_page_next", &MainWindow::open_page_next,
                   {.label = "_Next in Index", .accelerator = "<alt>Page_Down"}),
            action("open_page_home", &MainWindow::open_page_home,
                   {.label = "_Home", .accelerator = "<alt>Home", .verb_icon = "go-home-symbolic",
                    .tooltip = "Go to home page"}),
        },
        {&WindowBaseMixin::class_action_table()});
    return table;
}

// The order of the steps matters: navigation, state and history come first, then the view, the
// action groups and the menus that name their actions, then the signal handlers, and only then the
// first page. Opening a page uses all of these. Extensions are registered after that and so find a
// page in the view.
MainWindow::MainWindow(std::shared_ptr<Notebook> notebook, std::optional<Path> page,
                       std::optional<std::string> geometry, MainWindowHooks hooks)
    : WindowBaseMixin(std::move(notebook)),
      Extendable({ExtensionBaseType::of<MainWindowExtension>()}),
      geometry_(std::move(geometry)),
      hooks_(std::move(hooks)) {
    navigation_ = std::make_unique<NavigationModel>(*this);

    preferences = ConfigManager().preferences()->section("GtkInterface");
    define_window_preferences(*preferences);
    connectto(*preferences, "changed", [this](SignalEmitter&, SignalArgs) { on_preferences_changed(); });
    // setdefault() gives the value in force, so a stored true keeps the toolkit's setting as it
    // is.
    if (!preferences->setdefault("gtk_bell", false).as_bool())
        Gtk::Settings::get_default()->property_gtk_error_bell() = false;

    // The window manager's close request runs close(); see on_delete_event.
    uistate = notebook_->state().section("MainWindow");
    // Two nulls stand for no known place: int_pair() refuses them and the window is not moved.
    uistate->setdefault("windowpos", ValueList{Value(), Value()}, value_is_coord);
    uistate->setdefault("windowsize", ValueList{600, 450}, value_is_coord);
    uistate->setdefault("windowmaximized", false);
    uistate->setdefault("readonly", false);

    // Needed before open_first_page(), which asks it for the page shown last.
    history_ = std::make_unique<History>(*notebook_, &notebook_->state());

    init_uimanager();
    // An empty bar, so that the widget exists and can be placed now. "menubar.xml" is merged into
    // it further down, once the action groups are in.
    uimanager->add_ui_from_string("<ui><menubar name='menubar'/></ui>");
    menubar = uimanager->get_widget("/menubar");
    add_bar(*menubar, "top");

    pageview_ = std::make_unique<NotebookView>(notebook_, *navigation_);
    signal_readonly_changed().connect([this](bool readonly) { pageview_->set_readonly(readonly); });
    add(*pageview_);
    write_failure_notice_ = std::make_unique<WriteFailureNotice>(notebook_->index().get(), notebook_->bookkeeping(),
                                                                 bookkeeping_writes());
    add_center_bar(*write_failure_notice_);

    // Called by hand for the values already stored, as the handler connected above waits for a
    // change.
    on_preferences_changed();
    // Both defaults lie above 3, the range on_button_press_event() checks for these keys.
    preferences->setdefault("mouse_nav_button_back", 8);
    preferences->setdefault("mouse_nav_button_forw", 9);

    // There is no page yet; open_target() sets it on the actions for each page it opens.
    init_uiactions(std::nullopt, *navigation_);

    // These must be in before the menu definitions are merged, because the UI manager finds
    // actions by name.
    insert_action_groups({get_gtk_actiongroup(*uiactions_), get_gtk_actiongroup(*pageview_), window_actiongroup()});

    // Off until a page is open; update_buttons_history() then sets both from the history.
    get_action(*this, "open_page_back").set_sensitive(false);
    get_action(*this, "open_page_forward").set_sensitive(false);

    merge_ui_file(uimanager, "menubar.xml");

    init_headerbars();
    init_toolbar();

    custom_tools_ui_ = std::make_unique<CustomToolManagerUI>(uimanager, *custom_tool_pageview());
    inserted_objects_ui_ = std::make_unique<InsertedObjectUI>(uimanager, *pageview_);

    // The page may have gained or lost sub-pages or neighbours, which decide the buttons for
    // child, previous and next.
    connectto(*notebook_, "page-info-changed", [this](Page& changed) {
        if (page_ && changed.name() == page_->name()) update_buttons_hierarchy();
    });
    if (const auto& index = notebook_->index())
        connectto(*index, "reindex-flagged", [this] { schedule_index_update(); });
    connectto(*notebook_, "deleted-page", [this](const Path& path) { on_deleted_page(path); });
    connectto(*notebook_, "moved-page", [this](const Path& oldpath, const Path& newpath) {
        on_moved_page(oldpath, newpath);
    });

    // Without this mask the window might not receive the presses of the extra mouse buttons.
    add_events(Gdk::BUTTON_PRESS_MASK);
    open_first_page(page);

    PluginManager().register_new_extendable(*pageview_);
    // Until here save_uistate() returns at once, so a half-built window cannot overwrite the
    // stored size and place.
    constructed_ = true;
    // Shown as a plain toolkit window too, the content is there.
    if (Gtk::Widget* content = Gtk::Window::get_child()) content->show_all();
    initialize_actiongroup(*this, *this, "win");
    pageview_->grab_focus();
    PluginManager().register_new_extendable(*this);
}

MainWindow::~MainWindow() {
    // Page windows open their links through this window.
    PageWindow::close_page_windows(*navigation_);
    // Parts that hold on to the UI manager and the page view go first, then the extensions, and
    // last the signal handlers that captured this window. All of it happens while the members they
    // use still exist.
    custom_tools_ui_.reset();
    inserted_objects_ui_.reset();
    drop_pageview_parts();
    drop_extensions();
    disconnect_all();
}

std::string MainWindow::extendable_description() const { return "MainWindow(" + notebook_->name() + ")"; }

void MainWindow::merge_extension_actions(Extendable& obj) {
    WindowBaseMixin::merge_extension_actions(obj);
    // Other extendables, such as the page view, are done with the base call; merge_actions()
    // exists on the window's extensions alone. Repeated calls do no harm, as each extension merges
    // once.
    if (&obj != static_cast<Extendable*>(this)) return;
    for (const auto& extension : extensions())
        if (auto* merging = dynamic_cast<MainWindowExtension*>(extension.get())) merging->merge_actions();
}

void MainWindow::open_first_page(const std::optional<Path>& page) {
    // A page asked for by the caller goes before the remembered one. Its lookup is not guarded
    // here, so an error reaches whoever creates the window.
    if (page) {
        open_page(notebook_->get_page(*page));
        return;
    }
    if (HistoryPathPtr current = history_->get_current()) {
        // A remembered page that cannot be opened (a file that is no page
        // took its place, a name this notebook cannot hold) must not keep
        // the notebook from opening: the home page stands in for it.
        try {
            // Looked up here and passed on, so that open_target() does not offer to import a file
            // in its place. With the entry passed too, the stored cursor is used and the history
            // does not grow.
            PagePtr remembered = notebook_->get_page(*current);
            if (open_target({*remembered, remembered, current, false}, std::nullopt, false)) return;
        } catch (const Error& error) {
            mainwindow_log.warning("Could not open page %s: %s", current->name(), error.what());
        }
    }
    open_page(notebook_->get_home_page());
}

// ---- Opening pages ---------------------------------------------------------------

bool MainWindow::open_path(const Path& path, const std::optional<std::string>& anchor, bool anchor_fail_silent) {
    // Neither page nor entry is given: open_target() looks the page up and appends the path to the
    // history.
    return open_target({path, nullptr, nullptr, false}, anchor, anchor_fail_silent);
}

// Returns the view whether or not the page was opened. A caller that needs to know uses
// open_path(), which passes the result on.
PageView* MainWindow::open_page(const Path& path, const std::optional<std::string>& anchor,
                                bool anchor_fail_silent) {
    open_path(path, anchor, anchor_fail_silent);
    return pageview_.get();
}

// Moves within the history instead of adding to it, so that going back leaves the way forward
// intact.
bool MainWindow::open_page(const HistoryPathPtr& entry, const std::optional<std::string>& anchor,
                           bool anchor_fail_silent) {
    return open_target({*entry, nullptr, entry, false}, anchor, anchor_fail_silent);
}

bool MainWindow::open_page(const RecentPath& path, const std::optional<std::string>& anchor,
                           bool anchor_fail_silent) {
    return open_target({path, nullptr, nullptr, true}, anchor, anchor_fail_silent);
}

// The page object is at hand, so there is no lookup and no import question.
bool MainWindow::open_page(const PagePtr& page, const std::optional<std::string>& anchor, bool anchor_fail_silent) {
    return open_target({*page, page, nullptr, false}, anchor, anchor_fail_silent);
}

// False means that the shown page could not be stored and stays. True does not promise a change of
// page: it is also returned when the import is declined or the page is already shown. Lookup
// errors other than PageNotAvailableError go to the caller, before anything has changed.
bool MainWindow::open_target(Target target, const std::optional<std::string>& anchor, bool anchor_fail_silent) {
    PagePtr page = target.page;
    if (!page) {
        try {
            page = notebook_->get_page(target.path);
        } catch (const PageNotAvailableError& error) {
            QuestionDialog question(this, tr("File exists, do you want to import?"),
                                    format(tr("The file \"%s\" exists but is not a wiki page.\nDo you want to import it?"),
                                           error.file()->basename()));
            // The user said no, which is not a failure, so the shown page simply stays.
            if (!question.run()) return true;
            page = import_file(*error.file(), *notebook_, target.path);
        }
    }

    // The objects are compared, not the names. For the same object nothing is loaded or added to
    // the history; just the anchor is followed.
    if (page_ && page.get() == page_.get()) {
        if (anchor) pageview_->navigate_to_anchor(*anchor, false, anchor_fail_silent);
        return true;
    }
    // Both steps need the old page_: the first stores its text, the second files the cursor and
    // scroll position under its name. They must stay above the assignment that follows.
    if (page_) {
        if (!save_page_changes()) return false;
        save_uistate();
    }

    page_ = page;
    uiactions_->page = Path(page->name());
    // Holding the pointers keeps recently opened pages in memory. The page moves to the back and
    // the one opened longest ago drops out: with a limit of 3 and A, B, C held, opening B gives A,
    // C, B, and then D gives C, B, D.
    std::erase(loaded_pages_, page);
    loaded_pages_.push_back(page);
    if (loaded_pages_.size() > MAX_RECENT) loaded_pages_.pop_front();

    if (const auto& index = notebook_->index()) {
        index->touch_current_page_placeholder(*page);
        // The page and its parents are checked, without the root: for page C below B below A these
        // are C, B and A.
        std::vector<Path> paths{Path(page->name())};
        for (const Path& parent : page->parents())
            if (!parent.isroot()) paths.push_back(parent);
        index->check_async(*notebook_, paths, false);
    }

    // The cursor of a history entry comes first. Failing that, the position last stored for the
    // page is taken, unless the preference turns this off; with neither, the view gets no position
    // at all.
    std::optional<std::int64_t> cursor;
    if (target.entry) {
        history_->set_current(target.entry);
        cursor = target.entry->cursor;
    } else if (target.recent) {
        history_->append(RecentPath(target.path.name()));
    } else {
        history_->append(target.path);
    }
    if (!cursor && preferences->get("always_use_last_cursor_pos", true).as_bool())
        cursor = history_->get_state(*page).first;

    pageview_->set_page(page, cursor ? std::optional<int>(int(*cursor)) : std::nullopt);
    // Comes after set_page(), since the anchor is looked for in the new page, and moves on from
    // the cursor set there.
    if (anchor) pageview_->navigate_to_anchor(*anchor, false, anchor_fail_silent);

    signal_page_changed_.emit(page);
    do_page_changed(page);
    pageview_->grab_focus();
    return true;
}

void MainWindow::do_page_changed(const PagePtr&) {
    update_buttons_history();
    update_buttons_hierarchy();
    update_window_title();
    // Applied again for each page, so the window's read-only choice holds for the page just
    // opened.
    set_toggle_editable_state(!uistate->get("readonly", false).as_bool());
}

void MainWindow::open_new_window(const Path& path, const std::optional<std::string>& anchor,
                                            bool anchor_fail_silent) {
    uiactions_->open_new_window(path, anchor, anchor_fail_silent);
}

void MainWindow::open_notebook(const std::string& location, const std::optional<std::string>& pagelink) {
    // A hook that was not given is an empty function; calling it would throw
    // std::bad_function_call instead of an error with words for the user.
    if (!hooks_.open_notebook) throw Error(tr("Opening another notebook is not available here"));
    hooks_.open_notebook(location, pagelink);
}

void MainWindow::open_manual(const std::optional<std::string>& pagelink) {
    if (!hooks_.open_manual) throw Error(tr("The manual is not available here"));
    hooks_.open_manual(pagelink);
}

// ---- Buttons and title -----------------------------------------------------------

void MainWindow::update_buttons_history() {
    // Without a current entry both buttons are off; otherwise each is off at its own end of the
    // history.
    HistoryPathPtr current = history_->get_current();
    get_action(*this, "open_page_back").set_sensitive(current && !current->is_first);
    get_action(*this, "open_page_forward").set_sensitive(current && !current->is_last);
}

void MainWindow::update_buttons_hierarchy() {
    if (!page_) return;
    // A top-level page has one name part, and its parent is the root, which open_page_parent()
    // does not open either.
    get_action(*this, "open_page_parent").set_sensitive(page_->parts().size() > 1);
    get_action(*this, "open_page_child").set_sensitive(page_->haschildren());
    // Both stay false when there is no index, or when the page has no place in it yet.
    auto [previous, next] = std::make_pair(false, false);
    if (notebook_->pages()) {
        try {
            std::tie(previous, next) = notebook_->pages()->get_has_previous_has_next(*page_);
        } catch (const Error& error) {
            mainwindow_log.debug("No index order for %s: %s", page_->name(), error.what());
        }
    }
    get_action(*this, "open_page_previous").set_sensitive(previous);
    get_action(*this, "open_page_next").set_sensitive(next);
}

// Page "Home" of notebook "Notes" gives "Home - Notes", followed by the read-only mark.
std::string MainWindow::default_window_title() const {
    std::string mark = readonly_title_mark();
    if (page_) return page_->name() + " - " + notebook_->name() + mark;
    return notebook_->name() + mark;
}

// Takes effect at once. An empty function brings the default title back.
void MainWindow::set_title_hook(std::function<void(MainWindow&)> hook) {
    title_hook_ = std::move(hook);
    update_window_title();
}

void MainWindow::update_window_title() {
    // The hook has to set the title itself; nothing is set here besides it.
    if (title_hook_)
        title_hook_(*this);
    else
        set_title(default_window_title());
}

// ---- Navigation actions ----------------------------------------------------------

void MainWindow::open_page_back() {
    // Opened as a history entry, which moves the position and appends nothing.
    if (HistoryPathPtr previous = history_->get_previous()) open_page(previous);
}

void MainWindow::open_page_forward() {
    if (HistoryPathPtr next = history_->get_next()) open_page(next);
}

void MainWindow::open_page_parent() {
    if (!page_) return;
    auto parent = page_->parent();
    if (parent && !parent->isroot()) open_page(*parent);
}

void MainWindow::open_page_child() {
    if (!page_ || !notebook_->pages()) return;
    try {
        // A page the index does not know is treated as one without children.
        if (!notebook_->pages()->lookup_by_pagename(*page_).haschildren()) return;
    } catch (const IndexNotFoundError&) {
        return;
    }
    // A child found in the history comes first. Otherwise the next page is taken, which relies on
    // the index order putting the first child directly after its parent.
    if (auto child = history_->get_child(*page_))
        open_page(*child);
    else if (auto next = notebook_->pages()->get_next(*page_))
        open_page(Path(next->name()));
}

void MainWindow::open_page_previous() {
    if (!page_ || !notebook_->pages()) return;
    // At the first page there is no previous one, and nothing happens.
    if (auto previous = notebook_->pages()->get_previous(*page_)) open_page(Path(previous->name()));
}

void MainWindow::open_page_next() {
    if (!page_ || !notebook_->pages()) return;
    if (auto next = notebook_->pages()->get_next(*page_)) open_page(Path(next->name()));
}

void MainWindow::open_page_home() { open_page(notebook_->get_home_page()); }

void MainWindow::show_jump_to() {
    // The dialog gets the shown page, if there is one, and hands the chosen path back through the
    // callback.
    OpenPageDialog dialog(this, page_ ? std::optional<Path>(Path(page_->name())) : std::nullopt,
                          [this](const Path& path) { open_page(path); });
    dialog.run();
}

bool MainWindow::on_button_press_event(GdkEventButton* event) {
    // Only single presses of buttons above 3 are handled here. Buttons 1 to 3, and the extra
    // events of a double click, go to the base class.
    if (event->type == GDK_BUTTON_PRESS && event->button > 3) {
        auto back = preferences->get("mouse_nav_button_back", 8).as_int();
        auto forward = preferences->get("mouse_nav_button_forw", 9).as_int();
        if (event->button == back) {
            // The press counts as handled even when the action is off, so nothing else reacts to
            // it.
            if (get_action(*this, "open_page_back").get_sensitive()) open_page_back();
            return true;
        }
        if (event->button == forward) {
            if (get_action(*this, "open_page_forward").get_sensitive()) open_page_forward();
            return true;
        }
        // Another extra button: returning false lets the event travel on.
        return false;
    }
    return WindowBaseMixin::on_button_press_event(event);
}

// ---- Pages that move or go -------------------------------------------------------

bool MainWindow::shown_page_is_at_or_below(const Path& path) const {
    return page_ && (page_->name() == path.name() || page_->ischild(path));
}

void MainWindow::on_deleted_page(const Path& path) {
    // Tries back, then parent, then home, and stops as soon as the shown page lies outside the
    // deleted path. Going back may land on another page below that path, which is why the test is
    // repeated before each step. An action that is off is skipped.
    for (const char* step : {"open_page_back", "open_page_parent", "open_page_home"}) {
        if (!shown_page_is_at_or_below(path)) return;
        auto& action = get_action(*this, step);
        if (action.get_sensitive()) action.call();
    }
}

void MainWindow::on_moved_page(const Path& oldpath, const Path& newpath) {
    if (!page_) return;
    // The shown page is followed to its new name. When Old moves to New while its sub-page Sub is
    // shown, Sub below New is opened.
    if (page_->name() == oldpath.name())
        open_page(newpath);
    else if (page_->ischild(oldpath))
        open_page(newpath.child(page_->relname(oldpath)));
}

// ---- Window state ----------------------------------------------------------------

void MainWindow::init_uistate() {
    // The stored state is applied once; showing the window again must not undo a size the user has
    // set since.
    if (uistate_applied_) return;
    uistate_applied_ = true;
    WindowBaseMixin::init_uistate();
    // A geometry given by the caller replaces the stored size, place and maximized state together.
    // This holds even when it cannot be parsed: then a warning is logged and the stored values are
    // still not used.
    if (geometry_) {
        bool parsed = false;
        try {
            parsed = parse_geometry(*geometry_);
        } catch (const std::exception&) {
            parsed = false;
        }
        if (!parsed) mainwindow_log.warning("Parsing geometry string \"%s\" failed", *geometry_);
    } else {
        if (auto size = int_pair(uistate->get("windowsize"))) set_default_size(size->first, size->second);
        // The size is restored in any case, but the place only when the preference asks for it.
        if (preferences->get("remember_window_placement", false).as_bool())
            if (auto pos = int_pair(uistate->get("windowpos"))) move(pos->first, pos->second);
        if (uistate->get("windowmaximized", false).as_bool()) maximize();
    }
    // Called once for the properties as they are; the handler covers later changes.
    on_notebook_properties_changed();
    connectto(notebook_->properties(), "changed", [this](SignalEmitter&, SignalArgs) {
        on_notebook_properties_changed();
    });
    signal_init_uistate_.emit();
    // Builds the pending menus now instead of in an idle callback, before the key bindings are
    // loaded.
    uimanager->ensure_update();
    follow_accelmap();
}

void MainWindow::save_uistate() {
    if (!constructed_) return;
    // Files the cursor and scroll position under the page's name, where open_target() finds them
    // when the page is opened again.
    if (page_) {
        auto scroll = pageview_->get_scroll_pos();
        history_->set_state(*page_, pageview_->get_cursor_pos(),
                            scroll ? std::optional<std::int64_t>(*scroll) : std::nullopt);
    }
    // A hidden or full-screen window has no size worth keeping. This is also why the closing
    // methods call save_uistate() before they hide the window.
    if (get_visible() && !isfullscreen) {
        // The size and place of a maximized window are the screen's; the
        // ones to come back to are those from before.
        if (!maximized) {
            int x = 0, y = 0, width = 0, height = 0;
            get_position(x, y);
            get_size(width, height);
            uistate->set("windowpos", ValueList{x, y});
            uistate->set("windowsize", ValueList{width, height});
        }
        uistate->set("windowmaximized", maximized);
    }
    WindowBaseMixin::save_uistate();
    signal_save_uistate_.emit();
    // Unchanged state is not written, so calls without a change cost no disk access.
    if (notebook_->state().modified()) notebook_->state().write();
}

void MainWindow::on_notebook_properties_changed() {
    update_window_title();
    if (const auto& icon = notebook_->icon()) {
        // An icon that cannot be loaded leaves the window with the one it has.
        try {
            set_icon_from_file(*icon);
        } catch (const Glib::Error&) {
            mainwindow_log.info("Could not load icon %s", *icon);
        }
    }
}

void MainWindow::on_preferences_changed() {
    init_sidepane_keys();
    bool dark = preferences->get("prefer-dark-theme", false).as_bool();
    Gtk::Settings::get_default()->property_gtk_application_prefer_dark_theme() = dark;
    // The dark theme selects the "darktheme" variant of the styles; without it no selector is set.
    auto style = ConfigManager().get_config_dict("style.conf");
    style->set_selectors(dark ? std::optional<std::vector<std::string>>(std::vector<std::string>{"darktheme"})
                              : std::nullopt);
}

// ---- Chrome ----------------------------------------------------------------------

void MainWindow::populate_headerbar(Gtk::HeaderBar& headerbar) {
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL);
    // This style class makes the toolkit draw the three buttons as one joined group.
    box->get_style_context()->add_class("linked");
    for (const char* name : {"open_page_back", "open_page_home", "open_page_forward"})
        box->pack_start(*create_icon_button(get_bound_action(*this, name)), false, false);
    headerbar.pack_start(*box);
    // The search button is left out when there is no such action.
    if (hasaction(*uiactions_, "show_search"))
        headerbar.pack_end(*create_icon_button(get_bound_action(*uiactions_, "show_search")));
    headerbar.pack_end(*editable_headerbar_button());
}

void MainWindow::populate_toolbar(Gtk::Toolbar& toolbar) {
    // With a header bar, the navigation and search buttons are there already. Without one the
    // toolbar takes them over, at either end of what populate_toolbar_framed() adds.
    if (!headerbar()) {
        for (const char* name : {"open_page_back", "open_page_home", "open_page_forward"})
            toolbar.append(*create_tool_button(get_bound_action(*this, name)));
        toolbar.append(*Gtk::make_managed<Gtk::SeparatorToolItem>());
    }
    populate_toolbar_framed(toolbar);
    if (!headerbar()) {
        if (hasaction(*uiactions_, "show_search"))
            toolbar.append(*create_tool_button(get_bound_action(*uiactions_, "show_search")));
    }
}

void MainWindow::toggle_menubar(bool show) {
    if (!menubar) return;
    if (show) {
        menubar->set_no_show_all(false);
        menubar->show();
    } else {
        // With no-show-all set, a later show_all() on the window leaves the hidden bar hidden.
        // Showing the bar clears the mark again.
        menubar->hide();
        menubar->set_no_show_all(true);
    }
}

// ---- Closing ---------------------------------------------------------------------

bool MainWindow::on_delete_event(GdkEventAny*) {
    // The close request runs the same action as the menu. Returning true keeps the toolkit from
    // destroying the window itself, which matters when the page could not be stored.
    get_action(*this, "close").activate();
    return true;
}

void MainWindow::close() {
    if (hideonclose) {
        // A hidden window may never be shown again (the program quits from
        // the tray icon): the page is stored now, as closing for good does,
        // and a page that cannot be stored keeps the window.
        if (!save_page_changes()) return;
        // Goes before hide(), as the size and place of a hidden window are not stored.
        save_uistate();
        hide();
        signal_close_.emit();
        return;
    }
    destroy_window();
}

// False means that the page could not be stored and the window is still open. Otherwise the window
// is hidden, its closing is announced, and the method returns after the notebook's running
// operation has ended.
bool MainWindow::destroy_window() {
    if (!save_page_changes()) return false;
    save_uistate();
    // The owner deletes the window once it is hidden, possibly while the
    // pending events run below: from the hide on, only locals are used.
    std::shared_ptr<Notebook> notebook = notebook_;
    hide();
    signal_close_.emit();
    // Works off the events already waiting, so the window can vanish from the screen before the
    // waiting below begins. It does not block when there are none.
    while (g_main_context_iteration(nullptr, FALSE)) {}
    if (const auto& index = notebook->index()) index->stop_background_check();
    if (auto operation = ongoing_operation(*notebook)) operation->wait();
    return true;
}

void MainWindow::schedule_index_update() {
    // Several flaggings before the idle callback runs lead to a single update.
    if (std::exchange(index_update_scheduled_, true)) return;
    // The slot is bound to the window as a trackable object and goes empty when the window is
    // deleted, so a call still pending then does nothing. A lambda holding `this` would not be
    // dropped that way.
    Glib::signal_idle().connect_once(sigc::mem_fun(*this, &MainWindow::update_flagged_index));
}

// Pages flagged for indexing again (a plugin with tables of its own was
// turned on) would otherwise wait for whatever pass comes next: they go
// through the update every other one takes, cancellable and with its
// progress shown. An idle callback, not the flagging's own handler: the
// dialog runs a loop of its own.
void MainWindow::update_flagged_index() {
    // Cleared first, so that a flagging during the update below can schedule another one.
    index_update_scheduled_ = false;
    const auto& index = notebook_->index();
    if (!index || index->is_uptodate()) return;
    if (NotebookOperationPtr holder = ongoing_operation(*notebook_)) {
        // A save, a move or another update first; then what it left.
        connectto(*holder, "finished", [this] { schedule_index_update(); });
        return;
    }
    // While the index cannot be written the update would fail as the
    // last write did; the notice above the page says so already, and the
    // index catches up once it can be written again.
    if (index->write_failure()) return;
    try {
        // Another round is scheduled only if the update returned true and pages are still flagged.
        // A false result ends it here, so the progress dialog does not come straight back.
        if (uiactions_->update_index() && !index->is_uptodate()) schedule_index_update();
    } catch (...) {
        // A failure to write the index is left to the notice in the window; other errors get a
        // dialog.
        if (!is_unwritable_index(std::current_exception())) ErrorDialog(this, std::current_exception()).run();
    }
}

// ---- MainWindowExtension ---------------------------------------------------------

// Extensions without commands of their own.
const ActionTable& MainWindowExtension::class_action_table() {
    static const ActionTable table("MainWindowExtension", {});
    return table;
}

const ActionTable& NotebookViewExtension::class_action_table() {
    static const ActionTable table("NotebookViewExtension", {});
    return table;
}

MainWindowExtension::MainWindowExtension(PluginClass& plugin, MainWindow& window)
    : ActionExtensionBase(plugin, window), window(window) {
    // The state section is named by the plugin's configuration key, so each plugin has its own
    // within the notebook's state.
    uistate = window.notebook()->state().section(plugin.config_key());
}

void MainWindowExtension::merge_actions() {
    // The window asks all its extensions again whenever it merges its own; without this mark the
    // same actions would be added to the UI manager twice.
    if (merged_) return;
    merged_ = true;
    add_actions(window.uimanager);
}

// ---- NotebookViewExtension -------------------------------------------------------

NotebookViewExtension::NotebookViewExtension(PluginClass& plugin, NotebookView& pageview)
    : PageViewExtensionBase(plugin, pageview) {}

}  // namespace quenzo::gui

G_GNUC_END_IGNORE_DEPRECATIONS
