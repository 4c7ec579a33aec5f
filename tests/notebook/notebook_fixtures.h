#pragma once
// A notebook of real wiki page files in a temporary folder, opened with its
// index, for tests of what the notebook does with pages.

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "newfs/local.h"
#include "notebook/index/index.h"
#include "notebook/layout.h"
#include "notebook/notebook.h"
#include "support/tempdir.h"

namespace quenzo::testing {

inline std::string wiki_page(const std::string& body) {
    return "Content-Type: text/x-quenzo-wiki\nWiki-Format: quenzo 0.6\n\n" + body;
}

class NotebookFixture : public ::testing::Test {
protected:
    void SetUp() override {
        install_index_opener();
        // The cache (index.db) stays inside the test's folder.
        dir.write("notebook.quenzo", "[Notebook]\nshared=False\n");
    }

    // Writes the page file of a page name ("A:B" -> "A/B.txt").
    void write_page(const std::string& name, const std::string& body, const std::string& extension = ".txt") {
        dir.write(encode_filename(name) + extension, extension == ".txt" ? wiki_page(body) : body);
    }
    std::string read(const std::string& relpath) const { return dir.read(relpath); }
    std::string at(const std::string& relpath) const { return (dir.path() / relpath).string(); }
    bool exists(const std::string& relpath) const { return std::filesystem::exists(dir.path() / relpath); }

    // Opens the notebook with its index up to date.
    Notebook& open() {
        notebook = Notebook::new_from_dir(FilePath(dir.str()));
        notebook->index()->check_and_update();
        return *notebook;
    }

    // The body of a page file, after its header lines.
    std::string body(const std::string& relpath) const {
        const std::string text = read(relpath);
        auto end = text.find("\n\n");
        return end == std::string::npos ? text : text.substr(end + 2);
    }

    bool indexed(const std::string& name) const {
        try {
            return notebook->pages()->lookup_by_pagename(Path(name)).exists();
        } catch (const IndexNotFoundError&) {
            return false;
        }
    }

    // Records the names of the notebook signals as they are emitted.
    void record(std::initializer_list<const char*> names) {
        for (const char* name : names)
            notebook->connect(name, [this, name](SignalEmitter&, SignalArgs) { signals.emplace_back(name); });
    }

    TempDir dir;
    NotebookPtr notebook;
    std::vector<std::string> signals;
};

}  // namespace quenzo::testing
