/*
 * Keeps a notebook's full-text tables in step with its index. On opening, the stored format,
 * tokenizer settings and content mark decide whether the old tables are retired first; then an
 * FTSIndexer is attached to the current update chain, and again to each new chain announced by the
 * index. A change of tokenizer settings repeats the retire and attach steps. Retiring must come
 * before attaching, because the indexer's constructor creates only absent tables and writes the
 * keys that declare them current.
 */
#include "plugins/indexed_fts/indexed_fts.h"

#include <sqlite3.h>

#include <algorithm>

#include "base/i18n.h"
#include "base/log.h"
#include "base/strings.h"
#include "config/definitions.h"
#include "notebook/index/sqlite.h"
#include "plugins/indexed_fts/search.h"

namespace quenzo {

namespace {

const Logger indexed_fts_log("quenzo.plugins.indexed_fts");

// Diacritics removal that also handles letters with several marks (the
// tokenizer's mode 2) came last of what the tables use.
const std::vector<int> LEAST_SQLITE_VERSION = {3, 27, 0};

// Compares addresses, so another indexer of the same kind does not count.
bool in_chain(const IndexUpdateIter& chain, const IndexerBase& indexer) {
    const auto& indexers = chain.indexers();
    return std::any_of(indexers.begin(), indexers.end(), [&](const auto& one) { return one.get() == &indexer; });
}

bool has_fts5_module() {
    try {
        sqlite::Database db(":memory:");
        // Asks the linked library itself through a database in memory, so no notebook is touched.
        return db.query_value<std::int64_t>("SELECT 1 FROM pragma_module_list WHERE name = 'fts5'").has_value();
    } catch (const sqlite::DatabaseError&) {
        // Libraries built without the module list.
        return sqlite3_compileoption_used("ENABLE_FTS5") != 0;
    }
}

// Numbers compare element by element where text would not: "3.9.2" gives {3, 9, 2}, which is below
// {3, 27, 0}, although "3.9" sorts after "3.27" as text.
std::vector<int> version_numbers(std::string_view text) {
    std::vector<int> numbers;
    for (const std::string& part : split(text, ".")) {
        try {
            numbers.push_back(std::stoi(part));
        } catch (const std::exception&) {
            numbers.push_back(0);
        }
    }
    return numbers;
}

}  // namespace

FTSConfiguration IndexedFTSPlugin::configuration() const {
    const Value diacritics = preferences().get("remove_diacritics");
    const Value chars = preferences().get("tokenchars");
    // A value of another type falls back to the default, so an empty text stored as nothing still
    // gives no extra characters.
    return FTSConfiguration{diacritics.is_bool() && diacritics.as_bool(), chars.is_string() ? chars.as_string() : ""};
}

// ---------------------------------------------------------------- IndexedFTSNotebookExtension

IndexedFTSNotebookExtension::IndexedFTSNotebookExtension(IndexedFTSPlugin& plugin, Notebook& notebook)
    : NotebookExtension(plugin, notebook) {
    if (const auto& index = notebook.index()) {
        // Tables built with other settings in an earlier run are rebuilt
        // too: their terms would not match what searches look for.
        // So are tables that missed changes of pages made while the plugin
        // was off in another run.
        if (index->get_property(FTSIndexer::PLUGIN_NAME) != FTSIndexer::PLUGIN_DB_FORMAT ||
            !plugin.configuration().matches(index->get_property(FTSIndexer::PLUGIN_CONFIG_KEY)) ||
            !index->follows_content(FTSIndexer::PLUGIN_CONTENT_KEY))
            rebuild();
        setup(index->update_iter());
        // An indexer listens to the pages of one chain, so a new chain needs a new indexer.
        connectto(*index, "new-update-iter", [this](const IndexUpdateIterPtr& chain) { setup(chain); });
    }
    connectto(plugin.preferences(), "changed", [this] { on_preferences_changed(); });
}

IndexedFTSNotebookExtension::~IndexedFTSNotebookExtension() {
    // The chain may still share ownership of the indexer, so releasing the pointer here need not
    // stop its signal handlers.
    if (indexer_) indexer_->disconnect_all();
}

IndexedFTSPlugin& IndexedFTSNotebookExtension::fts_plugin() const { return dynamic_cast<IndexedFTSPlugin&>(plugin()); }

void IndexedFTSNotebookExtension::setup(const IndexUpdateIterPtr& chain) {
    if (indexer_) indexer_->disconnect_all();
    Index& index = *notebook().index();
    indexer_ = std::make_shared<FTSIndexer>(index.db(), chain->pages(), fts_plugin().configuration());
    chain->add_indexer(indexer_);
}

void IndexedFTSNotebookExtension::drop_indexer() {
    if (!indexer_) return;
    indexer_->disconnect_all();
    const IndexUpdateIterPtr& chain = notebook().index()->update_iter();
    // The index may have replaced its chain since the indexer was attached.
    if (chain && in_chain(*chain, *indexer_)) chain->remove_indexer(*indexer_);
    indexer_.reset();
}

void IndexedFTSNotebookExtension::rebuild() {
    Index& index = *notebook().index();
    indexed_fts_log.info("Full-text index missing or built with other settings: rebuilding it");
    // Only renames the text table, which keeps this call short; the next indexer deletes the old
    // rows in steps during updates. The stored keys go too.
    FTSIndexer::retire_tables(index.db());
    index.flag_reindex();
}

void IndexedFTSNotebookExtension::on_preferences_changed() {
    if (!notebook().index()) return;
    Index& index = *notebook().index();
    // The signal comes for the preferences as a whole, so equal settings must not cost a rebuild.
    // A missing or unreadable stored configuration counts as different.
    if (fts_plugin().configuration().matches(index.get_property(FTSIndexer::PLUGIN_CONFIG_KEY))) return;
    // Detached before the tables go, so that no page signal reaches an indexer whose tables were
    // renamed or dropped.
    drop_indexer();
    rebuild();
    setup(index.update_iter());
}

void IndexedFTSNotebookExtension::teardown() {
    if (!notebook().index()) return;
    drop_indexer();
    // The tables stay, but pages changed while the plugin is off would
    // leave them behind the notebook: without the format key, enabling it
    // again builds them afresh.
    notebook().index()->set_property(FTSIndexer::PLUGIN_NAME, std::nullopt);
}

// ---------------------------------------------------------------- descriptor

DependencyCheck indexed_fts_check_dependencies() {
    DependencyCheck check;
    const bool module = has_fts5_module();
    const bool version = version_numbers(sqlite3_libversion()) >= LEAST_SQLITE_VERSION;
    check.dependencies = {{"sqlite FTS5 module", module, false}, {"sqlite version 3.27.0 or higher", version, false}};
    // Both are needed: a recent library can be built without FTS5, and an older one with it lacks
    // the diacritics mode.
    check.ok = module && version;
    return check;
}

PluginDescriptor indexed_fts_plugin_descriptor() {
    PluginDescriptor d;
    d.key = "indexed_fts";
    d.config_key = "IndexedFTSPlugin";
    d.info = PluginInfo{tr("Indexed Full-Text Search"),
                        tr("This plugin provides full-text indexing of\n"
                           "page contents for fast full-text search,\n"
                           "based on the FTS5 virtual table module of\n"
                           "sqlite.\n"),
                        "The Quenzo developers", "Plugins:Indexed Full Text Search"};
    d.preferences = {
        {"remove_diacritics", "bool", tr("Remove diacritics before indexing"), Value(false)},
        {"tokenchars", "string", tr("Additional token characters"), Value(""),
         ConfigCheck::definition<StringAllowEmpty>()},
    };
    d.extension_classes = {ExtensionClass::of<IndexedFTSNotebookExtension>(), ExtensionClass::of<FTSSearchExtension>()};
    d.check_dependencies = indexed_fts_check_dependencies;
    d.factory = [](const PluginContext& context) { return std::make_unique<IndexedFTSPlugin>(context); };
    return d;
}

}  // namespace quenzo
