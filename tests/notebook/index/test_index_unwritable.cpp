// The index on a disk that is full: every way that writes it fails with a
// message in words (not the engine's), rolls back what it began and is
// told once; reading goes on from what the index holds; once the disk has
// room the next write goes through, the failure is over, and a check
// catches up with the files changed meanwhile.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/log.h"
#include "index_fixtures.h"
#include "notebook/main_loop.h"
#include "support/full_disk/full_disk_vfs.h"

using namespace quenzo;
using namespace quenzo::testing;

namespace {

constexpr const char* FULL = "The index of this notebook cannot be written: the disk is full";
constexpr const char* RAW = "database or disk is full";

std::vector<std::string> tag_names(IndexFixture& nb) {
    std::vector<std::string> names;
    for (const IndexTag& tag : nb.tags().list_all_tags()) names.push_back(tag.name());
    return names;
}

// The index of "Home" (linking to "Other", tagged @early) and "Other",
// opened on a disk that fills up at the caller's word; empty.
std::unique_ptr<FullDiskVfs> reopen_on_full_disk(IndexFixture& nb) {
    nb.write_page("Home", "[[Other]] @early");
    nb.write_page("Other", "text");
    nb.index->update();
    // Connections opened before the disk was made keep their own.
    nb.index.reset();
    auto disk = std::make_unique<FullDiskVfs>(nb.dir.str() + "/.quenzo");
    nb.index = std::make_unique<Index>(FilePath(nb.dbfile()), nb.layout);
    return disk;
}

struct Write {
    const char* name;
    std::function<void(IndexFixture&)> run;
    // Whether the failure reaches the caller; the mark of the page open in
    // a window only logs it.
    bool fails;
};

const std::vector<Write>& writes() {
    static const std::vector<Write> table = {
        {"update of one file", [](IndexFixture& nb) { nb.index->update_file(*nb.rewrite_page("Home", "@late")); },
         true},
        {"update of one file in steps",
         [](IndexFixture& nb) { nb.index->update_file_iter(nb.rewrite_page("Home", "@late")).run_to_end(); }, true},
        {"removal of one file",
         [](IndexFixture& nb) {
             if (nb.root->file("Other.txt")->exists()) nb.remove_page("Other");
             nb.index->remove_file(*nb.root->file("Other.txt"));
         },
         true},
        {"check and update",
         [](IndexFixture& nb) {
             nb.rewrite_page("Home", "@late");
             nb.index->check_and_update();
         },
         true},
        {"step-by-step check and update",
         [](IndexFixture& nb) {
             nb.rewrite_page("Home", "@late");
             nb.index->check_and_update_iter().run_to_end();
         },
         true},
        {"page marked as the one open",
         [](IndexFixture& nb) { nb.index->touch_current_page_placeholder(Path("Nowhere")); }, false},
    };
    return table;
}

TEST(IndexUnwritable, EveryWriteFailsInWordsOnceAndCatchesUpWithRoomAgain) {
    for (const Write& write : writes()) {
        SCOPED_TRACE(write.name);
        IndexFixture nb(false);
        const auto on_disk = reopen_on_full_disk(nb);
        FullDiskVfs& disk = *on_disk;
        ASSERT_TRUE(nb.index->is_uptodate());
        int told = 0;
        nb.index->connect("writable-changed", [&told] { ++told; });

        disk.set_full(true);
        LogCapture log;
        for (int round = 0; round < 2; ++round) {
            try {
                write.run(nb);
                EXPECT_FALSE(write.fails) << "no failure";
            } catch (const sqlite::DatabaseError& error) {
                EXPECT_TRUE(write.fails) << error.msg();
                EXPECT_EQ(error.msg(), FULL);
                EXPECT_EQ(error.text().find(RAW), std::string::npos) << error.text();
                EXPECT_NE(error.description().find("Free some space"), std::string::npos) << "what to do";
            }
        }
        EXPECT_GT(disk.refused(), 0) << "the writes met the full disk";
        ASSERT_TRUE(nb.index->write_failure());
        EXPECT_EQ(nb.index->write_failure()->msg(), FULL);
        EXPECT_EQ(told, 1) << "told once, however often writes fail";
        EXPECT_FALSE(nb.db().in_transaction()) << "what the write began is rolled back";
        // Reading goes on from what the index holds.
        EXPECT_EQ(nb.page_names(), (std::vector<std::string>{"Home", "Other"}));
        EXPECT_EQ(tag_names(nb), std::vector<std::string>{"early"});
        for (const std::string& line : log.messages(LogLevel::Info))
            EXPECT_EQ(line.find(RAW), std::string::npos) << "the engine's words only in the debug log: " << line;

        // Room again: the next write goes through and ends the failure.
        disk.set_full(false);
        write.run(nb);
        EXPECT_FALSE(nb.index->write_failure());
        EXPECT_EQ(told, 2);
        nb.index->check_and_update();
        if (std::string(write.name) == "removal of one file") {
            // Only a placeholder for the link to it stays.
            EXPECT_FALSE(nb.pages().lookup_by_pagename(Path("Other")).exists());
        } else if (write.fails) {
            EXPECT_EQ(tag_names(nb), std::vector<std::string>{"late"});
        }
    }
}

// A batch (the rewriting of many pages) writes rows as they come and the
// rest at its flush: a disk that fills in between fails the flush, which
// is told and taken back as any other write, so that the index tries again
// and catches up rather than keeping half a batch open.
TEST(IndexUnwritable, ABatchWhoseFlushMeetsAFullDiskIsToldAndTakenBack) {
    const std::vector<std::pair<const char*, std::function<void(Index&)>>> flushes = {
        {"flush", [](Index& index) { index.flush_batch(); }},
        {"flush in steps", [](Index& index) { index.flush_batch_iter().run_to_end(); }},
    };
    for (const auto& [name, flush] : flushes) {
        SCOPED_TRACE(name);
        IndexFixture nb(false);
        const auto disk = reopen_on_full_disk(nb);

        nb.index->begin_batch();
        nb.index->update_file(*nb.rewrite_page("Home", "[[Third]] @late"));
        disk->set_full(true);
        try {
            flush(*nb.index);
            ADD_FAILURE() << "the flush went through";
        } catch (const sqlite::DatabaseError& error) {
            EXPECT_EQ(error.msg(), FULL);
        }
        EXPECT_TRUE(nb.index->write_failure()) << "told";
        EXPECT_FALSE(nb.db().in_transaction()) << "taken back";
        EXPECT_NO_THROW(nb.index->end_batch());
        EXPECT_EQ(tag_names(nb), std::vector<std::string>{"early"});

        disk->set_full(false);
        nb.index->check_and_update();
        EXPECT_FALSE(nb.index->write_failure());
        EXPECT_EQ(tag_names(nb), std::vector<std::string>{"late"});
    }
}

// With no write of its own to come, the index tries one now and then, and
// a check that a window asked for then catches up with the files saved
// while the disk was full.
TEST(IndexUnwritable, TriesAgainByItselfAndChecksWhatChangedMeanwhile) {
    // Outlives the index, whose check starts its operations.
    NotebookOperationSlot slot;
    IndexFixture nb(false);
    const auto on_disk = reopen_on_full_disk(nb);
    FullDiskVfs& disk = *on_disk;
    nb.index->set_write_retry_interval(std::chrono::milliseconds(20));
    nb.index->start_background_check(slot);
    ASSERT_TRUE(run_main_loop_until([&] { return !nb.index->background_check().running(); }));

    disk.set_full(true);
    EXPECT_THROW(nb.index->update_file(*nb.rewrite_page("Home", "@late")), sqlite::DatabaseError);
    ASSERT_TRUE(nb.index->write_failure());
    // Still full: the tries fail, and nothing else happens.
    const int refused = disk.refused();
    ASSERT_TRUE(run_main_loop_until([&] { return disk.refused() > refused + 1; }));
    EXPECT_TRUE(nb.index->write_failure());
    EXPECT_EQ(tag_names(nb), std::vector<std::string>{"early"});

    disk.set_full(false);
    EXPECT_TRUE(run_main_loop_until([&] { return tag_names(nb) == std::vector<std::string>{"late"}; }))
        << "caught up with the page saved on the full disk";
    EXPECT_FALSE(nb.index->write_failure());
}

// No index file yet, and no room for one: the index is made in memory and
// told as an index that cannot be written, in the same words; once there
// is room it goes to its file with all it took in meanwhile, by a write
// tried again by itself or by the check that a user asks for, and the
// index works on in its file.
TEST(IndexUnwritable, AnIndexThatCannotBeMadeOnDiskIsToldAndGoesToItsFileOnceItCan) {
    const std::vector<std::pair<const char*, std::function<void(IndexFixture&)>>> ways = {
        {"a write tried again by itself",
         [](IndexFixture& nb) {
             nb.index->set_write_retry_interval(std::chrono::milliseconds(20));
             EXPECT_TRUE(run_main_loop_until([&] { return !nb.index->write_failure(); }));
         }},
        {"Check and Update Index", [](IndexFixture& nb) { nb.index->check_and_update_iter().run_to_end(); }},
    };
    for (const auto& [name, room_again] : ways) {
        SCOPED_TRACE(name);
        IndexFixture nb;
        nb.write_page("Home", "[[Other]] @early");
        nb.write_page("Other", "text");
        nb.index.reset();
        FullDiskVfs disk(nb.dir.str() + "/.quenzo", true);
        LogCapture log;
        nb.index = std::make_unique<Index>(FilePath(nb.dbfile()), nb.layout);
        int told = 0;
        nb.index->connect("writable-changed", [&told] { ++told; });
        ASSERT_TRUE(nb.index->write_failure()) << "said, not only logged";
        EXPECT_EQ(nb.index->write_failure()->msg(), FULL);
        EXPECT_NE(nb.index->write_failure()->description().find(nb.dbfile()), std::string::npos);
        EXPECT_FALSE(log.contains(RAW, LogLevel::Info));
        nb.index->update();
        nb.index->update_file(*nb.rewrite_page("Other", "@meanwhile"));
        EXPECT_EQ(tag_names(nb), (std::vector<std::string>{"early", "meanwhile"}));
        EXPECT_TRUE(nb.index->write_failure()) << "writes to memory are no writes to the disk";

        disk.set_full(false);
        room_again(nb);
        EXPECT_FALSE(nb.index->write_failure());
        EXPECT_EQ(told, 1);
        EXPECT_EQ(nb.index->dbpath(), nb.dbfile());
        {
            sqlite::Database file(nb.dbfile(), sqlite::Database::Access::ReadOnly);
            EXPECT_EQ(file.query_value<std::int64_t>("SELECT count(*) FROM tags WHERE name IN ('early', 'meanwhile')"),
                      2)
                << "what the index took in meanwhile went with it";
        }
        nb.index->update_file(*nb.rewrite_page("Home", "@later"));
        sqlite::Database file(nb.dbfile(), sqlite::Database::Access::ReadOnly);
        EXPECT_EQ(file.query_value<std::string>("SELECT group_concat(name) FROM (SELECT name FROM tags JOIN tagsources "
                                                "ON tag = tags.id ORDER BY name)"),
                  "later,meanwhile")
            << "and the index works on in its file";
    }
}

}  // namespace
