// New pages start with content from a template.

#include <gtest/gtest.h>

#include "base/strings.h"
#include "newfs/errors.h"
#include "notebook_fixtures.h"
#include "templates/lookup.h"
#include "templates/template.h"

namespace quenzo {
namespace {

using testing::NotebookFixture;

// The templates live in a temporary folder of their own, outside the notebook, and are found
// through the lookup that SetUp installs. Tests call open() themselves, after writing any
// configuration they need.
class PageTemplates : public NotebookFixture {
protected:
    void SetUp() override {
        NotebookFixture::SetUp();
        data.write("templates/wiki/Default.txt", "Default for [% page.name %]\n");
        data.write("templates/wiki/Journal.txt", "Journal [% page.basename %]\n");
        data.write("templates/wiki/Values.txt",
                   "[% page.name %]|[% page.basename %]|[% page.section %]|[% page.namespace %]\n");
        data.write("templates/wiki/Cursor.txt", "Start [% place_cursor() %]end\n");
        // The callback holds this fixture and reads `data` when it is called, so TearDown replaces
        // it before `data` is destroyed.
        set_template_data_dirs([this] { return TemplateDataDirs{std::make_shared<LocalFolder>(data.str())}; });
    }
    void TearDown() override { set_template_data_dirs({}); }

    // Writes the whole notebook file, so call it before open(); once the notebook is open, the
    // tests change the property instead.
    void configure_template(const std::string& name) {
        dir.write("notebook.quenzo", "[Notebook]\nshared=False\ndefault_page_template=" + name + "\n");
    }
    static std::string text(const ParseTree& tree) { return join(get_page_format("wiki")->dump(tree, nullptr), ""); }

    testing::TempDir data;
};

TEST_F(PageTemplates, NameFromHandlersElseConfiguration) {
    open();
    EXPECT_EQ(notebook->get_new_page_template_name(), "Default");
    notebook->properties().set("default_page_template", Value("Journal"));
    EXPECT_EQ(notebook->get_new_page_template_name(Path("Any")), "Journal");
    EXPECT_EQ(text(notebook->get_new_page_template(Path("Days:Monday"))), "Journal Monday\n");

    std::vector<std::string> asked;
    // A name from a handler wins over the configured one, and nullopt falls back to it: "Special"
    // gives "Values", "Plain" gives "Journal". Asking without a path reaches the handler as an
    // empty name, the last entry in `asked`.
    notebook->connect("get-page-template", [&](const Path& path) -> std::optional<std::string> {
        asked.push_back(path.name());
        if (path.name() == "Special") return std::string("Values");
        return std::nullopt;
    });
    EXPECT_EQ(notebook->get_new_page_template_name(Path("Special")), "Values");
    EXPECT_EQ(notebook->get_new_page_template_name(Path("Plain")), "Journal");
    EXPECT_EQ(notebook->get_new_page_template_name(), "Journal");
    EXPECT_EQ(asked, (std::vector<std::string>{"Special", "Plain", ""}));
}

TEST_F(PageTemplates, PageValues) {
    configure_template("Values");
    open();
    EXPECT_EQ(text(notebook->get_new_page_template(Path("Projects:Plan"))), "Projects:Plan|Plan|Projects|Projects\n");
    // A top-level page has an empty section and namespace, hence nothing after the second and
    // third bar.
    EXPECT_EQ(text(notebook->get_new_page_template(Path("Top"))), "Top|Top||\n");
}

TEST_F(PageTemplates, CursorMarkOnlyWhenSupported) {
    configure_template("Cursor");
    open();
    // The mark is the noncharacter U+FFFE, put where the template calls place_cursor(). Without
    // the flag the call leaves nothing behind.
    EXPECT_EQ(text(notebook->get_new_page_template(Path("A"), true)), "Start \uFFFEend\n");
    EXPECT_EQ(text(notebook->get_new_page_template(Path("A"))), "Start end\n");
}

TEST_F(PageTemplates, PluginsMayExtendTheTemplate) {
    open();
    int seen = 0;
    notebook->connect("init-page-template", [&](const Path& path, Template& page_template) {
        // Counts only a call with the right page and template file, so 1 also proves the
        // arguments.
        seen += path.name() == "A" && page_template.file() && page_template.file()->basename() == "Default.txt";
    });
    notebook->get_new_page_template(Path("A"));
    EXPECT_EQ(seen, 1);
}

TEST_F(PageTemplates, ConfiguredNameIsNeverAPath) {
    data.write("outside.txt", "read from a path\n");
    // The file exists, so the error shows that the name was not followed as a path.
    configure_template(data.str() + "/outside.txt");
    open();
    EXPECT_THROW(notebook->get_new_page_template(Path("A")), FileNotFoundError);
    // A configured name without a template fails as well; it does not fall back to "Default".
    notebook->properties().set("default_page_template", Value("Missing"));
    EXPECT_THROW(notebook->get_new_page_template(Path("A")), FileNotFoundError);
}

}  // namespace
}  // namespace quenzo
