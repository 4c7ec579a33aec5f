// Loading: a parse tree becomes buffer content, in two steps. The walk
// over the tree makes a plan: the runs of text and the objects between
// them in buffer order, and for every text tag the stretches of content it
// covers. Then the runs and objects go in untagged, and each text tag is
// applied once per stretch. (Tagging piece by piece as the text went in
// made the toolkit walk every text tag of the buffer per piece: on a page
// with thousands of links, a text tag each, that was most of its load.)
//
// The walk keeps an edit mode of its own, as typing would: one indent text
// tag, at most one link text tag, and the style text tags of the enclosing
// formatting. Text takes the text tags of the edit mode; pictures and
// objects its indent alone, anchors all of it.

#include <glib.h>
#include <pango/pango.h>

#include <algorithm>
#include <ranges>
#include <unordered_map>
#include <utility>

#include "base/log.h"
#include "base/strings.h"
#include "formats/lists.h"
#include "formats/registry.h"
#include "gui/icons.h"
#include "gui/images.h"
#include "gui/pageview/textbuffer.h"
#include "newfs/local.h"
#include "notebook/notebook.h"

namespace quenzo::gui {
namespace {

Logger textbuffer_loader_log("quenzo.gui.pageview");

using Styles = std::vector<std::string>;

bool is_style_element(std::string_view tag) {
    return is_inline_format_tag(tag) ||
           std::find(HEADING_1_to_6.begin(), HEADING_1_to_6.end(), tag) != HEADING_1_to_6.end();
}

// An image size attribute: -1 when absent; not a number is a failure.
int size_attrib(const Attributes& attrib, std::string_view name) {
    const Value& value = attrib.get(name);
    if (value.is_null()) return -1;
    if (value.is_int()) return static_cast<int>(value.as_int());
    std::string text = strip(value.to_string());
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        throw ParseTreeInsertError(format("Invalid image size: %s", text));
    return std::stoi(text);
}

Glib::RefPtr<Gdk::Pixbuf> missing_image(Gtk::IconSize size) {
    return render_stock_icon("gtk-missing-image", size);
}

Glib::RefPtr<Gdk::Pixbuf> anchor_pixbuf(const std::string& name, const Attributes& attrib) {
    auto pixbuf = render_stock_icon("quenzo-pilcrow", bullet_icon_size());
    if (!pixbuf) pixbuf = missing_image(bullet_icon_size());
    Attributes data = attrib;
    data.set("name", Value(name));
    set_pixbuf_data(pixbuf, {"anchor", std::move(data)});
    return pixbuf;
}

// Without a file the image is found from `src`; a missing or unreadable
// one gives a placeholder picture.
Glib::RefPtr<Gdk::Pixbuf> image_pixbuf(TextBuffer& buffer, const FSObjectPtr& given, const std::string& src,
                                       const Attributes& attrib) {
    Glib::RefPtr<Gdk::Pixbuf> pixbuf;
    std::string shown = src;
    try {
        FSObjectPtr file = given;
        if (!file && buffer.notebook())
            file = buffer.notebook()->resolve_file(src, buffer.page() ? std::optional<Path>(*buffer.page())
                                                                     : std::nullopt);
        else if (!file)
            file = std::make_shared<LocalFile>(src);
        shown = file->path();
        auto* local = dynamic_cast<LocalFile*>(file.get());
        if (!local) throw ParseTreeInsertError("Not a local file");
        pixbuf = image_file_load_pixels(*local, size_attrib(attrib, "width"), size_attrib(attrib, "height"));
    } catch (const std::exception&) {
        textbuffer_loader_log.warning("No such image: %s", shown);
        pixbuf = missing_image(Gtk::ICON_SIZE_DIALOG);
    }
    Attributes data = attrib;
    data.set("src", Value(src));
    set_pixbuf_data(pixbuf, {"img", std::move(data)});
    return pixbuf;
}

// An object and the model whose changes mark the buffer modified (null
// for an object of no known type).
struct NewObject {
    Glib::RefPtr<InsertedObjectAnchor> anchor;
    std::shared_ptr<InsertedObjectModel> model;
};

NewObject object_of_model(InsertedObjectType& objecttype, std::shared_ptr<InsertedObjectModel> model) {
    if (dynamic_cast<TableObjectTypeInterface*>(&objecttype)) return {TableAnchor::create(objecttype, model), model};
    return {PluginInsertedObjectAnchor::create(objecttype, model), model};
}

NewObject object_of_element(TextBuffer& buffer, const Attributes& attrib, std::string_view data) {
    std::string type = attrib_text(attrib, "type");
    if (type.empty()) throw ParseTreeInsertError("Object without a type");
    if (InsertedObjectType* objecttype = inserted_object_types().get(type))
        return object_of_model(*objecttype, objecttype->model_from_data(buffer.notebook(), buffer.page(), attrib, data));
    return {PluginInsertedObjectAnchor::create_unknown({attrib, std::string(data)}), nullptr};
}

// Whether the text holds a strong right-to-left character: without one,
// no line of it can be right to left.
bool holds_rtl(std::string_view text) {
    for (const char* at = text.data(); at < text.data() + text.size(); at = g_utf8_next_char(at)) {
        if (static_cast<unsigned char>(*at) < 0xD6) continue;  // below U+0590: no such character
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        if (pango_unichar_direction(g_utf8_get_char(at)) == PANGO_DIRECTION_RTL) return true;
        G_GNUC_END_IGNORE_DEPRECATIONS
    }
    return false;
}

}  // namespace

// Walks one tree into the buffer at the cursor.
class ParseTreeLoader {
public:
    explicit ParseTreeLoader(TextBuffer& buffer) : buffer_(buffer) {}

    void insert_at_cursor(const ParseTree& tree, bool interactive);

private:
    using TagList = TextBuffer::TagList;

    // A picture or an object, and where it stands in the content.
    struct Object {
        int offset;        // in characters
        std::size_t byte;  // in text_
        Glib::RefPtr<Gdk::Pixbuf> pixbuf;
        Glib::RefPtr<InsertedObjectAnchor> anchor;
    };
    // The stretches of content [start, end) that one text tag covers, in
    // characters from the insert point.
    struct Cover {
        Glib::RefPtr<Gtk::TextTag> tag;
        std::vector<std::pair<int, int>> ranges;
    };

    // --- The walk ---
    void insert_children(const Element& parent, int list_level, const std::string& list_type,
                         std::string list_iter, const Styles& textstyles, int indent_offset);
    void insert_element(const Element& element, int& list_level, const std::string& list_type,
                        std::string& list_iter, const Styles& textstyles, int indent_offset);
    void insert_table(const Element& element);
    void insert_bullet(const std::string& bullet);
    // Inline objects go where the content is, others on a line of their own.
    void insert_object(const NewObject& object);
    void set_textstyles(const Styles& names);
    void set_block_indent(std::optional<int> level, const std::optional<std::string>& bullet = std::nullopt);
    void remove_from_editmode(const std::function<bool(const Glib::RefPtr<Gtk::TextTag>&)>& pred) {
        std::erase_if(editmode_, pred);
    }
    void start_new_line() {
        if (!at_line_start()) insert_text("\n");
    }

    // --- The plan ---
    void insert_text(std::string_view text);
    // all_editmode: the picture takes the whole edit mode, not its indent
    // alone.
    void insert_pixbuf(const Glib::RefPtr<Gdk::Pixbuf>& pixbuf, bool all_editmode);
    void insert_anchor(const Glib::RefPtr<InsertedObjectAnchor>& anchor);
    TagList indent_of_editmode() const;
    // Content of `length` characters added to the end, covered by `tags`.
    void record(std::string_view text, int length, const TagList& tags);
    bool at_line_start() const;
    // The own text tags of the character before the end of the content.
    TagList tags_before() const;

    // --- Into the buffer ---
    void write_content(int start_offset);
    void apply_covers(int start_offset);
    // Lines of indented right-to-left text take indent text tags of that
    // direction.
    void set_line_directions(int first, int last, bool fresh);

    TextBuffer& buffer_;
    TagList editmode_;
    // All content so far, objects as the object character; the objects.
    std::string text_;
    std::vector<Object> objects_;
    int length_ = 0;
    TagList last_tags_;
    // Where the content goes in.
    bool starts_at_line_start_ = true;
    TagList tags_before_start_;
    std::vector<Cover> covers_;
    std::unordered_map<const Gtk::TextTag*, std::size_t> cover_of_;
    bool has_indent_ = false;
};

void ParseTreeLoader::insert_at_cursor(const ParseTree& given, bool interactive) {
    if (!given.root() || given.root()->tag != FORMATTEDTEXT)
        throw TextBufferBug("BUG: parse tree root is not \"quenzo-tree\"");
    // Links show their targets decoded. The caller's tree may be shared
    // (the page keeps its own): decoding goes on a copy, made only when a
    // target holds an escape at all.
    bool escaped = false;
    std::as_const(*given.root()).iter(LINK, [&](const Element& link) {
        escaped = escaped || link.get("href").find('%') != std::string::npos;
    });
    std::optional<ParseTree> decoded;
    if (escaped) {
        decoded = given.copy();
        decoded->decode_urls();
    }
    const ParseTree& tree = decoded ? *decoded : given;
    const Element& root = *tree.root();

    TextBuffer::iterator cursor = buffer_.get_insert_iter();
    if (cursor.starts_line() && !tree.get_ends_with_newline()) {
        // A snippet pasted at the start of a list item goes behind its bullet.
        if (buffer_.iter_forward_past_bullet(cursor)) buffer_.place_cursor(cursor);
    }
    cursor = buffer_.get_insert_iter();
    const int start_offset = cursor.get_offset();
    const bool fresh = buffer_.get_char_count() == 0;
    starts_at_line_start_ = cursor.starts_line();
    if (!starts_at_line_start_) tags_before_start_ = buffer_.iter_get_quenzo_tags(cursor);
    int indent_offset = 0;
    if (interactive) {
        editmode_ = buffer_.editmode_;
        bool has_indent = std::any_of(editmode_.begin(), editmode_.end(),
                                      [](const auto& tag) { return is_indent_tag(quenzo_tag_of(tag)); });
        if (cursor.starts_line() && has_indent) indent_offset = buffer_.get_indent(cursor.get_line());
    }
    // A tree brings its own formatting: not that of text deleted here.
    buffer_.drop_deleted_editmode_mark();
    bool modified = buffer_.get_modified();

    buffer_.begin_insert_tree(interactive);
    buffer_.begin_tag_batch();
    try {
        insert_text(root.text);
        insert_children(root, -1, "", "0", {}, indent_offset);
        {
            TextBuffer::UserAction action(buffer_);
            write_content(start_offset);
            apply_covers(start_offset);
        }
        buffer_.end_tag_batch();

        TextBuffer::iterator start = buffer_.get_iter_at_offset(start_offset);
        if (!start.starts_line()) buffer_.do_lines_merged(start);
        cursor = buffer_.get_insert_iter();
        if (!cursor.starts_line()) buffer_.do_lines_merged(cursor);
        if (has_indent_)
            set_line_directions(buffer_.get_iter_at_offset(start_offset).get_line(),
                                buffer_.get_insert_iter().get_line(), fresh);
        buffer_.update_editmode();
    } catch (...) {
        buffer_.end_tag_batch();
        buffer_.update_editmode();
        buffer_.erase(buffer_.get_iter_at_offset(start_offset), buffer_.get_insert_iter());
        buffer_.set_modified(modified);
        buffer_.end_insert_tree();
        throw;
    }
    buffer_.end_insert_tree();
}

void ParseTreeLoader::insert_children(const Element& parent, int list_level, const std::string& list_type,
                                      std::string list_iter, const Styles& textstyles, int indent_offset) {
    for (const Element& element : parent.children) {
        insert_element(element, list_level, list_type, list_iter, textstyles, indent_offset);
        insert_text(element.tail);
    }
}

void ParseTreeLoader::insert_element(const Element& element, int& list_level, const std::string& list_type,
                                     std::string& list_iter, const Styles& textstyles, int indent_offset) {
    const std::string& tag = element.tag;
    const Attributes& attrib = element.attrib;
    auto indent_attrib = [&]() -> std::optional<int> {
        if (!has_attrib(attrib, "indent")) return std::nullopt;
        return static_cast<int>(attrib_int(attrib, "indent", 0));
    };

    if (tag == PARAGRAPH || tag == BLOCK) {
        if (auto indent = indent_attrib())
            set_block_indent(*indent + indent_offset);
        else
            set_block_indent(indent_offset ? std::optional<int>(indent_offset) : std::nullopt);
        insert_text(element.text);
        insert_children(element, list_level, list_type, list_iter, textstyles, 0);
        set_block_indent(std::nullopt);
    } else if (tag == BULLETLIST || tag == NUMBEREDLIST) {
        int level = indent_attrib() ? *indent_attrib() + indent_offset : list_level + 1;
        insert_children(element, level, tag, element.get("start"), textstyles, indent_offset);
        set_block_indent(std::nullopt);
    } else if (tag == LISTITEM) {
        start_new_line();
        if (auto indent = indent_attrib()) list_level = *indent;
        list_level = std::max(list_level, 0);
        std::string bullet;
        if (list_type == NUMBEREDLIST) {
            if (list_iter.empty()) throw ParseTreeInsertError("Numbered list without a start or past its end");
            bullet = list_iter + ".";
            list_iter = increase_list_iter(list_iter).value_or("");
        } else {
            std::string given = element.get("bullet");
            bullet = given.empty() ? "*" : given;
        }
        set_block_indent(list_level, bullet);
        insert_bullet(bullet);
        insert_text(" ");
        insert_text(element.text);
        insert_children(element, list_level, list_type, list_iter, textstyles, indent_offset);
        set_block_indent(std::nullopt);
    } else if (tag == LINK) {
        set_textstyles(textstyles);
        std::optional<std::string> href;
        if (has_attrib(attrib, "href")) href = element.get("href");
        auto link = buffer_.create_link_tag("", href, attrib);
        remove_from_editmode([](const auto& t) { return is_link_tag(t); });
        editmode_.push_back(link);
        const std::size_t start = text_.size();
        insert_text(element.text);
        insert_children(element, list_level, list_type, list_iter, textstyles, indent_offset);
        // A link shown as its own target keeps no href.
        if (!href || href->empty() || std::string_view(*href) == std::string_view(text_).substr(start))
            link->quenzo_attrib->set("href", Value());
        remove_from_editmode([&](const auto& t) { return t.get() == link.get(); });
    } else if (tag == TAG) {
        set_textstyles(textstyles);
        auto tagtag = buffer_.create_tag_tag(element.text, attrib);
        remove_from_editmode([](const auto& t) { return is_non_nesting_tag(quenzo_tag_of(t)); });
        editmode_.push_back(tagtag);
        insert_text(element.text);
        remove_from_editmode([&](const auto& t) { return t.get() == tagtag.get(); });
    } else if (tag == ANCHOR) {
        set_textstyles(textstyles);
        insert_pixbuf(anchor_pixbuf(element.get("name"), {}), true);
    } else if (tag == IMAGE) {
        insert_pixbuf(image_pixbuf(buffer_, nullptr, element.get("src"), attrib), false);
    } else if (tag == VERBATIM_BLOCK) {
        if (auto indent = indent_attrib()) set_block_indent(*indent);
        set_textstyles({"pre"});
        insert_text(element.text);
        remove_from_editmode([](const auto& t) { return is_format_tag(quenzo_tag_of(t)); });
        set_block_indent(std::nullopt);
    } else if (tag == TABLE) {
        start_new_line();
        if (auto indent = indent_attrib()) set_block_indent(*indent);
        insert_table(element);
        set_block_indent(std::nullopt);
    } else if (tag == LINE) {
        insert_anchor(LineSeparatorAnchor::create());
        insert_text("\n");
    } else if (tag == OBJECT) {
        if (auto indent = indent_attrib()) {
            start_new_line();
            set_block_indent(*indent);
            insert_object(object_of_element(buffer_, attrib, element.text));
            set_block_indent(std::nullopt);
        } else {
            insert_object(object_of_element(buffer_, attrib, element.text));
        }
    } else if (tag == HEADING) {
        start_new_line();
        int level = static_cast<int>(std::clamp(attrib_int(attrib, "level", 1), 1LL, 6LL));
        Styles heading{format("h%i", level)};
        set_textstyles(heading);
        insert_text(element.text);
        insert_children(element, list_level, list_type, list_iter, heading, indent_offset);
        set_textstyles(textstyles);
    } else if (is_style_element(tag)) {
        Styles styles = textstyles;
        styles.push_back(tag);
        set_textstyles(styles);
        insert_text(element.text);
        insert_children(element, list_level, list_type, list_iter, styles, indent_offset);
        set_textstyles(textstyles);
    } else if (tag == "_ignore_") {
        insert_text(element.text);
        insert_children(element, list_level, list_type, list_iter, textstyles, indent_offset);
        set_textstyles(textstyles);
    } else {
        textbuffer_loader_log.debug("Unknown tag : %s, %s, %s", tag, Value(attrib).repr(), element.text);
        throw ParseTreeInsertError(format("Unknown tag: %s", tag));
    }
}

void ParseTreeLoader::insert_table(const Element& element) {
    InsertedObjectType* type = inserted_object_types().get("table");
    if (auto* table_type = dynamic_cast<TableObjectTypeInterface*>(type)) {
        auto model = table_type->model_from_element(element.attrib, element);
        buffer_.watch_model(model);
        insert_anchor(TableAnchor::create(*type, model));
        insert_text("\n");
        return;
    }
    // Without a table type the table shows as a placeholder object holding
    // its wiki text, and is saved back as the table it was.
    insert_object({table_placeholder_anchor(element), nullptr});
}

void ParseTreeLoader::insert_bullet(const std::string& bullet) {
    if (!at_line_start()) throw TextBufferBug("BUG: bullet not at line start");
    if (bullet == "*")
        insert_text("\u2022");
    else if (is_checkbox(bullet))
        insert_pixbuf(checkbox_pixbuf(bullet), false);
    else if (is_numbered_bullet(bullet))
        insert_text(bullet);
    else
        throw TextBufferBug(format("Bullet: >>%s<<", bullet));
}

void ParseTreeLoader::insert_object(const NewObject& object) {
    buffer_.watch_model(object.model);
    if (object.anchor->is_inline()) {
        insert_anchor(object.anchor);
        return;
    }
    start_new_line();
    insert_anchor(object.anchor);
    insert_text("\n");
}

void ParseTreeLoader::set_textstyles(const Styles& names) {
    remove_from_editmode([](const auto& t) { return is_format_tag(quenzo_tag_of(t)); });
    for (const std::string& name : names) {
        auto tag = buffer_.get_style_tag(name);
        if (!tag) throw ParseTreeInsertError(format("Unknown tag: %s", name));
        // Headings are never indented.
        if (tag->quenzo_tag == HEADING) remove_from_editmode([](const auto& t) { return is_indent_tag(quenzo_tag_of(t)); });
        editmode_.push_back(tag);
    }
}

void ParseTreeLoader::set_block_indent(std::optional<int> level, const std::optional<std::string>& bullet) {
    remove_from_editmode([](const auto& t) { return is_indent_tag(quenzo_tag_of(t)); });
    if (!level) return;
    if (!at_line_start()) {
        TagList indents;
        for (auto& tag : tags_before())
            if (is_indent_tag(quenzo_tag_of(tag))) indents.push_back(tag);
        if (indents.size() > 1) textbuffer_loader_log.warning("BUG: overlapping indent tags");
        if (!indents.empty() && attrib_int(*own_tag(indents.front())->quenzo_attrib, "indent", 0) == *level) {
            editmode_.push_back(indents.front());
            return;
        }
    }
    editmode_.push_back(buffer_.get_indent_tag(*level, bullet, "LTR"));
}

// --- The plan ---------------------------------------------------------------------------------

void ParseTreeLoader::insert_text(std::string_view text) {
    if (text.empty()) return;
    const char* end = nullptr;
    if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), &end)) {
        // The buffer takes valid text only: as before, a piece that is not
        // is left out.
        textbuffer_loader_log.warning("Text that is not valid UTF-8 left out");
        return;
    }
    record(text, static_cast<int>(g_utf8_strlen(text.data(), static_cast<gssize>(text.size()))), editmode_);
}

void ParseTreeLoader::insert_pixbuf(const Glib::RefPtr<Gdk::Pixbuf>& pixbuf, bool all_editmode) {
    objects_.push_back({length_, text_.size(), pixbuf, {}});
    record(PIXBUF_CHR_UTF8, 1, all_editmode ? editmode_ : indent_of_editmode());
}

void ParseTreeLoader::insert_anchor(const Glib::RefPtr<InsertedObjectAnchor>& anchor) {
    objects_.push_back({length_, text_.size(), {}, anchor});
    record(PIXBUF_CHR_UTF8, 1, indent_of_editmode());
}

ParseTreeLoader::TagList ParseTreeLoader::indent_of_editmode() const {
    TagList indent;
    for (const auto& tag : editmode_)
        if (is_indent_tag(quenzo_tag_of(tag))) indent.push_back(tag);
    return indent;
}

void ParseTreeLoader::record(std::string_view text, int length, const TagList& tags) {
    for (const auto& tag : tags) {
        auto [at, added] = cover_of_.try_emplace(tag.operator->(), covers_.size());
        if (added) covers_.push_back({tag, {}});
        auto& ranges = covers_[at->second].ranges;
        if (!ranges.empty() && ranges.back().second == length_)
            ranges.back().second += length;
        else
            ranges.emplace_back(length_, length_ + length);
        has_indent_ = has_indent_ || is_indent_tag(quenzo_tag_of(tag));
    }
    text_ += text;
    length_ += length;
    last_tags_ = tags;
}

bool ParseTreeLoader::at_line_start() const {
    if (text_.empty()) return starts_at_line_start_;
    // The line ends that the buffer knows: \n, \r (with or without \n)
    // and the paragraph separator.
    const char last = text_.back();
    return last == '\n' || last == '\r' || std::string_view(text_).ends_with("\u2029");
}

ParseTreeLoader::TagList ParseTreeLoader::tags_before() const {
    if (text_.empty()) return tags_before_start_;
    TagList tags;
    for (const auto& tag : last_tags_)
        if (own_tag(tag)) tags.push_back(tag);
    std::stable_sort(tags.begin(), tags.end(),
                     [](const auto& a, const auto& b) { return a->get_priority() < b->get_priority(); });
    return tags;
}

// --- Into the buffer ------------------------------------------------------------------------------

void ParseTreeLoader::write_content(int start_offset) {
    buffer_.untagged_inserts_ = true;
    struct Restore {
        bool& flag;
        ~Restore() { flag = false; }
    } restore{buffer_.untagged_inserts_};
    // The text goes in at once, then the objects, from the last one back so
    // that the places of those before stay as planned.
    std::string text;
    text.reserve(text_.size());
    std::size_t from = 0;
    for (const Object& object : objects_) {
        text.append(text_, from, object.byte - from);
        from = object.byte + PIXBUF_CHR_UTF8.size();
    }
    text.append(text_, from);
    if (!text.empty()) gtk_text_buffer_insert_at_cursor(buffer_.gobj(), text.data(), static_cast<int>(text.size()));
    for (std::size_t i = objects_.size(); i-- > 0;) {
        const Object& object = objects_[i];
        TextBuffer::iterator at = buffer_.get_iter_at_offset(start_offset + object.offset - static_cast<int>(i));
        // Not through the buffer's own insert operations: those take the
        // cursor there and back.
        if (object.pixbuf) {
            buffer_.Gtk::TextBuffer::insert_pixbuf(at, object.pixbuf);
        } else {
            buffer_.Gtk::TextBuffer::insert_child_anchor(at, object.anchor);
            buffer_.insert_objectanchor_.emit(object.anchor);
        }
    }
    // Untagged, also where it took over text tags from around the insert
    // point.
    buffer_.remove_all_tags(buffer_.get_iter_at_offset(start_offset), buffer_.get_insert_iter());
}

void ParseTreeLoader::apply_covers(int start_offset) {
    // Links and tags last: the toolkit looks a text tag up in a list of all
    // text tags it has seen applied, newest first, so the few text tags
    // used everywhere are best found before thousands of links join it.
    std::stable_partition(covers_.begin(), covers_.end(), [](const Cover& cover) {
        std::string_view kind = quenzo_tag_of(cover.tag);
        return kind != "link" && kind != "tag";
    });
    // Each from its last stretch back: applying a text tag looks ahead for
    // its next stretch, found at once when that is there already.
    for (const Cover& cover : covers_)
        for (auto range = cover.ranges.rbegin(); range != cover.ranges.rend(); ++range)
            buffer_.apply_tag(cover.tag, buffer_.get_iter_at_offset(start_offset + range->first),
                              buffer_.get_iter_at_offset(start_offset + range->second));
}

void ParseTreeLoader::set_line_directions(int first, int last, bool fresh) {
    // New content in an empty buffer has no text above it to take a
    // direction from: without a right-to-left character all is left to
    // right, as made.
    if (fresh && !holds_rtl(text_)) return;
    for (int line = first; line <= last; ++line) {
        TextBuffer::iterator at = buffer_.get_iter_at_line(line);
        bool indented = false;
        for (auto& tag : tags_at(at)) indented = indented || is_indent_tag(quenzo_tag_of(tag));
        if (indented && buffer_.find_base_dir(line) == "RTL")
            buffer_.set_indent_tags(line, buffer_.get_indent(line), buffer_.get_bullet_at_iter(at), "RTL");
    }
}

// --- The buffer's loading operations ------------------------------------------------------------

void TextBuffer::set_parsetree(const ParseTree& tree, bool template_shown) {
    {
        UserAction action(*this);
        clear();
        insert_parsetree_at_cursor(tree, false);
    }
    showing_template_ = template_shown;
}

void TextBuffer::insert_parsetree(const iterator& iter, const ParseTree& tree, bool interactive) {
    auto cursor = tmp_cursor_unless_there(iter);
    insert_parsetree_at_cursor(tree, interactive);
}

void TextBuffer::append_parsetree(const ParseTree& tree, bool interactive) {
    insert_parsetree(end(), tree, interactive);
}

void TextBuffer::insert_parsetree_at_cursor(const ParseTree& tree, bool interactive) {
    ParseTreeLoader(*this).insert_at_cursor(tree, interactive);
}

void TextBuffer::insert_link(const iterator& iter, const std::string& text, const std::optional<std::string>& href,
                             const Attributes& attrib) {
    auto cursor = tmp_cursor_unless_there(iter);
    insert_link_at_cursor(text, href, attrib);
}

void TextBuffer::insert_link_at_cursor(const std::string& text, const std::optional<std::string>& href,
                                       const Attributes& attrib) {
    // Text given its own formatting does not take over that of a range
    // just deleted here (replacing a selection by a link).
    drop_deleted_editmode_mark();
    auto tag = create_link_tag(text, href, attrib);
    std::erase_if(editmode_, [](const auto& t) { return is_link_tag(t); });
    editmode_.push_back(tag);
    insert_at_cursor(text);
    std::erase_if(editmode_, [&](const auto& t) { return t.get() == tag.get(); });
}

void TextBuffer::insert_tag(const iterator& iter, const std::string& text, const Attributes& attrib) {
    auto cursor = tmp_cursor_unless_there(iter);
    insert_tag_at_cursor(text, attrib);
}

void TextBuffer::insert_tag_at_cursor(const std::string& text, const Attributes& attrib) {
    drop_deleted_editmode_mark();
    auto tag = create_tag_tag(text, attrib);
    std::erase_if(editmode_, [](const auto& t) { return is_non_nesting_tag(quenzo_tag_of(t)); });
    editmode_.push_back(tag);
    insert_at_cursor(text);
    std::erase_if(editmode_, [&](const auto& t) { return t.get() == tag.get(); });
}

void TextBuffer::insert_anchor(const iterator& iter, const std::string& name, const Attributes& attrib) {
    auto pixbuf = anchor_pixbuf(name, attrib);
    auto cursor = tmp_cursor_unless_there(iter);
    insert_pixbuf(get_insert_iter(), pixbuf);
}

void TextBuffer::insert_anchor_at_cursor(const std::string& name) { insert_anchor(get_insert_iter(), name); }

void TextBuffer::insert_image(const iterator& iter, const FSObjectPtr& given, const std::string& src,
                              const Attributes& attrib) {
    auto pixbuf = image_pixbuf(*this, given, src, attrib);
    auto cursor = tmp_cursor_unless_there(iter);
    insert_pixbuf(get_insert_iter(), pixbuf);
}

void TextBuffer::insert_image_at_cursor(const FSObjectPtr& file, const std::string& src, const Attributes& attrib) {
    insert_image(get_insert_iter(), file, src, attrib);
}

void TextBuffer::insert_object_at_cursor(const Attributes& attrib, std::string_view data) {
    NewObject object = object_of_element(*this, attrib, data);
    watch_model(object.model);
    insert_object_anchor_by_kind(object.anchor);
}

void TextBuffer::insert_object_model_at_cursor(InsertedObjectType& objecttype,
                                               std::shared_ptr<InsertedObjectModel> model) {
    NewObject object = object_of_model(objecttype, std::move(model));
    watch_model(object.model);
    insert_object_anchor_by_kind(object.anchor);
}

void TextBuffer::watch_model(const std::shared_ptr<InsertedObjectModel>& model) {
    if (model) model_connections_.emplace_back(model->connect("changed", [this] { set_modified(true); }));
}

void TextBuffer::insert_object_anchor_by_kind(const Glib::RefPtr<InsertedObjectAnchor>& anchor) {
    if (anchor->is_inline()) {
        insert_objectanchor_at_cursor(anchor);
        return;
    }
    if (!get_insert_iter().starts_line()) insert_at_cursor("\n");
    insert_objectanchor_at_cursor(anchor);
    insert_at_cursor("\n");
}

void TextBuffer::insert_objectanchor(const iterator& iter, const Glib::RefPtr<InsertedObjectAnchor>& anchor) {
    auto cursor = tmp_cursor_unless_there(iter);
    insert_child_anchor(get_insert_iter(), anchor);
    insert_objectanchor_.emit(anchor);
}

void TextBuffer::insert_objectanchor_at_cursor(const Glib::RefPtr<InsertedObjectAnchor>& anchor) {
    insert_objectanchor(get_insert_iter(), anchor);
}

}  // namespace quenzo::gui
