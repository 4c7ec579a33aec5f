#pragma once
// A notebook on disk with its index, for the export tests: pages written as
// wiki files, the index brought up to date, and an output folder beside it.

#include <memory>
#include <string>
#include <string_view>

#include "newfs/local.h"
#include "notebook/index/index.h"
#include "notebook/layout.h"
#include "notebook/notebook.h"
#include "support/tempdir.h"

namespace quenzo::testing {

inline constexpr std::string_view WIKI_HEADER = "Content-Type: text/x-quenzo-wiki\nWiki-Format: quenzo 0.6\n\n";

class ExportFixture {
public:
    ExportFixture() {
        install_index_opener();
        notebook_dir = std::make_shared<LocalFolder>(dir.str() + "/notebook");
        output_dir = std::make_shared<LocalFolder>(dir.str() + "/out");
        notebook_dir->file("notebook.quenzo")->write("[Notebook]\nname=Notes\nhome=Home\nshared=True\n");
    }

    // Writes «A/B.txt» with the wiki header; call open() afterwards.
    FilePtr write_page(std::string_view name, std::string_view text) const {
        FilePtr file = notebook_dir->file(encode_filename(name) + ".txt");
        file->write(std::string(WIKI_HEADER) + std::string(text));
        return file;
    }
    // A file in the attachments folder of a page.
    FilePtr write_attachment(std::string_view page, std::string_view name, std::string_view data) const {
        FilePtr file = notebook_dir->folder(encode_filename(page))->file(name);
        file->write_binary(data);
        return file;
    }

    // Opens the notebook (once) and brings its index up to date.
    const NotebookPtr& open() {
        if (!notebook) notebook = Notebook::new_from_dir(*notebook_dir);
        notebook->index()->check_and_update();
        return notebook;
    }

    TempDir dir;
    std::shared_ptr<LocalFolder> notebook_dir;
    std::shared_ptr<LocalFolder> output_dir;
    NotebookPtr notebook;
};

}  // namespace quenzo::testing
