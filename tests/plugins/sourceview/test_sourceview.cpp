// Code blocks without a display: the export forms, the data form of the
// model (text without the final newline, attributes written back as read)
// and the plugin's preferences.

#include <gtest/gtest.h>

#include "base/strings.h"
#include "formats/dumper.h"
#include "formats/registry.h"
#include "insertedobjects/insertedobjects.h"
#include "plugins/builtin/builtin.h"
#include "pluginframework/manager.h"
#include "plugins/sourceview/sourceview.h"

namespace quenzo {
namespace {

// The export functions return a list of lines that carry their own newlines, so nothing goes
// between them.
std::string joined(const std::vector<std::string>& lines) { return join(lines, ""); }

// Code lines of every fence length of both kinds.
std::string all_fences() {
    std::string data;
    // Gives 14 lines, the longest of them nine characters. The export therefore has to open with
    // ten backticks.
    for (int n = 3; n <= 9; ++n) data += std::string(n, '`') + "\n" + std::string(n, '~') + "\n";
    return data;
}

TEST(SourceViewExport, Markdown) {
    struct Case {
        const char* name;
        std::string lang;
        std::string data;
        std::string expected;
    };
    // Three backticks are the least. "x ````` y" holds a run of five and gets six, while tildes
    // don't count: "```" next to "~~~" gives four. Code without a final newline, as "x" in the
    // last row, gets one, or the closing fence would end up on the code's own line.
    const Case cases[] = {
        {"plain", "python", "print(1)\n", "```python\nprint(1)\n```\n"},
        {"no_language", "", "x\n", "```\nx\n```\n"},
        // The fence is longer than any run of backticks inside, a line's or not.
        {"backticks_inside", "", "a\n```\nb\n", "````\na\n```\nb\n````\n"},
        {"both_inside", "c", "```\n~~~\n", "````c\n```\n~~~\n````\n"},
        {"fence_with_text", "", "x ````` y\n", "``````\nx ````` y\n``````\n"},
        {"every_fence", "c", all_fences(), "``````````c\n" + all_fences() + "``````````\n"},
        // A language readers would take for attributes or raw output is left out.
        {"attributes_as_language", "{=html}", "<b>\n", "```\n<b>\n```\n"},
        {"blank_in_language", "a b", "x", "```\nx\n```\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(joined(code_block_markdown(c.lang, c.data)), c.expected) << c.name;
}

TEST(SourceViewExport, Html) {
    // The class takes the highlighter's name for the language, "dos" for "dosbatch". The class
    // attribute is written even when the language is empty, and quotes in an unknown name are
    // escaped so that they can't end the attribute.
    EXPECT_EQ(joined(code_block_html("dosbatch", "a < b\n")), "<pre><code class=\"dos\">a &lt; b\n</code></pre>\n");
    EXPECT_EQ(joined(code_block_html("", "x && y\n")), "<pre><code class=\"\">x &amp;&amp; y\n</code></pre>\n");
    EXPECT_EQ(joined(code_block_html("a\"b", "")), "<pre><code class=\"a&quot;b\"></code></pre>\n");
}

// Runs the plugin without its GUI part and goes through the plain object type, so models are made
// and saved with no editor around them.
class SourceViewTypeTest : public ::testing::Test {
protected:
    void SetUp() override {
        register_builtin_plugins();
        if (!inserted_object_types().registered()) PluginManager().register_new_extendable(inserted_object_types());
        PluginManager().load_plugin(SOURCEVIEW_PLUGIN_KEY);
    }
    void TearDown() override { PluginManager().remove_plugin(SOURCEVIEW_PLUGIN_KEY); }

    static InsertedObjectType& type() { return inserted_object_types()["code"]; }
    // The object of a one-object wiki page, as the editor would take it in.
    static ObjectData read_object(const std::string& text) {
        ParseTree tree = get_parser("wiki")->parse(text);
        std::optional<ObjectData> object;
        // Walks all objects of the tree but keeps the first. A page without an object throws, so a
        // mistyped test page fails with its text in the message.
        tree.root()->iter("object", [&object](const Element& element) {
            if (!object) object = ObjectData{element.attrib, element.text};
        });
        if (!object) throw std::runtime_error("no object in: " + text);
        return *object;
    }
};

TEST_F(SourceViewTypeTest, RegisteredWhileLoaded) {
    EXPECT_EQ(type().label(), "Code Block");
    EXPECT_FALSE(type().is_inline());
    // TearDown removes the plugin once more, so the test relies on a second removal doing no harm.
    PluginManager().remove_plugin(SOURCEVIEW_PLUGIN_KEY);
    EXPECT_FALSE(inserted_object_types().contains("code"));
}

TEST_F(SourceViewTypeTest, DataFormRoundTrip) {
    struct Case {
        const char* name;
        std::string page;
        std::string text;
    };
    // One final newline is taken off and no more: the code of "two_newlines" ends in two and its
    // text keeps one. In "indented" the tab before the block is not part of the code. The last two
    // pages both give an empty text although they differ in the source.
    const Case cases[] = {
        {"language_only", "{{{code: lang=\"python\"\nx = 1\n}}}\n", "x = 1"},
        {"two_newlines", "{{{code: lang=\"python\"\nx = 1\n\n}}}\n", "x = 1\n"},
        {"all_attributes", "{{{code: id=\"a\" lang=\"c\" linenumbers=\"False\"\nint x;\n}}}\n", "int x;"},
        {"unknown_attribute_kept", "{{{code: foo=\"bar\" lang=\"sh\"\nls\n}}}\n", "ls"},
        {"indented", "\t{{{code: lang=\"sh\"\n\tls\n\t}}}\n", "ls"},
        {"empty", "{{{code:\n}}}\n", ""},
        {"one_empty_line", "{{{code:\n\n}}}\n", ""},
    };
    for (const Case& c : cases) {
        ObjectData object = read_object(c.page);
        auto model = type().model_from_data(nullptr, nullptr, object.attrib, object.data);
        EXPECT_EQ(dynamic_cast<CodeBlockModel&>(*model).text(), c.text) << c.name;
        // Saving a model that was not edited has to give back the attributes and data as they were
        // read, including the unknown "foo" and the final newline that text() leaves out.
        ObjectData saved = type().data_from_model(*model);
        EXPECT_EQ(saved.attrib, object.attrib) << c.name;
        EXPECT_EQ(saved.data, object.data) << c.name;
    }
}

TEST_F(SourceViewTypeTest, ChangedAttributesAreWritten) {
    ObjectData object = read_object("{{{code: lang=\"python\"\nx\n}}}\n");
    auto model = type().model_from_data(nullptr, nullptr, object.attrib, object.data);
    auto& code = dynamic_cast<CodeBlockModel&>(*model);
    int changes = 0;
    // Each setter below really changes a value and signals once, which makes two in all.
    model->connect("changed", [&changes] { ++changes; });
    // The page doesn't say anything about line numbers, which counts as showing them.
    EXPECT_TRUE(code.show_line_numbers());
    code.set_show_line_numbers(false);
    code.set_language("ruby");
    EXPECT_EQ(changes, 2);
    ObjectData saved = type().data_from_model(*model);
    EXPECT_EQ(saved.attrib.get("linenumbers"), Value(false));
    EXPECT_EQ(saved.attrib.get("lang"), Value("ruby"));
    // Back to the value read: the attributes are as read again.
    code.set_show_line_numbers(true);
    code.set_language("python");
    EXPECT_EQ(type().data_from_model(*model).attrib, object.attrib);
}

// A new object has no earlier form to keep to, so its defaults are written out: "linenumbers"
// appears as true although nobody set it. An id that was not given stays out, and empty code stays
// empty without a newline added.
TEST_F(SourceViewTypeTest, NewObjectWritesItsAttributes) {
    ObjectData object = type().new_object();
    object.attrib.set("lang", Value("c"));
    auto model = type().model_from_data(nullptr, nullptr, object.attrib, "");
    ObjectData saved = type().data_from_model(*model);
    EXPECT_EQ(saved.attrib.get("type"), Value("code"));
    EXPECT_EQ(saved.attrib.get("lang"), Value("c"));
    EXPECT_EQ(saved.attrib.get("linenumbers"), Value(true));
    EXPECT_FALSE(saved.attrib.contains("id"));
    EXPECT_EQ(saved.data, "");
}

TEST_F(SourceViewTypeTest, MarkdownExportFencesButPageFilesKeepTheObject) {
    ParseTree tree = get_parser("wiki")->parse("Intro\n\n{{{code: lang=\"python\"\nprint(1)\n}}}\n");
    // A linker in the options is what makes this dump an export, where the block becomes a plain
    // fence that other Markdown readers understand. Without one the attributes are kept in braces
    // after the fence, so that the page can be read back as an object.
    DumperOptions exporting{std::make_shared<BaseLinker>(), {}};
    std::string exported = join(get_dumper("markdown", exporting)->dump(tree), "");
    EXPECT_NE(exported.find("```python\nprint(1)\n```\n"), std::string::npos) << exported;

    std::string page = join(get_dumper("markdown")->dump(tree), "");
    EXPECT_NE(page.find("```{code: lang=\"python\"}\nprint(1)\n```\n"), std::string::npos) << page;
    ParseTree back = get_parser("markdown")->parse(page);
    // The two trees are compared through their wiki text, which shows the block's attributes and
    // code as well as the text around it.
    EXPECT_EQ(join(get_dumper("wiki")->dump(back), ""), join(get_dumper("wiki")->dump(tree), ""));
}

TEST_F(SourceViewTypeTest, Preferences) {
    ConfigDict& preferences = PluginManager()[SOURCEVIEW_PLUGIN_KEY].preferences();
    EXPECT_EQ(preferences.get("wrap_mode"), Value("Try wrap at word boundaries or character"));
    EXPECT_EQ(preferences.get("tab_width"), Value(4));
    // The wrap mode has to be one of the offered choices and the margin position has to lie in its
    // range, which 0 does not. Both are refused with an exception.
    EXPECT_THROW(preferences.set("wrap_mode", Value("Sometimes")), std::exception);
    EXPECT_THROW(preferences.set("right_margin_position", Value(0)), std::exception);
    // Without the GUI any theme stays as the user chose it.
    preferences.set("theme", Value("solarized-dark"));
    EXPECT_EQ(preferences.get("theme"), Value("solarized-dark"));
}

}  // namespace
}  // namespace quenzo
