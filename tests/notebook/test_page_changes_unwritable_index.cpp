// Moving, renaming, deleting and trashing pages, and making pages by a
// template or an import, while the index cannot be written (its disk is
// full). What needs the index to do what was asked (the links to update
// are found through it) is refused before anything changes on disk; what
// the page files alone can do is done, and the index catches up once it
// can be written again. A disk that fills up while such a change runs
// leaves nothing changed or the whole change done, never half of it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <tuple>
#include <string>
#include <vector>

#include "base/log.h"
#include "main_loop.h"
#include "newfs/trash.h"
#include "notebook/import_files.h"
#include "notebook/index/links.h"
#include "notebook_fixtures.h"
#include "templates/lookup.h"
#include "support/full_disk/full_disk_vfs.h"

namespace quenzo {
namespace {

namespace fs = std::filesystem;

using Files = std::map<std::string, std::string>;

// When the disk fills up.
enum class Full {
    // Before the change, and a failed write has told so.
    Told,
    // Before the change, and nothing has tried to write since.
    Untold,
    // While the change runs: just after it started (a signal that the
    // change emits before any file moves or goes).
    AtStart,
    // While the change runs: once the files have moved.
    AfterFilesMoved,
};

const char* full_name(Full full) {
    switch (full) {
    case Full::Told: return "full and told";
    case Full::Untold: return "full, not yet told";
    case Full::AtStart: return "fills as the change starts";
    case Full::AfterFilesMoved: return "fills once the files moved";
    }
    return "";
}

// The name of a case of a table: its row's name and when the disk fills.
template <class Row>
std::string case_name(const std::vector<Row>& table, const std::tuple<std::size_t, Full>& param) {
    std::string name = std::string(table.at(std::get<0>(param)).name) + "_" + full_name(std::get<1>(param));
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

class ChangesOnFullIndexDisk : public testing::NotebookFixture {
protected:
    // "A" with the child "A:Q" and an attachment; "Links" points into it.
    void write_pages() {
        write_page("A", "Top of A links [[+Q]] and [[Z]]\n");
        write_page("A:Q", "Child of A links [[:A]]\n");
        dir.write("A/x.png", "not really a picture");
        write_page("Z", "Elsewhere\n");
        write_page("Links", "[[A]]\n[[:A:Q]]\n");
    }

    // Every file of the notebook but its cache, with its bytes.
    Files files_on_disk() const {
        Files files = dir.tree();
        std::erase_if(files, [](const auto& entry) { return entry.first.starts_with(".quenzo"); });
        return files;
    }

    // Opens the notebook on the disk, with the index up to date and its
    // check of changed files running as a window runs it.
    void open_on(testing::FullDiskVfs&) {
        open();
        notebook->index()->set_write_retry_interval(std::chrono::milliseconds(20));
        notebook->index()->start_background_check(*notebook);
        ASSERT_TRUE(testing::run_main_loop_until([&] { return !notebook->index()->background_check().running(); }));
    }

    // Fills the disk as the case asks, or arranges for it to fill.
    void fill(Full full, testing::FullDiskVfs& disk) {
        switch (full) {
        case Full::Told:
            disk.set_full(true);
            notebook->index()->touch_current_page_placeholder(Path("Nowhere"));
            ASSERT_TRUE(notebook->index()->write_failure());
            break;
        case Full::Untold: disk.set_full(true); break;
        case Full::AtStart:
            for (const char* signal : {"move-page", "delete-page"})
                notebook->connect(signal, [&disk](SignalEmitter&, SignalArgs) { disk.set_full(true); });
            break;
        case Full::AfterFilesMoved:
            notebook->connect("moved-page", [&disk](SignalEmitter&, SignalArgs) { disk.set_full(true); });
            break;
        }
    }

    // With room again, the index catches up by itself, through the check
    // that the first write that goes through starts.
    void expect_index_catches_up(testing::FullDiskVfs& disk, const std::vector<std::string>& pages,
                                 const std::vector<std::string>& gone) {
        disk.set_full(false);
        auto caught_up = [&] {
            const Index& index = *notebook->index();
            if (index.write_failure() || ongoing_operation(*notebook) || !index.is_uptodate()) return false;
            for (const std::string& page : pages)
                if (!indexed(page)) return false;
            for (const std::string& page : gone)
                if (indexed(page)) return false;
            return true;
        };
        EXPECT_TRUE(testing::run_main_loop_until(caught_up, std::chrono::seconds(10))) << "the index caught up";
    }
};

// What a change leaves when it is done.
struct Done {
    Files files;  // the files that differ from the start ("" for gone)
    std::vector<std::string> pages;  // in the index once it caught up
    std::vector<std::string> gone;   // out of it
};

// What moving "A" to `to` leaves, with the links updated or not.
Done moved(const std::string& to, bool links, bool heading = false) {
    const std::string at = encode_filename(to);
    const bool below_itself = to.starts_with("A:");
    Done done{{{"A.txt", ""},
               {"A/Q.txt", ""},
               {"A/x.png", ""},
               {at, "folder"},
               {at + ".txt", testing::wiki_page(std::string(heading ? "====== B ======\n\n" : "") +
                                                "Top of A links [[+Q]] and [[Z]]\n")},
               {at + "/Q.txt", testing::wiki_page("Child of A links [[:" + (links ? to : "A") + "]]\n")},
               {at + "/x.png", "not really a picture"}},
              {to, to + ":Q"},
              {"A:Q"}};
    if (!below_itself) done.files["A"] = "";
    if (links) {
        done.files["Links.txt"] = testing::wiki_page("[[" + to + "]]\n[[:" + to + ":Q]]\n");
        done.pages.push_back("Links");
        // Else it stays a placeholder for the links to it.
        if (!below_itself) done.gone.push_back("A");
    }
    return done;
}

const Done REMOVED_WITH_LINKS = {
    {{"A.txt", ""}, {"A/Q.txt", ""}, {"A/x.png", ""}, {"A", ""}, {"Links.txt", testing::wiki_page("A\n:A:Q\n")}},
    {"Links", "Z"},
    {"A", "A:Q"},
};

const Done REMOVED_ALONE = {
    {{"A.txt", ""}, {"A/Q.txt", ""}, {"A/x.png", ""}, {"A", ""}},
    {"Links", "Z"},
    {"A:Q"},
};

struct Change {
    const char* name;
    std::function<void(Notebook&)> run;
    // What was asked needs the index: refused while it cannot be written.
    bool needs_index;
    Done done;
    // What the refusal says.
    const char* refused;
    bool trash = false;
};

// Every way into moving, renaming, deleting and trashing: the plain calls
// (the page index's drag and drop), the steps that the window's dialogs run
// as an operation, and those with progress (the rename dialog).
const std::vector<Change>& changes() {
    static const std::vector<Change> table = {
        {"move with links", [](Notebook& nb) { nb.move_page(Path("A"), Path("B")); }, true, moved("B", true),
         "Page \"A\" was not moved"},
        {"move with links in steps",
         [](Notebook& nb) { nb.move_page_iter(Path("A"), Path("B")).run_to_end(); }, true, moved("B", true),
         "Page \"A\" was not moved"},
        {"move with links and progress",
         [](Notebook& nb) { nb.move_page_progress(Path("A"), Path("B")).run_to_end(); }, true, moved("B", true),
         "Page \"A\" was not moved"},
        {"move with links and heading",
         [](Notebook& nb) { nb.move_page_progress(Path("A"), Path("B"), true, true).run_to_end(); }, true,
         moved("B", true, true),
         "Page \"A\" was not moved"},
        {"move below itself with links",
         [](Notebook& nb) { nb.move_page_progress(Path("A"), Path("A:B")).run_to_end(); }, true,
         moved("A:B", true),
         "Page \"A\" was not moved"},
        {"rename alone", [](Notebook& nb) { nb.move_page(Path("A"), Path("B"), false); }, false, moved("B", false), ""},
        {"rename alone in steps",
         [](Notebook& nb) { nb.move_page_progress(Path("A"), Path("B"), false).run_to_end(); }, false, moved("B", false),
         ""},
        {"rename alone with heading",
         [](Notebook& nb) { nb.move_page_progress(Path("A"), Path("B"), false, true).run_to_end(); }, false,
         moved("B", false, true), ""},
        {"rename alone twice",
         [](Notebook& nb) {
             nb.move_page(Path("A"), Path("Between"), false);
             nb.move_page(Path("Between"), Path("B"), false);
         },
         false, moved("B", false), ""},
        {"delete with links", [](Notebook& nb) { nb.delete_page(Path("A")); }, true, REMOVED_WITH_LINKS,
         "Page \"A\" was not deleted"},
        {"delete with links in steps", [](Notebook& nb) { nb.delete_page_iter(Path("A")).run_to_end(); }, true,
         REMOVED_WITH_LINKS, "Page \"A\" was not deleted"},
        {"delete alone", [](Notebook& nb) { nb.delete_page(Path("A"), false); }, false, REMOVED_ALONE, ""},
        {"delete alone in steps", [](Notebook& nb) { nb.delete_page_iter(Path("A"), false).run_to_end(); }, false,
         REMOVED_ALONE, ""},
        {"trash with links", [](Notebook& nb) { nb.trash_page(Path("A")); }, true, REMOVED_WITH_LINKS,
         "Page \"A\" was not moved to the trash", true},
        {"trash with links in steps", [](Notebook& nb) { nb.trash_page_iter(Path("A")).run_to_end(); }, true,
         REMOVED_WITH_LINKS, "Page \"A\" was not moved to the trash", true},
        {"trash alone", [](Notebook& nb) { nb.trash_page(Path("A"), false); }, false, REMOVED_ALONE, "", true},
    };
    return table;
}


bool moves_files(const Change& change) {
    return std::any_of(change.done.files.begin(), change.done.files.end(),
                       [](const auto& file) { return file.second == "folder"; });
}

bool trash_works() {
    testing::TempDir scratch;
    scratch.write("probe.txt", "x");
    try {
        return TrashHelper().trash(LocalFile(FilePath((scratch.path() / "probe.txt").string())));
    } catch (const Error&) {
        return false;
    }
}

class ChangeOnFullIndexDisk : public ChangesOnFullIndexDisk,
                              public ::testing::WithParamInterface<std::tuple<std::size_t, Full>> {};

TEST_P(ChangeOnFullIndexDisk, RefusedBeforeAnythingChangesOrDoneWholeAndTheIndexCatchesUp) {
    const Change& change = changes().at(std::get<0>(GetParam()));
    const Full full = std::get<1>(GetParam());
    SCOPED_TRACE(std::string(change.name) + ", " + full_name(full));
    const bool moves = moves_files(change);
    if (change.trash && !trash_works()) GTEST_SKIP() << "no desktop trash here";
    write_pages();
    const Files before = files_on_disk();
    testing::FullDiskVfs disk(at(".quenzo"));
    open_on(disk);
    fill(full, disk);
    record({"move-page", "moved-page", "delete-page", "deleted-page"});

    // Refused where the index is known not to be writable when the change
    // starts, and where the disk fills before the files of a move have
    // moved (they go back); a delete that meets the full disk once it
    // began works on from what the index held.
    const bool refused = change.needs_index && (full == Full::Told || full == Full::Untold ||
                                                (full == Full::AtStart && moves));
    try {
        change.run(*notebook);
        EXPECT_FALSE(refused) << "done";
    } catch (const IndexNotWritableError& error) {
        EXPECT_TRUE(refused) << error.msg();
        EXPECT_EQ(error.msg(), change.refused);
        const std::string description = error.description();
        for (const char* words : {"the disk is full", "Nothing was changed", "Free some space", "without"})
            EXPECT_NE(description.find(words), std::string::npos) << words << " in: " << description;
    }

    Files expected = before;
    if (!refused) {
        for (const auto& [file, content] : change.done.files) {
            if (content.empty())
                expected.erase(file);
            else
                expected[file] = content;
        }
    }
    EXPECT_EQ(files_on_disk(), expected);
    if (refused && full != Full::AtStart) {
        EXPECT_EQ(signals, std::vector<std::string>()) << "nothing announced";
    }
    if (refused)
        expect_index_catches_up(disk, {"A", "A:Q", "Links", "Z"}, {"B"});
    else
        expect_index_catches_up(disk, change.done.pages, change.done.gone);
}

// Every change with every time the disk fills; once the files moved only
// where files move.
std::vector<std::tuple<std::size_t, Full>> change_cases() {
    std::vector<std::tuple<std::size_t, Full>> cases;
    for (std::size_t i = 0; i < changes().size(); ++i)
        for (Full full : {Full::Told, Full::Untold, Full::AtStart, Full::AfterFilesMoved})
            if (full != Full::AfterFilesMoved || moves_files(changes()[i])) cases.emplace_back(i, full);
    return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryWayIn, ChangeOnFullIndexDisk, ::testing::ValuesIn(change_cases()),
                         [](const auto& info) { return case_name(changes(), info.param); });

// A move whose files cannot go back once the index failed to take them
// says what was done and what not.
TEST_F(ChangesOnFullIndexDisk, AMoveThatCannotGoBackSaysWhatWasDone) {
    write_pages();
    testing::FullDiskVfs disk(at(".quenzo"));
    open_on(disk);
    fill(Full::AtStart, disk);
    // Told once the files moved: something takes the old name meanwhile.
    notebook->index()->connect("writable-changed", [this] { dir.write("A.txt", "taken"); });
    try {
        notebook->move_page(Path("A"), Path("B"));
        ADD_FAILURE() << "done";
    } catch (const IndexNotWritableError& error) {
        EXPECT_EQ(error.msg(), "Page \"A\" was moved to \"B\", but no link was updated");
        const std::string description = error.description();
        for (const char* words : {"the disk is full", "Moving it back failed", "The links in 3 pages were not updated"})
            EXPECT_NE(description.find(words), std::string::npos) << words << " in: " << description;
    }
    EXPECT_EQ(body("Links.txt"), "[[A]]\n[[:A:Q]]\n");
    EXPECT_TRUE(exists("B.txt"));
    EXPECT_EQ(read("A.txt"), "taken");
}

// Pages made by a template or an import need nothing of the index (as a
// save, test_store_page_index.cpp): they are made as ever, and the index
// catches up later. The import of a file inside the notebook that has to
// step aside for the page stepped aside, and then failed on the index.
struct Making {
    const char* name;
    std::function<void(Notebook&, const testing::TempDir& outside)> run;
    Files files;  // what the notebook holds afterwards besides its pages
    const char* page;
};

const std::vector<Making>& makings() {
    static const std::vector<Making> table = {
        {"new page from a template",
         [](Notebook& nb, const testing::TempDir&) {
             PagePtr page = nb.get_page(Path("New"));
             page->set_parsetree(nb.get_new_page_template(Path("New")));
             nb.store_page(*page);
         },
         {{"New.txt", testing::wiki_page("Made for New\n")}}, "New"},
        {"import of a page file",
         [](Notebook& nb, const testing::TempDir& outside) {
             outside.write("Imported.txt", testing::wiki_page("Imported text\n"));
             import_file(LocalFile(FilePath((outside.path() / "Imported.txt").string())), nb, Path("Imported"));
         },
         {{"Imported.txt", testing::wiki_page("Imported text\n")}}, "Imported"},
        {"import of a text file inside the notebook",
         [](Notebook& nb, const testing::TempDir&) {
             import_file(*nb.folder()->file("Stray.txt"), nb, Path("Stray"));
         },
         {{"Stray.txt", testing::wiki_page("plain words\n")}, {"Stray.txt~", "plain words\n"}}, "Stray"},
    };
    return table;
}

class MakingOnFullIndexDisk : public ChangesOnFullIndexDisk,
                              public ::testing::WithParamInterface<std::tuple<std::size_t, Full>> {
protected:
    void SetUp() override {
        ChangesOnFullIndexDisk::SetUp();
        templates.write("templates/wiki/Default.txt", "Made for [% page.name %]\n");
        set_template_data_dirs([this] { return TemplateDataDirs{std::make_shared<LocalFolder>(templates.str())}; });
    }
    void TearDown() override { set_template_data_dirs({}); }
    testing::TempDir templates;
};

TEST_P(MakingOnFullIndexDisk, DoneAndTheIndexCatchesUp) {
    const Making& making = makings().at(std::get<0>(GetParam()));
    write_pages();
    dir.write("Stray.txt", "plain words\n");
    const Files before = files_on_disk();
    testing::FullDiskVfs disk(at(".quenzo"));
    open_on(disk);
    fill(std::get<1>(GetParam()), disk);

    testing::TempDir outside;
    EXPECT_NO_THROW(making.run(*notebook, outside));
    Files others = files_on_disk();
    // A new page's file also says when it was made.
    for (const auto& [file, content] : making.files) {
        EXPECT_EQ(file.ends_with(".txt") ? testing::wiki_page(body(file)) : read(file), content) << file;
        others.erase(file);
    }
    std::erase_if(others, [&](const auto& entry) { return before.contains(entry.first) && before.at(entry.first) == entry.second; });
    EXPECT_EQ(others, Files()) << "nothing else changed";
    expect_index_catches_up(disk, {making.page, "A", "Links"}, {});
}

INSTANTIATE_TEST_SUITE_P(EveryWayIn, MakingOnFullIndexDisk,
                         ::testing::Combine(::testing::Range<std::size_t>(0, makings().size()),
                                            ::testing::Values(Full::Told, Full::Untold)),
                         [](const auto& info) { return case_name(makings(), info.param); });

}  // namespace
}  // namespace quenzo
