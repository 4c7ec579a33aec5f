#pragma once
// A notebook folder on disk with an index on it, and a page format that
// reads just what the index needs («[[link]]» and «@tag»), so that the
// index can be tested without the wiki format.

#include <atomic>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <string_view>
#include <vector>

#include "base/regex.h"
#include "newfs/local.h"
#include "notebook/index/index.h"
#include "notebook/layout.h"
#include "notebook/page_format.h"
#include "parse/parsetree.h"
#include "support/tempdir.h"

namespace quenzo::testing {

// The threads that parsed page texts, while `on`.
struct ParseRecord {
    std::mutex mutex;
    std::atomic<bool> on = false;
    std::vector<std::pair<std::thread::id, std::string>> parsed;
};

inline ParseRecord& parse_record() {
    static ParseRecord record;
    return record;
}

// Header lines are skipped; «[[target|text]]» becomes a link, «@word» a tag;
// a text with «@@fail» cannot be parsed.
class LinkTagPageFormat : public PageFormat {
public:
    std::string id() const override { return "quenzo-wiki"; }
    ParseTree parse_file(std::string_view text) const override {
        if (ParseRecord& record = parse_record(); record.on) {
            const std::lock_guard lock(record.mutex);
            record.parsed.emplace_back(std::this_thread::get_id(), std::string(text));
        }
        if (text.find("@@fail") != std::string_view::npos) throw std::runtime_error("unparsable page");
        auto body = text.find("\n\n");
        return parse(body == std::string_view::npos ? text : text.substr(body + 2));
    }
    ParseTree parse(std::string_view text) const override {
        static const Regex links(R"(\[\[([^|\]]+)(?:\|[^\]]*)?\]\])");
        static const Regex tags(R"((?<![\w@])@(\w+))");
        Element root(FORMATTEDTEXT);
        for (const auto& match : links.find_all(text)) {
            const std::string href(match.str(1));
            Element link(LINK, {{"href", Value(href)}});
            link.text = href;
            root.append(std::move(link));
        }
        for (const auto& match : tags.find_all(text)) {
            const std::string name(match.str(1));
            Element tag(TAG, {{"name", Value(name)}});
            tag.text = "@" + name;
            root.append(std::move(tag));
        }
        return ParseTree(std::move(root));
    }
    std::vector<std::string> dump_file(const ParseTree&) const override { return {}; }
    std::vector<std::string> dump(const ParseTree&, std::shared_ptr<BaseLinker>) const override { return {}; }
};

inline void register_link_tag_format() {
    static bool done = [] {
        register_page_format(std::make_shared<LinkTagPageFormat>());
        return true;
    }();
    (void)done;
}

// The first column of every row of a query, as text.
inline std::vector<std::string> column_values(sqlite::Database& db, const std::string& sql) {
    std::vector<std::string> values;
    auto stmt = db.prepare(sql);
    while (stmt.step()) values.push_back(stmt.get<std::string>(0));
    return values;
}

inline constexpr std::string_view WIKI_HEADER = "Content-Type: text/x-quenzo-wiki\nWiki-Format: quenzo 0.6\n\n";

// A notebook folder with an in-memory index (or one in a file).
class IndexFixture {
public:
    explicit IndexFixture(bool in_memory = true) {
        register_link_tag_format();
        root = std::make_shared<LocalFolder>(dir.str());
        layout = std::make_shared<FilesLayout>(root);
        if (in_memory)
            index = std::make_unique<Index>(std::nullopt, layout);
        else
            index = std::make_unique<Index>(FilePath(dbfile()), layout);
    }

    std::string dbfile() const { return dir.str() + "/.quenzo/index.db"; }

    // Writes the page's file «A/B.txt» with a wiki header.
    FilePtr write_page(std::string_view name, std::string_view text = "") const {
        FilePtr file = root->file(encode_filename(name) + ".txt");
        file->write(std::string(WIKI_HEADER) + std::string(text));
        return file;
    }
    // Rewrites a page and moves its time forward, so that the change
    // shows whatever the clock's resolution.
    FilePtr rewrite_page(std::string_view name, std::string_view text) const {
        FilePtr file = root->file(encode_filename(name) + ".txt");
        const double before = file->exists() ? file->mtime() : 0;
        file->write(std::string(WIKI_HEADER) + std::string(text));
        if (file->mtime() <= before) file->set_mtime(before + 1);
        bump_parents(*file);
        return file;
    }
    void remove_page(std::string_view name) const {
        FilePtr file = root->file(encode_filename(name) + ".txt");
        FolderPtr parent = file->parent();
        const double before = parent->mtime();
        file->remove(false);
        if (parent->exists() && parent->mtime() <= before) parent->set_mtime(before + 1);
    }
    void bump_parents(const File& file) const {
        for (FolderPtr folder = file.parent(); folder && folder->path() != root->path(); folder = folder->parent())
            folder->set_mtime(folder->mtime() + 1);
        root->set_mtime(root->mtime() + 1);
    }

    PagesView pages() const { return new_from_index<PagesView>(*index); }
    LinksView links() const { return new_from_index<LinksView>(*index); }
    TagsView tags() const { return new_from_index<TagsView>(*index); }
    sqlite::Database& db() const { return index->db(); }

    std::vector<std::string> page_names() const {
        return column_values(db(), "SELECT name FROM pages WHERE id <> 1 ORDER BY name");
    }

    TempDir dir;
    FolderPtr root;
    std::shared_ptr<FilesLayout> layout;
    std::unique_ptr<Index> index;
};

}  // namespace quenzo::testing
