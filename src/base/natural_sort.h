#pragma once
// Natural ordering of page names and tags: numbers compare by value, case
// is ignored and the collation locale decides the rest. The index stores
// these keys, so their exact form is part of the index format.

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace quenzo {

// The sort key of a text, as lower-case hexadecimal digits: white space at
// both ends dropped, NFC, every run of decimal digits (any script) written
// as an ASCII number of at least `numeric_padding` digits, full lower-case
// mapping, then wcsxfrm() under the current collation locale. Keys compare
// as plain text; keys made under different collation locales do not mix.
std::string natural_sort_key(std::string_view text, int numeric_padding = 5);

// Sorts in place by (natural sort key, text), where text is what `key`
// returns for the item; equal pairs keep their order.
template <typename T, typename KeyFn>
void natural_sort(std::vector<T>& items, KeyFn key) {
    struct Entry {
        std::string sort_key;
        std::string text;
        std::size_t index;
    };
    std::vector<Entry> entries;
    entries.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        std::string text(key(items[i]));
        entries.push_back({natural_sort_key(text), std::move(text), i});
    }
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return std::tie(a.sort_key, a.text) < std::tie(b.sort_key, b.text);
    });
    std::vector<T> sorted;
    sorted.reserve(items.size());
    for (const auto& e : entries) sorted.push_back(std::move(items[e.index]));
    items = std::move(sorted);
}

inline void natural_sort(std::vector<std::string>& items) {
    natural_sort(items, [](const std::string& s) -> const std::string& { return s; });
}

template <typename T, typename KeyFn>
std::vector<T> natural_sorted(std::vector<T> items, KeyFn key) {
    natural_sort(items, key);
    return items;
}

inline std::vector<std::string> natural_sorted(std::vector<std::string> items) {
    natural_sort(items);
    return items;
}

}  // namespace quenzo
