#include "plugins/indexed_fts/indexer.h"

#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "base/strings.h"
#include "base/value.h"
#include "notebook/index/index.h"
#include "parse/tokens.h"

namespace quenzo {

namespace {

constexpr std::size_t MAX_SCRATCH_PAGES = 500;
// Rows of a retired table deleted per update step: each is tokenized
// again to take its terms out, a few milliseconds per hundred pages.
constexpr int RETIRED_ROWS_PER_STEP = 250;

// Text tables renamed by retire_tables(); their shadow tables are plain
// tables, not virtual ones.
constexpr const char* RETIRED_TABLES =
    "SELECT name FROM sqlite_master WHERE type = 'table' AND name GLOB 'pages_fts_old_[0-9]*' "
    "AND sql LIKE 'CREATE VIRTUAL TABLE%' ORDER BY name";

std::vector<std::string> retired_tables(sqlite::Database& db) {
    std::vector<std::string> names;
    for (const sqlite::Row& row : db.query_rows(RETIRED_TABLES)) names.push_back(std::get<std::string>(row[0]));
    return names;
}

bool table_exists(sqlite::Database& db, const std::string& name) {
    return db.query_value<std::int64_t>("SELECT 1 FROM sqlite_master WHERE name = ?", name).has_value();
}

std::string doubled(std::string_view text, char quote) {
    return replace_all(text, std::string(1, quote), std::string(2, quote));
}

}  // namespace

// ---------------------------------------------------------------- FTSConfiguration

std::string FTSConfiguration::to_json() const {
    // Members in this order and spaced so, as the stored form has always
    // been: other programs reading the index may compare the text.
    return std::string("{\"remove_diacritics\": ") + (remove_diacritics ? "true" : "false") +
           ", \"tokenchars\": " + Value(tokenchars).to_json() + "}";
}

std::optional<FTSConfiguration> FTSConfiguration::from_json(const std::optional<std::string>& stored) {
    if (!stored) return std::nullopt;
    Value value;
    try {
        value = Value::from_json(*stored);
    } catch (const std::invalid_argument&) {
        return std::nullopt;
    }
    if (!value.is_map()) return std::nullopt;
    const Value& diacritics = value.as_map().get("remove_diacritics");
    const Value& chars = value.as_map().get("tokenchars");
    if (!diacritics.is_bool() || !chars.is_string()) return std::nullopt;
    return FTSConfiguration{diacritics.as_bool(), chars.as_string()};
}

bool FTSConfiguration::matches(const std::optional<std::string>& stored) const { return from_json(stored) == *this; }

std::string FTSConfiguration::tokenize_option() const {
    const std::string inner = std::string("unicode61 remove_diacritics ") + (remove_diacritics ? "2" : "0") +
                              " tokenchars '" + doubled(tokenchars, '\'') + "'";
    return "\"" + doubled(inner, '"') + "\"";
}

// ---------------------------------------------------------------- FTSIndexer

FTSIndexer::FTSIndexer(sqlite::Database& db, PagesIndexer& pages, FTSConfiguration configuration)
    : IndexerBase(db), configuration_(std::move(configuration)), pages_(pages) {
    create_tables();
    create_scratch_tables();
    // A run that ended with terms pending left its mark.
    if (db_.query_value<std::int64_t>("SELECT 1 FROM pages_fts_terms WHERE term = ''")) add_all_terms();
    has_retired_ = !retired_tables(db_).empty();
    connectto(pages, "page-changed", [this](const PageRow& row, const ParseTree& tree) {
        index_page(row, tree);
        record_content_followed(db_, PLUGIN_CONTENT_KEY);
    });
    connectto(pages, "page-row-deleted", [this](const PageRow& row) {
        remove_page(row);
        record_content_followed(db_, PLUGIN_CONTENT_KEY);
    });
}

FTSIndexer::~FTSIndexer() { disconnect_all(); }

std::shared_ptr<FTSIndexer> FTSIndexer::new_from_index(Index& index, FTSConfiguration configuration) {
    return std::make_shared<FTSIndexer>(index.db(), index.update_iter()->pages(), std::move(configuration));
}

void FTSIndexer::create_tables() {
    // The tokenizer settings are part of the table's definition, which
    // takes no parameters: the option text is quoted so that the user's
    // characters cannot end it.
    db_.execute("CREATE VIRTUAL TABLE IF NOT EXISTS pages_fts USING fts5(page_content, tokenize=" +
                configuration_.tokenize_option() + ")");
    db_.execute_script(
        "CREATE VIRTUAL TABLE IF NOT EXISTS pages_ftsv USING fts5vocab(pages_fts, instance);"
        "CREATE TABLE IF NOT EXISTS keys_pages_fts (page_id INTEGER PRIMARY KEY, fts_id INTEGER);"
        "CREATE INDEX IF NOT EXISTS keys_pages_fts_rowid ON keys_pages_fts(fts_id);"
        "CREATE TABLE IF NOT EXISTS pages_fts_terms (term TEXT PRIMARY KEY) WITHOUT ROWID;");
    db_.execute("INSERT OR REPLACE INTO quenzo_index(key, value) VALUES (?, ?)", PLUGIN_NAME, PLUGIN_DB_FORMAT);
    db_.execute("INSERT OR REPLACE INTO quenzo_index(key, value) VALUES (?, ?)", PLUGIN_CONFIG_KEY,
                configuration_.to_json());
}

void FTSIndexer::create_scratch_tables() {
    // Made again for each indexer: the tokenizer follows its settings.
    db_.execute_script(
        "DROP TABLE IF EXISTS temp.pages_fts_scratch_terms;"
        "DROP TABLE IF EXISTS temp.pages_fts_scratch;");
    db_.execute("CREATE VIRTUAL TABLE temp.pages_fts_scratch USING fts5(page_content, content='', tokenize=" +
                configuration_.tokenize_option() + ")");
    db_.execute("CREATE VIRTUAL TABLE temp.pages_fts_scratch_terms USING fts5vocab(temp, pages_fts_scratch, row)");
}

void FTSIndexer::add_pending_terms(const std::string& text) {
    if (pending_pages_ == 0) db_.execute("INSERT OR IGNORE INTO pages_fts_terms(term) VALUES ('')");
    // Past this many pages, reading every term of the index once costs
    // less than tokenizing the rest a second time.
    if (++pending_pages_ <= MAX_SCRATCH_PAGES)
        db_.execute("INSERT INTO temp.pages_fts_scratch(page_content) VALUES (?)", text);
}

Steps FTSIndexer::update_iter() {
    if (has_retired_) {
        auto steps = drop_retired_tables();
        while (auto step = steps.next()) co_yield std::move(*step);
    }
    if (pending_pages_ == 0) co_return;
    if (pending_pages_ > MAX_SCRATCH_PAGES)
        add_all_terms();
    else
        db_.execute_script(
            "INSERT OR IGNORE INTO pages_fts_terms(term) SELECT term FROM temp.pages_fts_scratch_terms;"
            "DELETE FROM pages_fts_terms WHERE term = '';");
    db_.execute("INSERT INTO temp.pages_fts_scratch(pages_fts_scratch) VALUES ('delete-all')");
    pending_pages_ = 0;
    co_yield StepProgress(std::nullopt, std::nullopt, "full-text terms");
}

void FTSIndexer::add_all_terms() {
    db_.execute_script(
        "CREATE VIRTUAL TABLE IF NOT EXISTS temp.pages_fts_all_terms USING fts5vocab(main, pages_fts, row);"
        "INSERT OR IGNORE INTO pages_fts_terms(term) SELECT term FROM temp.pages_fts_all_terms;"
        "DELETE FROM pages_fts_terms WHERE term = '';");
}

void FTSIndexer::retire_tables(sqlite::Database& db) {
    // The vocabulary reads the text table: it goes first, and it holds
    // nothing of its own.
    db.execute_script(
        "DROP TABLE IF EXISTS pages_ftsv;"
        "DROP TABLE IF EXISTS keys_pages_fts;"
        "DROP TABLE IF EXISTS pages_fts_terms;");
    if (table_exists(db, "pages_fts")) {
        int number = 1;
        while (table_exists(db, "pages_fts_old_" + std::to_string(number))) ++number;
        db.execute("ALTER TABLE pages_fts RENAME TO " + sqlite::quote_identifier("pages_fts_old_" + std::to_string(number)));
    }
    db.execute("DELETE FROM quenzo_index WHERE key IN (?, ?, ?)", PLUGIN_NAME, PLUGIN_CONFIG_KEY, PLUGIN_CONTENT_KEY);
}

void FTSIndexer::teardown(sqlite::Database& db) {
    retire_tables(db);
    for (const std::string& name : retired_tables(db)) db.execute("DROP TABLE " + sqlite::quote_identifier(name));
}

Steps FTSIndexer::drop_retired_tables() {
    // Emptied first, a step at a time, so that the drop itself has next
    // to nothing left to free.
    for (const std::string& name : retired_tables(db_)) {
        const std::string table = sqlite::quote_identifier(name);
        const std::string delete_some = "DELETE FROM " + table + " WHERE rowid IN (SELECT rowid FROM " + table +
                                        " LIMIT " + std::to_string(RETIRED_ROWS_PER_STEP) + ")";
        for (;;) {
            db_.execute(delete_some);
            if (db_.changes() == 0) break;
            co_yield StepProgress("old full-text index");
        }
        db_.execute("DROP TABLE " + table);
    }
    has_retired_ = false;
}

void FTSIndexer::index_page(const PageRow& row, const ParseTree& tree) {
    const PageIndexContent* content = pages_.content_of(tree);
    const std::string text = content ? content->plain_text : tree_to_text(tree);
    add_pending_terms(text);
    if (auto fts_id = db_.query_value<std::int64_t>("SELECT fts_id FROM keys_pages_fts WHERE page_id = ?", row.id)) {
        db_.execute("UPDATE pages_fts SET page_content = ? WHERE rowid = ?", text, *fts_id);
        if (db_.changes() > 0) return;
        // The key points nowhere: a new row mends it.
    }
    db_.execute("INSERT INTO pages_fts(page_content) VALUES (?)", text);
    db_.execute("INSERT OR REPLACE INTO keys_pages_fts(page_id, fts_id) VALUES (?, ?)", row.id,
                db_.last_insert_rowid());
}

void FTSIndexer::remove_page(const PageRow& row) {
    auto fts_id = db_.query_value<std::int64_t>("SELECT fts_id FROM keys_pages_fts WHERE page_id = ?", row.id);
    if (!fts_id) return;
    db_.execute("DELETE FROM pages_fts WHERE rowid = ?", *fts_id);
    db_.execute("DELETE FROM keys_pages_fts WHERE page_id = ?", row.id);
}

}  // namespace quenzo
