#pragma once
// Mime types of files by their names, and other small helpers on names and
// sizes of the file-system layer.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace quenzo {

class FilePath;

// Extension (lower case, without ".") to mime type.
const std::map<std::string, std::string, std::less<>>& TEXT_EXTENSIONS();
const std::map<std::string, std::string, std::less<>>& IMAGE_EXTENSIONS();

// The mime type of a path or URI by its name: the extension tables above,
// then the desktop's shared MIME-info database, then a small built-in table
// (compressed files by their compression); "application/octet-stream" when
// nothing knows the name.
std::string get_mimetype_from_path(std::string_view path);
std::string get_mimetype_from_path(const FilePath& path);

// A name without "/", "\", ":", "*", "?", double quotes, "<", ">", "|",
// tabs and newlines; for configuration and desktop-entry file names.
std::string cleanup_filename(std::string_view name);

// "999b", "1.23kb", "45.6Mb", "123Gb".
std::string format_file_size(std::int64_t bytes);

namespace newfs {
// The text after the last "." of a name, in lower case; absent without ".".
std::optional<std::string> extension_of(std::string_view name);
}  // namespace newfs

namespace newfs::detail {
// The mime type without the shared database, as on systems that lack it.
std::string mimetype_without_shared_database(std::string_view path);
}  // namespace newfs::detail

}  // namespace quenzo
