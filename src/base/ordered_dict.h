#pragma once
// A mapping that remembers the order in which keys were first defined, so
// that configuration keys and page header fields are written back in the
// order they were read.

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <list>
#include <stdexcept>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quenzo {

// Assigning a new key appends it; assigning a present key changes its value
// in place; removing a key and assigning it again puts it at the end.
template <typename K, typename V, typename Hash = std::hash<K>>
class LastDefinedOrderedDict {
public:
    using value_type = std::pair<const K, V>;
    using iterator = typename std::list<value_type>::iterator;
    using const_iterator = typename std::list<value_type>::const_iterator;

    LastDefinedOrderedDict() = default;
    LastDefinedOrderedDict(std::initializer_list<std::pair<K, V>> items) {
        for (const auto& [k, v] : items) set(k, v);
    }
    LastDefinedOrderedDict(const LastDefinedOrderedDict& other) { *this = other; }
    LastDefinedOrderedDict(LastDefinedOrderedDict&&) noexcept = default;
    LastDefinedOrderedDict& operator=(LastDefinedOrderedDict&&) noexcept = default;
    LastDefinedOrderedDict& operator=(const LastDefinedOrderedDict& other) {
        if (this == &other) return *this;
        clear();
        for (const auto& [k, v] : other) set(k, v);
        return *this;
    }

    // Returns the entry of the key, appended with `value` when new and
    // otherwise changed in place.
    V& set(const K& key, V value) {
        auto found = index_.find(key);
        if (found != index_.end()) {
            found->second->second = std::move(value);
            return found->second->second;
        }
        items_.emplace_back(key, std::move(value));
        auto last = std::prev(items_.end());
        index_.emplace(key, last);
        return last->second;
    }

    // The value of the key, appended default-constructed when new.
    V& operator[](const K& key) {
        auto found = index_.find(key);
        if (found != index_.end()) return found->second->second;
        return set(key, V{});
    }

    V& at(const K& key) {
        auto found = index_.find(key);
        if (found == index_.end()) throw std::out_of_range("no such key");
        return found->second->second;
    }
    const V& at(const K& key) const {
        auto found = index_.find(key);
        if (found == index_.end()) throw std::out_of_range("no such key");
        return found->second->second;
    }

    // Null when the key is absent.
    V* get(const K& key) {
        auto found = index_.find(key);
        return found == index_.end() ? nullptr : &found->second->second;
    }
    const V* get(const K& key) const {
        auto found = index_.find(key);
        return found == index_.end() ? nullptr : &found->second->second;
    }

    bool contains(const K& key) const { return index_.count(key) != 0; }

    // Returns whether the key was present.
    bool erase(const K& key) {
        auto found = index_.find(key);
        if (found == index_.end()) return false;
        items_.erase(found->second);
        index_.erase(found);
        return true;
    }

    void clear() {
        items_.clear();
        index_.clear();
    }

    std::size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }

    std::vector<K> keys() const {
        std::vector<K> out;
        out.reserve(items_.size());
        for (const auto& item : items_) out.push_back(item.first);
        return out;
    }

    iterator begin() { return items_.begin(); }
    iterator end() { return items_.end(); }
    const_iterator begin() const { return items_.begin(); }
    const_iterator end() const { return items_.end(); }

    // Equal when the same keys map to the same values in the same order.
    bool operator==(const LastDefinedOrderedDict& other) const { return items_ == other.items_; }

private:
    std::list<value_type> items_;
    std::unordered_map<K, iterator, Hash> index_;
};

}  // namespace quenzo
