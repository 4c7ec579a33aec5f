#pragma once
// Shared pieces of the libFuzzer targets: input slicing, quiet logging and
// property checks that stop the run with a readable report.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "base/log.h"

namespace quenzo::fuzz {

// Reads a fuzz input front to back: small numbers for choices, then texts.
class FuzzInput {
public:
    FuzzInput(const std::uint8_t* data, std::size_t size)
        : data_(reinterpret_cast<const char*>(data), size) {}

    // One byte (0 when the input is used up).
    std::uint8_t byte() {
        if (data_.empty()) return 0;
        auto b = static_cast<std::uint8_t>(data_.front());
        data_.remove_prefix(1);
        return b;
    }
    // Text up to the next NUL byte (which is consumed), or the rest.
    std::string_view text() {
        auto nul = data_.find('\0');
        std::string_view piece = data_.substr(0, nul);
        data_.remove_prefix(nul == std::string_view::npos ? data_.size() : nul + 1);
        return piece;
    }
    std::string_view rest() {
        std::string_view piece = data_;
        data_ = {};
        return piece;
    }
    bool empty() const { return data_.empty(); }

private:
    std::string_view data_;
};

bool is_valid_utf8(std::string_view text);

// The input as text when it is UTF-8, as every reader that sits behind the
// file layer or a text entry gets it; nullopt otherwise.
inline std::optional<std::string_view> utf8_text(std::string_view text) {
    if (!is_valid_utf8(text)) return std::nullopt;
    return text;
}
inline std::optional<std::string_view> utf8_text(const std::uint8_t* data, std::size_t size) {
    return utf8_text(std::string_view(reinterpret_cast<const char*>(data), size));
}

// Reports a broken property with the texts that show it, then aborts so
// that libFuzzer saves the input.
[[noreturn]] void property_failed(const char* what, std::string_view expected, std::string_view actual);

inline void check_equal(const char* what, std::string_view expected, std::string_view actual) {
    if (expected != actual) property_failed(what, expected, actual);
}

}  // namespace quenzo::fuzz
