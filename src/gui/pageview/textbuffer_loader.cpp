// Loading: a parse tree becomes buffer content. Every piece of text goes
// in at the cursor and takes the text tags of the edit mode (the insert
// handler of TextBuffer applies them), so loading works by keeping the edit
// mode right: one indent text tag, at most one link text tag, and the style
// text tags of the enclosing formatting.

#include <algorithm>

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

Logger logger("quenzo.gui.pageview");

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

}  // namespace

// Walks one tree into the buffer at the cursor.
class ParseTreeLoader {
public:
    explicit ParseTreeLoader(TextBuffer& buffer) : buffer_(buffer) {}

    void insert_at_cursor(const ParseTree& tree, bool interactive);

private:
    void insert_children(const Element& parent, int list_level, const std::string& list_type,
                         std::string list_iter, const Styles& textstyles, int indent_offset);
    void insert_element(const Element& element, int& list_level, const std::string& list_type,
                        std::string& list_iter, const Styles& textstyles, int indent_offset);
    void insert_table(const Element& element);
    void insert_text(std::string_view text) {
        if (!text.empty()) buffer_.insert_at_cursor(Glib::ustring(text.data(), text.data() + text.size()));
    }
    void start_new_line() {
        if (!buffer_.get_insert_iter().starts_line()) insert_text("\n");
    }
    void set_textstyles(const Styles& names);
    void set_block_indent(std::optional<int> level, const std::optional<std::string>& bullet = std::nullopt);
    void remove_from_editmode(const std::function<bool(const Glib::RefPtr<Gtk::TextTag>&)>& pred) {
        std::erase_if(buffer_.editmode_, pred);
    }

    TextBuffer& buffer_;
};

void ParseTreeLoader::insert_at_cursor(const ParseTree& given, bool interactive) {
    if (!given.root() || given.root()->tag != FORMATTEDTEXT)
        throw TextBufferBug("BUG: parse tree root is not \"quenzo-tree\"");
    // The caller's tree may be shared (the page keeps its own): decode links
    // on a copy.
    ParseTree tree = given.copy();
    tree.decode_urls();
    const Element& root = *tree.root();

    TextBuffer::iterator cursor = buffer_.get_insert_iter();
    if (cursor.starts_line() && !tree.get_ends_with_newline()) {
        // A snippet pasted at the start of a list item goes behind its bullet.
        if (buffer_.iter_forward_past_bullet(cursor)) buffer_.place_cursor(cursor);
    }
    cursor = buffer_.get_insert_iter();
    int start_offset = cursor.get_offset();
    int indent_offset = 0;
    if (interactive) {
        bool has_indent = std::any_of(buffer_.editmode_.begin(), buffer_.editmode_.end(),
                                      [](const auto& tag) { return is_indent_tag(quenzo_tag_of(tag)); });
        if (cursor.starts_line() && has_indent) indent_offset = buffer_.get_indent(cursor.get_line());
    } else {
        buffer_.editmode_.clear();
    }
    // A tree brings its own formatting: not that of text deleted here.
    buffer_.drop_deleted_editmode_mark();
    bool modified = buffer_.get_modified();

    buffer_.begin_insert_tree(interactive);
    try {
        insert_text(root.text);
        insert_children(root, -1, "", "0", {}, indent_offset);

        TextBuffer::iterator start = buffer_.get_iter_at_offset(start_offset);
        if (!start.starts_line()) buffer_._do_lines_merged(start);
        cursor = buffer_.get_insert_iter();
        if (!cursor.starts_line()) buffer_._do_lines_merged(cursor);

        int first = buffer_.get_iter_at_offset(start_offset).get_line();
        int last = buffer_.get_insert_iter().get_line();
        for (int line = first; line <= last; ++line) {
            TextBuffer::iterator at = buffer_.get_iter_at_line(line);
            bool indented = false;
            for (auto& tag : tags_at(at)) indented = indented || is_indent_tag(quenzo_tag_of(tag));
            if (indented && buffer_._find_base_dir(line) == "RTL")
                buffer_._set_indent(line, buffer_.get_indent(line), buffer_.get_bullet_at_iter(at), "RTL");
        }
        buffer_.update_editmode();
    } catch (...) {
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
        {
            TextBuffer::UserAction action(buffer_);
            insert_element(element, list_level, list_type, list_iter, textstyles, indent_offset);
        }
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
        buffer_._insert_bullet_at_cursor(bullet);
        insert_text(" ");
        insert_text(element.text);
        insert_children(element, list_level, list_type, list_iter, textstyles, indent_offset);
        set_block_indent(std::nullopt);
    } else if (tag == LINK) {
        set_textstyles(textstyles);
        std::optional<std::string> href;
        if (has_attrib(attrib, "href")) href = element.get("href");
        auto link = buffer_._create_link_tag("", href, attrib);
        remove_from_editmode([](const auto& t) { return _is_link_tag(t); });
        buffer_.editmode_.push_back(link);
        int start = buffer_.get_insert_iter().get_offset();
        insert_text(element.text);
        insert_children(element, list_level, list_type, list_iter, textstyles, indent_offset);
        std::string text = buffer_.get_slice(buffer_.get_iter_at_offset(start), buffer_.get_insert_iter(), true);
        // A link shown as its own target keeps no href.
        if (!href || href->empty() || *href == text) link->quenzo_attrib->set("href", Value());
        remove_from_editmode([&](const auto& t) { return t == link; });
    } else if (tag == TAG) {
        set_textstyles(textstyles);
        buffer_.insert_tag_at_cursor(element.text, attrib);
    } else if (tag == ANCHOR) {
        set_textstyles(textstyles);
        buffer_.insert_anchor_at_cursor(element.get("name"));
    } else if (tag == IMAGE) {
        buffer_.insert_image_at_cursor(nullptr, element.get("src"), attrib);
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
        buffer_.insert_objectanchor_at_cursor(LineSeparatorAnchor::create());
        insert_text("\n");
    } else if (tag == OBJECT) {
        if (auto indent = indent_attrib()) {
            start_new_line();
            set_block_indent(*indent);
            buffer_.insert_object_at_cursor(attrib, element.text);
            set_block_indent(std::nullopt);
        } else {
            buffer_.insert_object_at_cursor(attrib, element.text);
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
        logger.debug("Unknown tag : %s, %s, %s", tag, Value(attrib).repr(), element.text);
        throw ParseTreeInsertError(format("Unknown tag: %s", tag));
    }
}

void ParseTreeLoader::insert_table(const Element& element) {
    InsertedObjectType* type = inserted_object_types().get("table");
    if (auto* table_type = dynamic_cast<TableObjectTypeInterface*>(type)) {
        auto model = table_type->model_from_element(element.attrib, element);
        buffer_.watch_model(model);
        buffer_.insert_objectanchor_at_cursor(TableAnchor::create(*type, model));
        insert_text("\n");
        return;
    }
    // Without a table type the table shows as a placeholder object holding
    // its wiki text, and is saved back as the table it was.
    buffer_.insert_object_anchor_by_kind(table_placeholder_anchor(element));
}

void ParseTreeLoader::set_textstyles(const Styles& names) {
    remove_from_editmode([](const auto& t) { return is_format_tag(quenzo_tag_of(t)); });
    for (const std::string& name : names) {
        auto tag = buffer_.get_style_tag(name);
        if (!tag) throw ParseTreeInsertError(format("Unknown tag: %s", name));
        // Headings are never indented.
        if (tag->quenzo_tag == HEADING) remove_from_editmode([](const auto& t) { return is_indent_tag(quenzo_tag_of(t)); });
        buffer_.editmode_.push_back(tag);
    }
}

void ParseTreeLoader::set_block_indent(std::optional<int> level, const std::optional<std::string>& bullet) {
    remove_from_editmode([](const auto& t) { return is_indent_tag(quenzo_tag_of(t)); });
    if (!level) return;
    TextBuffer::iterator cursor = buffer_.get_insert_iter();
    if (!cursor.starts_line()) {
        TextBuffer::TagList indents;
        for (auto& tag : buffer_.iter_get_quenzo_tags(cursor))
            if (is_indent_tag(quenzo_tag_of(tag))) indents.push_back(tag);
        if (indents.size() > 1) logger.warning("BUG: overlapping indent tags");
        if (!indents.empty() && attrib_int(*own_tag(indents.front())->quenzo_attrib, "indent", 0) == *level) {
            buffer_.editmode_.push_back(indents.front());
            return;
        }
    }
    buffer_.editmode_.push_back(buffer_._get_indent_tag(*level, bullet, "LTR"));
}

// --- The buffer's loading operations ------------------------------------------------------------

void TextBuffer::set_parsetree(const ParseTree& tree, bool template_shown) {
    {
        UserAction action(*this);
        clear();
        insert_parsetree_at_cursor(tree, false);
    }
    showing_template = template_shown;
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
    auto tag = _create_link_tag(text, href, attrib);
    std::erase_if(editmode_, [](const auto& t) { return _is_link_tag(t); });
    editmode_.push_back(tag);
    insert_at_cursor(text);
    std::erase_if(editmode_, [&](const auto& t) { return t == tag; });
}

void TextBuffer::insert_tag(const iterator& iter, const std::string& text, const Attributes& attrib) {
    auto cursor = tmp_cursor_unless_there(iter);
    insert_tag_at_cursor(text, attrib);
}

void TextBuffer::insert_tag_at_cursor(const std::string& text, const Attributes& attrib) {
    drop_deleted_editmode_mark();
    auto tag = _create_tag_tag(text, attrib);
    std::erase_if(editmode_, [](const auto& t) { return is_non_nesting_tag(quenzo_tag_of(t)); });
    editmode_.push_back(tag);
    insert_at_cursor(text);
    std::erase_if(editmode_, [&](const auto& t) { return t == tag; });
}

void TextBuffer::insert_anchor(const iterator& iter, const std::string& name, const Attributes& attrib) {
    auto pixbuf = render_stock_icon("quenzo-pilcrow", bullet_icon_size());
    if (!pixbuf) pixbuf = missing_image(bullet_icon_size());
    Attributes data = attrib;
    data.set("name", Value(name));
    set_pixbuf_data(pixbuf, {"anchor", std::move(data)});
    auto cursor = tmp_cursor_unless_there(iter);
    insert_pixbuf(get_insert_iter(), pixbuf);
}

void TextBuffer::insert_anchor_at_cursor(const std::string& name) { insert_anchor(get_insert_iter(), name); }

void TextBuffer::insert_image(const iterator& iter, const FSObjectPtr& given, const std::string& src,
                              const Attributes& attrib) {
    Glib::RefPtr<Gdk::Pixbuf> pixbuf;
    std::string shown = src;
    try {
        FSObjectPtr file = given;
        if (!file && notebook_)
            file = notebook_->resolve_file(src, page_ ? std::optional<Path>(*page_) : std::nullopt);
        else if (!file)
            file = std::make_shared<LocalFile>(src);
        shown = file->path();
        auto* local = dynamic_cast<LocalFile*>(file.get());
        if (!local) throw ParseTreeInsertError("Not a local file");
        pixbuf = image_file_load_pixels(*local, size_attrib(attrib, "width"), size_attrib(attrib, "height"));
    } catch (const std::exception&) {
        logger.warning("No such image: %s", shown);
        pixbuf = missing_image(Gtk::ICON_SIZE_DIALOG);
    }
    Attributes data = attrib;
    data.set("src", Value(src));
    set_pixbuf_data(pixbuf, {"img", std::move(data)});
    auto cursor = tmp_cursor_unless_there(iter);
    insert_pixbuf(get_insert_iter(), pixbuf);
}

void TextBuffer::insert_image_at_cursor(const FSObjectPtr& file, const std::string& src, const Attributes& attrib) {
    insert_image(get_insert_iter(), file, src, attrib);
}

void TextBuffer::insert_object_at_cursor(const Attributes& attrib, std::string_view data) {
    std::string type = attrib_text(attrib, "type");
    if (type.empty()) throw ParseTreeInsertError("Object without a type");
    if (InsertedObjectType* objecttype = inserted_object_types().get(type)) {
        insert_object_model_at_cursor(*objecttype, objecttype->model_from_data(notebook_, page_, attrib, data));
        return;
    }
    insert_object_anchor_by_kind(PluginInsertedObjectAnchor::create_unknown({attrib, std::string(data)}));
}

void TextBuffer::insert_object_model_at_cursor(InsertedObjectType& objecttype,
                                               std::shared_ptr<InsertedObjectModel> model) {
    watch_model(model);
    if (dynamic_cast<TableObjectTypeInterface*>(&objecttype))
        insert_object_anchor_by_kind(TableAnchor::create(objecttype, model));
    else
        insert_object_anchor_by_kind(PluginInsertedObjectAnchor::create(objecttype, model));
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
