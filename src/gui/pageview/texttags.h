#pragma once
// How page content is marked inside the editor's buffer. Formatting lives
// in text tags: an own text tag (OwnTextTag) knows the parse-tree element it
// stands for, while text tags of others (find highlights, a spell
// checker's) do not and are never saved. Checkboxes, anchors and images are
// pixbufs that carry their kind and element attributes (PixbufData). The
// look of every style comes from one process-wide style table, read when a
// text tag is made.
//
// Main thread only.

#include <gdkmm/pixbuf.h>
#include <gtkmm/enums.h>
#include <gtkmm/texttag.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/value.h"
#include "parse/builder.h"

namespace quenzo::gui {

// A text tag that stands for one parse-tree element.
class OwnTextTag : public Gtk::TextTag {
public:
    // An empty name makes an anonymous text tag (links, tags).
    static Glib::RefPtr<OwnTextTag> create(const std::string& name, std::string quenzo_tag,
                                           std::optional<Attributes> quenzo_attrib = std::nullopt);

    // The element name ("h", "strong", "link", "li", ...).
    std::string quenzo_tag;
    // The element's attributes, or nothing.
    std::optional<Attributes> quenzo_attrib;

protected:
    OwnTextTag(std::string quenzo_tag, std::optional<Attributes> quenzo_attrib);
    OwnTextTag(const std::string& name, std::string quenzo_tag, std::optional<Attributes> quenzo_attrib);
};

// Null for a foreign text tag.
OwnTextTag* own_tag(const Glib::RefPtr<Gtk::TextTag>& tag);
// The tag's quenzo_tag, "" for a foreign one.
std::string_view quenzo_tag_of(const Glib::RefPtr<Gtk::TextTag>& tag);
// The element attribute of an own text tag; null when absent.
const Value& tag_attrib(const Glib::RefPtr<Gtk::TextTag>& tag, std::string_view name);

// Categories of own text tags by their element name.
bool is_line_based_tag(std::string_view quenzo_tag);  // div li h pre
bool is_indent_tag(std::string_view quenzo_tag);      // div li
bool is_format_tag(std::string_view quenzo_tag);      // h pre and the inline formats
bool is_inline_format_tag(std::string_view quenzo_tag);
bool is_nesting_tag(std::string_view quenzo_tag);      // inline formats but code, and link
bool is_non_nesting_tag(std::string_view quenzo_tag);  // pre code tag
bool is_verbatim_tag(std::string_view quenzo_tag);     // pre code

// Tags of links, of any target or (the second) of none.
bool is_link_tag(const Glib::RefPtr<Gtk::TextTag>& tag);
bool is_link_tag_without_href(const Glib::RefPtr<Gtk::TextTag>& tag);

// What a buffer pixbuf stands for: "icon" (a checkbox, "stock" names its
// icon), "anchor" ("name") or "img" (the image element's attributes).
struct PixbufData {
    std::string type;
    Attributes attrib;
};
void set_pixbuf_data(const Glib::RefPtr<Gdk::Pixbuf>& pixbuf, PixbufData data);
// Null for a pixbuf that the buffer did not insert.
const PixbufData* get_pixbuf_data(const Glib::RefPtr<Gdk::Pixbuf>& pixbuf);
// The picture of a checkbox bullet ("checked-box", ...), with its data.
Glib::RefPtr<Gdk::Pixbuf> checkbox_pixbuf(const std::string& bullet);

// A style's text-tag properties: (GTK property name, value). Enumeration
// values are given by name ("italic", "PANGO_STYLE_ITALIC").
using TagStyle = std::vector<std::pair<std::string, Value>>;
// Style name ("h1", "strong", "link", "bullet-list", ...) to its look. A
// change reaches text tags made afterwards.
std::map<std::string, TagStyle, std::less<>>& tag_styles();
// The keys a style file may set, with the kind of their value.
const std::map<std::string, std::string, std::less<>>& tag_attributes();
// The indent step in pixels (30 by default).
int& pixels_indent();
// The size of checkbox and anchor icons.
Gtk::IconSize& bullet_icon_size();

// Sets the style's properties on a text tag; a value the property cannot
// take is logged and skipped.
void apply_tag_style(Gtk::TextTag& tag, std::string_view style);

}  // namespace quenzo::gui
