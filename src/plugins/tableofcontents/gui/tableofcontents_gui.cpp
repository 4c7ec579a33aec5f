#include "plugins/tableofcontents/gui/tableofcontents_gui.h"

#include <gtkmm/menuitem.h>

#include <algorithm>
#include <set>

#include "base/i18n.h"
#include "base/log.h"
#include "base/strings.h"
#include "gui/accessible.h"
#include "gui/clipboard.h"
#include "gui/navigation.h"
#include "gui/pageview/constants.h"
#include "gui/pageview/objectanchors.h"
#include "gui/pageview/pageview.h"
#include "notebook/notebook.h"
#include "notebook/page.h"
#include "plugins/tableofcontents/gui/floatingtoc.h"

namespace quenzo {

namespace {

const Logger toc_log("quenzo.plugins.tableofcontents");

// What the buffer holds in the place of an object anchored in the text.
constexpr gunichar OBJECT_CHAR = 0xFFFC;

// Calls `visit` with the outline entries of the page in page order, until
// it returns false: the heading lines, and with `include_hr` the lines that
// start with a horizontal line. One iterator walks down the page testing
// the six heading tags: asking each line for its heading (its tags listed,
// each looked up) took a third of a second for a page of 100,000 lines,
// and this runs for every save.
template <class Visit>
void visit_outline(gui::TextBuffer& buffer, bool include_hr, Visit&& visit) {
    std::vector<std::pair<int, Glib::RefPtr<gui::OwnTextTag>>> headings;
    for (int level = 1; level <= 6; ++level)
        if (auto tag = buffer.get_style_tag("h" + std::to_string(level))) headings.emplace_back(level, tag);
    auto iter = buffer.begin();
    do {
        std::optional<HeadingNode> entry;
        for (const auto& [level, tag] : headings) {
            if (!iter.has_tag(tag)) continue;
            auto end = iter;
            if (!end.ends_line()) end.forward_to_line_end();
            entry = HeadingNode{level, strip(buffer.get_text(iter, end, false).raw()), iter.get_line(), {}};
            break;
        }
        if (!entry && include_hr && iter.get_char() == OBJECT_CHAR) {
            auto anchor = buffer.get_objectanchor(iter);
            if (anchor && dynamic_cast<gui::LineSeparatorAnchor*>(anchor.operator->()))
                entry = HeadingNode{LINE_LEVEL, LINE_TEXT, iter.get_line(), {}};
        }
        if (entry && !visit(std::move(*entry))) return;
    } while (iter.forward_line());
}

bool preference_true(const ConfigDict& preferences, const char* key) { return preferences.get(key).truthy(); }

}  // namespace

// --- The headings of a page buffer ---

std::vector<HeadingNode> get_headings(gui::TextBuffer& buffer, bool include_hr) {
    std::vector<HeadingNode> flat;
    visit_outline(buffer, include_hr, [&](HeadingNode&& entry) {
        flat.push_back(std::move(entry));
        return true;
    });
    return nest_headings(flat);
}

std::optional<gui::TextBuffer::iterator> find_heading(gui::TextBuffer& buffer, int n, bool include_hr) {
    if (n < 1) return std::nullopt;
    int count = 0;
    std::optional<int> found;
    visit_outline(buffer, include_hr, [&](HeadingNode&& entry) {
        if (++count == n) found = entry.line;
        return !found;
    });
    if (!found) return std::nullopt;
    return buffer.get_iter_at_line(*found);
}

bool select_heading(gui::TextBuffer& buffer, int n, bool include_hr) {
    auto start = find_heading(buffer, n, include_hr);
    if (!start) return false;
    buffer.place_cursor(*start);
    buffer.select_line(start->get_line());
    return true;
}

// --- ToCTreeModel ---

const ToCTreeModel::Columns& ToCTreeModel::columns() {
    static const Columns columns;
    return columns;
}

void ToCTreeModel::update(std::vector<HeadingNode> headings, bool show_h1) {
    hidden_h1_ = !show_h1 && headings.size() == 1 && headings.front().level == 1;
    if (hidden_h1_) headings = std::vector<HeadingNode>(std::move(headings.front().children));
    if (headings.empty()) {
        clear();
        return;
    }
    // A save that changed no heading (nor the lines they stand on) leaves
    // the rows as they are: comparing thousands of rows in the store is
    // itself a tenth of a second.
    if (!is_empty_ && headings == shown_) return;
    // Rows added or taken at the end of a level are told to the view with
    // their path, counted out along the siblings before them: thousands
    // of them at once would take seconds. The tree is then made anew, as
    // for a page just opened.
    const std::size_t shown = count_nodes(shown_);
    const std::size_t wanted = count_nodes(headings);
    if (!is_empty_ && std::max(shown, wanted) - std::min(shown, wanted) > MAX_ROWS_CHANGED) clear();
    if (is_empty_)
        insert_nodes(std::nullopt, headings);
    else
        update_rows(std::nullopt, headings, shown_);
    is_empty_ = false;
    shown_ = std::move(headings);
}

std::size_t ToCTreeModel::count_nodes(const std::vector<HeadingNode>& nodes) {
    std::size_t n = nodes.size();
    for (const HeadingNode& node : nodes) n += count_nodes(node.children);
    return n;
}

void ToCTreeModel::clear() {
    Gtk::TreeStore::clear();
    is_empty_ = true;
    shown_.clear();
}

ToCTreeModel::iterator ToCTreeModel::append_under(const std::optional<iterator>& parent) {
    return parent ? append((*parent)->children()) : append();
}

void ToCTreeModel::insert_nodes(const std::optional<iterator>& parent, const std::vector<HeadingNode>& nodes) {
    // Into an empty level, from the last row, each to the front: the store
    // finds the end of a level and the path of a row by walking the
    // siblings before it, so appending thousands would be quadratic.
    for (auto node = nodes.rbegin(); node != nodes.rend(); ++node) {
        iterator row = parent ? prepend((*parent)->children()) : prepend();
        set_row(row, *node);
        insert_nodes(row, node->children);
    }
}

void ToCTreeModel::set_row(const iterator& row, const HeadingNode& node) {
    (*row)[columns().text] = node.text;
    (*row)[columns().line] = node.line;
}

void ToCTreeModel::update_rows(const std::optional<iterator>& parent, const std::vector<HeadingNode>& nodes,
                               const std::vector<HeadingNode>& before) {
    // Rows are changed in place rather than made anew, so that the view
    // keeps what the user expanded and selected.
    Gtk::TreeNodeChildren rows = parent ? (*parent)->children() : children();
    iterator row = rows.begin();
    std::size_t i = 0;
    for (; i < nodes.size() && i < before.size() && row != rows.end(); ++i, ++row) {
        const HeadingNode& node = nodes[i];
        const HeadingNode& was = before[i];
        if (was.text != node.text) (*row)[columns().text] = node.text;
        if (was.line != node.line) (*row)[columns().line] = node.line;
        const bool has_rows = !was.children.empty();
        if (!node.children.empty() && has_rows)
            update_rows(row, node.children, was.children);
        else if (!node.children.empty())
            insert_nodes(row, node.children);
        else
            while (!(*row)->children().empty()) erase((*row)->children().begin());
    }
    for (; i < nodes.size(); ++i) {
        iterator added = append_under(parent);
        set_row(added, nodes[i]);
        insert_nodes(added, nodes[i].children);
    }
    while (row != rows.end()) row = erase(row);
}

void ToCTreeModel::walk_into(const iterator& row, std::vector<iterator>& rows) {
    rows.push_back(row);
    for (iterator child = (*row)->children().begin(); child != (*row)->children().end(); ++child)
        walk_into(child, rows);
}

std::vector<ToCTreeModel::iterator> ToCTreeModel::walk(const std::optional<iterator>& from) {
    std::vector<iterator> rows;
    if (from) {
        walk_into(*from, rows);
    } else {
        for (iterator row = children().begin(); row != children().end(); ++row) walk_into(row, rows);
    }
    return rows;
}

int ToCTreeModel::get_nth_heading(const Gtk::TreeModel::Path& path) {
    // Rows are compared, not their paths: a path is counted out along its
    // siblings, and one per row made this quadratic (seconds for a page of
    // thousands of headings).
    const iterator target = get_iter(path);
    int n = 0;
    for (const iterator& row : walk()) {
        ++n;
        if (row == target) break;
    }
    return n + (hidden_h1_ ? 1 : 0);
}

// --- ToCTreeView ---

ToCTreeView::ToCTreeView(bool ellipsis, int fontsize) : model_(ToCTreeModel::create()) {
    // Also shown floating over the page, where no pane title names it.
    set_accessible_name(*this, tr("Table of Contents"));
    set_model(model_);
    set_headers_visible(false);
    get_selection()->set_mode(Gtk::SELECTION_MULTIPLE);
    renderer_ = Gtk::make_managed<Gtk::CellRendererText>();
    if (ellipsis) renderer_->property_ellipsize() = Pango::ELLIPSIZE_END;
    auto* column = Gtk::make_managed<Gtk::TreeViewColumn>();
    column->set_sizing(Gtk::TREE_VIEW_COLUMN_AUTOSIZE);
    column->pack_start(*renderer_, true);
    column->add_attribute(renderer_->property_text(), ToCTreeModel::columns().text);
    append_column(*column);
    set_fontsize(fontsize);
}

void ToCTreeView::set_fontsize(int size) {
    if (size > 0) renderer_->property_size_points() = size;
}

void ToCTreeView::select_heading_for_line(int line) {
    auto selection = get_selection();
    selection->unselect_all();
    // Lines grow in pre-order, so the row sought is down the last row of
    // each level that starts at or before the line; this runs for every
    // line the cursor enters, so it reads those levels only.
    std::optional<ToCTreeModel::iterator> last;
    Gtk::TreeNodeChildren rows = model_->children();
    for (bool deeper = true; deeper;) {
        deeper = false;
        for (auto row = rows.begin(); row != rows.end() && (*row)[ToCTreeModel::columns().line] <= line; ++row) {
            last = row;
            deeper = true;
        }
        if (deeper) rows = (*last)->children();
    }
    if (last) selection->select(*last);
}

// --- ToCWidget ---

ToCWidget::ToCWidget(gui::PageView& pageview, bool ellipsis, bool show_h1, bool include_hr, int fontsize)
    : pageview_(pageview), treeview_(ellipsis, fontsize), show_h1_(show_h1), include_hr_(include_hr),
      fontsize_(fontsize) {
    add(treeview_);
    treeview_.signal_row_activated().connect(
        [this](const Gtk::TreeModel::Path& path, Gtk::TreeViewColumn*) { select_heading(path); });
    treeview_.signal_populate_popup().connect([this](Gtk::Menu& menu) { on_populate_popup(menu); });
    connectto(pageview, "page-changed", [this](const PagePtr&) { on_page_changed(); });
    connectto(pageview, "textbuffer-changed",
              [this](const Glib::RefPtr<gui::TextBuffer>&, const Glib::RefPtr<gui::TextBuffer>& buffer) {
                  on_textbuffer_changed(buffer);
              });
    connectto(pageview.notebook(), "store-page", [this](Page& page) {
        if (pageview_.page() && static_cast<const Path&>(page) == *pageview_.page()) load_page();
    });
    on_textbuffer_changed(pageview.textbuffer());
    // Made for a page already shown (the plugin enabled, the pane moved to
    // a floating box): open as for a page just opened, since rows under
    // collapsed ones cannot show where the cursor is.
    on_page_changed();
}

ToCWidget::~ToCWidget() {
    disconnect_all();
    mark_set_.disconnect();
}

void ToCWidget::set_preferences(bool show_h1, bool include_hr, int fontsize) {
    const bool changed = show_h1 != show_h1_ || include_hr != include_hr_ || fontsize != fontsize_;
    show_h1_ = show_h1;
    include_hr_ = include_hr;
    fontsize_ = fontsize;
    treeview_.set_fontsize(fontsize);
    if (changed && pageview_.page()) load_page();
}

void ToCWidget::load_page() {
    if (!treeview_.get_model()) return;  // going away
    const auto& model = treeview_.model();
    auto buffer = pageview_.textbuffer();
    if (buffer && buffer->size() > 0 && !buffer->showing_template()) {
        model->update(get_headings(*buffer.operator->(), include_hr_), show_h1_);
        treeview_.select_heading_for_line(buffer->get_insert()->get_iter().get_line());
    } else {
        model->clear();
    }
    changed_.emit();
}

void ToCWidget::on_page_changed() {
    load_page();
    treeview_.expand_all();
}

void ToCWidget::on_textbuffer_changed(const Glib::RefPtr<gui::TextBuffer>& buffer) {
    mark_set_.disconnect();
    if (buffer) mark_set_ = buffer->signal_mark_set().connect(sigc::mem_fun(*this, &ToCWidget::on_mark_set), true);
}

void ToCWidget::on_mark_set(const Gtk::TextBuffer::iterator& iter, const Glib::RefPtr<Gtk::TextBuffer::Mark>& mark) {
    if (!mark || mark->get_name() != "insert") return;
    const int line = iter.get_line();
    if (active_line_ == line) return;
    active_line_ = line;
    treeview_.select_heading_for_line(line);
}

bool ToCWidget::select_heading(const Gtk::TreeModel::Path& path) {
    auto buffer = pageview_.textbuffer();
    if (!buffer) return false;
    const int n = treeview_.model()->get_nth_heading(path);
    if (!quenzo::select_heading(*buffer.operator->(), n, include_hr_)) return false;
    pageview_.textview().scroll_to(buffer->get_insert(), gui::SCROLL_TO_MARK_MARGIN);
    return true;
}

std::vector<Gtk::TreeModel::Path> ToCWidget::selected_paths() {
    auto rows = treeview_.get_selection()->get_selected_rows();
    return {rows.begin(), rows.end()};
}

std::optional<std::vector<std::pair<Gtk::TreeModel::Path, int>>> ToCWidget::relevelled_rows(
    const std::vector<Gtk::TreeModel::Path>& paths, bool promote) {
    const auto& model = treeview_.model();
    // Each row once, in page order per selected branch; the levels follow
    // the tree as loaded, which formatting does not change.
    std::vector<std::pair<Gtk::TreeModel::Path, int>> rows;
    std::set<std::string> seen;
    for (const auto& path : paths) {
        auto iter = model->get_iter(path);
        if (!iter) continue;
        for (const auto& row : model->walk(iter)) {
            Gtk::TreeModel::Path row_path = model->get_path(row);
            if (!seen.insert(row_path.to_string()).second) continue;
            auto level = relevelled_heading(int(row_path.size()), promote, model->hidden_h1());
            if (!level) return std::nullopt;
            rows.emplace_back(row_path, *level);
        }
    }
    return rows;
}

bool ToCWidget::can_promote(const std::vector<Gtk::TreeModel::Path>& paths) {
    if (paths.empty() || pageview_.readonly()) return false;
    if (!std::all_of(paths.begin(), paths.end(), [](const auto& path) { return path.size() > 1; })) return false;
    return relevelled_rows(paths, true).has_value();
}

bool ToCWidget::can_demote(const std::vector<Gtk::TreeModel::Path>& paths) {
    if (paths.empty() || pageview_.readonly()) return false;
    // No heading goes beyond level 6, the rows below the selected ones
    // included.
    if (!relevelled_rows(paths, false)) return false;
    for (const auto& path : paths) {
        if (path.size() >= 6) return false;
        // A first child has no sibling above it to go under, unless its
        // parent moves down with it.
        if (path.back() != 0) continue;
        Gtk::TreeModel::Path parent = path;
        if (!parent.up() || parent.empty()) return false;
        if (std::find(paths.begin(), paths.end(), parent) == paths.end()) return false;
    }
    return true;
}

std::optional<std::pair<std::string, std::string>> ToCWidget::can_copy_link_to_anchor(
    const std::vector<Gtk::TreeModel::Path>& paths) {
    auto buffer = pageview_.textbuffer();
    if (paths.size() != 1 || !buffer) return std::nullopt;
    auto start = find_heading(*buffer.operator->(), treeview_.model()->get_nth_heading(paths.front()), include_hr_);
    if (!start) return std::nullopt;
    auto anchor = buffer->get_anchor_for_location(*start);
    auto text = buffer->get_heading(start->get_line()).second;
    if (!anchor || anchor->empty() || !text || text->empty()) return std::nullopt;
    return std::make_pair(*anchor, *text);
}

void ToCWidget::on_copy_link_to_anchor(const std::string& anchor, const std::string& text) {
    if (!pageview_.page()) return;
    auto notebook = pageview_.notebook().shared_from_this();
    gui::Clipboard().set_pagelink(notebook, *pageview_.page(), anchor, text);
    gui::SelectionClipboard().set_pagelink(notebook, *pageview_.page(), anchor, text);
}

void ToCWidget::on_open_in_new_window(const std::string& anchor, const std::string&) {
    if (pageview_.page()) pageview_.navigation().open_page(*pageview_.page(), anchor, true);
}

void ToCWidget::on_populate_popup(Gtk::Menu& menu) {
    const auto paths = selected_paths();
    const auto link = can_copy_link_to_anchor(paths);
    auto item = [&menu](const std::string& label, bool sensitive, std::function<void()> action, bool prepend) {
        auto* menuitem = Gtk::make_managed<Gtk::MenuItem>(label, true);
        menuitem->set_sensitive(sensitive);
        menuitem->signal_activate().connect(std::move(action));
        if (prepend)
            menu.prepend(*menuitem);
        else
            menu.append(*menuitem);
    };
    gui::populate_popup_add_separator(menu, true);
    item(tr("Demote"), link && can_demote(paths), [this] { on_demote(); }, true);
    item(tr("Promote"), link && can_promote(paths), [this] { on_promote(); }, true);
    gui::populate_popup_add_separator(menu);
    item(tr("Copy _link to this location"), link.has_value(),
         [this, link] { if (link) on_copy_link_to_anchor(link->first, link->second); }, false);
    item(tr("Open in New _Window"), link.has_value(),
         [this, link] { if (link) on_open_in_new_window(link->first, link->second); }, false);
    menu.show_all();
}

void ToCWidget::on_promote() { relevel(true); }

void ToCWidget::on_demote() { relevel(false); }

void ToCWidget::relevel(bool promote) {
    const auto paths = selected_paths();
    if (promote ? !can_promote(paths) : !can_demote(paths)) return;
    const auto rows = relevelled_rows(paths, promote);
    if (!rows) return;
    for (const auto& [row, level] : *rows) format(row, level);
    load_page();
}

void ToCWidget::format(const Gtk::TreeModel::Path& path, int level) {
    if (select_heading(path)) {
        // The format toggles: applied to a heading of that level already it
        // would take the heading away.
        auto buffer = pageview_.textbuffer();
        if (buffer->get_heading(buffer->get_insert_iter().get_line()).first == level) return;
        pageview_.toggle_format("h" + std::to_string(level));
    } else {
        auto row = treeview_.model()->get_iter(path);
        toc_log.warning("Could not find heading for row: %s",
                        row ? std::string(Glib::ustring((*row)[ToCTreeModel::columns().text])) : std::string(path.to_string()));
    }
}

// --- SidePaneToC ---

SidePaneToC::SidePaneToC(gui::PageView& pageview) : ToCWidget(pageview, true) {
    title = tr("T_oC");
    set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    set_shadow_type(Gtk::SHADOW_IN);
    set_size_request(-1, 200);
}

std::optional<std::string> SidePaneToC::plugin_key() const { return std::string(TABLEOFCONTENTS_PLUGIN_KEY); }

// --- ToCPageViewExtension ---

const ActionTable& ToCPageViewExtension::class_action_table() {
    static const ActionTable table("ToCPageViewExtension", {});
    return table;
}

ToCPageViewExtension::ToCPageViewExtension(PluginClass& plugin, gui::PageView& view)
    : gui::PageViewExtension(plugin, view) {
    on_preferences_changed();
    connectto(plugin.preferences(), "changed", [this](SignalEmitter&, SignalArgs) { on_preferences_changed(); });
}

ToCPageViewExtension::~ToCPageViewExtension() {
    // Without a teardown the window is closing: the widget leaves with it
    // and the window's panes are not to be rearranged any more.
    disconnect_all();
}

ToCWidget& ToCPageViewExtension::widget() { return sidepane_ ? *sidepane_ : floating_->tocwidget(); }

void ToCPageViewExtension::on_preferences_changed() {
    const ConfigDict& preferences = plugin().preferences();
    const bool floating = preference_true(preferences, "floating");
    if (floating ? !floating_ : !sidepane_) {
        drop_widget();
        if (floating) {
            floating_ = std::make_unique<FloatingToC>(pageview);
        } else {
            sidepane_ = std::make_unique<SidePaneToC>(pageview);
            add_sidepane_widget(*sidepane_, "pane");
        }
    }
    const bool show_h1 = preference_true(preferences, "show_h1");
    const bool include_hr = preference_true(preferences, "include_hr");
    const int fontsize = int(preferences.get("fontsize").as_int());
    if (floating_)
        floating_->set_preferences(show_h1, include_hr, fontsize);
    else
        sidepane_->set_preferences(show_h1, include_hr, fontsize);
}

void ToCPageViewExtension::drop_widget() {
    if (sidepane_) {
        remove_sidepane_widget(*sidepane_);
        sidepane_.reset();
    }
    if (floating_) {
        floating_->disconnect_all();
        floating_.reset();
    }
}

void ToCPageViewExtension::teardown() { drop_widget(); }

void add_tableofcontents_gui_extensions(PluginRegistry& registry) {
    registry.add_extension_classes(TABLEOFCONTENTS_PLUGIN_KEY, {ExtensionClass::of<ToCPageViewExtension>()});
}

}  // namespace quenzo
