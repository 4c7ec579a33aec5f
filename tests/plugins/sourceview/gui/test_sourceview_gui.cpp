// Code blocks in the editor: a page's block loads into a highlighting
// buffer, comes back unchanged when nothing was edited, shows in source
// views that follow its attributes and the plugin's preferences, and is
// made through the insert dialog.

#include <gtest/gtest.h>
#include <gtkmm.h>
#include <gtksourceview/gtksource.h>

#include "base/log.h"
#include "base/process.h"
#include "base/strings.h"
#include "config/basedirs.h"
#include "formats/registry.h"
#include "gui/dialog_driver.h"
#include "gui/icons.h"
#include "gui/mainwindow/mainwindow_fixture.h"
#include "gui/mainwindow/preferencesdialog.h"
#include "gui/pageview/find.h"
#include "gui/pageview/objectanchors.h"
#include "gui/pageview/textbuffer.h"
#include "notebook/index/index.h"
#include "notebook/notebook.h"
#include "plugins/builtin_gui/builtin_gui.h"
#include "plugins/key_events.h"
#include "pluginframework/manager.h"
#include "plugins/sourceview/gui/insertcodeblockdialog.h"
#include "plugins/sourceview/gui/sourceview_gui.h"
#include "support/tempdir.h"

namespace quenzo {
namespace {

using gui::PluginInsertedObjectAnchor;
using gui::TextBuffer;

// Writes a tree out as wiki text in one string, so that tests can compare a page with its source
// character by character.
std::string wiki_text(const ParseTree& tree) { return join(get_dumper("wiki")->dump(tree), ""); }

// Loads the plugin afresh around each test, while the toolkit and the type registry are set up
// once for the suite. Tests that change preferences put them back themselves before they end.
class SourceViewGuiTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        set_quenzo_executable((testing::source_dir() / "quenzo").string());
        set_basedirs();
        gui::init_gui_toolkit();
        register_builtin_gui_plugins();
        // The registry of object types is shared by the whole process, and the window fixture
        // further down makes the same check. Whichever suite runs first registers it, and the
        // other must not do so again.
        if (!inserted_object_types().registered()) PluginManager().register_new_extendable(inserted_object_types());
    }
    void SetUp() override { PluginManager().load_plugin(SOURCEVIEW_PLUGIN_KEY); }
    void TearDown() override { PluginManager().remove_plugin(SOURCEVIEW_PLUGIN_KEY); }

    static SourceViewGuiObjectType& type() {
        // The cast is to a reference, so it throws std::bad_cast if "code" is registered with a
        // type other than the GUI one.
        return dynamic_cast<SourceViewGuiObjectType&>(inserted_object_types()["code"]);
    }
    static ConfigDict& preferences() { return PluginManager()[SOURCEVIEW_PLUGIN_KEY].preferences(); }

    // The page buffer of the wiki text and its one code block.
    struct Loaded {
        // Holds the page buffer while the test works. The two pointers below are borrowed from it,
        // so a Loaded must outlive all use of its anchor and model.
        Glib::RefPtr<TextBuffer> buffer;
        PluginInsertedObjectAnchor* anchor = nullptr;
        SourceViewBuffer* model = nullptr;
    };
    static Loaded load(const std::string& text) {
        Loaded loaded;
        loaded.buffer = TextBuffer::create(nullptr, nullptr);
        loaded.buffer->set_parsetree(get_parser("wiki")->parse(text));
        // With more than one block on the page the last one listed is kept, which is enough for
        // the round trip page that has two.
        for (const auto& [iter, anchor] : loaded.buffer->list_objectanchors())
            if (auto* plugin = dynamic_cast<PluginInsertedObjectAnchor*>(anchor.operator->())) loaded.anchor = plugin;
        // The model stays null when the page has no block or the block's model is of another kind,
        // so tests assert on it before they use it.
        if (loaded.anchor) loaded.model = dynamic_cast<SourceViewBuffer*>(loaded.anchor->objectmodel().get());
        return loaded;
    }
    // Makes a new widget on each call, all of them on the same model. The caller has to keep the
    // pointer, since the anchor's list doesn't keep the widget for it. The anchor must not be
    // null.
    static std::shared_ptr<SourceViewWidget> widget_of(Loaded& loaded) {
        return std::dynamic_pointer_cast<SourceViewWidget>(loaded.anchor->create_widget());
    }
};

TEST_F(SourceViewGuiTest, PageRoundTrip) {
    // These pages hold spellings that a parse and rewrite would easily normalise: "false" in lower
    // case, the invalid "maybe", the unknown attribute "foo", and empty lines at the end of the
    // code. An unedited block has to give all of them back as they were read.
    const std::string pages[] = {
        "before\n{{{code: lang=\"python\"\nx = 1\n}}}\nafter\n",
        "{{{code: id=\"b\" lang=\"c\" linenumbers=\"False\"\nint x;\n\n}}}\n",
        "{{{code:\n}}}\n",
        "{{{code: lang=\"sh\" linenumbers=\"false\"\nls\n}}}\n",
        "{{{code: linenumbers=\"maybe\"\nx\n}}}\n",
        "{{{code: foo=\"bar\" lang=\"python\"\na\n}}}\n{{{code: lang=\"c\"\n\n\n}}}\n",
        "* item\n{{{code: lang=\"sh\"\nls\n}}}\n* next\n",
    };
    for (const std::string& page : pages) {
        Loaded loaded = load(page);
        ASSERT_NE(loaded.model, nullptr) << page;
        EXPECT_EQ(wiki_text(*loaded.buffer->get_parsetree()), page);
    }
}

TEST_F(SourceViewGuiTest, EditChangesOnlyTheBlock) {
    Loaded loaded = load("before\n{{{code: lang=\"python\"\nx = 1\n}}}\nafter\n");
    ASSERT_NE(loaded.model, nullptr);
    // The model's text leaves out the newline before the closing marker. That is why the insert
    // below starts with a newline of its own: "x = 1" plus "\ny = 2" makes two lines, and the dump
    // adds the final newline again.
    EXPECT_EQ(loaded.model->text(), "x = 1");
    EXPECT_NE(gtk_source_buffer_get_language(GTK_SOURCE_BUFFER(loaded.model->buffer()->gobj())), nullptr);
    // Cleared after loading, so that the flag checked below can only come from the edit. The
    // insert goes into the block's own buffer, and the page buffer has to hear of it or the page
    // would not count as changed.
    loaded.buffer->set_modified(false);
    loaded.model->buffer()->insert(loaded.model->buffer()->end(), "\ny = 2");
    EXPECT_TRUE(loaded.buffer->get_modified());
    EXPECT_EQ(wiki_text(*loaded.buffer->get_parsetree()),
              "before\n{{{code: lang=\"python\"\nx = 1\ny = 2\n}}}\nafter\n");
}

// The setting belongs to the model and not to a widget: switched through the menu of the first
// widget, it has to show in the second as well and mark the page as modified.
TEST_F(SourceViewGuiTest, LineNumbersFollowTheAttributeInEveryWidget) {
    Loaded loaded = load("{{{code: lang=\"python\"\nx\n}}}\n");
    auto first = widget_of(loaded);
    auto second = widget_of(loaded);
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(first->line_numbers_shown());

    // Through the context menu, as a user would.
    Gtk::Menu menu;
    // The menu starts empty, so what it holds afterwards was put there by the widget: the syntax
    // submenu, the line number item and a separator, in that order.
    first->on_populate_popup(menu);
    auto items = menu.get_children();
    ASSERT_GE(items.size(), 3u);
    EXPECT_EQ(dynamic_cast<Gtk::MenuItem*>(items[0])->get_label(), "_Syntax");
    auto* numbers = dynamic_cast<Gtk::CheckMenuItem*>(items[1]);
    ASSERT_NE(numbers, nullptr);
    EXPECT_EQ(numbers->get_label(), "Show Line Numbers");
    EXPECT_NE(dynamic_cast<Gtk::SeparatorMenuItem*>(items[2]), nullptr);
    loaded.buffer->set_modified(false);
    // GTK sends "toggled" only when the state really changes, which it does here because the line
    // numbers are shown at first.
    numbers->set_active(false);

    EXPECT_FALSE(first->line_numbers_shown());
    EXPECT_FALSE(second->line_numbers_shown());
    EXPECT_TRUE(loaded.buffer->get_modified());
    // The page had no "linenumbers" attribute, which counts as true. Switched off, the value
    // differs from that default and has to be written out.
    EXPECT_EQ(wiki_text(*loaded.buffer->get_parsetree()), "{{{code: lang=\"python\" linenumbers=\"False\"\nx\n}}}\n");
}

TEST_F(SourceViewGuiTest, SyntaxMenuSetsTheLanguage) {
    Loaded loaded = load("{{{code:\nputs 1\n}}}\n");
    auto widget = widget_of(loaded);
    Gtk::Menu menu;
    widget->on_populate_popup(menu);
    // The languages hang in a submenu of the first item, one entry for each language name and in
    // the same order as sourceview_language_names().
    auto* languages = dynamic_cast<Gtk::MenuItem*>(menu.get_children()[0])->get_submenu();
    ASSERT_NE(languages, nullptr);
    std::vector<std::string> names;
    Gtk::MenuItem* ruby = nullptr;
    for (Gtk::Widget* child : languages->get_children()) {
        auto* item = dynamic_cast<Gtk::MenuItem*>(child);
        names.push_back(item->get_label());
        if (item->get_label() == "Ruby") ruby = item;
    }
    EXPECT_EQ(names, sourceview_language_names());
    ASSERT_NE(ruby, nullptr);
    // Activating the item stands in for a click. The menu shows the label "Ruby", while the model,
    // the highlighting buffer and the page all take the language id "ruby".
    ruby->activate();
    EXPECT_EQ(loaded.model->language(), "ruby");
    EXPECT_STREQ(gtk_source_language_get_id(gtk_source_buffer_get_language(
                     GTK_SOURCE_BUFFER(loaded.model->buffer()->gobj()))),
                 "ruby");
    EXPECT_EQ(wiki_text(*loaded.buffer->get_parsetree()), "{{{code: lang=\"ruby\"\nputs 1\n}}}\n");
}

TEST_F(SourceViewGuiTest, FindAndReplaceReachIntoTheBlock) {
    Loaded loaded = load("before\n{{{code: lang=\"python\"\ndef greet(name):\n    return name\n}}}\nafter\n");
    ASSERT_NE(loaded.model, nullptr);
    // The anchor offers the find interface for its block, so a search can go on inside code that
    // the page buffer's own text doesn't contain.
    gui::FindInterface& find = *loaded.anchor;
    const FindQuery query("name");
    ASSERT_TRUE(find.find_next_from_start(query));
    auto code = loaded.model->buffer();
    Gtk::TextIter start, end;
    ASSERT_TRUE(code->get_selection_bounds(start, end));
    EXPECT_EQ(std::string(code->get_text(start, end)), "name");
    // "def greet(" is 10 characters long, so the first "name" starts at offset 10 of the code,
    // counted in the block's buffer and not in the page.
    EXPECT_EQ(start.get_offset(), 10);
    // Both occurrences are replaced, the argument and the returned name, and the change shows in
    // the dumped page.
    EXPECT_TRUE(find.find_replace_all(query, "who"));
    EXPECT_EQ(wiki_text(*loaded.buffer->get_parsetree()),
              "before\n{{{code: lang=\"python\"\ndef greet(who):\n    return who\n}}}\nafter\n");
}

TEST_F(SourceViewGuiTest, UnknownLanguageShowsWithoutHighlighting) {
    // Must exist before the page is loaded, since the error is logged while the block is being set
    // up.
    LogCapture capture;
    Loaded loaded = load("{{{code: lang=\"no-such-language\"\nx\n}}}\n");
    EXPECT_TRUE(capture.contains("Could not set language for sourceview: no-such-language", LogLevel::Error));
    ASSERT_NE(loaded.model, nullptr);
    EXPECT_EQ(gtk_source_buffer_get_language(GTK_SOURCE_BUFFER(loaded.model->buffer()->gobj())), nullptr);
    // The name that could not be used for highlighting stays in the attribute, so opening and
    // saving a page doesn't lose a language that another installation may know.
    EXPECT_EQ(wiki_text(*loaded.buffer->get_parsetree()), "{{{code: lang=\"no-such-language\"\nx\n}}}\n");
}

TEST_F(SourceViewGuiTest, PreferencesReachLiveWidgets) {
    // Checked first because front() and back() on an empty list are undefined.
    ASSERT_FALSE(sourceview_styles().empty());
    EXPECT_EQ(preferences().get("theme"), Value(sourceview_styles().front()));
    // A theme outside the installed schemes is refused with an exception.
    EXPECT_THROW(preferences().set("theme", Value("no-such-theme")), std::exception);

    Loaded loaded = load("{{{code: lang=\"python\"\nx\n}}}\n");
    auto widget = widget_of(loaded);
    auto* view = GTK_SOURCE_VIEW(widget->view().gobj());
    EXPECT_EQ(gtk_source_view_get_tab_width(view), 4u);
    EXPECT_EQ(widget->view().get_wrap_mode(), Gtk::WRAP_WORD_CHAR);
    // The widget exists already, so these values reach the view only if a change of preferences is
    // passed on to live widgets. The tab width and wrap mode belong to the view, but the theme is
    // set on the model's source buffer.
    preferences().set("tab_width", Value(8));
    preferences().set("wrap_mode", Value("Never wrap lines"));
    preferences().set("theme", Value(sourceview_styles().back()));
    EXPECT_EQ(gtk_source_view_get_tab_width(view), 8u);
    EXPECT_EQ(widget->view().get_wrap_mode(), Gtk::WRAP_NONE);
    EXPECT_STREQ(gtk_source_style_scheme_get_id(gtk_source_buffer_get_style_scheme(
                     GTK_SOURCE_BUFFER(loaded.model->buffer()->gobj()))),
                 sourceview_styles().back().c_str());
    // Puts the preferences back to the values that the test of the configure dialog expects to
    // find: the first scheme and the second wrap mode.
    preferences().set("tab_width", Value(4));
    preferences().set("wrap_mode", Value(sourceview_wrap_modes()[1]));
    preferences().set("theme", Value(sourceview_styles().front()));
}

TEST_F(SourceViewGuiTest, ManyWidgetsStayCheap) {
    std::string page;
    for (int i = 0; i < 200; ++i) page += "{{{code: lang=\"python\"\nprint(" + std::to_string(i) + ")\n}}}\n";
    auto buffer = TextBuffer::create(nullptr, nullptr);
    buffer->set_parsetree(get_parser("wiki")->parse(page));
    std::vector<std::shared_ptr<InsertedObjectWidget>> widgets;
    for (const auto& [iter, anchor] : buffer->list_objectanchors()) widgets.push_back(anchor->create_widget());
    EXPECT_EQ(widgets.size(), 200u);
    // The type keeps count of the live widgets, here 200 from 200 blocks.
    EXPECT_EQ(type().widgets().size(), 200u);
    // The test holds the pointers that keep the widgets alive. Once they are dropped the type's
    // list must be empty, so its bookkeeping may not keep a widget alive. The blocks themselves
    // live on in the buffer and still dump unchanged.
    widgets.clear();
    EXPECT_TRUE(type().widgets().empty());
    EXPECT_EQ(wiki_text(*buffer->get_parsetree()), page);
}

TEST_F(SourceViewGuiTest, DialogAcceptsOnlyAWholeLanguageName) {
    LogCapture quiet;
    InsertCodeBlockDialog dialog(nullptr, nullptr);
    Gtk::Button* ok = dialog.ok_button();
    ASSERT_NE(ok, nullptr);
    // A mere beginning of "Python" is not a language name. OK is insensitive then, and a response
    // sent all the same leaves the dialog open without a result.
    dialog.syntax_entry().set_text("Pyth");
    EXPECT_FALSE(ok->get_sensitive());
    dialog.response_ok();
    EXPECT_FALSE(dialog.destroyed());
    dialog.syntax_entry().set_text("Python");
    EXPECT_TRUE(ok->get_sensitive());
    dialog.id_entry().set_text("snippet");
    dialog.line_numbers_button().set_active(false);
    dialog.response_ok();
    std::optional<CodeBlockChoice> choice = dialog.choice();
    ASSERT_TRUE(choice);
    // The entry takes the label, but the choice carries the id that the language table gives for
    // it. The same id goes into the saved dialog state.
    EXPECT_EQ(choice->lang, sourceview_languages().at("Python"));
    EXPECT_EQ(choice->id, std::optional<std::string>("snippet"));
    EXPECT_FALSE(choice->line_numbers);
    EXPECT_EQ(dialog.uistate().get("lang"), Value(choice->lang));
}

TEST_F(SourceViewGuiTest, DialogStartsWithTheChoiceOfTheLastInsert) {
    install_index_opener();
    testing::TempDir dir;
    dir.write("notebook.quenzo", "[Notebook]\nshared=False\n");
    NotebookPtr notebook = Notebook::new_from_dir(FilePath(dir.str()));
    {
        // The inner scope ends the first dialog before the second is made, so the second can know
        // the earlier choice only through the state kept in the notebook.
        InsertCodeBlockDialog first(nullptr, notebook.get());
        EXPECT_EQ(first.syntax_entry().get_text(), "");
        EXPECT_FALSE(first.ok_button()->get_sensitive());
        first.syntax_entry().set_text("C");
        first.line_numbers_button().set_active(false);
        first.response_ok();
    }
    InsertCodeBlockDialog second(nullptr, notebook.get());
    // The state holds the id "c", as checked at the end, so the dialog has to turn it back into
    // the label "C" before it fills the entry. A whole name also makes OK sensitive from the
    // start.
    EXPECT_EQ(second.syntax_entry().get_text(), "C");
    EXPECT_TRUE(second.ok_button()->get_sensitive());
    EXPECT_FALSE(second.line_numbers_button().get_active());
    EXPECT_EQ(notebook->state()["InsertCodeBlockDialog"].get("lang"), Value("c"));
}

TEST_F(SourceViewGuiTest, NewBlockWritesAllItsAttributes) {
    ValueMap values{{"lang", Value("c")}, {"linenumbers", Value(true)}};
    // The qualified name calls the base class's parse_attrib directly, without virtual dispatch,
    // so an override in the GUI type is passed over.
    auto attrib = static_cast<InsertedObjectType&>(type()).InsertedObjectType::parse_attrib(values);
    auto model = type().model_from_data(nullptr, nullptr, *attrib, "");
    auto buffer = TextBuffer::create(nullptr, nullptr);
    buffer->insert_object_model_at_cursor(type(), model);
    // A block made from new attributes writes "linenumbers" even when it is true, unlike one read
    // from a page that left it out. The missing id is not written.
    EXPECT_EQ(wiki_text(*buffer->get_parsetree()), "{{{code: lang=\"c\" linenumbers=\"True\"\n}}}\n");
}

TEST_F(SourceViewGuiTest, ConfigureDialogOffersTheSchemesAndWrapModes) {
    gui::PluginConfigureDialog dialog(nullptr, PluginManager()[SOURCEVIEW_PLUGIN_KEY]);
    EXPECT_EQ(dialog.get_input("theme"), Value(sourceview_styles().front()));
    EXPECT_EQ(dialog.get_input("wrap_mode"), Value(sourceview_wrap_modes()[1]));
    dialog.set_input("theme", Value(sourceview_styles().back()));
    dialog.set_input("tab_width", Value(2));
    // The inputs set above reach the plugin's preferences through this response, after which both
    // values are put back for the tests that follow.
    dialog.response_ok();
    EXPECT_EQ(preferences().get("theme"), Value(sourceview_styles().back()));
    EXPECT_EQ(preferences().get("tab_width"), Value(2));
    preferences().set("theme", Value(sourceview_styles().front()));
    preferences().set("tab_width", Value(4));
}

// A code block made in the editor as a user makes one: inserted from the
// Insert menu, typed into, saved, and read again by the next start.
class CodeBlockInAWindowTest : public testing::MainWindowFixture {
protected:
    // The plugin is loaded here, before a test calls make_window, so the window is built with the
    // plugin's menu item and object type already there.
    void SetUp() override {
        MainWindowFixture::SetUp();
        register_builtin_gui_plugins();
        if (!inserted_object_types().registered()) PluginManager().register_new_extendable(inserted_object_types());
        PluginManager().load_plugin(SOURCEVIEW_PLUGIN_KEY);
    }
    // The window fixture goes down first, while the plugin is still loaded.
    void TearDown() override {
        MainWindowFixture::TearDown();
        PluginManager().remove_plugin(SOURCEVIEW_PLUGIN_KEY);
    }
    // The widget of the page's one code block.
    SourceViewWidget* block_widget() {
        // Returns the first source view found, or null when the page shows none. The pointer is
        // borrowed from the window's widgets and must be looked up again after the window is
        // replaced.
        for (const auto& [iter, anchor] : window->pageview()->textbuffer()->list_objectanchors())
            if (auto* plugin = dynamic_cast<PluginInsertedObjectAnchor*>(anchor.operator->()))
                for (const auto& widget : plugin->widgets())
                    if (auto* view = dynamic_cast<SourceViewWidget*>(widget.get())) return view;
        return nullptr;
    }
};

TEST_F(CodeBlockInAWindowTest, CodeHoldingTheBlocksEndMarkerComesBackWhole) {
    write_page("Code", "Before\n");
    make_window(Path("Code"));
    auto buffer = window->pageview()->textbuffer();
    buffer->place_cursor(buffer->end());
    // The driver has to be in place before the menu item is activated, as its step answers the
    // dialog that the item opens. An assertion that fails in this lambda leaves the lambda alone,
    // not the test.
    gui::testing::DialogDriver driver({[] {
        auto* dialog = gui::testing::find_shown<InsertCodeBlockDialog>();
        ASSERT_NE(dialog, nullptr);
        dialog->syntax_entry().set_text("Python");
        dialog->response_ok();
    }});
    ASSERT_TRUE(testing::activate_menu_item(window->uimanager, "/menubar/insert_menu/plugin_items/insert_code"));
    testing::run_pending_events();
    SourceViewWidget* widget = block_widget();
    ASSERT_NE(widget, nullptr);
    widget->view().grab_focus();
    // The first line is the block's end marker itself, which would close the block too early if it
    // were written as it stands. The second has the same three braces inside a line, and the rest
    // looks like markup.
    const std::string code = "}}}\nx = {1: {2: {3}}}\nprint('<b>&')\na // b // c";
    testing::type_text(widget->view(), widget->view().get_window(Gtk::TEXT_WINDOW_TEXT), code);
    ASSERT_EQ(widget->model().text(), code);
    // Saves the page by its shortcut; the next key closes the window, as the visibility check
    // confirms.
    testing::send_key_press(*window, window->get_window(), GDK_KEY_s, GDK_CONTROL_MASK);
    testing::send_key_press(*window, window->get_window(), GDK_KEY_w, GDK_CONTROL_MASK);
    testing::run_pending_events();
    ASSERT_FALSE(window->get_visible());
    window.reset();
    testing::run_pending_events();

    // The block reads back as it was, and nothing of it became page text.
    notebook.reset();
    make_window(Path("Code"));
    // The earlier pointer went with the first window, so the widget is looked up again.
    widget = block_widget();
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->model().text(), code);
    // The marker at the start of a line gets a backslash, and the "escaped" attribute names it so
    // that reading can undo this. The braces in "{3}}}" are not at the start of their line and
    // stay as they are.
    EXPECT_EQ(body("Code.txt"), "Before\n{{{code: lang=\"" + sourceview_languages().at("Python") +
                                    "\" linenumbers=\"True\" escaped=\"}}}\"\n\\}}}\nx = {1: {2: {3}}}\n"
                                    "print('<b>&')\na // b // c\n}}}\n");
}

}  // namespace
}  // namespace quenzo
