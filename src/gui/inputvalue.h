#pragma once
// Form values that are objects: a page name (Path) or a file or folder.
// Input forms are read and written as dictionaries of Values, so that a
// configuration section can be filled from a form and a form from a
// section in one step; page and file inputs carry their objects inside such
// Values. Both wrappers print as their name or path, so a text definition
// that stores them stores that text.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/value.h"
#include "newfs/base.h"
#include "notebook/path.h"

namespace quenzo::gui {

class PathValue : public ValueObject {
public:
    explicit PathValue(Path path) : path_(std::move(path)) {}
    const Path& path() const { return path_; }
    std::optional<Value> property(std::string_view name) const override;
    std::string to_string() const override { return path_.name(); }

private:
    Path path_;
};

class FileValue : public ValueObject {
public:
    explicit FileValue(FSObjectPtr file) : file_(std::move(file)) {}
    const FSObjectPtr& file() const { return file_; }
    std::optional<Value> property(std::string_view name) const override;
    std::string to_string() const override { return file_->path(); }

private:
    FSObjectPtr file_;
};

Value path_value(const Path& path);
Value path_value(const std::optional<Path>& path);  // null for nullopt
// The page of a PathValue; nullopt for anything else.
std::optional<Path> value_path(const Value& value);

Value file_value(FSObjectPtr file);  // null for a null pointer
// The file or folder of a FileValue; null for anything else.
FSObjectPtr value_file(const Value& value);

}  // namespace quenzo::gui
