#pragma once
// A temporary folder for one test, removed with everything below it.

#include <filesystem>
#include <map>
#include <string>

namespace quenzo::testing {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string str() const { return path_.string(); }
    // Writes a file (creating parent folders) and returns its path.
    std::filesystem::path write(const std::string& relpath, const std::string& content) const;
    std::string read(const std::string& relpath) const;
    // Every entry below the folder (relative path), links not followed:
    // "folder", "link -> <target>" or a file's bytes. Two calls compare
    // equal only when nothing there changed.
    std::map<std::string, std::string> tree(const std::string& relpath = ".") const;

private:
    std::filesystem::path path_;
};

// The repository's source folder and the demo notebook.
std::filesystem::path source_dir();
std::filesystem::path demo_notebook_dir();

}  // namespace quenzo::testing
