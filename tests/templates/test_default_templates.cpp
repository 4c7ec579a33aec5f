/*
 * Looks up templates in the data folder of the source tree, runs them with a made-up export or
 * page context and checks the text that comes out. The context is built from maps, functions and
 * Proxy objects, and the fixture's render takes it through lookup, run and join, failing the test
 * if the run reports an error. HTML output is also handed to the external program tidy, when that
 * is installed.
 */
#include <gtest/gtest.h>

#include <glib.h>

#include "base/glib_ptr.h"
#include "base/strings.h"
#include "datetimetz/datetime.h"
#include "support/tempdir.h"
#include "templates/context.h"
#include "templates/datevalue.h"
#include "newfs/local.h"
#include "templates/lookup.h"

namespace quenzo {
namespace {

// Stands in for the export's link and file values.
class Proxy : public ValueObject {
public:
    explicit Proxy(ValueMap fields) : fields_(std::move(fields)) {}
    // A field that is present but null still comes back as a value; nullopt is kept for names that
    // the map does not have.
    std::optional<Value> property(std::string_view name) const override {
        const Value* v = fields_.find(name);
        return v ? std::optional<Value>(*v) : std::nullopt;
    }
    // Written out directly, the object shows its name field, so the page "Home" prints as Home.
    std::string to_string() const override { return fields_.get("name").to_string(); }

private:
    ValueMap fields_;
};

Value proxy(ValueMap fields) { return Value(std::shared_ptr<const ValueObject>(std::make_shared<Proxy>(std::move(fields)))); }

// The one name serves as basename and title too, so "Projects:Plan" keeps its namespace in all
// three fields.
Value page(const std::string& name, const std::string& content, ValueList attachments = {}) {
    return proxy({{"name", name}, {"basename", name}, {"title", name}, {"content", content},
                  {"attachments", std::move(attachments)}});
}

// The values an export gives its template, with simple stand-ins.
ValueMap export_context(Value navigation_home) {
    // The home value also fills next and links.index, so passing null takes those three links away
    // together, while up and prev are null in either case. The title holds & and angle brackets so
    // that missing escaping would show in the output.
    return {
        {"generator", ValueMap{{"name", "Quenzo 0.77.2"}, {"user", "tester"}}},
        {"title", "Home & <Away>"},
        {"navigation", ValueMap{{"home", navigation_home}, {"up", Value()}, {"prev", Value()}, {"next", navigation_home}}},
        {"links", ValueMap{{"index", navigation_home}}},
        {"pages", ValueList{page("Home", "<h1>Home</h1>\n<p>Text &amp; more<br>\n</p>\n"),
                            page("Projects:Plan", "<h2>Plan</h2>\n<ul>\n<li>one</li>\n</ul>\n",
                                 {proxy({{"name", "./file.pdf"}, {"basename", "file.pdf"}, {"size", "1.23kb"}})})}},
        {"options", TemplateContextDict::create()->to_value()},
        {"uri", Value::function("uri", [](const ValueList& args) { return Value(args.at(0).to_string() + ".html"); })},
        {"anchor", Value::function("anchor", [](const ValueList& args) { return Value(args.at(0).to_string()); })},
        {"index", Value::function("index", [](const ValueList&) { return Value("<ul><li>Home</li></ul>"); })},
        {"resource", Value::function("resource", [](const ValueList& args) { return args.at(0); })},
    };
}

class DefaultTemplatesTest : public ::testing::Test {
protected:
    // Only the source tree's folder is given, so a template of the same name elsewhere on the
    // machine can not be found in its place.
    static TemplateDataDirs data_dirs() {
        return {std::make_shared<LocalFolder>((testing::source_dir() / "data").string())};
    }

    std::string render(const std::string& category, const std::string& name, const ValueMap& context) {
        auto tmpl = get_template(category, name, std::nullopt, data_dirs());
        Template::Output output;
        auto run = tmpl->process(output, context);
        // This check does not stop the test: after a failed run the text written so far is still
        // returned, and the caller's own checks run on it.
        EXPECT_TRUE(run.ok()) << run.error();
        return join(output, "");
    }
};

TEST_F(DefaultTemplatesTest, EveryCategoryHasItsDefault) {
    TemplateDataDirs dirs = data_dirs();
    for (const char* category : {"html", "latex", "markdown", "rst", "wiki"}) {
        SCOPED_TRACE(category);
        EXPECT_EQ(valid_template_name(category, "Default", dirs), "Default");
    }
    // An unknown name would come back as "Default", so getting "Journal" itself shows that the
    // template was found.
    EXPECT_EQ(valid_template_name("wiki", "Journal", dirs), "Journal");
}

TEST_F(DefaultTemplatesTest, HtmlIsValid) {
    // GLib returns a newly allocated full path, or null if there is no such program; the owner
    // frees it at the end of the test.
    GCharPtr tidy(g_find_program_in_path("tidy"));
    if (!tidy) GTEST_SKIP() << "tidy is not installed";
    testing::TempDir dir;
    // One round with a home link and one without: the nav element has to appear in the first and
    // be absent in the second.
    for (const Value& home : {proxy({{"name", "Home"}}), Value()}) {
        std::string html = render("html", "Default", export_context(home));
        EXPECT_NE(html.find("<title>Home &amp; &lt;Away&gt;</title>"), std::string::npos);
        EXPECT_EQ(html.find("[%"), std::string::npos);
        EXPECT_EQ(html.find("<nav") != std::string::npos, !home.is_null());
        auto file = dir.write("out.html", html);
        // The path is kept in a named string because argv holds a bare pointer into it, which must
        // stay valid until the spawn returns.
        std::string file_name = file.string();
        const gchar* argv[] = {tidy.get(), "-errors", "-q", file_name.c_str(), nullptr};
        gchar* out = nullptr;
        gchar* err = nullptr;
        gint status = 0;
        // The call waits for tidy to end and collects both its streams. No search flag is needed,
        // as argv starts with the full path found above and ends with null.
        ASSERT_TRUE(g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr,
                                 &out, &err, &status, nullptr));
        // GLib leaves freeing the two buffers to the caller. The raw pointers below stay usable
        // because the owners live to the end of this round.
        GCharPtr out_owner(out), err_owner(err);
        // The check fails for an exit status other than zero, and tidy exits with 1 for mere
        // warnings, so these fail the test as well.
        EXPECT_TRUE(g_spawn_check_wait_status(status, nullptr)) << err << "\n" << html;
        EXPECT_STREQ(err, "");
        EXPECT_STREQ(out, "");
    }
}

TEST_F(DefaultTemplatesTest, TextFormatsHoldEveryPage) {
    auto context = export_context(Value());
    std::string latex = render("latex", "Default", context);
    EXPECT_EQ(latex.rfind("\\documentclass{report}\n", 0), 0u);
    for (const char* category : {"latex", "markdown", "rst"}) {
        SCOPED_TRACE(category);
        std::string text = render(category, "Default", context);
        EXPECT_NE(text.find("<h1>Home</h1>"), std::string::npos);
        EXPECT_NE(text.find("<h2>Plan</h2>"), std::string::npos);
        EXPECT_EQ(text.find("[%"), std::string::npos);
    }
}

TEST_F(DefaultTemplatesTest, NewPageTemplates) {
    // The function returns the three bytes that encode U+FFFE in UTF-8, a mark that is easy to
    // find in the finished text.
    auto cursor = Value::function("place_cursor", [](const ValueList&) { return Value("\xEF\xBF\xBE"); });
    ValueMap context = {{"page", ValueMap{{"name", "Projects:Plan"}, {"basename", "Plan"}, {"section", "Projects"},
                                          {"namespace", "Projects"}}},
                        {"place_cursor", cursor}};
    std::string text = render("wiki", "Default", context);
    EXPECT_EQ(text.rfind("====== Plan ======\nCreated ", 0), 0u) << text;
    // Five bytes are compared: a newline, the three bytes of the cursor mark and the final
    // newline.
    EXPECT_EQ(text.substr(text.size() - 5), "\n\xEF\xBF\xBE\n");

    ValueMap journal = {{"page_type", "week"},
                        {"date", TemplateDateValue::make(Date(2024, 1, 1))},
                        {"days", Value::function("days", [](const ValueList&) {
                             ValueList days;
                             // The first of January 2024 was a Monday, so the seven values run
                             // from Monday to Sunday.
                             for (int d = 1; d <= 7; ++d) days.push_back(TemplateDateValue::make(Date(2024, 1, d)));
                             return Value(days);
                         })}};
    context.set("journal_plugin", journal);
    text = render("wiki", "Journal", context);
    EXPECT_EQ(text.rfind("====== Week ", 0), 0u) << text;
    std::size_t headings = 0;
    // Three signs and a space must follow the newline, so the title line with its six signs is not
    // counted: its fourth character is another sign.
    for (std::size_t pos = text.find("\n=== "); pos != std::string::npos; pos = text.find("\n=== ", pos + 1)) ++headings;
    EXPECT_EQ(headings, 7u) << text;

    journal.set("page_type", "day");
    context.set("journal_plugin", journal);
    text = render("wiki", "Journal", context);
    // The first three signs in the text must be the start of a run of six, so no smaller heading
    // may come before the title.
    EXPECT_EQ(text.find("==="), text.find("======")) << text;
    EXPECT_NE(text.find("2024"), std::string::npos);
}

}  // namespace
}  // namespace quenzo
