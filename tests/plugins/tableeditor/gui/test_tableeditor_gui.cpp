// Tables in the page editor with the table editor plugin enabled: loaded
// from a page, saved back unchanged or with the edited cell changed,
// restored by undo, shown and edited in the grid widget, and their columns
// changed through the column dialog.

#include <gtest/gtest.h>
#include <gtkmm.h>

#include "base/glib_ptr.h"
#include "base/process.h"
#include "base/strings.h"
#include "config/basedirs.h"
#include "gui/dialog_driver.h"
#include "gui/every_turn.h"
#include "formats/registry.h"
#include "gui/icons.h"
#include "gui/navigation.h"
#include "gui/pageview/insertobjectactions.h"
#include "gui/pageview/internalcontents.h"
#include "gui/pageview/textview.h"
#include "gui/pageview/pageview.h"
#include "notebook/index/index.h"
#include "notebook/main_loop.h"
#include "support/gui/layout.h"
#include "notebook/notebook.h"
#include "newfs/local.h"
#include <filesystem>
#include <fstream>
#include <sstream>
#include "gui/pageview/textbuffer.h"
#include "gui/pageview/undostack.h"
#include "plugins/builtin_gui/builtin_gui.h"
#include "pluginframework/manager.h"
#include "plugins/tableeditor/cellformat.h"
#include "plugins/tableeditor/gui/edittabledialog.h"
#include "plugins/tableeditor/gui/tableobjecttype.h"
#include "plugins/tableeditor/gui/tableviewwidget.h"
#include "support/tempdir.h"
#include "plugins/tableeditor/table_page.h"
#include "plugins/key_events.h"
#include "config/manager.h"

namespace quenzo::tableeditor {
namespace {

using gui::TextBuffer;
using gui::testing::DialogDriver;
using testing::TABLE_PAGE;

std::string wiki_text(const ParseTree& tree) { return join(get_dumper("wiki")->dump(tree), ""); }
std::string normalized(const std::string& text) { return wiki_text(get_parser("wiki")->parse(text)); }

void run_pending() {
    while (Gtk::Main::events_pending()) Gtk::Main::iteration(false);
}

// Runs the action, answers the warning box it shows and returns its text.
std::string warning_of(const std::function<void()>& action) {
    std::string warning;
    DialogDriver driver({[&] {
        auto* box = gui::testing::find_shown<Gtk::MessageDialog>();
        ASSERT_NE(box, nullptr);
        warning = box->property_text().get_value();
        box->response(Gtk::RESPONSE_CLOSE);
    }});
    action();
    return warning;
}

// Sends a made-up event of the widget's window to the widget, after `fill`
// set its fields.
template <class Event>
void send(Gtk::Widget& widget, GdkEventType type, const std::function<void(Event&)>& fill,
          GdkWindow* window = nullptr) {
    Event event{};
    event.type = type;
    event.window = window ? window : widget.get_window()->gobj();
    fill(event);
    widget.event(reinterpret_cast<GdkEvent*>(&event));
}

class TableEditorGuiTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        set_quenzo_executable((quenzo::testing::source_dir() / "quenzo").string());
        set_basedirs();
        gui::init_gui_toolkit();
        register_builtin_gui_plugins();
        if (!manager) {
            manager = new PluginManagerClass(PluginRegistry::builtin(), std::make_shared<SectionedConfigDict>());
            manager->register_new_extendable(inserted_object_types());
        }
        manager->load_plugin("tableeditor");
    }

    static TableViewObjectType& type() {
        return dynamic_cast<TableViewObjectType&>(inserted_object_types()["table"]);
    }
    static ConfigDict& preferences() { return (*manager)["tableeditor"].preferences(); }

    Glib::RefPtr<TextBuffer> load(const std::string& text) {
        auto buffer = TextBuffer::create(nullptr, nullptr);
        buffer->set_parsetree(get_parser("wiki")->parse(text));
        buffer->set_modified(false);
        return buffer;
    }

    std::vector<Glib::RefPtr<gui::TableAnchor>> tables(TextBuffer& buffer) {
        std::vector<Glib::RefPtr<gui::TableAnchor>> out;
        for (auto& [iter, anchor] : buffer.list_objectanchors())
            if (auto table = Glib::RefPtr<gui::TableAnchor>::cast_dynamic(anchor)) out.push_back(table);
        return out;
    }

    static TableModel& model_of(const Glib::RefPtr<gui::TableAnchor>& anchor) {
        return dynamic_cast<TableModel&>(*anchor->objectmodel());
    }

    static std::vector<std::string> column(TableModel& model, int i) {
        std::vector<std::string> cells;
        for (const auto& row : model.liststore()->children()) cells.push_back(model.row_cells(row).at(i));
        return cells;
    }

    // A model of one column of these cells, shown in a window.
    struct Shown {
        std::shared_ptr<TableModel> model;
        std::shared_ptr<InsertedObjectWidget> holder;
        TableViewWidget* widget;
        std::unique_ptr<Gtk::Window> window;
    };
    Shown show(TableContent content) {
        Shown shown;
        shown.model = std::make_shared<TableModel>(std::move(content));
        shown.holder = type().create_widget(*shown.model);
        shown.widget = dynamic_cast<TableViewWidget*>(shown.holder.get());
        shown.window = std::make_unique<Gtk::Window>();
        shown.window->add(*shown.widget);
        shown.window->show_all();
        run_pending();
        return shown;
    }

    static inline PluginManagerClass* manager = nullptr;
};

TEST_F(TableEditorGuiTest, PageWithTablesSavesUnchanged) {
    auto buffer = load(TABLE_PAGE);
    auto anchors = tables(*buffer.operator->());
    ASSERT_EQ(anchors.size(), 2u);
    EXPECT_EQ(model_of(anchors[0]).headers(), (std::vector<std::string>{"Name", "Size", "Note"}));
    EXPECT_EQ(wiki_text(*buffer->get_parsetree()), normalized(TABLE_PAGE));
    EXPECT_FALSE(buffer->get_modified());
}

TEST_F(TableEditorGuiTest, MarkdownPageSavesUnchanged) {
    const std::string markdown =
        "Text\n\n| Name | Note |\n|:-----|-----:|\n| **b** *i* | [x](http://example.org/a) |\n"
        "| a \\| b | `code` and ~~s~~ |\n\nEnd\n";
    ParseTree tree = get_parser("markdown")->parse(markdown);
    auto buffer = TextBuffer::create(nullptr, nullptr);
    buffer->set_parsetree(tree);
    ASSERT_EQ(tables(*buffer.operator->()).size(), 1u);
    auto dumped = [](const ParseTree& t) { return join(get_dumper("markdown")->dump(t), ""); };
    EXPECT_EQ(dumped(*buffer->get_parsetree()), dumped(tree));
}

TEST_F(TableEditorGuiTest, EditedCellIsTheOnlyChange) {
    auto buffer = load(TABLE_PAGE);
    TableModel& model = model_of(tables(*buffer.operator->())[1]);
    auto row = model.liststore()->children().begin();
    row->set_value(1, Glib::ustring(input_to_cell("**22**")));
    EXPECT_TRUE(buffer->get_modified());
    std::string expected = replace_all(normalized(TABLE_PAGE), "| 1 | 2 |", "| 1 | **22** |");
    expected = replace_all(expected, "| A | B |\n|---|---|", "| A | B      |\n|---|--------|");
    EXPECT_EQ(wiki_text(*buffer->get_parsetree()), normalized(expected));
}

TEST_F(TableEditorGuiTest, TablesComeBackFromTheTokenForm) {
    auto buffer = load(TABLE_PAGE);
    std::string before = wiki_text(*buffer->get_parsetree());
    auto contents = gui::textbuffer_internal_serialize_range(*buffer.operator->(), buffer->begin(), buffer->end());
    buffer->set_text("");
    ASSERT_TRUE(tables(*buffer.operator->()).empty());
    gui::textbuffer_internal_insert_at_cursor(*buffer.operator->(), contents);
    EXPECT_EQ(tables(*buffer.operator->()).size(), 2u);
    EXPECT_EQ(wiki_text(*buffer->get_parsetree()), before);
    EXPECT_EQ(gui::textbuffer_internal_serialize_range(*buffer.operator->(), buffer->begin(), buffer->end()), contents);
}

TEST_F(TableEditorGuiTest, UndoOfADeletedTable) {
    auto buffer = load(TABLE_PAGE);
    std::string before = wiki_text(*buffer->get_parsetree());
    gui::UndoStackManager undo(*buffer.operator->());
    auto iter = buffer->begin();
    for (auto& [place, anchor] : buffer->list_objectanchors()) {
        iter = place;
        break;
    }
    auto end = iter;
    end.forward_line();
    buffer->erase(iter, end);
    EXPECT_EQ(tables(*buffer.operator->()).size(), 1u);
    undo.undo();
    EXPECT_EQ(tables(*buffer.operator->()).size(), 2u);
    EXPECT_EQ(wiki_text(*buffer->get_parsetree()), before);
}

TEST_F(TableEditorGuiTest, FindDataAndDataForm) {
    auto buffer = load(TABLE_PAGE);
    TableModel& model = model_of(tables(*buffer.operator->())[1]);
    EXPECT_EQ(model_of(tables(*buffer.operator->())[0]).get_object_data().rows.at(0).at(0), "**bold**");
    ObjectData data = type().data_from_model(model);
    EXPECT_EQ(data.attrib, (Attributes{{"type", Value("table")}}));
    EXPECT_EQ(data.data, "1|2");

    // Wiki text held as a generic object becomes a table again; other text
    // a one-column table titled with it.
    auto from_text = type().model_from_data(nullptr, nullptr, Attributes{}, "| X |\n|---|\n| y |\n");
    EXPECT_EQ(dynamic_cast<TableModel&>(*from_text).headers(), (std::vector<std::string>{"X"}));
    auto plain = type().model_from_data(nullptr, nullptr, Attributes{}, " just text ");
    EXPECT_EQ(dynamic_cast<TableModel&>(*plain).headers(), (std::vector<std::string>{"just text"}));
    EXPECT_EQ(dynamic_cast<TableModel&>(*plain).liststore()->children().size(), 1u);
}

TEST_F(TableEditorGuiTest, WidgetShowsTheModel) {
    auto buffer = load(TABLE_PAGE);
    TableModel& model = model_of(tables(*buffer.operator->())[0]);
    auto holder = type().create_widget(model);
    auto* widget = dynamic_cast<TableViewWidget*>(holder.get());
    ASSERT_NE(widget, nullptr);
    EXPECT_FALSE(widget->expand());
    EXPECT_FALSE(widget->toolbar_built()) << "the toolbar waits for focus";
    Gtk::TreeView& view = widget->treeview();
    ASSERT_EQ(view.get_n_columns(), 3u);
    auto* header = dynamic_cast<Gtk::Label*>(view.get_column(1)->get_widget());
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(std::string(header->get_label()), "<u>Size</u>");
    EXPECT_FLOAT_EQ(view.get_column(1)->get_alignment(), 1.0f);
    EXPECT_FLOAT_EQ(view.get_column(2)->get_alignment(), 0.5f);
    auto* size = dynamic_cast<Gtk::CellRendererText*>(view.get_column(1)->get_first_cell());
    EXPECT_EQ(size->property_wrap_mode().get_value(), Pango::WRAP_WORD);
    EXPECT_EQ(view.get_grid_lines(), Gtk::TREE_VIEW_GRID_LINES_BOTH);

    // Preferences reach the live widgets; an unknown choice is both lines.
    preferences().set("grid_lines", Value("horizontal lines"));
    EXPECT_EQ(view.get_grid_lines(), Gtk::TREE_VIEW_GRID_LINES_HORIZONTAL);
    EXPECT_EQ(grid_lines_for("no such choice"), Gtk::TREE_VIEW_GRID_LINES_BOTH);
    preferences().set("grid_lines", Value("with lines"));
}

TEST_F(TableEditorGuiTest, RowActions) {
    Shown shown = show({{}, {"N"}, {{"a"}, {"b"}}});
    TableViewWidget& widget = *shown.widget;
    TableModel& model = *shown.model;
    int changes = 0;
    model.connect("changed", [&] { ++changes; });

    // Without a selected row: the warning, nothing else.
    widget.treeview().get_selection()->unselect_all();
    EXPECT_EQ(warning_of([&] { widget.on_add_row(); }), "Please select a row, before you push the button.");
    EXPECT_EQ(column(model, 0), (std::vector<std::string>{"a", "b"}));
    widget.treeview().set_cursor(Gtk::TreeModel::Path("0"));
    widget.on_add_row();
    EXPECT_EQ(column(model, 0), (std::vector<std::string>{"a", "", "b"}));
    widget.on_clone_row();
    EXPECT_EQ(column(model, 0), (std::vector<std::string>{"a", "a", "", "b"}));
    widget.on_move_row(-1);  // first row: nothing
    EXPECT_EQ(column(model, 0), (std::vector<std::string>{"a", "a", "", "b"}));
    widget.treeview().set_cursor(Gtk::TreeModel::Path("3"));
    widget.on_move_row(1);  // last row: nothing
    widget.on_move_row(-1);
    EXPECT_EQ(column(model, 0), (std::vector<std::string>{"a", "a", "b", ""}));
    EXPECT_EQ(model.liststore()->get_path(widget.treeview().get_selection()->get_selected())[0], 2);
    widget.on_delete_row();
    EXPECT_EQ(column(model, 0), (std::vector<std::string>{"a", "a", ""}));
    EXPECT_GT(changes, 0);

    // The last row stays.
    Shown single = show({{}, {"N"}, {{"only"}}});
    single.widget->treeview().set_cursor(Gtk::TreeModel::Path("0"));
    EXPECT_EQ(warning_of([&] { single.widget->on_delete_row(); }),
              "The table must consist of at least on row!\n No deletion done.");
    EXPECT_EQ(column(*single.model, 0), (std::vector<std::string>{"only"}));
}

TEST_F(TableEditorGuiTest, SortingIsNaturalAndAddRowKeepsTheSortedOrder) {
    Shown shown = show({{}, {"N"}, {{"3"}, {"10"}, {"2"}}});
    TableModel& model = *shown.model;
    int changes = 0;
    model.connect("changed", [&] { ++changes; });
    model.liststore()->set_sort_column(0, Gtk::SORT_ASCENDING);
    EXPECT_EQ(column(model, 0), (std::vector<std::string>{"2", "3", "10"}));
    EXPECT_GT(changes, 0) << "sorting alone marks the page modified";
    shown.widget->treeview().set_cursor(Gtk::TreeModel::Path("0"));
    shown.widget->on_add_row();
    EXPECT_EQ(column(model, 0), (std::vector<std::string>{"2", "", "3", "10"}));
    int sort_column = 0;
    Gtk::SortType order;
    model.liststore()->get_sort_column_id(sort_column, order);
    EXPECT_LT(sort_column, 0) << "sorting was reset";
}

TEST_F(TableEditorGuiTest, CellEditing) {
    Shown shown = show({{}, {"N", "M"}, {{"<b>x</b>", "y"}, {"z", "w"}}});
    Gtk::TreeView& view = shown.widget->treeview();
    TableModel& model = *shown.model;
    auto start_editing = [&](const char* row, int column) {
        view.set_cursor(Gtk::TreeModel::Path(row), *view.get_column(column), true);
        run_pending();
        return dynamic_cast<Gtk::Entry*>(shown.window->get_focus());
    };

    // The entry shows input syntax; Enter stores markup.
    Gtk::Entry* entry = start_editing("0", 0);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(std::string(entry->get_text()), "**x**");
    EXPECT_TRUE(shown.widget->keep_open());
    entry->set_text("**x** //y//");
    entry->activate();
    run_pending();
    EXPECT_EQ(column(model, 0)[0], "<b>x</b> <i>y</i>");
    EXPECT_FALSE(shown.widget->keep_open());

    // Escape keeps the old content.
    entry = start_editing("1", 0);
    ASSERT_NE(entry, nullptr);
    entry->set_text("changed");
    send<GdkEventKey>(*entry, GDK_KEY_PRESS, [](auto& key) { key.keyval = GDK_KEY_Escape; });
    run_pending();
    EXPECT_EQ(column(model, 0)[1], "z");

    // Leaving the cell for another widget keeps the typed text.
    entry = start_editing("1", 1);
    ASSERT_NE(entry, nullptr);
    entry->set_text("typed & kept");
    send<GdkEventFocus>(*entry, GDK_FOCUS_CHANGE, [](auto& focus) { focus.in = FALSE; });
    run_pending();
    EXPECT_EQ(column(model, 1)[1], "typed &amp; kept");
}

TEST_F(TableEditorGuiTest, CellWithCrossingFormsShowsItsText) {
    Shown shown = show({{}, {"N"}, {{"x"}}});
    Gtk::TreeView& view = shown.widget->treeview();
    view.set_cursor(Gtk::TreeModel::Path("0"), *view.get_column(0), true);
    run_pending();
    auto* entry = dynamic_cast<Gtk::Entry*>(shown.window->get_focus());
    ASSERT_NE(entry, nullptr);
    entry->set_text("**a //b** c//");
    entry->activate();
    run_pending();
    const std::string markup = column(*shown.model, 0)[0];
    // Markup that Pango refuses shows as an empty cell.
    gchar* raw = nullptr;
    ASSERT_TRUE(pango_parse_markup(markup.c_str(), -1, 0, nullptr, &raw, nullptr, nullptr)) << markup;
    EXPECT_STREQ(GCharPtr(raw).get(), "a //b c//");
    // Opened again, the cell shows what was typed.
    view.set_cursor(Gtk::TreeModel::Path("0"), *view.get_column(0), true);
    run_pending();
    entry = dynamic_cast<Gtk::Entry*>(shown.window->get_focus());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(std::string(entry->get_text()), "**a //b** c//");
    entry->activate();
    run_pending();
}

// A cell opened for editing and left unchanged is the same cell after:
// line breaks, escaped bars, links with URLs and text beyond ASCII.
TEST_F(TableEditorGuiTest, CellOpenedAndCommittedUnchangedStaysTheSame) {
    const std::vector<std::string> cells = {"a\nb", "x | y", "see https://a.org or https://b.org",
                                            "ünï 日本 <b> & ''c//d//''", "[[Page|**t**]] //e//"};
    TableContent content{{}, {"N"}, {}};
    for (const std::string& cell : cells) content.rows.push_back({input_to_cell(cell)});
    Shown shown = show(content);
    Gtk::TreeView& view = shown.widget->treeview();
    for (std::size_t i = 0; i < cells.size(); ++i) {
        std::string before = column(*shown.model, 0)[i];
        view.set_cursor(Gtk::TreeModel::Path(std::to_string(i)), *view.get_column(0), true);
        run_pending();
        auto* entry = dynamic_cast<Gtk::Entry*>(shown.window->get_focus());
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(std::string(entry->get_text()), cells[i]);
        entry->activate();
        run_pending();
        EXPECT_EQ(column(*shown.model, 0)[i], before) << cells[i];
    }
}

TEST_F(TableEditorGuiTest, LinksInCells) {
    Shown shown = show({{}, {"N"}, {{input_to_cell("[[Page:Target|go]] there")}, {"plain"}}});
    TableViewWidget& widget = *shown.widget;
    std::vector<std::string> clicked;
    widget.signal_link_clicked().connect([&](ValueMap link) { clicked.push_back(link.get("href").to_string()); });

    Gdk::Rectangle first, second;
    widget.treeview().get_cell_area(Gtk::TreeModel::Path("0"), *widget.treeview().get_column(0), first);
    widget.treeview().get_cell_area(Gtk::TreeModel::Path("1"), *widget.treeview().get_column(0), second);
    EXPECT_EQ(widget.link_at(first.get_x() + 2, first.get_y() + 2), "Page:Target");
    EXPECT_EQ(widget.link_at(second.get_x() + 2, second.get_y() + 2), "");
    EXPECT_EQ(widget.link_at(5000, 5000), "");

    // Control+click opens it.
    GdkWindow* bin = widget.treeview().get_bin_window()->gobj();
    send<GdkEventButton>(
        widget.treeview(), GDK_BUTTON_PRESS,
        [&](auto& press) {
            press.x = first.get_x() + 2.0;
            press.y = first.get_y() + 2.0;
            press.state = GDK_CONTROL_MASK;
            press.button = 1;
        },
        bin);
    EXPECT_EQ(clicked, (std::vector<std::string>{"Page:Target"}));

    // The menu item is sensitive only with a link.
    auto item_sensitive = [](Gtk::Menu& menu) {
        for (Gtk::Widget* child : menu.get_children()) {
            auto* item = dynamic_cast<Gtk::MenuItem*>(child);
            auto* box = item ? dynamic_cast<Gtk::Box*>(item->get_child()) : nullptr;
            if (!box) continue;
            for (Gtk::Widget* part : box->get_children())
                if (auto* label = dynamic_cast<Gtk::Label*>(part);
                    label && label->get_text() == "Open cell content link")
                    return item->get_sensitive();
        }
        ADD_FAILURE() << "no link item";
        return false;
    };
    EXPECT_TRUE(item_sensitive(widget.build_context_menu("Page:Target")));
    EXPECT_FALSE(item_sensitive(widget.build_context_menu("")));
}

TEST_F(TableEditorGuiTest, ToolbarFollowsFocus) {
    Shown shown = show({{}, {"N"}, {{"a"}}});
    TableViewWidget& widget = *shown.widget;
    widget.on_focus_in();
    ASSERT_TRUE(widget.toolbar_built());
    EXPECT_TRUE(widget.toolbar().get_visible());
    widget.on_focus_out();
    run_pending();
    EXPECT_TRUE(widget.toolbar().get_visible()) << "not at once";
    EXPECT_TRUE(widget.hide_pending());
    EXPECT_TRUE(quenzo::testing::run_main_loop_until([&] { return !widget.hide_pending(); }));
    EXPECT_FALSE(widget.toolbar().get_visible());

    // Kept open while the menu is up.
    widget.on_focus_in();
    widget.on_focus_out();
    send<GdkEventButton>(
        widget.treeview(), GDK_BUTTON_PRESS, [](auto& press) { press.button = 3; },
        widget.treeview().get_bin_window()->gobj());
    EXPECT_TRUE(widget.keep_open());
    EXPECT_TRUE(widget.hide_pending());
    EXPECT_TRUE(quenzo::testing::run_main_loop_until([&] { return !widget.hide_pending(); }));
    EXPECT_TRUE(widget.toolbar().get_visible());

    // Disabled by the preference: never shown.
    preferences().set("show_helper_toolbar", Value(false));
    Shown quiet = show({{}, {"N"}, {{"a"}}});
    quiet.widget->on_focus_in();
    EXPECT_FALSE(quiet.widget->toolbar_built() && quiet.widget->toolbar().get_visible());
    preferences().set("show_helper_toolbar", Value(true));
}

TEST_F(TableEditorGuiTest, ColumnDialogMovesAndAddsColumns) {
    Shown shown = show({{{"aligns", Value("left,right")}, {"wraps", Value("0,1")}},
                        {"Name", "Size"},
                        {{"n1", "s1"}, {"n2", "s2"}}});
    ColumnDefinition result;
    DialogDriver driver({[&] {
        auto* dialog = gui::testing::find_shown<EditTableDialog>();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(std::string(dialog->get_title()), "Edit Table");
        dialog->treeview().set_cursor(Gtk::TreeModel::Path("1"));
        dialog->on_move_column(-1);
        // Nothing selected: the new column goes last.
        dialog->treeview().get_selection()->unselect_all();
        dialog->on_add_new_column();
        result = dialog->definition();
        dialog->response(Gtk::RESPONSE_OK);
    }});
    shown.widget->on_change_columns();
    EXPECT_EQ(result.ids, (std::vector<int>{1, 0, -1}));
    EXPECT_EQ(shown.model->headers(), (std::vector<std::string>{"Size", "Name", ""}));
    EXPECT_EQ(shown.model->get_aligns(), (std::vector<std::string>{"right", "left", "left"}));
    EXPECT_EQ(shown.model->get_wraps(), (std::vector<int>{1, 0, 0}));
    EXPECT_EQ(column(*shown.model, 0), (std::vector<std::string>{"s1", "s2"}));
    EXPECT_EQ(column(*shown.model, 2), (std::vector<std::string>{"", ""}));
    // The widget follows with a new grid of the preferred lines.
    EXPECT_EQ(shown.widget->treeview().get_n_columns(), 3u);
    EXPECT_EQ(shown.widget->treeview().get_model(), Glib::RefPtr<Gtk::TreeModel>(shown.model->liststore()));
}

// A title typed into a new column and left by a click on OK (or on a
// button) is kept; one left with Escape is not.
TEST_F(TableEditorGuiTest, ColumnDialogKeepsATitleLeftWithoutEnter) {
    std::optional<ColumnDefinition> result;
    DialogDriver driver({[&] {
        auto* dialog = gui::testing::find_shown<EditTableDialog>();
        ASSERT_NE(dialog, nullptr);
        auto typed = [&](const char* text) -> Gtk::Entry* {
            run_pending();
            auto* entry = dynamic_cast<Gtk::Entry*>(dialog->get_focus());
            EXPECT_NE(entry, nullptr);
            if (entry) entry->set_text(text);
            return entry;
        };
        // The first title is open for typing once the dialog shows.
        Gtk::Entry* entry = typed("Spalte & <1>");
        dialog->on_add_new_column();
        entry = typed("Two");
        ASSERT_NE(entry, nullptr);
        send<GdkEventKey>(*entry, GDK_KEY_PRESS, [](auto& key) { key.keyval = GDK_KEY_Escape; });
        run_pending();
        EXPECT_EQ(dialog->definition().headers.at(1), "");
        dialog->treeview().set_cursor(Gtk::TreeModel::Path("1"), *dialog->treeview().get_column(0), true);
        entry = typed("Zwei");
        ASSERT_NE(entry, nullptr);
        // What a click elsewhere does to the open entry.
        send<GdkEventFocus>(*entry, GDK_FOCUS_CHANGE, [](auto& focus) { focus.in = FALSE; });
        run_pending();
        dialog->response(Gtk::RESPONSE_OK);
    }});
    result = EditTableDialog(nullptr).run_for_definition();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->headers, (std::vector<std::string>{"Spalte &amp; &lt;1&gt;", "Zwei"}));
    EXPECT_EQ(result->ids, (std::vector<int>{-1, -1}));
}

TEST_F(TableEditorGuiTest, ColumnDialogTitlesAndLimits) {
    {
        // Gone before it showed: its pending start of title editing goes too.
        EditTableDialog unused(nullptr);
    }
    run_pending();
    EditTableDialog dialog(nullptr, ColumnDefinition{{0}, {"a &amp; b"}, {0}, {"odd"}});
    auto row = dialog.liststore()->children().begin();
    EXPECT_EQ(Glib::ustring((*row)[EditTableDialog::columns().aligntext]).raw(), "Unspecified");
    // The list shows the title as typed, not its entities.
    Gtk::TreeViewColumn* title = dialog.treeview().get_column(0);
    title->cell_set_cell_data(dialog.liststore(), row, false, false);
    auto* cell = dynamic_cast<Gtk::CellRendererText*>(title->get_first_cell());
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->property_text().get_value().raw(), "a & b");
    dialog.set_title(Gtk::TreeModel::Path("0"), "x < y");
    dialog.set_alignment(Gtk::TreeModel::Path("0"), "center");
    dialog.toggle_wrap(Gtk::TreeModel::Path("0"));
    EXPECT_EQ(dialog.definition(), (ColumnDefinition{{0}, {"x &lt; y"}, {1}, {"center"}}));
    dialog.treeview().set_cursor(Gtk::TreeModel::Path("0"));
    EXPECT_EQ(warning_of([&] { dialog.on_delete_column(); }), "A table needs to have at least one column.");
    EXPECT_EQ(dialog.liststore()->children().size(), 1u);
}

TEST_F(TableEditorGuiTest, NewTableFromTheDialog) {
    {
        DialogDriver driver({[] {
            auto* dialog = gui::testing::find_shown<EditTableDialog>();
            ASSERT_NE(dialog, nullptr);
            dialog->response(Gtk::RESPONSE_CANCEL);
        }});
        EXPECT_THROW(type().new_model_interactive(nullptr, nullptr, nullptr), ObjectCreationCancelled);
    }
    DialogDriver driver({[] {
        auto* dialog = gui::testing::find_shown<EditTableDialog>();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(std::string(dialog->get_title()), "Insert Table");
        dialog->on_add_new_column();
        dialog->set_title(Gtk::TreeModel::Path("1"), "Second");
        dialog->response(Gtk::RESPONSE_OK);
    }});
    auto model = type().new_model_interactive(nullptr, nullptr, nullptr);
    TableModel& table = dynamic_cast<TableModel&>(*model);
    EXPECT_EQ(table.headers(), (std::vector<std::string>{"Column 1", "Second"}));
    EXPECT_EQ(table.liststore()->children().size(), 2u) << "as many rows as columns";
    EXPECT_EQ(attrib_text(table.attrib(), "aligns"), "left,left");
    EXPECT_EQ(attrib_text(table.attrib(), "wraps"), "0,0");
}

TEST_F(TableEditorGuiTest, ReadOnlyPageTakesNoEdits) {
    auto buffer = load("| A |\n|---|\n| 1 |\n| 2 |\n");
    auto anchor = tables(*buffer.operator->()).at(0);
    Gtk::TextView view(buffer);
    auto holder = anchor->create_widget();
    view.add_child_at_anchor(*holder, anchor);
    auto* widget = dynamic_cast<TableViewWidget*>(holder.get());
    ASSERT_NE(widget, nullptr);
    auto* renderer = dynamic_cast<Gtk::CellRendererText*>(widget->treeview().get_column(0)->get_first_cell());
    EXPECT_TRUE(renderer->property_editable().get_value());

    view.set_editable(false);
    EXPECT_FALSE(widget->editable());
    EXPECT_FALSE(renderer->property_editable().get_value());
    EXPECT_FALSE(widget->treeview().get_column(0)->get_clickable()) << "sorting would reorder the page";
    widget->treeview().set_cursor(Gtk::TreeModel::Path("0"));
    widget->on_delete_row();
    widget->on_add_row();
    EXPECT_EQ(column(model_of(anchor), 0), (std::vector<std::string>{"1", "2"}));
    EXPECT_FALSE(buffer->get_modified());
    // Links still open from the menu.
    Gtk::Menu& menu = widget->build_context_menu("Page");
    std::vector<bool> sensitive;
    for (Gtk::Widget* child : menu.get_children())
        if (!dynamic_cast<Gtk::SeparatorMenuItem*>(child)) sensitive.push_back(child->get_sensitive());
    EXPECT_EQ(sensitive, (std::vector<bool>{false, false, false, true, false, false, false}));

    view.set_editable(true);
    EXPECT_TRUE(renderer->property_editable().get_value());
    view.remove(*holder);
}

TEST_F(TableEditorGuiTest, ManyTablesGetTheirWidgetsNearTheView) {
    std::string text;
    for (int i = 0; i < 200; ++i) text += "Line " + std::to_string(i) + "\n\n| A | B |\n|---|---|\n| 1 | 2 |\n\n";
    auto buffer = load(text);
    std::size_t before = type().widgets().size();
    Gtk::Window window;
    window.set_default_size(400, 300);
    Gtk::ScrolledWindow scrolled;
    gui::TextView view;
    scrolled.add(view);
    window.add(scrolled);
    view.set_buffer(buffer);
    window.show_all();
    run_pending();
    std::size_t made = type().widgets().size() - before;
    EXPECT_GT(made, 0u);
    EXPECT_LT(made, 200u) << "widgets far from the view wait";
    window.remove();
}

TEST_F(TableEditorGuiTest, InsertCommandPutsANewTableInThePage) {
    auto buffer = load("Text\n");
    buffer->place_cursor(buffer->end());
    DialogDriver driver({[] {
        auto* dialog = gui::testing::find_shown<EditTableDialog>();
        ASSERT_NE(dialog, nullptr);
        dialog->response(Gtk::RESPONSE_OK);
    }});
    bool inserted = gui::insert_new_object(inserted_object_types(), "table", nullptr, nullptr, nullptr,
                                           [&](InsertedObjectType& objecttype, std::shared_ptr<InsertedObjectModel> model) {
                                               buffer->insert_object_model_at_cursor(objecttype, std::move(model));
                                           });
    EXPECT_TRUE(inserted);
    ASSERT_EQ(tables(*buffer.operator->()).size(), 1u);
    ParseTree tree = *buffer->get_parsetree();
    std::optional<Element> table;
    for (const Element& child : tree.root()->children)
        if (child.tag == TABLE) table = child;
    ASSERT_TRUE(table);
    TableContent content = table_from_element(table->attrib, *table);
    EXPECT_EQ(content.headers, (std::vector<std::string>{"Column 1"}));
    EXPECT_EQ(content.rows.size(), 1u);
    EXPECT_EQ(attrib_text(table->attrib, "aligns"), "left");
}

// A window that only knows its page view.
class ViewWindow : public gui::NavigationWindow {
public:
    gui::PageView* view = nullptr;
    gui::PageView* open_page(const Path&, const std::optional<std::string>&, bool) override { return view; }
    void open_new_window(const Path&, const std::optional<std::string>&, bool) override {}
    gui::PageView* pageview() override { return view; }
    void open_notebook(const std::string&, const std::optional<std::string>&) override {}
    void open_manual(const std::optional<std::string>&) override {}
};

// A page of the notebook in a page view of a window of its own.
struct PageInWindow {
    PageInWindow(Notebook& notebook, const Path& page) {
        view = std::make_unique<gui::PageView>(notebook, navigation);
        stub.view = view.get();
        window.add(*view);
        window.show_all();
        view->set_page(notebook.get_page(page));
        run_pending();
    }
    ~PageInWindow() {
        window.remove();
        view.reset();
    }

    ViewWindow stub;
    gui::NavigationModel navigation{stub};
    Gtk::Window window;
    std::unique_ptr<gui::PageView> view;
};

std::string file_text(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A notebook of one wiki page, "Page", of this body, in a folder of its own.
struct OnePageNotebook {
    explicit OnePageNotebook(const std::string& body) {
        std::filesystem::create_directories(dir.path() / "notebook");
        dir.write("notebook/notebook.quenzo", "[Notebook]\nname=Tables\n");
        dir.write("notebook/Page.txt", "Content-Type: text/x-quenzo-wiki\nWiki-Format: quenzo 0.6\n\n" + body);
        notebook = Notebook::new_from_dir(FilePath((dir.path() / "notebook").string()));
    }
    std::string saved() const { return file_text(dir.path() / "notebook" / "Page.txt"); }

    quenzo::testing::TempDir dir;
    std::shared_ptr<Notebook> notebook;
};

TEST_F(TableEditorGuiTest, EditInThePageViewIsSaved) {
    namespace fs = std::filesystem;
    install_index_opener();
    quenzo::testing::TempDir dir;
    fs::copy(quenzo::testing::demo_notebook_dir(), dir.path() / "notebook", fs::copy_options::recursive);
    auto notebook = Notebook::new_from_dir(FilePath((dir.path() / "notebook").string()));
    PageInWindow shown(*notebook, Path("Notes:Markup examples"));
    auto& view = shown.view;
    auto buffer = view->textbuffer();
    auto anchors = tables(*buffer.operator->());
    ASSERT_EQ(anchors.size(), 1u);
    EXPECT_FALSE(view->page()->modified());
    TableModel& model = model_of(anchors[0]);
    auto row = model.liststore()->children().begin();
    row->set_value(0, Glib::ustring("<b>big</b>"));
    EXPECT_TRUE(view->page()->modified());
    view->save_changes();
    std::ifstream file(dir.path() / "notebook" / "Notes" / "Markup_examples.txt");
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_NE(text.str().find("| **big** "), std::string::npos) << text.str();

    // Disabling the plugin shows the tables as text; the page keeps them,
    // and they come back as grids with the plugin.
    manager->remove_plugin("tableeditor");
    run_pending();
    EXPECT_TRUE(tables(*view->textbuffer().operator->()).empty());
    view->save_changes(true);
    std::ifstream again(dir.path() / "notebook" / "Notes" / "Markup_examples.txt");
    std::stringstream after;
    after << again.rdbuf();
    EXPECT_EQ(after.str(), text.str());
    manager->load_plugin("tableeditor");
    run_pending();
    EXPECT_EQ(tables(*view->textbuffer().operator->()).size(), 1u);
}

// Keys typed in a cell stay in the table, wherever the page's cursor is:
// Tab and Shift+Tab go from cell to cell, and the page file that the
// autosave writes holds the typed cells and no tab.
TEST_F(TableEditorGuiTest, TabInACellMovesBetweenCellsAndNeverReachesThePage) {
    using quenzo::testing::send_key_press;
    using quenzo::testing::type_text;
    install_index_opener();
    ConfigManager().get_config_file("preferences.conf")->write("[GtkInterface]\nautosave_timeout=1\n");
    const std::string body = "Tomatoes and more\n\n| A | B |\n|---|---|\n| 1 | 2 |\n\nEnd\n";
    struct Case {
        const char* where;
        int cursor;  // the page's cursor: an offset, -1 for the end
    };
    for (const Case& c : {Case{"in a word", 2}, Case{"after the table", -1}}) {
        SCOPED_TRACE(c.where);
        OnePageNotebook files(body);
        PageInWindow shown(*files.notebook, Path("Page"));
        auto& view = shown.view;
        Gtk::Window& window = shown.window;
        auto buffer = view->textbuffer();
        auto anchors = tables(*buffer.operator->());
        ASSERT_EQ(anchors.size(), 1u);
        buffer->place_cursor(c.cursor < 0 ? buffer->end() : buffer->get_iter_at_offset(c.cursor));
        view->textview().grab_focus();

        // The cell as a click opens it; then keys as the window gets them.
        auto* widget = dynamic_cast<TableViewWidget*>(anchors[0]->widgets().at(0).get());
        ASSERT_NE(widget, nullptr);
        Gtk::TreeView& grid = widget->treeview();
        grid.set_cursor(Gtk::TreeModel::Path("0"), *grid.get_column(0), true);
        run_pending();
        ASSERT_NE(dynamic_cast<Gtk::Entry*>(window.get_focus()), nullptr);
        auto keys = window.get_window();
        send_key_press(window, keys, GDK_KEY_Home);
        type_text(window, keys, "x");
        send_key_press(window, keys, GDK_KEY_Tab);
        run_pending();
        auto* entry = dynamic_cast<Gtk::Entry*>(window.get_focus());
        ASSERT_NE(entry, nullptr) << "the next cell is open";
        EXPECT_EQ(std::string(entry->get_text()), "2");
        send_key_press(window, keys, GDK_KEY_End);
        type_text(window, keys, "y");
        send_key_press(window, keys, GDK_KEY_ISO_Left_Tab, GDK_SHIFT_MASK);
        run_pending();
        entry = dynamic_cast<Gtk::Entry*>(window.get_focus());
        ASSERT_NE(entry, nullptr) << "the cell before is open";
        EXPECT_EQ(std::string(entry->get_text()), "x1");
        // Tab past the last cell ends editing in the grid.
        send_key_press(window, keys, GDK_KEY_Tab);
        send_key_press(window, keys, GDK_KEY_Tab);
        run_pending();
        EXPECT_EQ(window.get_focus(), &grid);
        send_key_press(window, keys, GDK_KEY_Tab);
        run_pending();

        auto saved = [&] { return files.saved(); };
        EXPECT_TRUE(quenzo::testing::run_main_loop_until([&] { return saved().find("x1") != std::string::npos; }));
        EXPECT_TRUE(quenzo::testing::run_main_loop_until([&] { return !view->page()->modified(); }));
        EXPECT_EQ(saved().find('\t'), std::string::npos) << saved();
        EXPECT_NE(saved().find("Tomatoes and more\n\n"), std::string::npos) << saved();
        EXPECT_NE(saved().find("\n\nEnd\n"), std::string::npos) << saved();
        EXPECT_NE(saved().find("| x1 | 2y |"), std::string::npos) << saved();
    }
    ConfigManager().get_config_file("preferences.conf")->remove();
}

// A press and release of the first button on the middle of a cell, as
// the event loop hands them in.
void click_cell(Gtk::TreeView& grid, int row, int column) {
    ASSERT_TRUE(quenzo::testing::wait_for_layout(grid));
    Gdk::Rectangle cell;
    grid.get_cell_area(Gtk::TreeModel::Path(std::to_string(row)), *grid.get_column(column), cell);
    GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
    for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
        GdkEvent* event = gdk_event_new(type);
        event->button.window = GDK_WINDOW(g_object_ref(grid.get_bin_window()->gobj()));
        event->button.x = cell.get_x() + cell.get_width() / 2.0;
        event->button.y = cell.get_y() + cell.get_height() / 2.0;
        event->button.button = 1;
        event->button.time = GDK_CURRENT_TIME;
        gdk_event_set_device(event, gdk_seat_get_pointer(seat));
        gtk_main_do_event(event);
        gdk_event_free(event);
    }
    run_pending();
}

// Keys pressed on the window, then what they set off.
void type_into_window(Gtk::Window& window, const std::string& text) {
    quenzo::testing::type_text(window, window.get_window(), text);
    run_pending();
}

// A cell chosen by one click takes what is typed next, as a spreadsheet's
// cell does: the typed text replaces the cell, Enter keeps it, and the
// page file holds it. The grid's type-ahead search never takes the keys.
TEST_F(TableEditorGuiTest, TypingOnAClickedCellEditsThatCell) {
    install_index_opener();
    ConfigManager().get_config_file("preferences.conf")->write("[GtkInterface]\nautosave_timeout=1\n");
    OnePageNotebook files("Above\n\n| Talk | Material |\n|------|----------|\n| Intro | Notes |\n\nBelow\n");
    PageInWindow shown(*files.notebook, Path("Page"));
    Gtk::Window& window = shown.window;
    window.resize(600, 400);
    auto anchors = tables(*shown.view->textbuffer().operator->());
    ASSERT_EQ(anchors.size(), 1u);
    auto* widget = dynamic_cast<TableViewWidget*>(anchors[0]->widgets().at(0).get());
    ASSERT_NE(widget, nullptr);
    Gtk::TreeView& grid = widget->treeview();

    click_cell(grid, 0, 1);
    EXPECT_EQ(window.get_focus(), &grid) << "one click chooses the cell";
    type_into_window(window, "Slides");
    auto* entry = dynamic_cast<Gtk::Entry*>(window.get_focus());
    ASSERT_NE(entry, nullptr) << "typing opened the cell";
    EXPECT_EQ(std::string(entry->get_text()), "Slides");
    gui::testing::screenshot("table_cell_typed", window);
    type_into_window(window, "\n");
    EXPECT_EQ(column(widget->model(), 1).at(0), "Slides");
    EXPECT_TRUE(quenzo::testing::run_main_loop_until(
        [&] { return files.saved().find("| Intro | Slides   |") != std::string::npos; }))
        << files.saved();

    // Escape after typing leaves the cell as it was.
    click_cell(grid, 0, 0);
    type_into_window(window, "Gone");
    entry = dynamic_cast<Gtk::Entry*>(window.get_focus());
    ASSERT_NE(entry, nullptr);
    quenzo::testing::send_key_press(window, window.get_window(), GDK_KEY_Escape);
    run_pending();
    EXPECT_EQ(column(widget->model(), 0).at(0), "Intro");
    ConfigManager().get_config_file("preferences.conf")->remove();
}

// The column dialog's titles take typing the same way.
TEST_F(TableEditorGuiTest, TypingOnAClickedTitleEditsThatTitle) {
    std::optional<ColumnDefinition> result;
    DialogDriver driver({[&] {
        auto* dialog = gui::testing::find_shown<EditTableDialog>();
        ASSERT_NE(dialog, nullptr);
        EXPECT_FALSE(dialog->treeview().get_enable_search());
        EXPECT_EQ(dialog->treeview().get_search_column(), -1);
        click_cell(dialog->treeview(), 1, 0);
        type_into_window(*dialog, "Slides");
        auto* entry = dynamic_cast<Gtk::Entry*>(dialog->get_focus());
        ASSERT_NE(entry, nullptr) << "typing opened the title";
        EXPECT_EQ(std::string(entry->get_text()), "Slides");
        gui::testing::screenshot("column_title_typed", *dialog);
        type_into_window(*dialog, "\n");
        dialog->response(Gtk::RESPONSE_OK);
    }});
    result = EditTableDialog(nullptr, ColumnDefinition{{0, 1}, {"Talk", "Material"}, {0, 0}, {"left", "left"}})
                 .run_for_definition();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->headers, (std::vector<std::string>{"Talk", "Slides"}));
}

// Waits until the window has painted `frames` frames, then runs what is
// left pending: what the user sees by then.
void wait_for_frames(Gtk::Window& window, int frames) {
    ASSERT_TRUE(quenzo::testing::wait_for_frames(window, frames)) << "the window paints";
    run_pending();
}

// The rectangle of a widget in the coordinates of another one.
Gdk::Rectangle rectangle_in(Gtk::Widget& widget, Gtk::Widget& other) {
    int x = 0, y = 0;
    widget.translate_coordinates(other, 0, 0, x, y);
    return Gdk::Rectangle(x, y, widget.get_allocated_width(), widget.get_allocated_height());
}

// The editor of a cell opened by Tab was drawn over another cell (the
// second column's editor over the first column of the next row), so that
// the user saw one cell and typed into another. Typed text changes the
// width of its column; after every Tab and Shift+Tab the open editor lies
// on the cell that the grid's cursor says is edited, and the typed text
// lands in that cell.
TEST_F(TableEditorGuiTest, TabOpensEachCellsEditorOnThatCell) {
    using quenzo::testing::send_key_press;
    using quenzo::testing::type_text;
    install_index_opener();
    OnePageNotebook files("Above\n\n| Name | Note | Size |\n|------|------|------|\n| a | b | c |\n| d | e | f |\n"
                          "| g | h | i |\n\nBelow\n");
    PageInWindow shown(*files.notebook, Path("Page"));
    Gtk::Window& window = shown.window;
    // Big enough that the whole table shows, as on a user's screen.
    window.resize(800, 500);
    auto anchors = tables(*shown.view->textbuffer().operator->());
    ASSERT_EQ(anchors.size(), 1u);
    TableModel& model = model_of(anchors[0]);
    auto* widget = dynamic_cast<TableViewWidget*>(anchors[0]->widgets().at(0).get());
    ASSERT_NE(widget, nullptr);
    Gtk::TreeView& grid = widget->treeview();
    const int rows = 3, columns = 3;
    auto keys = window.get_window();

    // The open editor and the cell the cursor names, once the window shows
    // the result of the last key.
    auto check_editor_on = [&](int row, int column, const std::string& step) {
        SCOPED_TRACE(step);
        wait_for_frames(window, 2);
        auto* entry = dynamic_cast<Gtk::Entry*>(window.get_focus());
        ASSERT_NE(entry, nullptr) << "a cell is open";
        Gtk::TreeModel::Path path;
        Gtk::TreeViewColumn* focus_column = nullptr;
        grid.get_cursor(path, focus_column);
        ASSERT_FALSE(path.empty());
        ASSERT_NE(focus_column, nullptr);
        EXPECT_EQ(path[0], row);
        EXPECT_EQ(focus_column, grid.get_column(column));
        Gdk::Rectangle cell;
        grid.get_cell_area(path, *focus_column, cell);
        int cx = 0, cy = 0;
        grid.convert_bin_window_to_widget_coords(cell.get_x(), cell.get_y(), cx, cy);
        const Gdk::Rectangle editor = rectangle_in(*entry, grid);
        // The editor may stand out of the cell by its own frame, never
        // into the next one.
        constexpr int slack = 3;
        EXPECT_GE(editor.get_x(), cx - slack) << "editor x " << editor.get_x() << ", cell x " << cx;
        EXPECT_LE(editor.get_x() + editor.get_width(), cx + cell.get_width() + slack)
            << "editor " << editor.get_x() << "+" << editor.get_width() << ", cell " << cx << "+" << cell.get_width();
        EXPECT_GE(editor.get_y(), cy - slack) << "editor y " << editor.get_y() << ", cell y " << cy;
        EXPECT_LE(editor.get_y() + editor.get_height(), cy + cell.get_height() + slack)
            << "editor " << editor.get_y() << "+" << editor.get_height() << ", cell " << cy << "+"
            << cell.get_height();
    };

    grid.set_cursor(Gtk::TreeModel::Path("0"), *grid.get_column(0), true);
    check_editor_on(0, 0, "first cell");
    // Forward through every cell, each typed into, some long enough to
    // widen their column, then back again.
    std::vector<std::string> typed;
    for (int cell = 0; cell < rows * columns; ++cell) {
        const std::string text = cell % 2 ? std::string(12 + cell, 'w') : "k" + std::to_string(cell);
        send_key_press(window, keys, GDK_KEY_End);
        type_text(window, keys, text);
        typed.push_back(text);
        if (cell + 1 == rows * columns) break;
        send_key_press(window, keys, GDK_KEY_Tab);
        check_editor_on((cell + 1) / columns, (cell + 1) % columns, "Tab to cell " + std::to_string(cell + 1));
    }
    for (int cell = rows * columns - 1; cell > 0; --cell) {
        send_key_press(window, keys, GDK_KEY_End);
        type_text(window, keys, "v");
        typed[cell] += "v";
        send_key_press(window, keys, GDK_KEY_ISO_Left_Tab, GDK_SHIFT_MASK);
        check_editor_on((cell - 1) / columns, (cell - 1) % columns,
                        "Shift+Tab to cell " + std::to_string(cell - 1));
    }
    send_key_press(window, keys, GDK_KEY_Return);
    run_pending();
    const std::vector<std::string> before = {"a", "b", "c", "d", "e", "f", "g", "h", "i"};
    for (int cell = 0; cell < rows * columns; ++cell)
        EXPECT_EQ(column(model, cell % columns).at(cell / columns), before[cell] + typed[cell]) << cell;
}

}  // namespace
}  // namespace quenzo::tableeditor
