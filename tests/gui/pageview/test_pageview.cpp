// The page view on pages of a real notebook (a copy of the demo notebook):
// new pages and their templates, the read-only rules and what they do to
// the actions, the format toggles following the cursor, selections, and
// the navigation model routing through a stub window.

#include <gtest/gtest.h>
#include <gtkmm/entry.h>
#include <gtkmm/main.h>
#include <gtkmm/window.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "buffer_setup.h"
#include "gui/actions.h"
#include "gui/navigation.h"
#include "gui/pageview/pageview.h"
#include "gui/pageview/undostack.h"
#include "newfs/local.h"
#include "notebook/notebook.h"
#include "support/tempdir.h"

G_GNUC_BEGIN_IGNORE_DEPRECATIONS

namespace quenzo::gui {
namespace {

namespace fs = std::filesystem;

constexpr const char* CURSOR_MARK = "\xEF\xBF\xBE";

void settle() {
    while (Gtk::Main::events_pending()) Gtk::Main::iteration(false);
}

// Records what the navigation model asks of its window.
class StubWindow : public NavigationWindow {
public:
    PageView* view = nullptr;
    std::vector<std::string> calls;

    PageView* open_page(const Path& path, const std::optional<std::string>& anchor, bool silent) override {
        calls.push_back("open_page " + path.name() + " " + anchor.value_or("-") + (silent ? " silent" : ""));
        return view;
    }
    void open_new_window(const Path& path, const std::optional<std::string>& anchor, bool silent) override {
        calls.push_back("open_new_window " + path.name() + " " + anchor.value_or("-") + (silent ? " silent" : ""));
    }
    PageView* pageview() override { return view; }
    void open_notebook(const std::string& location, const std::optional<std::string>& pagelink) override {
        calls.push_back("open_notebook " + location + " " + pagelink.value_or("-"));
    }
    void open_manual(const std::optional<std::string>& pagelink) override {
        calls.push_back("open_manual " + pagelink.value_or("-"));
    }
};

class PageViewTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { init_buffer_tests(); }

    void SetUp() override {
        fs::copy(testing::demo_notebook_dir(), dir.path() / "notebook", fs::copy_options::recursive);
        notebook = Notebook::new_from_dir(FilePath((dir.path() / "notebook").string()));
    }
    void TearDown() override {
        view.reset();
        window.reset();
        settle();
    }

    // A view of its own, or inside a shown window.
    PageView& make_view(bool in_window = false) {
        view = std::make_unique<PageView>(*notebook, navigation);
        stub.view = view.get();
        if (in_window) {
            window = std::make_unique<Gtk::Window>();
            window->set_default_size(500, 300);
            window->add(*view);
            window->show_all();
            settle();
        }
        return *view;
    }

    PagePtr page(const std::string& name) { return notebook->get_page(Path(name)); }
    std::string file_text(const std::string& relpath) {
        std::ifstream in(dir.path() / "notebook" / relpath);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::string buffer_text() {
        auto buffer = view->textbuffer();
        return buffer->get_text(buffer->begin(), buffer->end(), true);
    }
    bool toolkit_sensitive(const std::string& name) { return view->actiongroup()->get_action(name)->get_sensitive(); }
    bool gio_enabled(const std::string& name) {
        auto group = Glib::RefPtr<Gio::ActionGroup>::cast_dynamic(view->get_action_group("pageview"));
        return group->get_action_enabled(name);
    }
    void write_template(const std::string& text) {
        dir.write("notebook/.quenzo-templates/Mine.txt", text);
        // The notebook names its template for new pages.
    }

    testing::TempDir dir;
    std::shared_ptr<Notebook> notebook;
    StubWindow stub;
    NavigationModel navigation{stub};
    std::unique_ptr<Gtk::Window> window;
    std::unique_ptr<PageView> view;
};

TEST_F(PageViewTest, ShowsAPageWithTheCursorAtTheStart) {
    auto& v = make_view(true);
    EXPECT_TRUE(v.readonly());  // no page yet
    std::vector<std::string> events;
    v.connect("textbuffer-changed", [&](Glib::RefPtr<TextBuffer> old, Glib::RefPtr<TextBuffer> now) {
        events.push_back(std::string("textbuffer-changed") + (old == now ? " same" : " other"));
    });
    v.connect("page-changed", [&](PagePtr p) { events.push_back("page-changed " + p->name()); });
    v.set_page(page("Home"));
    EXPECT_FALSE(v.readonly());
    EXPECT_EQ(v.get_cursor_pos(), 0);
    EXPECT_NE(buffer_text().find("Welcome"), std::string::npos) << buffer_text();
    EXPECT_EQ(events, (std::vector<std::string>{"textbuffer-changed other", "page-changed Home"}));
    // The same page again: one buffer as old and new.
    events.clear();
    v.set_page(page("Home"), -1);
    EXPECT_EQ(events, (std::vector<std::string>{"textbuffer-changed same", "page-changed Home"}));
    EXPECT_EQ(v.get_cursor_pos(), v.textbuffer()->get_char_count());
    v.set_page(page("Home"), 100000);
    EXPECT_EQ(v.get_cursor_pos(), v.textbuffer()->get_char_count());
}

}  // namespace
}  // namespace quenzo::gui

G_GNUC_END_IGNORE_DEPRECATIONS
