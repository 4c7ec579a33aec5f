// Window titles from templates: the placeholder language, the values of a
// page and its notebook, the read-only mark and the presets.

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "notebook/notebook_fixtures.h"
#include "notebook/page.h"
#include "plugins/builtin/builtin.h"
#include "plugins/windowtitleeditor/windowtitleeditor.h"

namespace quenzo {
namespace {

// Each row must give its exact result from one fixed set of values. A placeholder is $name or
// ${name}; an unknown name, an unclosed or empty brace and a lone dollar sign stay as written.
TEST(TitleTemplate, PlaceholdersAndWhatStaysAsWritten) {
    // A known name with an empty value vanishes, so "[$empty]" gives "[]", whereas an unknown name
    // stays in the text.
    const std::map<std::string, std::string> values{{"a", "A"}, {"long_name2", "L"}, {"empty", ""}};
    struct Case {
        const char* text;
        const char* result;
    };
    // Braces end a name early: "${a}x" gives "Ax". A doubled dollar sign gives one and shields
    // what follows, so "$$a" is "$a" and not "$A". A letter outside ASCII ends a name too.
    const Case cases[] = {
        {"$a", "A"},
        {"${a}x", "Ax"},
        {"$a2", "$a2"},  // the name runs on: a2 is unknown
        {"$long_name2!", "L!"},
        {"[$empty]", "[]"},
        {"$$a", "$a"},
        {"cost: 5$", "cost: 5$"},
        {"$ a", "$ a"},
        {"$1", "$1"},
        {"${a", "${a"},
        {"${}", "${}"},
        {"$unknown and ${unknown}", "$unknown and ${unknown}"},
        {"\u00e9$a\u00e9", "\u00e9A\u00e9"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(substitute_title_template(c.text, values), c.result) << c.text;
}

class WindowTitleTest : public quenzo::testing::NotebookFixture {
protected:
    // The files must be on disk before open(), and the page can be fetched only after it. The
    // heading "The Plan" differs from the page's name "Plan", so a title that mixes up the two
    // fails.
    void SetUp() override {
        NotebookFixture::SetUp();
        dir.write("notebook.quenzo", "[Notebook]\nname=Demo\nshared=False\n");
        write_page("Projects:Plan", "====== The Plan ======\nbody\n");
        open();
        page = notebook->get_page(Path("Projects:Plan"));
    }
    std::string source() const { return page->source_file()->path(); }
    PagePtr page;
};

TEST_F(WindowTitleTest, PresetsAndTheDefaultCustomTemplate) {
    WindowTitleMaker maker;
    // No custom template is set here, so the "custom" row shows the maker's own default, "$title -
    // $notebook ($source)".
    const std::map<std::string, std::string> expected{
        {"custom", "The Plan - Demo (" + source() + ")"},
        {"quenzo_seventyfour", "Projects:Plan - Demo"},
        {"quenzo_sixties", "Demo - Quenzo"},
        {"reference_docs", "Plan \u2014 The Plan \u2014 Quenzo"},
        {"title_source", "Demo: The Plan (" + source() + ")"},
    };
    for (const auto& [format, title] : expected) {
        maker.set_format(format);
        EXPECT_EQ(maker.make_title(page.get(), *notebook), title) << format;
        // Without a page only the notebook's name, whatever the format.
        EXPECT_EQ(maker.make_title(nullptr, *notebook), "Demo") << format;
    }
    // A format added to title_formats() without a row above fails here.
    EXPECT_EQ(title_formats().size(), expected.size());
    // An unknown format is accepted when set; the error comes when a title is made.
    maker.set_format("gone");
    EXPECT_THROW(maker.make_title(page.get(), *notebook), TitleFormatError);
}

TEST_F(WindowTitleTest, ReadOnlyMark) {
    WindowTitleMaker maker;
    struct Case {
        const char* custom;
        bool readonly;
        const char* title;
    };
    // $ro is empty for a writable page: "$notebook$ro!" gives "Demo!". The mark brings its own
    // space, as "$ro$notebook" has none yet gives "[readonly] Demo".
    const Case cases[] = {
        {"$notebook", false, "Demo"},
        {"$notebook", true, "Demo [readonly]"},           // appended, then stripped
        {"$ro$notebook", true, "[readonly] Demo"},        // placed by the template
        {"$notebook$ro!", false, "Demo!"},
        {"$folder", false, ""},                           // filled below
        {"$nosuch - $page", false, "$nosuch - Plan"},
    };
    for (const Case& c : cases) {
        page->set_readonly(c.readonly);
        maker.set_custom_template(c.custom);
        // The folder's path is known only at run time, so this row's title is taken from the
        // notebook.
        const std::string expected = std::string(c.custom) == "$folder" ? notebook->folder()->path() : c.title;
        EXPECT_EQ(maker.make_title(page.get(), *notebook), expected) << c.custom;
    }
    page->set_readonly(true);
    EXPECT_EQ(maker.make_title(nullptr, *notebook), "Demo");  // the page is not the window's
}

TEST(WindowTitleDescriptor, PreferencesAndFormats) {
    register_builtin_plugins();
    const PluginDescriptor& d = PluginRegistry::builtin().get(WINDOWTITLEEDITOR_PLUGIN_KEY);
    EXPECT_EQ(d.info.name, "Window Title Editor");
    EXPECT_EQ(d.info.help, "Plugins:WindowTitleEditor");
    // Stops the test here if the count is wrong, as the lines below index both entries.
    ASSERT_EQ(d.preferences.size(), 2u);
    EXPECT_EQ(d.preferences[0].key, "format");
    EXPECT_EQ(d.preferences[0].default_value, Value("custom"));
    EXPECT_EQ(d.preferences[1].key, "custom_format");
    EXPECT_EQ(d.preferences[1].default_value, Value("$title - $notebook ($source)"));
}

}  // namespace
}  // namespace quenzo
