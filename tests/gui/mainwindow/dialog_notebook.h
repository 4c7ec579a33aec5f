#pragma once
// A small notebook of wiki pages on disk, opened with its index up to date,
// for the tests of the notebook dialogs.

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>

#include <cstdint>
#include <optional>

#include <string>
#include <string_view>

#include "newfs/local.h"
#include "notebook/index/index.h"
#include "notebook/layout.h"
#include "notebook/notebook.h"
#include "support/tempdir.h"

namespace quenzo::testing {

inline constexpr std::string_view DIALOG_WIKI_HEADER = "Content-Type: text/x-quenzo-wiki\nWiki-Format: quenzo 0.6\n\n";

// The whole text of a file, or "" when it cannot be read.
inline std::string read_text_file(const std::string& path) {
    gchar* text = nullptr;
    if (!g_file_get_contents(path.c_str(), &text, nullptr, nullptr)) return {};
    std::string out = text;
    g_free(text);
    return out;
}

class DialogNotebook {
public:
    explicit DialogNotebook(std::string_view config = "[Notebook]\nname=Dialogs\n") {
        install_index_opener();
        root = dir.str() + "/notebook";
        folder = std::make_shared<LocalFolder>(root);
        folder->file("notebook.quenzo")->write(std::string(config));
    }

    // Writes the page file; with a time, sets its modification time.
    std::string write_page(std::string_view name, std::string_view text, std::optional<std::int64_t> mtime = {}) const {
        FilePtr file = folder->file(encode_filename(name) + ".txt");
        file->write(std::string(DIALOG_WIKI_HEADER) + std::string(text));
        const std::string path = root + "/" + encode_filename(name) + ".txt";
        if (mtime) {
            struct timespec times[2] = {{*mtime, 0}, {*mtime, 0}};
            utimensat(AT_FDCWD, path.c_str(), times, 0);
        }
        return path;
    }

    const NotebookPtr& open() {
        if (!notebook) notebook = Notebook::new_from_dir(*folder);
        notebook->index()->check_and_update();
        return notebook;
    }

    TempDir dir;
    std::string root;
    LocalFolderPtr folder;
    NotebookPtr notebook;
};

}  // namespace quenzo::testing
