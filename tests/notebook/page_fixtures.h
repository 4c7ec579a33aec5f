/*
 * Carries text through one-element parse trees, so that a page can go from file to tree to buffer
 * and back without markup being read. The format peels header fields off into the tree's meta when
 * it parses a file and writes them back when it dumps one. The buffer holds a plain string, hands
 * it out as a new tree on request, and reports edits through a modified flag and one handler.
 */
#pragma once
// Stand-ins for the page format and the editor's text buffer, so that pages
// can be tested without the wiki format and without the editor. The format
// writes page files like the wiki format does: its header lines, the
// fields of `meta`, an empty line, then the text of the tree's root.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/lines.h"
#include "base/strings.h"
#include "notebook/page.h"
#include "notebook/page_format.h"
#include "parse/tokens.h"

namespace quenzo::testing {

inline ParseTree text_tree(std::string_view text) {
    Element root(FORMATTEDTEXT);
    root.text = std::string(text);
    return ParseTree(std::move(root));
}

// A tree without a root counts as empty text, so dumping it gives no body lines and loading it
// empties a buffer.
inline std::string tree_text(const ParseTree& tree) { return tree.root() ? tree.root()->itertext() : ""; }

class PlainPageFormat : public PageFormat {
public:
    explicit PlainPageFormat(std::string id = "quenzo-wiki") : id_(std::move(id)) {}
    std::string id() const override { return id_; }

    ParseTree parse_file(std::string_view text) const override {
        ParseTree tree;
        std::size_t pos = 0;
        while (pos < text.size()) {
            std::size_t end = text.find('\n', pos);
            // A last line without a newline is not taken as a header field; it stays in the body.
            if (end == std::string_view::npos) break;
            std::string_view line = text.substr(pos, end - pos);
            auto colon = line.find(": ");
            // An empty line ends the header and is skipped. A line without ": " ends it too but is
            // kept, so "Plan\n" comes out whole as the body.
            if (line.empty() || colon == std::string_view::npos) {
                if (line.empty()) pos = end + 1;
                break;
            }
            std::string name(line.substr(0, colon));
            // dump_file writes these two lines itself; kept in meta they would appear twice after
            // a round trip.
            if (name != "Content-Type" && name != "Wiki-Format")
                tree.meta.set(name, std::string(line.substr(colon + 2)));
            pos = end + 1;
        }
        // parse() builds a new tree, so the fields collected above have to be carried over to it.
        ParseTree content = parse(text.substr(pos));
        content.meta = tree.meta;
        return content;
    }
    ParseTree parse(std::string_view text) const override { return text_tree(text); }

    std::vector<std::string> dump_file(const ParseTree& tree) const override {
        std::vector<std::string> lines{"Content-Type: text/x-quenzo-wiki\n", "Wiki-Format: quenzo 0.6\n"};
        for (const auto& [name, value] : tree.meta) lines.push_back(name + ": " + value + "\n");
        lines.push_back("\n");
        for (auto& line : dump(tree, nullptr)) lines.push_back(line);
        return lines;
    }
    std::vector<std::string> dump(const ParseTree& tree, std::shared_ptr<BaseLinker>) const override {
        std::string text = tree_text(tree);
        std::vector<std::string> lines;
        for (auto line : split_lines_keepends(text)) lines.emplace_back(line);
        return lines;
    }

private:
    std::string id_;
};

// The editor's buffer reduced to a text and its modified flag.
class FakeTextBuffer : public PageTextBuffer {
public:
    explicit FakeTextBuffer(const ParseTree* tree) : text_(tree ? tree_text(*tree) : "") {}

    bool get_modified() const override { return modified_; }
    void set_modified(bool modified) override {
        // The handler runs only when the flag flips, and after the new value is stored, so it can
        // ask get_modified(). Typing twice into an unmodified buffer calls it once.
        bool changed = modified != modified_;
        modified_ = modified;
        if (changed && handler_) handler_();
    }
    void set_modified_changed_handler(std::function<void()> handler) override { handler_ = std::move(handler); }
    bool hascontent() const override { return !strip(text_).empty(); }
    std::optional<ParseTree> get_parsetree() override { return text_tree(text_); }
    // Loading a tree counts as an edit, unlike giving one to the constructor, which leaves the
    // flag false.
    void set_parsetree(const ParseTree& tree) override {
        text_ = tree_text(tree);
        set_modified(true);
    }
    void clear() override {
        text_.clear();
        set_modified(true);
    }
    void append_parsetree(const ParseTree& tree) override {
        text_ += tree_text(tree);
        set_modified(true);
    }

    // What typing does.
    void type(std::string_view text) {
        text_ += text;
        set_modified(true);
    }
    const std::string& text() const { return text_; }

private:
    std::string text_;
    bool modified_ = false;
    std::function<void()> handler_;
};

inline TextBufferConstructor fake_buffer_constructor() {
    return [](const ParseTree* tree) { return std::make_shared<FakeTextBuffer>(tree); };
}

}  // namespace quenzo::testing
