// Basic authentication and the error answers of the web server.

#include <gtest/gtest.h>

#include <glib.h>

#include "base/glib_ptr.h"
#include "www/basic_auth.h"
#include "www/errors.h"

namespace quenzo::www {
namespace {

std::string base64(const std::string& text) {
    return take_gchar(g_base64_encode(reinterpret_cast<const guchar*>(text.data()), text.size()));
}

TEST(BasicAuthorization, AcceptsMatchingCredentials) {
    BasicCredentials creds{"anna", "se:cr:et"};
    struct Case {
        std::string header;
        bool accepted;
    };
    // The accepted rows show that the scheme's letter case does not matter, that a tab may follow
    // it, and that the user ends at the first ":". The refused ones show that user and password
    // are compared exactly, a trailing space included, and that text without ":" or with something
    // after the base64 is no credential.
    const Case cases[] = {
        {"Basic " + base64("anna:se:cr:et"), true},  // the password may hold ":"
        {"basic " + base64("anna:se:cr:et"), true},
        {"BASIC\t" + base64("anna:se:cr:et"), true},
        {"Basic " + base64("anna:se:cr:eT"), false},
        {"Basic " + base64("Anna:se:cr:et"), false},
        {"Basic " + base64("anna:se:cr:et "), false},
        {"Basic " + base64("anna"), false},
        {"Basic " + base64(""), false},
        {"Digest " + base64("anna:se:cr:et"), false},
        {"Basic", false},
        {"Basic not*base64!", false},
        {"Basic YW5uYTpzZTpjcjpldA", false},  // padding missing
        {"Basic " + base64("anna:se:cr:et") + " extra", false},
        {"Basic " + base64("anna:\xff"), false},  // not UTF-8
        {"", false},
    };
    for (const auto& c : cases) {
        auto user = check_basic_authorization(c.header, creds);
        EXPECT_EQ(user.has_value(), c.accepted) << c.header;
        if (user) {
            EXPECT_EQ(*user, "anna");
        }
    }
    EXPECT_FALSE(check_basic_authorization(std::nullopt, creds));
}

// An empty user is a valid result here, so "accepted" must be read from the optional holding a
// value, not from the name being non-empty. ":" is the shortest text that carries both empty
// parts.
TEST(BasicAuthorization, EmptyUserAndPasswordStillNeedTheHeader) {
    BasicCredentials creds{"", ""};
    EXPECT_FALSE(check_basic_authorization(std::nullopt, creds));
    EXPECT_EQ(check_basic_authorization("Basic " + base64(":"), creds), std::optional<std::string>(""));
}

TEST(WWWErrors, StatusMessageAndText) {
    WebPageNotFoundError missing("/Projects");
    EXPECT_EQ(missing.status(), "404 Not Found");
    EXPECT_EQ(missing.text(), "404 Not Found - No such page: /Projects\n\nYou tried to open a page that does not exist.\n");

    WebPathNotValidError invalid;
    EXPECT_EQ(invalid.status(), "403 Forbidden");
    EXPECT_EQ(invalid.text(), "403 Forbidden - Invalid path\n\nThe requested path is not valid\n");

    // The arguments are message, status code and extra headers. An empty message leaves the status
    // line alone, without the " - " that joins the two in the cases above.
    WWWError refused("", "405", {{"Allow", "GET, HEAD"}});
    EXPECT_EQ(refused.text(), "405 Method Not Allowed");
    ASSERT_EQ(refused.headers().size(), 1u);
    EXPECT_EQ(refused.headers()[0].second, "GET, HEAD");

    EXPECT_EQ(WWWError("boom").msg(), "500 Internal Server Error - boom");
    // A code without a known reason phrase is rejected when the error is made, not when it is
    // sent.
    EXPECT_THROW(WWWError("x", "418"), std::invalid_argument);
}

}  // namespace
}  // namespace quenzo::www
