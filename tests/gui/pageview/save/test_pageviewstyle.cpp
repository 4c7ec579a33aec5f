/*
 * Tests how the preferences and the style file shape the page view: which values a style file puts
 * into the process-wide style table, the indent and the bullet icon size, and what a text view and
 * newly loaded buffers then show. Most tests get a config dictionary for style.conf, pass it with
 * a Gtk::TextView to apply_text_style, and read the result back from the table, the view or the
 * captured log. A changed dictionary or selector shows only after apply_text_style runs again. The
 * fixture copies the shared values before each test and puts them back afterwards, so the tests do
 * not depend on their order.
 */
#include <gtest/gtest.h>
#include <gtkmm.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "base/log.h"
#include "config/manager.h"
#include "gui/pageview/buffer_setup.h"
#include "gui/pageview/pageviewstyle.h"
#include "gui/pageview/texttags.h"

namespace quenzo::gui {
namespace {

// The style table and the two class-wide values are process-wide: each
// test gets them back as they were.
class StyleTest : public ::testing::Test {
protected:
    void SetUp() override { init_buffer_tests(); }
    void TearDown() override {
        // The removed file is the one style_from or a zoom wrote; left in place, it would feed the
        // next test that expects the shipped defaults.
        ConfigManager().get_config_file("style.conf")->remove();
        tag_styles() = saved_styles_;
        pixels_indent() = saved_indent_;
        bullet_icon_size() = saved_icon_size_;
    }

    // The style file of the user's configuration with this text, read as
    // the page view reads it.
    static ConfigDictPtr style_from(const std::string& text) {
        // The text has to be on disk before the dictionary is requested, because the dictionary is
        // read from that file.
        ConfigManager().get_config_file("style.conf")->write(text);
        return ConfigManager().get_config_dict("style.conf");
    }

    // The style must exist in the table, as the find result is used without a check. A property
    // the style lacks gives a null Value, which the test of the rejected colour relies on.
    static Value property_of(std::string_view style, std::string_view property) {
        for (const auto& [name, value] : tag_styles().find(style)->second)
            if (name == property) return value;
        return Value();
    }

    LogCapture logs;

private:
    // These initialisers run while gtest constructs the fixture, before SetUp and the test body,
    // so they hold the values as the test found them. The transparent comparator std::less<>
    // allows lookups by string_view without building a string.
    std::map<std::string, TagStyle, std::less<>> saved_styles_ = tag_styles();
    int saved_indent_ = pixels_indent();
    Gtk::IconSize saved_icon_size_ = bullet_icon_size();
};

TEST_F(StyleTest, PreferencesDefinedWithDefaultsAndTheDialogTable) {
    ConfigDict preferences;
    // Both inputs go in before any definition exists, so the definition has to check and convert
    // them: the unknown format falls back to "plain" and the text "True" becomes a boolean.
    preferences.input("copy_format", "no such format");
    preferences.input("auto_reformat", "True");
    define_pageview_preferences(preferences);
    EXPECT_EQ(preferences["copy_format"], Value("plain"));  // invalid: the default
    EXPECT_EQ(preferences["auto_reformat"], Value(true));
    EXPECT_EQ(preferences["recursive_checklist"], Value(false));
    EXPECT_EQ(preferences["file_templates_folder"], Value("~/Templates"));
    EXPECT_EQ(preferences.size(), 17u);

    const auto& table = pageview_ui_preferences();
    // An assertion that stops the test, since front(), back() and index 15, the last row but one,
    // are used below.
    ASSERT_EQ(table.size(), 17u);
    EXPECT_EQ(table.front().key, "show_edit_bar");
    EXPECT_EQ(table.front().category, "Interface");
    EXPECT_EQ(table.back().key, "file_templates_folder");
    EXPECT_EQ(table.back().type, "dir");
    EXPECT_EQ(table[15].type, "choice");
    ASSERT_FALSE(table[15].choices.empty());
    EXPECT_EQ(table[15].choices.front(), Value(ValueList{"plain", "Text"}));
    // Dialog rows refer to preferences by key alone, so a row whose key has no definition would
    // fail here.
    for (const auto& row : table) EXPECT_TRUE(preferences.definition(row.key)) << row.key;

    const TextViewPreferences view = textview_preferences_from_config(preferences);
    EXPECT_TRUE(view.autoformat.auto_reformat);
    EXPECT_EQ(view.copy_format, "plain");
}

TEST_F(StyleTest, TagSectionsReachBuffersMadeAfterwards) {
    // Each section covers one case: plain values, a section name that differs from its style name
    // (unchecked-checkbox sets unchecked-box), a value for one selector beside an unknown key, a
    // style that does not exist, and a value that cannot be parsed.
    auto style = style_from(
        "[Tag h1]\nweight=NORMAL\nscale=1.2\n"
        "[Tag unchecked-checkbox]\nforeground=red\n"
        "[Tag strong]\nforeground=blue\nforeground[darktheme]=white\nunknown_key=1\n"
        "[Tag nosuch]\nweight=BOLD\n"
        "[Tag emphasis]\nbackground=not a colour\n");
    Gtk::TextView view;
    apply_text_style(*style, view);

    EXPECT_EQ(property_of("h1", "weight"), Value(PANGO_WEIGHT_NORMAL));
    EXPECT_EQ(property_of("h1", "scale"), Value(1.2));
    EXPECT_EQ(property_of("unchecked-box", "foreground"), Value("red"));
    EXPECT_EQ(property_of("strong", "foreground"), Value("blue"));
    EXPECT_TRUE(property_of("emphasis", "background").is_null());
    EXPECT_TRUE(logs.contains("Exception while parsing tag: Tag nosuch", LogLevel::Warning));
    EXPECT_TRUE(logs.contains("Exception while parsing tag: Tag emphasis", LogLevel::Warning));
    // Keys that are no properties stay in the file.
    EXPECT_TRUE((*style)["Tag strong"].kept_input().contains("unknown_key"));

    // The buffer is loaded after the styles were applied, so its h1 tag is built from the changed
    // table.
    auto buffer = load_wiki("====== Head ======\n");
    auto tag = buffer->get_style_tag("h1");
    EXPECT_EQ(tag->property_weight().get_value(), PANGO_WEIGHT_NORMAL);
    EXPECT_DOUBLE_EQ(tag->property_scale().get_value(), 1.2);

    // Selecting darktheme makes foreground[darktheme] win over the plain key, but the table keeps
    // blue until the styles are applied again.
    style->set_selectors(std::vector<std::string>{"darktheme"});
    apply_text_style(*style, view);
    EXPECT_EQ(property_of("strong", "foreground"), Value("white"));
}

// WCAG's relative luminance and contrast ratio: 4.5 and more reads as body
// text.
double luminance(const Gdk::RGBA& c) {
    // Undoes the sRGB gamma of a channel between 0 and 1. The three weights below add up to 1, so
    // white gives 1 and black 0.
    auto linear = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(c.get_red()) + 0.7152 * linear(c.get_green()) + 0.0722 * linear(c.get_blue());
}

double contrast(const Gdk::RGBA& a, const Gdk::RGBA& b) {
    const double la = luminance(a), lb = luminance(b);
    // Taking the larger luminance as numerator makes the argument order irrelevant. White on black
    // gives 1.05 / 0.05 = 21, equal colours give 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The text and background colours of a page's text in the current theme.
std::pair<Gdk::RGBA, Gdk::RGBA> theme_text_colours() {
    // The path imitates the CSS nodes of a text view, a "textview" node with class "view" and a
    // "text" node inside, so theme rules match without a widget on screen. Position -1 addresses
    // the element appended last, so each name must follow its append.
    GtkWidgetPath* path = gtk_widget_path_new();
    gtk_widget_path_append_type(path, GTK_TYPE_TEXT_VIEW);
    gtk_widget_path_iter_set_object_name(path, -1, "textview");
    gtk_widget_path_iter_add_class(path, -1, "view");
    gtk_widget_path_append_type(path, G_TYPE_NONE);
    gtk_widget_path_iter_set_object_name(path, -1, "text");
    GtkStyleContext* context = gtk_style_context_new();
    gtk_style_context_set_path(context, path);
    GdkRGBA* text = nullptr;
    GdkRGBA* background = nullptr;
    // GTK allocates both colours for the caller. The Gdk::RGBA objects below copy them, so the
    // originals are freed separately.
    gtk_style_context_get(context, GTK_STATE_FLAG_NORMAL, "color", &text, "background-color", &background, nullptr);
    std::pair<Gdk::RGBA, Gdk::RGBA> colours{Gdk::RGBA(text), Gdk::RGBA(background)};
    gdk_rgba_free(text);
    gdk_rgba_free(background);
    g_object_unref(context);
    gtk_widget_path_unref(path);
    return colours;
}

TEST_F(StyleTest, ShippedColoursReadableOnTheDarkThemeAndAsBuiltInOnTheLight) {
    // No style file of the user's: the defaults in the data folder apply.
    auto style = ConfigManager().get_config_dict("style.conf");
    Gtk::TextView view;
    apply_text_style(*style, view);
    const auto builtin = tag_styles();
    for (const char* name : {"link", "page-link", "tag", "mark", "strike", "find-highlight", "find-match"})
        EXPECT_EQ(tag_styles().find(name)->second, builtin.find(name)->second) << name;
    EXPECT_EQ(property_of("link", "foreground"), Value("blue"));

    auto settings = Gtk::Settings::get_default();
    // Two switches are needed: this setting turns GTK's own theme dark, while the selector picks
    // the dark values of the style file.
    settings->property_gtk_application_prefer_dark_theme() = true;
    style->set_selectors(std::vector<std::string>{"darktheme"});
    apply_text_style(*style, view);
    const auto [text, background] = theme_text_colours();
    // Without a theme that really turned dark, the contrast checks below would measure against the
    // wrong background.
    ASSERT_GT(luminance(text), luminance(background) + 0.3)
        << "light text on a dark background: " << text.to_string() << " on " << background.to_string();
    auto colour = [](std::string_view name, std::string_view property) {
        return Gdk::RGBA(property_of(name, property).as_string());
    };
    // Foregrounds on the page's background, the theme's text on
    // backgrounds, and the find highlights' own pairs.
    for (const char* name : {"link", "page-link", "tag", "strike"})
        EXPECT_GE(contrast(colour(name, "foreground"), background), 4.5) << name;
    // This style is checked by its background, so the text on it has the theme's colour.
    EXPECT_GE(contrast(text, colour("mark", "background")), 4.5);
    for (const char* name : {"find-highlight", "find-match"})
        EXPECT_GE(contrast(colour(name, "foreground"), colour(name, "background")), 4.5) << name;

    // TearDown restores only the style values, so the process-wide theme preference is put back
    // here.
    settings->property_gtk_application_prefer_dark_theme() = false;
    style->set_selectors(std::nullopt);
}

TEST_F(StyleTest, TextViewSection) {
    auto style = style_from("[TextView]\nlinespacing=7\ntabs=40\njustify=CENTER\nindent=20\n"
                            "bullet_icon_size=GTK_ICON_SIZE_BUTTON\nfont=Monospace 13\n");
    Gtk::TextView view;
    apply_text_style(*style, view);
    EXPECT_EQ(view.get_pixels_below_lines(), 7);
    EXPECT_EQ(view.get_justification(), Gtk::JUSTIFY_CENTER);
    ASSERT_EQ(view.get_tabs().get_size(), 1);
    // A tab is a pair of alignment and position; the position is the second part.
    EXPECT_EQ(view.get_tabs().get_tab(0).second, 40);
    EXPECT_EQ(pixels_indent(), 20);
    EXPECT_EQ(bullet_icon_size(), Gtk::ICON_SIZE_BUTTON);
    // Pango counts font sizes in units of 1/PANGO_SCALE point, so 13 points are 13 * 1024 = 13312.
    EXPECT_EQ(view.get_style_context()->get_font().get_size(), 13 * PANGO_SCALE);

    // Zero keeps what the view has; a wrong justification changes nothing.
    (*style)["TextView"].set("linespacing", 0);
    (*style)["TextView"].set("justify", "sideways");
    apply_text_style(*style, view);
    EXPECT_EQ(view.get_pixels_below_lines(), 7);
    EXPECT_EQ(view.get_justification(), Gtk::JUSTIFY_CENTER);
    EXPECT_TRUE(logs.contains("Exception while setting justification:", LogLevel::Warning));

    // Without a font the theme's applies again.
    (*style)["TextView"].set("font", Value());
    apply_text_style(*style, view);
    EXPECT_NE(view.get_style_context()->get_font().get_size(), 13 * PANGO_SCALE);
}

TEST_F(StyleTest, ZoomWritesTheFontAndResetClearsIt) {
    auto style = ConfigManager().get_config_dict("style.conf");
    const std::string file = ConfigManager().get_config_file("style.conf")->file()->path();
    Gtk::TextView view;
    // Taken before any zoom: with no font configured, the first step starts from the theme's size,
    // and the reset has to return to it.
    const int theme_size = view.get_style_context()->get_font().get_size();

    EXPECT_TRUE(zoom_editor_font(*style, view, 1));
    const Value font = (*style)["TextView"]["font"];
    ASSERT_TRUE(font.is_string());
    EXPECT_EQ(Pango::FontDescription(font.as_string()).get_size(), theme_size + ZOOM_STEP);
    EXPECT_EQ(view.get_style_context()->get_font().get_size(), theme_size + ZOOM_STEP);
    // Reading the file back shows that zooming itself writes the new font to disk, with no
    // separate save.
    std::ifstream in(file);
    std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(written.find("font=" + font.as_string()), std::string::npos) << written;

    reset_editor_font_zoom(*style, view);
    EXPECT_TRUE((*style)["TextView"]["font"].is_null());
    EXPECT_EQ(view.get_style_context()->get_font().get_size(), theme_size);

    // A reset without a font does nothing; zooming out of one point neither.
    reset_editor_font_zoom(*style, view);
    EXPECT_TRUE((*style)["TextView"]["font"].is_null());
    (*style)["TextView"].set("font", "Sans 1");
    // At one point a further step down is refused: the call returns false and the stored font
    // keeps its text.
    EXPECT_FALSE(zoom_editor_font(*style, view, -1));
    EXPECT_EQ((*style)["TextView"]["font"], Value("Sans 1"));
    (*style)["TextView"].set("font", Value());
}

}  // namespace
}  // namespace quenzo::gui
