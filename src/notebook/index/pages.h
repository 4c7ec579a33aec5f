#pragma once
// The pages table: one row per page that has a source file, per page that
// exists only through its sub-pages, and per link placeholder (a page
// without file that a link targets, or that is open in the GUI). The
// PagesIndexer follows the file rows, parses each changed page file once
// and hands the tree to the links, tags and plugin indexers through
// "page-changed". PagesView answers the rest of the program's page queries;
// link resolution against the table is in the same classes
// (notebook/index/resolve.cpp).

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "notebook/index/base.h"
#include "notebook/index/files.h"
#include "notebook/index/page_content.h"
#include "notebook/layout.h"
#include "notebook/path.h"
#include "parse/parsetree.h"

namespace quenzo {

class Index;
class PageReadAhead;
class FirstLinesAhead;

inline constexpr std::int64_t ROOT_ID = 1;
inline const Path ROOT_PATH{};

// A row of the pages table as it was when read.
struct PageRow {
    std::int64_t id = 0;
    std::int64_t parent = 0;
    std::int64_t n_children = 0;
    std::string name;
    std::string lowerbasename;
    std::string sortkey;
    std::optional<double> mtime;
    std::optional<std::int64_t> source_file;
    bool is_link_placeholder = false;

    bool operator==(const PageRow&) const = default;
};

// A page name with the index data of its row. Compares and hashes as the
// Path it is.
class PageIndexRecord : public Path {
public:
    explicit PageIndexRecord(const PageRow& row)
        : Path(row.name),
          id_(row.id),
          n_children_(row.n_children),
          mtime_(row.mtime),
          hascontent_(row.source_file.has_value()),
          placeholder_(row.is_link_placeholder) {}

    std::int64_t id() const { return id_; }
    // The row has a source file.
    bool hascontent() const { return hascontent_; }
    bool haschildren() const { return n_children_ > 0; }
    std::int64_t n_children() const { return n_children_; }
    const std::optional<double>& mtime() const { return mtime_; }
    bool is_link_placeholder() const { return placeholder_; }
    // False for a link placeholder.
    bool exists() const { return !placeholder_; }

private:
    std::int64_t id_;
    std::int64_t n_children_;
    std::optional<double> mtime_;
    bool hascontent_;
    bool placeholder_;
};

// A test on a row that may veto its removal during clean-up.
using CleanupCheck = std::function<bool(const PageRow&)>;

// Signals:
//   "page-row-inserted" (PageRow)             a row was inserted
//   "page-row-changed" (PageRow new, PageRow old)
//   "page-row-delete" (PageRow)               a row is about to be deleted
//   "page-row-deleted" (PageRow)              a row was deleted (as it was)
//   "page-changed" (PageRow, ParseTree)       the page's content was parsed,
//                                             or its file went while sub-pages
//                                             remain (an empty tree)
class PagesIndexer : public IndexerBase {
    QUENZO_SIGNALS(PagesIndexer)
public:
    // Creates the table and the root row if missing and follows the file
    // rows of `files`.
    PagesIndexer(sqlite::Database& db, std::shared_ptr<const FilesLayout> layout, FilesIndexer& files);
    ~PagesIndexer() override;

    std::int64_t insert_page(const Path& pagename, std::optional<std::int64_t> file_id);
    std::int64_t insert_link_placeholder(const Path& pagename);
    // AssertionError "Not a placeholder" for other rows.
    void delete_link_placeholder(const Path& pagename);
    // Recounts the children of a row and recomputes its placeholder flag;
    // removes it when nothing keeps it (unless `allow_cleanup` vetoes).
    void update_parent(const Path& parentname, const CleanupCheck& allow_cleanup = {},
                       const std::optional<PageRow>& oldrow = std::nullopt);
    void update_page(const Path& pagename, std::optional<double> mtime, const ParseTree& content);
    // AssertionError for the root ("BUG: can't delete notebook root") and
    // for a row with children ("Page has child pages").
    void remove_page(const Path& pagename, const CleanupCheck& allow_cleanup = {});

    std::optional<PageRow> get_row(const std::string& name);
    std::optional<PageRow> get_row(std::int64_t id);

    // The content of a page file known already (written by this program):
    // the next update of the file's row (by its path) takes it instead of
    // reading the file, when the row's time is the content's. Null drops it.
    void offer_content(std::string path, std::shared_ptr<const PageIndexContent> content);
    // For an update that runs to its end unattended: during a pass
    // (between start_read_ahead() and end_read_ahead()) the page files of
    // the rows that wait for update are read and parsed ahead of the walk
    // on `workers` threads (PageReadAhead), and the first lines of the
    // files in the folders that wait on one more (FirstLinesAhead). 0:
    // each file is read when its row's turn comes.
    void set_read_ahead(unsigned workers) { read_ahead_workers_ = workers; }
    void start_read_ahead() { reading_ahead_ = read_ahead_workers_ > 0; }
    bool reading_ahead() const { return reading_ahead_; }
    // Ends the workers and drops what they read.
    void end_read_ahead();
    // For "page-changed" handlers: the content whose tree is being handed
    // out, when it was offered, with its parts made already; else null.
    const PageIndexContent* content_of(const ParseTree& tree) const {
        return handing_out_ && &handing_out_->tree == &tree ? handing_out_ : nullptr;
    }

private:
    // update_page() of the row as read just before.
    void update_page_row(PageRow row, std::optional<double> mtime, const ParseTree& content);
    // Makes the file the page's source unless the page's current source
    // file still is its source (std::logic_error then).
    void take_source(const PageRow& row, const Path& pagename, const FileRow& filerow);
    // update_parent() of a row as read (with its current child count).
    // `placeholder_added`: the only change below the row since its flag
    // was last right is one new placeholder child.
    void update_parent_row(const PageRow& row, const CleanupCheck& allow_cleanup = {},
                           const std::optional<PageRow>& oldrow = std::nullopt, bool placeholder_added = false);
    // update_page_row() with content made apart, handed out to the
    // "page-changed" handlers through content_of().
    void update_page_from(const PageRow& row, std::optional<double> mtime, const PageIndexContent& content);
    // Within a catch block: reports a page file that cannot be read.
    void report_unreadable(const FileRow& row);
    // Whether the layout still maps the row's source file to this page.
    bool still_source(const PageRow& row);
    // Marks the files of the other formats of a file's page for update.
    void queue_alternatives(const FileRow& filerow);

    std::int64_t insert(const Path& pagename, bool placeholder, std::optional<std::int64_t> file_id);
    // insert() of the page of a new source file, unless the page has its
    // row already (nullopt then, and nothing is written): the unique name
    // index answers that in the insert itself, sparing a lookup before it.
    std::optional<std::int64_t> insert_if_new(const Path& pagename, std::int64_t file_id);
    // The parent rows of insert(): the missing ones are made, and the id
    // of the page's parent returned, with the nearest parent row that was
    // there already in `parent_row` (the last one known when nothing
    // changed since it was).
    std::int64_t insert_parents(const Path& pagename, bool placeholder, std::optional<PageRow>& parent_row);
    // One row below a parent that has its row; `parent_row` when that row
    // was read before (its child count is kept up to date), else the
    // parent is read for its update. `if_new`: a row of that name already
    // there is left as it is (nullopt).
    std::optional<std::int64_t> insert_level(const Path& pagename, bool placeholder,
                                             std::optional<std::int64_t> file_id, std::int64_t parent_id,
                                             std::optional<PageRow>& parent_row, bool if_new = false);
    PageRow row_or_fail(const std::string& name);
    void on_file_row_inserted(const FileRow& row);
    void on_file_row_changed(const FileRow& row);
    void on_file_row_deleted(const FileRow& row);
    // The page row whose source file is this file row.
    std::optional<PageRow> source_row(std::int64_t file_id);
    // The page of a page source file row; nullopt for other files.
    std::optional<Path> page_for(const FileRow& row);

    std::shared_ptr<const FilesLayout> layout_;
    // The parent row of the last insert, as it is in the table while the
    // table's stamp stays as it was then: the pages of a folder are
    // inserted one after another below the same parent, with only the
    // files table written in between.
    std::optional<PageRow> last_parent_;
    sqlite::Database::ChangeStamp last_parent_stamp_;
    std::string offered_path_;
    std::shared_ptr<const PageIndexContent> offered_;
    const PageIndexContent* handing_out_ = nullptr;
    unsigned read_ahead_workers_ = 0;
    bool reading_ahead_ = false;
    // Made at the first page file of a pass that reads ahead.
    std::unique_ptr<PageReadAhead> read_ahead_;
    // Made at the first file row a pass that reads ahead inserts.
    std::unique_ptr<FirstLinesAhead> first_lines_ahead_;
};

// Anchor lookups that a run of stored-link resolutions may share. Stored
// links are anchored only by pages that are not placeholders, and while the
// links indexer resolves its flagged links it adds nothing but
// placeholders, so the pages that can hold an anchor for one start page
// stay the same. Whoever changes that set (a page inserted, deleted, or
// turned into or out of a placeholder) must clear() the memo, and a new
// placeholder must be noted: the pages of one sort key below a parent are
// kept with every kind, since they also answer the walk down a link's
// parts (most links to missing pages end there).
class AnchorLookupMemo {
public:
    // Rows (and row lists) a memo has room for at first. Links reach pages
    // all over the notebook (an export asks for the levels around each page
    // and the anchors its links name; the link pass takes links in the order
    // of their names, from sources everywhere), so a memo that holds fewer
    // rows than the notebook is cleared and read again all through a run:
    // with room for a quarter of a 10,000-page notebook an export cleared
    // it 18 times, and at 30,000 pages the lookups took 6.9 times those of
    // 10,000. A full memo is therefore given room for the notebook's rows,
    // up to MAX_ROOM (some 40 MB); only beyond that is it cleared.
    static constexpr std::size_t FIRST_ROOM = 16384;
    static constexpr std::size_t MAX_ROOM = 262144;

    // Lowers the most it may hold (MAX_ROOM): a memo that must stay small.
    void limit_rows(std::size_t rows) {
        limit_ = rows;
        room_ = std::min(room_, rows);
    }

    void clear() {
        parents_.clear();
        children_.clear();
        families_.clear();
        kept_ = 0;
    }
    void note_placeholder(const PageRow& row);

    struct Child {
        std::int64_t id;
        std::string name;
        bool placeholder;
    };
    // The children of one parent. A parent of few children is read whole,
    // once, and answers every sort key below it; a parent of many is marked
    // so and asked key by key. Rows go by sort key; the keys are kept end
    // to end in one string (a memo holds thousands of families).
    struct Family {
        bool whole = false;
        std::vector<Child> rows;
        std::string keys;
        std::vector<std::uint32_t> key_ends;  // of row i's key in `keys`

        std::string_view key(std::size_t i) const {
            const std::uint32_t begin = i ? key_ends[i - 1] : 0;
            return std::string_view(keys).substr(begin, key_ends[i] - begin);
        }
        std::span<const Child> with_key(std::string_view key) const;
        // Keeps the rows by key; a new row goes after those of its key.
        void insert(Child child, std::string_view key);
    };

private:
    friend class PagesViewInternal;
    static std::string children_key(std::int64_t parent, const std::string& sortkey) {
        return std::to_string(parent) + '\n' + sortkey;
    }
    // Pages whose names are prefixes of a start name that end within its
    // last part, and the page of that name itself (if any), by that name.
    struct Level {
        std::vector<std::int64_t> prefixes;
        std::optional<std::int64_t> self;
    };
    std::unordered_map<std::string, Level> parents_;
    // Pages of one sort key below a parent of many children, by
    // children_key. Links in a row name different anchors, and each is
    // asked for again from the pages nearby: keeping only the last key read
    // every level once more.
    std::unordered_map<std::string, std::vector<Child>> children_;
    std::unordered_map<std::int64_t, Family> families_;
    // Rows and lists kept, for the bound on memory; room for how many now,
    // and at most.
    std::size_t kept_ = 0;
    std::size_t room_ = FIRST_ROOM;
    std::size_t limit_ = MAX_ROOM;
};

// Row reads shared by the views (plugins' views included).
class PagesViewInternal {
public:
    explicit PagesViewInternal(sqlite::Database& db) : db_(db) {}

    // Lets floating links that ignore placeholders reuse the lookups of
    // earlier ones (null: none).
    void use_memo(AnchorLookupMemo* memo) { memo_ = memo; }

    // IndexConsistencyError "No page for page_id "<id>"" when missing.
    PageIndexRecord get_pagename(std::int64_t page_id) const;
    // IndexNotFoundError "Page not found in index: %s" when missing.
    std::int64_t get_page_id(const Path& pagename) const;
    // Every row below a row, depth first, each row before its children,
    // siblings by (sortkey, name).
    Generator<PageIndexRecord> walk(std::int64_t parent_id) const;
    // The same rows, each after its children.
    Generator<PageIndexRecord> walk_bottomup(std::int64_t parent_id) const;
    // Every row of the notebook in the order of walk(), read from the
    // indexes alone: a third of the cost of the walk, for callers that need
    // no more of a row. A row's children are those whose parent it is (the
    // walk asks n_children; they agree).
    struct WalkedName {
        std::int64_t id;
        std::string name;
        bool hascontent;  // the row has a source file
    };
    std::vector<WalkedName> walk_names() const;
    // Every row's name (the root's is empty), in no particular order, read
    // from the name index alone: the cheapest pass over all pages. The
    // view is valid during the call only.
    void for_each_name(const std::function<void(std::string_view name)>& visit) const;

    // The row id (nullopt when the target does not exist) and the target
    // of a link from `source`. With `ignore_link_placeholders` placeholder
    // rows do not anchor floating links.
    std::pair<std::optional<std::int64_t>, Path> resolve_link(const Path& source, const HRef& href,
                                                              bool ignore_link_placeholders = true,
                                                              std::optional<std::int64_t> source_id = std::nullopt) const;
    // The key under which the target of a link from an indexed, non-root
    // page may be shared with other sources, or none. A floating link looks
    // for its anchor below the levels of the source's parent and falls back
    // to the source's siblings, so the source's own name plays no part:
    // siblings share it. An absolute link is the same from every page. A
    // relative link, or one without names, depends on the source itself.
    static std::optional<std::string> shared_target_key(const Path& source, const HRef& href);
    // Walks from a parent down a list of name parts, matching each by sort
    // key; IndexNotFoundError when the parent is not indexed.
    std::pair<std::optional<std::int64_t>, Path> resolve_pagename(
        const Path& parent, const std::vector<std::string>& names,
        std::optional<std::int64_t> parent_id = std::nullopt) const;

private:
    // resolve_pagename() from a row known by name and id.
    std::pair<std::optional<std::int64_t>, Path> resolve_below(std::string current, std::int64_t id,
                                                               const std::vector<std::string>& names) const;
    // The rows below `parent` of the sort key, every kind, in no order:
    // from the memo when there is one (kept there), else read into `read`.
    std::span<const AnchorLookupMemo::Child> children_by_key(std::int64_t parent, const std::string& sortkey,
                                                             std::vector<AnchorLookupMemo::Child>& read) const;
    // The memo's family of a parent, read whole when it has few children.
    const AnchorLookupMemo::Family& family(std::int64_t parent) const;
    // Before `rows` more are kept: a full memo gets room for the notebook's
    // rows, or is cleared when it has that already.
    void make_room(std::size_t rows) const;
    std::optional<std::int64_t> find_page_id(const std::string& name) const;
    // The accepted anchors of a floating link, in scan order.
    std::vector<std::pair<std::int64_t, std::string>> anchor_candidates(const std::string& start_name,
                                                                        const std::string& anchorkey, long maxdepth,
                                                                        bool ignore_link_placeholders) const;
    std::vector<std::int64_t> anchor_parents(const std::string& start_name, long maxdepth, bool memo) const;

    sqlite::Database& db_;
    AnchorLookupMemo* memo_ = nullptr;
};

class PagesView : public IndexView {
public:
    explicit PagesView(sqlite::Database& db) : IndexView(db), internal_(db), resolver_(db) {}

    const PagesViewInternal& internal() const { return internal_; }

    // IndexNotFoundError when the name is not indexed.
    PageIndexRecord lookup_by_pagename(const Path& pagename) const;
    // Children of a page (the root when null), by (sortkey, name).
    std::vector<PageIndexRecord> list_pages(const std::optional<Path>& path = std::nullopt) const;
    std::int64_t n_list_pages(const std::optional<Path>& path = std::nullopt) const;
    // Children whose lower-cased basename contains the lower-cased text.
    std::vector<PageIndexRecord> match_pages(const std::optional<Path>& path, const std::string& text,
                                             int limit = 10) const;
    // Rows anywhere whose basename contains the text, shortest names first.
    std::vector<PageIndexRecord> match_all_pages(const std::string& text, int limit = 10) const;
    // Rows whose full name contains every word.
    std::vector<PageIndexRecord> match_all_pages_by_words(const std::vector<std::string>& words,
                                                          int limit = 10) const;
    Generator<PageIndexRecord> walk(const std::optional<Path>& path = std::nullopt) const;
    Generator<PageIndexRecord> walk_bottomup(const std::optional<Path>& path = std::nullopt) const;
    std::int64_t n_all_pages() const;

    // (has previous, has next) for the previous and next page commands.
    std::pair<bool, bool> get_has_previous_has_next(const Path& path) const;
    std::optional<PageIndexRecord> get_previous(const Path& path) const;
    std::optional<PageIndexRecord> get_next(const Path& path) const;
    // Both at once, reading the page's row once (what a rendered page shows).
    struct Neighbours {
        std::optional<PageIndexRecord> previous;
        std::optional<PageIndexRecord> next;
    };
    Neighbours get_neighbours(const Path& path) const;
    // Newest first; an offset needs a limit (std::invalid_argument).
    std::vector<PageIndexRecord> list_recent_changes(std::optional<std::int64_t> limit = std::nullopt,
                                                     std::optional<std::int64_t> offset = std::nullopt) const;

    // The target of a link seen from a source page (it need not exist).
    Path resolve_link(const Path& source, const HRef& href) const;
    // A page name typed by the user, in link syntax, seen from an optional
    // reference page; placeholders count as pages. InvalidPageNameError
    // for names that cannot be valid and relative names without reference.
    Path lookup_from_user_input(const std::string& name, const std::optional<Path>& reference = std::nullopt) const;
    // The link the editor and the move operation write from source to target.
    HRef create_link(const Path& source, const Path& target) const;

private:
    std::int64_t page_id_or_root(const std::optional<Path>& path) const;
    std::vector<PageIndexRecord> records(sqlite::Statement& stmt) const;
    std::optional<HRef> shortest_floating_link(const Path& source, const Path& target) const;
    // The row of a page whose neighbours are asked for (not the root).
    PageRow neighbour_row(const Path& path) const;
    std::optional<PageIndexRecord> previous_of(const PageRow& row) const;
    std::optional<PageIndexRecord> next_of(PageRow row) const;
    // For links that placeholders do not anchor. Resolutions share their
    // anchor lookups for as long as the index stays as it was: a page's
    // links are resolved one after another, and pages near each other ask
    // for the same levels of names. Like its connection, a view is used by
    // one thread at a time.
    const PagesViewInternal& resolver() const;

    PagesViewInternal internal_;
    mutable PagesViewInternal resolver_;
    mutable AnchorLookupMemo memo_;
    mutable std::optional<sqlite::Database::ChangeStamp> memo_stamp_;
    // The row id of the last source (none: not indexed); its links come
    // one after another.
    mutable std::optional<std::pair<std::string, std::optional<std::int64_t>>> last_source_;
    // Targets of floating links from indexed pages, by the source's parent
    // and the link, and of absolute links, by the link: siblings share
    // them (an export resolves the same links from page after page).
    // Cleared with the memo, and when it has grown to its bound.
    mutable std::unordered_map<std::string, Path> targets_;
};

namespace index_pages {
// natural_sort_key, remembered per thread for the names met last: a pass
// asks for the keys of the same basenames, tags and link parts again and
// again, and the key depends only on the text (the collation is fixed for
// the life of an index; another one rebuilds it).
std::string sort_key(const std::string& text);
// Reads the pages columns id, parent, n_children, name, lowerbasename,
// sortkey, mtime, source_file, is_link_placeholder from position `first`.
PageRow read_page_row(const sqlite::Statement& stmt, int first = 0);
// Those column names, for SELECT lists ("pages." prefixed with `table`).
std::string page_row_columns(const std::string& table = "");
}  // namespace index_pages

}  // namespace quenzo
