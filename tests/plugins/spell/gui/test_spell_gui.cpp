// Spell checking in a main window: F7 switches it on and off for the
// notebook (remembered for the next window), the notebook's language
// rebuilds the checker, a new page keeps it, the marks stay out of the page
// text, and a checker that cannot be built is reported.

#include <gtest/gtest.h>
#include <gtkmm.h>

#ifdef QUENZO_HAVE_GSPELL
#include <gspell/gspell.h>
#endif

#include <memory>
#include <string>
#include <vector>

#include "actions/actions.h"
#include "base/strings.h"
#include "formats/registry.h"
#include "gui/dialog_driver.h"
#include "gui/mainwindow/mainwindow_fixture.h"
#include "gui/mainwindow/private_config.h"
#include "gui/pageview/pageview.h"
#include "gui/pageview/textbuffer.h"
#include "plugins/builtin_gui/builtin_gui.h"
#include "pluginframework/manager.h"
#include "plugins/spell/gui/spell_gui.h"

namespace quenzo::testing {
namespace {

using gui::AdapterBase;
using gui::SpellPageViewExtension;

// Records what the plugin asks of its adapters.
class RecordingAdapter : public AdapterBase {
public:
    explicit RecordingAdapter(std::vector<std::string>& log) : log_(log) {}
    void on_buffer_changed(Gtk::TextView&, bool active) override { log_.push_back(active ? "rebind on" : "rebind off"); }
    void enable() override { log_.push_back("enable"); }
    void disable() override { log_.push_back("disable"); }
    void teardown() override { log_.push_back("teardown"); }

private:
    std::vector<std::string>& log_;
};

class SpellGuiTest : public MainWindowFixture {
protected:
    void SetUp() override {
        MainWindowFixture::SetUp();
        register_builtin_gui_plugins();
        saved_factory = gui::spell_adapter_factory();
        gui::spell_adapter_factory() = [this](Gtk::TextView& textview, const std::string& language) {
            languages.push_back(language);
            if (fail) throw gui::SpellCheckError("no dictionary");
            if (record) return std::unique_ptr<AdapterBase>(std::make_unique<RecordingAdapter>(log));
            return saved_factory(textview, language);
        };
        PluginManager().load_plugin("spell");
    }
    void TearDown() override {
        MainWindowFixture::TearDown();
        PluginManager().remove_plugin("spell");
        gui::spell_adapter_factory() = saved_factory;
    }

    SpellPageViewExtension& extension() { return find_extension<SpellPageViewExtension>(*window->pageview()); }
    ToggleActionMethod& action() { return get_toggle_action(extension(), "toggle_spellcheck"); }
    ConfigDict& properties() { return PluginManager()["spell"].notebook_properties(notebook->config()); }

    PrivateConfigFolder config;
    gui::SpellAdapterFactory saved_factory;
    std::vector<std::string> languages;
    std::vector<std::string> log;
    bool fail = false;
    bool record = true;
};

TEST_F(SpellGuiTest, F7SwitchesCheckingForTheNotebook) {
    make_window(Path("Home"));
    EXPECT_EQ(action().label(), "Check _spelling");
    EXPECT_EQ(action().declaration().accelerator(), "F7");
    EXPECT_FALSE(action().get_active());
    EXPECT_EQ(log, (std::vector<std::string>{"disable"}));

    log.clear();
    action().activate(true);
    action().activate(true);
    EXPECT_EQ(log, (std::vector<std::string>{"enable"})) << "the present state again does nothing";
    window->open_page(Path("A"));
    EXPECT_EQ(log, (std::vector<std::string>{"enable", "rebind on"}));

    // The next window of the notebook starts checking.
    window.reset();
    log.clear();
    make_window(Path("Home"));
    EXPECT_TRUE(action().get_active());
    EXPECT_EQ(log, (std::vector<std::string>{"enable"}));
    action().activate(false);
    EXPECT_EQ(log, (std::vector<std::string>{"enable", "disable"}));
}

TEST_F(SpellGuiTest, LanguagePropertyRebuildsTheChecker) {
    make_window(Path("Home"));
    action().activate(true);
    log.clear();
    languages.clear();
    properties().set("language", "nl_NL");
    EXPECT_EQ(languages, std::vector<std::string>{"nl_NL"});
    EXPECT_EQ(log, (std::vector<std::string>{"teardown", "enable"})) << "keeps checking on";

    // A checker that cannot be built is reported; F7 still works.
    fail = true;
    std::string message;
    gui::testing::DialogDriver driver({[&] {
        auto* box = gui::testing::find_shown<Gtk::MessageDialog>();
        ASSERT_NE(box, nullptr);
        message = box->property_text().get_value();
        box->response(Gtk::RESPONSE_CLOSE);
    }});
    properties().set("language", "xx_XX");
    EXPECT_EQ(message, "Could not load spell checking");
    EXPECT_EQ(extension().checker(), nullptr);
    action().activate(false);
    EXPECT_FALSE(extension().uistate->get("active").truthy());
    fail = false;
    properties().set("language", "");
    EXPECT_NE(extension().checker(), nullptr);
}

#ifdef QUENZO_HAVE_GSPELL
TEST_F(SpellGuiTest, GspellMarksWordsWithoutChangingThePage) {
    if (!gui::gspell_available()) GTEST_SKIP() << "no dictionary installed";
    record = false;
    open();
    properties().set("language", "en_US");
    make_window(Path("Home"));
    auto* view = gspell_text_view_get_from_gtk_text_view(window->pageview()->textview().gobj());
    EXPECT_FALSE(gspell_text_view_get_inline_spell_checking(view));
    action().activate(true);
    EXPECT_TRUE(gspell_text_view_get_inline_spell_checking(view));
    EXPECT_TRUE(gspell_text_view_get_enable_language_menu(view));

    // Another page: its buffer is checked too, with the same language.
    window->open_page(Path("A"));
    Glib::RefPtr<gui::TextBuffer> buffer = window->pageview()->textbuffer();
    GspellChecker* checker =
        gspell_text_buffer_get_spell_checker(gspell_text_buffer_get_from_gtk_text_buffer(buffer->gobj()));
    ASSERT_NE(checker, nullptr);
    EXPECT_STREQ(gspell_language_get_code(gspell_checker_get_language(checker)), "en_US");
    EXPECT_FALSE(gspell_checker_check_word(checker, "wrold", -1, nullptr));
    buffer->insert_at_cursor("Helo wrold ");
    run_pending_events();
    EXPECT_EQ(join(get_dumper("wiki")->dump(*buffer->get_parsetree()), ""), "Helo wrold Page A\n");

    action().activate(false);
    EXPECT_FALSE(gspell_text_view_get_inline_spell_checking(view));
}
#endif

}  // namespace
}  // namespace quenzo::testing
