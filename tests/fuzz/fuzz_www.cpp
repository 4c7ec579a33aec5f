// The web server's reading of a request: any path either is refused as
// invalid or becomes a clean absolute path, and a file found for it lies
// inside the served folder even where symbolic links point elsewhere; any
// Authorization header is checked without failing.

#include <glib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/glib_ptr.h"
#include "base/strings.h"
#include "fuzz_support.h"
#include "newfs/filepath.h"
#include "www/basic_auth.h"
#include "www/errors.h"
#include "www/request_path.h"

namespace quenzo::fuzz {
namespace {

namespace fs = std::filesystem;

// A served folder with files, a sub-folder and links that lead out of it,
// next to a folder that must never be reached.
struct ServedFolder {
    fs::path base;
    fs::path root;

    ServedFolder() {
        base = fs::path(take_gchar(g_dir_make_tmp("quenzo-fuzz-www-XXXXXX", nullptr)));
        root = base / "notebook";
        fs::create_directories(root / "Sub" / "Deeper");
        fs::create_directories(base / "secret");
        std::ofstream(root / "page.txt") << "x";
        std::ofstream(root / "Sub" / "file%20name.png") << "x";
        std::ofstream(root / "Sub" / "Deeper" / "b.txt") << "x";
        std::ofstream(base / "secret" / "key.txt") << "x";
        fs::create_directory_symlink(base / "secret", root / "out");
        fs::create_symlink("../../secret/key.txt", root / "Sub" / "key");
        fs::create_directory_symlink("Deeper", root / "Sub" / "in");
        fs::create_symlink("loop", root / "loop");
    }
    ~ServedFolder() { fs::remove_all(base); }
};

const ServedFolder& served() {
    static const ServedFolder folder;
    return folder;
}

void check_clean(std::string_view path) {
    if (!path.starts_with("/")) property_failed("path is absolute", "/...", path);
    if (!is_valid_utf8(path)) property_failed("path is UTF-8", "", path);
    if (path.find_first_of(std::string_view("\\\0", 2)) != std::string_view::npos || path.find("//") != std::string_view::npos)
        property_failed("path has no backslash, NUL or empty part", "", path);
    for (const auto& part : split(path.substr(1), "/"))
        if (part.starts_with(".")) property_failed("no part begins with \".\"", "", path);
}

void check_inside(std::string_view relpath) {
    try {
        auto found = www::find_file_inside(FilePath(served().root.string()), relpath);
        if (!found) return;
        std::string real = fs::canonical(found->path()).string();
        std::string root = fs::canonical(served().root).string() + "/";
        if (!real.starts_with(root)) property_failed("file found inside the served folder", root, real);
    } catch (const WebPathNotValidError&) {
    }
}

}  // namespace
}  // namespace quenzo::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quenzo;
    using namespace quenzo::fuzz;
    FuzzInput input(data, size);
    // Bytes as the HTTP server hands them over: anything may arrive.
    std::string_view path_info = input.text();
    std::string_view authorization = input.rest();
    LogCapture quiet;

    try {
        std::string path = www::normalize_request_path(path_info);
        check_clean(path);
        check_inside(std::string_view(path).substr(1));
        for (std::string_view route : {"/+file/", "/+resources/", "/+docs/"})
            if (path.starts_with(route)) check_inside(std::string_view(path).substr(route.size()));
    } catch (const WebPathNotValidError&) {
    }

    const BasicCredentials expected{"user", "pass:word"};
    (void)www::check_basic_authorization(authorization, expected);
    (void)www::check_basic_authorization(std::nullopt, expected);
    return 0;
}
