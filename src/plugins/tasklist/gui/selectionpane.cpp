#include "plugins/tasklist/gui/selectionpane.h"

#include <glibmm/main.h>
#include <gtkmm/scrolledwindow.h>

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "base/i18n.h"
#include "base/log.h"
#include "base/natural_sort.h"
#include "base/strings.h"
#include "gui/widgets.h"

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
    for (const TaskListEntry& entry : task_list_entries()) {
        const bool gtd = entry.key == "inbox" || entry.key == "next" || entry.key == "projects";
        if (gtd && !show_inbox_next) continue;
        auto* label = Gtk::manage(new Gtk::Label(entry.title));
        label->set_halign(Gtk::ALIGN_START);
        append(*label);
        keys_.push_back(entry.key);
    }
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

class LabelAndTagView::Row : public Gtk::ListBoxRow {
public:
    Row(std::string type_, std::string name_, const std::string& shown_name, int count_)
        : type(std::move(type_)), name(std::move(name_)), count(count_), box_(Gtk::ORIENTATION_HORIZONTAL) {
        set_activatable(false);
        label_.set_text(shown_name);
        label_.set_halign(Gtk::ALIGN_START);
        label_.set_ellipsize(Pango::ELLIPSIZE_END);
        count_label_.set_sensitive(false);
        box_.pack_start(label_, true, true);
        box_.pack_end(count_label_, false, false);
        add(box_);
        set_count(count_);
    }
    void set_count(int n) {
        count = n;
        count_label_.set_text(std::to_string(n));
    }
    std::string type;
    std::string name;
    int count;

private:
    Gtk::Box box_;
    Gtk::Label label_;
    Gtk::Label count_label_;
};

LabelAndTagView::LabelAndTagView(std::shared_ptr<AllTasks> taskselection, TaskSelectionOwner& owner,
                                 std::vector<std::string> task_labels, bool show_pages, bool fill_now)
    : taskselection_(std::move(taskselection)),
      owner_(&owner),
      task_labels_(std::move(task_labels)),
      show_pages_(show_pages) {
    set_selection_mode(Gtk::SELECTION_MULTIPLE);
    set_activate_on_single_click(false);
    set_filter_func([](Gtk::ListBoxRow* row) {
        auto* ours = dynamic_cast<Row*>(row);
        return ours && ours->count > 0;
    });
    set_header_func([](Gtk::ListBoxRow* row, Gtk::ListBoxRow* before) {
        auto* ours = dynamic_cast<Row*>(row);
        auto* previous = dynamic_cast<Row*>(before);
        if (!ours) return;
        if (!previous || previous->type != ours->type) {
            if (!row->get_header()) {
                const std::string title =
                    ours->type == "label" ? tr("Labels") : ours->type == "tag" ? tr("Tags") : tr("Page");
                row->set_header(*bold_header(title));
            }
        } else if (row->get_header()) {
            row->unset_header();
        }
    });
    set_transparent(*this, "LabelAndTagView");
    signal_selected_rows_changed().connect([this] { on_selection_changed(); });
    if (fill_now) refresh();
}

std::vector<LabelAndTagView::Row*> LabelAndTagView::rows() const {
    std::vector<Row*> out;
    for (Gtk::Widget* child : const_cast<LabelAndTagView*>(this)->get_children())
        if (auto* row = dynamic_cast<Row*>(child)) out.push_back(row);
    return out;
}

std::vector<LabelAndTagView::RowInfo> LabelAndTagView::row_infos() const {
    std::vector<RowInfo> infos;
    for (Row* row : rows()) infos.push_back({row->type, row->name, row->count, row->count > 0});
    return infos;
}

void LabelAndTagView::update_properties(bool show_pages, std::vector<std::string> task_labels) {
    show_pages_ = show_pages;
    task_labels_ = std::move(task_labels);
    refresh();
}

void LabelAndTagView::set_taskselection(std::shared_ptr<AllTasks> taskselection) {
    taskselection_ = std::move(taskselection);
    refresh();
}

void LabelAndTagView::refresh() {
    show_counts(taskselection_ ? taskselection_->count_labels_and_tags_pages(task_labels_) : TaskCounts{});
}

namespace {

// Rows added at once; the others come in idle steps of a bounded time.
constexpr std::size_t ROWS_AT_ONCE = 200;
constexpr gint64 ADD_STEP_US = 15000;

}  // namespace

void LabelAndTagView::show_counts(const TaskCounts& counts) {
    const Selected before = _get_selected_labels_tags_pages();
    add_step_.disconnect();
    to_add_.clear();
    added_ = 0;
    selected_to_come_.reset();
    pressed_selected_ = nullptr;
    refreshing_ = true;
    // The rows as they should be, in order.
    std::vector<Wanted> wanted;
    if (taskselection_) {
        for (const std::string& label : task_labels_) {
            auto found = counts.labels.find(label);
            wanted.push_back({"label", label, label, found == counts.labels.end() ? 0 : found->second});
        }
        std::vector<std::string> tags;
        for (const auto& [tag, count] : counts.tags) tags.push_back(tag);
        for (const std::string& tag : natural_sorted(tags))
            wanted.push_back({"tag", tag, tag == NO_TAGS ? tr("Untagged") : tag, counts.tags.at(tag)});
        if (show_pages_) {
            std::vector<std::string> pages;
            for (const auto& [page, count] : counts.pages) pages.push_back(page);
            for (const std::string& page : natural_sorted(pages))
                wanted.push_back({"page", page, page, counts.pages.at(page)});
        }
    }
    // The rows there are stay where they are wanted: a reload after a
    // page was saved changes a few counts of thousands of rows, and
    // making every row again is what the user would wait for. New rows
    // come after, in order: each then finds the rows before it in place.
    unselect_all();
    std::vector<Row*> have = rows();
    std::unordered_map<std::string, std::size_t> place;
    for (std::size_t i = 0; i < have.size(); ++i) place.emplace(have[i]->type + ":" + have[i]->name, i);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        const Wanted& row = wanted[i];
        // Rows that are no longer wanted before this one go.
        const auto found = place.find(row.type + ":" + row.name);
        const std::size_t match = found == place.end() || found->second < kept ? have.size() : found->second;
        if (match < have.size()) {
            for (std::size_t gone = kept; gone < match; ++gone) remove(*have[gone]);
            kept = match + 1;
            if (have[match]->count != row.count) have[match]->set_count(row.count);
        } else {
            to_add_.emplace_back(static_cast<int>(i), std::move(wanted[i]));
        }
    }
    for (std::size_t gone = kept; gone < have.size(); ++gone) remove(*have[gone]);
    counted_for_ = {};
    while (added_ < to_add_.size() && added_ < ROWS_AT_ONCE) add_next_row();
    if (added_ < to_add_.size())
        add_step_ = Glib::signal_idle().connect(sigc::mem_fun(*this, &LabelAndTagView::add_step));
    else
        to_add_.clear();
    invalidate_filter();
    invalidate_headers();
    refreshing_ = false;
    // The selection is gone: the owner's filter must not keep narrowing
    // the table by it, unseen.
    if (owner_ && !(before == Selected{})) owner_->set_label_tag_filter({}, {}, {});
    has_selection_.emit(!get_selected_rows().empty());
}

LabelAndTagView::Row& LabelAndTagView::add_next_row() {
    const auto& [at, row] = to_add_[added_++];
    auto* added = Gtk::manage(new Row(row.type, row.name, row.shown_name, row.count));
    insert(*added, at);
    added->show_all();
    return *added;
}

bool LabelAndTagView::add_step() {
    refreshing_ = true;
    const gint64 until = g_get_monotonic_time() + ADD_STEP_US;
    while (added_ < to_add_.size() && g_get_monotonic_time() < until) {
        Row& added = add_next_row();
        if (selected_to_come_) {
            const std::vector<std::string>& names = added.type == "label" ? selected_to_come_->labels
                                                    : added.type == "tag" ? selected_to_come_->tags
                                                                          : selected_to_come_->pages;
            if (contains(names, added.name)) select_row(added);
        }
    }
    refreshing_ = false;
    if (added_ < to_add_.size()) return true;
    to_add_.clear();
    added_ = 0;
    // The owner hears of the selection now (and the rows are counted
    // within it); rows added after the user chose show counts of the whole
    // list until counted again.
    if (selected_to_come_)
        _set_selected_labels_tags_pages(*std::exchange(selected_to_come_, std::nullopt));
    else if (!(counted_for_ == Selected{}))
        update();
    return false;
}

void LabelAndTagView::update() {
    if (!taskselection_) return;
    const Selected selected = _get_selected_labels_tags_pages();
    counted_for_ = selected;
    const TaskCounts counts = taskselection_->count_labels_and_tags_pages(
        task_labels_, TaskSelection{selected.labels, selected.tags, selected.pages});
    std::map<std::string, int> tags_lower;
    for (const auto& [tag, count] : counts.tags) tags_lower[utf8_lower(tag)] += count;
    for (Row* row : rows()) {
        int count = 0;
        if (row->type == "label") {
            auto found = counts.labels.find(row->name);
            count = found == counts.labels.end() ? 0 : found->second;
        } else if (row->type == "tag") {
            auto found = tags_lower.find(utf8_lower(row->name));
            count = found == tags_lower.end() ? 0 : found->second;
        } else {
            auto found = counts.pages.find(row->name);
            count = found == counts.pages.end() ? 0 : found->second;
        }
        row->set_count(count);
    }
    invalidate_filter();
    invalidate_headers();
}

LabelAndTagView::Selected LabelAndTagView::_get_selected_labels_tags_pages() const {
    if (selected_to_come_) return *selected_to_come_;
    Selected selected;
    for (Gtk::ListBoxRow* row : const_cast<LabelAndTagView*>(this)->get_selected_rows()) {
        auto* ours = dynamic_cast<Row*>(row);
        if (!ours) continue;
        if (ours->type == "label")
            selected.labels.push_back(ours->name);
        else if (ours->type == "tag")
            selected.tags.push_back(ours->name);
        else
            selected.pages.push_back(ours->name);
    }
    return selected;
}

void LabelAndTagView::_set_selected_labels_tags_pages(const Selected& selected) {
    // Rows still to come take it as they come; the owner hears of it once
    // all are in.
    if (filling()) selected_to_come_ = selected;
    refreshing_ = true;
    for (Row* row : rows()) {
        const std::vector<std::string>& names = row->type == "label" ? selected.labels
                                                : row->type == "tag" ? selected.tags
                                                                     : selected.pages;
        if (contains(names, row->name))
            select_row(*row);
        else
            unselect_row(row);
    }
    refreshing_ = false;
    if (!filling()) on_selection_changed();
}

void LabelAndTagView::on_selection_changed() {
    if (refreshing_ || !owner_) return;
    // The user's own choice: rows still to come keep out of it.
    selected_to_come_.reset();
    const Selected selected = _get_selected_labels_tags_pages();
    owner_->set_label_tag_filter(selected.labels, selected.tags, selected.pages);
    if (!(selected == counted_for_)) update();
    has_selection_.emit(!selected.labels.empty() || !selected.tags.empty() || !selected.pages.empty());
}

namespace {

bool plain_primary_click(const GdkEventButton* event) {
    return event->button == 1 && !(event->state & (GDK_SHIFT_MASK | GDK_META_MASK));
}

}  // namespace

// The list box selects on release; a click that unselects is kept from it
// whole, press and release: had it seen only the press, it would take the
// next click for the end of this one.
bool LabelAndTagView::on_button_press_event(GdkEventButton* event) {
    pressed_selected_ = nullptr;
    if (event->type == GDK_BUTTON_PRESS && plain_primary_click(event)) {
        Gtk::ListBoxRow* row = get_row_at_y(static_cast<int>(event->y));
        if (row && row->is_selected()) {
            pressed_selected_ = row;
            return true;
        }
    }
    return Gtk::ListBox::on_button_press_event(event);
}

bool LabelAndTagView::on_button_release_event(GdkEventButton* event) {
    Gtk::ListBoxRow* pressed = std::exchange(pressed_selected_, nullptr);
    if (pressed && event->button == 1) {
        if (plain_primary_click(event) && get_row_at_y(static_cast<int>(event->y)) == pressed &&
            pressed->is_selected())
            unselect_row(pressed);
        return true;
    }
    return Gtk::ListBox::on_button_release_event(event);
}

// ---------------------------------------------------------------- the pane

TaskSelectionPane::TaskSelectionPane(ListSelectionView& selection_list, LabelAndTagView& tag_list, int width)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), clear_("Clear selection") {
    auto* inner = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL));
    inner->set_border_width(5);
    inner->pack_start(selection_list, false, false);
    inner->pack_start(tag_list, false, false);
    Gtk::ScrolledWindow* scrolled = ScrolledWindow(*inner, Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC, Gtk::SHADOW_NONE);
    scrolled->set_size_request(width, 500);
    pack_start(*scrolled, true, true);
    pack_end(clear_, false, false);
    clear_.set_sensitive(false);
    clear_.signal_clicked().connect([&tag_list] { tag_list.unselect_all(); });
    tag_list.signal_has_selection().connect([this](bool any) { clear_.set_sensitive(any); });
}

}  // namespace quenzo::gui
