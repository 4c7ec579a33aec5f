// Dumping: the buffer becomes a parse tree again. The buffer holds
// formatting as overlapping text tags while a tree nests strictly, so the
// dump walks from one text-tag toggle to the next with a stack of open
// elements, closing and reopening elements so that they nest, and breaking
// inline elements at line ends. The result is then written as wiki text and
// read back, so that whatever the buffer holds comes out as a tree the
// formats write and read unchanged.

#include <algorithm>

#include "base/log.h"
#include "base/strings.h"
#include "formats/registry.h"
#include "gui/pageview/textbuffer.h"

namespace quenzo::gui {
namespace {

Logger logger("quenzo.gui.pageview");

using iterator = TextBuffer::iterator;
using TagList = TextBuffer::TagList;

bool is_block_element(std::string_view name) {
    return name == "p" || name == "h" || name == "pre" || name == "div" || name == "li";
}

TagList own_tags_at(const iterator& iter, bool indent_only = false) {
    TagList tags;
    for (auto& tag : tags_at(iter)) {
        std::string_view name = quenzo_tag_of(tag);
        if (name.empty() || (indent_only && !is_indent_tag(name))) continue;
        tags.push_back(tag);
    }
    return tags;
}

}  // namespace

class ParseTreeDumper {
public:
    ParseTreeDumper(TextBuffer& buffer, const iterator& start, const iterator& end)
        : buffer_(buffer), iter_(start), end_(end) {}

    ParseTree dump();

private:
    struct Open {
        Glib::RefPtr<Gtk::TextTag> tag;
        std::string name;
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

    TextBuffer& buffer_;
    iterator iter_;
    iterator end_;
    BackwardParseTreeBuilderWithCleanup builder_;
    std::vector<Open> open_;
    std::optional<Attributes> block_attrib_;
};

ParseTree ParseTreeDumper::dump() {
    builder_.start(FORMATTEDTEXT);
    set_tags(own_tags_at(iter_));
    while (iter_ < end_) {
        if (auto pixbuf = iter_.get_pixbuf()) {
            const PixbufData* data = get_pixbuf_data(pixbuf);
            std::string type = data ? data->type : "";
            if (type == ICON) {
                if (!open_.empty()) break_tags({open_.front().name});
                set_tags(own_tags_at(iter_, true));  // opens the list item past the checkbox
            } else if (type == "img") {
                // An image never sits inside inline formatting or a link.
                set_tags(own_tags_at(iter_, true));
            }
            pixbuf = iter_.get_pixbuf();
            if (!pixbuf) continue;
            data = get_pixbuf_data(pixbuf);
            type = data ? data->type : "";
            if (type == ICON)
                logger.warning("BUG: Checkbox outside of indent ?");
            else if (type == "img" || type == "anchor")
                builder_.append(type == "img" ? IMAGE : ANCHOR, data->attrib);
            else
                throw TextBufferBug("BUG: unknown pixbuf type");
            iter_.forward_char();
        } else if (auto child = iter_.get_child_anchor()) {
            set_tags(own_tags_at(iter_, true));
            auto* anchor = dynamic_cast<InsertedObjectAnchor*>(child.operator->());
            if (!anchor) throw TextBufferBug("BUG: unknown child anchor");
            if (anchor->is_inline()) {
                anchor->dump(builder_);
                iter_.forward_char();
            } else {
                if (!iter_.starts_line()) builder_.text("\n");
                anchor->dump(builder_);
                iter_.forward_char();
                // The newline after a block object belongs to the object.
                if (iter_.ends_line() && !iter_.is_end()) iter_.forward_char();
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

void ParseTreeDumper::dump_text() {
    if (iter_.starts_line() && buffer_.get_bullet_at_iter(iter_)) break_tags({"div", "li"});
    int before = iter_.get_offset();
    set_tags(own_tags_at(iter_));
    if (iter_.get_offset() != before) return;  // moved past a bullet

    iterator bound = iter_;
    while (bound.forward_to_tag_toggle(Glib::RefPtr<Gtk::TextTag>())) {
        bool own = false;
        for (auto& tag : toggled_tags(bound, true)) own = own || own_tag(tag);
        for (auto& tag : toggled_tags(bound, false)) own = own || own_tag(tag);
        if (own) break;
    }
    if (bound > end_) bound = end_;

    // Objects were taken above: an object character here is literal text,
    // left out of the dump.
    if (iter_.get_char() == PIXBUF_CHR) iter_.forward_char();
    if (bound < iter_) bound = iter_;
    iterator object = iter_;
    if (object.forward_find_char([](gunichar c) { return c == PIXBUF_CHR; }, bound)) bound = object;

    if (bound.get_line() != iter_.get_line()) {
        std::optional<std::size_t> breaking;
        bool line_element = false;
        for (std::size_t i = 0; i < open_.size(); ++i)
            if (open_[i].name == "li") breaking = i, line_element = true;
        if (!breaking)
            for (std::size_t i = 0; i < open_.size(); ++i)
                if (open_[i].name == "h") breaking = i, line_element = true;
        if (!breaking)
            for (std::size_t i = 0; i < open_.size() && !breaking; ++i)
                // An ignored line format (an indent folded into its verbatim
                // block) still counts as a block.
                if (!is_block_element(open_[i].name) && !is_line_based_tag(quenzo_tag_of(open_[i].tag)))
                    breaking = i;
        if (breaking) {
            bound = iter_;
            bound.forward_line();
            std::string text = buffer_.get_slice(iter_, bound, true);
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
    std::string text = buffer_.get_slice(iter_, bound, true);
    if (!text.empty()) builder_.text(text);
    iter_ = bound;
}

void ParseTreeDumper::break_tags(std::initializer_list<std::string_view> names) {
    for (std::size_t i = 0; i < open_.size(); ++i) {
        if (std::find(names.begin(), names.end(), open_[i].name) != names.end()) {
            close_from(i);
            return;
        }
    }
}

TagList ParseTreeDumper::nesting_sort(const TagList& tags) const {
    struct Runs {
        TagList block, nesting, leaf;
    };
    auto split = [](const TagList& list) {
        Runs runs;
        std::size_t i = 0;
        while (i < list.size() && !is_nesting_tag(quenzo_tag_of(list[i]))) runs.block.push_back(list[i++]);
        while (i < list.size() && is_nesting_tag(quenzo_tag_of(list[i]))) runs.nesting.push_back(list[i++]);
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
    auto ends_at = [&](const Glib::RefPtr<Gtk::TextTag>& tag) {
        iterator end = iter_;
        end.forward_to_tag_toggle(tag);
        return std::min(end.get_offset(), end_.get_offset());
    };
    // The one that ends last is outermost.
    std::stable_sort(rest.begin(), rest.end(), [&](const auto& a, const auto& b) { return ends_at(a) > ends_at(b); });

    TagList result = mine.block;
    result.insert(result.end(), kept.begin(), kept.end());
    result.insert(result.end(), rest.begin(), rest.end());
    result.insert(result.end(), mine.leaf.begin(), mine.leaf.end());
    return result;
}

void ParseTreeDumper::set_tags(TagList tags) {
    std::stable_sort(tags.begin(), tags.end(),
                     [](const auto& a, const auto& b) { return a->get_priority() < b->get_priority(); });
    // Nothing nests inside a tag.
    if (std::any_of(tags.begin(), tags.end(), [](const auto& t) { return quenzo_tag_of(t) == "tag"; }))
        while (quenzo_tag_of(tags.back()) != "tag") tags.pop_back();
    if (std::any_of(tags.begin(), tags.end(), [](const auto& t) { return is_nesting_tag(quenzo_tag_of(t)); }))
        tags = nesting_sort(tags);
    auto line_kind = [](std::string_view t) { return t == "h" || t == "div" || t == "li"; };
    for (std::size_t i = tags.size(); i-- > 1;) {
        std::string_view lower = quenzo_tag_of(tags[i - 1]);
        std::string_view upper = quenzo_tag_of(tags[i]);
        bool drop = (lower == upper && (lower == "link" || lower == "tag")) ||
                    (line_kind(lower) && line_kind(upper)) || (upper == "pre" && is_format_tag(lower));
        if (drop) tags.erase(tags.begin() + static_cast<long>(i - 1));
    }

    std::size_t same = 0;
    while (same < tags.size() && same < open_.size() && tags[same] == open_[same].tag) ++same;
    close_from(same);

    for (std::size_t i = same; i < tags.size(); ++i) {
        const auto& tag = tags[i];
        OwnTextTag* own = own_tag(tag);
        std::string_view kind = own->quenzo_tag;
        std::string name(kind);
        Attributes attrib = own->quenzo_attrib.value_or(Attributes{});
        bool opened_item = false;
        if (is_indent_tag(kind)) {
            attrib.erase("style");
            if (auto bullet = buffer_._get_bullet_at_iter(iter_)) {
                name = "li";
                attrib.set("bullet", Value(*bullet));
                buffer_._iter_forward_past_bullet(iter_, *bullet);
                opened_item = true;
            } else if (!iter_.starts_line()) {
                name = "_ignore_";
            } else if (std::any_of(tags.begin() + static_cast<long>(i) + 1, tags.end(),
                                   [](const auto& t) { return quenzo_tag_of(t) == "pre"; })) {
                // An indented verbatim block is one "pre" with the indent.
                block_attrib_ = attrib;
                name = "_ignore_";
            } else {
                name = "div";
            }
        } else if (kind == "pre") {
            if (!iter_.starts_line()) {
                name = "code";
                attrib = {};
            } else {
                attrib = block_attrib_.value_or(Attributes{});
                block_attrib_.reset();
            }
        } else if (kind == "h" && !iter_.starts_line()) {
            name = "_ignore_";
        } else if (kind == "link") {
            attrib = buffer_.get_link_data(iter_).value_or(Attributes{});
        } else if (kind == "tag") {
            attrib = buffer_.get_tag_data(iter_).value_or(Attributes{});
            if (attrib_text(attrib, "name").empty()) name = "_ignore_";
        }
        builder_.start(name, attrib);
        open_.push_back({tag, name});
        if (opened_item) break;  // the rest opens behind the bullet
    }
}

// --- The buffer's dump and readers -----------------------------------------------------------------

std::optional<ParseTree> TextBuffer::get_parsetree() { return get_parsetree(begin(), end()); }

std::optional<ParseTree> TextBuffer::get_parsetree(const iterator& start, const iterator& end) {
    if (showing_template) return std::nullopt;
    return ParseTreeDumper(*this, start, end).dump();
}

Glib::RefPtr<Gtk::TextTag> TextBuffer::get_link_tag(const iterator& iter) {
    for (auto& tag : tags_at(iter))  // lowest priority first
        if (_is_link_tag(tag)) return tag;
    return {};
}

std::optional<std::string> TextBuffer::get_link_text(const iterator& iter) {
    auto tag = get_link_tag(iter);
    if (!tag) return std::nullopt;
    return get_tag_text(iter, tag);
}

std::optional<Attributes> TextBuffer::get_link_data(const iterator& iter) {
    auto tag = get_link_tag(iter);
    if (!tag) return std::nullopt;
    Attributes attrib = own_tag(tag)->quenzo_attrib.value_or(Attributes{});
    if (attrib.get("href").is_null()) attrib.set("href", Value(strip(get_tag_text(iter, tag))));
    return attrib;
}

Glib::RefPtr<Gtk::TextTag> TextBuffer::get_tag(const iterator& iter, std::string_view type) {
    for (auto& tag : tags_at(iter))
        if (quenzo_tag_of(tag) == type) return tag;
    return {};
}

std::pair<TextBuffer::iterator, TextBuffer::iterator> TextBuffer::get_tag_bounds(
    const iterator& iter, const Glib::RefPtr<Gtk::TextTag>& tag) {
    iterator start = iter, end = iter;
    if (!start.starts_tag(tag)) start.backward_to_tag_toggle(tag);
    if (!end.ends_tag(tag)) end.forward_to_tag_toggle(tag);
    return {start, end};
}

std::string TextBuffer::get_tag_text(const iterator& iter, const Glib::RefPtr<Gtk::TextTag>& tag) {
    auto [start, end] = get_tag_bounds(iter, tag);
    return get_slice(start, end, true);
}

Glib::RefPtr<Gtk::TextTag> TextBuffer::get_tag_tag(const iterator& iter) { return get_tag(iter, "tag"); }

std::optional<Attributes> TextBuffer::get_tag_data(const iterator& iter) {
    auto tag = get_tag_tag(iter);
    if (!tag) return std::nullopt;
    Attributes attrib = own_tag(tag)->quenzo_attrib.value_or(Attributes{});
    attrib.set("name", Value(strip(lstrip(get_tag_text(iter, tag), "@"))));
    return attrib;
}

namespace {
std::optional<Attributes> pixbuf_attrib(const TextBuffer::iterator& iter, std::string_view type) {
    const PixbufData* data = get_pixbuf_data(iter.get_pixbuf());
    if (!data || data->type != type) return std::nullopt;
    return data->attrib;
}
}  // namespace

std::optional<Attributes> TextBuffer::get_anchor_data(const iterator& iter) { return pixbuf_attrib(iter, "anchor"); }

std::optional<Attributes> TextBuffer::get_image_data(const iterator& iter) { return pixbuf_attrib(iter, "img"); }

Glib::RefPtr<InsertedObjectAnchor> TextBuffer::get_objectanchor(const iterator& iter) {
    iterator at = iter;
    return Glib::RefPtr<InsertedObjectAnchor>::cast_dynamic(at.get_child_anchor());
}

Glib::RefPtr<InsertedObjectAnchor> TextBuffer::get_objectanchor_at_cursor() {
    return get_objectanchor(get_insert_iter());
}

std::vector<std::pair<TextBuffer::iterator, Glib::RefPtr<InsertedObjectAnchor>>> TextBuffer::list_objectanchors() {
    std::vector<std::pair<iterator, Glib::RefPtr<InsertedObjectAnchor>>> anchors;
    iterator iter = begin();
    auto is_object = [](gunichar c) { return c == PIXBUF_CHR; };
    if (iter.get_char() != PIXBUF_CHR && !iter.forward_find_char(is_object)) return anchors;
    do {
        if (auto anchor = get_objectanchor(iter)) anchors.emplace_back(iter, anchor);
    } while (iter.forward_find_char(is_object));
    return anchors;
}

}  // namespace quenzo::gui
