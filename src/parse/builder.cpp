/*
 * Reads attributes with fallbacks for missing or unfit values, and gathers text on its way to
 * another builder. BuilderTextBuffer holds pieces of text until a tag arrives, then sends them on
 * as one call ahead of that tag, so the target sees the same order with fewer text calls. Text
 * after the last tag stays in the buffer until flush() is called.
 */
#include "parse/builder.h"

#include <algorithm>
#include <charconv>

#include "base/strings.h"

namespace quenzo {

std::string attrib_text(const Attributes& attrib, std::string_view name) {
    const Value& value = attrib.get(name);
    return value.is_null() ? std::string() : value.to_string();
}

// A double loses its fraction, and a string counts only when the whole of it, after stripping, is
// a number: " 12 " gives 12, while "12px", an empty string or a number too large for the type
// gives the fallback.
long long attrib_int(const Attributes& attrib, std::string_view name, long long fallback) {
    const Value& value = attrib.get(name);
    if (value.is_int()) return value.as_int();
    if (value.is_double()) return static_cast<long long>(value.as_double());
    if (!value.is_string()) return fallback;
    std::string text = strip(value.as_string());
    long long result = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), result);
    if (ec != std::errc() || ptr != text.data() + text.size() || text.empty()) return fallback;
    return result;
}

bool has_attrib(const Attributes& attrib, std::string_view name) {
    const Value* value = attrib.find(name);
    return value && !value->is_null();
}

// The pointers lead into attrib itself, which must outlive the result and stay unchanged while it
// is used.
std::vector<const Attributes::Entry*> sorted_attributes(const Attributes& attrib) {
    std::vector<const Attributes::Entry*> entries;
    entries.reserve(attrib.size());
    for (const auto& entry : attrib) entries.push_back(&entry);
    std::sort(entries.begin(), entries.end(),
              [](const auto* a, const auto* b) { return a->first < b->first; });
    return entries;
}

void Builder::do_append(std::string_view tag, std::optional<Attributes> attrib,
                        std::string_view text) {
    start(tag, std::move(attrib));
    if (!text.empty()) this->text(text);
    end(tag);
}

std::string BuilderTextBuffer::get_text() const { return join(buffer_, ""); }

void BuilderTextBuffer::set_text(std::string text) {
    buffer_.clear();
    buffer_.push_back(std::move(text));
}

void BuilderTextBuffer::flush() {
    std::string text = get_text();
    // Emptied before the target is called, so text is not sent a second time if that call throws.
    buffer_.clear();
    if (!text.empty()) target_.text(text);
}

void BuilderTextBuffer::do_start(std::string_view tag, std::optional<Attributes> attrib) {
    if (!buffer_.empty()) flush();
    target_.start(tag, std::move(attrib));
}

void BuilderTextBuffer::do_text(std::string_view text) { buffer_.emplace_back(text); }

void BuilderTextBuffer::do_end(std::string_view tag) {
    if (!buffer_.empty()) flush();
    target_.end(tag);
}

void BuilderTextBuffer::do_append(std::string_view tag, std::optional<Attributes> attrib,
                                  std::string_view text) {
    // The held text stands before this element and has to reach the target first.
    if (!buffer_.empty()) flush();
    target_.append(tag, std::move(attrib), text);
}

}  // namespace quenzo
