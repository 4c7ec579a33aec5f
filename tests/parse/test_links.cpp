/*
 * Checks how a link text is classified, and how addresses are found in running text.
 * Classification looks at the form of the text alone and gives a type name, with "page" when no
 * other rule fits. Finding comes in two kinds: a newer matcher that trims what follows an address,
 * and an older expression with simpler rules for where one ends. Helpers that complete or convert
 * an address are tested to leave other texts untouched.
 */
#include <gtest/gtest.h>

#include <optional>

#include "parse/links.h"

namespace quenzo {
namespace {

struct LinkTypeCase {
    const char* link;
    const char* type;
};

// The order of the rules matters: lower-case "quenzo+file:" is caught before the general scheme
// rule, while "Quenzo+file:" falls to that rule, which gives back the scheme as written. Small
// differences decide elsewhere: an address without a dot in its host is a page, as is "mid:"
// without an @. A space before the question mark rules out an interwiki link, one after it does
// not.
TEST(LinkType, FirstMatchingRuleWins) {
    const LinkTypeCase cases[] = {
        {"quenzo+file:///home/user/notebook", "notebook"},
        {"Quenzo+file:///x", "Quenzo+file"},
        {"http://example.com", "http"},
        {"HTTPS://example.com", "HTTPS"},
        {"ssh+svn://host/repo", "ssh+svn"},
        {"file:///home/user/x.txt", "file"},
        {"file:/home/user/x.txt", "file"},
        {"mailto:someone@example.com", "mailto"},
        {"someone@example.com", "mailto"},
        {"someone@example.com?subject=hi", "mailto"},
        {"someone@localhost", "page"},
        {"www.example.com", "http"},
        {"www.example", "page"},
        {"mid:12345@example.com", "mid"},
        {"cid:part1@example.com", "cid"},
        {"mid:12345", "page"},
        {"\\\\host\\share\\file", "smb"},
        {"smb://host/share", "smb"},
        {"/home/user", "file"},
        {"./file.pdf", "file"},
        {"../file.pdf", "file"},
        {".\\file.pdf", "file"},
        {"~/file.pdf", "file"},
        {"~user\\x", "file"},
        {"C:\\Windows", "file"},
        {"C:/Windows", "page"},
        {"wp?Main Page", "interwiki"},
        {"Foo:Bar", "page"},
        {"+Child", "page"},
        {":Root", "page"},
        {"#anchor", "page"},
        {"Foo", "page"},
        {"Café:Menü", "page"},
        {"Page 1.2", "page"},
        {"Notes?", "interwiki"},
        {"Is it?", "page"},
        {"", "page"},
    };
    for (const auto& c : cases) EXPECT_EQ(link_type(c.link), c.type) << c.link;
}

// An interwiki link counts as a wiki link. The scheme can be one the text does not spell out, as
// mailto for a bare mail address, and it needs no slashes after the colon.
TEST(LinkType, WikiLinksAndSchemes) {
    EXPECT_TRUE(is_wiki_link("Foo:Bar"));
    EXPECT_TRUE(is_wiki_link("wp?Page"));
    EXPECT_FALSE(is_wiki_link("http://x.org"));
    EXPECT_EQ(uri_scheme("a@b.org"), std::optional<std::string>("mailto"));
    EXPECT_EQ(uri_scheme("news:comp.lang"), std::optional<std::string>("news"));
    EXPECT_EQ(uri_scheme("Foo"), std::nullopt);
}

// Bare web addresses open on the web, as the editor opens them.
TEST(LinkType, WebAddressesGetTheirScheme) {
    // Only the scheme is put in front; the space in the path is not encoded here.
    EXPECT_EQ(web_address_url("www.example.org"), "http://www.example.org");
    EXPECT_EQ(web_address_url("www.example.org/a b?c"), "http://www.example.org/a b?c");
    for (const char* kept : {"https://www.example.org", "http://x.org", "wwwx.org", "www", "Page", "./www.x.org"})
        EXPECT_EQ(web_address_url(kept), kept);
}

struct MatchUrlCase {
    const char* text;
    std::optional<std::string> link;
};

// A match has to begin at the start of the text, so a leading space gives none. Closing brackets
// are kept only while they are balanced: "Foo_(bar))" loses just the last one. A trailing entity
// such as "&amp;" is dropped whole, a lone semicolon by itself. An underscore is refused in the
// last two parts of a www host, yet allowed in an earlier one.
TEST(MatchUrlLink, AutolinkTrimming) {
    const MatchUrlCase cases[] = {
        {"http://example.com", "http://example.com"},
        {"http://example.com.", "http://example.com"},
        {"http://example.com, and more", "http://example.com"},
        {"https://en.wikipedia.org/wiki/Foo_(bar)", "https://en.wikipedia.org/wiki/Foo_(bar)"},
        {"https://en.wikipedia.org/wiki/Foo_(bar))", "https://en.wikipedia.org/wiki/Foo_(bar)"},
        {"http://example.com/x)", "http://example.com/x"},
        {"http://example.com/?q=1&amp;", "http://example.com/?q=1"},
        {"http://example.com/a;", "http://example.com/a"},
        {"http://example.com/path?!\"'", "http://example.com/path"},
        {"www.example.com/path", "www.example.com/path"},
        {"www.exa_mple.com", std::nullopt},
        {"www.example.co_m", std::nullopt},
        {"www.ex_ample.example.com", "www.ex_ample.example.com"},
        {"http://a<b", "http://a"},
        {"__http://example.com", std::nullopt},
        {"file:///home/user/x.txt", "file:///home/user/x.txt"},
        {"file:/x.txt'", "file:/x.txt"},
        {"foo@example.com", "foo@example.com"},
        {"mailto:foo@example.com.", "mailto:foo@example.com"},
        {"foo@example.com__", "foo@example.com"},
        {"foo@example.com-", std::nullopt},
        {"foo@example.co_", std::nullopt},
        {"foo.bar+baz@example.com text", "foo.bar+baz@example.com"},
        {"__foo@example.com", std::nullopt},
        {"no link here", std::nullopt},
        {" http://example.com", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(match_url_link(c.text), c.link) << c.text;
}

// Trimming makes the match shorter than the text when a dot follows, so such a text is not a link
// as a whole.
TEST(MatchUrlLink, IsUrlLinkNeedsWholeText) {
    EXPECT_TRUE(is_url_link("http://example.com/x"));
    EXPECT_FALSE(is_url_link("http://example.com/x."));
    EXPECT_FALSE(is_url_link("Foo:Bar"));
}

TEST(UrlLinkRe, StartsAtWordBoundaryOnly) {
    auto m = url_link_re().search("see xhttp://a.b and http://c.d");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->str(0), "xhttp://a.b");
    // The search starts at the h, but the underscore before that offset still counts as a word
    // character and blocks the match.
    EXPECT_FALSE(url_link_re().search("foo_http://a.b", 4));
}

// Punctuation after the address is given back: of "x[1])." the closing square bracket stays and
// the round one and the dot go.
TEST(OldUrlLinkRe, StopsAtWordCharacterOrSlash) {
    const std::pair<const char*, const char*> cases[] = {
        {"See http://example.com/page.", "http://example.com/page"},
        {"See http://example.com/dir/.", "http://example.com/dir/"},
        {"go to ftp://host/x[1]).", "ftp://host/x[1]"},
        {"mail mailto:foo@bar.com, now", "mailto:foo@bar.com"},
        {"mail foo@bar.com.", "foo@bar.com"},
        {"(xy://a)", "xy://a"},
    };
    for (const auto& [text, link] : cases) {
        auto m = old_url_link_re().search(text);
        ASSERT_TRUE(m) << text;
        EXPECT_EQ(m->str(0), link) << text;
    }
    EXPECT_FALSE(old_url_link_re().search("no links in here"));
    EXPECT_FALSE(old_url_link_re().search("a one-letter scheme x://a"));
}

// Backslashes become slashes and the space is percent-encoded; a text that is not a share path is
// returned unchanged.
TEST(NormalizeWin32Share, UnixFormUsesSmbUrl) {
    EXPECT_EQ(normalize_win32_share("\\\\host\\share\\my file"), "smb://host/share/my%20file");
    EXPECT_EQ(normalize_win32_share("smb://host/share"), "smb://host/share");
    EXPECT_EQ(normalize_win32_share("Foo"), "Foo");
}

}  // namespace
}  // namespace quenzo
