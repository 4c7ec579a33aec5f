/*
 * Builds the two text forms of a failure, one for reading and one for debugging.
 */
#include "base/error.h"

#include "base/strings.h"

namespace quenzo {

Error::Error(std::string msg, std::string description)
    : msg_(std::move(msg)), description_(std::move(description)) {}

Error::Error(std::string msg, std::string description, std::string class_description)
    : msg_(std::move(msg)),
      description_(description.empty() ? std::move(class_description) : std::move(description)) {}

// Strips copies only, the stored parts stay as given: "Full" with "Free space" gives "Full\n\nFree
// space\n", while "Full" alone gets no line end.
std::string Error::text() const {
    std::string out = strip(msg_);
    std::string desc = strip(description_);
    if (!desc.empty()) {
        out += "\n\n";
        out += desc;
        out += "\n";
    }
    return out;
}

std::string Error::debug_text() const {
    return std::string("<") + class_name() + ": " + msg_ + ">";
}

}  // namespace quenzo
