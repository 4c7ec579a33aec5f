#include "notebook/index/pages.h"

#include <algorithm>
#include <numeric>
#include <stdexcept>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/errors_report.h"
#include "base/log.h"
#include "base/natural_sort.h"
#include "base/strings.h"
#include "notebook/index/read_ahead.h"
#include "notebook/page_format.h"

namespace quenzo {

namespace {

const IndexLogger pages_log;

bool allow_all(const CleanupCheck& check, const PageRow& row) { return !check || check(row); }

}  // namespace

namespace index_pages {

std::string sort_key(const std::string& text) {
    // Bounded: emptied when full, which costs a few recomputations.
    constexpr std::size_t LIMIT = 65536;
    thread_local std::unordered_map<std::string, std::string> known;
    if (auto found = known.find(text); found != known.end()) return found->second;
    if (known.size() >= LIMIT) known.clear();
    return known.emplace(text, natural_sort_key(text)).first->second;
}

std::string page_row_columns(const std::string& table) {
    if (table.empty()) {
        // The common case, asked for by every row read: made once.
        static const std::string plain = "id, parent, n_children, name, lowerbasename, sortkey, mtime, source_file, "
                                         "is_link_placeholder";
        return plain;
    }
    const std::string p = table + ".";
    return format("%sid, %sparent, %sn_children, %sname, %slowerbasename, %ssortkey, %smtime, %ssource_file, "
                  "%sis_link_placeholder",
                  p, p, p, p, p, p, p, p, p);
}

PageRow read_page_row(const sqlite::Statement& stmt, int first) {
    PageRow row;
    row.id = stmt.get<std::int64_t>(first);
    row.parent = stmt.get<std::int64_t>(first + 1);
    row.n_children = stmt.get<std::int64_t>(first + 2);
    row.name = stmt.get<std::string>(first + 3);
    row.lowerbasename = stmt.get<std::string>(first + 4);
    row.sortkey = stmt.get<std::string>(first + 5);
    row.mtime = stmt.get<std::optional<double>>(first + 6);
    row.source_file = stmt.get<std::optional<std::int64_t>>(first + 7);
    row.is_link_placeholder = stmt.get<bool>(first + 8);
    return row;
}

}  // namespace index_pages

using index_pages::page_row_columns;
using index_pages::read_page_row;

namespace {

// Row reads of every step: their SQL is made once.
const std::string& SELECT_BY_NAME() {
    static const std::string sql = format("SELECT %s FROM pages WHERE name = ?", page_row_columns());
    return sql;
}
const std::string& SELECT_BY_ID() {
    static const std::string sql = format("SELECT %s FROM pages WHERE id = ?", page_row_columns());
    return sql;
}
// Neighbours in page order over the parent index (parent, sortkey, name).
const std::string& SELECT_SIBLING_BEFORE() {
    static const std::string sql = format("SELECT %s FROM pages WHERE parent = ? AND (sortkey, name) < (?, ?) "
                                          "ORDER BY sortkey DESC, name DESC LIMIT 1",
                                          page_row_columns());
    return sql;
}
const std::string& SELECT_SIBLING_AFTER() {
    static const std::string sql = format("SELECT %s FROM pages WHERE parent = ? AND (sortkey, name) > (?, ?) "
                                          "ORDER BY sortkey, name LIMIT 1",
                                          page_row_columns());
    return sql;
}
const std::string& SELECT_FIRST_CHILD() {
    static const std::string sql =
        format("SELECT %s FROM pages WHERE parent = ? ORDER BY sortkey, name LIMIT 1", page_row_columns());
    return sql;
}
const std::string& SELECT_LAST_CHILD() {
    static const std::string sql =
        format("SELECT %s FROM pages WHERE parent = ? ORDER BY sortkey DESC, name DESC LIMIT 1", page_row_columns());
    return sql;
}
const std::string& SELECT_BY_SOURCE() {
    static const std::string sql = format("SELECT %s FROM pages WHERE source_file = ?", page_row_columns());
    return sql;
}

}  // namespace

// --- PagesIndexer ----------------------------------------------------------------------

const SignalTable& PagesIndexer::class_signal_table() {
    static const SignalTable table("PagesIndexer",
                                   {SignalSpec::of<PageRow>("page-row-inserted"),
                                    SignalSpec::of<PageRow, PageRow>("page-row-changed"),
                                    SignalSpec::of<PageRow>("page-row-delete"),
                                    SignalSpec::of<PageRow>("page-row-deleted"),
                                    SignalSpec::of<PageRow, ParseTree>("page-changed")},
                                   {&IndexerBase::class_signal_table()});
    return table;
}

PagesIndexer::PagesIndexer(sqlite::Database& db, std::shared_ptr<const FilesLayout> layout, FilesIndexer& files)
    : IndexerBase(db), layout_(std::move(layout)) {
    db_.execute_script(
        "CREATE TABLE IF NOT EXISTS pages ("
        " id INTEGER PRIMARY KEY,"
        " parent INTEGER REFERENCES pages(id),"
        " n_children INTEGER DEFAULT 0,"
        " name TEXT NOT NULL,"
        " lowerbasename TEXT NOT NULL,"
        " sortkey TEXT NOT NULL,"
        " mtime TIMESTAMP,"
        " source_file INTEGER REFERENCES files(id),"
        " is_link_placeholder BOOLEAN DEFAULT 0,"
        " CONSTRAINT no_self_ref CHECK (parent <> id));");
    // Every index is paid for on each page insert, so none repeats another
    // or a leading part of another: names are unique through pages_name
    // alone; the lookups by sort key and by parent use the leading columns
    // of the wider indexes that link resolution needs (the name parts
    // below a page, and the pages of an anchor by depth, see resolve.cpp).
    // Databases written with the former separate indexes get the new ones.
    if (db_.query_value<std::int64_t>("SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = 'pages_anchor'"))
        db_.execute_script(
            "DROP INDEX pages_anchor;"
            "DROP INDEX IF EXISTS pages_parent_sortkey;"
            "DROP INDEX IF EXISTS pages_sortkey;"
            "DROP INDEX IF EXISTS pages_parent;");
    db_.execute_script(
        "CREATE UNIQUE INDEX IF NOT EXISTS pages_name ON pages(name);"
        "CREATE INDEX IF NOT EXISTS pages_sortkey ON pages(sortkey, (length(name) - length(replace(name, ':', ''))), "
        "is_link_placeholder, name);"
        "CREATE INDEX IF NOT EXISTS pages_parent ON pages(parent, sortkey, name);"
        // Finding the page of a file that went away.
        "CREATE INDEX IF NOT EXISTS pages_source_file ON pages(source_file);"
        // Whether a page without a file has a real child; placeholders stay
        // out of it, so thousands of them under one parent cost nothing.
        "CREATE INDEX IF NOT EXISTS pages_real_children ON pages(parent) WHERE is_link_placeholder = 0;"
        // The placeholders alone: every pass of the links indexer looks
        // for those that nothing needs any more, also when nothing changed.
        "CREATE INDEX IF NOT EXISTS pages_link_placeholders ON pages(id) WHERE is_link_placeholder = 1;");
    if (!db_.query_value<std::int64_t>("SELECT id FROM pages WHERE id = 1"))
        db_.execute(
            "INSERT INTO pages(id, parent, name, lowerbasename, sortkey, source_file) VALUES (1, 0, '', '', '', 1)");

    connectto(files, "file-row-inserted", [this](const FileRow& row) { on_file_row_inserted(row); });
    connectto(files, "file-row-changed", [this](const FileRow& row) { on_file_row_changed(row); });
    connectto(files, "file-row-deleted", [this](const FileRow& row) { on_file_row_deleted(row); });
}

PagesIndexer::~PagesIndexer() { disconnect_all(); }

std::optional<PageRow> PagesIndexer::get_row(const std::string& name) {
    auto stmt = db_.prepare(SELECT_BY_NAME());
    stmt.bind_all(name);
    if (!stmt.step()) return std::nullopt;
    return read_page_row(stmt);
}

std::optional<PageRow> PagesIndexer::get_row(std::int64_t id) {
    auto stmt = db_.prepare(SELECT_BY_ID());
    stmt.bind_all(id);
    if (!stmt.step()) return std::nullopt;
    return read_page_row(stmt);
}

PageRow PagesIndexer::row_or_fail(const std::string& name) {
    auto row = get_row(name);
    if (!row) throw IndexConsistencyError(format("No row for page: %s", name));
    return *row;
}

void PagesIndexer::report_unreadable(const FileRow& row) {
    report_skipped_failure(std::current_exception(), format("Could not read page file %s", row.path));
    // Without a time the next check reads it again (and reports it again
    // while it stays unreadable).
    db_.execute("UPDATE files SET mtime = NULL WHERE id = ?", row.id);
}

std::optional<Path> PagesIndexer::page_for(const FileRow& row) {
    if (row.node_type != TYPE_FILE) return std::nullopt;
    std::pair<Path, FileType> mapped;
    try {
        mapped = layout_->map_filepath(row.path);
    } catch (const std::system_error&) {
        report_unreadable(row);
        return std::nullopt;
    } catch (const AssertionError& error) {
        // A file or folder named so that no page can have its name (such
        // as «_x.txt»): not a fault, and nothing of a page.
        pages_log.warning("Skipped %s: %s", row.path, error.what());
        return std::nullopt;
    }
    auto& [path, kind] = mapped;
    if (kind != FILE_TYPE_PAGE_SOURCE) return std::nullopt;
    return path;
}

void PagesIndexer::on_file_row_inserted(const FileRow& filerow) {
    std::optional<Path> pagename;
    if (reading_ahead_) {
        if (!first_lines_ahead_) first_lines_ahead_ = std::make_unique<FirstLinesAhead>(db_, layout_);
        first_lines_ahead_->at_folder(filerow.parent);
        // The first line read ahead answers through the memo, which looks
        // at the file once (to see it unchanged) and lets go of it after.
        const LocalFirstLines::Use sharing(first_lines_ahead_->lines());
        const LocalReadMemo reads;
        pagename = page_for(filerow);
    } else {
        pagename = page_for(filerow);
    }
    if (!pagename) return;
    if (insert_if_new(*pagename, filerow.id)) return;
    take_source(row_or_fail(pagename->name()), *pagename, filerow);
}

void PagesIndexer::take_source(const PageRow& row, const Path& pagename, const FileRow& filerow) {
    if (row.source_file == filerow.id) return;
    if (row.source_file && still_source(row)) {
        // Two files that both are the page's source: the first one stays.
        throw std::logic_error(format("A second source file for page %s: %s", pagename.name(), filerow.path));
    }
    // No file yet, or a file that is gone or lost to this one (another
    // format of the same page) since: the page follows the file the
    // layout chooses now, as a rebuild would.
    db_.execute("UPDATE pages SET source_file = ?, mtime = NULL, is_link_placeholder = 0 WHERE id = ?", filerow.id,
                row.id);
    if (row.is_link_placeholder) update_parent(pagename.parent().value_or(ROOT_PATH));
    emit("page-row-changed", *get_row(row.id), row);
}

bool PagesIndexer::still_source(const PageRow& row) {
    auto path = db_.query_value<std::string>("SELECT path FROM files WHERE id = ?", *row.source_file);
    if (!path) return false;
    try {
        auto [pagename, kind] = layout_->map_filepath(*path);
        return kind == FILE_TYPE_PAGE_SOURCE && pagename.name() == row.name;
    } catch (...) {
        return false;
    }
}

void PagesIndexer::queue_alternatives(const FileRow& filerow) {
    // Another file of the same page (another format) that the index knows
    // already may be its source now; it is read again by the update walk.
    const auto dot = filerow.path.rfind('.');
    if (dot == std::string::npos) return;
    const std::string stem = filerow.path.substr(0, dot + 1);
    for (const auto& [extension, format_id] : layout_->supported_extensions()) {
        if (stem + extension == filerow.path) continue;
        db_.execute("UPDATE files SET index_status = ? WHERE path = ? AND node_type = ?", STATUS_NEED_UPDATE,
                    stem + extension, TYPE_FILE);
    }
}

void PagesIndexer::on_file_row_changed(const FileRow& filerow) {
    if (filerow.node_type != TYPE_FILE) return;
    // The page whose source this file is already; only a file without one
    // needs the layout's mapping (which reads the file's first line).
    std::optional<PageRow> row = source_row(filerow.id);
    if (!row) {
        auto pagename = page_for(filerow);
        if (!pagename) return;
        row = get_row(pagename->name());
        if (!row) {
            insert_page(*pagename, filerow.id);
        } else {
            try {
                take_source(*row, *pagename, filerow);
            } catch (const std::logic_error&) {
                return;  // the page has its source elsewhere
            }
        }
        row = get_row(pagename->name());
        if (!row || row->source_file != filerow.id) return;
    }
    if (offered_ && filerow.path == offered_path_ && filerow.mtime == offered_->mtime) {
        const auto content = std::exchange(offered_, nullptr);
        update_page_from(*row, filerow.mtime, *content);
        return;
    }
    if (reading_ahead_) {
        if (!read_ahead_) read_ahead_ = std::make_unique<PageReadAhead>(db_, layout_, read_ahead_workers_);
        // Read before the walk took the file's time: it serves only while
        // the file still has the time it had then.
        if (auto content = read_ahead_->take(filerow); content && filerow.mtime == content->mtime) {
            update_page_from(*row, filerow.mtime, *content);
            read_ahead_->release(std::move(content));
            return;
        }
    }
    FilePtr file = layout_->root()->file(filerow.path);
    auto page_format = get_page_format(layout_->get_format(*file));
    std::string text;
    try {
        text = file->read_replacing_invalid();
    } catch (const FileNotFoundError&) {
        throw;  // gone meanwhile: the next check drops it
    } catch (...) {
        report_unreadable(filerow);
        return;
    }
    ParseTree tree = page_format->parse_file(text);
    update_page_row(*row, filerow.mtime, tree);
}

std::optional<PageRow> PagesIndexer::source_row(std::int64_t file_id) {
    auto stmt = db_.prepare(SELECT_BY_SOURCE());
    stmt.bind_all(file_id);
    if (!stmt.step()) return std::nullopt;
    return read_page_row(stmt);
}

void PagesIndexer::on_file_row_deleted(const FileRow& filerow) {
    if (filerow.node_type != TYPE_FILE) return;
    // Found by the file's row rather than by its name: once the file is
    // gone the layout may no longer map it to the page it was the source of.
    std::optional<PageRow> row = source_row(filerow.id);
    if (!row || row->id == ROOT_ID) return;
    const Path pagename(row->name);
    if (row->n_children > 0) {
        db_.execute("UPDATE pages SET source_file = NULL, mtime = NULL WHERE id = ?", row->id);
        update_parent(pagename, {}, row);
        ParseTree empty(Element("quenzo-tree"));
        emit("page-changed", *get_row(row->id), empty);
    } else {
        remove_page(pagename);
    }
    queue_alternatives(filerow);
}

std::int64_t PagesIndexer::insert_page(const Path& pagename, std::optional<std::int64_t> file_id) {
    return insert(pagename, false, file_id);
}

std::int64_t PagesIndexer::insert_link_placeholder(const Path& pagename) { return insert(pagename, true, std::nullopt); }

std::int64_t PagesIndexer::insert(const Path& pagename, bool placeholder, std::optional<std::int64_t> file_id) {
    std::optional<PageRow> parent_row;
    const std::int64_t parent_id = insert_parents(pagename, placeholder, parent_row);
    return *insert_level(pagename, placeholder, file_id, parent_id, parent_row);
}

std::optional<std::int64_t> PagesIndexer::insert_if_new(const Path& pagename, std::int64_t file_id) {
    // A page that has its row has the rows of its parents too, so none is
    // made here for a page that turns out to be there already.
    std::optional<PageRow> parent_row;
    const std::int64_t parent_id = insert_parents(pagename, false, parent_row);
    return insert_level(pagename, false, file_id, parent_id, parent_row, true);
}

std::int64_t PagesIndexer::insert_parents(const Path& pagename, bool placeholder, std::optional<PageRow>& parent_row) {
    // The parents without a row are made first, top-down, one level at a
    // time: as many levels as a link has, and a loop has no depth to run
    // out of. The root always has its row. The nearest parent found is kept
    // for its update, which then needs no read.
    std::vector<Path> missing;  // nearest first
    for (Path parent = pagename.parent().value_or(ROOT_PATH); !parent.isroot();
         parent = parent.parent().value_or(ROOT_PATH)) {
        if (last_parent_ && last_parent_->name == parent.name() && db_.table_stamp("pages") == last_parent_stamp_)
            parent_row = std::move(last_parent_);
        else
            parent_row = get_row(parent.name());
        last_parent_.reset();
        if (parent_row) break;
        missing.push_back(parent);
    }
    std::int64_t parent_id = parent_row ? parent_row->id : ROOT_ID;
    for (auto level = missing.rbegin(); level != missing.rend(); ++level) {
        parent_id = *insert_level(*level, placeholder, std::nullopt, parent_id, parent_row);
        parent_row.reset();  // the next level's parent is the row just made
    }
    return parent_id;
}

std::optional<std::int64_t> PagesIndexer::insert_level(const Path& pagename, bool placeholder,
                                                       std::optional<std::int64_t> file_id, std::int64_t parent_id,
                                                       std::optional<PageRow>& parent_row, bool if_new) {
    const Path parent = pagename.parent().value_or(ROOT_PATH);
    const std::string basename = pagename.basename();
    const std::string lowerbasename = utf8_lower(basename);
    const std::string sortkey = index_pages::sort_key(basename);
    std::int64_t id;
    // The parent row as in the table after the count below, while nothing
    // else changes it.
    std::optional<sqlite::Database::ChangeStamp> counted;
    try {
        if (if_new) {
            db_.execute(
                "INSERT INTO pages(name, lowerbasename, sortkey, parent, is_link_placeholder, source_file) "
                "VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT (name) DO NOTHING",
                pagename.name(), lowerbasename, sortkey, parent_id, placeholder, file_id);
            if (db_.changes() == 0) return std::nullopt;
        } else {
            db_.execute(
                "INSERT INTO pages(name, lowerbasename, sortkey, parent, is_link_placeholder, source_file) "
                "VALUES (?, ?, ?, ?, ?, ?)",
                pagename.name(), lowerbasename, sortkey, parent_id, placeholder, file_id);
        }
        id = db_.last_insert_rowid();
        // Counted on, not recounted: a recount costs the number of
        // siblings, which made a page with thousands of new link targets
        // quadratic.
        db_.execute("UPDATE pages SET n_children = n_children + 1 WHERE id = ?", parent_id);
        if (parent_row) {
            ++parent_row->n_children;
            counted = db_.table_stamp("pages");
        }
        // The row as just written; no need to read it back.
        emit("page-row-inserted", PageRow{id, parent_id, 0, pagename.name(), lowerbasename, sortkey,
                                          std::nullopt, file_id, placeholder});
    } catch (const sqlite::IntegrityError&) {
        pages_log.error("Error while inserting page - re-index needed?\n%s", describe_failure(std::current_exception()));
        db_.execute("UPDATE pages SET sortkey = ? WHERE name = ?", sortkey, pagename.name());
        id = row_or_fail(pagename.name()).id;
    }
    if (parent.isroot()) return id;
    if (parent_row)
        update_parent_row(*parent_row, {}, std::nullopt, placeholder);
    else
        update_parent(parent);
    // Kept for the next page below the same parent unless anything was
    // written since the count (a handler, or the parent's flag).
    if (counted && db_.table_stamp("pages") == *counted) {
        last_parent_ = std::move(parent_row);
        last_parent_stamp_ = *counted;
    }
    return id;
}

void PagesIndexer::delete_link_placeholder(const Path& pagename) {
    auto row = row_or_fail(pagename.name());
    if (!row.is_link_placeholder) throw AssertionError("Not a placeholder");
    remove_page(pagename);
}

void PagesIndexer::update_parent(const Path& parentname, const CleanupCheck& allow_cleanup,
                                 const std::optional<PageRow>& oldrow) {
    update_parent_row(row_or_fail(parentname.name()), allow_cleanup, oldrow);
}

void PagesIndexer::update_parent_row(const PageRow& row, const CleanupCheck& allow_cleanup,
                                     const std::optional<PageRow>& oldrow, bool placeholder_added) {
    const Path parentname(row.name);
    // The child count is kept by every insert and delete; whether all
    // children are placeholders matters only for a row without a file, and
    // is one lookup in the index of real pages by parent. A new placeholder
    // child leaves that as it was, and the row's flag tells it.
    const std::int64_t n_children = row.n_children;
    const bool all_placeholders =
        row.source_file || n_children == 0 || (placeholder_added && row.is_link_placeholder) ||
        (!placeholder_added &&
         !db_.query_value<std::int64_t>("SELECT 1 FROM pages WHERE parent = ? AND is_link_placeholder = 0 LIMIT 1",
                                        row.id));
    if (n_children == 0 && !row.source_file && allow_all(allow_cleanup, row)) {
        remove_page(parentname, allow_cleanup);
        return;
    }
    const bool placeholder = !row.source_file && all_placeholders;
    if (placeholder != row.is_link_placeholder)
        db_.execute("UPDATE pages SET is_link_placeholder = ? WHERE id = ?", placeholder, row.id);
    if (placeholder != row.is_link_placeholder && row.id != ROOT_ID)
        update_parent(parentname.parent().value_or(ROOT_PATH));
    if (row.id != ROOT_ID) {
        // Updating the parents above never touches this row.
        PageRow updated = row;
        updated.n_children = n_children;
        updated.is_link_placeholder = placeholder;
        emit("page-row-changed", updated, oldrow.value_or(row));
    }
}

void PagesIndexer::offer_content(std::string path, std::shared_ptr<const PageIndexContent> content) {
    offered_path_ = std::move(path);
    offered_ = std::move(content);
}

void PagesIndexer::end_read_ahead() {
    reading_ahead_ = false;
    read_ahead_.reset();
    first_lines_ahead_.reset();
}

void PagesIndexer::update_page_from(const PageRow& row, std::optional<double> mtime, const PageIndexContent& content) {
    handing_out_ = &content;
    try {
        update_page_row(row, mtime, content.tree);
    } catch (...) {
        handing_out_ = nullptr;
        throw;
    }
    handing_out_ = nullptr;
}

void PagesIndexer::update_page(const Path& pagename, std::optional<double> mtime, const ParseTree& content) {
    update_page_row(row_or_fail(pagename.name()), mtime, content);
}

void PagesIndexer::update_page_row(PageRow row, std::optional<double> mtime, const ParseTree& content) {
    db_.execute("UPDATE pages SET mtime = ? WHERE id = ?", mtime, row.id);
    row.mtime = mtime;
    emit("page-changed", row, content);
    emit("page-row-changed", row, row);
}

void PagesIndexer::remove_page(const Path& pagename, const CleanupCheck& allow_cleanup) {
    if (pagename.isroot()) throw AssertionError("BUG: can't delete notebook root");
    const PageRow row = row_or_fail(pagename.name());
    if (row.n_children > 0) throw AssertionError("Page has child pages");
    emit("page-row-delete", row);
    db_.execute("DELETE FROM pages WHERE id = ?", row.id);
    db_.execute("UPDATE pages SET n_children = max(n_children - 1, 0) WHERE id = ?", row.parent);
    emit("page-row-deleted", row);
    update_parent(pagename.parent().value_or(ROOT_PATH), allow_cleanup);
}

// --- PagesViewInternal -----------------------------------------------------------------

std::optional<std::int64_t> PagesViewInternal::find_page_id(const std::string& name) const {
    return db_.query_value<std::int64_t>("SELECT id FROM pages WHERE name = ?", name);
}

PageIndexRecord PagesViewInternal::get_pagename(std::int64_t page_id) const {
    auto stmt = db_.prepare(SELECT_BY_ID());
    stmt.bind_all(page_id);
    if (!stmt.step()) throw IndexConsistencyError(format("No page for page_id \"%i\"", page_id));
    return PageIndexRecord(read_page_row(stmt));
}

std::int64_t PagesViewInternal::get_page_id(const Path& pagename) const {
    auto id = find_page_id(pagename.name());
    if (!id) throw IndexNotFoundError(format("Page not found in index: %s", pagename.name()));
    return *id;
}

namespace {

std::vector<PageRow> child_rows(sqlite::Database& db, std::int64_t parent_id) {
    auto stmt =
        db.prepare(format("SELECT %s FROM pages WHERE parent = ? ORDER BY sortkey, name", page_row_columns()));
    stmt.bind_all(parent_id);
    std::vector<PageRow> rows;
    while (stmt.step()) rows.push_back(read_page_row(stmt));
    return rows;
}

// Every row of the index as the records of a walk, grouped by parent, each
// group in page order (sort key, then name). One query: a query per parent
// made the walk of a large notebook cost most of a search. The rows are
// read in the order of the table and sorted here, which takes a third of
// the time of reading them in the order of the parent index, where each
// entry costs a look-up of its row.
struct NotebookRows {
    std::vector<PageIndexRecord> records;
    // Parent id: the range of its children in `records`.
    std::unordered_map<std::int64_t, std::pair<std::size_t, std::size_t>> children;
};

NotebookRows read_notebook_rows(sqlite::Database& db) {
    auto stmt = db.prepare(
        "SELECT id, parent, n_children, name, sortkey, mtime, source_file, is_link_placeholder FROM pages");
    struct Read {
        std::int64_t parent;
        std::string sortkey;
        PageIndexRecord record;
    };
    std::vector<Read> read;
    PageRow row;
    while (stmt.step()) {
        row.id = stmt.get<std::int64_t>(0);
        row.parent = stmt.get<std::int64_t>(1);
        row.n_children = stmt.get<std::int64_t>(2);
        row.name = stmt.get<std::string>(3);
        row.mtime = stmt.get<std::optional<double>>(5);
        row.source_file = stmt.get<std::optional<std::int64_t>>(6);
        row.is_link_placeholder = stmt.get<bool>(7);
        read.push_back({row.parent, stmt.get<std::string>(4), PageIndexRecord(row)});
    }
    // As SQLite orders text: byte by byte, as std::string compares.
    std::vector<std::size_t> order(read.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&read](std::size_t i, std::size_t j) {
        const Read& a = read[i];
        const Read& b = read[j];
        if (a.parent != b.parent) return a.parent < b.parent;
        if (const int by_key = a.sortkey.compare(b.sortkey); by_key != 0) return by_key < 0;
        return a.record.name() < b.record.name();
    });
    NotebookRows rows;
    rows.records.reserve(read.size());
    std::pair<std::size_t, std::size_t>* group = nullptr;
    for (const std::size_t i : order) {
        const std::size_t place = rows.records.size();
        rows.records.push_back(std::move(read[i].record));
        // The children of a parent come together.
        if (place == 0 || read[i].parent != read[order[place - 1]].parent)
            group = &rows.children.try_emplace(read[i].parent, place, place).first->second;
        group->second = place + 1;
    }
    return rows;
}

// A subtree is read a parent at a time: most are small, and reading the
// whole index for one would cost more than it saves.
Generator<PageIndexRecord> walk_subtree(sqlite::Database* db, std::int64_t parent_id, bool bottomup) {
    for (const PageRow& row : child_rows(*db, parent_id)) {
        if (!bottomup) co_yield PageIndexRecord(row);
        if (row.n_children > 0) {
            auto below = walk_subtree(db, row.id, bottomup);
            while (auto record = below.next()) co_yield std::move(*record);
        }
        if (bottomup) co_yield PageIndexRecord(row);
    }
}

// The database is passed by pointer: a coroutine keeps its parameters,
// and the connection outlives every view on it. The whole notebook is read
// when the walk starts; a row goes down to its children only when it counts
// some.
Generator<PageIndexRecord> walk_rows(sqlite::Database* db, std::int64_t parent_id, bool bottomup) {
    if (parent_id != ROOT_ID) {
        auto below = walk_subtree(db, parent_id, bottomup);
        while (auto record = below.next()) co_yield std::move(*record);
        co_return;
    }
    NotebookRows rows = read_notebook_rows(*db);
    // The ranges of children still to go, one per level; every record is
    // handed out once, so it is moved out.
    std::vector<std::pair<std::size_t, std::size_t>> stack;
    if (auto top = rows.children.find(parent_id); top != rows.children.end()) stack.push_back(top->second);
    while (!stack.empty()) {
        auto& [next, end] = stack.back();
        if (next == end) {
            stack.pop_back();
            if (bottomup && !stack.empty()) co_yield std::move(rows.records[stack.back().first - 1]);
            continue;
        }
        PageIndexRecord& record = rows.records[next++];
        const auto below = record.haschildren() ? rows.children.find(record.id()) : rows.children.end();
        if (!bottomup) co_yield std::move(record);
        if (below != rows.children.end())
            stack.push_back(below->second);
        else if (bottomup)
            co_yield std::move(record);
    }
}

}  // namespace

Generator<PageIndexRecord> PagesViewInternal::walk(std::int64_t parent_id) const {
    return walk_rows(&db_, parent_id, false);
}

Generator<PageIndexRecord> PagesViewInternal::walk_bottomup(std::int64_t parent_id) const {
    return walk_rows(&db_, parent_id, true);
}

void PagesViewInternal::for_each_name(const std::function<void(std::string_view name)>& visit) const {
    for (auto stmt = db_.prepare("SELECT name FROM pages"); stmt.step();) visit(stmt.get<std::string_view>(0));
}

std::vector<PagesViewInternal::WalkedName> PagesViewInternal::walk_names() const {
    std::unordered_set<std::int64_t> without_file;
    for (auto stmt = db_.prepare("SELECT id FROM pages WHERE source_file IS NULL"); stmt.step();)
        without_file.insert(stmt.get<std::int64_t>(0));
    // In the order of the parent index, which holds every column asked
    // for: the children of each parent together, in page order.
    auto stmt = db_.prepare("SELECT id, parent, name FROM pages ORDER BY parent, sortkey, name");
    std::vector<WalkedName> rows;
    std::unordered_map<std::int64_t, std::pair<std::size_t, std::size_t>> children;
    std::pair<std::size_t, std::size_t>* group = nullptr;
    std::int64_t group_parent = 0;
    while (stmt.step()) {
        const auto parent = stmt.get<std::int64_t>(1);
        if (!group || parent != group_parent) {
            group = &children.try_emplace(parent, rows.size(), rows.size()).first->second;
            group_parent = parent;
        }
        const auto id = stmt.get<std::int64_t>(0);
        rows.push_back({id, stmt.get<std::string>(2), !without_file.contains(id)});
        group->second = rows.size();
    }
    std::vector<WalkedName> walked;
    walked.reserve(rows.size());
    std::vector<std::pair<std::size_t, std::size_t>> stack;
    if (auto top = children.find(ROOT_ID); top != children.end()) stack.push_back(top->second);
    while (!stack.empty()) {
        auto& [next, end] = stack.back();
        if (next == end) {
            stack.pop_back();
            continue;
        }
        WalkedName& row = rows[next++];
        const auto below = children.find(row.id);
        walked.push_back(std::move(row));
        if (below != children.end()) stack.push_back(below->second);
    }
    return walked;
}

// --- PagesView -----------------------------------------------------------------------------

std::vector<PageIndexRecord> PagesView::records(sqlite::Statement& stmt) const {
    std::vector<PageIndexRecord> result;
    while (stmt.step()) result.emplace_back(read_page_row(stmt));
    return result;
}

std::int64_t PagesView::page_id_or_root(const std::optional<Path>& path) const {
    if (!path || path->isroot()) return ROOT_ID;
    return internal_.get_page_id(*path);
}

PageIndexRecord PagesView::lookup_by_pagename(const Path& pagename) const {
    auto stmt = db_.prepare(SELECT_BY_NAME());
    stmt.bind_all(pagename.name());
    if (!stmt.step()) throw IndexNotFoundError(format("Page not found in index: %s", pagename.name()));
    return PageIndexRecord(read_page_row(stmt));
}

std::vector<PageIndexRecord> PagesView::list_pages(const std::optional<Path>& path) const {
    std::vector<PageIndexRecord> result;
    for (const PageRow& row : child_rows(db_, page_id_or_root(path))) result.emplace_back(row);
    return result;
}

std::int64_t PagesView::n_list_pages(const std::optional<Path>& path) const {
    return db_.query_value<std::int64_t>("SELECT count(*) FROM pages WHERE parent = ?", page_id_or_root(path))
        .value_or(0);
}

std::vector<PageIndexRecord> PagesView::match_pages(const std::optional<Path>& path, const std::string& text,
                                                    int limit) const {
    auto stmt = db_.prepare(format("SELECT %s FROM pages WHERE parent = ? AND lowerbasename LIKE ? ESCAPE '\\' "
                                   "ORDER BY sortkey, name LIMIT ?",
                                   page_row_columns()));
    stmt.bind_all(page_id_or_root(path), "%" + sqlite::escape_like(utf8_lower(text)) + "%", limit);
    return records(stmt);
}

std::vector<PageIndexRecord> PagesView::match_all_pages(const std::string& text, int limit) const {
    auto stmt = db_.prepare(format("SELECT %s FROM pages WHERE lowerbasename LIKE ? ESCAPE '\\' "
                                   "ORDER BY length(name), sortkey, name LIMIT ?",
                                   page_row_columns()));
    stmt.bind_all("%" + sqlite::escape_like(utf8_lower(text)) + "%", limit);
    return records(stmt);
}

std::vector<PageIndexRecord> PagesView::match_all_pages_by_words(const std::vector<std::string>& words,
                                                                 int limit) const {
    // One placeholder per word: the words themselves never enter the SQL.
    std::string where = "1";
    for (std::size_t i = 0; i < words.size(); ++i) where += " AND name LIKE ? ESCAPE '\\'";
    auto stmt = db_.prepare(format("SELECT %s FROM pages WHERE %s ORDER BY length(name), sortkey, name LIMIT ?",
                                   page_row_columns(), where));
    int index = 0;
    for (const auto& word : words) stmt.bind(++index, "%" + sqlite::escape_like(utf8_lower(word)) + "%");
    stmt.bind(++index, limit);
    return records(stmt);
}

Generator<PageIndexRecord> PagesView::walk(const std::optional<Path>& path) const {
    return internal_.walk(page_id_or_root(path));
}

Generator<PageIndexRecord> PagesView::walk_bottomup(const std::optional<Path>& path) const {
    return internal_.walk_bottomup(page_id_or_root(path));
}

std::int64_t PagesView::n_all_pages() const {
    return db_.query_value<std::int64_t>("SELECT count(*) FROM pages").value_or(1) - 1;
}

std::pair<bool, bool> PagesView::get_has_previous_has_next(const Path& path) const {
    if (path.isroot()) throw std::invalid_argument("Can't use root");
    auto edge = [&](const char* direction) {
        return db_.query_value<std::string>(
            format("SELECT name FROM pages WHERE parent = ? ORDER BY sortkey %s, name %s LIMIT 1", direction,
                   direction),
            ROOT_ID);
    };
    auto first = edge("ASC");
    auto last = edge("DESC");
    if (!first) return {false, false};
    return {*first != path.name(), *last != path.name()};
}

PageRow PagesView::neighbour_row(const Path& path) const {
    if (path.isroot()) throw std::invalid_argument("Can't use root");
    auto stmt = db_.prepare(SELECT_BY_NAME());
    stmt.bind_all(path.name());
    if (!stmt.step()) throw IndexNotFoundError(format("No such page: %s", path.name()));
    return read_page_row(stmt);
}

std::optional<PageIndexRecord> PagesView::previous_of(const PageRow& row) const {
    // The row's own sort key from the index, and the row-value bound, let
    // the parent index seek straight to the sibling instead of scanning
    // the siblings after it.
    auto prev = db_.prepare(SELECT_SIBLING_BEFORE());
    prev.bind_all(row.parent, row.sortkey, row.name);
    if (!prev.step()) {
        if (row.parent == ROOT_ID) return std::nullopt;
        return internal_.get_pagename(row.parent);
    }
    PageRow last = read_page_row(prev);
    while (last.n_children > 0) {
        auto child = db_.prepare(SELECT_LAST_CHILD());
        child.bind_all(last.id);
        if (!child.step()) throw IndexConsistencyError("Missing children");
        last = read_page_row(child);
    }
    return PageIndexRecord(last);
}

std::optional<PageIndexRecord> PagesView::next_of(PageRow row) const {
    if (row.n_children > 0) {
        auto first = db_.prepare(SELECT_FIRST_CHILD());
        first.bind_all(row.id);
        if (!first.step()) throw IndexConsistencyError("Missing children");
        return PageIndexRecord(read_page_row(first));
    }
    for (;;) {
        auto next = db_.prepare(SELECT_SIBLING_AFTER());
        next.bind_all(row.parent, row.sortkey, row.name);
        if (next.step()) return PageIndexRecord(read_page_row(next));
        if (row.parent == ROOT_ID) return std::nullopt;
        auto parent = db_.prepare(SELECT_BY_ID());
        parent.bind_all(row.parent);
        if (!parent.step()) throw IndexConsistencyError("Missing parent");
        row = read_page_row(parent);
    }
}

std::optional<PageIndexRecord> PagesView::get_previous(const Path& path) const {
    return previous_of(neighbour_row(path));
}

std::optional<PageIndexRecord> PagesView::get_next(const Path& path) const { return next_of(neighbour_row(path)); }

PagesView::Neighbours PagesView::get_neighbours(const Path& path) const {
    const PageRow row = neighbour_row(path);
    return {previous_of(row), next_of(row)};
}

std::vector<PageIndexRecord> PagesView::list_recent_changes(std::optional<std::int64_t> limit,
                                                            std::optional<std::int64_t> offset) const {
    if (offset && !limit) throw std::invalid_argument("Can't use offset without limit");
    // Rows without a time come last.
    std::string sql = format("SELECT %s FROM pages WHERE id <> ? ORDER BY mtime IS NULL, mtime DESC", page_row_columns());
    if (limit) sql += " LIMIT ? OFFSET ?";
    auto stmt = db_.prepare(sql);
    stmt.bind_all(ROOT_ID);
    if (limit) {
        stmt.bind(2, *limit);
        stmt.bind(3, offset.value_or(0));
    }
    return records(stmt);
}

}  // namespace quenzo
