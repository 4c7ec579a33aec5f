/*
 * Checks a dictionary that remembers insertion order and an iterator that shows each item with its
 * neighbours. The dictionary pairs a list of entries with an index into it, and the two must stay
 * in step through erasing, copying and moving. The iterator reads one item ahead of the current
 * one, which is how it knows the next item and whether the current one is the last.
 */
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "base/moving_window.h"
#include "base/ordered_dict.h"

namespace quenzo {
namespace {

using Dict = LastDefinedOrderedDict<std::string, int>;

TEST(LastDefinedOrderedDictTest, ReassignKeepsPlaceAndReinsertGoesLast) {
    Dict d;
    d.set("b", 1);
    d.set("a", 2);
    d.set("b", 3);
    EXPECT_EQ(d.keys(), (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(d.at("b"), 3);

    EXPECT_TRUE(d.erase("b"));
    EXPECT_FALSE(d.erase("b"));
    // The key was erased, so this inserts it anew and it goes behind "a"; the assignment before
    // the erase kept its place.
    d["b"] = 4;
    EXPECT_EQ(d.keys(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(*d.get("b"), 4);
    EXPECT_EQ(d.get("zz"), nullptr);
    EXPECT_THROW(d.at("zz"), std::out_of_range);
}

TEST(LastDefinedOrderedDictTest, CopiesAreIndependent) {
    Dict d{{"x", 1}, {"y", 2}};
    // The copy needs an index into its own list; one still pointing into the original would let
    // the changes below alter `d`.
    Dict copy = d;
    copy.set("x", 10);
    copy.erase("y");
    copy.set("z", 3);
    EXPECT_EQ(d.keys(), (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(d.at("x"), 1);
    EXPECT_EQ(copy.keys(), (std::vector<std::string>{"x", "z"}));

    Dict moved = std::move(copy);
    moved.set("x", 11);  // the index must still point into the moved list
    EXPECT_EQ(moved.at("x"), 11);
    EXPECT_EQ(moved.keys(), (std::vector<std::string>{"x", "z"}));
}

TEST(MovingWindowIterTest, YieldsNeighboursAndLast) {
    std::vector<int> input{1, 2, 3};
    auto it = MovingWindowIter<int>::over(input);
    using Triple = std::tuple<std::optional<int>, std::optional<int>, std::optional<int>>;
    std::vector<Triple> windows;
    std::vector<bool> lasts;
    while (it.advance()) {
        const auto& w = it.items();
        windows.emplace_back(w.previous, w.current, w.next);
        lasts.push_back(it.last());
    }
    // The missing neighbour at either end is an empty optional, so no item value has to be set
    // aside to mean "none".
    EXPECT_EQ(windows, (std::vector<Triple>{{std::nullopt, 1, 2}, {1, 2, 3}, {2, 3, std::nullopt}}));
    EXPECT_EQ(lasts, (std::vector<bool>{false, false, true}));
    EXPECT_FALSE(it.advance());
}

TEST(MovingWindowIterTest, EmptyInputIsFinishedAtOnce) {
    std::vector<int> input;
    auto it = MovingWindowIter<int>::over(input);
    // Already true before the first advance(), because the constructor has looked for an item and
    // found none.
    EXPECT_TRUE(it.last());
    EXPECT_FALSE(it.advance());
}

TEST(MovingWindowIterTest, ReadsOneItemAhead) {
    int pulled = 0;
    MovingWindowIter<int> it([&]() -> std::optional<int> {
        if (pulled == 5) return std::nullopt;
        return ++pulled;
    });
    // The constructor pulls the first item and each advance() one more, so with item 1 current the
    // source has already given up item 2.
    EXPECT_EQ(pulled, 1);
    ASSERT_TRUE(it.advance());
    EXPECT_EQ(pulled, 2);
    EXPECT_EQ(*it.items().current, 1);
}

}  // namespace
}  // namespace quenzo
