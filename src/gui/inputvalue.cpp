/*
 * Converts page paths and files to generic Values and back. Wrapping turns an absent path or file
 * into a null Value, and unwrapping answers empty for a Value that holds something else, so
 * absence survives the round trip.
 */
#include "gui/inputvalue.h"

namespace quenzo::gui {

std::optional<Value> PathValue::property(std::string_view name) const {
    if (name == "name") return Value(path_.name());
    if (name == "basename") return Value(path_.basename());
    return std::nullopt;
}

std::optional<Value> FileValue::property(std::string_view name) const {
    if (name == "path") return Value(file_->path());
    if (name == "basename") return Value(file_->basename());
    if (name == "uri") return Value(file_->uri());
    return std::nullopt;
}

Value path_value(const Path& path) { return Value(std::shared_ptr<const ValueObject>(std::make_shared<PathValue>(path))); }

Value path_value(const std::optional<Path>& path) { return path ? path_value(*path) : Value(); }

std::optional<Path> value_path(const Value& value) {
    if (!value.is_object()) return std::nullopt;
    // Being an object is not enough: a FileValue is one too, and the cast turns it away.
    if (auto* wrapped = dynamic_cast<const PathValue*>(value.as_object().get())) return wrapped->path();
    return std::nullopt;
}

// A null pointer must not get into a FileValue, whose property() and to_string() dereference it
// without a check.
Value file_value(FSObjectPtr file) {
    if (!file) return Value();
    return Value(std::shared_ptr<const ValueObject>(std::make_shared<FileValue>(std::move(file))));
}

FSObjectPtr value_file(const Value& value) {
    if (!value.is_object()) return nullptr;
    if (auto* wrapped = dynamic_cast<const FileValue*>(value.as_object().get())) return wrapped->file();
    return nullptr;
}

}  // namespace quenzo::gui
