#pragma once
// A failure whose description offers the user a text to take along, such
// as the command that runs where the one given was refused. The error
// dialog shows that text in a field of its own, where it is selected and
// copied whole rather than retyped with its nested quotes; the description
// holds it too, for the log.

#include <string>
#include <utility>

#include "base/error.h"

namespace quenzo::gui {

class CopyableTextError : public Error {
public:
    CopyableTextError(std::string msg, std::string description, std::string copyable)
        : Error(std::move(msg), std::move(description)), copyable_(std::move(copyable)) {}

    // Empty when there is nothing to offer.
    const std::string& copyable() const noexcept { return copyable_; }
    const char* class_name() const noexcept override { return "CopyableTextError"; }

private:
    std::string copyable_;
};

}  // namespace quenzo::gui
