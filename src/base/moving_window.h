#pragma once
// Walks a sequence showing each item with its neighbours, reading one item
// ahead of what it has shown (the template loop fills its loop variables
// from the window and from `last`).

#include <functional>
#include <iterator>
#include <optional>
#include <utility>

namespace quenzo {

template <typename T>
class MovingWindowIter {
public:
    // Yields the next input item, or nothing when the input is exhausted.
    using Source = std::function<std::optional<T>()>;

    struct Window {
        std::optional<T> previous;
        std::optional<T> current;
        std::optional<T> next;
    };

    // Takes the first item at once; an empty input is finished and `last`.
    explicit MovingWindowIter(Source source) : source_(std::move(source)) {
        ahead_ = source_();
        last_ = !ahead_.has_value();
    }

    // Over a container (or any range) that outlives the iterator.
    template <typename Range>
    static MovingWindowIter over(const Range& range) {
        auto it = std::begin(range);
        auto end = std::end(range);
        return MovingWindowIter([it, end]() mutable -> std::optional<T> {
            if (it == end) return std::nullopt;
            return T(*it++);
        });
    }

    // Moves to the next window; false when the input is finished.
    bool advance() {
        if (!ahead_) return false;
        items_.previous = std::move(items_.current);
        items_.current = std::move(ahead_);
        ahead_ = source_();
        items_.next = ahead_;
        last_ = !ahead_.has_value();
        return true;
    }

    // The window last yielded: (previous, current, next).
    const Window& items() const { return items_; }
    // True when the item last yielded is the final one.
    bool last() const { return last_; }

private:
    Source source_;
    std::optional<T> ahead_;
    Window items_;
    bool last_ = false;
};

}  // namespace quenzo
