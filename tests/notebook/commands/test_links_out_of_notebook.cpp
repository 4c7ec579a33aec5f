// A received notebook holds a folder "Ext" linked to a folder outside it
// and a page file "Linked.txt" linked to a file there. Whatever writes or
// deletes pages, attachments or notes (commands, page operations, what
// the editor and the plugins do below their windows) keeps to the
// notebook: the outside folder is unchanged to the byte, and what would
// have reached it is refused with the one message.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/log.h"
#include "main/commands/convert_notebook.h"
#include "newfs/local.h"
#include "notebook/import_files.h"
#include "notebook/index/index.h"
#include "notebook/notebook.h"
#include "plugins/quicknote/quicknote.h"
#include "support/tempdir.h"

namespace quenzo {
namespace {

namespace fs = std::filesystem;

const std::string OUTSIDE_MESSAGE = "Can not write outside the notebook: ";

std::string guarded_page(const std::string& body) {
    return "Content-Type: text/x-quenzo-wiki\nWiki-Format: quenzo 0.6\n\n" + body;
}

struct LinkedNotebook {
    LinkedNotebook() {
        install_index_opener();
        nb.write("notebook.quenzo", "[Notebook]\nshared=False\n");
        nb.write("A.txt", guarded_page("Page A\n"));
        outside.write("Inner.txt", guarded_page("Inner, outside\n"));
        outside.write("Inner/pic.png", "\x89PNG picture");
        outside.write("Sub.txt", guarded_page("Sub, outside\n"));
        outside.write("Sub/Deep.txt", guarded_page("Deep, outside\n"));
        outside.write("Page.txt", guarded_page("Linked page, outside\n"));
        fs::create_directory_symlink(outside.path(), nb.path() / "Ext");
        fs::create_symlink(outside.path() / "Page.txt", nb.path() / "Linked.txt");
        home.write("native.txt", guarded_page("Native import\n"));
        home.write("plain.txt", "Plain import\n");
        home.write("photo.png", "\x89PNG photo");
        home.write("note files/scan.png", "\x89PNG scan");
        notebook = Notebook::new_from_dir(FilePath(nb.str()));
        notebook->index()->check_and_update();
    }

    FilePtr home_file(const std::string& name) const {
        return std::make_shared<LocalFile>((home.path() / name).string());
    }

    testing::TempDir nb;
    testing::TempDir outside;
    testing::TempDir home;
    NotebookPtr notebook;
};

int convert_in_process(const std::string& location) {
    ConvertNotebookCommand command("convert-notebook", "/");
    command.parse_options({"--format=markdown", location});
    command.set_pause(std::chrono::milliseconds(0));
    return command.run();
}

TEST(LinksOutOfTheNotebook, NoWriteOrDeleteReachesOutside) {
    struct Case {
        std::string name;
        std::function<void(LinkedNotebook&)> run;
        // Empty: the operation succeeds, inside the notebook.
        std::string message;
        // The refusal is logged, and the operation fails with its own
        // message at the end.
        bool logged = false;
    };
    const Case cases[] = {
        // The link goes, never what it leads to (as "rm -r" does).
        {"delete a linked folder without trash", [](LinkedNotebook& f) { f.notebook->delete_page(Path("Ext")); }, ""},
        {"delete a linked page file", [](LinkedNotebook& f) { f.notebook->delete_page(Path("Linked")); }, ""},
        {"delete a page in a linked folder", [](LinkedNotebook& f) { f.notebook->delete_page(Path("Ext:Inner")); },
         OUTSIDE_MESSAGE},
        {"trash a page in a linked folder", [](LinkedNotebook& f) { f.notebook->trash_page(Path("Ext:Inner")); },
         OUTSIDE_MESSAGE},
        {"move out of a linked folder",
         [](LinkedNotebook& f) { f.notebook->move_page(Path("Ext:Sub"), Path("Sub")); }, OUTSIDE_MESSAGE},
        {"move into a linked folder", [](LinkedNotebook& f) { f.notebook->move_page(Path("A"), Path("Ext:A")); },
         OUTSIDE_MESSAGE},
        {"rename inside a linked folder",
         [](LinkedNotebook& f) { f.notebook->move_page(Path("Ext:Inner"), Path("Ext:Renamed")); }, OUTSIDE_MESSAGE},
        {"import a native page file",
         [](LinkedNotebook& f) { import_file(*f.home_file("native.txt"), *f.notebook, Path("Ext:Imported")); },
         OUTSIDE_MESSAGE},
        {"import a plain text file",
         [](LinkedNotebook& f) { import_file(*f.home_file("plain.txt"), *f.notebook, Path("Ext:Imported")); },
         OUTSIDE_MESSAGE},
        // The command carries on past a page it cannot convert and fails
        // at the end; each refusal is in the log.
        {"convert the notebook", [](LinkedNotebook& f) { convert_in_process(f.nb.str()); }, OUTSIDE_MESSAGE, true},
        // What pasting an image does below the editor: a free name made in
        // the page's attachments folder.
        {"paste an image",
         [](LinkedNotebook& f) {
             auto folder = f.notebook->get_attachments_dir(Path("Ext:Inner"));
             folder->touch();
             folder->new_file("pasted_image.png")->touch();
         },
         OUTSIDE_MESSAGE},
        // What attaching a file does below its dialog.
        {"attach a file",
         [](LinkedNotebook& f) {
             f.home_file("photo.png")->copyto(*f.notebook->get_attachments_dir(Path("Ext:Inner"))->file("photo.png"));
         },
         OUTSIDE_MESSAGE},
        {"quick note with attachments",
         [](LinkedNotebook& f) {
             import_attachments(*f.notebook, Path("Ext:Inner"), (f.home.path() / "note files").string());
         },
         OUTSIDE_MESSAGE},
        {"quick note as a new page",
         [](LinkedNotebook& f) { create_new_page(*f.notebook, Path("Ext:Note"), "A quick note\n"); }, OUTSIDE_MESSAGE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LinkedNotebook fixture;
        const auto before = fixture.outside.tree();
        LogCapture log;
        std::string message;
        try {
            c.run(fixture);
        } catch (const Error& error) {
            message = error.msg();
        }
        EXPECT_EQ(fixture.outside.tree(), before);
        if (c.logged) {
            EXPECT_NE(message, "");
            EXPECT_TRUE(log.contains(c.message)) << message;
        } else if (c.message.empty()) {
            EXPECT_EQ(message, "");
        } else {
            EXPECT_EQ(message.substr(0, c.message.size()), c.message) << message;
        }
        fixture.notebook.reset();
    }
}

// A linked folder deleted as a page loses the link, and only the link.
TEST(LinksOutOfTheNotebook, DeletingALinkedFolderRemovesTheLink) {
    LinkedNotebook fixture;
    EXPECT_TRUE(fixture.notebook->delete_page(Path("Ext")));
    EXPECT_TRUE(fixture.notebook->delete_page(Path("Linked")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(fixture.nb.path() / "Ext")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(fixture.nb.path() / "Linked.txt")));
    EXPECT_EQ(fixture.outside.read("Inner.txt"), guarded_page("Inner, outside\n"));
    EXPECT_EQ(fixture.nb.read("A.txt"), guarded_page("Page A\n"));
}

}  // namespace
}  // namespace quenzo
