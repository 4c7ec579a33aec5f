#pragma once
// The full-text index plugin (key "indexed_fts"): keeps the plain text of
// every page in FTS5 tables of the notebook's index (indexer.h) and answers
// the search keywords "text" and "content" from them (search.h), so that a
// word search is one query instead of a read of every page file.
//
// IndexedFTSNotebookExtension, one per open notebook, keeps the tables
// attached to the index: at opening it rebuilds tables of another format
// or built with other tokenizer settings (by flagging every page for
// indexing), attaches an FTSIndexer to every update chain the index builds,
// and rebuilds when the plugin's preferences change. Disabling the plugin
// detaches the indexer and deletes the format key, so that enabling it
// again rebuilds tables that missed the changes meanwhile; the tables stay
// until then.
//
// Main thread only.

#include <memory>

#include "notebook/index/index.h"
#include "notebook/notebook.h"
#include "plugins/indexed_fts/indexer.h"
#include "pluginframework/plugin.h"

namespace quenzo {

class IndexedFTSPlugin : public PluginClass {
public:
    explicit IndexedFTSPlugin(const PluginContext& context) : PluginClass(context) {}

    // The tokenizer settings of the current preferences.
    FTSConfiguration configuration() const;
};

class IndexedFTSNotebookExtension : public NotebookExtension {
public:
    using plugin_type = IndexedFTSPlugin;
    IndexedFTSNotebookExtension(IndexedFTSPlugin& plugin, Notebook& notebook);
    ~IndexedFTSNotebookExtension() override;

    // The indexer on the index's current chain; null without index.
    const std::shared_ptr<FTSIndexer>& indexer() const { return indexer_; }

protected:
    void teardown() override;

private:
    IndexedFTSPlugin& fts_plugin() const;
    void setup(const IndexUpdateIterPtr& chain);
    void drop_indexer();
    // Drops the tables and flags every page, so that the next update
    // fills them again.
    void rebuild();
    void on_preferences_changed();

    std::shared_ptr<FTSIndexer> indexer_;
};

// The plugin's dependency rows: the FTS5 module, and a library version
// that has everything the tables use.
DependencyCheck indexed_fts_check_dependencies();

// The plugin's entry in the table of built-in plugins.
PluginDescriptor indexed_fts_plugin_descriptor();

}  // namespace quenzo
