#pragma once
// The walk that turns buffer content back into a parse tree, written once
// for two views of the content: the live text buffer (the clipboard, drag
// and drop and explicit saves dump it directly) and a copy of it taken for
// an autosave, which a worker thread dumps while the user goes on typing
// (textbuffer_snapshot.h). Both must give the same tree, so the algorithm
// lives here and each view only answers its questions: what is at a
// position, where the next own text tag starts or ends, the bullet of a
// line, the data of a link or tag.
//
// The buffer holds formatting as overlapping text tags while a tree nests
// strictly, so the dump walks from one text-tag toggle to the next with a
// stack of open elements, closing and reopening elements so that they
// nest, and breaking inline elements at line ends. The result is then
// written as wiki text and read back, so that whatever the buffer holds
// comes out as a tree the formats write and read unchanged.
//
// A content view (`Source`) provides:
//   Pos, Tag (copyable, ==), TagList = std::vector<Tag>
//   int offset(Pos); void forward_char(Pos&); bool starts_line(Pos);
//   bool ends_line(Pos); bool is_end(Pos); int line(Pos); void forward_line(Pos&);
//   gunichar char_at(Pos); std::string slice(Pos, Pos);
//   bool has_pixbuf(Pos); const PixbufData* pixbuf_data(Pos) (null: not the buffer's);
//   bool has_object(Pos); bool object_is_inline(Pos); void dump_object(Pos, Builder&);
//   TagList own_tags_at(Pos, bool indent_only);
//   Pos next_own_toggle(Pos) (the end when none); int next_toggle_offset(Pos, Tag);
//   int priority(Tag); std::string_view kind(Tag); const std::optional<Attributes>& attrib(Tag);
//   std::optional<std::string> bullet_at(Pos) (at any position), line_bullet_at(Pos) (line starts only);
//   void forward_past_bullet(Pos&, const std::string&);
//   std::optional<Attributes> link_data(Pos), tag_data(Pos);
//   std::optional<Pos> find_object_char(Pos from, Pos limit) (the first U+FFFC after `from`).

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/log.h"
#include "base/strings.h"
#include "formats/registry.h"
#include "gui/pageview/constants.h"
#include "gui/pageview/textbuffer.h"
#include "gui/pageview/texttags.h"
#include "parse/parsetree.h"

namespace quenzo::gui {

inline bool is_block_element(std::string_view name) {
    return name == "p" || name == "h" || name == "pre" || name == "div" || name == "li";
}

template <class Source>
class BasicParseTreeDumper {
public:
    using Pos = typename Source::Pos;
    using Tag = typename Source::Tag;
    using TagList = std::vector<Tag>;

    BasicParseTreeDumper(Source& source, const Pos& start, const Pos& end)
        : source_(source), iter_(start), end_(end) {}

    ParseTree dump();

private:
    struct Open {
        Tag tag;
        std::string name;
        // An indent of a line whose start the dump did not see: its line
        // goes without a block of its own.
        bool line_begun_before = false;
    };

    void set_tags(TagList tags);
    TagList nesting_sort(const TagList& tags) const;
    void break_tags(std::initializer_list<std::string_view> names);
    void close_from(std::size_t index) {
        while (open_.size() > index) {
            builder_.end(open_.back().name);
            open_.pop_back();
        }
    }
    void dump_text();

    Source& source_;
    Pos iter_;
    Pos end_;
    BackwardParseTreeBuilderWithCleanup builder_;
    std::vector<Open> open_;
    std::optional<Attributes> block_attrib_;
};

template <class Source>
ParseTree BasicParseTreeDumper<Source>::dump() {
    static const Logger dump_log("quenzo.gui.pageview");
    builder_.start(FORMATTEDTEXT);
    set_tags(source_.own_tags_at(iter_, false));
    while (iter_ < end_) {
        if (source_.has_pixbuf(iter_)) {
            const PixbufData* data = source_.pixbuf_data(iter_);
            std::string type = data ? data->type : "";
            if (type == ICON) {
                if (!open_.empty()) break_tags({open_.front().name});
                set_tags(source_.own_tags_at(iter_, true));  // opens the list item past the checkbox
            } else if (type == "img") {
                // An image never sits inside inline formatting or a link.
                set_tags(source_.own_tags_at(iter_, true));
            }
            if (!source_.has_pixbuf(iter_)) continue;
            data = source_.pixbuf_data(iter_);
            type = data ? data->type : "";
            if (type == ICON)
                dump_log.warning("BUG: Checkbox outside of indent ?");
            else if (type == "img" || type == "anchor")
                builder_.append(type == "img" ? IMAGE : ANCHOR, data->attrib);
            else
                throw TextBufferBug("BUG: unknown pixbuf type");
            source_.forward_char(iter_);
        } else if (source_.has_object(iter_)) {
            set_tags(source_.own_tags_at(iter_, true));
            if (source_.object_is_inline(iter_)) {
                source_.dump_object(iter_, builder_);
                source_.forward_char(iter_);
            } else {
                if (!source_.starts_line(iter_)) builder_.text("\n");
                source_.dump_object(iter_, builder_);
                source_.forward_char(iter_);
                // The newline after a block object belongs to the object.
                if (source_.ends_line(iter_) && !source_.is_end(iter_)) source_.forward_char(iter_);
            }
        } else {
            dump_text();
        }
    }
    set_tags({});
    builder_.end(FORMATTEDTEXT);
    ParseTree tree(builder_.close());
    tree.encode_urls();
    if (!tree.hascontent()) return tree;
    std::string wiki = join(get_dumper("wiki")->dump(tree), "");
    return get_parser("wiki")->parse(wiki);
}

template <class Source>
void BasicParseTreeDumper<Source>::dump_text() {
    if (source_.starts_line(iter_) && source_.line_bullet_at(iter_)) break_tags({"div", "li"});
    int before = source_.offset(iter_);
    set_tags(source_.own_tags_at(iter_, false));
    if (source_.offset(iter_) != before) return;  // moved past a bullet

    Pos bound = source_.next_own_toggle(iter_);
    if (end_ < bound) bound = end_;

    // Objects were taken above: an object character here is literal text,
    // left out of the dump.
    if (source_.char_at(iter_) == PIXBUF_CHR) source_.forward_char(iter_);
    if (bound < iter_) bound = iter_;
    if (auto object = source_.find_object_char(iter_, bound)) bound = *object;

    if (source_.line(bound) != source_.line(iter_)) {
        std::optional<std::size_t> breaking;
        bool line_element = false;
        // A list item ends at its line end, and so does the indent of a
        // line the dump began inside of: the next line opens its own item
        // or block.
        for (std::size_t i = 0; i < open_.size(); ++i)
            if (open_[i].name == "li" || open_[i].line_begun_before) breaking = i, line_element = true;
        if (!breaking)
            for (std::size_t i = 0; i < open_.size(); ++i)
                if (open_[i].name == "h") breaking = i, line_element = true;
        if (!breaking)
            for (std::size_t i = 0; i < open_.size() && !breaking; ++i)
                // An ignored line format (an indent folded into its verbatim
                // block) still counts as a block.
                if (!is_block_element(open_[i].name) && !is_line_based_tag(source_.kind(open_[i].tag)))
                    breaking = i;
        if (breaking) {
            bound = iter_;
            source_.forward_line(bound);
            std::string text = source_.slice(iter_, bound);
            if (line_element) {
                builder_.text(text);
                close_from(*breaking);
            } else {
                if (text.ends_with('\n')) text.pop_back();
                if (!text.empty()) builder_.text(text);
                close_from(*breaking);
                builder_.text("\n");
            }
            iter_ = bound;
            return;
        }
    }
    std::string text = source_.slice(iter_, bound);
    if (!text.empty()) builder_.text(text);
    iter_ = bound;
}

template <class Source>
void BasicParseTreeDumper<Source>::break_tags(std::initializer_list<std::string_view> names) {
    for (std::size_t i = 0; i < open_.size(); ++i) {
        if (std::find(names.begin(), names.end(), open_[i].name) != names.end()) {
            close_from(i);
            return;
        }
    }
}

template <class Source>
auto BasicParseTreeDumper<Source>::nesting_sort(const TagList& tags) const -> TagList {
    struct Runs {
        TagList block, nesting, leaf;
    };
    auto split = [this](const TagList& list) {
        Runs runs;
        std::size_t i = 0;
        while (i < list.size() && !is_nesting_tag(source_.kind(list[i]))) runs.block.push_back(list[i++]);
        while (i < list.size() && is_nesting_tag(source_.kind(list[i]))) runs.nesting.push_back(list[i++]);
        while (i < list.size()) runs.leaf.push_back(list[i++]);
        return runs;
    };
    Runs mine = split(tags);
    TagList open_tags;
    for (const Open& open : open_) open_tags.push_back(open.tag);
    Runs opened = split(open_tags);

    TagList kept;
    if (mine.block == opened.block) {
        for (auto& tag : opened.nesting) {
            if (std::find(mine.nesting.begin(), mine.nesting.end(), tag) == mine.nesting.end()) break;
            kept.push_back(tag);
        }
    }
    TagList rest;
    for (auto& tag : mine.nesting)
        if (std::find(kept.begin(), kept.end(), tag) == kept.end()) rest.push_back(tag);
    auto ends_at = [&](const Tag& tag) {
        return std::min(source_.next_toggle_offset(iter_, tag), source_.offset(end_));
    };
    // The one that ends last is outermost.
    std::stable_sort(rest.begin(), rest.end(), [&](const auto& a, const auto& b) { return ends_at(a) > ends_at(b); });

    TagList result = mine.block;
    result.insert(result.end(), kept.begin(), kept.end());
    result.insert(result.end(), rest.begin(), rest.end());
    result.insert(result.end(), mine.leaf.begin(), mine.leaf.end());
    return result;
}

template <class Source>
void BasicParseTreeDumper<Source>::set_tags(TagList tags) {
    std::stable_sort(tags.begin(), tags.end(),
                     [this](const auto& a, const auto& b) { return source_.priority(a) < source_.priority(b); });
    // Nothing nests inside a tag.
    if (std::any_of(tags.begin(), tags.end(), [this](const auto& t) { return source_.kind(t) == "tag"; }))
        while (source_.kind(tags.back()) != "tag") tags.pop_back();
    if (std::any_of(tags.begin(), tags.end(), [this](const auto& t) { return is_nesting_tag(source_.kind(t)); }))
        tags = nesting_sort(tags);
    auto line_kind = [](std::string_view t) { return t == "h" || t == "div" || t == "li"; };
    for (std::size_t i = tags.size(); i-- > 1;) {
        std::string_view lower = source_.kind(tags[i - 1]);
        std::string_view upper = source_.kind(tags[i]);
        bool drop = (lower == upper && (lower == "link" || lower == "tag")) ||
                    (line_kind(lower) && line_kind(upper)) || (upper == "pre" && is_format_tag(lower));
        if (drop) tags.erase(tags.begin() + static_cast<long>(i - 1));
    }

    std::size_t same = 0;
    while (same < tags.size() && same < open_.size() && tags[same] == open_[same].tag) ++same;
    close_from(same);

    for (std::size_t i = same; i < tags.size(); ++i) {
        const Tag& tag = tags[i];
        std::string_view kind = source_.kind(tag);
        std::string name(kind);
        Attributes attrib = source_.attrib(tag).value_or(Attributes{});
        bool opened_item = false;
        bool line_begun_before = false;
        if (is_indent_tag(kind)) {
            attrib.erase("style");
            if (auto bullet = source_.bullet_at(iter_)) {
                name = "li";
                attrib.set("bullet", Value(*bullet));
                source_.forward_past_bullet(iter_, *bullet);
                opened_item = true;
            } else if (!source_.starts_line(iter_)) {
                name = "_ignore_";
                line_begun_before = true;
            } else if (std::any_of(tags.begin() + static_cast<long>(i) + 1, tags.end(),
                                   [this](const auto& t) { return source_.kind(t) == "pre"; })) {
                // An indented verbatim block is one "pre" with the indent.
                block_attrib_ = attrib;
                name = "_ignore_";
            } else {
                name = "div";
            }
        } else if (kind == "pre") {
            if (!source_.starts_line(iter_)) {
                name = "code";
                attrib = {};
            } else {
                attrib = block_attrib_.value_or(Attributes{});
                block_attrib_.reset();
            }
        } else if (kind == "h" && !source_.starts_line(iter_)) {
            name = "_ignore_";
        } else if (kind == "link") {
            attrib = source_.link_data(iter_).value_or(Attributes{});
        } else if (kind == "tag") {
            attrib = source_.tag_data(iter_).value_or(Attributes{});
            if (attrib_text(attrib, "name").empty()) name = "_ignore_";
        }
        builder_.start(name, attrib);
        open_.push_back({tag, name, line_begun_before});
        if (opened_item) break;  // the rest opens behind the bullet
    }
}

}  // namespace quenzo::gui
