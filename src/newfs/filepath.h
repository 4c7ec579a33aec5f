#pragma once
// FilePath: an absolute path value, built from a path text (either separator
// style, "~" for the home folder), a "file:" or "smb:" URI, or a list of
// names. Paths cross the program's interfaces as FilePath values or as file
// and folder objects (derived from it), never as bare texts.
//
// Invalid paths are faults of the caller: std::invalid_argument.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quenzo {

// Path separator of the platform.
inline constexpr std::string_view SEP = "/";
// Whether two names that differ only in case are two different files.
inline constexpr bool FS_CASE_SENSITIVE = true;
// Whether "\\host\share" paths can be used for file and folder objects.
inline constexpr bool FS_SUPPORT_NON_LOCAL_FILE_SHARES = false;

class FilePath {
public:
    // A path text, a "~" path, or a "file:" / "smb:" URI.
    explicit FilePath(std::string_view path);
    explicit FilePath(const char* path) : FilePath(std::string_view(path)) {}
    explicit FilePath(const std::string& path) : FilePath(std::string_view(path)) {}
    // Names in order; the first carries the root ("/home" or "/").
    explicit FilePath(const std::vector<std::string>& names);
    FilePath(const FilePath&) = default;
    FilePath(FilePath&&) = default;
    FilePath& operator=(const FilePath&) = default;
    FilePath& operator=(FilePath&&) = default;
    virtual ~FilePath() = default;

    const std::string& path() const noexcept { return path_; }
    const std::vector<std::string>& pathnames() const noexcept { return pathnames_; }
    // False for a share ("\\host\...").
    bool islocal() const noexcept { return islocal_; }

    // "file://" URI with the names percent-encoded.
    std::string uri() const;
    // The last name; for a path of a single name without the root's "/".
    std::string basename() const;
    // All names but the last; absent for a path of a single name.
    std::optional<std::string> dirname() const;
    // "~/..." when strictly below the home folder, else the path.
    std::string userpath() const;
    std::optional<FilePath> parent() const;
    // Nearest first, ending with the path of a single name.
    std::vector<FilePath> parents() const;

    // The path of a non-empty relative path below this one.
    FilePath get_childpath(std::string_view relpath) const;
    FilePath get_childpath(const std::vector<std::string>& names) const;
    // An absolute path as is, or a relative one ("." and ".." allowed)
    // resolved against this path.
    FilePath get_abspath(std::string_view path) const;
    FilePath get_abspath(const std::vector<std::string>& names) const;
    // True when this path lies strictly below `parent`.
    bool ischild(const FilePath& parent) const;
    // This path relative to `start`, names joined with SEP. Without
    // allowupward `start` must be a parent (or this path itself).
    std::string relpath(const FilePath& start, bool allowupward = false) const;
    // The deepest path that both lie in or below; absent without a common root.
    std::optional<FilePath> commonparent(const FilePath& other) const;

    // Hooks of configuration values of path type.
    std::string serialize_quenzo_config() const { return userpath(); }
    static FilePath new_from_quenzo_config(std::string_view text) { return FilePath(text); }

    // Equal when `other` is of this object's class (or derived from it) and
    // has the same path. So a plain path equals a file object of that path,
    // but the file object does not equal the plain path.
    virtual bool equals(const FilePath& other) const { return other.path_ == path_; }
    friend bool operator==(const FilePath& a, const FilePath& b) { return a.equals(b); }

protected:
    // Whether `other` counts as the same kind of object for equals().
    template <typename Self>
    static bool same_class_or_derived(const FilePath& other) {
        return dynamic_cast<const Self*>(&other) != nullptr;
    }

private:
    FilePath() = default;
    static FilePath from_names(std::vector<std::string> names, bool rooted, bool share,
                               std::string_view input);
    std::string path_;
    std::vector<std::string> pathnames_;
    bool islocal_ = true;
};

// The home folder, from the HOME environment variable; made once.
const FilePath& home_path();

// True when FilePath accepts the text as an absolute path in any form.
bool is_abs_filepath(std::string_view text);

// A relative path of plain names ("a/b.txt", "/" between them): nothing to
// fold, so a child path is the parent's names followed by these.
bool is_plain_relpath(std::string_view relpath);

}  // namespace quenzo

template <>
struct std::hash<quenzo::FilePath> {
    std::size_t operator()(const quenzo::FilePath& p) const noexcept {
        return std::hash<std::string>()(p.path());
    }
};
