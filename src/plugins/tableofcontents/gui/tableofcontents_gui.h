#pragma once
// The table of contents in the editor. ToCWidget shows the headings of the
// page in a page view as a tree (ToCTreeView over a ToCTreeModel), selects
// the row of the heading that holds the cursor, selects a heading in the
// page when its row is activated, and promotes or demotes headings with
// everything below them from its context menu. The tree is made again when
// another page opens, when a save of the page starts and when the
// preferences change; typing alone leaves it, so its rows carry the line
// numbers of the last load and activation finds a heading by its count from
// the top, not by line.
//
// The widget shows either as a side-pane tab (SidePaneToC) or floating
// over the page (FloatingToC, floatingtoc.h); ToCPageViewExtension keeps
// one of the two, as the plugin's preference "floating" says.
//
// Main thread only.

#include <gtkmm/menu.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/treestore.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gui/pageview/pageviewextension.h"
#include "gui/pageview/textbuffer.h"
#include "gui/sidepane.h"
#include "gui/widgets.h"
#include "plugins/tableofcontents/tableofcontents.h"
#include "signals/signals.h"

namespace quenzo {

namespace gui {
class PageView;
}

// --- The headings of a page buffer ---

// Heading lines, and with `include_hr` lines that start with a horizontal
// line, nested as in the page.
std::vector<HeadingNode> get_headings(gui::TextBuffer& buffer, bool include_hr);
// The start of the line of the n-th heading (counting from 1 at the top the
// heading lines and, with `include_hr`, the horizontal lines); nullopt when
// the page has fewer.
std::optional<gui::TextBuffer::iterator> find_heading(gui::TextBuffer& buffer, int n, bool include_hr);
// Puts the cursor on that heading and selects its line; false when absent.
bool select_heading(gui::TextBuffer& buffer, int n, bool include_hr);

// --- The tree ---

class ToCTreeModel : public Gtk::TreeStore {
public:
    struct Columns : Gtk::TreeModelColumnRecord {
        Columns() {
            add(text);
            add(line);
        }
        Gtk::TreeModelColumn<Glib::ustring> text;  // TEXT_COL
        Gtk::TreeModelColumn<int> line;            // LINE_COL: at the last load
    };
    static const Columns& columns();
    static Glib::RefPtr<ToCTreeModel> create() { return Glib::RefPtr<ToCTreeModel>(new ToCTreeModel()); }

    // Without `show_h1` a page whose only top heading is its title shows
    // the title's sections at the top. Rows that keep their place keep
    // their expansion and selection.
    void update(std::vector<HeadingNode> headings, bool show_h1);
    void clear();
    // Rows in pre-order: all, or those of a row and below it.
    std::vector<iterator> walk(const std::optional<iterator>& from = std::nullopt);
    // The heading count in the page of the row at `path`.
    int get_nth_heading(const Gtk::TreeModel::Path& path);

    bool is_empty() const { return is_empty_; }
    bool hidden_h1() const { return hidden_h1_; }

protected:
    ToCTreeModel() : Gtk::TreeStore(columns()) {}

private:
    // `before`: what the rows of the level show, read from shown_ rather
    // than from the store, which costs a value copy per row.
    void update_rows(const std::optional<iterator>& parent, const std::vector<HeadingNode>& nodes,
                     const std::vector<HeadingNode>& before);
    // Into a level without rows.
    void insert_nodes(const std::optional<iterator>& parent, const std::vector<HeadingNode>& nodes);
    void set_row(const iterator& row, const HeadingNode& node);
    static std::size_t count_nodes(const std::vector<HeadingNode>& nodes);
    iterator append_under(const std::optional<iterator>& parent);
    void walk_into(const iterator& row, std::vector<iterator>& rows);

    // More rows added or taken than this make the tree anew.
    static constexpr std::size_t MAX_ROWS_CHANGED = 500;
    bool is_empty_ = true;
    bool hidden_h1_ = false;
    // The headings the rows show.
    std::vector<HeadingNode> shown_;
};

class ToCTreeView : public gui::BrowserTreeView {
public:
    ToCTreeView(bool ellipsis, int fontsize);

    const Glib::RefPtr<ToCTreeModel>& model() const { return model_; }
    // 0 leaves the present size.
    void set_fontsize(int size);
    // Selects the last row that starts at or before the line.
    void select_heading_for_line(int line);

private:
    Glib::RefPtr<ToCTreeModel> model_;
    Gtk::CellRendererText* renderer_;  // managed by the view
};

// --- The widget ---

class ToCWidget : public Gtk::ScrolledWindow, public ConnectorMixin {
public:
    ToCWidget(gui::PageView& pageview, bool ellipsis, bool show_h1 = false, bool include_hr = true, int fontsize = 0);
    ~ToCWidget() override;

    ToCTreeView& treeview() { return treeview_; }
    gui::PageView& pageview() const { return pageview_; }
    // After every load of the tree.
    sigc::signal<void()>& signal_changed() { return changed_; }

    // Loads the page again when a value changed.
    void set_preferences(bool show_h1, bool include_hr, int fontsize);
    void load_page();
    // Selects the heading of the row in the page and scrolls to it.
    bool select_heading(const Gtk::TreeModel::Path& path);

    // What the context menu offers for the selected rows.
    bool can_promote(const std::vector<Gtk::TreeModel::Path>& paths);
    bool can_demote(const std::vector<Gtk::TreeModel::Path>& paths);
    // (anchor, heading text) of the one selected heading.
    std::optional<std::pair<std::string, std::string>> can_copy_link_to_anchor(
        const std::vector<Gtk::TreeModel::Path>& paths);
    void on_promote();
    void on_demote();
    void on_copy_link_to_anchor(const std::string& anchor, const std::string& text);
    void on_open_in_new_window(const std::string& anchor, const std::string& text);
    void on_populate_popup(Gtk::Menu& menu);

private:
    void on_page_changed();
    void on_textbuffer_changed(const Glib::RefPtr<gui::TextBuffer>& buffer);
    void on_mark_set(const Gtk::TextBuffer::iterator& iter, const Glib::RefPtr<Gtk::TextBuffer::Mark>& mark);
    std::vector<Gtk::TreeModel::Path> selected_paths();
    // Each row that promoting or demoting the branches of `paths` changes,
    // with its new level; nullopt when one would leave levels 1 to 6.
    std::optional<std::vector<std::pair<Gtk::TreeModel::Path, int>>> relevelled_rows(
        const std::vector<Gtk::TreeModel::Path>& paths, bool promote);
    void relevel(bool promote);
    void format(const Gtk::TreeModel::Path& path, int level);

    gui::PageView& pageview_;
    ToCTreeView treeview_;
    bool show_h1_;
    bool include_hr_;
    int fontsize_;
    std::optional<int> active_line_;
    sigc::connection mark_set_;
    sigc::signal<void()> changed_;
};

class SidePaneToC : public ToCWidget, public gui::WindowSidePaneWidget {
public:
    explicit SidePaneToC(gui::PageView& pageview);
    std::optional<std::string> plugin_key() const override;
};

class FloatingToC;

class ToCPageViewExtension : public gui::PageViewExtension {
    QUENZO_ACTIONS(ToCPageViewExtension)
public:
    ToCPageViewExtension(PluginClass& plugin, gui::PageView& pageview);
    ~ToCPageViewExtension() override;

    // The widget shown now.
    ToCWidget& widget();
    // The floating box, or null while the tree is a side-pane tab.
    FloatingToC* floating() const { return floating_.get(); }

protected:
    void teardown() override;

private:
    void on_preferences_changed();
    void drop_widget();

    // One of the two at a time.
    std::unique_ptr<SidePaneToC> sidepane_;
    std::unique_ptr<FloatingToC> floating_;
};

void add_tableofcontents_gui_extensions(PluginRegistry& registry);

}  // namespace quenzo
