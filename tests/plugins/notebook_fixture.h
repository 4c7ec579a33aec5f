#pragma once
// A notebook folder on disk opened with the given built-in plugins loaded,
// for the tests of plugins that extend notebooks.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "newfs/local.h"
#include "notebook/index/index.h"
#include "notebook/layout.h"
#include "notebook/notebook.h"
#include "plugins/builtin/builtin.h"
#include "pluginframework/manager.h"
#include "support/tempdir.h"

namespace quenzo::testing {

class PluginNotebook {
public:
    // `config`: lines added to "notebook.quenzo" after the "Notebook"
    // section.
    explicit PluginNotebook(const std::vector<std::string>& plugins, const std::string& config = "") {
        register_builtin_plugins();
        install_index_opener();
        for (const auto& key : plugins) PluginManager().load_plugin(key);
        folder = std::make_shared<LocalFolder>(dir.str() + "/notebook");
        folder->file("notebook.quenzo")->write("[Notebook]\nname=Test\n" + config);
    }
    ~PluginNotebook() {
        notebook.reset();
        for (const auto& key : PluginManager().keys()) PluginManager().remove_plugin(key);
    }

    // Writes «A/B.txt» with the wiki header, newer than before.
    void write_page(std::string_view name, std::string_view text) const {
        FilePtr file = folder->file(encode_filename(name) + ".txt");
        const double before = file->exists() ? file->mtime() : 0;
        file->write("Content-Type: text/x-quenzo-wiki\nWiki-Format: quenzo 0.6\n\n" + std::string(text));
        if (file->mtime() <= before) file->set_mtime(before + 1);
        for (FolderPtr parent = file->parent(); parent; parent = parent->parent()) {
            parent->set_mtime(parent->mtime() + 1);
            if (parent->path() == folder->path()) break;
        }
    }

    // Opens the notebook (once) and brings its index up to date.
    const NotebookPtr& open() {
        if (!notebook) notebook = Notebook::new_from_dir(*folder);
        notebook->index()->check_and_update();
        return notebook;
    }

    TempDir dir;
    LocalFolderPtr folder;
    NotebookPtr notebook;
};

}  // namespace quenzo::testing
