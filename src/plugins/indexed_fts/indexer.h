#pragma once
// The writing side of the full-text index: the plain text of every page in
// an SQLite FTS5 table inside the notebook's index database, so that text
// searches ask the engine's term index instead of reading every page file.
//
// Tables (made by FTSIndexer when missing):
//   pages_fts       FTS5 table, one column page_content, tokenizer
//                   unicode61 with the plugin's settings
//   pages_ftsv      fts5vocab table of the instance type over pages_fts:
//                   one row per term occurrence (term, doc, col, offset)
//   keys_pages_fts  page_id (the pages table's id) -> fts_id (pages_fts
//                   rowid), with the index keys_pages_fts_rowid on fts_id
//   pages_fts_terms every distinct indexed term (and perhaps some no page
//                   holds any more): searches match patterns against it
//                   instead of decoding the whole FTS index for its terms
//
// The library here refuses contentless tables with delete support, so
// pages_fts keeps its own copy of the text; rows are replaced with UPDATE
// and removed with DELETE, and every query is the same.
//
// An FTSIndexer follows the pages indexer of one update chain: every page
// parsed again replaces its row, every page row deleted drops its row. The
// text of changed pages is also tokenized into a scratch table of the
// connection; the indexer's one update step, at the end of each pass, adds
// those terms to pages_fts_terms, so a pass costs about the changed text,
// not the notebook (a pass over many pages reads the terms of the whole
// index once instead). An empty term in pages_fts_terms marks terms not yet
// added, in the same transaction as the text: a run that ended before its
// step leaves the mark, and the next indexer reads every term again.
//
// Tables being rebuilt are not dropped at once: dropping the text of a big
// notebook holds the connection for a noticeable time, and rebuilds start
// on the main thread (turning the plugin on). retire_tables() renames the
// text table to pages_fts_old_N, which costs no more than its schema; the
// update steps of the next indexer empty it a few hundred rows at a time
// and then drop it. A run that ends first leaves it to the next.
//
// Main thread only, on the index's one connection; the index commits.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "notebook/index/base.h"
#include "notebook/index/pages.h"
#include "parse/parsetree.h"

namespace quenzo {

class Index;

// The settings that shape the tables: changing one means building them
// again from every page.
struct FTSConfiguration {
    bool remove_diacritics = false;
    // Characters that count as parts of terms besides letters and digits.
    std::string tokenchars;

    // The stored form: {"remove_diacritics": false, "tokenchars": ""}.
    std::string to_json() const;
    // Whether a stored text holds both settings with these values; false
    // for a text that is no such object.
    bool matches(const std::optional<std::string>& stored) const;
    // The stored form read back; nullopt for a text that is no such object.
    static std::optional<FTSConfiguration> from_json(const std::optional<std::string>& stored);
    // The tokenize option of the FTS5 table: one double-quoted text with
    // the characters single-quoted inside, each quote character doubled
    // for its level, so that every character is taken literally.
    std::string tokenize_option() const;

    bool operator==(const FTSConfiguration&) const = default;
};

class FTSIndexer : public IndexerBase {
public:
    static constexpr const char* PLUGIN_NAME = "IndexedFTS";
    static constexpr const char* PLUGIN_CONFIG_KEY = "IndexedFTS_configuration";
    static constexpr const char* PLUGIN_DB_FORMAT = "0.2";
    // The content stamp the tables took in last (Index::content_stamp).
    static constexpr const char* PLUGIN_CONTENT_KEY = "IndexedFTS_content";

    // Creates the tables when missing (with the tokenizer of
    // `configuration`), writes both keys and follows `pages`.
    FTSIndexer(sqlite::Database& db, PagesIndexer& pages, FTSConfiguration configuration);
    ~FTSIndexer() override;

    // An indexer on the index's current update chain (not yet added to it).
    static std::shared_ptr<FTSIndexer> new_from_index(Index& index, FTSConfiguration configuration);

    // Makes room for new tables at once: the small tables go, the text
    // table is renamed to be dropped by the next indexer's update steps,
    // and the keys are deleted.
    static void retire_tables(sqlite::Database& db);
    // Drops the tables, retired ones too, when they exist and deletes the
    // keys, all at once.
    static void teardown(sqlite::Database& db);

    const FTSConfiguration& configuration() const { return configuration_; }

    // False while terms of changed pages or a retired table wait for the
    // update steps.
    bool is_uptodate() override { return pending_pages_ == 0 && !has_retired_; }
    Steps update_iter() override;

    // The handlers of the pages indexer's signals.
    void index_page(const PageRow& row, const ParseTree& tree);
    void remove_page(const PageRow& row);

private:
    void create_tables();
    void create_scratch_tables();
    void add_pending_terms(const std::string& text);
    void add_all_terms();
    Steps drop_retired_tables();

    FTSConfiguration configuration_;
    PagesIndexer& pages_;
    // Pages indexed since the last update step.
    std::size_t pending_pages_ = 0;
    bool has_retired_ = false;
};

}  // namespace quenzo
