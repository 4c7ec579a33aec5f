#include "plugins/tasklist/gui/selectionpane.h"

#include <glibmm/main.h>
#include <gtkmm/cellrenderertext.h>
#include <gtkmm/scrolledwindow.h>

#include <algorithm>
#include <map>
#include <set>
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

LabelAndTagView::Columns::Columns() {
    add(header);
    add(type);
    add(name);
    add(text);
    add(count);
    add(visible);
}

const LabelAndTagView::Columns& LabelAndTagView::columns() {
    static const Columns cols;
    return cols;
}

namespace {

std::string group_title(const std::string& type) {
    return type == "label" ? tr("Labels") : type == "tag" ? tr("Tags") : tr("Page");
}

}  // namespace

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
    set_fixed_height_mode(true);
    get_selection()->set_mode(Gtk::SELECTION_MULTIPLE);
    get_selection()->set_select_function(
        [&cols](const Glib::RefPtr<Gtk::TreeModel>& model, const Gtk::TreePath& path, bool selected) {
            return selected || !model->get_iter(path)->get_value(cols.header);
        });
    // A tree view draws its selected rows in its own background too: they
    // keep the theme's.
    widget_set_css(*this, "LabelAndTagView",
                   "#LabelAndTagView:not(:selected) { background-color: rgba(0.0, 0.0, 0.0, 0.0); }");
    get_selection()->signal_changed().connect([this] { on_selection_changed(); });
    if (fill_now) refresh();
}

std::vector<LabelAndTagView::RowInfo> LabelAndTagView::row_infos() const {
    const Columns& cols = columns();
    std::vector<RowInfo> infos;
    for (const Gtk::TreeRow& row : store_->children())
        if (!row[cols.header]) infos.push_back({row.get_value(cols.type), row.get_value(cols.name), row.get_value(cols.count), row.get_value(cols.visible)});
    return infos;
}

std::optional<Gtk::TreePath> LabelAndTagView::path_of(const std::string& type, const std::string& name) const {
    const Columns& cols = columns();
    if (!shown_) return std::nullopt;
    for (const Gtk::TreeRow& row : shown_->children())
        if (!row[cols.header] && row.get_value(cols.type) == type && row.get_value(cols.name) == name)
            return shown_->get_path(row);
    return std::nullopt;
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

void LabelAndTagView::show_counts(const TaskCounts& counts) {
    const Columns& cols = columns();
    const Selected before = _get_selected_labels_tags_pages();
    pressed_selected_.reset();
    refreshing_ = true;
    struct Wanted {
        std::string type, name, shown_name;
        int count;
    };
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
    get_selection()->unselect_all();
    // The same rows as shown (a reload after a page was saved changes a
    // few counts of thousands): their counts change in place. Else a new
    // store is filled before the view sees it, which spares a signal to
    // the view for each row.
    bool same = static_cast<bool>(shown_);
    std::size_t have = 0;
    for (const Gtk::TreeRow& row : store_->children()) {
        if (!same) break;
        if (row[cols.header]) continue;
        same = have < wanted.size() && wanted[have].type == row.get_value(cols.type) && wanted[have].name == row.get_value(cols.name);
        ++have;
    }
    if (same && have == wanted.size()) {
        std::size_t i = 0;
        for (Gtk::TreeRow row : store_->children()) {
            if (row[cols.header]) continue;
            if (row.get_value(cols.count) != wanted[i].count) row[cols.count] = wanted[i].count;
            ++i;
        }
        update_visible();
    } else {
        unset_model();
        shown_.reset();
        store_ = Gtk::ListStore::create(cols);
        for (std::size_t i = 0; i < wanted.size(); ++i) {
            if (i == 0 || wanted[i].type != wanted[i - 1].type) {
                Gtk::TreeRow header = *store_->append();
                header[cols.header] = true;
                header[cols.type] = wanted[i].type;
                header[cols.text] = group_title(wanted[i].type);
            }
            Gtk::TreeRow row = *store_->append();
            row[cols.type] = wanted[i].type;
            row[cols.name] = wanted[i].name;
            row[cols.text] = wanted[i].shown_name;
            row[cols.count] = wanted[i].count;
        }
        update_visible();
        shown_ = Gtk::TreeModelFilter::create(store_);
        shown_->set_visible_column(cols.visible);
        set_model(shown_);
    }
    counted_for_ = {};
    refreshing_ = false;
    // The selection is gone: the owner's filter must not keep narrowing
    // the table by it, unseen.
    if (owner_ && !(before == Selected{})) owner_->set_label_tag_filter({}, {}, {});
    has_selection_.emit(get_selection()->count_selected_rows() > 0);
}

void LabelAndTagView::update_visible() {
    const Columns& cols = columns();
    std::set<std::size_t> selected;
    if (shown_)
        for (const Gtk::TreePath& path : get_selection()->get_selected_rows())
            selected.insert(static_cast<std::size_t>(shown_->convert_path_to_child_path(path)[0]));
    // Each group's rows, then its header before them.
    std::optional<Gtk::TreeRow> header;
    bool any = false;
    auto show = [](Gtk::TreeRow& row, bool visible, const Columns& c) {
        if (row.get_value(c.visible) != visible) row[c.visible] = visible;
    };
    std::size_t index = 0;
    for (Gtk::TreeRow row : store_->children()) {
        if (row[cols.header]) {
            if (header) show(*header, any, cols);
            header = row;
            any = false;
        } else {
            const bool visible = row.get_value(cols.count) > 0 || selected.contains(index);
            any = any || visible;
            show(row, visible, cols);
        }
        ++index;
    }
    if (header) show(*header, any, cols);
}

void LabelAndTagView::update() {
    if (!taskselection_) return;
    const Columns& cols = columns();
    const Selected selected = _get_selected_labels_tags_pages();
    counted_for_ = selected;
    const TaskCounts counts = taskselection_->count_labels_and_tags_pages(
        task_labels_, TaskSelection{selected.labels, selected.tags, selected.pages});
    std::map<std::string, int> tags_lower;
    for (const auto& [tag, count] : counts.tags) tags_lower[utf8_lower(tag)] += count;
    for (Gtk::TreeRow row : store_->children()) {
        if (row[cols.header]) continue;
        const std::string type = row[cols.type];
        const std::string name = row[cols.name];
        int count = 0;
        if (type == "label") {
            auto found = counts.labels.find(name);
            count = found == counts.labels.end() ? 0 : found->second;
        } else if (type == "tag") {
            auto found = tags_lower.find(utf8_lower(name));
            count = found == tags_lower.end() ? 0 : found->second;
        } else {
            auto found = counts.pages.find(name);
            count = found == counts.pages.end() ? 0 : found->second;
        }
        if (row.get_value(cols.count) != count) row[cols.count] = count;
    }
    refreshing_ = true;
    update_visible();
    refreshing_ = false;
}

void LabelAndTagView::unselect_all() { get_selection()->unselect_all(); }

LabelAndTagView::Selected LabelAndTagView::_get_selected_labels_tags_pages() const {
    const Columns& cols = columns();
    Selected selected;
    if (!shown_) return selected;
    auto selection = const_cast<LabelAndTagView*>(this)->get_selection();
    for (const Gtk::TreePath& path : selection->get_selected_rows()) {
        const Gtk::TreeRow row = *shown_->get_iter(path);
        if (row[cols.header]) continue;
        const std::string type = row[cols.type];
        (type == "label" ? selected.labels : type == "tag" ? selected.tags : selected.pages).push_back(row.get_value(cols.name));
    }
    return selected;
}

void LabelAndTagView::_set_selected_labels_tags_pages(const Selected& selected) {
    const Columns& cols = columns();
    if (!shown_) return;
    refreshing_ = true;
    const auto selection = get_selection();
    for (const Gtk::TreeRow& row : shown_->children()) {
        if (row[cols.header]) continue;
        const std::string type = row[cols.type];
        const std::vector<std::string>& names = type == "label" ? selected.labels
                                                : type == "tag" ? selected.tags
                                                                : selected.pages;
        const bool wanted = contains(names, row.get_value(cols.name));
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
    if (refreshing_ || !owner_) return;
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

std::optional<Gtk::TreePath> LabelAndTagView::pressed_path(const GdkEventButton* event) const {
    Gtk::TreePath path;
    auto* self = const_cast<LabelAndTagView*>(this);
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
        if (path && get_selection()->is_selected(*path)) {
            pressed_selected_ = std::move(path);
            return true;
        }
    }
    return Gtk::TreeView::on_button_press_event(event);
}

bool LabelAndTagView::on_button_release_event(GdkEventButton* event) {
    std::optional<Gtk::TreePath> pressed = std::exchange(pressed_selected_, std::nullopt);
    if (pressed && event->button == 1) {
        if (plain_primary_click(event) && pressed_path(event) == pressed && get_selection()->is_selected(*pressed))
            get_selection()->unselect(*pressed);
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
    clear_.set_sensitive(false);
    clear_.signal_clicked().connect([&tag_list] { tag_list.unselect_all(); });
    tag_list.signal_has_selection().connect([this](bool any) { clear_.set_sensitive(any); });
}

}  // namespace quenzo::gui
