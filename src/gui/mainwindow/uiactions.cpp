/*
 * Carries the commands that need no particular window: quitting, opening page windows, updating
 * the index and filling context menus. The action table here is built on top of
 * command_action_table(), so one action group covers both sets. Index work runs as notebook
 * operations that end in follow_index_update(), which shows the progress and turns the outcome
 * into a result or an exception. The runner of the custom tools dialog is shared by the whole
 * process, while the other state belongs to the single object.
 */
#include "gui/mainwindow/uiactions.h"

#include <gtkmm/application.h>
#include <gtkmm/menu.h>
#include <gtkmm/uimanager.h>
#include <gtkmm/window.h>

#include <algorithm>
#include <exception>

#include "base/i18n.h"
#include "base/log.h"
#include "base/strings.h"
#include "config/basedirs.h"
#include "gui/actions.h"
#include "gui/dialog.h"
#include "gui/mainwindow/pagewindow.h"
#include "gui/mainwindow/windowbase.h"
#include "gui/mainwindow/windowmenus.h"
#include "gui/progressdialog.h"
#include "notebook/index/index.h"

namespace quenzo::gui {

namespace {

const Logger uiactions_log("quenzo.gui.uiactions");

// Created on first use with the standard dialog and shared by the objects of this process; the
// returned reference lets set_custom_tools_runner() replace it.
std::function<void(UIActions&)>& custom_tools_runner() {
    static std::function<void(UIActions&)> runner = UIActions::standard_custom_tools_dialog();
    return runner;
}

// The windows of this process that show a notebook page, page windows
// first: they close before the main windows whose navigation they use.
std::vector<WindowBaseMixin*> page_windows_first() {
    std::vector<WindowBaseMixin*> windows;
    // Dialogs and other toplevels are no WindowBaseMixin, so the cast gives null and they are left
    // out.
    for (Gtk::Window* toplevel : Gtk::Window::list_toplevels())
        if (auto* window = dynamic_cast<WindowBaseMixin*>(toplevel); window && window->get_visible())
            windows.push_back(window);
    // Stable, so the order within each group is kept: main A, page B, main C, page D becomes B, D,
    // A, C.
    std::stable_partition(windows.begin(), windows.end(),
                          [](WindowBaseMixin* window) { return dynamic_cast<PageWindow*>(window) != nullptr; });
    return windows;
}

}  // namespace

// Built once, on the first call. The casts pick the overload without arguments, since the name of
// an overloaded method alone does not say which one is meant.
const ActionTable& UIActions::class_action_table() {
    static const ActionTable table(
        "UIActions",
        {
            action("quit", &UIActions::quit, {.label = "_Quit", .accelerator = "<Primary>Q"}),
            action("open_new_window", static_cast<void (UIActions::*)()>(&UIActions::open_new_window),
                   {.label = "Open in New _Window"}),
            action("check_and_update_index", static_cast<void (UIActions::*)()>(&UIActions::check_and_update_index),
                   {.label = "Check and Update Index"}),
            action("manage_custom_tools", &UIActions::manage_custom_tools, {.label = "Custom _Tools"}),
        },
        {&command_action_table()});
    return table;
}

UIActions::UIActions(Gtk::Widget* widget, std::shared_ptr<Notebook> notebook, std::optional<Path> page,
                     NavigationModel* navigation)
    : widget(widget), notebook(std::move(notebook)), page(std::move(page)), navigation(navigation) {
    // Read once, here: a runner set later does not change the sensitivity of objects that already
    // exist.
    get_action(*this, "manage_custom_tools").set_sensitive(bool(custom_tools_runner()));
    // In this body the names notebook and page mean the parameters, which have been moved from;
    // init_commands() sees the members, so work on the notebook belongs there.
    init_commands();
}

// init_commands() connects a handler that holds this object to the notebook's properties, and the
// notebook is shared and may live longer.
UIActions::~UIActions() { disconnect_all(); }

void UIActions::set_custom_tools_runner(std::function<void(UIActions&)> runner) {
    custom_tools_runner() = std::move(runner);
}

Gtk::Window* UIActions::toplevel() const { return get_window(widget); }

void UIActions::quit() {
    // Nothing closes until every page is saved: a page that cannot be
    // saved keeps the whole application open with its edits.
    auto windows = page_windows_first();
    // Saving is a pass of its own before the first window closes. The first failure returns, with
    // the windows before it saved but still open.
    for (WindowBaseMixin* window : windows) {
        if (!window->save_page_changes()) {
            uiactions_log.warning("Quit cancelled: page could not be saved");
            return;
        }
    }
    Glib::RefPtr<Gtk::Application> application;
    // Fetched while the windows still stand, because toplevel() finds the application through one
    // of them.
    if (Gtk::Window* top = toplevel()) application = top->get_application();
    // From here on only locals are used: the window that owns this object may be among those
    // destroyed.
    for (WindowBaseMixin* window : windows) window->destroy_window();
    if (application) application->quit();
}

void UIActions::open_new_window() { open_new_window(std::nullopt, std::nullopt, false); }

void UIActions::open_new_window(const std::optional<Path>& target, const std::optional<std::string>& anchor,
                                bool anchor_fail_silent) {
    // A page given by the caller wins over the default page; both checks below come before a
    // window is created.
    std::optional<Path> path = target ? target : page;
    if (!path) throw std::invalid_argument("No page to open in a new window");
    if (!navigation) throw std::logic_error("Page windows need the navigation of a main window");
    PageWindow& window = PageWindow::create(notebook, *path, *navigation);
    window.present();
    // Needs the window's page view, so it can only follow the creation of the window.
    if (anchor) window.pageview()->navigate_to_anchor(*anchor, false, anchor_fail_silent);
}

void UIActions::check_and_update_index() { check_and_update_index(false); }

// Blocks in the dialog until it closes. The operation keeps its exception instead of throwing it,
// and it is raised here; this comes before the cancel test, so a failure is not reported as a mere
// cancel.
bool UIActions::follow_index_update(const NotebookOperationPtr& op) {
    ProgressDialog dialog(toplevel(), op);
    dialog.run();
    if (op->exception()) std::rethrow_exception(op->exception());
    return !dialog.cancelled();
}

bool UIActions::check_and_update_index(bool update_only) {
    Index& index = *notebook->index();
    auto follow = [this](const NotebookOperationPtr& op) { return follow_index_update(op); };
    // An update that is already running is joined rather than doubled by a second one.
    if (auto running = std::dynamic_pointer_cast<IndexUpdateOperation>(ongoing_operation(*notebook))) {
        bool full = std::dynamic_pointer_cast<IndexCheckAndUpdateOperation>(running) != nullptr;
        bool done = follow(running);
        // A running full check satisfies either request, and a partial update satisfies
        // update_only. Only a partial update with a full check wanted goes on, and then only if it
        // was not cancelled.
        if (update_only || full) return done;
        // An update of part of the notebook ran; now the full check.
        return done && check_and_update_index(false);
    }
    // With nothing running the full check is started even for update_only; the flag matters only
    // when another update is joined.
    return follow(std::make_shared<IndexCheckAndUpdateOperation>(*notebook, index));
}

// Returns at once, without a dialog, when there is nothing to do. False means the user cancelled,
// and callers then give up their own command; failures arrive as exceptions.
bool UIActions::ensure_index_uptodate() {
    if (notebook->index()->is_uptodate()) return true;
    return check_and_update_index(true);
}

bool UIActions::update_index() {
    return follow_index_update(std::make_shared<IndexUpdateOperation>(*notebook, *notebook->index()));
}

void UIActions::populate_menu_with_actions(const std::string& scope, Gtk::Menu& menu) {
    if (scope != PAGE_EDIT_ACTIONS && scope != PAGE_ROOT_ACTIONS && scope != PAGE_ACCESS_ACTIONS)
        throw std::invalid_argument("Unknown scope: " + scope);
    // Scope "page_edit" gives the popup "page_edit_popup".
    const std::string popup = scope + "_popup";
    auto file = data_file("menubar.xml");
    if (!file) throw Error(format(tr("No such popup defined in %s: %s"), "menubar.xml", popup));
    // The popup is cut out of the menu file line by line, as it is written
    // there: its opening line up to the first closing one.
    std::string definition;
    bool inside = false;
    // Stripping the indentation lets the tests look at the start of the line. The opening tag must
    // therefore stand first on its line, with the name in single quotes, and the closing tag on a
    // line of its own is taken in before the loop ends.
    for (const std::string& raw : split(file->read(), "\n")) {
        std::string line = strip(raw);
        if (!inside && line.starts_with("<popup name='" + popup + "'>")) inside = true;
        if (!inside) continue;
        definition += line + "\n";
        if (line.starts_with("</popup>")) break;
    }
    if (definition.empty()) throw Error(format(tr("No such popup defined in %s: %s"), file->basename(), popup));

    auto manager = Gtk::UIManager::create();
    manager->insert_action_group(get_gtk_actiongroup(*this));
    // The cut-out popup has no root element, which UIManager requires, so it is wrapped in one.
    merge_ui_text(manager, "<ui>\n" + definition + "</ui>\n");
    auto* source = dynamic_cast<Gtk::Menu*>(manager->get_widget("/" + popup));
    if (!source) return;
    // The source menu belongs to the local manager, so its items are moved to the caller's menu.
    // get_children() returns a list of its own, which makes removing items during the loop
    // possible.
    for (Gtk::Widget* child : source->get_children()) {
        auto* item = dynamic_cast<Gtk::MenuItem*>(child);
        if (!item) continue;
        // Kept alive between the two menus.
        item->reference();
        source->remove(*item);
        menu.append(*item);
        item->unreference();
    }
}

void UIActions::manage_custom_tools() {
    // Tested again at the call, since the runner can be emptied after the sensitivity was set.
    if (custom_tools_runner()) custom_tools_runner()(*this);
}

}  // namespace quenzo::gui
