/*
 * Lets the user narrow a task list, by picking one of the named lists on top or by selecting
 * labels, tags and pages with their task counts below. Counts become a flat list of items, hidden
 * ones included; those worth showing go into the tree's store, the first ones at once and the rest
 * in idle steps. A change of selection goes to the owner as a filter, after which the counts are
 * taken again within that selection and unselected rows without tasks drop out. A flag mutes the
 * selection handler while the code itself changes rows.
 */
#include "plugins/tasklist/gui/selectionpane.h"

#include <glibmm/main.h>
#include <gtkmm/cellrenderertext.h>
#include <gtkmm/scrolledwindow.h>

#include <algorithm>
#include <map>
#include <unordered_map>
#include <utility>

#include "base/i18n.h"
#include "base/log.h"
#include "base/natural_sort.h"
#include "base/strings.h"
#include "gui/widgets.h"
#include "plugins/tasklist/gui/tasklisttreeview.h"

namespace quenzo::gui {

namespace {

const Logger pane_log("quenzo.plugins.tasklist");

// Sets the three GTD lists off under "Active".
const std::string GTD_PREFIX = " \u2012 ";

void set_transparent(Gtk::Widget& widget, const std::string& name) {
    widget_set_css(widget, name, "background-color: rgba(0.0, 0.0, 0.0, 0.0);");
}

Gtk::Label* bold_header(const std::string& text) {
    auto* label = Gtk::manage(new Gtk::Label());
    label->set_markup("<b>" + encode_markup_text(text) + "</b>");
    label->set_halign(Gtk::ALIGN_START);
    return label;
}

bool contains(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

}  // namespace

// The order here is the order of the rows in the pane. The titles go through tr once, on the first
// call, and stay as they were then.
const std::vector<TaskListEntry>& task_list_entries() {
    static const std::vector<TaskListEntry> entries = {
        {"all", tr("All Tasks")},
        {"active", tr("Active")},
        {"inbox", GTD_PREFIX + tr("Inbox")},
        {"next", GTD_PREFIX + tr("Next Actions")},
        {"projects", GTD_PREFIX + tr("Projects")},
        {"waiting", tr("Waiting")},
    };
    return entries;
}

// An unknown key gives an empty title, whereas new_task_view falls back to all tasks for it.
std::string task_list_title(const std::string& key) {
    for (const TaskListEntry& entry : task_list_entries())
        if (entry.key == key) return entry.title;
    return {};
}

std::shared_ptr<AllTasks> new_task_view(const std::string& key, sqlite::Database& db) {
    if (key == "active") return std::make_shared<ActiveTasks>(db);
    if (key == "inbox") return std::make_shared<InboxTasks>(db);
    if (key == "next") return std::make_shared<NextActionTasks>(db);
    if (key == "projects") return std::make_shared<OpenProjectsTasks>(db);
    if (key == "waiting") return std::make_shared<WaitingTasks>(db);
    return std::make_shared<AllTasks>(db);
}

// ---------------------------------------------------------------- lists

ListSelectionView::ListSelectionView(TaskSelectionOwner& owner, bool show_inbox_next) : owner_(&owner) {
    // Row and key are added together, so row k belongs to keys_[k]. The position in
    // task_list_entries() would not do: without the three GTD lists "waiting" is row 2, not 5.
    for (const TaskListEntry& entry : task_list_entries()) {
        const bool gtd = entry.key == "inbox" || entry.key == "next" || entry.key == "projects";
        if (gtd && !show_inbox_next) continue;
        auto* label = Gtk::manage(new Gtk::Label(entry.title));
        label->set_halign(Gtk::ALIGN_START);
        append(*label);
        keys_.push_back(entry.key);
    }
    // GTK may ask for a row's header again when rows change, so one that is already set is kept
    // instead of being built anew.
    set_header_func([](Gtk::ListBoxRow* row, Gtk::ListBoxRow*) {
        if (row->get_index() == 0 && !row->get_header()) row->set_header(*bold_header(tr("Lists")));
    });
    signal_row_activated().connect([this](Gtk::ListBoxRow* row) {
        if (owner_ && row && row->get_index() >= 0 && static_cast<std::size_t>(row->get_index()) < keys_.size())
            owner_->set_selection(keys_[static_cast<std::size_t>(row->get_index())]);
    });
    set_transparent(*this, "ListSelectionView");
}

std::vector<std::string> ListSelectionView::keys() const { return keys_; }

// Choosing a list from code takes the same path as a click. Selecting the row only highlights it;
// activating it emits the row-activated signal, whose handler in the constructor passes the key to
// the owner. A key that is not in the list, such as a GTD list left out, changes nothing and gives
// false.
bool ListSelectionView::_select(const std::string& key) {
    auto found = std::find(keys_.begin(), keys_.end(), key);
    if (found == keys_.end()) {
        pane_log.debug("Could not find selection key: %s", key);
        return false;
    }
    Gtk::ListBoxRow* row = get_row_at_index(static_cast<int>(found - keys_.begin()));
    select_row(*row);
    row->activate();
    return true;
}

// ---------------------------------------------------------------- labels and tags

LabelAndTagView::Columns::Columns() {
    // The order of these calls gives each column its index in the store, which insert_shown reads
    // back with index().
    add(header);
    add(text);
    add(count);
    add(item);
}

// Built on first use and shared by all views. It lives until the program ends, so the
// constructor's lambdas may keep a reference to it.
const LabelAndTagView::Columns& LabelAndTagView::columns() {
    static const Columns cols;
    return cols;
}

namespace {

// Anything that is neither "label" nor "tag" counts as a page, here and in names_of_type; a new
// type would need a branch in both.
std::string group_title(const std::string& type) {
    return type == "label" ? tr("Labels") : type == "tag" ? tr("Tags") : tr("Page");
}

// Rows added at once when a store is set; the rest come in idle steps of
// bounded time, so that the main loop answers in between.
constexpr std::size_t PANE_FIRST_ROWS = 300;
// In microseconds, as g_get_monotonic_time counts: 15 ms for a step.
constexpr gint64 PANE_STEP_US = 15000;

const std::vector<std::string>& names_of_type(const LabelAndTagView::Selected& selected, const std::string& type) {
    return type == "label" ? selected.labels : type == "tag" ? selected.tags : selected.pages;
}

}  // namespace

// The shown items that a fill still has to add: those before `next` are
// in, and some after it (the selected ones and the headers, added first).
struct LabelAndTagView::Fill {
    // Both fields count positions in shown_, not in items_, so a fill is worthless once shown_ has
    // changed; show_items then starts a new one.
    std::vector<bool> in;
    std::size_t next = 0;
};

LabelAndTagView::LabelAndTagView(std::shared_ptr<AllTasks> taskselection, TaskSelectionOwner& owner,
                                 std::vector<std::string> task_labels, bool show_pages, bool fill_now)
    : taskselection_(std::move(taskselection)),
      owner_(&owner),
      task_labels_(std::move(task_labels)),
      show_pages_(show_pages),
      store_(Gtk::ListStore::create(columns())) {
    const Columns& cols = columns();
    set_headers_visible(false);
    set_enable_search(false);
    auto* column = Gtk::manage(new Gtk::TreeViewColumn());
    auto* name = Gtk::manage(new Gtk::CellRendererText());
    name->property_ellipsize() = Pango::ELLIPSIZE_END;
    name->property_xalign() = 0.0;
    auto* count = Gtk::manage(new Gtk::CellRendererText());
    count->property_sensitive() = false;
    column->pack_start(*name, true);
    column->pack_end(*count, false);
    // A header is set as markup to make it bold, so its text is encoded first; a name goes in as
    // plain text and may hold any character.
    column->set_cell_data_func(*name, [name, &cols](Gtk::CellRenderer*, const Gtk::TreeModel::iterator& it) {
        if ((*it)[cols.header])
            name->property_markup() = "<b>" + encode_markup_text(it->get_value(cols.text)) + "</b>";
        else
            name->property_text() = it->get_value(cols.text);
    });
    column->set_cell_data_func(*count, [count, &cols](Gtk::CellRenderer*, const Gtk::TreeModel::iterator& it) {
        const bool header = (*it)[cols.header];
        count->property_visible() = !header;
        if (!header) count->property_text() = std::to_string(it->get_value(cols.count));
    });
    // Every row one line high: thousands of rows are never measured.
    column->set_sizing(Gtk::TREE_VIEW_COLUMN_FIXED);
    column->set_expand(true);
    append_column(*column);
    // GTK takes this mode only when the columns have fixed sizing, so the column is set up and
    // appended before it.
    set_fixed_height_mode(true);
    set_model(store_);
    get_selection()->set_mode(Gtk::SELECTION_MULTIPLE);
    // GTK asks this before it toggles a row, with `selected` as the state so far. Unselecting is
    // always allowed; selecting is refused for headers.
    get_selection()->set_select_function(
        [&cols](const Glib::RefPtr<Gtk::TreeModel>& model, const Gtk::TreePath& path, bool selected) {
            return selected || !model->get_iter(path)->get_value(cols.header);
        });
    // A tree view draws its selected rows in its own background too: they
    // keep the theme's.
    widget_set_css(*this, "LabelAndTagView",
                   "#LabelAndTagView:not(:selected) { background-color: rgba(0.0, 0.0, 0.0, 0.0); }");
    get_selection()->signal_changed().connect([this] { on_selection_changed(); });
    // Without `fill_now` the list stays empty until counts or rows are given to it or a refresh is
    // asked for.
    if (fill_now) refresh();
}

// The idle step works on store_ and items_, which are both given away below, so it is disconnected
// first. The view lets go of the store before the last reference held here is handed on.
LabelAndTagView::~LabelAndTagView() {
    fill_step_.disconnect();
    count_job_.reset();
    // A view its container destroyed has let go of the store already.
    if (gobj()) unset_model();
    release_store_in_steps(std::exchange(store_, {}));
    release_rows_in_steps(std::move(items_));
}

// Reports hidden items too, with `shown` telling them apart; only headers are left out.
std::vector<LabelAndTagView::RowInfo> LabelAndTagView::row_infos() const {
    std::vector<RowInfo> infos;
    for (const Item& item : items_)
        if (!item.header) infos.push_back({item.type, item.name, item.count, item.shown});
    return infos;
}

// Translates a row of the store into an index into items_. The two differ as soon as an item is
// hidden or a fill is under way, so row numbers must not be used on items_ directly. A path
// without a row gives -1.
int LabelAndTagView::item_at(const Gtk::TreePath& path) const {
    const Gtk::TreeModel::iterator iter = store_->get_iter(path);
    return iter ? iter->get_value(columns().item) : -1;
}

std::optional<Gtk::TreePath> LabelAndTagView::path_of(const std::string& type, const std::string& name) const {
    for (std::size_t k = 0; k < shown_.size(); ++k) {
        const Item& item = items_[shown_[k]];
        if (item.header || item.type != type || item.name != name) continue;
        if (fill_ && !fill_->in[k]) return std::nullopt;
        // Rows added ahead of the fill sit among those before them.
        std::size_t position = k;
        if (fill_) position = fill_->next + static_cast<std::size_t>(std::count(
                                                fill_->in.begin() + static_cast<long>(fill_->next),
                                                fill_->in.begin() + static_cast<long>(k), true));
        Gtk::TreePath path;
        path.push_back(static_cast<int>(position));
        return path;
    }
    return std::nullopt;
}

// Like every refresh, this drops the selection and, if there was one, clears the owner's filter.
void LabelAndTagView::update_properties(bool show_pages, std::vector<std::string> task_labels) {
    show_pages_ = show_pages;
    task_labels_ = std::move(task_labels);
    refresh();
}

void LabelAndTagView::set_taskselection(std::shared_ptr<AllTasks> taskselection) {
    taskselection_ = std::move(taskselection);
    refresh();
}

// Counts over the whole list, with no selection applied, and does so before returning. Without a
// task selection the counts are empty.
void LabelAndTagView::refresh() {
    show_counts(taskselection_ ? taskselection_->count_labels_and_tags_pages(task_labels_) : TaskCounts{});
}

void LabelAndTagView::show_counts(const TaskCounts& counts) {
    show_rows(sorted_rows(counts, task_labels_, show_pages_));
}

std::vector<LabelAndTagView::Item> LabelAndTagView::sorted_rows(const TaskCounts& counts,
                                                                const std::vector<std::string>& task_labels,
                                                                bool show_pages) {
    std::vector<Item> items;
    // A header is added whenever the type differs from that of the last item, so all items of a
    // type must be added in one run. Two labels and one tag give header, label, label, header,
    // tag.
    auto add = [&items](const std::string& type, const std::string& name, std::string text, int count) {
        if (items.empty() || items.back().type != type) items.push_back({true, type, {}, group_title(type), 0, false});
        items.push_back({false, type, name, std::move(text), count, false});
    };
    // Labels keep the order they were given in and get an item even without a count. The item has
    // 0 then, which mark_shown hides.
    for (const std::string& label : task_labels) {
        auto found = counts.labels.find(label);
        add("label", label, label, found == counts.labels.end() ? 0 : found->second);
    }
    using Count = std::pair<std::string, int>;
    auto name_of = [](const Count& entry) -> const std::string& { return entry.first; };
    std::vector<Count> tags(counts.tags.begin(), counts.tags.end());
    natural_sort(tags, name_of);
    // Only the text says "Untagged": the item's name stays NO_TAGS, and that is what the selection
    // hands to the owner.
    for (const auto& [tag, count] : tags) add("tag", tag, tag == NO_TAGS ? tr("Untagged") : tag, count);
    if (show_pages) {
        std::vector<Count> pages(counts.pages.begin(), counts.pages.end());
        natural_sort(pages, name_of);
        for (const auto& [page, count] : pages) add("page", page, page, count);
    }
    return items;
}

void LabelAndTagView::show_rows(std::vector<Item> items) {
    // Read before anything changes, since the selected rows point into items_, which may be
    // replaced below.
    const Selected before = _get_selected_labels_tags_pages();
    pressed_selected_.reset();
    held_counts_.reset();
    // Counts within a selection read meanwhile are for rows gone now.
    ++count_generation_;
    // Empty counts still yield an item for each task label, so without a task selection the items
    // are dropped here.
    if (!taskselection_) items.clear();
    // `whole` keeps the count over the full list, while `count` changes with the selection.
    // update() goes back to `whole` once nothing is selected.
    for (Item& item : items) item.whole = item.count;
    refreshing_ = true;
    get_selection()->unselect_all();
    refreshing_ = false;
    // The same rows as before (a reload after a page was saved changes a
    // few counts of thousands) keep their store where the same ones show.
    const bool same = items.size() == items_.size() &&
                      std::equal(items.begin(), items.end(), items_.begin(), [](const Item& a, const Item& b) {
                          return a.header == b.header && a.type == b.type && a.name == b.name;
                      });
    if (!same) {
        // The old rows hold indexes into the old items_, so the store goes with them. This cannot
        // be left to start_fill: if no new item is to be shown, shown_ stays empty, mark_shown
        // sees no change and no fill begins.
        stop_fill();
        shown_.clear();
        items_ = std::move(items);
        store_ = Gtk::ListStore::create(columns());
        set_model(store_);
    } else {
        for (std::size_t i = 0; i < items.size(); ++i) items_[i].count = items_[i].whole = items[i].count;
    }
    show_items(std::vector<bool>(items_.size(), false));
    counted_for_ = {};
    // The selection is gone: the owner's filter must not keep narrowing
    // the table by it, unseen.
    if (owner_ && !(before == Selected{})) owner_->set_label_tag_filter({}, {}, {});
    has_selection_.emit(get_selection()->count_selected_rows() > 0);
}

// Works out which items to show and returns whether that differs from before. An item shows if it
// has tasks or is selected, so a selected row never vanishes under the user; a header shows if
// some item of its group does. With a header, a label at 0 and a label at 2, shown_ becomes 0, 2.
bool LabelAndTagView::mark_shown(const std::vector<bool>& selected) {
    std::vector<std::size_t> shown;
    std::size_t header = 0;
    bool any = false;
    auto close_group = [&] {
        if (header < items_.size() && items_[header].header) items_[header].shown = any;
    };
    for (std::size_t i = 0; i < items_.size(); ++i) {
        Item& item = items_[i];
        if (item.header) {
            // At the first header this writes to that header itself, which does no harm: its flag
            // is set again when its own group ends.
            close_group();
            header = i;
            any = false;
            continue;
        }
        item.shown = item.count > 0 || selected[i];
        any = any || item.shown;
    }
    // The last group has no header after it to close it.
    close_group();
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (items_[i].shown) shown.push_back(i);
    if (shown == shown_) return false;
    shown_ = std::move(shown);
    return true;
}

// The flags run parallel to items_, not to the rows, so they stay right when the store is built
// anew.
std::vector<bool> LabelAndTagView::selected_items() const {
    std::vector<bool> selected(items_.size(), false);
    for (const Gtk::TreePath& path : const_cast<LabelAndTagView*>(this)->get_selection()->get_selected_rows()) {
        const int item = item_at(path);
        if (item >= 0) selected[static_cast<std::size_t>(item)] = true;
    }
    return selected;
}

void LabelAndTagView::show_items(const std::vector<bool>& selected) {
    // mark_shown comes first because it must run in either case: it updates shown_. A fill under
    // way is started over, since the loop below needs a store that holds exactly the rows of
    // shown_.
    if (mark_shown(selected) || fill_) {
        start_fill(selected);
        return;
    }
    const Columns& cols = columns();
    std::size_t k = 0;
    for (Gtk::TreeRow row : store_->children()) {
        const Item& item = items_[shown_[k++]];
        // Only changed counts are written, as each write makes the store report a changed row to
        // the view.
        if (!item.header && row.get_value(cols.count) != item.count) row[cols.count] = item.count;
    }
}

void LabelAndTagView::start_fill(const std::vector<bool>& selected) {
    stop_fill();
    refreshing_ = true;
    // The view takes the store empty: each row then comes to it alone,
    // one line high, instead of the view walking thousands at once.
    store_ = Gtk::ListStore::create(columns());
    set_model(store_);
    fill_ = std::make_unique<Fill>();
    fill_->in.assign(shown_.size(), false);
    // The headers and the selected rows first: the selection is whole at
    // once, and each group shows its title.
    for (std::size_t k = 0; k < shown_.size(); ++k)
        if (items_[shown_[k]].header || selected[shown_[k]]) insert_shown(k, selected[shown_[k]]);
    // Rows already added are passed over without using up the 300, so `next` may end well beyond
    // that number.
    for (std::size_t n = 0; n < PANE_FIRST_ROWS && fill_->next < shown_.size(); ++fill_->next)
        if (!fill_->in[fill_->next]) {
            insert_shown(fill_->next, false);
            ++n;
        }
    refreshing_ = false;
    if (fill_->next < shown_.size())
        fill_step_ = Glib::signal_idle().connect(sigc::mem_fun(*this, &LabelAndTagView::fill_step));
    else
        stop_fill();
}

// Adds the item at position k of shown_ to the store, at the row where it belongs among those
// already in. All positions before `next` are filled, so its row is `next` plus the filled ones
// between `next` and k. With `next` at 300 and 310 and 320 already in, k = 350 goes to row 302.
void LabelAndTagView::insert_shown(std::size_t k, bool select) {
    const Columns& cols = columns();
    const Item& item = items_[shown_[k]];
    std::size_t position = k;
    if (k > fill_->next)
        position = fill_->next + static_cast<std::size_t>(std::count(fill_->in.begin() + static_cast<long>(fill_->next),
                                                                     fill_->in.begin() + static_cast<long>(k), true));
    GtkTreeIter iter;
    // Inserting with the values makes the row appear complete: the view never draws it empty, and
    // the store reports one change, not several.
    gtk_list_store_insert_with_values(store_->gobj(), &iter, static_cast<int>(position), cols.header.index(),
                                      item.header ? TRUE : FALSE, cols.text.index(), item.text.c_str(),
                                      cols.count.index(), item.count, cols.item.index(), static_cast<int>(shown_[k]), -1);
    fill_->in[k] = true;
    if (select) gtk_tree_selection_select_iter(get_selection()->gobj(), &iter);
}

// Runs from the idle handler: returning true asks for another turn, false removes the handler. The
// clock is read only once per 50 added rows, so a step can run slightly over its time. The former
// value of refreshing_ is put back, not simply false.
bool LabelAndTagView::fill_step() {
    const bool was_refreshing = std::exchange(refreshing_, true);
    const gint64 until = g_get_monotonic_time() + PANE_STEP_US;
    while (fill_->next < shown_.size() && g_get_monotonic_time() < until)
        for (int n = 0; n < 50 && fill_->next < shown_.size(); ++fill_->next)
            if (!fill_->in[fill_->next]) {
                insert_shown(fill_->next, false);
                ++n;
            }
    refreshing_ = was_refreshing;
    if (fill_->next < shown_.size()) return true;
    fill_.reset();
    return false;
}

void LabelAndTagView::stop_fill() {
    fill_step_.disconnect();
    fill_.reset();
}

void LabelAndTagView::update() {
    if (!taskselection_) return;
    const Selected selected = _get_selected_labels_tags_pages();
    // Noted before counting, so that on_selection_changed does not ask again for a selection that
    // is already dealt with.
    counted_for_ = selected;
    if (selected == Selected{}) {
        // The counts of the whole list are those shown when it was read.
        for (Item& item : items_) item.count = item.whole;
        show_items(selected_items());
        return;
    }
    const TaskSelection selection{selected.labels, selected.tags, selected.pages};
    // With a counter from the owner the count runs as a background job; without one it is made
    // here, and the main loop waits for it.
    TaskSelectionOwner::SelectionCounter counter = owner_ ? owner_->selection_counter() : nullptr;
    if (!counter) {
        apply_selection_counts(taskselection_->count_labels_and_tags_pages(task_labels_, selection));
        return;
    }
    // One count at a time; the selection of its end is counted after it.
    if (count_job_) return;
    struct Result {
        unsigned generation;
        Selected selected;
        TaskCounts counts;
        std::exception_ptr failure;
    };
    auto result = std::make_shared<Result>(Result{count_generation_, selected, {}, nullptr});
    // The first function uses only its own copies and the shared result, none of the view's
    // members. An exception in it is stored in the result for the second function, which is the
    // one that works on the view.
    count_job_ = std::make_unique<BackgroundJob>(
        [result, counter = std::move(counter), selection] {
            try {
                result->counts = counter(selection);
            } catch (...) {
                result->failure = std::current_exception();
            }
        },
        [this, result] {
            // Cleared before anything else, because update() below would return early while a job
            // is set.
            count_job_.reset();
            if (result->generation != count_generation_) return;
            if (!(_get_selected_labels_tags_pages() == result->selected)) {
                update();
            } else if (result->failure) {
                // Counted here instead (a failure here is shown as any other).
                apply_selection_counts(taskselection_->count_labels_and_tags_pages(
                    task_labels_, TaskSelection{result->selected.labels, result->selected.tags, result->selected.pages}));
            } else if (pressed_selected_) {
                // Showing the counts now could move rows between press and release, and the
                // release would then find another row under the pointer. They wait for the
                // release.
                held_counts_ = HeldCounts{result->selected, std::move(result->counts)};
            } else {
                apply_selection_counts(result->counts);
            }
        });
}

// Puts counts taken within the selection into the items and leaves `whole` alone. Items missing
// from the counts get 0 and are hidden unless selected.
void LabelAndTagView::apply_selection_counts(const TaskCounts& counts) {
    // Tags are matched without regard to case, and spellings are added up: "Home" with 2 and
    // "home" with 3 give 5 to an item of either spelling. Labels and pages must match exactly.
    std::unordered_map<std::string, int> tags_lower;
    for (const auto& [tag, count] : counts.tags) tags_lower[utf8_lower(tag)] += count;
    for (Item& item : items_) {
        if (item.header) continue;
        int count = 0;
        if (item.type == "label") {
            auto found = counts.labels.find(item.name);
            count = found == counts.labels.end() ? 0 : found->second;
        } else if (item.type == "tag") {
            auto found = tags_lower.find(utf8_lower(item.name));
            count = found == tags_lower.end() ? 0 : found->second;
        } else {
            auto found = counts.pages.find(item.name);
            count = found == counts.pages.end() ? 0 : found->second;
        }
        item.count = count;
    }
    show_items(selected_items());
}

void LabelAndTagView::unselect_all() { get_selection()->unselect_all(); }

// Names come in row order, whatever order they were clicked in, so two readings of the same
// selection compare equal.
LabelAndTagView::Selected LabelAndTagView::_get_selected_labels_tags_pages() const {
    Selected selected;
    for (const Gtk::TreePath& path : const_cast<LabelAndTagView*>(this)->get_selection()->get_selected_rows()) {
        const int index = item_at(path);
        if (index < 0) continue;
        const Item& item = items_[static_cast<std::size_t>(index)];
        if (item.header) continue;
        (item.type == "label" ? selected.labels : item.type == "tag" ? selected.tags : selected.pages).push_back(item.name);
    }
    return selected;
}

// Replaces the selection by the given names. Only shown items can be selected: a name that is
// hidden or unknown is passed over, and the owner is told of what was really selected. The handler
// is muted during the loop and called once at the end, so many changes make one filter and one
// count.
void LabelAndTagView::_set_selected_labels_tags_pages(const Selected& selected) {
    const Columns& cols = columns();
    refreshing_ = true;
    // Shown rows still to come are added now, to be selected.
    if (fill_)
        for (std::size_t k = fill_->next; k < shown_.size(); ++k) {
            const Item& item = items_[shown_[k]];
            if (!fill_->in[k] && !item.header && contains(names_of_type(selected, item.type), item.name))
                insert_shown(k, false);
        }
    const auto selection = get_selection();
    for (const Gtk::TreeRow& row : store_->children()) {
        const Item& item = items_[static_cast<std::size_t>(row.get_value(cols.item))];
        if (item.header) continue;
        const bool wanted = contains(names_of_type(selected, item.type), item.name);
        if (wanted != selection->is_selected(row)) {
            if (wanted)
                selection->select(row);
            else
                selection->unselect(row);
        }
    }
    refreshing_ = false;
    on_selection_changed();
}

void LabelAndTagView::on_selection_changed() {
    // Also keeps the rebuilding of rows, which selects rows again, from starting another count.
    if (refreshing_ || !owner_) return;
    const Selected selected = _get_selected_labels_tags_pages();
    owner_->set_label_tag_filter(selected.labels, selected.tags, selected.pages);
    // The owner has the new filter by now. The count is skipped if this selection was the last one
    // counted.
    if (!(selected == counted_for_)) update();
    has_selection_.emit(!selected.labels.empty() || !selected.tags.empty() || !selected.pages.empty());
}

namespace {

// Control does not matter here: a click with it on a selected row takes that row out just the
// same.
bool plain_primary_click(const GdkEventButton* event) {
    return event->button == 1 && !(event->state & (GDK_SHIFT_MASK | GDK_META_MASK));
}

}  // namespace

std::optional<Gtk::TreePath> LabelAndTagView::pressed_path(const GdkEventButton* event) const {
    Gtk::TreePath path;
    auto* self = const_cast<LabelAndTagView*>(this);
    // The position is looked up in coordinates of the window that holds the rows, so events from
    // another window are refused. Empty space below the rows gives nothing either.
    if (!self->get_bin_window() || event->window != self->get_bin_window()->gobj() ||
        !self->get_path_at_pos(static_cast<int>(event->x), static_cast<int>(event->y), path))
        return std::nullopt;
    return path;
}

// A click that unselects is kept from the tree view whole, press and
// release: had it seen only the press, it would take the next click for
// the end of this one.
bool LabelAndTagView::on_button_press_event(GdkEventButton* event) {
    pressed_selected_.reset();
    if (event->type == GDK_BUTTON_PRESS && plain_primary_click(event)) {
        std::optional<Gtk::TreePath> path = pressed_path(event);
        // Left to itself, the tree view would answer a plain click on one of several selected rows
        // by selecting that row alone. Here the click takes just that row out and leaves the
        // others.
        if (path && get_selection()->is_selected(*path)) {
            pressed_selected_ = std::move(path);
            return true;
        }
    }
    return Gtk::TreeView::on_button_press_event(event);
}

bool LabelAndTagView::on_button_release_event(GdkEventButton* event) {
    // Taken out at once, so the press is over whatever happens below, and counts that arrive later
    // are applied instead of held.
    std::optional<Gtk::TreePath> pressed = std::exchange(pressed_selected_, std::nullopt);
    if (pressed && event->button == 1) {
        // The row is unselected only if the button comes up over the row it went down on; moving
        // away first leaves the selection as it was. The event is kept from the tree view either
        // way, since that never saw the press.
        if (plain_primary_click(event) && pressed_path(event) == pressed && get_selection()->is_selected(*pressed))
            get_selection()->unselect(*pressed);
        // Counts of a selection the click left as it was show now.
        if (std::optional<HeldCounts> held = std::exchange(held_counts_, std::nullopt);
            held && held->selected == _get_selected_labels_tags_pages())
            apply_selection_counts(held->counts);
        return true;
    }
    return Gtk::TreeView::on_button_release_event(event);
}

// ---------------------------------------------------------------- the pane

TaskSelectionPane::TaskSelectionPane(ListSelectionView& selection_list, LabelAndTagView& tag_list, int width)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), clear_("Clear selection") {
    // The lists are few and stay on top; the labels and tags, which can be
    // thousands, scroll below them in a window of their own.
    selection_list.set_margin_start(5);
    selection_list.set_margin_end(5);
    selection_list.set_margin_top(5);
    pack_start(selection_list, false, false);
    Gtk::ScrolledWindow* scrolled =
        ScrolledWindow(tag_list, Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC, Gtk::SHADOW_NONE);
    scrolled->set_margin_start(5);
    scrolled->set_margin_end(5);
    pack_start(*scrolled, true, true);
    set_size_request(width, 500);
    pack_end(clear_, false, false);
    // Set by hand, since the tag list may have reported its state before this pane was connected
    // to it.
    clear_.set_sensitive(false);
    // The button needs no further work: unselecting runs the tag list's handler, which clears the
    // owner's filter, brings back the whole counts and reports an empty selection, and that report
    // disables the button. The lambda refers to the tag list, which must therefore outlive the
    // button's use.
    clear_.signal_clicked().connect([&tag_list] { tag_list.unselect_all(); });
    tag_list.signal_has_selection().connect([this](bool any) { clear_.set_sensitive(any); });
}

}  // namespace quenzo::gui
