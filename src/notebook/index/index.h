#pragma once
// The index of a notebook: an SQLite database ("index.db" in the notebook's
// cache folder) that caches which files the notebook folder holds, which
// pages they make, the links between pages and the tags on pages. The page
// files stay the truth: the database is rebuilt whenever its format version
// differs, its stored sort keys were made under another collation, or the
// file is damaged, and a full pass rebuilds its content from the files.
//
// The file may also be spoiled while the index is open (a sync tool or
// another program replaces or removes it, a disk error): whichever use of
// the connection meets that first (a pass, the update of one file, a view
// that reads for a side pane) has the file set aside and the index made
// anew, once, with a line in the log. A pass then runs on the new index;
// the update of one file leaves the new index to the next pass, which
// "reindex-flagged" asks for; "new-update-iter" tells every follower of
// the tables that they start from nothing.
//
// `Index` owns the connection and the chain of indexers that writes the
// tables (IndexUpdateIter). Reading goes through views on the same
// connection (PagesView, LinksView, TagsView; new_from_index<View>(index)).
// Plugins add indexers with tables of their own:
//   - derive from IndexerBase, create tables "IF NOT EXISTS" on index.db(),
//     and follow the chain's pages indexer ("page-changed", "page-row-deleted");
//     a "page-changed" handler finds the parts of the tree made off the main
//     loop, when there are any, through content_of(tree) (page_content.h);
//   - keep a format version under a key of their own (get_property /
//     set_property); on another version drop the tables and flag_reindex();
//   - add_indexer() on the chain; a rebuild makes a new chain and emits
//     "new-update-iter": build and add a new indexer then.
//
// Main thread only.

#include <chrono>
#include <functional>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

#include "newfs/base.h"
#include "notebook/index/base.h"
#include "notebook/index/files.h"
#include "notebook/index/links.h"
#include "notebook/index/pages.h"
#include "notebook/index/tags.h"
#include "notebook/layout.h"
#include "notebook/operations.h"

namespace quenzo {

inline constexpr const char* DB_VERSION = "0.9";
// Mixes digits, diacritics and Greek letters, so that its sort key changes
// with the collation.
inline constexpr const char* DB_SORTKEY_CONTENT = "text_1.2.3_unicode_αβγ_žžž";
inline constexpr const char* MEMORY_DB = ":memory:";

// The chain of indexers: files, pages, links, tags, then plugin indexers.
// Iterating it is a full pass. Signals: "commit" () after a pass;
// "pass-started" () and "pass-ended" () around the steps of a full or a
// check-and-update pass (also one dropped half way), so that followers of
// the row signals can take a pass's many changes at once.
class IndexUpdateIter : public SignalEmitter, public std::enable_shared_from_this<IndexUpdateIter> {
    QUENZO_SIGNALS(IndexUpdateIter)
public:
    // Builds the four indexers, which create their tables.
    IndexUpdateIter(sqlite::Database& db, std::shared_ptr<const FilesLayout> layout);
    ~IndexUpdateIter() override;

    sqlite::Database& db() const { return db_; }
    const std::shared_ptr<const FilesLayout>& layout() const { return layout_; }
    FilesIndexer& files() const { return *files_; }
    PagesIndexer& pages() const { return *pages_; }
    LinksIndexer& links() const { return *links_; }
    TagsIndexer& tags() const { return *tags_; }
    const std::vector<std::shared_ptr<IndexerBase>>& indexers() const { return indexers_; }

    void add_indexer(std::shared_ptr<IndexerBase> indexer);
    void remove_indexer(const IndexerBase& indexer);
    // The first indexer of that class, or null.
    template <class T>
    T* get_indexer() const {
        for (const auto& indexer : indexers_)
            if (auto* found = dynamic_cast<T*>(indexer.get())) return found;
        return nullptr;
    }

    bool is_uptodate() const;
    // A full pass as steps; the chain stays alive while they run.
    Steps iter();
    void update() { iter().run_to_end(); }
    // The check-and-update pass: check the given file or folder (the whole
    // notebook when null) against the disk and update what differs.
    Steps check_and_update_iter(FSObjectPtr file = nullptr);
    void check_and_update(FSObjectPtr file = nullptr) { check_and_update_iter(std::move(file)).run_to_end(); }
    // Every indexer but the files indexer.
    Steps partial_update_iter();

private:
    class PassScope;
    static Steps full_pass(std::shared_ptr<IndexUpdateIter> self);
    static Steps check_pass(std::shared_ptr<IndexUpdateIter> self, FSObjectPtr file);
    static Steps partial_pass(std::shared_ptr<IndexUpdateIter> self);
    void finish_pass();
    // No file row but the notebook folder's and no page row but the
    // root's: a new index, or one just flushed.
    bool is_new() const;

    sqlite::Database& db_;
    std::shared_ptr<const FilesLayout> layout_;
    std::shared_ptr<FilesIndexer> files_;
    std::shared_ptr<PagesIndexer> pages_;
    std::shared_ptr<LinksIndexer> links_;
    std::shared_ptr<TagsIndexer> tags_;
    std::vector<std::shared_ptr<IndexerBase>> indexers_;
};

using IndexUpdateIterPtr = std::shared_ptr<IndexUpdateIter>;

// Checks the queued rows of a checker from the main loop at low idle
// priority, one row per callback, and calls back at the first row that
// needs update.
class BackgroundCheck {
public:
    // Commits on `db` when a check ends.
    BackgroundCheck(FilesIndexChecker& checker, sqlite::Database& db) : checker_(checker), db_(db) {}
    ~BackgroundCheck();
    BackgroundCheck(const BackgroundCheck&) = delete;
    BackgroundCheck& operator=(const BackgroundCheck&) = delete;

    void set_callback(std::function<void()> callback) { callback_ = std::move(callback); }
    bool has_callback() const { return static_cast<bool>(callback_); }
    // Registers the idle callback unless the check is running already.
    void start();
    // The check ends at its next step.
    void stop() { running_ = false; }
    bool running() const { return running_; }

private:
    static int on_idle(void* self);
    bool step();
    void end();

    FilesIndexChecker& checker_;
    sqlite::Database& db_;
    std::function<void()> callback_;
    bool running_ = false;
    unsigned source_id_ = 0;
    std::optional<Generator<bool>> steps_;
};

// Signals: "new-update-iter" (IndexUpdateIterPtr) a new chain was built;
// "changed" () changes were committed; "reindex-flagged" () every page
// waits for the next pass (flag_reindex): nothing runs that pass by itself,
// so an editor starts its update then; "writable-changed" () the index
// could no longer be written, or can be again (write_failure()).
//
// An index that cannot be written (a full disk, a folder without write
// access, another program that keeps it locked) stops nothing: the page
// files are the truth and are saved as ever. The first write that fails
// so rolls back what it began and sets write_failure(); the failure still
// reaches its caller, which for a save or the opening of a page only logs
// it. A write is tried again now and then; the first that goes through
// clears the failure, and the check of the whole notebook then finds the
// files saved meanwhile newer than their rows and updates them (where a
// window asked for checks, check_async). An index whose file could not be
// made at all (no room, no write access) runs in memory, told the same
// way; the first try that finds its file can be made writes it there with
// everything it holds, and it goes on in its file.
class Index : public SignalEmitter {
    QUENZO_SIGNALS(Index)
public:
    // Opens the database file (nullopt: an in-memory one), rebuilding it
    // when it is stale or damaged; a file that is read-only or cannot be
    // replaced or made makes an in-memory index until it can be written
    // (above).
    Index(std::optional<FilePath> dbfile, std::shared_ptr<const FilesLayout> layout);
    // A connection of its own to the database file of an index that an
    // Index object of the first kind keeps up to date: read-only, without
    // checks, rebuild or chain of indexers; for the views only, such as on
    // a thread that renders pages. It sees what that index has committed.
    struct ReadOnly {};
    Index(const FilePath& dbfile, std::shared_ptr<const FilesLayout> layout, ReadOnly);
    ~Index() override;
    bool read_only() const { return read_only_; }

    // The database file's path, or ":memory:".
    const std::string& dbpath() const { return dbpath_; }
    // The thread that opened the index: the only one that may use db();
    // workers read through reading_db() (notebook/index/reader.h).
    std::thread::id owner_thread() const { return owner_thread_; }
    sqlite::Database& db() const { return *db_; }
    // Makes `reader`, a read-only connection of another thread to the
    // index's file (IndexReader), tell damage it meets as the index's own
    // connection does: a file emptied or spoiled under it is made anew from
    // the main loop (also a reader's "no such table" counts, when the file
    // lacks the index's tables). Nothing for an index that cannot be made
    // anew (read-only, in memory). On any thread while the index lives.
    void watch_reader(sqlite::Database& reader) const;
    const std::shared_ptr<const FilesLayout>& layout() const { return layout_; }
    const IndexUpdateIterPtr& update_iter() const { return update_iter_; }
    FilesIndexChecker& checker() { return *checker_; }
    BackgroundCheck& background_check() { return *background_check_; }

    // Metadata of the quenzo_index table; a null value deletes the key. No
    // commit.
    std::optional<std::string> get_property(const std::string& key) const;
    void set_property(const std::string& key, const std::optional<std::string>& value);

    // The stamp of the pages' content: a new one in every transaction that
    // takes in or drops the content of a page. A plugin whose indexer keeps
    // tables of its own records under a key of its own the stamp of the
    // changes it took in (record_content_followed, from its handlers of the
    // pages indexer); when the records differ, pages changed while the
    // plugin was off (in this run or another), and its tables lag behind
    // the notebook's files. No record and no stamp count as the same.
    // See also the free functions below, for indexers that hold the
    // connection only.
    std::optional<std::string> content_stamp() const;
    bool follows_content(const std::string& key) const;

    // Always true for a read-only index, which cannot be updated.
    bool is_uptodate() const { return !update_iter_ || update_iter_->is_uptodate(); }
    // A damaged database found on the way is set aside and the pass runs
    // again on a new one; so do the steps.
    void update();
    Steps update_steps();
    void check_and_update();
    Steps check_and_update_iter();

    // How long a write waits for another process that holds the index
    // before it gives up (sqlite::BUSY_TIMEOUT unless set). While the
    // index cannot be written it waits for none.
    void set_busy_timeout(std::chrono::milliseconds timeout);

    // Why the index cannot be written now, in words for the user (what
    // failed, and what to do in the description), or null while it can.
    const std::shared_ptr<const Error>& write_failure() const { return write_failure_; }
    // Whether a write goes through now, for work that must not begin
    // unless the index follows it: false while write_failure() is set (also
    // for a read-only index), but for an index kept in memory until its
    // file can be made, which follows there; otherwise a small write is
    // tried, and a failure met so is told as any other. Other failures
    // pass on.
    bool can_write();
    // How often a write is tried while the index cannot be written; a
    // try already waiting comes after the new interval.
    void set_write_retry_interval(std::chrono::milliseconds interval);
    // check_and_update() for a caller that reads every page file anyway
    // (see SplitFilesCheck): when the folders and the indexers are up to
    // date this only starts the check, which the readers of page files
    // carry on through split_check(), and true is returned; otherwise
    // the whole check and update runs now, and false. Main thread only.
    bool start_split_check();
    // The check that start_split_check() began, until it ends; else null.
    const std::shared_ptr<SplitFilesCheck>& split_check() const { return split_check_; }
    // Ends it: true when the index was up to date all along; otherwise
    // the whole check and update runs now, and what was read of the index
    // meanwhile must be read again. True without a check under way.
    bool end_split_check();

    // For a command that runs its updates to their end with no window to
    // show them: the steps commit further apart (a crash loses more work,
    // which the next update redoes).
    void run_unattended();

    // Drops all data, plugin tables included, and builds a new chain.
    // Nothing is committed until the next full pass ends: other processes
    // on the file see the old index until then, and then the new one.
    void flush();
    // Every page source (and the notebook folder) is parsed again by the
    // next pass; nothing is dropped. No commit. Emits "reindex-flagged".
    void flag_reindex();

    // Queues the source file and folder of each page for a check and
    // starts the background check; an out-of-date row starts an update
    // operation on `notebook` (or waits for the one that runs).
    void check_async(NotebookOperationSlot& notebook, const std::vector<Path>& paths, bool recursive = false);
    void start_background_check(NotebookOperationSlot& notebook);
    void stop_background_check();

    // For files and folders the program changed itself. `content`: that
    // of the page file, made when it was written (it serves while the file
    // keeps the time it had then; else the file is read).
    void update_file(const FSObjectBase& file, std::shared_ptr<const PageIndexContent> content = nullptr);
    // The same as steps between which the main loop may run: the rows of
    // the file and its page, then the other indexers' pass (the links'
    // resolution), the commit and "changed".
    Steps update_file_iter(FSObjectPtr file, std::shared_ptr<const PageIndexContent> content = nullptr);
    void remove_file(const FSObjectBase& file);
    void file_moved(const FSObjectBase& oldfile, const FSObjectBase& newfile);

    // A notebook operation that changes many files (a rename that rewrites
    // the links of thousands of pages) runs them as a batch: update_file()
    // and remove_file() write the rows of each file and leave the rest of
    // the update (the links' resolution, the other indexers, the commit)
    // to flush_batch(); the chain's "pass-started" and "pass-ended" come
    // around the batch and "changed" once at its end, so that the panes
    // that follow the index take the batch's changes together rather than
    // one at a time. Batches nest; the outermost end flushes. IndexBatch
    // below holds one for a scope.
    void begin_batch();
    // Brings the other indexers up to date with the rows written so far;
    // the same as steps (a step per link resolved, for the tens of
    // thousands of links to a page that was renamed).
    void flush_batch();
    Steps flush_batch_iter();
    void end_batch();
    bool in_batch() const { return batch_depth_ > 0; }

    // Makes the page open in the GUI appear in the index even without a
    // file: a link from the root row keeps its placeholder alive.
    void touch_current_page_placeholder(const Path& path);

private:
    void open_database();
    void open_connection(const std::string& path);
    void configure_connection();
    // `existed`: the file was there before the connection opened it (a
    // new file is made, an existing one without the tables set aside).
    void startup_checks(bool existed);
    // The columns of the index's own tables, as its code makes them.
    const std::vector<std::string>& own_columns() const;
    // Those of own_columns() that the file lacks ("table.column").
    std::vector<std::string> missing_columns() const;
    std::vector<std::string> missing_columns(sqlite::Database& db) const;
    // Whether the file holds every table and column of the index: its
    // catalogue read once, no row of the tables.
    bool schema_intact() const { return schema_intact(*db_); }
    bool schema_intact(sqlite::Database& db) const;
    // Whether the index's own connection finds the file damaged now.
    bool finds_damage();
    // Why the stored index cannot be used as it is (another format
    // version, sort keys of another collation), or nullopt.
    std::optional<std::string> stale_reason() const;
    void check_integrity();
    void remember_whole_file();
    void reinitialise();
    // Within a catch block: the damaged or unusable file is set aside and
    // a new one made; failing that, an in-memory database.
    void recover();
    void set_aside_damaged_file();
    // A link at the path of the index file, and beside it.
    void set_aside_links(const std::string& dbpath);
    void run_in_memory();
    // run_in_memory() for a file that could not be made or written
    // (`failure`): one that may be written later (room on the disk, write
    // access) is told as a write failure, and the index goes to its file
    // as soon as a write is tried again and goes through (move_to_disk).
    void run_in_memory_for_now(const std::exception_ptr& failure);
    // True when the index went to disk_path_.
    bool move_to_disk();
    // What a failure of the connection leads to: nothing for a failure of
    // another kind, which passes on. Damage makes the index anew (once
    // per call, then it passes on); an index that another process kept
    // waiting too long is tried again a few times, then IndexBusyError.
    enum class Retry { Fail, Again, Remade };
    Retry after_failure(const sqlite::DatabaseError& error, int& busy_tries, bool& remade);
    // Runs work on the connection, mended as above; `again`: after a
    // remake the work runs once more on the new index (else it is left to
    // the next pass).
    void run_recovering(const std::function<void()>& work, bool again = true);
    // The same for steps, made anew after a remake or a busy failure.
    Steps recovering_steps(std::function<Steps()> make, bool again);
    // Sets the damaged file aside and makes the index anew; "new-update-iter"
    // and "reindex-flagged" follow.
    void remake(const std::string& reason);
    // The connection's damage listener: damage that a reader met (a
    // view, the background check) is mended from the main loop.
    void on_damage();
    // Damage that a reader of another thread met, on the main loop.
    void on_reader_damage();
    static int on_remake_idle(void* self);
    void rollback_quietly();
    // A flush whose transaction was rolled back (busy) empties the index
    // again before the pass that rebuilds it.
    void resume_rebuild();
    // After a full pass: what a flush held back is committed.
    void end_rebuild();
    IndexBusyError busy_error(const sqlite::DatabaseError& error) const;
    // A write failed for want of room or access: what it began is rolled
    // back; the first such failure is told ("writable-changed").
    void note_write_failure(const Error& error);
    // Writes went through since the failure: told, and the check of the
    // whole notebook catches up with what was saved meanwhile.
    void note_writes_committed();
    void writable_again();
    void schedule_write_retry();
    // A write that leaves nothing behind, committed.
    void write_check();
    static int on_write_retry(void* self);
    void retry_write();
    void retry_disk();
    void apply_busy_timeout();
    void new_update_iter();
    void renew_content_stamp();
    void after_change();
    Steps after_change_iter();
    Steps update_file_steps(FSObjectPtr file, std::shared_ptr<const PageIndexContent> content);
    void touch_placeholder(const Path& path);
    // The rows of update_file() and remove_file(): false when nothing
    // changed.
    bool update_rows(const FSObjectBase& file, const std::shared_ptr<const PageIndexContent>& content);
    bool remove_rows(const FSObjectBase& file);
    void on_out_of_date(NotebookOperationSlot& notebook);
    // "changed", held back while a batch is open.
    void announce_change();
    // after_change() now, or at the batch's next flush.
    void after_rows_changed();

    int batch_depth_ = 0;
    bool batch_rows_ = false;
    bool batch_changed_ = false;
    IndexUpdateIterPtr batch_chain_;

    std::string dbpath_;
    std::thread::id owner_thread_ = std::this_thread::get_id();
    std::shared_ptr<const FilesLayout> layout_;
    std::unique_ptr<sqlite::Database> db_;
    IndexUpdateIterPtr update_iter_;
    std::unique_ptr<FilesIndexChecker> checker_;
    std::shared_ptr<SplitFilesCheck> split_check_;
    std::unique_ptr<BackgroundCheck> background_check_;
    // The stamp found beside the database file at opening.
    std::optional<std::string> whole_stamp_;
    bool read_only_ = false;
    bool unattended_ = false;
    std::chrono::milliseconds busy_timeout_ = sqlite::BUSY_TIMEOUT;
    std::shared_ptr<const Error> write_failure_;
    // The file of an index kept in memory until it can be written there.
    std::string disk_path_;
    // The connection's commits when writes last failed.
    long commits_at_write_failure_ = 0;
    unsigned write_retry_source_ = 0;
    std::chrono::milliseconds write_retry_interval_{20000};
    // The remake that a reader's damage asked for, and the connection it
    // was met on (a remake since makes it moot).
    unsigned remake_source_ = 0;
    long damaged_connection_ = 0;
    // The remake was asked for by a reader only: the index's own
    // connection must find the damage too.
    bool reader_damage_ = false;
    int passes_running_ = 0;
    bool remaking_ = false;
    // Flushed; the full pass that rebuilds the index has not yet ended.
    bool rebuilding_ = false;
    // Handlers on operations that may outlive the index check this.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    // The content stamp renewed in the transaction of this commit count.
    std::optional<long> stamp_renewed_at_;
    long stamps_made_ = 0;
};

// Whether a failure says that the index cannot be written now (a full
// disk, a folder without write access, another program that keeps it
// locked): work that met it goes on without the index, which catches up
// later (Index::write_failure()).
bool is_unwritable_index(const std::exception_ptr& failure);

// Runs a write that tells the index about files the program changed on
// disk, where the change stands whether the index follows or not (the
// files are the truth): false when the index cannot be written now, which
// it then catches up with once it can (Index::write_failure()). Other
// failures pass on.
bool write_index_if_writable(const std::function<void()>& write);

// get_property on a connection of any thread (reading_db()).
std::optional<std::string> read_index_property(sqlite::Database& db, const std::string& key);

// Index::follows_content on the index's connection; and the record of a
// plugin's indexer that it took in the changes of the current content
// stamp (written only when it differs, no commit).
bool follows_content(sqlite::Database& db, const std::string& key);
void record_content_followed(sqlite::Database& db, const std::string& key);

template <class View>
View new_from_index(const Index& index) {
    return View(index.db());
}

// Makes every notebook opened from now on get its index (in the notebook's
// cache folder) from this module.
void install_index_opener();

// Opens a read-only Index (Index::ReadOnly) on the database file of a
// notebook, for Notebook::new_reader.
std::shared_ptr<Index> open_read_only_index(const FilePath& dbpath, std::shared_ptr<FilesLayout> layout);

// A batch of the index (Index::begin_batch) for a scope; without an index
// it does nothing. Failures of the flush at its end are logged.
class IndexBatch {
public:
    explicit IndexBatch(std::shared_ptr<Index> index);
    ~IndexBatch();
    IndexBatch(const IndexBatch&) = delete;
    IndexBatch& operator=(const IndexBatch&) = delete;
    void flush() {
        if (index_) index_->flush_batch();
    }
    Steps flush_iter() { return index_ ? index_->flush_batch_iter() : Steps(); }

private:
    std::shared_ptr<Index> index_;
};

// "Updating index": a full pass of the index's chain as a notebook
// operation.
class IndexUpdateOperation : public NotebookOperation {
public:
    IndexUpdateOperation(NotebookOperationSlot& notebook, Index& index);

protected:
    IndexUpdateOperation(NotebookOperationSlot& notebook, Steps steps);
};

// The same with the check-and-update pass.
class IndexCheckAndUpdateOperation : public IndexUpdateOperation {
public:
    IndexCheckAndUpdateOperation(NotebookOperationSlot& notebook, Index& index);
};

}  // namespace quenzo
