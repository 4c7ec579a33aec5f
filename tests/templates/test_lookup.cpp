/*
 * Checks how templates are found in a list of data folders, and how errors name the file and line
 * they come from. The fixture writes a user and a system tree into a temporary folder and passes
 * them in that order, so the tests can add or overwrite files before they look a template up.
 * Syntax errors are thrown by get_template itself, while failures of a run, including broken files
 * it includes, are kept in the TemplateRun until rethrow_if_failed is called.
 */
#include <gtest/gtest.h>

#include "base/strings.h"
#include "newfs/local.h"
#include "parse/ruleparser.h"
#include "support/tempdir.h"
#include "templates/errors.h"
#include "templates/lookup.h"

namespace quenzo {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

class TemplateLookupTest : public ::testing::Test {
protected:
    // The files are there to set the rules against each other: Default exists in both trees, the
    // hidden file, the backup and the folder named like a template must not be listed, and Print
    // has a folder of its own name with files that it can include.
    void SetUp() override {
        dir.write("user/templates/html/Default.html", "user default");
        dir.write("user/templates/html/Mine.html", "mine");
        dir.write("user/templates/html/.hidden.html", "hidden");
        dir.write("user/templates/html/Mine.html~", "backup");
        dir.write("system/templates/html/Default.html", "system default");
        dir.write("system/templates/html/Print.html", "[% INCLUDE 'parts/head.html' %]|[% INCLUDE title %]");
        dir.write("system/templates/html/Print/parts/head.html", "[% BLOCK title %]T[% END %]head");
        dir.write("system/templates/html/two.dots.html", "two dots");
        dir.write("system/templates/html/Folder.html/inside.txt", "a folder, not a template");
        dir.write("system/templates/latex/Report.tex", "report");
        // The order decides: the user's Default hides the system's. The folder "missing" is never
        // written, so lookups have to pass over a data folder that does not exist.
        dirs = {folder("user"), folder("missing"), folder("system")};
    }

    // A failed run still returns the text it wrote; the caller learns of the failure only by
    // passing a place for the run.
    std::string render(const std::shared_ptr<Template>& tmpl, TemplateRun* run = nullptr) {
        Template::Output output;
        auto result = tmpl->process(output, {});
        if (run) *run = result;
        return join(output, "");
    }

    FolderPtr folder(const std::string& relpath) const {
        return std::make_shared<LocalFolder>((dir.path() / relpath).string());
    }
    FilePtr file(const std::string& relpath) const {
        return std::make_shared<LocalFile>((dir.path() / relpath).string());
    }
    // Lookups may hand out folder objects of their own, so folders are compared by path instead of
    // by pointer.
    static std::vector<std::string> paths(const std::vector<FolderPtr>& folders) {
        std::vector<std::string> out;
        for (const auto& f : folders) out.push_back(f->path());
        return out;
    }

    testing::TempDir dir;
    TemplateDataDirs dirs;
};

TEST_F(TemplateLookupTest, ListsCategoriesAndTemplates) {
    EXPECT_EQ(list_template_categories(dirs), (std::vector<std::string>{"html", "latex"}));
    // The category is matched without regard to case, Default is listed once, and only the last
    // extension is cut off, so "two.dots.html" is named "two.dots".
    EXPECT_EQ(list_templates("HTML", dirs), (Pairs{{"Default", "Default.html"},
                                                  {"Mine", "Mine.html"},
                                                  {"Print", "Print.html"},
                                                  {"two.dots", "two.dots.html"}}));
    EXPECT_EQ(list_templates("latex", dirs), (Pairs{{"Report", "Report.tex"}}));
    EXPECT_EQ(paths(template_folders("html", dirs)),
              (std::vector<std::string>{folder("user/templates/html")->path(), folder("system/templates/html")->path()}));
    EXPECT_EQ(valid_template_name("html", "Print", dirs), "Print");
    // An unknown name falls back to Default where the category has one; a category without
    // templates gives an empty name.
    EXPECT_EQ(valid_template_name("html", "Nope", dirs), "Default");
    EXPECT_EQ(valid_template_name("rst", "Nope", dirs), "");
}

TEST_F(TemplateLookupTest, FindsByNameFileNameOrPath) {
    EXPECT_EQ(render(get_template("html", "Default", std::nullopt, dirs)), "user default");
    // The category "mhtml" is served from the html folder.
    EXPECT_EQ(render(get_template("mhtml", "two.dots", std::nullopt, dirs)), "two dots");
    EXPECT_EQ(render(get_template("html", "two.dots.html", std::nullopt, dirs)), "two dots");
    EXPECT_EQ(render(get_template("latex", "Report", std::nullopt, dirs)), "report");

    dir.write("work/mine.txt", "from the working folder");
    // A path that starts with a dot is taken from the folder passed as third argument, not from
    // the data folders.
    EXPECT_EQ(render(get_template("html", "./mine.txt", FilePath((dir.path() / "work").string()), dirs)),
              "from the working folder");
    EXPECT_EQ(render(get_template("html", (dir.path() / "work/mine.txt").string(), std::nullopt, dirs)),
              "from the working folder");
    EXPECT_EQ(render(get_template(file("work/mine.txt"))), "from the working folder");

    // "Folder" would match Folder.html by name, but that is a directory and so does not count as a
    // template.
    for (const char* missing : {"Folder", "Nope", "./nope.html"}) {
        SCOPED_TRACE(missing);
        EXPECT_THROW(get_template("html", missing, FilePath(dir.str()), dirs), FileNotFoundError);
    }
}

TEST_F(TemplateLookupTest, DataFoldersFromTheProvider) {
    // The function given here holds the fixture's this pointer, so it has to be taken out again
    // before the test ends.
    set_template_data_dirs([this] { return dirs; });
    EXPECT_EQ(list_templates("latex"), (Pairs{{"Report", "Report.tex"}}));
    set_template_data_dirs(nullptr);
    // Without the provider the result depends on the machine, so the test can only say that the
    // fixture's own template is no longer listed.
    for (const auto& entry : list_templates("latex")) EXPECT_NE(entry.first, "Report");
}

TEST_F(TemplateLookupTest, ResourcesFolderAndIncludedFiles) {
    auto print = get_template("html", "Print", std::nullopt, dirs);
    // An assertion that ends the test on failure, because the next line follows the pointer.
    ASSERT_TRUE(print->resources_dir());
    EXPECT_EQ(print->resources_dir()->path(), folder("system/templates/html/Print")->path());
    EXPECT_FALSE(get_template("html", "Mine", std::nullopt, dirs)->resources_dir());
    // The included head.html writes "head" and defines the block title, which the second INCLUDE
    // then finds and writes as "T".
    EXPECT_EQ(render(print), "head|T");
    // The pointers themselves are compared: a second request must return the parsed file already
    // held. With backslashes in the path only equal content is asked for.
    EXPECT_EQ(print->parse_included_file("parts/head.html"), print->parse_included_file("parts/head.html"));
    EXPECT_EQ(*print->parse_included_file("parts/head.html"), *print->parse_included_file("parts\\head.html"));
    EXPECT_EQ(print->parse_included_file("parts/none.html"), nullptr);

    // The file outside the resources does exist, and Bad gets a resources folder through x.html,
    // so the error comes from the path leaving that folder and not from something missing.
    dir.write("system/templates/html/secret.txt", "secret");
    dir.write("system/templates/html/Bad.html", "[% INCLUDE '../secret.txt' %]");
    dir.write("system/templates/html/Bad/x.html", "");
    TemplateRun run;
    EXPECT_EQ(render(get_template("html", "Bad", std::nullopt, dirs), &run), "");
    EXPECT_EQ(run.error(), "Invalid path for template resources: ../secret.txt");

    dir.write("system/templates/html/Lost.html", "[% INCLUDE 'gone.html' %]");
    // Makes the resources folder exist, so that only the included file is missing.
    dir.write("system/templates/html/Lost/x.html", "");
    render(get_template("html", "Lost", std::nullopt, dirs), &run);
    EXPECT_EQ(run.error(), "No such file in template resources: gone.html");
}

TEST_F(TemplateLookupTest, SyntaxErrorsNameTheFile) {
    auto file = dir.write("user/templates/html/Broken.html", "line\n[% IF x %]\n[% ELSE %]\n[% ELSE %]\n");
    try {
        get_template("html", "Broken", std::nullopt, dirs);
        FAIL();
    } catch (const ParserError& e) {
        EXPECT_EQ(e.msg(), "Unexpected ELSE statement");
        EXPECT_EQ(e.description(), format("Error in %s at line 4 near \"[% ELSE %]\"", file.string()));
    }
    dir.write("system/templates/html/Print/parts/head.html", "[% END %]");
    TemplateRun run;
    // The resource file is parsed only when the INCLUDE is reached, so get_template succeeds and
    // the run fails. Rethrowing keeps the type ParserError.
    render(get_template("html", "Print", std::nullopt, dirs), &run);
    EXPECT_FALSE(run.ok());
    EXPECT_THROW(run.rethrow_if_failed(), ParserError);
}

TEST_F(TemplateLookupTest, UnclosedBlockNamesFileAndLineWhereItOpened) {
    struct Case {
        const char* text;
        const char* message;
        const char* where;
    };
    const Case cases[] = {
        {"a\n[% FOR x IN y %]\n[% IF a %]\n[% END %]\n", "Unmatched FOR at end of MAIN", "line 2 near \"[% FOR x IN y %]\""},
        {"[% IF a %]\n[% ELSE %]\nb\n", "Unmatched ELSE at end of MAIN", "line 2 near \"[% ELSE %]\""},
        {"a [% BLOCK b -%] c", "Unmatched BLOCK at end of MAIN", "line 1 near \"[% BLOCK b %]\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto file = dir.write("user/templates/html/Open.html", c.text);
        try {
            get_template("html", "Open", std::nullopt, dirs);
            ADD_FAILURE() << "no error";
        } catch (const ParserError& e) {
            EXPECT_EQ(e.msg(), c.message);
            EXPECT_EQ(e.description(), format("Error in %s at %s", file.string(), c.where));
        }
    }
}

TEST_F(TemplateLookupTest, FailuresOfARunNameFileAndLine) {
    auto file = dir.write("user/templates/html/Run.html", "a\n[% IF 1 %]\n  [% nonesuch() %]\n[% END %]\n");
    TemplateRun run;
    // The output before the failing call is kept: "a", a newline and the two spaces of indent. The
    // newline after the IF tag is not written.
    EXPECT_EQ(render(get_template("html", "Run", std::nullopt, dirs), &run), "a\n  ");
    EXPECT_EQ(run.error(), "Not a valid function: nonesuch");  // the message itself stays
    try {
        run.rethrow_if_failed();
        ADD_FAILURE() << "no error";
    } catch (const TemplateRunError& e) {
        // The full text joins the message and the place with an empty line between them, while
        // error() above has the message alone.
        EXPECT_EQ(e.text(), format("Not a valid function: nonesuch\n\nError in %s at line 3\n", file.string()));
    }

    // A failure in a resource file names that file, by its path in the
    // resources.
    dir.write("user/templates/html/Inc.html", "[% INCLUDE 'parts/x.html' %]");
    dir.write("user/templates/html/Inc/parts/x.html", "\n\n[% FOR i IN 5 %][% END %]");
    render(get_template("html", "Inc", std::nullopt, dirs), &run);
    try {
        run.rethrow_if_failed();
        ADD_FAILURE() << "no error";
    } catch (const TemplateRunError& e) {
        EXPECT_EQ(e.msg(), "Can not iterate over: 5");
        EXPECT_EQ(e.description(), "Error in parts/x.html at line 3");
    }
}

TEST_F(TemplateLookupTest, FileTextIsCleaned) {
    // The length is given because the text holds a zero byte, which would otherwise end it: 3
    // bytes of byte order mark and 9 of text make 12. The literal is split so that the "a" is not
    // read as part of the hex escape before it. The mark and the zero byte are dropped, and "\r\n"
    // and a lone "\r" each become one newline.
    dir.write("user/templates/wiki/Crlf.txt", std::string("\xEF\xBB\xBF" "a\r\nb\rc\0d\n", 12));
    EXPECT_EQ(render(get_template("wiki", "Crlf", std::nullopt, dirs)), "a\nb\ncd\n");
    // The byte E9 is é in Latin-1 but incomplete as UTF-8, so the file is refused instead of being
    // converted.
    dir.write("user/templates/wiki/Latin1.txt", "caf\xE9");
    EXPECT_THROW(get_template("wiki", "Latin1", std::nullopt, dirs), FileUnicodeError);
}

}  // namespace
}  // namespace quenzo
