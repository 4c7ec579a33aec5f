/*
 * Finds a mime type from the name of a file alone, and also strips characters from names and
 * formats sizes. A path is cut down to its last component, which then goes through a chain of
 * sources: the two public extension tables, GLib's guess if a probe found it usable, and otherwise
 * a built-in table with a generic fallback. Table lookups use the result of extension_of, so keys
 * must be lower case and carry no dot. The tables and the probe result are function statics, built
 * on first use.
 */
#include "newfs/mimetype.h"

#include <gio/gio.h>

#include <cstdio>
#include <optional>

#include "base/glib_ptr.h"
#include "base/strings.h"
#include "newfs/filepath.h"

namespace quenzo {

namespace {

using ExtensionTable = std::map<std::string, std::string, std::less<>>;

// The name part of a path or URI.
std::string_view name_of(std::string_view path) {
    // Both separators count, so a backslash path is cut as well. A path that ends in a separator
    // gives an empty name.
    std::size_t slash = path.find_last_of("/\\");
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::optional<std::string> lookup(const ExtensionTable& table, const std::string& key) {
    auto it = table.find(key);
    if (it == table.end()) return std::nullopt;
    return it->second;
}

std::string guess_with_shared_database(std::string_view name) {
    // The view need not end in a null byte, so it is copied for the C call. No file data is
    // passed, which leaves the name as the only evidence.
    std::string owned(name);
    return take_gchar(g_content_type_guess(owned.c_str(), nullptr, 0, nullptr));
}

// Decided once: the database must be there and know a plain PNG name.
bool shared_database_usable() {
    // The static keeps the first answer, so a database installed later goes unnoticed until the
    // process restarts.
    static const bool usable = [] {
        std::string png = guess_with_shared_database("image.png");
        return png == "image/png" || png == "image/apng";
    }();
    return usable;
}

// For systems without the shared database: common types, and compressed
// files by their compression whatever lies inside.
const ExtensionTable& builtin_extensions() {
    static const ExtensionTable table{
        {"gz", "application/x-gzip"},
        {"tgz", "application/x-gzip"},
        {"bz2", "application/x-bzip2"},
        {"z", "application/x-compress"},
        {"html", "text/html"},
        {"htm", "text/html"},
        {"css", "text/css"},
        {"csv", "text/csv"},
        {"xml", "text/xml"},
        {"js", "text/javascript"},
        {"json", "application/json"},
        {"pdf", "application/pdf"},
        {"zip", "application/zip"},
        {"tar", "application/x-tar"},
        {"odt", "application/vnd.oasis.opendocument.text"},
        {"doc", "application/msword"},
        {"mp3", "audio/mpeg"},
        {"ogg", "audio/ogg"},
        {"wav", "audio/x-wav"},
        {"mp4", "video/mp4"},
        {"avi", "video/x-msvideo"},
        {"py", "text/x-python"},
        {"sh", "application/x-sh"},
        {"tex", "text/x-tex"},
        {"rst", "text/x-rst"},
    };
    return table;
}

std::optional<std::string> from_layer_tables(std::string_view name) {
    auto ext = newfs::extension_of(name);
    if (!ext) return std::nullopt;
    if (auto type = lookup(TEXT_EXTENSIONS(), *ext)) return type;
    return lookup(IMAGE_EXTENSIONS(), *ext);
}

std::string from_builtin_table(std::string_view name) {
    auto ext = newfs::extension_of(name);
    if (ext) {
        if (auto type = lookup(builtin_extensions(), *ext)) return *type;
    }
    return "application/octet-stream";
}

}  // namespace

std::optional<std::string> newfs::extension_of(std::string_view name) {
    // "Photo.JPG" gives "jpg", ".bashrc" gives "bashrc", and "name." gives an empty string rather
    // than nothing. Callers must strip folders first, or "a.d/b" would give "d/b".
    std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return std::nullopt;
    return utf8_lower(name.substr(dot + 1));
}

const ExtensionTable& TEXT_EXTENSIONS() {
    static const ExtensionTable table{
        {"txt", "text/plain"}, {"md", "text/markdown"}, {"markdown", "text/markdown"}};
    return table;
}

const ExtensionTable& IMAGE_EXTENSIONS() {
    static const ExtensionTable table = [] {
        ExtensionTable t;
        const std::pair<const char*, const char*> groups[] = {
            {"bmp", "image/bmp"},
            {"gif", "image/gif"},
            {"icns", "image/x-icns"},
            {"ico cur", "image/x-icon"},
            {"jp2 jpc jpx j2k jpf", "image/jp2"},
            {"jpeg jpe jpg", "image/jpeg"},
            {"pcx", "image/x-pcx"},
            {"png", "image/png"},
            {"pnm pbm pgm ppm", "image/x-portable-anymap"},
            {"ras", "image/x-cmu-raster"},
            {"tga targa", "image/x-tga"},
            {"tiff tif", "image/tiff"},
            {"wbmp", "image/vnd.wap.wbmp"},
            {"xbm", "image/x-xbitmap"},
            {"xpm", "image/x-xpixmap"},
            {"wmf apm", "image/x-wmf"},
            {"svg svgz", "image/svg+xml"},
            {"webp", "image/webp"},
        };
        // Each word of a group becomes a key of its own: "jpeg jpe jpg" adds three entries for
        // image/jpeg. If an extension were listed twice, emplace would keep the first entry.
        for (const auto& [extensions, type] : groups)
            for (const auto& ext : split_whitespace(extensions)) t.emplace(ext, type);
        return t;
    }();
    return table;
}

std::string get_mimetype_from_path(std::string_view path) {
    std::string_view name = name_of(path);
    // The tables come before the database, so "notes.md" is text/markdown whatever the desktop has
    // installed.
    if (auto type = from_layer_tables(name)) return *type;
    if (shared_database_usable()) return guess_with_shared_database(name);
    return from_builtin_table(name);
}

std::string get_mimetype_from_path(const FilePath& path) {
    return get_mimetype_from_path(path.path());
}

std::string newfs::detail::mimetype_without_shared_database(std::string_view path) {
    std::string_view name = name_of(path);
    if (auto type = from_layer_tables(name)) return *type;
    return from_builtin_table(name);
}

std::string cleanup_filename(std::string_view name) {
    static constexpr std::string_view kRemoved = "/\\:*?\"<>|\t\n";
    std::string result;
    // Characters are dropped, not replaced: "a/b: c" becomes "ab c", and a name made only of them
    // becomes empty. Bytes of multi-byte UTF-8 characters never match, as the removed ones are all
    // ASCII.
    for (char c : name)
        if (kRemoved.find(c) == std::string_view::npos) result += c;
    return result;
}

std::string format_file_size(std::int64_t bytes) {
    static const std::pair<std::int64_t, const char*> units[] = {
        {1000000000, "Gb"}, {1000000, "Mb"}, {1000, "kb"}};
    for (const auto& [unit, label] : units) {
        // Units run from large to small, so the first that fits is the largest. Zero, negative
        // sizes and those below 1000 fit none and are printed as plain bytes.
        if (unit > bytes) continue;
        double size = static_cast<double>(bytes) / static_cast<double>(unit);
        // Keeps about three digits: 1234 gives 1.23kb, 45600 gives 45.6kb and 123456 gives 123kb.
        int decimals = size < 10 ? 2 : size < 100 ? 1 : 0;
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%.*f%s", decimals, size, label);
        return buffer;
    }
    return std::to_string(bytes) + "b";
}

}  // namespace quenzo
