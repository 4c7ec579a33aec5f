/*
 * Shows the journal in the side pane as a button for today, a calendar with marked days and a tree
 * of pages. Control runs both ways: activating a day opens its page through the navigation model,
 * and a page change in the view comes back through follow_page to set_page, which moves the tree
 * and the calendar. The extension owns the widget, builds a new page store when the journal's
 * properties change, and listens to that store's rows to refresh the marks and to show or hide the
 * pane. Handlers capture `this`, so they are disconnected on teardown and destruction.
 */
#include "plugins/journal/gui/journalpane.h"

#include <glibmm/main.h>

#include "base/i18n.h"
#include "datetimetz/strftime.h"
#include "gui/navigation.h"
#include "gui/widgets.h"
#include "notebook/notebook.h"
#include "plugins/pageindex/gui/pagetreemodel.h"

namespace quenzo::gui {

// ---------------------------------------------------------------- CalendarWidget

CalendarWidget::CalendarWidget(JournalPlugin& plugin, Notebook& notebook, NavigationModel& navigation)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL),
      plugin_(plugin),
      notebook_(notebook),
      navigation_(navigation),
      model_(plugin, notebook),
      treeview_(notebook, navigation) {
    title = tr("_Journal");

    today_button_.set_relief(Gtk::RELIEF_NONE);
    today_button_.signal_clicked().connect([this] { go_today(); });
    label_row_.pack_start(today_button_, false, false);
    pack_start(label_row_, false, true);

    calendar_.set_display_options(Gtk::CALENDAR_SHOW_HEADING | Gtk::CALENDAR_SHOW_DAY_NAMES |
                                  Gtk::CALENDAR_SHOW_WEEK_NUMBERS);
    calendar_.signal_activate().connect([this] { on_calendar_activate(); });
    calendar_.signal_month_changed().connect([this] { update_marks(); });
    pack_start(calendar_, false, true);

    pack_start(*ScrolledWindow(treeview_), true, true);

    update_label();
    update_marks();
    label_timer_ = Glib::signal_timeout().connect(
        [this] {
            // Run repeatedly so that the label moves on to the new day after midnight; returning
            // true keeps the timer going.
            update_label();
            return true;
        },
        LABEL_REFRESH_MS);
}

CalendarWidget::~CalendarWidget() {
    // Both main-loop sources call into this widget and would otherwise fire after it is gone.
    label_timer_.disconnect();
    marks_idle_.disconnect();
}

bool CalendarWidget::set_embeded_closebutton(Gtk::Button* button) {
    // The row owns the button it holds (the pane made it managed), so
    // taking it out destroys it.
    if (close_button_) label_row_.remove(*close_button_);
    // A null button leaves the row without one, and storing the null also drops the pointer to the
    // button just destroyed.
    close_button_ = button;
    if (button) {
        label_row_.pack_end(*button, false, false);
        button->show_all();
    }
    return true;
}

void CalendarWidget::update_label() {
    // The weekday and month names follow the locale.
    today_button_.set_label(strftime(tr("%A %d %B %Y"), Date::today()));
}

void CalendarWidget::update_marks() {
    // Marks are bare day numbers, so those of the month shown before would otherwise appear on the
    // same days of the new one.
    calendar_.clear_marks();
    for (const Date& date : model_.list_dates_for_month(calendar_.get_date()))
        calendar_.mark_day(static_cast<guint>(date.day()));
}

void CalendarWidget::queue_update_marks() {
    // Many rows can change in one go; while a refresh is waiting, further requests are dropped, so
    // the index is queried once for the batch. Returning false ends the idle source, after which
    // connected() is false and a new refresh can be queued.
    if (marks_idle_.connected()) return;
    marks_idle_ = Glib::signal_idle().connect([this] {
        update_marks();
        return false;
    });
}

void CalendarWidget::go_today() {
    calendar_.select_date(Date::today());
    // The signal is emitted by hand to reach on_calendar_activate, which opens the page of the
    // date just selected.
    calendar_.signal_activate().emit();
}

void CalendarWidget::on_calendar_activate() {
    navigation_.open_page(plugin_.path_from_date(notebook_, calendar_.get_date()));
}

void CalendarWidget::set_page(const std::optional<Path>& page) {
    if (auto treepath = treeview_.set_current_page(page)) treeview_.select_treepath(*treepath);

    auto range = page ? daterange_from_path(*page) : std::nullopt;
    if (!range) {
        // Day 0 clears the calendar's selected day in GTK. With no page, or one that is no date
        // page, neither the calendar nor the tree keeps a selection.
        calendar_.select_day(0);
        treeview_.get_selection()->unselect_all();
        return;
    }
    // A year page leaves the calendar where it is; the others move it to
    // their first day unless it already shows a day they cover.
    if (range->kind == "year") return;
    const Date shown = calendar_.get_date();
    // For the page "2026:01" a calendar on 14 January stays put, while one on 3 February moves to
    // 1 January.
    if (shown < range->first || shown > range->last) calendar_.select_date(range->first);
}

// ---------------------------------------------------------------- JournalNotebookViewExtension

const ActionTable& JournalNotebookViewExtension::class_action_table() {
    static const ActionTable table(
        "JournalNotebookViewExtension",
        {action("go_page_today", &JournalNotebookViewExtension::go_page_today,
                {.label = tr("To_day"), .accelerator = "<Alt>D", .menuhints = "go"})});
    return table;
}

JournalNotebookViewExtension::JournalNotebookViewExtension(JournalPlugin& plugin, NotebookView& pageview)
    : NotebookViewExtension(plugin, pageview),
      journal_(plugin),
      widget_(std::make_unique<CalendarWidget>(plugin, pageview.notebook(), navigation)) {
    // widget_ already exists here, which follow_page needs.
    connectto(pageview, "page-changed", [this](const PagePtr& page) { follow_page(page); });
    // Applying the properties follows the page already shown.
    apply_properties();
    connectto(journal_.properties(pageview.notebook()), "changed", [this] { apply_properties(); });
}

void JournalNotebookViewExtension::follow_page(const PagePtr& page) {
    widget_->set_page(page ? std::optional<Path>(Path(page->name())) : std::nullopt);
}

JournalNotebookViewExtension::~JournalNotebookViewExtension() {
    // The same steps as in teardown, so the row handlers are gone even if that did not run before.
    disconnect_model();
    widget_->treeview().disconnect_index();
}

void JournalNotebookViewExtension::apply_properties() {
    // Has to happen before the connections are assigned again below, since overwriting them would
    // lose the means to disconnect the old handlers.
    disconnect_model();
    Notebook& notebook = pageview.notebook();
    store_ = std::make_shared<PageTreeStore>(*notebook.index(), journal_.section(notebook), true);
    PageTreeView& treeview = widget_->treeview();
    treeview.set_store(store_);
    // A new section or granularity changes which days have pages, and
    // which row is the current page's.
    follow_page(pageview.page());
    widget_->update_marks();
    // Fetched after set_store, so the handlers attach to the model of the new store.
    Glib::RefPtr<Gtk::TreeModel> model = treeview.get_model();
    row_inserted_ = model->signal_row_inserted().connect(
        [this](const Gtk::TreeModel::Path&, const Gtk::TreeModel::iterator&) { on_journal_changed(); });
    row_deleted_ = model->signal_row_deleted().connect([this](const Gtk::TreeModel::Path&) { on_journal_changed(); });
    // Counts the rows of store_, so it must follow the change of store. During construction this
    // call is also what first puts the widget into the pane.
    check_visibility();
}

void JournalNotebookViewExtension::on_journal_changed() {
    check_visibility();
    // Runs for each inserted or deleted row, so the index query behind the marks is put off to
    // idle time.
    widget_->queue_update_marks();
}

void JournalNotebookViewExtension::disconnect_model() {
    row_inserted_.disconnect();
    row_deleted_.disconnect();
}

void JournalNotebookViewExtension::check_visibility() {
    const bool hide_if_empty = plugin().preferences().get("hide_if_empty").truthy();
    const bool show = !hide_if_empty || store_->n_children_top() > 0;
    // The widget's parent tells whether it is in the pane, so it is neither added nor removed
    // twice. With hide_if_empty set, deleting the last top-level row takes the widget out, and the
    // next one inserted brings it back; widget_ keeps owning it meanwhile.
    const bool in_pane = widget_->get_parent() != nullptr;
    if (show && !in_pane)
        add_sidepane_widget(*widget_, "pane");
    else if (!show && in_pane)
        remove_sidepane_widget(*widget_);
}

void JournalNotebookViewExtension::go_page_today() {
    // Read once, so the page and the date text passed with it agree even at midnight.
    const Date today = Date::today();
    navigation.open_page(journal_.path_from_date(pageview.notebook(), today), today.isoformat(), false, true);
}

void JournalNotebookViewExtension::teardown() {
    // The side-pane widget goes with the base's teardown; the tree stops
    // following the index now.
    disconnect_model();
    widget_->treeview().disconnect_index();
}

void add_journal_gui_extensions(PluginRegistry& registry) {
    registry.add_extension_classes("journal", {ExtensionClass::of<JournalNotebookViewExtension>()});
}

}  // namespace quenzo::gui
