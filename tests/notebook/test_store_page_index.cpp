// Pages stored while the notebook's index is spoiled or held by another
// program: the page file is the truth, so the save is done once the file
// is written; the index mends itself, or catches up at its next check.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/log.h"
#include "main_loop.h"
#include "notebook/index/index.h"
#include "notebook/index/sqlite.h"
#include "notebook/store_page.h"
#include "notebook_fixtures.h"
#include "support/full_disk/full_disk_vfs.h"

namespace quenzo {
namespace {

namespace fs = std::filesystem;

// Another process that holds the index; the disk of the index.
struct Surroundings {
    std::unique_ptr<sqlite::Database> holder;
    testing::FullDiskVfs* disk;
};

struct Fault {
    const char* name;
    // Spoils the index file, holds it as another process would, or fills
    // its disk (until the end of the case).
    std::function<void(Index& index, Surroundings& around)> apply;
    // The log line that the fault leaves.
    const char* logged;
};

const std::vector<Fault>& faults() {
    static const std::vector<Fault> table = {
        {"index file garbled",
         [](Index& index, Surroundings&) {
             std::ofstream(index.dbpath(), std::ios::binary | std::ios::trunc) << std::string(8192, '#');
         },
         "made anew"},
        {"index file removed", [](Index& index, Surroundings&) { fs::remove(index.dbpath()); }, "made anew"},
        {"index file replaced",
         [](Index& index, Surroundings&) {
             std::ofstream(index.dbpath() + ".new", std::ios::binary) << std::string(8192, '#');
             fs::rename(index.dbpath() + ".new", index.dbpath());
         },
         "made anew"},
        {"index file emptied", [](Index& index, Surroundings&) { fs::resize_file(index.dbpath(), 0); },
         "made anew"},
        {"index held by another program",
         [](Index& index, Surroundings& around) {
             index.set_busy_timeout(std::chrono::milliseconds(50));
             around.holder = std::make_unique<sqlite::Database>(index.dbpath());
             around.holder->begin_write();
         },
         "Page stored, but the index did not follow"},
        {"index on a full disk", [](Index&, Surroundings& around) { around.disk->set_full(true); },
         "Page stored, but the index did not follow"},
    };
    return table;
}

class StoreWithIndexFault : public testing::NotebookFixture {
protected:
    ParseTree wiki(const std::string& text) { return get_page_format("wiki")->parse(text); }
};

TEST_F(StoreWithIndexFault, TheSaveIsDoneWhenThePageFileIsWritten) {
    const std::vector<std::pair<const char*, std::function<void(Notebook&, const PagePtr&)>>> stores = {
        {"foreground", [](Notebook& nb, const PagePtr& page) { nb.store_page(*page); }},
        {"background",
         [](Notebook& nb, const PagePtr& page) {
             auto operation = nb.store_page_async(page, *page->get_parsetree());
             ASSERT_TRUE(testing::run_main_loop_until([&] { return operation->finished(); }));
             EXPECT_FALSE(operation->error_event());
             EXPECT_FALSE(operation->exception());
         }},
    };
    for (const auto& [how, store] : stores) {
        for (const Fault& fault : faults()) {
            SCOPED_TRACE(std::string(how) + ", " + fault.name);
            write_page("Home", "Home\n");
            testing::FullDiskVfs disk(at(".quenzo"));
            open();
            record({"stored-page"});
            PagePtr page = notebook->get_page(Path("Saved"));
            page->set_parsetree(wiki("Written through a fault of the index\n"));
            Surroundings around{nullptr, &disk};
            fault.apply(*notebook->index(), around);

            LogCapture log;
            EXPECT_NO_THROW(store(*notebook, page));
            EXPECT_EQ(body("Saved.txt"), "Written through a fault of the index\n");
            EXPECT_FALSE(page->modified());
            EXPECT_EQ(signals, std::vector<std::string>{"stored-page"});
            EXPECT_TRUE(testing::run_main_loop_until([&] { return log.contains(fault.logged, LogLevel::Warning); }));

            // The other program done, or room on the disk again: the index
            // catches up with the file.
            around.holder.reset();
            disk.set_full(false);
            notebook->index()->check_and_update();
            EXPECT_TRUE(indexed("Saved"));
            EXPECT_TRUE(indexed("Home"));
            page.reset();
            notebook.reset();
            signals.clear();
            fs::remove(at("Saved.txt"));
        }
    }
}

}  // namespace
}  // namespace quenzo
