/*
 * Checks how page names and the links to them are parsed, cleaned, compared and written back. Path
 * holds an absolute name and answers questions about its place in the tree, with a strict check
 * and a lenient cleaning beside it. HRef adds to a name how it is to be resolved and an optional
 * anchor, and its parser reports names it cannot use with the same error as the cleaning. The last
 * tests go from single names to collections: the links found in a parse tree, and the shortest
 * labels that tell a list of pages apart.
 */
#include <gtest/gtest.h>

#include <unordered_set>

#include "notebook/path.h"
#include "parse/assertion.h"
#include "parse/parsetree.h"

namespace quenzo {
namespace {

TEST(Path, RootAndDerivedValues) {
    for (const char* root_name : {"", ":", "::"}) {
        Path root(root_name);
        EXPECT_TRUE(root.isroot());
        EXPECT_EQ(root.basename(), "");
        EXPECT_EQ(root.namespace_(), "");
        // The root has one empty part, not an empty list, and parents() gives the root itself
        // although parent() gives nothing.
        EXPECT_EQ(root.parts(), (std::vector<std::string>{""}));
        EXPECT_FALSE(root.parent());
        EXPECT_EQ(root.parents(), (std::vector<Path>{Path()}));
    }
    Path path(":A:B:C:");
    EXPECT_EQ(path.name(), "A:B:C");
    EXPECT_EQ(path.basename(), "C");
    EXPECT_EQ(path.namespace_(), "A:B");
    EXPECT_EQ(path.parent(), Path("A:B"));
    // Nearest parent first, ending with the root.
    EXPECT_EQ(path.parents(), (std::vector<Path>{Path("A:B"), Path("A"), Path()}));
    EXPECT_EQ(Path("A").parent(), Path());
    EXPECT_EQ(Path().child("A"), Path("A"));
    EXPECT_EQ(Path("A") + "B", Path("A:B"));
    EXPECT_EQ(Path(std::vector<std::string>{"A", "B"}), Path("A:B"));
    EXPECT_NE(Path("a"), Path("A"));
}

TEST(Path, HashesByName) {
    // Outer colons are dropped before hashing, so the first two are one entry.
    std::unordered_set<Path> set{Path("A:B"), Path(":A:B"), Path("C")};
    EXPECT_EQ(set.size(), 2u);
    EXPECT_TRUE(set.contains(Path("A:B")));
}

TEST(Path, RelationsBetweenNames) {
    EXPECT_EQ(Path("A:B").relname(Path("A")), "B");
    EXPECT_EQ(Path("A:B").relname(Path()), "A:B");
    EXPECT_THROW(Path("A").relname(Path("A")), std::invalid_argument);
    // A shared prefix is not enough: "AB" starts with "A", but no colon follows, so it is not
    // below "A".
    EXPECT_THROW(Path("AB").relname(Path("A")), std::invalid_argument);
    EXPECT_FALSE(Path("AB").ischild(Path("A")));
    EXPECT_TRUE(Path("A:B").ischild(Path("A")));
    // The root counts as its own child, unlike other pages such as "A" in the next check.
    EXPECT_TRUE(Path().ischild(Path()));
    EXPECT_FALSE(Path("A").ischild(Path("A")));
    // Unlike ischild(), match_namespace() accepts the page itself.
    EXPECT_TRUE(Path("A").match_namespace(Path("A")));
    EXPECT_TRUE(Path("A:B").match_namespace(Path("A")));
    EXPECT_FALSE(Path("AB").match_namespace(Path("A")));
    // When one path is above the other, or equal to it, that path itself is the result, not its
    // parent.
    EXPECT_EQ(Path("A:B").commonparent(Path("A")), Path("A"));
    EXPECT_EQ(Path("A:B:C").commonparent(Path("A:B:D")), Path("A:B"));
    EXPECT_EQ(Path("A:B").commonparent(Path("A:B")), Path("A:B"));
    EXPECT_EQ(Path("A").commonparent(Path("B")), Path());
}

TEST(PageName, StrictCheck) {
    // A trailing colon passes where a leading one does not. The literals with UTF-8 bytes are
    // split because a hex escape would otherwise swallow a following letter such as "c" or "e" as
    // another digit.
    for (const char* valid : {"A:", "a_b", "\xC3\x9Cn\xC3\xAF" "code:\xC3\x9Ftra\xC3\x9F" "e", "A b:C d", "1:2"})
        EXPECT_NO_THROW(Path::assertValidPageName(valid)) << valid;
    for (const char* invalid : {":A", "_a", "A:_b", "A:-b", "A::B", "A/B", "a%b", "", ":", "a?b", "a#b", "a\tb"})
        EXPECT_THROW(Path::assertValidPageName(invalid), AssertionError) << invalid;
}

TEST(PageName, AtMostAThousandLevels) {
    // A link can be written with any number of levels; no page has more
    // than a file path can hold, and every walk of a name is bounded so.
    auto levels = [](int n) {
        // Joins n parts with n - 1 colons: levels(3) is "b:b:b".
        std::string name = "b";
        for (int i = 1; i < n; ++i) name += ":b";
        return name;
    };
    EXPECT_NO_THROW(Path::assertValidPageName(levels(1000)));
    EXPECT_EQ(Path::makeValidPageName(levels(1000)), levels(1000));
    // The message cuts the name short: 40 times "b:" is its first 80 characters, then come the
    // dots. It is therefore the same for 1001 levels and for 12000.
    const std::string shown = "Page name has more than 1000 levels: " + levels(40) + ":...";
    for (int n : {1001, 12000}) {
        try {
            Path::assertValidPageName(levels(n));
            FAIL() << n;
        } catch (const AssertionError& e) {
            EXPECT_EQ(std::string(e.what()), shown);
        }
        // The outer colons of the absolute link are gone before the message is made, so both forms
        // report the same text.
        for (const std::string& link : {":" + levels(n) + ":", levels(n)}) {
            try {
                HRef::new_from_wiki_link(link);
                FAIL() << n;
            } catch (const InvalidPageNameError& e) {
                EXPECT_EQ(e.msg(), shown);
            }
        }
    }
}

TEST(PageName, Cleaning) {
    // Underscores become spaces, and characters that may not start a part are dropped from its
    // front, while a trailing space can stay: "a_:b_" gives "a :b ". Parts left empty in the
    // middle collapse, as in "a:_:b", but "a:?" keeps its colon because the "?" goes without
    // taking the separator along.
    const std::pair<const char*, const char*> cases[] = {
        {"foo_bar", "foo bar"},
        {":Foo::Bar:", "Foo:Bar"},
        {"_x", "x"},
        {"a: b", "a:b"},
        {"a:_:b", "a:b"},
        {"a?b", "ab"},
        {"Foo:_Bar_baz", "Foo:Bar baz"},
        {"a:?", "a:"},
        {"a ? :b", "a  :b"},
        {"Valid:Name", "Valid:Name"},
        {"Valid:Name:", "Valid:Name"},
        {"*Star*", "Star"},
        // Names the common links are made of, and their near neighbours
        // that the rules do change.
        {"Foo Bar:Baz_9", "Foo Bar:Baz 9"},
        {"CamelCase:lower:UPPER", "CamelCase:lower:UPPER"},
        {"9:Z", "9:Z"},
        {"a__b", "a  b"},
        {"a_:b_", "a :b "},
        {"a :b", "a :b"},
        {" a", "a"},
        {"a:b:", "a:b"},
        {"a:-b", "a:b"},
        {"a-b.c", "a-b.c"},
        {"a b\t", "a b"},
        {"a\tb", "ab"},
        {"\xC3\x9C" "ber:_\xC3\xA9t\xC3\xA9_x", "\xC3\x9C" "ber:\xC3\xA9t\xC3\xA9 x"},
        {"a\xC2\xA0" "b", "a\xC2\xA0" "b"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(Path::makeValidPageName(in), out) << in;
    // Here the colon that cleaning leaves in "a:" is gone too, since a Path holds no outer colons.
    EXPECT_EQ(Path::new_from_quenzo_config("a:?"), Path("a"));
    // Nothing is left of these names, so the message has an empty name before the bracket, hence
    // its two spaces.
    for (const char* bad : {"???", "", ":", "__"}) {
        try {
            Path::makeValidPageName(bad);
            FAIL() << bad;
        } catch (const InvalidPageNameError& e) {
            EXPECT_EQ(e.msg(), std::string("Not a valid page name:  (was: ") + bad + ")");
        }
    }
}

// `written` may differ from `text`, since writing gives the normal form: "::A::" comes back as
// ":A".
struct HRefCase {
    const char* text;
    HRef href;
    const char* written;
};

TEST(HRef, ParsingAndWriting) {
    // Anchors are lowercased with hyphens for spaces. In "++x" the first plus makes the link
    // relative and the second is cleaned away. "Foo#" parses to an empty anchor and is written
    // without the "#".
    const HRefCase cases[] = {
        {"+Child", HRef(HREF_REL_RELATIVE, "Child"), "+Child"},
        {":A:B#Some Heading", HRef(HREF_REL_ABSOLUTE, "A:B", "some-heading"), ":A:B#some-heading"},
        {"#intro", HRef(HREF_REL_FLOATING, "", "intro"), "#intro"},
        {"", HRef(HREF_REL_FLOATING, ""), ""},
        {"+a#b", HRef(HREF_REL_RELATIVE, "a", "b"), "+a#b"},
        {"::A::", HRef(HREF_REL_ABSOLUTE, "A"), ":A"},
        {"  Foo_Bar  ", HRef(HREF_REL_FLOATING, "Foo Bar"), "Foo Bar"},
        {"++x", HRef(HREF_REL_RELATIVE, "x"), "+x"},
        {"Foo#", HRef(HREF_REL_FLOATING, "Foo", ""), "Foo"},
    };
    for (const auto& c : cases) {
        HRef href = HRef::new_from_wiki_link(c.text);
        EXPECT_EQ(href, c.href) << c.text;
        EXPECT_EQ(href.to_wiki_link(), c.written) << c.text;
    }
    // A bare prefix names no page and throws, although the empty text and a lone anchor are
    // accepted above.
    EXPECT_THROW(HRef::new_from_wiki_link("+"), InvalidPageNameError);
    EXPECT_THROW(HRef::new_from_wiki_link(":"), InvalidPageNameError);
    EXPECT_NE(HRef::new_from_wiki_link(":A"), HRef::new_from_wiki_link("A"));
    EXPECT_EQ(HRef::makeValidHRefString(":foo_bar#X Y"), ":foo bar#x-y");
    EXPECT_EQ(HRef(HREF_REL_FLOATING, "A:B", "c").short_name(), "B#c");
    // An empty link has no parts at all, unlike the root Path with its one empty part.
    EXPECT_EQ(HRef(HREF_REL_FLOATING, "").parts(), std::vector<std::string>{});
}

TEST(IterHref, PageLinksOnceWithoutAnchors) {
    ParseTree tree;
    tree.fromstring(
        "<quenzo-tree><p><link href=\"Foo#a\">x</link><link href=\"Foo#b\">y</link>"
        "<link href=\"#top\">t</link><link href=\"http://x.org\">u</link><link href=\"+\">bad</link>"
        "<img src=\"i.png\" href=\"Bar\" /><img src=\"j.png\" /></p></quenzo-tree>");
    auto names = [](const std::vector<HRef>& hrefs) {
        std::vector<std::string> out;
        for (const auto& h : hrefs) out.push_back(h.to_wiki_link());
        return out;
    };
    // Without anchors both "Foo" links fold into one and "#top" has no page left to name. The web
    // address, the unusable "+" and the image without an href are left out either way.
    EXPECT_EQ(names(iter_href(tree)), (std::vector<std::string>{"Foo", "Bar"}));
    EXPECT_EQ(names(iter_href(tree, true)), (std::vector<std::string>{"Foo#a", "Foo#b", "#top", "Bar"}));
}

TEST(ShortestUniqueNames, Table) {
    auto names = [](std::vector<const char*> in) {
        std::vector<Path> paths;
        for (const char* name : in) paths.emplace_back(name);
        return shortest_unique_names(paths);
    };
    using V = std::vector<std::string>;
    EXPECT_EQ(names({"A:Foo", "B:Foo"}), (V{"A:Foo", "B:Foo"}));
    // Names grow from the right until they differ: both end in "Foo", and one more part separates
    // "B:Foo" from "Q:Foo", so "A" is not needed.
    EXPECT_EQ(names({"A:B:Foo", "Q:Foo"}), (V{"B:Foo", "Q:Foo"}));
    EXPECT_EQ(names({"Foo", "A:Foo"}), (V{"Foo", "A:Foo"}));
    // Equal paths can never be told apart, so they end at their full name; the result keeps the
    // order and the duplicates of the input.
    EXPECT_EQ(names({"X:Y:Foo", "X:Y:Foo", "Bar"}), (V{"X:Y:Foo", "X:Y:Foo", "Bar"}));
    EXPECT_EQ(names({"A:B", "C:D"}), (V{"B", "D"}));
}

}  // namespace
}  // namespace quenzo
