#pragma once
// Builder: the interface through which parsers, the editor and inserted
// objects emit content: start an element, add text, end it.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/value.h"

namespace quenzo {

// Attributes of an element, in the order they were set. Values are texts,
// except that "level", "indent" and "start" may be whole numbers; a null
// value counts as absent.
using Attributes = ValueMap;

// The text form of an attribute; "" when absent or null.
std::string attrib_text(const Attributes& attrib, std::string_view name);
// An attribute read as a whole number; the fallback when absent, null or
// not a number.
long long attrib_int(const Attributes& attrib, std::string_view name, long long fallback = 0);
// True when the attribute is present with a non-null value.
bool has_attrib(const Attributes& attrib, std::string_view name);
// The attributes sorted by name, the order of every XML writer.
std::vector<const Attributes::Entry*> sorted_attributes(const Attributes& attrib);

class Builder {
public:
    virtual ~Builder() = default;

    void start(std::string_view tag, std::optional<Attributes> attrib = std::nullopt) {
        do_start(tag, std::move(attrib));
    }
    void text(std::string_view text) { do_text(text); }
    void data(std::string_view text) { do_text(text); }
    void end(std::string_view tag) { do_end(tag); }
    // An element without nested elements in one call.
    void append(std::string_view tag, std::optional<Attributes> attrib = std::nullopt,
                std::string_view text = {}) {
        do_append(tag, std::move(attrib), text);
    }

protected:
    virtual void do_start(std::string_view tag, std::optional<Attributes> attrib) = 0;
    virtual void do_text(std::string_view text) = 0;
    virtual void do_end(std::string_view tag) = 0;
    // start, text when not empty, end.
    virtual void do_append(std::string_view tag, std::optional<Attributes> attrib,
                           std::string_view text);
};

// Holds text pieces back until the next element call (or flush()), so that
// a parser can still change the text before it reaches the target.
class BuilderTextBuffer : public Builder {
public:
    explicit BuilderTextBuffer(Builder& target) : target_(target) {}

    std::string get_text() const;
    void set_text(std::string text);
    void clear_text() { buffer_.clear(); }
    // Passes the buffered text, when not empty, to the target as one piece.
    void flush();

protected:
    void do_start(std::string_view tag, std::optional<Attributes> attrib) override;
    void do_text(std::string_view text) override;
    void do_end(std::string_view tag) override;
    void do_append(std::string_view tag, std::optional<Attributes> attrib,
                   std::string_view text) override;

private:
    Builder& target_;
    std::vector<std::string> buffer_;
};

}  // namespace quenzo
