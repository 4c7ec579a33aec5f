// Objects in the page buffer: child anchors that write their object back
// when the buffer is dumped.

#include <gtest/gtest.h>

#include "base/strings.h"
#include "formats/registry.h"
#include "buffer_setup.h"
#include "gui/pageview/textbuffer.h"

namespace quenzo::gui {
namespace {

// Follows objects from a parse tree into the page buffer and back. A tree made from wiki text or
// from an XML body is set into a TextBuffer, which holds an anchor character in place of each
// object; the tests look at these anchors, change or search the buffer, and compare what it
// writes. FakeObjectType turns attributes and data into a FakeModel and gives them back when the
// anchor is dumped. A type has to be registered before the tree is set, or its objects become
// placeholders without a type.
class FakeModel : public InsertedObjectModel {
public:
    ValueMap attrib;
    std::string data;
};

// An object type of a plugin, as far as the buffer sees it.
class FakeObjectType : public InsertedObjectType {
public:
    // With keeps_data false the type writes no data back, whatever its model holds.
    FakeObjectType(std::string name, bool is_inline, bool keeps_data = true)
        : InsertedObjectType({std::move(name), "Fake", "", is_inline, {}}), keeps_data_(keeps_data) {}

    // Counts the requests only; a null widget is enough to see that the anchor asked its type.
    std::shared_ptr<InsertedObjectWidget> create_widget(InsertedObjectModel&) override {
        ++widgets_made;
        return nullptr;
    }
    int widgets_made = 0;

protected:
    std::shared_ptr<InsertedObjectModel> do_model_from_data(Notebook*, Page*, ConfigDict& attrib,
                                                            std::string_view data) override {
        auto model = std::make_shared<FakeModel>();
        // Attributes with a null value are left out, so they do not turn up in the dump.
        for (const auto& [key, value] : attrib.all_items())
            if (!value.is_null()) model->attrib.set(key, value);
        // Copied into the model's own string, since a string_view does not keep its characters
        // alive.
        model->data = data;
        return model;
    }
    ObjectData do_data_from_model(InsertedObjectModel& model) const override {
        // A cast to a reference throws std::bad_cast if the model is of another class, so a mix-up
        // of types shows at once.
        auto& fake = dynamic_cast<FakeModel&>(model);
        return {fake.attrib, keeps_data_ ? fake.data : ""};
    }

private:
    bool keeps_data_;
};

// Registered for one test.
class Registered {
public:
    // Only a reference is kept, so the type must be declared before the guard and outlive it.
    explicit Registered(InsertedObjectType& type) : type_(type) { inserted_object_types().register_object(type_); }
    ~Registered() { inserted_object_types().unregister_object(type_); }

private:
    InsertedObjectType& type_;
};

ParseTree xml(const std::string& body) {
    ParseTree tree;
    tree.fromstring("<quenzo-tree>" + body + "</quenzo-tree>");
    return tree;
}

std::string body_of(const ParseTree& tree) {
    std::string text = tree.tostring();
    auto start = text.find("<quenzo-tree>");
    // 13 and 14 are the lengths of the opening and closing root tags. With "ab" as the body and
    // nothing before the root, the text has 29 characters, and 29 - 13 - 14 leaves the 2 in the
    // middle. The closing tag must be the very end of the text.
    return text.substr(start + 13, text.size() - start - 13 - 14);
}

class ObjectAnchorsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { init_buffer_tests(); }
};

TEST_F(ObjectAnchorsTest, BlockObjectOfAPluginType) {
    FakeObjectType type("fakeblock", false);
    Registered registered(type);
    ParseTree tree = get_parser("wiki")->parse("before\n{{{fakeblock: a=\"1\"\ndata here\n}}}\nafter\n");
    // Dumped from the tree and not copied from the source text, so the comparison does not depend
    // on how the dumper spells the same object.
    std::string expected = join(get_dumper("wiki")->dump(tree), "");

    auto buffer = TextBuffer::create(nullptr, nullptr);
    std::vector<Glib::RefPtr<InsertedObjectAnchor>> announced;
    // Connected before the tree is set, because the anchor is announced while the tree goes in.
    buffer->signal_insert_objectanchor().connect([&](const auto& anchor) { announced.push_back(anchor); });
    buffer->set_parsetree(tree);

    auto anchors = buffer->list_objectanchors();
    ASSERT_EQ(anchors.size(), 1u);
    EXPECT_EQ(announced, std::vector{anchors[0].second});
    auto* plugin = dynamic_cast<PluginInsertedObjectAnchor*>(anchors[0].second.operator->());
    ASSERT_TRUE(plugin);
    EXPECT_EQ(plugin->objecttype(), &type);
    EXPECT_FALSE(plugin->is_inline());
    EXPECT_TRUE(anchors[0].first.starts_line());
    EXPECT_EQ(join(get_dumper("wiki")->dump(*buffer->get_parsetree()), ""), expected);

    plugin->create_widget();
    EXPECT_EQ(type.widgets_made, 1);

    // A change of the object marks the page for saving.
    buffer->set_modified(false);
    plugin->objectmodel()->emit("changed");
    EXPECT_TRUE(buffer->get_modified());
}

TEST_F(ObjectAnchorsTest, InlineObjectStaysInItsLine) {
    FakeObjectType type("fakeinline", true);
    Registered registered(type);
    auto buffer = TextBuffer::create(nullptr, nullptr);
    buffer->set_parsetree(xml("<p>a <object type=\"fakeinline\">x</object> b\n</p>"));
    // The slice shows an anchor as the character U+FFFC, which get_text() would leave out. It
    // stands at offset 2, after "a ".
    EXPECT_EQ(buffer->get_slice(buffer->begin(), buffer->end(), true), "a \uFFFC b\n");
    auto anchors = buffer->list_objectanchors();
    ASSERT_EQ(anchors.size(), 1u);
    EXPECT_TRUE(anchors[0].second->is_inline());
    EXPECT_EQ(anchors[0].first.get_offset(), 2);
}

TEST_F(ObjectAnchorsTest, ObjectWithoutDataDumpsEmpty) {
    FakeObjectType type("fakeempty", false, false);
    auto anchor = PluginInsertedObjectAnchor::create(type, std::make_shared<FakeModel>());
    // The anchor is in no buffer here, so the test supplies the root element that the dump needs
    // around it.
    ParseTreeBuilder builder;
    builder.start(FORMATTEDTEXT);
    anchor->dump(builder);
    builder.end(FORMATTEDTEXT);
    // The model is empty and the type keeps no data. The anchor adds nothing of its own, not even
    // the type name.
    EXPECT_EQ(body_of(builder.get_parsetree()), "<object />");
}

TEST_F(ObjectAnchorsTest, HorizontalLineIsTwentyHyphens) {
    auto buffer = TextBuffer::create(nullptr, nullptr);
    buffer->set_parsetree(xml("<p>above\n</p><line>---</line><p>below\n</p>"));
    auto anchors = buffer->list_objectanchors();
    ASSERT_EQ(anchors.size(), 1u);
    EXPECT_TRUE(dynamic_cast<LineSeparatorAnchor*>(anchors[0].second.operator->()));
    // The three hyphens read from the tree are not kept; the dump writes its own fixed length.
    EXPECT_EQ(join(get_dumper("wiki")->dump(*buffer->get_parsetree()), ""), "above\n--------------------\nbelow\n");
}

TEST_F(ObjectAnchorsTest, UnknownTypesAreKept) {
    struct Case {
        const char* body;
        bool is_inline;
    };
    const Case cases[] = {
        {"<object lang=\"x\" type=\"nosuchtype\">data\n</object>", false},
        {"<p>a <object src=\"a.png\" type=\"image+nosuch\" /> b\n</p>", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        auto buffer = TextBuffer::create(nullptr, nullptr);
        buffer->set_parsetree(xml(c.body));
        auto anchors = buffer->list_objectanchors();
        ASSERT_EQ(anchors.size(), 1u);
        auto* plugin = dynamic_cast<PluginInsertedObjectAnchor*>(anchors[0].second.operator->());
        ASSERT_TRUE(plugin);
        // No type by that name is registered. The anchor keeps the attributes and data as they
        // were read, which is what lets the page be written back unchanged.
        EXPECT_EQ(plugin->objecttype(), nullptr);
        EXPECT_EQ(plugin->is_inline(), c.is_inline);
        EXPECT_EQ(body_of(*buffer->get_parsetree()), c.body);
        // The placeholder widget shows the object; written back as read.
        auto widget = plugin->create_widget();
        // An "image+" type without its plugin still has an image file to show, so it gets the
        // image widget and stays inline; the other kind shows its text in a block.
        if (c.is_inline)
            EXPECT_TRUE(dynamic_cast<ImageFileWidget*>(widget.get()));
        else
            EXPECT_TRUE(dynamic_cast<UnkownObjectWidget*>(widget.get()));
        // The anchor remembers the widgets it made, one here.
        EXPECT_EQ(plugin->widgets(), std::vector{widget});
        EXPECT_EQ(body_of(*buffer->get_parsetree()), c.body);
    }
}

TEST_F(ObjectAnchorsTest, UnknownObjectWidgetShowsAndWritesItsText) {
    auto buffer = TextBuffer::create(nullptr, nullptr);
    buffer->set_parsetree(xml("<object lang=\"x\" type=\"nosuchtype\">data\n</object>"));
    // The returned list is gone after this line; the pointer stays good because the buffer still
    // holds the anchor.
    auto* plugin = dynamic_cast<PluginInsertedObjectAnchor*>(buffer->list_objectanchors().at(0).second.operator->());
    ASSERT_TRUE(plugin);
    auto first = plugin->create_widget();
    auto second = plugin->create_widget();
    auto* widget = dynamic_cast<UnkownObjectWidget*>(first.get());
    ASSERT_TRUE(widget);
    EXPECT_NE(widget->header_label().get_text().find("nosuchtype"), std::string::npos)
        << widget->header_label().get_text();
    // Two views share the text: an edit in one is what the page saves.
    auto* other = dynamic_cast<UnkownObjectWidget*>(second.get());
    ASSERT_TRUE(other);
    // One text buffer for both widgets, so the edit below reaches the anchor no matter which view
    // it was made in.
    EXPECT_EQ(widget->buffer, other->buffer);
    widget->buffer->set_text("changed\n");
    EXPECT_EQ(body_of(*buffer->get_parsetree()), "<object lang=\"x\" type=\"nosuchtype\">changed\n</object>");
}

TEST_F(ObjectAnchorsTest, HorizontalLineHasAThinBar) {
    auto anchor = LineSeparatorAnchor::create();
    auto first = anchor->create_widget();
    auto second = anchor->create_widget();
    ASSERT_TRUE(dynamic_cast<LineSeparator*>(first.get()));
    EXPECT_NE(first, second);  // one per view
    auto children = first->inner_box().get_children();
    ASSERT_EQ(children.size(), 1u);
    EXPECT_TRUE(children[0]->get_style_context()->has_class("background"));
    int width = 0, height = 0;
    children[0]->get_size_request(width, height);
    EXPECT_EQ(height, 3);
    // In GTK -1 means that no width is asked for: only the height is fixed, and the layout decides
    // the width.
    EXPECT_EQ(width, -1);
}

TEST_F(ObjectAnchorsTest, TableWithoutTableTypeIsAPlaceholderObject) {
    // No "table" type is registered in this test, so the table goes into the buffer as an object
    // whose data is its wiki text.
    const std::string text = "|a|b|\n|-|-|\n|1|2|\n";
    ParseTree tree = get_parser("wiki")->parse(text);
    auto buffer = TextBuffer::create(nullptr, nullptr, &tree);
    auto anchors = buffer->list_objectanchors();
    ASSERT_EQ(anchors.size(), 1u);
    auto* plugin = dynamic_cast<PluginInsertedObjectAnchor*>(anchors[0].second.operator->());
    ASSERT_TRUE(plugin);
    ObjectData object = plugin->object_data();
    EXPECT_EQ(attrib_text(object.attrib, "type"), "table");
    EXPECT_EQ(object.data, join(get_dumper("wiki")->dump(tree), ""));
    // Written back as the table it was, not as an object element.
    EXPECT_EQ(buffer->get_parsetree()->tostring(), tree.tostring());
}

TEST_F(ObjectAnchorsTest, BlockObjectInsertedInsideALine) {
    FakeObjectType type("fakeblock", false);
    Registered registered(type);
    auto buffer = TextBuffer::create(nullptr, nullptr);
    buffer->set_text("ab\n");
    buffer->place_cursor(buffer->get_iter_at_offset(1));
    buffer->insert_object_at_cursor(Attributes{{"type", "fakeblock"}}, "x\n");
    // A block object needs a line to itself: a newline is added before and after it, which splits
    // "ab" around the object.
    EXPECT_EQ(buffer->get_slice(buffer->begin(), buffer->end(), true), "a\n\uFFFC\nb\n");
}

TEST_F(ObjectAnchorsTest, FindStopsAtAnObjectWhoseDataMatches) {
    FakeObjectType type("fakeblock", false);
    Registered registered(type);
    ParseTree tree = get_parser("wiki")->parse("one foo\n{{{fakeblock:\nfoo data\n}}}\nafter foo\n");
    auto buffer = TextBuffer::create(nullptr, nullptr);
    buffer->set_parsetree(tree);
    auto anchors = buffer->list_objectanchors();
    ASSERT_EQ(anchors.size(), 1u);
    // Taken from the anchor, so the expected positions below can be given relative to it.
    const int object_at = anchors[0].first.get_offset();
    auto* object = dynamic_cast<PluginInsertedObjectAnchor*>(anchors[0].second.operator->());
    ASSERT_TRUE(object);

    FindQuery query("foo");
    std::vector<int> cursors;
    std::vector<bool> object_matched;
    for (int i = 0; i < 3; ++i) {
        // Each call moves the cursor to the next match; the object counts as a single stop.
        ASSERT_TRUE(buffer->find().find_next(query));
        cursors.push_back(buffer->get_insert_iter().get_offset());
        object_matched.push_back(object->find_has_active_match());
    }
    // The first "foo" follows "one ", at offset 4. After the object come its own character, a
    // newline and "after ", 1 + 1 + 6 = 8, up to the last "foo".
    EXPECT_EQ(cursors, (std::vector<int>{4, object_at, object_at + 8}));
    EXPECT_EQ(object_matched, (std::vector<bool>{false, true, false}));
    // Replacing changes the text only; clearing reaches the object.
    buffer->find().find_highlight_all(query);
    // Equal to this one value, so the object is highlighted without being the active match.
    EXPECT_EQ(object->find_state(), PluginInsertedObjectFindMixin::FIND_HAS_HIGHLIGHT);
    EXPECT_TRUE(buffer->find().find_replace_all(query, "bar"));
    // The expected page still has "foo data" inside the object, while both words in the text have
    // changed.
    ParseTree replaced = get_parser("wiki")->parse("one bar\n{{{fakeblock:\nfoo data\n}}}\nafter bar\n");
    EXPECT_EQ(join(get_dumper("wiki")->dump(*buffer->get_parsetree()), ""),
              join(get_dumper("wiki")->dump(replaced), ""));
    buffer->find().find_clear();
    EXPECT_EQ(object->find_state(), 0);
}

}  // namespace
}  // namespace quenzo::gui
