/*
 * Creates a uniquely named folder, resolves the relative paths of its helpers against it and
 * deletes it on destruction. tree() turns a folder into a map that tests can compare, using read()
 * for file contents.
 */
#include "support/tempdir.h"

#include <glib.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "base/glib_ptr.h"

namespace quenzo::testing {

TempDir::TempDir() {
    GError* raw = nullptr;
    std::string dir = take_gchar(g_dir_make_tmp("quenzo-test-XXXXXX", &raw));
    GErrorPtr error(raw);
    // A throw here means that no destructor runs, and no folder was made that would need one.
    if (error) throw std::runtime_error(error->message);
    path_ = dir;
}

TempDir::~TempDir() {
    std::error_code ec;
    // A test may have taken away rights on the folder; the owner needs them back to empty it.
    // Errors go into ec, as a destructor must not throw.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
}

std::filesystem::path TempDir::write(const std::string& relpath, const std::string& content) const {
    auto p = path_ / relpath;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out << content;
    return p;
}

std::string TempDir::read(const std::string& relpath) const {
    // A file that cannot be opened reads as an empty string, like an empty file.
    std::ifstream in(path_ / relpath, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::map<std::string, std::string> TempDir::tree(const std::string& relpath) const {
    namespace fs = std::filesystem;
    const fs::path folder = path_ / relpath;
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = fs::relative(entry.path(), folder).string();
        // Asked first because is_directory() follows links: a link to a folder would otherwise be
        // listed as "folder".
        if (entry.is_symlink())
            entries[name] = "link -> " + fs::read_symlink(entry.path()).string();
        else if (entry.is_directory())
            entries[name] = "folder";
        else
            entries[name] = read(fs::relative(entry.path(), path_).string());
    }
    return entries;
}

std::filesystem::path source_dir() { return QUENZO_SOURCE_DIR; }
std::filesystem::path demo_notebook_dir() { return source_dir() / "demo" / "notebook"; }

}  // namespace quenzo::testing
