/*
 * Builds a row of toggle buttons that lead to pages, and puts the chosen kind of row into the main
 * window. Each kind supplies its list of targets; the shared bar class turns them into labelled
 * buttons, marks the current page and handles clicks, context menus and drags. A change in the
 * history rebuilds the row, as does a stored page for the recent changes kind. The window
 * extension owns at most one bar, swaps it when another type is picked, hands it each page the
 * window shows, and keeps the type in the UI state.
 */
#include "plugins/pathbar/gui/pathbar_gui.h"

#include <gtkmm/label.h>

#include <algorithm>
#include <stdexcept>

#include "base/i18n.h"
#include "base/log.h"
#include "gui/actions.h"
#include "gui/clipboard.h"
#include "gui/mainwindow/uiactions.h"
#include "gui/widgets.h"
#include "notebook/index/pages.h"
#include "notebook/notebook.h"
#include "plugins/pathbar/pathbar.h"

namespace quenzo::gui {

namespace {

const Logger pathbar_log("quenzo.plugins.pathbar");

std::vector<Path> paths_of(const std::vector<PathBarTarget>& targets) {
    std::vector<Path> paths;
    paths.reserve(targets.size());
    for (const PathBarTarget& target : targets) paths.push_back(target.path);
    return paths;
}

// The toolkit only tells whether a press asks for the context menu; the
// menu comes on the release, as a press would start a drag.
bool release_triggers_context_menu(const GdkEventButton* event) {
    // Works on a copy, so the caller's event is still a release when it is passed on to the popup.
    GdkEventButton press = *event;
    press.type = GDK_BUTTON_PRESS;
    return gdk_event_triggers_context_menu(reinterpret_cast<GdkEvent*>(&press));
}

}  // namespace

// ---- buttons -----------------------------------------------------------------------

PathBarButton::PathBarButton(PathBarTarget target_, const std::string& label)
    : Gtk::ToggleButton(label, false), target(std::move(target_)), text(label) {
    set_tooltip_text(target.path.name());
    if (auto* child = dynamic_cast<Gtk::Label*>(get_child())) {
        // Page names may contain underscores, which must show as they are and not turn into
        // mnemonics.
        child->set_use_underline(false);
        child->set_ellipsize(Pango::ELLIPSIZE_MIDDLE);
    }
}

// Marks the button without acting as a click: set_active() emits "clicked" on a toggle button,
// which would run open() and load a page while the row is just being updated. The earlier blocked
// state is put back, so a caller that had already blocked the handler keeps it blocked.
void PathBarButton::select(bool active) {
    if (get_active() != active) {
        const bool was_blocked = clicked_handler.blocked();
        clicked_handler.block();
        set_active(active);
        clicked_handler.block(was_blocked);
    }
    if (auto* child = dynamic_cast<Gtk::Label*>(get_child())) {
        // The name is escaped because it goes through the markup parser here: a page called "Q &
        // A" would be invalid markup otherwise. set_text() takes the plain name and drops the bold
        // again.
        if (active)
            child->set_markup("<b>" + encode_markup_text(text) + "</b>");
        else
            child->set_text(text);
    }
}

// ---- the bar -----------------------------------------------------------------------

PathBar::PathBar(History* history, std::shared_ptr<Notebook> notebook, NavigationModel& navigation)
    : history_(history), notebook_(std::move(notebook)), navigation_(navigation) {
    set_name("quenzo-pathbar");
}

// The handlers made with connectto() hold a bare `this`, so they have to go before the bar does.
PathBar::~PathBar() {
    disconnect_all();
    stop_scrolling();
}

// Returns one label per target, in the order of the targets, as update() pairs the two lists by
// index. For the targets a:x, b:x, a:x the unique list is a:x, b:x, and the third target takes its
// label from index 0 again. The search cannot miss, since every target's path was put in the
// unique list first.
std::vector<std::string> PathBar::get_labels(const std::vector<PathBarTarget>& paths) {
    // A page listed twice (the history) is one page: only other pages with
    // its base name make its label longer.
    std::vector<Path> unique;
    for (const Path& path : paths_of(paths))
        if (std::find(unique.begin(), unique.end(), path) == unique.end()) unique.push_back(path);
    const std::vector<std::string> names = shortest_unique_names(unique);
    std::vector<std::string> labels;
    for (const PathBarTarget& target : paths)
        labels.push_back(names[std::find(unique.begin(), unique.end(), target.path) - unique.begin()]);
    return labels;
}

// The pointers are borrowed from buttons_ and dangle after the next update().
std::vector<PathBarButton*> PathBar::buttons() {
    std::vector<PathBarButton*> list;
    for (const auto& button : buttons_) list.push_back(button.get());
    return list;
}

// Called from the constructor of each kind, not from that of PathBar: update() needs the kind's
// own get_paths(), which a virtual call cannot reach while the base is still being constructed.
// Without a history the row is filled once here and no "changed" handler is set.
void PathBar::build() {
    update();
    if (history_) connectto(*history_, "changed", [this] { update(); });
}

// Rebuilds the whole row, so pointers and references to the old buttons are invalid afterwards.
// The buttons are taken out of the container before clear() destroys them.
void PathBar::update() {
    for (const auto& button : buttons_) remove(*button);
    buttons_.clear();
    const std::vector<PathBarTarget> paths = get_paths();
    const std::vector<std::string> labels = get_labels(paths);
    for (std::size_t i = 0; i < paths.size(); ++i) {
        auto button = std::make_unique<PathBarButton>(paths[i], labels[i]);
        PathBarButton* raw = button.get();
        raw->clicked_handler = raw->signal_clicked().connect([this, raw] { open(*raw); });
        // The keyboard's request for a menu comes without a button event, hence the null.
        raw->signal_popup_menu().connect([this, raw] {
            show_popup(*raw, nullptr);
            return true;
        });
        // Connected ahead of the default handler (the `false` at the end), so that returning true
        // keeps a menu release from reaching the button's own release handling.
        raw->signal_button_release_event().connect(
            [this, raw](GdkEventButton* event) {
                if (!release_triggers_context_menu(event)) return false;
                show_popup(*raw, reinterpret_cast<GdkEvent*>(event));
                return true;
            },
            false);
        raw->drag_source_set({PAGELIST_TARGET()}, Gdk::BUTTON1_MASK, Gdk::ACTION_LINK);
        raw->signal_drag_data_get().connect(
            [this, raw](const Glib::RefPtr<Gdk::DragContext>&, Gtk::SelectionData& selection, guint, guint) {
                on_button_drag_data_get(*raw, selection);
            });
        raw->show();
        add(*raw);
        buttons_.push_back(std::move(button));
    }
    // New buttons start out unmarked, so the mark of the last page set is put back.
    if (page_) select_page(*page_);
}

// The page is remembered even if no button has it, so that a later update() can mark it. With the
// buttons a, b, a and page a, both a buttons are marked and the bar scrolls to the last one.
void PathBar::set_page(const Path& page) {
    page_ = page;
    select_page(page);
    PathBarButton* last = nullptr;
    for (const auto& button : buttons_)
        if (button->target.path == page) last = button.get();
    if (last) scroll_to_child(*last);
}

void PathBar::select_page(const Path& page) {
    for (const auto& button : buttons_) button->select(button->target.path == page);
}

void PathBar::open(const PathBarButton& button) {
    // Opening may rebuild the row, and this button with it: nothing of it
    // is used once the page opens.
    const PathBarTarget target = button.target;
    // A history entry or a recent path is handed over as such, so that the window can tell it from
    // a plain page. When the navigation's window is not a MainWindow, the bare path is opened
    // instead.
    auto* window = dynamic_cast<MainWindow*>(&navigation_.window());
    if (window && target.entry)
        window->open_page(target.entry);
    else if (window && target.recent)
        window->open_page(RecentPath(target.path.name()));
    else
        navigation_.open_page(target.path);
    // A click toggles the button; the page shown decides what is marked.
    if (page_) select_page(*page_);
}

// The actions and the menu are members because the menu stays open after this returns; they live
// until the next popup replaces them or the bar goes.
void PathBar::show_popup(PathBarButton& button, const GdkEvent* event) {
    popup_actions_ = std::make_unique<UIActions>(this, notebook_, button.target.path, &navigation_);
    popup_menu_ = std::make_unique<Gtk::Menu>();
    popup_actions_->populate_menu_with_actions(PAGE_ACCESS_ACTIONS, *popup_menu_);
    popup_menu_->attach_to_widget(button);
    popup_menu_->show_all();
    popup_at_pointer_or_widget(*popup_menu_, button, event);
}

// The same bytes go to the internal selection data and to the toolkit. The 8 is the number of bits
// per unit, which makes the length a plain byte count.
void PathBar::on_button_drag_data_get(const PathBarButton& button, Gtk::SelectionData& selection) {
    const std::string data = PageLinkData(notebook_, button.target.path).get_data_as(PAGELIST_TARGET_ID);
    _internal_selection_data() = data;
    selection.set(PAGELIST_TARGET_NAME, 8, reinterpret_cast<const guint8*>(data.data()), int(data.size()));
}

// ---- kinds -------------------------------------------------------------------------

HistoryPathBar::HistoryPathBar(History* history, std::shared_ptr<Notebook> notebook, NavigationModel& navigation)
    : PathBar(history, std::move(notebook), navigation) {
    build();
}

// Each target carries its history entry, so open() returns to that very entry and not just to a
// page of the same name. The row runs in the opposite order to get_history().
std::vector<PathBarTarget> HistoryPathBar::get_paths() {
    std::vector<PathBarTarget> paths;
    if (!history_) return paths;
    for (const HistoryPathPtr& entry : history_->get_history()) paths.push_back({*entry, entry, false});
    std::reverse(paths.begin(), paths.end());
    return paths;
}

RecentPathBar::RecentPathBar(History* history, std::shared_ptr<Notebook> notebook, NavigationModel& navigation)
    : PathBar(history, std::move(notebook), navigation) {
    build();
}

// The `true` marks the targets as recent, which makes open() wrap the name in a RecentPath.
std::vector<PathBarTarget> RecentPathBar::get_paths() {
    std::vector<PathBarTarget> paths;
    if (!history_) return paths;
    for (const RecentPath& path : history_->get_recent()) paths.push_back({path, nullptr, true});
    std::reverse(paths.begin(), paths.end());
    return paths;
}

RecentChangesPathBar::RecentChangesPathBar(History* history, std::shared_ptr<Notebook> notebook,
                                           NavigationModel& navigation)
    : PathBar(history, std::move(notebook), navigation) {
    build();
    // Storing a page can change this list without any change in the history, so it needs a trigger
    // of its own. The mark then follows the history's current entry; page_ is left alone, and
    // without a history the mark set by update() stands.
    connectto(
        *notebook_, "stored-page",
        [this](Page&) {
            update();
            if (history_)
                if (HistoryPathPtr current = history_->get_current()) select_page(*current);
        },
        SIGNAL_AFTER);
}

std::vector<PathBarTarget> RecentChangesPathBar::get_paths() {
    std::vector<PathBarTarget> paths;
    if (!notebook_->pages()) return paths;
    // An index error is logged and leaves the row with what was gathered so far, usually nothing;
    // exceptions of other types pass through.
    try {
        for (const PageIndexRecord& record : notebook_->pages()->list_recent_changes(10))
            paths.push_back({Path(record.name()), nullptr, false});
    } catch (const Error& error) {
        pathbar_log.warning("No recent changes: %s", error.what());
    }
    std::reverse(paths.begin(), paths.end());
    return paths;
}

NamespacePathBar::NamespacePathBar(History* history, std::shared_ptr<Notebook> notebook, NavigationModel& navigation)
    : PathBar(history, std::move(notebook), navigation) {
    build();
}

// The row ends with the grandchild the history gives for the current page, or with the current
// page itself if there is none. The marked button can therefore stand before the last one. If
// parents() of a:b:c yields a:b, a and the root, walking it backwards gives a, a:b and then a:b:c.
std::vector<PathBarTarget> NamespacePathBar::get_paths() {
    std::vector<PathBarTarget> paths;
    if (!history_) return paths;
    HistoryPathPtr current = history_->get_current();
    if (!current) return paths;
    const Path page = history_->get_grandchild(*current).value_or(Path(current->name()));
    std::vector<Path> parents = page.parents();
    for (auto it = parents.rbegin(); it != parents.rend(); ++it)
        if (!it->isroot()) paths.push_back({*it, nullptr, false});
    paths.push_back({page, nullptr, false});
    return paths;
}

// Base names suffice, as the buttons before a page spell out its parents. Labels may repeat: a:a
// gives "a" twice, told apart by the tooltips with the full names.
std::vector<std::string> NamespacePathBar::get_labels(const std::vector<PathBarTarget>& paths) {
    std::vector<std::string> labels;
    for (const PathBarTarget& target : paths) labels.push_back(target.path.basename());
    return labels;
}

// Null is a valid result and stands for no bar; an unknown type throws instead.
std::unique_ptr<PathBar> make_pathbar(const std::string& type, History* history, std::shared_ptr<Notebook> notebook,
                                      NavigationModel& navigation) {
    if (type == PATHBAR_NONE) return nullptr;
    if (type == PATHBAR_RECENT) return std::make_unique<RecentPathBar>(history, std::move(notebook), navigation);
    if (type == PATHBAR_RECENT_CHANGED)
        return std::make_unique<RecentChangesPathBar>(history, std::move(notebook), navigation);
    if (type == PATHBAR_HISTORY) return std::make_unique<HistoryPathBar>(history, std::move(notebook), navigation);
    if (type == PATHBAR_PATH) return std::make_unique<NamespacePathBar>(history, std::move(notebook), navigation);
    throw std::invalid_argument("Unknown path bar type: " + type);
}

// ---- extension ---------------------------------------------------------------------

const ActionTable& PathBarMainWindowExtension::class_action_table() {
    // Built on the first call and kept, so the labels stay in the language that was active then.
    // The option keys are the type strings that set_pathbar() receives.
    static const ActionTable table(
        "PathBarMainWindowExtension",
        {radio_action("set_pathbar", &PathBarMainWindowExtension::set_pathbar, tr("P_athbar"),
                      {radio_option(PATHBAR_NONE, tr("_None")), radio_option(PATHBAR_RECENT, tr("_Recent pages")),
                       radio_option(PATHBAR_RECENT_CHANGED, tr("Recently _Changed pages")),
                       radio_option(PATHBAR_HISTORY, tr("_History")),
                       radio_option(PATHBAR_PATH, tr("_Page Hierarchy"))},
                      "view")},
        {&MainWindowExtension::class_action_table()});
    return table;
}

PathBarMainWindowExtension::PathBarMainWindowExtension(PluginClass& plugin, MainWindow& window_)
    : MainWindowExtension(plugin, window_) {
    ValueList types;
    for (const std::string& type : PATHBAR_TYPES()) types.emplace_back(type);
    const Value type = uistate->setdefault("pathbar_type", Value(PATHBAR_RECENT), ConfigCheck::choices(types));
    // Goes through the radio action, so the stored type is applied the same way as a later choice
    // in the menu.
    get_radio_action(*this, "set_pathbar").call(type.as_string());
    page_changed_ = window.signal_page_changed().connect([this](const PagePtr& page) {
        if (pathbar_ && page) pathbar_->set_page(*page);
    });
}

PathBarMainWindowExtension::~PathBarMainWindowExtension() {
    page_changed_.disconnect();
    disconnect_all();
}

// The old bar goes first, so two bars are never in the window together. The new one gets the
// current page here, since the page signal tells of later changes only. The type is saved last: if
// make_pathbar() throws, the stored type stays as it was, though the old bar is already gone.
void PathBarMainWindowExtension::set_pathbar(const std::string& type) {
    remove_bar();
    pathbar_ = make_pathbar(type, &window.history(), window.notebook(), window.navigation());
    if (pathbar_) {
        if (window.page()) pathbar_->set_page(*window.page());
        pathbar_->set_border_width(1);
        pathbar_->show_all();
        window.add_center_bar(*pathbar_);
    }
    uistate->set("pathbar_type", Value(type));
}

// Takes the bar out of the window before destroying it. Does nothing without a bar, so it can be
// called repeatedly.
void PathBarMainWindowExtension::remove_bar() {
    if (!pathbar_) return;
    try {
        window.remove(*pathbar_);
    } catch (const std::invalid_argument&) {
        // Not in the window (any more): nothing to take out.
    }
    pathbar_.reset();
}

// Removes the bar directly and not through set_pathbar(PATHBAR_NONE), which would overwrite the
// stored type; this way the user's choice is kept for the next time.
void PathBarMainWindowExtension::teardown() {
    page_changed_.disconnect();
    remove_bar();
}

void add_pathbar_gui_extensions(PluginRegistry& registry) {
    registry.add_extension_classes(PATHBAR_PLUGIN_KEY, {ExtensionClass::of<PathBarMainWindowExtension>()});
}

}  // namespace quenzo::gui
