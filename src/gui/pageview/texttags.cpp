/*
 * Gives GTK text tags an element name and attributes, sorts element names into classes, attaches
 * page data to pixbufs and applies styles to tags. Questions about a tag go through own_tag, so
 * tags of other types answer with an empty name or a null value. A style passes from the style
 * table through apply_tag_style to set_property, which converts each value to the type GObject
 * declares for that property. The style table, indent width and bullet icon size are statics
 * handed out by mutable reference, so a change to one is seen by later calls.
 */
#include "gui/pageview/texttags.h"

#include <pango/pango.h>

#include <algorithm>
#include <array>
#include <cctype>

#include "base/log.h"
#include "gui/icons.h"
#include "gui/pageview/constants.h"

namespace quenzo::gui {
namespace {

Logger texttags_log("quenzo.gui.pageview");

bool one_of(std::string_view name, std::initializer_list<std::string_view> names) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

std::string lower(std::string_view text) {
    std::string out(text);
    // The unsigned char parameter matters: std::tolower is undefined for negative values, which
    // bytes beyond ASCII become where char is signed.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

// An enumeration value by its nick or name, with or without the type's
// prefix, in any case ("italic", "PANGO_STYLE_ITALIC").
std::optional<int> enum_value(GType type, std::string_view text) {
    // This reference is released after the loop, which is why a match ends the loop through its
    // condition and does not return from inside it.
    GEnumClass* klass = static_cast<GEnumClass*>(g_type_class_ref(type));
    std::optional<int> found;
    std::string wanted = lower(text);
    std::replace(wanted.begin(), wanted.end(), '-', '_');
    for (guint i = 0; i < klass->n_values && !found; ++i) {
        std::string name = lower(klass->values[i].value_name);
        std::string nick = lower(klass->values[i].value_nick);
        std::replace(nick.begin(), nick.end(), '-', '_');
        // The underscore in the suffix test keeps "bold" from matching PANGO_WEIGHT_SEMIBOLD. The
        // first match wins: "char" gives GTK_WRAP_CHAR, although GTK_WRAP_WORD_CHAR ends the same
        // way.
        if (wanted == name || wanted == nick || name.ends_with("_" + wanted)) found = klass->values[i].value;
    }
    g_type_class_unref(klass);
    return found;
}

void set_property(GObject* object, const std::string& name, const Value& value) {
    GParamSpec* param = g_object_class_find_property(G_OBJECT_GET_CLASS(object), name.c_str());
    if (!param) {
        texttags_log.warning("No such text tag property: %s", name);
        return;
    }
    // The property's declared type, not the value's own, picks the branch below. A text tag's
    // weight is a plain integer property, so PANGO_WEIGHT_BOLD goes through the integer branch and
    // not the enumeration one.
    GType type = G_PARAM_SPEC_VALUE_TYPE(param);
    GValue gvalue = G_VALUE_INIT;
    g_value_init(&gvalue, type);
    bool ok = true;
    if (G_TYPE_IS_ENUM(type)) {
        std::optional<int> number;
        if (value.is_int()) number = static_cast<int>(value.as_int());
        else if (value.is_string()) number = enum_value(type, value.as_string());
        if (number) g_value_set_enum(&gvalue, *number);
        ok = number.has_value();
    } else if (type == G_TYPE_INT && value.is_number()) {
        // The cast drops any fraction, so 2.9 is set as 2.
        g_value_set_int(&gvalue, static_cast<int>(value.as_double()));
    } else if (type == G_TYPE_DOUBLE && value.is_number()) {
        g_value_set_double(&gvalue, value.as_double());
    } else if (type == G_TYPE_BOOLEAN && value.is_bool()) {
        g_value_set_boolean(&gvalue, value.as_bool());
    } else if (type == G_TYPE_STRING && value.is_string()) {
        g_value_set_string(&gvalue, value.as_string().c_str());
    } else {
        // A value of the wrong kind only logs a warning; the property keeps what it had, and the
        // remaining properties of the style are still applied.
        ok = false;
    }
    if (ok)
        g_object_set_property(object, name.c_str(), &gvalue);
    else
        texttags_log.warning("Invalid value for text tag property %s: %s", name, value.to_string());
    g_value_unset(&gvalue);
}

std::map<std::string, TagStyle, std::less<>> default_tag_styles() {
    // Heading sizes are powers of this step: h1 is 1.15 to the fourth, about 1.75, h2 about 1.52
    // and h3 about 1.32. The levels h4 to h6 share 1.15 and differ by weight or slant.
    const double h = 1.15;
    return {
        {"h1", {{"weight", PANGO_WEIGHT_BOLD}, {"scale", h * h * h * h}}},
        {"h2", {{"weight", PANGO_WEIGHT_BOLD}, {"scale", h * h * h}}},
        {"h3", {{"weight", PANGO_WEIGHT_BOLD}, {"scale", h * h}}},
        {"h4", {{"weight", PANGO_WEIGHT_ULTRABOLD}, {"scale", h}}},
        {"h5", {{"weight", PANGO_WEIGHT_BOLD}, {"scale", h}, {"style", "italic"}}},
        {"h6", {{"weight", PANGO_WEIGHT_BOLD}, {"scale", h}}},
        {"emphasis", {{"style", "italic"}}},
        {"strong", {{"weight", PANGO_WEIGHT_BOLD}}},
        {"mark", {{"background", "yellow"}}},
        {"strike", {{"strikethrough", true}, {"foreground", "grey"}}},
        {"code", {{"family", "monospace"}}},
        {"pre", {{"family", "monospace"}, {"wrap-mode", "none"}}},
        {"sub", {{"rise", -3500}, {"scale", 0.7}}},
        {"sup", {{"rise", 7500}, {"scale", 0.7}}},
        {"link", {{"foreground", "blue"}}},
        {"page-link", {{"foreground", "blue"}}},
        {"tag", {{"foreground", "#ce5c00"}}},
        {"indent", {}},
        {"bullet-list", {}},
        {"numbered-list", {}},
        {"unchecked-box", {}},
        {"checked-box", {}},
        {"xchecked-box", {}},
        {"migrated-box", {}},
        {"transmigrated-box", {}},
        {"find-highlight", {{"background", "magenta"}, {"foreground", "white"}}},
        {"find-match", {{"background", "#38d878"}, {"foreground", "white"}}},
    };
}

const GQuark& pixbuf_quark() {
    // GLib keeps the pointer without copying the text, so it must be a string that lasts as long
    // as the program, as a literal does.
    static const GQuark quark = g_quark_from_static_string("quenzo-pixbuf-data");
    return quark;
}

}  // namespace

OwnTextTag::OwnTextTag(std::string tag, std::optional<Attributes> attrib)
    : quenzo_tag(std::move(tag)), quenzo_attrib(std::move(attrib)) {}

OwnTextTag::OwnTextTag(const std::string& name, std::string tag, std::optional<Attributes> attrib)
    : Gtk::TextTag(name), quenzo_tag(std::move(tag)), quenzo_attrib(std::move(attrib)) {}

Glib::RefPtr<OwnTextTag> OwnTextTag::create(const std::string& name, std::string quenzo_tag,
                                            std::optional<Attributes> quenzo_attrib) {
    // The name is fixed at construction: anonymous text tags must be made
    // without one.
    if (name.empty()) return Glib::RefPtr<OwnTextTag>(new OwnTextTag(std::move(quenzo_tag), std::move(quenzo_attrib)));
    return Glib::RefPtr<OwnTextTag>(new OwnTextTag(name, std::move(quenzo_tag), std::move(quenzo_attrib)));
}

// Gives null for an empty pointer as well as for a tag of another type; the functions below rely
// on both. The result is borrowed and lives only as long as the tag.
OwnTextTag* own_tag(const Glib::RefPtr<Gtk::TextTag>& tag) { return dynamic_cast<OwnTextTag*>(tag.get()); }

// The view points into the tag's own string, so it must not outlive the tag or a change of its
// quenzo_tag.
std::string_view quenzo_tag_of(const Glib::RefPtr<Gtk::TextTag>& tag) {
    OwnTextTag* own = own_tag(tag);
    return own ? std::string_view(own->quenzo_tag) : std::string_view();
}

const Value& tag_attrib(const Glib::RefPtr<Gtk::TextTag>& tag, std::string_view name) {
    // A lasting null value, so that the returned reference stays valid when there is no own tag or
    // it has no attributes.
    static const Value null;
    OwnTextTag* own = own_tag(tag);
    if (!own || !own->quenzo_attrib) return null;
    return own->quenzo_attrib->get(name);
}

bool is_line_based_tag(std::string_view t) { return one_of(t, {"div", "li", "h", "pre"}); }
bool is_indent_tag(std::string_view t) { return one_of(t, {"div", "li"}); }
bool is_inline_format_tag(std::string_view t) {
    return one_of(t, {"emphasis", "strong", "mark", "strike", "sub", "sup", "code"});
}
bool is_format_tag(std::string_view t) { return t == "h" || t == "pre" || is_inline_format_tag(t); }
// Neither this set nor the inline formats can stand in for the other: "link" nests but is no
// format, and "code" is a format but does not nest.
bool is_nesting_tag(std::string_view t) {
    return one_of(t, {"emphasis", "strong", "mark", "strike", "sub", "sup", "link"});
}
bool is_non_nesting_tag(std::string_view t) { return one_of(t, {"pre", "code", "tag"}); }
bool is_verbatim_tag(std::string_view t) { return t == "pre" || t == "code"; }

bool is_link_tag(const Glib::RefPtr<Gtk::TextTag>& tag) { return quenzo_tag_of(tag) == "link"; }
bool is_link_tag_without_href(const Glib::RefPtr<Gtk::TextTag>& tag) {
    return is_link_tag(tag) && tag_attrib(tag, "href").is_null();
}

void set_pixbuf_data(const Glib::RefPtr<Gdk::Pixbuf>& pixbuf, PixbufData data) {
    // The pixbuf owns the copy: GLib runs the deleter when the pixbuf is finalized or when a
    // second call replaces the data. Pointers from get_pixbuf_data end at the same moment.
    g_object_set_qdata_full(G_OBJECT(pixbuf->gobj()), pixbuf_quark(), new PixbufData(std::move(data)),
                            [](gpointer p) { delete static_cast<PixbufData*>(p); });
}

const PixbufData* get_pixbuf_data(const Glib::RefPtr<Gdk::Pixbuf>& pixbuf) {
    // Null also comes back for a pixbuf that never had data set, so callers must test the result.
    if (!pixbuf) return nullptr;
    return static_cast<const PixbufData*>(g_object_get_qdata(G_OBJECT(pixbuf->gobj()), pixbuf_quark()));
}

Glib::RefPtr<Gdk::Pixbuf> checkbox_pixbuf(const std::string& bullet) {
    // One picture per kind and size, shared by every checkbox of its kind:
    // a page may hold thousands, and their data never changes.
    static std::map<std::pair<std::string, int>, Glib::RefPtr<Gdk::Pixbuf>> made;
    // A bullet missing from the table throws here, before an empty entry is added to the cache.
    const std::string& stock = BULLET_TYPES().at(bullet);
    // The reference points at the cache entry itself, so assigning to it below fills the cache.
    // The size is part of the key: after a change of bullet_icon_size new pictures are made, and
    // those of the old size stay.
    auto& pixbuf = made[{stock, static_cast<int>(bullet_icon_size())}];
    if (pixbuf) return pixbuf;
    pixbuf = render_stock_icon(stock, bullet_icon_size());
    if (!pixbuf) {
        texttags_log.warning("Could not find icon: %s", stock);
        pixbuf = render_stock_icon("gtk-missing-image", bullet_icon_size());
    }
    // The data names the wanted icon even when the missing-image picture was drawn in its place,
    // so the substitute does not leak into what is read back from the pixbuf.
    set_pixbuf_data(pixbuf, {std::string(ICON), Attributes{{"stock", stock}}});
    return pixbuf;
}

std::map<std::string, TagStyle, std::less<>>& tag_styles() {
    static auto styles = default_tag_styles();
    return styles;
}

// Maps each style key to the kind of value it takes, as text. The two linespacing keys are not GTK
// property names; apply_tag_style translates them.
const std::map<std::string, std::string, std::less<>>& tag_attributes() {
    static const std::map<std::string, std::string, std::less<>> keys = {
        {"weight", "PANGO_WEIGHT"},    {"scale", "float"},       {"style", "PANGO_STYLE"},
        {"background", "color"},       {"paragraph-background", "color"},
        {"foreground", "color"},       {"strikethrough", "bool"}, {"font", "string"},
        {"family", "string"},          {"wrap-mode", "GTK_WRAP"}, {"indent", "int"},
        {"underline", "PANGO_UNDERLINE"}, {"linespacing", "int"}, {"wrapped-lines-linespacing", "int"},
        {"rise", "int"},
    };
    return keys;
}

int& pixels_indent() {
    static int pixels = 30;
    return pixels;
}

Gtk::IconSize& bullet_icon_size() {
    static Gtk::IconSize size = Gtk::ICON_SIZE_MENU;
    return size;
}

// Only properties listed in the style are set, so applying a second style to the same tag leaves
// in place whatever the first one set and the second does not mention. An unknown style name
// changes nothing.
void apply_tag_style(Gtk::TextTag& tag, std::string_view style) {
    auto it = tag_styles().find(style);
    if (it == tag_styles().end()) return;
    for (const auto& [name, value] : it->second) {
        // The style file's names for GTK's pixel properties.
        std::string property = name == "linespacing" ? "pixels-below-lines"
                              : name == "wrapped-lines-linespacing" ? "pixels-inside-wrap"
                                                                    : name;
        set_property(G_OBJECT(tag.gobj()), property, value);
    }
}

}  // namespace quenzo::gui
