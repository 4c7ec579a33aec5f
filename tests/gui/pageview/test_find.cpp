// Find and replace in the page buffer: the walk over matches, replacing in
// one user action, and find marks that never become part of the page.

#include <gtest/gtest.h>

#include "base/log.h"
#include "base/strings.h"
#include "buffer_setup.h"
#include "formats/registry.h"
#include "gui/pageview/find.h"
#include "gui/pageview/textbuffer.h"
#include "gui/pageview/undostack.h"

namespace quenzo::gui {
namespace {


// Checks searching and replacing in two settings: through the find object that a page buffer hands
// out from find(), and through the two find mixins built directly over plain GTK buffers. A
// successful find leaves its match as the selection, so the tests read results back as character
// offsets, and otherwise from the text, the tags or the dumped page. Searches go on from the
// cursor, so the order of find calls and cursor moves within a test decides which match comes
// next. The object tests at the end replace real embedded objects with small models that only
// answer queries.
class FindTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { init_buffer_tests(); }

    Glib::RefPtr<TextBuffer> load(const std::string& text) {
        auto buffer = TextBuffer::create(nullptr, nullptr);
        buffer->set_parsetree(wiki(text));
        // Reset after the tree is set, so that a later get_modified() tells only what the test
        // itself did.
        buffer->set_modified(false);
        buffer->place_cursor(buffer->begin());
        return buffer;
    }
    static std::string text(const Glib::RefPtr<TextBuffer>& buffer) { return buffer->get_text(); }
    // Gives the bounds in ascending order; without a selection both are the cursor offset.
    static std::pair<int, int> selection(const Glib::RefPtr<TextBuffer>& buffer) {
        Gtk::TextBuffer::iterator start, end;
        buffer->get_selection_bounds(start, end);
        return {start.get_offset(), end.get_offset()};
    }
    // Goes through the parse tree and not get_text(), so a mark that leaked into the page as
    // formatting would show here.
    static std::string dumped(const Glib::RefPtr<TextBuffer>& buffer) { return wiki_text(*buffer->get_parsetree()); }
};

TEST_F(FindTest, ReplaceAllIsOneUndoStep) {
    auto buffer = load("a a a\n");
    int begins = 0, ends = 0;
    // GTK emits these signals only for the outermost user action, so a count of one shows that all
    // three replacements share one group.
    buffer->signal_begin_user_action().connect([&] { ++begins; });
    buffer->signal_end_user_action().connect([&] { ++ends; });
    EXPECT_TRUE(buffer->find().find_replace_all(FindQuery("a"), "bb"));
    EXPECT_EQ(text(buffer), "bb bb bb\n");
    EXPECT_EQ(begins, 1);
    EXPECT_EQ(ends, 1);
    // Without a match the call returns false and opens no user action, which is why the count
    // stays at 1.
    EXPECT_FALSE(buffer->find().find_replace_all(FindQuery("zz"), "bb"));
    EXPECT_EQ(begins, 1);
    // One step back gives the text before the replacing, one forward again.
    buffer->undostack().undo();
    EXPECT_EQ(text(buffer), "a a a\n");
    buffer->undostack().redo();
    EXPECT_EQ(text(buffer), "bb bb bb\n");
}

TEST_F(FindTest, ReplaceAllExpandsGroupReferences) {
    struct Case {
        std::string page, pattern, replacement, expected;
    };
    // In the third case group 0 is "joe@" and group 1 is "joe", which together give "joe@joe". In
    // the fourth, "x1" fills only group 1 and gives "[1]", while "y" fills neither group and gives
    // "[]". In the last, the raw template holds a backslash and a "t", and the page receives a
    // real tab.
    const Case cases[] = {
        {"mail joe@ and ann@ now\n", R"((\w+)@)", R"(\1)", "mail joe and ann now\n"},
        {"mail joe@ now\n", R"((?<user>\w+)@)", R"(<\g<user>>)", "mail <joe> now\n"},
        {"mail joe@ now\n", R"((\w+)@)", R"(\g<0>\g<1>)", "mail joe@joe now\n"},
        {"x1 y\n", R"(x(\d)|y(z)?)", R"([\1\2])", "[1] []\n"},  // a group not taking part is empty
        {"a b\n", R"(a)", R"(1\t2)", "1\t2 b\n"},
    };
    for (const auto& c : cases) {
        auto buffer = load(c.page);
        EXPECT_TRUE(buffer->find().find_replace_all(FindQuery(c.pattern, SEARCH_REGEX), c.replacement)) << c.pattern;
        EXPECT_EQ(text(buffer), c.expected) << c.pattern;
    }
    // Without the regular-expression flag the replacement is literal.
    auto buffer = load("a@ b\n");
    // The plain query inserts the two characters backslash and "1"; the pattern has no group to
    // refer to.
    buffer->find().find_replace_all(FindQuery("a@"), R"(\1)");
    EXPECT_EQ(text(buffer), "\\1 b\n");
}

TEST_F(FindTest, BadReplacementTemplateIsInsertedLiterally) {
    LogCapture capture;
    auto buffer = load("joe@ x\n");
    // The pattern has one group, so a reference to group 5 cannot be expanded. The match "joe@" is
    // still replaced, with the template text as it stands, and the call still reports success.
    EXPECT_TRUE(buffer->find().find_replace_all(FindQuery(R"((\w+)@)", SEARCH_REGEX), R"(\5)"));
    EXPECT_EQ(text(buffer), "\\5 x\n");
}

TEST_F(FindTest, EmptyMatchesReplaceOncePerLine) {
    auto buffer = load("one\ntwo\nthree\n");
    // "^" matches without taking up a character, so the walk has to move on by itself after each
    // replacement or it would meet the same line start again. The empty line after the last
    // newline gets no "> ".
    EXPECT_TRUE(buffer->find().find_replace_all(FindQuery("^", SEARCH_REGEX), "> "));
    EXPECT_EQ(text(buffer), "> one\n> two\n> three\n");
}

TEST_F(FindTest, LoneMatchIsFoundAgainWithWrap) {
    // A match of a single character is tried as well, since there the step past the match start
    // already reaches the match end.
    for (const std::string word : {"abc", "b"}) {
        auto buffer = load("xx " + word + " yy\n");
        FindQuery query(word);
        ASSERT_TRUE(buffer->find().find_next(query)) << word;
        // "xx " takes offsets 0 to 2, so "abc" is expected at 3 to 6 and "b" at 3 to 4.
        const std::pair<int, int> expected{3, 3 + static_cast<int>(word.size())};
        EXPECT_EQ(selection(buffer), expected);
        EXPECT_TRUE(buffer->find().find_has_active_match());
        // The search leaves the current match, wraps round and lands on the same range; that
        // counts as found and the match stays active.
        EXPECT_TRUE(buffer->find().find_next(query)) << word;
        EXPECT_EQ(selection(buffer), expected);
        EXPECT_TRUE(buffer->find().find_has_active_match());
        // Without wrap there is nothing further.
        EXPECT_FALSE(buffer->find().find_next(query, false)) << word;
        // The failed search just before must not spoil this one, which wraps backwards to the same
        // match.
        EXPECT_TRUE(buffer->find().find_previous(query)) << word;
        EXPECT_EQ(selection(buffer), expected);
    }
}

TEST_F(FindTest, NextAndPreviousWalkTheMatches) {
    auto buffer = load("foo bar foo bar foo\n");
    FindQuery query("foo");
    std::vector<int> starts;
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(buffer->find().find_next(query));
        starts.push_back(selection(buffer).first);
    }
    // The matches start at 0, 8 and 16. The first search takes the one right at the cursor, and
    // the fourth wraps to the start.
    EXPECT_EQ(starts, (std::vector<int>{0, 8, 16, 0}));
    ASSERT_TRUE(buffer->find().find_previous(query));
    EXPECT_EQ(selection(buffer).first, 16);
    ASSERT_TRUE(buffer->find().find_previous(query));
    EXPECT_EQ(selection(buffer).first, 8);
}

TEST_F(FindTest, WholeWordSkipsTheWordAtTheCursor) {
    auto buffer = load("foo bar foobar foo\n");
    FindQuery query("foo", SEARCH_WHOLE_WORD);
    // Offset 1 lies inside the first "foo", so the search begins behind that word's start. The
    // "foo" at 8 is only a part of "foobar" and is passed over, which leaves 15; the next search
    // wraps to 0.
    buffer->place_cursor(buffer->get_iter_at_offset(1));
    ASSERT_TRUE(buffer->find().find_next(query));
    EXPECT_EQ(selection(buffer).first, 15);
    ASSERT_TRUE(buffer->find().find_next(query));
    EXPECT_EQ(selection(buffer).first, 0);
}

TEST_F(FindTest, EmptyTextFindsNothing) {
    // This buffer never gets a parse tree, so the calls run on a buffer without text.
    auto buffer = TextBuffer::create(nullptr, nullptr);
    EXPECT_FALSE(buffer->find().find_next(FindQuery("a")));
    EXPECT_FALSE(buffer->find().find_previous(FindQuery("a")));
    EXPECT_FALSE(buffer->find().find_replace_all(FindQuery("a"), "b"));
    EXPECT_FALSE(buffer->find().find_has_active_match());
    auto other = load("some text\n");
    // In a buffer with text, an empty query and a lone "*" must both report no match, rather than
    // one at each position.
    EXPECT_FALSE(other->find().find_next(FindQuery("")));
    EXPECT_FALSE(other->find().find_next(FindQuery("*")));
}

TEST_F(FindTest, CursorMoveEndsMatchButKeepsHighlight) {
    auto buffer = load("foo bar foo\n");
    FindQuery query("foo");
    // Highlights belong to a query: the find_next() below uses the same one and therefore keeps
    // them.
    buffer->find().find_highlight_all(query);
    ASSERT_TRUE(buffer->find().find_next(query));
    EXPECT_TRUE(buffer->find().find_has_active_match());
    // Offset 5 is inside "bar". Moving there takes the match tag off the "foo" at 0 but leaves its
    // highlight tag.
    buffer->place_cursor(buffer->get_iter_at_offset(5));
    EXPECT_FALSE(buffer->find().find_has_active_match());
    EXPECT_TRUE(buffer->get_iter_at_offset(0).has_tag(buffer->find_highlight_tag()));
    EXPECT_FALSE(buffer->get_iter_at_offset(0).has_tag(buffer->find_match_tag()));
    // The next find goes on from the new cursor.
    ASSERT_TRUE(buffer->find().find_next(query));
    EXPECT_EQ(selection(buffer).first, 8);
    EXPECT_TRUE(buffer->get_iter_at_offset(0).has_tag(buffer->find_highlight_tag()));
    // Another query drops every highlight first.
    ASSERT_TRUE(buffer->find().find_next(FindQuery("bar")));
    EXPECT_FALSE(buffer->get_iter_at_offset(0).has_tag(buffer->find_highlight_tag()));
}

TEST_F(FindTest, ReplaceAtCursor) {
    auto buffer = load("foo bar foo\n");
    FindQuery query("foo");
    buffer->place_cursor(buffer->get_iter_at_offset(1));
    // The cursor stands inside a "foo", but no find has selected it, so nothing is replaced. A
    // replace at the cursor needs a find before it.
    EXPECT_FALSE(buffer->find().find_replace_at_cursor(query, "x"));
    EXPECT_EQ(text(buffer), "foo bar foo\n");
    ASSERT_TRUE(buffer->find().find_next(query));
    ASSERT_TRUE(buffer->find().find_replace_at_cursor(query, "quux"));
    EXPECT_EQ(text(buffer), "foo bar quux\n");
    // The selection covers the inserted text: "quux" has four characters and runs from 8 to 12.
    EXPECT_EQ(selection(buffer), (std::pair<int, int>{8, 12}));
}

TEST_F(FindTest, FindMarksAreNeverPartOfThePage) {
    auto buffer = load("foo **bar** foo [[link]]\n");
    // Taken before any mark is set, so the two comparisons below show that neither marking nor
    // clearing changes the dumped page.
    const std::string before = dumped(buffer);
    FindQuery query("foo|bar|link");
    buffer->find().find_highlight_all(query);
    ASSERT_TRUE(buffer->find().find_next(query));
    EXPECT_TRUE(buffer->get_iter_at_offset(0).has_tag(buffer->find_match_tag()));
    EXPECT_EQ(dumped(buffer), before);
    EXPECT_FALSE(buffer->get_modified());
    EXPECT_TRUE(quenzo_tag_of(buffer->find_match_tag()).empty());
    EXPECT_TRUE(quenzo_tag_of(buffer->find_highlight_tag()).empty());
    buffer->find().find_clear();
    EXPECT_FALSE(buffer->get_iter_at_offset(0).has_tag(buffer->find_highlight_tag()));
    EXPECT_EQ(dumped(buffer), before);
}

// ---- objects ---------------------------------------------------------------------

// A model that decides by itself whether it matches.
class WordModel : public InsertedObjectModel, public PluginInsertedObjectFindMixin::SimpleMatch {
public:
    explicit WordModel(std::string word) : word_(std::move(word)) {}
    // The answer is only yes or no and carries no position, so the object can be no more than one
    // step of a walk.
    bool find_simple_match(const FindQuery& query) override { return query.regex.contains(word_); }

private:
    std::string word_;
};

// Wraps a model in the find interface of an embedded object. The lambda holds its own shared
// pointer, so the model lives as long as the callback. Whether the object is one unit depends on
// the model: a WordModel is, while a NestedModel is walked match by match.
PluginInsertedObjectFindMixin atomic_object(const std::shared_ptr<InsertedObjectModel>& model) {
    return PluginInsertedObjectFindMixin({[model] { return model; }, [] { return nullptr; }, {}});
}

TEST_F(FindTest, AtomicObjectIsOneUnit) {
    auto object = atomic_object(std::make_shared<WordModel>("table"));
    using M = PluginInsertedObjectFindMixin;
    FindQuery query("table");
    EXPECT_TRUE(object.find_next(query));
    EXPECT_EQ(object.find_state(), M::FIND_HAS_MATCH);
    EXPECT_TRUE(object.find_has_active_match());
    // The next step moves past it.
    EXPECT_FALSE(object.find_next(query));
    EXPECT_EQ(object.find_state(), 0);
    object.find_highlight_all(query);
    EXPECT_EQ(object.find_state(), M::FIND_HAS_HIGHLIGHT);
    // Entering again from the other side sets the match bit beside the highlight bit; the two are
    // independent.
    EXPECT_TRUE(object.find_previous(query));
    EXPECT_EQ(object.find_state(), M::FIND_HAS_MATCH | M::FIND_HAS_HIGHLIGHT);
    // Both replace calls return false although the object matches, because its content cannot be
    // replaced.
    EXPECT_FALSE(object.find_replace_all(query, "x"));
    EXPECT_FALSE(object.find_replace_at_cursor(query, "x"));
    // A query that does not match takes away the match and also the highlight left by the earlier
    // query.
    EXPECT_FALSE(object.find_next(FindQuery("other")));
    EXPECT_EQ(object.find_state(), 0);
    // Sets a match first, so that find_clear() has something to remove.
    object.find_next(query);
    object.find_clear();
    EXPECT_EQ(object.find_state(), 0);
}

TEST_F(FindTest, WalkGoesOverObjectsInDocumentOrder) {
    auto buffer = Gtk::TextBuffer::create();
    buffer->set_text("a x ");
    auto anchor = buffer->create_child_anchor(buffer->end());
    buffer->insert(buffer->end(), " a\n");
    auto object = atomic_object(std::make_shared<WordModel>("a"));
    // The callback tells the walk what is at a position: a default ObjectAt where there is plain
    // text, and the object where the iterator stands on a child anchor.
    TextBufferFindMixin find(*buffer.operator->(), buffer->create_tag(), buffer->create_tag(), [&](const Gtk::TextIter& iter) {
        TextBufferFindMixin::ObjectAt at;
        if (iter.get_child_anchor()) at = {true, &object};
        return at;
    });
    FindQuery query("a");
    std::vector<int> cursors;
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(find.find_next(query));
        cursors.push_back(buffer->get_iter_at_mark(buffer->get_insert()).get_offset());
        EXPECT_EQ(object.find_has_active_match(), i == 1);
    }
    // "a x " fills offsets 0 to 3, the anchor takes 4 and the last "a" is at 6. The object is
    // active only on the second step, and the walk then wraps to 0.
    EXPECT_EQ(cursors, (std::vector<int>{0, 4, 6, 0}));
    // Replacing never changes the object.
    EXPECT_TRUE(find.find_replace_all(query, "b"));
    // get_slice() puts a placeholder character where the anchor sits, while get_text() leaves it
    // out, so this also shows that the anchor survived.
    EXPECT_EQ(buffer->get_slice(buffer->begin(), buffer->end(), true), "b x \xEF\xBF\xBC b\n");
}

// A nested buffer, as in a code block: the walk goes through its matches.
class NestedModel : public InsertedObjectModel, public TextBufferFindMixin {
public:
    // Base classes are built before members, so the mixin must take the buffer from the parameter;
    // buffer_ does not exist yet at that point.
    explicit NestedModel(const Glib::RefPtr<Gtk::TextBuffer>& buffer)
        : TextBufferFindMixin(*buffer.operator->(), buffer->create_tag(), buffer->create_tag()), buffer_(buffer) {}
    int cursor() const { return buffer_->get_iter_at_mark(buffer_->get_insert()).get_offset(); }

private:
    Glib::RefPtr<Gtk::TextBuffer> buffer_;
};

TEST_F(FindTest, WalkGoesThroughNestedBuffers) {
    auto inner = Gtk::TextBuffer::create();
    inner->set_text("a b a");
    auto model = std::make_shared<NestedModel>(inner);
    auto object = atomic_object(model);
    auto buffer = Gtk::TextBuffer::create();
    buffer->set_text("a ");
    buffer->create_child_anchor(buffer->end());
    buffer->insert(buffer->end(), " a\n");
    TextBufferFindMixin find(*buffer.operator->(), buffer->create_tag(), buffer->create_tag(),
                             [&](const Gtk::TextIter& iter) {
                                 TextBufferFindMixin::ObjectAt at;
                                 if (iter.get_child_anchor()) at = {true, &object};
                                 return at;
                             });
    FindQuery query("a");
    // Folds both cursors into one number. The anchor is at outer offset 2, so there the inner
    // cursor plus 100 is reported: the inner matches at 0 and 4 read as 100 and 104.
    auto where = [&] {
        const int outer = buffer->get_iter_at_mark(buffer->get_insert()).get_offset();
        return outer == 2 ? 100 + model->cursor() : outer;
    };
    std::vector<int> forward;
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(find.find_next(query));
        forward.push_back(where());
    }
    EXPECT_EQ(forward, (std::vector<int>{0, 100, 104, 4}));
    std::vector<int> backward;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(find.find_previous(query));
        // Going backwards, the outer cursor may stand just behind the anchor, at 3, which also
        // counts as inside the object. The walk enters from the end, so 104 comes before 100.
        backward.push_back(buffer->get_iter_at_mark(buffer->get_insert()).get_offset() == 3 ? 100 + model->cursor()
                                                                                            : where());
    }
    EXPECT_EQ(backward, (std::vector<int>{104, 100, 0}));
}

}  // namespace
}  // namespace quenzo::gui
