/*
 * Checks sort keys that order texts as people expect, and the sorts built on them. A key comes
 * from stripped, normalized, lower-cased text with its numbers padded by zeros, written out in
 * hex. The fixture sets the collation for each test and restores the old one afterwards, since the
 * locale belongs to the whole process.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

#include "base/natural_sort.h"

namespace quenzo {
namespace {

// Under the POSIX collation the transform leaves the text unchanged, so the
// keys can be written out.
class PosixCollation : public ::testing::Test {
protected:
    void SetUp() override {
        // Copied into a string because the returned pointer may no longer be good after the next
        // setlocale call.
        saved_ = std::setlocale(LC_COLLATE, nullptr);
        ASSERT_NE(std::setlocale(LC_COLLATE, "POSIX"), nullptr);
    }
    void TearDown() override { std::setlocale(LC_COLLATE, saved_.c_str()); }

private:
    std::string saved_;
};

TEST_F(PosixCollation, KeysOfKnownTexts) {
    struct Case {
        const char* text;
        const char* key;
    };
    // "Page 10" becomes "page 00010": 70 61 67 65 20, then 30 30 30 31 30. A code takes at least
    // two hex digits and more when it needs them.
    const Case cases[] = {
        {"abc", "616263"},
        {" Abc ", "616263"},
        {"Page 10", "70616765203030303130"},
        {"page 9", "70616765203030303039"},
        {"x007", "783030303037"},
        {"page123456", "70616765313233343536"},
        {"", ""},
        {" \t\n", ""},
        {"A\u0301", "e1"},                     // NFC first, then lower case
        {"\u0661\u0662", "3030303132"},        // Arabic-Indic digits: the number 12
        {"0", "3030303030"},
        {"a\u00a0", "61"},                     // no-break space is stripped too
        {"\u0130", "69307"},                   // full lower-case mapping
        {"\u03a3\u0391\u03a3", "3c33b13c2"},   // final sigma at the word's end
        {"\u4e2d", "4e2d"},                    // codes above 0xff keep all digits
    };
    for (const auto& c : cases) EXPECT_EQ(natural_sort_key(c.text), c.key) << "text: " << c.text;
}

TEST_F(PosixCollation, PaddingWidthIsAMinimum) {
    // At width 2 the 1 becomes "01", while 123 is already longer and is not cut.
    EXPECT_EQ(natural_sort_key("a1", 2), "613031");
    EXPECT_EQ(natural_sort_key("a123", 2), "61313233");
}

TEST_F(PosixCollation, EmbeddedNulIsKept) {
    EXPECT_EQ(natural_sort_key(std::string("a\0b", 3)), "610062");
}

TEST_F(PosixCollation, NumbersSortByValueUpToTheWidth) {
    EXPECT_LT(natural_sort_key("page 9"), natural_sort_key("Page 10"));
    // Six digits exceed the default width of five, so the texts are compared digit by digit and
    // "1" comes before "9", although the number is larger.
    EXPECT_LT(natural_sort_key("a100000"), natural_sort_key("a99999"));
}

TEST_F(PosixCollation, SortBreaksTiesByPlainText) {
    // Both texts have the same key, so the plain text decides, and "F" comes before "f" in byte
    // order.
    EXPECT_EQ(natural_sorted({"foo", "Foo"}), (std::vector<std::string>{"Foo", "foo"}));
    EXPECT_EQ(natural_sorted({"page 10", "Page 9", "page 1", "Page 1"}),
              (std::vector<std::string>{"Page 1", "page 1", "Page 9", "page 10"}));
}

TEST_F(PosixCollation, SortWithKeyFunctionIsStable) {
    struct Item {
        std::string name;
        int id;
    };
    std::vector<Item> items{{"b2", 1}, {"a10", 2}, {"b2", 3}, {"a9", 4}};
    natural_sort(items, [](const Item& i) { return i.name; });
    std::vector<int> ids;
    for (const auto& i : items) ids.push_back(i.id);
    // a9 precedes a10 by value. The two b2 items have equal keys and keep their input order, 1
    // before 3.
    EXPECT_EQ(ids, (std::vector<int>{4, 2, 1, 3}));
}

}  // namespace
}  // namespace quenzo
