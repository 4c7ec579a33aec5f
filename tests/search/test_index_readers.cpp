// Every view that reads the index on a thread of its own (the side panes,
// the page entry, the search, the plugins' views) while another program
// empties the index file or puts another file in its place, round after
// round: no signal ends the process (a read of a mapped file that another
// program shortened raises SIGBUS), the readers tell the index, which is
// made anew from the main loop with nothing read on the main thread, and
// once its pass has run every reader reads the index as before.

#include <gtest/gtest.h>
#include <glib.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "base/log.h"
#include "base/strings.h"
#include "base/workers.h"
#include "notebook/index/links.h"
#include "notebook/index/pages.h"
#include "notebook/index/reader.h"
#include "notebook/index/tags.h"
#include "notebook/main_loop.h"
#include "plugins/linkmap/linkmap.h"
#include "plugins/notebook_fixture.h"
#include "plugins/tasklist/views.h"
#include "search/pagesearch.h"

namespace quenzo {
namespace {

namespace fs = std::filesystem;

// The text of each row, sorted unless the order is what is read.
template <class Rows, class Text>
std::string texts(const Rows& rows, Text text, bool sorted = true) {
    std::vector<std::string> names;
    for (const auto& row : rows) names.push_back(text(row));
    if (sorted) std::sort(names.begin(), names.end());
    return join(names, ", ");
}

std::string name_of(const Path& path) { return path.name(); }

// The search is made on the main thread, as the search dialog makes it (a
// search takes the plugins' extensions as it is made), and run on the
// reader's thread.
std::string found_by(PageSearch& search, const std::string& query) {
    auto results = search.search_pages(search.parse_page_search_query(query));
    std::vector<Path> found;
    while (auto result = results.next()) found.push_back((*result)->path());
    return texts(found, name_of);
}

// One way in for a reader thread: what it reads, as text.
struct ReaderEntry {
    const char* name;
    std::function<std::string(Notebook&, PageSearch&)> read;
};

const std::vector<ReaderEntry>& reader_entries() {
    const auto tag_name = [](const IndexTag& tag) { return tag.name(); };
    const auto source = [](const IndexLink& link) { return link.source.name(); };
    static const std::vector<ReaderEntry> table = {
        {"page lookup (page entry, path bar)",
         [](Notebook& nb, PageSearch&) {
             const PageIndexRecord row = PagesView(reading_db(*nb.index())).lookup_by_pagename(Path("Glacier:Ice"));
             return row.name() + (row.hascontent() ? " with content" : "");
         }},
        {"child pages (page index)",
         [](Notebook& nb, PageSearch&) { return texts(PagesView(reading_db(*nb.index())).list_pages(Path("Glacier")), name_of); }},
        {"back-links (BackLinks pane)",
         [source](Notebook& nb, PageSearch&) {
             return texts(LinksView(reading_db(*nb.index())).list_links(Path("Glacier:Ice"), LINK_DIR_BACKWARD),
                          source);
         }},
        {"tags by pages (Tags plugin)",
         [tag_name](Notebook& nb, PageSearch&) {
             return texts(TagsView(reading_db(*nb.index())).list_all_tags_by_n_pages(), tag_name, false);
         }},
        {"tags of a page",
         [tag_name](Notebook& nb, PageSearch&) {
             return texts(TagsView(reading_db(*nb.index())).list_tags(Path("Home")), tag_name);
         }},
        {"search by tag", [](Notebook&, PageSearch& search) { return found_by(search, "@ice"); }},
        {"full-text search (plugin)",
         [](Notebook&, PageSearch& search) { return found_by(search, "text:crevasse"); }},
        {"task list (plugin)",
         [](Notebook& nb, PageSearch&) {
             return texts(AllTasks(reading_db(*nb.index())).list_tasks(),
                          [](const TaskRow& row) { return row.description; });
         }},
        {"link map (plugin)",
         [](Notebook& nb, PageSearch&) {
             return texts(LinkMap(nb, Path("Home")).links(),
                          [](const IndexLink& link) { return link.source.name() + ">" + link.target.name(); });
         }},
    };
    return table;
}

// Another program on the index file, by its path.
struct OtherProgram {
    const char* name;
    std::vector<std::string> (*command)(const std::string& dbfile);
};

const std::vector<OtherProgram>& other_programs() {
    static const std::vector<OtherProgram> table = {
        // As a sync tool or a failed copy leaves it.
        {"empties it",
         [](const std::string& dbfile) {
             return std::vector<std::string>{"sh", "-c", ": > \"$1\"", "sh", dbfile};
         }},
        // Another database, of rows of its own, moved onto the path.
        {"puts its own database there",
         [](const std::string& dbfile) {
             const std::string own = dbfile + ".own";
             {
                 sqlite::Database other(own);
                 other.execute("CREATE TABLE notes (id INTEGER PRIMARY KEY, body TEXT)");
                 for (int i = 0; i < 200; ++i)
                     other.execute("INSERT INTO notes(body) VALUES (?)", "row " + std::to_string(i));
                 other.commit();
             }
             return std::vector<std::string>{"mv", own, dbfile};
         }},
    };
    return table;
}

void run_other_program(const std::vector<std::string>& command) {
    std::vector<char*> argv;
    for (const std::string& arg : command) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    int status = -1;
    GError* error = nullptr;
    const bool ran = g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr,
                                  nullptr, &status, &error);
    ASSERT_TRUE(ran) << (error ? error->message : "");
    ASSERT_TRUE(g_spawn_check_wait_status(status, nullptr)) << command[0];
}

// A reader thread that reads one entry over and over.
struct ReaderLoop {
    ReaderLoop(const ReaderEntry& entry, std::string expected) : entry(entry), expected(std::move(expected)) {}
    const ReaderEntry& entry;
    const std::string expected;
    // The round whose state it last read as expected, or met failing.
    std::atomic<int> read_in{-1};
    std::atomic<int> failed_in{-1};
    std::unique_ptr<PageSearch> search;
    std::unique_ptr<WorkerPool> pool;
    std::future<void> done;
};

int count_remade(const LogCapture& log) {
    const auto lines = log.messages(LogLevel::Warning);
    return static_cast<int>(std::count_if(lines.begin(), lines.end(),
                                          [](const std::string& line) { return line.find("made anew") != line.npos; }));
}

TEST(IndexReaders, EveryReaderMeetsAnotherProgramEmptyingOrReplacingTheIndexFile) {
    testing::PluginNotebook nb({"indexed_fts", "tasklist"});
    nb.write_page("Home", "Notes on [[Glacier:Ice]] and [[Glacier:Snow]]. @ice @notes\n[ ] measure the ice\n");
    nb.write_page("Glacier:Ice", "Blue ice over a crevasse. @ice\n[ ] photograph the crevasse\n");
    nb.write_page("Glacier:Snow", "Snow over [[Glacier:Ice]]. @snow\n");
    nb.write_page("Moraine", "Stones and [[Home]]. @ice\n");
    Notebook& notebook = *nb.open();
    Index& index = *notebook.index();
    const std::string dbfile = index.dbpath();
    ASSERT_TRUE(worker_readable(index));

    std::vector<std::unique_ptr<ReaderLoop>> readers;
    std::atomic<int> round{0};
    std::atomic<bool> stop{false};
    for (const ReaderEntry& entry : reader_entries()) {
        auto search = std::make_unique<PageSearch>(notebook.shared_from_this());
        auto reader = std::make_unique<ReaderLoop>(entry, entry.read(notebook, *search));
        reader->search = std::move(search);
        EXPECT_NE(reader->expected, "") << entry.name << ": the notebook holds what it reads";
        readers.push_back(std::move(reader));
    }
    index.db().commit();
    // A thread of its own for each, as each pane has.
    for (auto& reader : readers) {
        reader->pool = std::make_unique<WorkerPool>(1, [&index] { return bind_index_reader(index); });
        reader->done = reader->pool->submit([&notebook, &round, &stop, reader = reader.get()] {
            while (!stop) {
                const int now = round;
                try {
                    // Until the pass has run, the new index holds less.
                    if (reader->entry.read(notebook, *reader->search) == reader->expected) reader->read_in = now;
                } catch (const std::exception&) {
                    reader->failed_in = now;
                }
            }
        });
    }
    const auto all_read_in = [&](int now) {
        return std::all_of(readers.begin(), readers.end(),
                           [now](const auto& reader) { return reader->read_in == now; });
    };

    LogCapture log;
    constexpr int ROUNDS = 5;
    int remade = 0;
    for (int n = 0; n < ROUNDS; ++n) {
        for (const OtherProgram& other : other_programs()) {
            SCOPED_TRACE("round " + std::to_string(n) + ": another program " + other.name);
            // Every reader reads the whole index...
            const int before = ++round;
            ASSERT_TRUE(testing::run_main_loop_until([&] { return all_read_in(before); }, std::chrono::seconds(30)));
            // ... while another program spoils it under them.
            const int spoiled = ++round;
            run_other_program(other.command(dbfile));
            // The readers tell the index, which is made anew on the main
            // loop; this thread reads nothing meanwhile.
            ASSERT_TRUE(
                testing::run_main_loop_until([&] { return count_remade(log) > remade; }, std::chrono::seconds(30)));
            remade = count_remade(log);
            EXPECT_TRUE(std::any_of(readers.begin(), readers.end(), [spoiled](const auto& reader) {
                return reader->failed_in >= spoiled;
            })) << "the readers met the spoiled file";
            EXPECT_EQ(index.dbpath(), dbfile) << "made anew on its file, not in memory";
            // Its pass reads the pages again, and every reader reads them.
            index.update();
            const int after = ++round;
            EXPECT_TRUE(testing::run_main_loop_until([&] { return all_read_in(after); }, std::chrono::seconds(30)))
                << [&] {
                       std::string lagging;
                       for (const auto& reader : readers)
                           if (reader->read_in != after) lagging += std::string(" ") + reader->entry.name + ";";
                       return "readers that do not read the new index:" + lagging;
                   }();
        }
    }
    stop = true;
    for (auto& reader : readers) reader->done.get();
    EXPECT_EQ(remade, ROUNDS * 2) << "made anew once per spoil";

    // Every file spoiled is kept beside, each under a name of its own.
    int kept = 0;
    for (const auto& entry : fs::directory_iterator(fs::path(dbfile).parent_path()))
        if (entry.path().filename().string().ends_with(".damaged")) ++kept;
    EXPECT_EQ(kept, ROUNDS * 2);
}

}  // namespace
}  // namespace quenzo
