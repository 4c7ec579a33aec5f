/*
 * Moves page content, links, files and images between the clipboard and the notebook's parse
 * trees. For copying, a ClipboardData object renders itself per target id, while ClipboardManager
 * keeps that object in process and publishes just its text. For pasting, get_parsetree() first
 * checks whether the clipboard still carries that published text and, if so, uses the kept object;
 * otherwise it fetches the best target on offer. Both ways end in a SelectionContent that
 * parsetree_from_selectiondata() turns into a tree for the receiving page, with link_tree() and
 * save_pasted_image() doing the work for links and images.
 */
#include "gui/clipboard.h"

#include <gdk/gdk.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <stdexcept>

#include "base/glib_ptr.h"
#include "base/log.h"
#include "base/strings.h"
#include "datetimetz/strftime.h"
#include "datetimetz/timezone.h"
#include "export/linker.h"
#include "formats/registry.h"
#include "newfs/local.h"
#include "newfs/mimetype.h"
#include "notebook/content_move.h"
#include "notebook/index/pages.h"
#include "notebook/layout.h"
#include "notebook/notebook.h"
#include "parse/encode.h"
#include "parse/links.h"

namespace quenzo::gui {

namespace {

const Logger clipboard_log("quenzo.gui.clipboard");

// IMAGE_TARGET_NAMES() also uses this list as a filter: a pixbuf format adds its names there only
// if its first mime type is listed here.
const std::vector<std::string> BASE_IMAGE_NAMES = {
    "image/png", "image/x-wmf", "application/x-navi-animation", "image/bmp", "image/x-bmp", "image/x-MS-bmp",
    "image/gif", "image/x-icns", "image/x-icon", "image/x-ico", "image/x-win-bitmap", "image/vnd.microsoft.icon",
    "application/ico", "image/ico", "image/icon", "text/ico", "image/jpeg", "image/x-portable-anymap",
    "image/x-portable-bitmap", "image/x-portable-graymap", "image/x-portable-pixmap", "image/x-quicktime",
    "image/qtif", "image/svg+xml", "image/svg", "image/svg-xml", "image/vnd.adobe.svg+xml", "text/xml-svg",
    "image/svg+xml-compressed", "image/x-tga", "image/tiff", "image/x-xbitmap", "image/x-xpixmap"};

// All names of one kind share an id, so get_data_as() needs to tell kinds apart, not single names.
std::vector<Gtk::TargetEntry> entries(const std::vector<std::string>& names, int id) {
    std::vector<Gtk::TargetEntry> result;
    for (const auto& name : names) result.emplace_back(name, Gtk::TargetFlags(0), id);
    return result;
}

bool contains(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Holds the replacement clock for naming pasted images. While it is empty, save_pasted_image()
// uses now().
std::function<DateTime()>& paste_clock() {
    static std::function<DateTime()> clock;
    return clock;
}

// The local file that a link names by absolute path or file URI, if any.
std::optional<std::string> local_file_path(const std::string& link) {
    // A URI that GLib cannot convert gives no path, and neither does a relative path further down;
    // link_tree() then treats the link as an ordinary one.
    if (link.starts_with("file:/")) {
        GCharPtr path(g_filename_from_uri(link.c_str(), nullptr, nullptr));
        if (path) return std::string(path.get());
        return std::nullopt;
    }
    if (g_path_is_absolute(link.c_str())) return link;
    return std::nullopt;
}

Element text_element(std::string_view tag, const std::string& text) {
    Element element(tag);
    element.text = text;
    return element;
}

ParseTree single_element_tree(Element element) {
    Element root(FORMATTEDTEXT);
    root.append(std::move(element));
    return ParseTree(std::move(root));
}

std::string page_name(const Path& path) { return path.name(); }

}  // namespace

// ---------------------------------------------------------------- targets

Gtk::TargetEntry PARSETREE_TARGET() { return Gtk::TargetEntry(PARSETREE_TARGET_NAME, Gtk::TargetFlags(0), PARSETREE_TARGET_ID); }
Gtk::TargetEntry PAGELIST_TARGET() { return Gtk::TargetEntry(PAGELIST_TARGET_NAME, Gtk::TargetFlags(0), PAGELIST_TARGET_ID); }

// Built once, on the first call. Besides mime types it takes in the short format names in both
// spellings, for example "png" and "PNG", which save_pasted_image() matches again later.
const std::vector<std::string>& IMAGE_TARGET_NAMES() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> result = BASE_IMAGE_NAMES;
        GSList* formats = gdk_pixbuf_get_formats();
        for (GSList* f = formats; f; f = f->next) {
            auto* format = static_cast<GdkPixbufFormat*>(f->data);
            GStrv mimetypes = gdk_pixbuf_format_get_mime_types(format);
            bool known = mimetypes && mimetypes[0] && contains(BASE_IMAGE_NAMES, mimetypes[0]);
            g_strfreev(mimetypes);
            if (!known) continue;
            GCharPtr name(gdk_pixbuf_format_get_name(format));
            result.push_back(name.get());
            result.push_back(utf8_upper(name.get()));
        }
        // Frees just the list; the format records in it belong to gdk-pixbuf.
        g_slist_free(formats);
        return result;
    }();
    return names;
}

std::vector<Gtk::TargetEntry> IMAGE_TARGETS() { return entries(IMAGE_TARGET_NAMES(), IMAGE_TARGET_ID); }

const std::vector<std::string>& URI_TARGET_NAMES() {
    static const std::vector<std::string> names = {"text/uri-list"};
    return names;
}
std::vector<Gtk::TargetEntry> URI_TARGETS() { return entries(URI_TARGET_NAMES(), URI_TARGET_ID); }

const std::vector<std::string>& TEXT_TARGET_NAMES() {
    static const std::vector<std::string> names = {"UTF8_STRING", "COMPOUND_TEXT", "TEXT", "STRING",
                                                   "text/plain;charset=utf-8", "text/plain"};
    return names;
}
std::vector<Gtk::TargetEntry> TEXT_TARGETS() { return entries(TEXT_TARGET_NAMES(), TEXT_TARGET_ID); }

// The order is the order of preference when pasting: rich content, page links, images, URIs, and
// plain text last. Moving an entry changes what get_parsetree() picks.
std::vector<Gtk::TargetEntry> PARSETREE_ACCEPT_TARGETS() {
    std::vector<Gtk::TargetEntry> result{PARSETREE_TARGET(), PAGELIST_TARGET()};
    for (auto&& list : {IMAGE_TARGETS(), URI_TARGETS(), TEXT_TARGETS()}) result.insert(result.end(), list.begin(), list.end());
    return result;
}

// The same order as plain names, built once. A name's position here serves as its rank in
// get_parsetree().
const std::vector<std::string>& PARSETREE_ACCEPT_TARGET_NAMES() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> result;
        for (const auto& entry : PARSETREE_ACCEPT_TARGETS()) result.push_back(entry.get_target());
        return result;
    }();
    return names;
}

// ---------------------------------------------------------------- URI lists

std::string pack_urilist(const std::vector<std::string>& links) {
    std::string data;
    for (const auto& link : links) {
        // Web addresses are encoded so that they fit on a line of the list; other links go in as
        // they are. The links "a" and "b" give "a\r\nb\r\n", with a line end after the last one
        // too.
        data += is_url_re().match(link) ? url_encode(link, URL_ENCODE_READABLE) : link;
        data += "\r\n";
    }
    return data;
}

std::vector<std::string> unpack_urilist(std::string_view data) {
    while (!data.empty() && data.front() == '\0') data.remove_prefix(1);
    while (!data.empty() && data.back() == '\0') data.remove_suffix(1);
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Accepts CR, LF or CRLF as line end and drops blank lines. For "a\r\nb" the first end is 1,
    // the next start is 3, and the second end equals the size 4, which stops the loop. The last
    // line thus needs no line end.
    while (start <= data.size()) {
        std::size_t end = data.find_first_of("\r\n", start);
        if (end == std::string_view::npos) end = data.size();
        std::string line(data.substr(start, end - start));
        if (!strip(line).empty()) lines.push_back(line);
        if (end == data.size()) break;
        // CRLF is skipped as one line end; the bounds check keeps a CR in the last position from
        // reading past the data.
        start = end + ((data[end] == '\r' && end + 1 < data.size() && data[end + 1] == '\n') ? 2 : 1);
    }
    return lines;
}

// ---------------------------------------------------------------- data kinds

ParseTreeData::ParseTreeData(std::shared_ptr<Notebook> notebook, Path path, ParseTree tree, std::string format)
    : notebook_(std::move(notebook)), path_(std::move(path)), tree_(std::move(tree)), format_(std::move(format)) {}

std::vector<Gtk::TargetEntry> ParseTreeData::targets() const {
    std::vector<Gtk::TargetEntry> result{PARSETREE_TARGET()};
    auto text = TEXT_TARGETS();
    result.insert(result.end(), text.begin(), text.end());
    return result;
}

// The rich form carries attributes taken from the source notebook and page, so that a paste into
// another page can still resolve its links. The text form is dumped in the format chosen at copy
// time. An id other than these two throws.
std::string ParseTreeData::get_data_as(int target_id) const {
    if (target_id == PARSETREE_TARGET_ID)
        return set_parsetree_attributes_to_resolve_links(tree_, *notebook_, path_).tostring();
    if (target_id == TEXT_TARGET_ID) {
        DumperOptions options;
        // Links in the text then point to the notebook's own files.
        if (format_ != "wiki" && format_ != "plain")
            options.linker = std::make_shared<StaticExportLinker>(notebook_, nullptr, path_);
        return join(get_dumper(format_, options)->dump(tree_), "");
    }
    throw Error(format("Unknown target id %i", target_id));
}

PageLinkData::PageLinkData(std::shared_ptr<Notebook> notebook, Path path, std::optional<std::string> anchor,
                           std::optional<std::string> text)
    : notebook_(std::move(notebook)), path_(std::move(path)), anchor_(std::move(anchor)), text_(std::move(text)) {}

std::vector<Gtk::TargetEntry> PageLinkData::targets() const {
    std::vector<Gtk::TargetEntry> result{PARSETREE_TARGET(), PAGELIST_TARGET()};
    auto text = TEXT_TARGETS();
    result.insert(result.end(), text.begin(), text.end());
    return result;
}

// The name serves all three targets. Page "Foo:Bar" with anchor "top" gives "Foo:Bar#top".
std::string PageLinkData::get_data_as(int target_id) const {
    std::string name = page_name(path_) + (anchor_ ? "#" + *anchor_ : "");
    if (target_id == PARSETREE_TARGET_ID) {
        Element link(LINK, Attributes{{"href", Value(name)}});
        // The text given by the caller wins. Otherwise the notebook's "short_links" property
        // decides between the base name and the full name, such as "Bar#top" or "Foo:Bar#top"; the
        // href keeps the full name in either case.
        if (text_)
            link.text = *text_;
        else if (notebook_->properties().get("short_links").truthy())
            link.text = path_.basename() + (anchor_ ? "#" + *anchor_ : "");
        else
            link.text = name;
        // Marked through the notebook, so that a paste in this process
        // trusts the marks; the page "-" makes every page another page.
        ParseTree tree = set_parsetree_attributes_to_resolve_links(single_element_tree(std::move(link)), *notebook_,
                                                                   Path(":"));
        tree._set_root_attrib("page", Value("-"));
        return tree.tostring();
    }
    // The notebook prefix lets the receiver see where the page belongs; link_tree() strips it
    // again when the paste lands in the same notebook.
    if (target_id == PAGELIST_TARGET_ID) return pack_urilist({notebook_->interwiki() + "?" + name});
    if (target_id == TEXT_TARGET_ID) return name;
    throw Error(format("Unknown target id %i", target_id));
}

UriData::UriData(std::vector<Item> items) : items_(std::move(items)) {}

std::vector<Gtk::TargetEntry> UriData::targets() const {
    auto result = URI_TARGETS();
    auto text = TEXT_TARGETS();
    result.insert(result.end(), text.begin(), text.end());
    return result;
}

// Both lists are filled in step: a file gives its URI to one and its user-readable path to the
// other, while a string goes into both unchanged. Ids other than the URI one get the texts, joined
// by spaces.
std::string UriData::get_data_as(int target_id) const {
    std::vector<std::string> uris, texts;
    for (const auto& item : items_) {
        if (auto* file = std::get_if<FilePath>(&item)) {
            uris.push_back(file->uri());
            texts.push_back(file->userpath());
        } else {
            uris.push_back(std::get<std::string>(item));
            texts.push_back(std::get<std::string>(item));
        }
    }
    if (target_id == URI_TARGET_ID) return pack_urilist(uris);
    return join(texts, " ");
}

InterWikiLinkData::InterWikiLinkData(std::string link, std::optional<std::string> url)
    : link_(std::move(link)), url_(std::move(url)) {}

std::vector<Gtk::TargetEntry> InterWikiLinkData::targets() const {
    std::vector<Gtk::TargetEntry> result{PARSETREE_TARGET()};
    for (auto&& list : {URI_TARGETS(), TEXT_TARGETS()}) result.insert(result.end(), list.begin(), list.end());
    return result;
}

std::string InterWikiLinkData::get_data_as(int target_id) const {
    if (target_id == PARSETREE_TARGET_ID) {
        Element link(LINK, Attributes{{"href", Value(link_)}});
        link.text = link_;
        // The root is marked directly, as this class holds no notebook that could resolve the
        // link.
        Element root(FORMATTEDTEXT, Attributes{{"notebook", Value("-")}, {"page", Value("-")}});
        root.append(std::move(link));
        return ParseTree(std::move(root)).tostring();
    }
    // Without a URL the bare link answers both URI and text requests. With one, UriData renders
    // the URL, so the plain text is then the URL and not the link.
    if (!url_) return link_;
    return UriData({*url_}).get_data_as(target_id);
}

// ---------------------------------------------------------------- conversion

SelectionContent SelectionContent::from_selection_data(const Gtk::SelectionData& selection) {
    // Besides the raw data, text or image is filled in just for a target of that kind. Empty text
    // leaves the field unset, and a failed image conversion leaves a null pixbuf;
    // parsetree_from_selectiondata() checks for both.
    SelectionContent content;
    content.target = selection.get_target();
    content.data = selection.get_data_as_string();
    if (contains(TEXT_TARGET_NAMES(), content.target)) {
        std::string text = selection.get_text();
        if (!text.empty()) content.text = text;
    }
    if (contains(IMAGE_TARGET_NAMES(), content.target)) content.pixbuf = const_cast<Gtk::SelectionData&>(selection).get_pixbuf();
    return content;
}

// The target's id selects the rendering and its name selects the branch that later reads it, so
// the two must belong together. No pixbuf is set on this path.
SelectionContent SelectionContent::from_clipboard_data(const ClipboardData& data, const Gtk::TargetEntry& target) {
    SelectionContent content;
    content.target = target.get_target();
    content.data = data.get_data_as(target.get_info());
    content.text = data.text();
    return content;
}

ParseTree link_tree(const std::vector<std::string>& links, Notebook& notebook, const Path& path) {
    Element root(FORMATTEDTEXT);
    const std::string own_prefix = notebook.interwiki() + "?";
    for (std::size_t i = 0; i < links.size(); ++i) {
        std::string link = links[i];
        std::string type = link_type(link);
        // A link into this very notebook becomes a plain page link. If the prefix is "Notes?",
        // then "Notes?Foo:Bar" turns into "Foo:Bar", and its type has to be worked out anew.
        if (type == "interwiki" && !notebook.interwiki().empty() && link.starts_with(own_prefix)) {
            link = link.substr(own_prefix.size());
            type = link_type(link);
        }
        Element element;
        auto local = type == "file" ? local_file_path(link) : std::nullopt;
        // A local image is embedded instead of linked. Its source is the path relative to the page
        // where there is one, else the file URI.
        if (local && LocalFile(FilePath(*local)).isimage()) {
            LocalFile file{FilePath(*local)};
            element = Element(IMAGE, Attributes{{"src", Value(notebook.relative_filepath(file, path).value_or(file.uri()))}});
        } else if (link.starts_with("@")) {
            element = text_element(TAG, link);
            element.attrib.set("name", Value(link.substr(1)));
        } else {
            std::string href = link;
            std::optional<std::string> short_name;
            if (type == "page") {
                // The anchor is cut off before the page name is cleaned up and put back on the
                // finished link. "Foo:Bar#top" gives target "Foo:Bar" and anchor "top"; without a
                // "#" the whole string is the page name.
                auto hash = link.find('#');
                std::optional<std::string> anchor;
                if (hash != std::string::npos) anchor = link.substr(hash + 1);
                Path target(Path::makeValidPageName(link.substr(0, hash)));
                HRef ref = notebook.pages()->create_link(path, target);
                ref.anchor = anchor;
                href = ref.to_wiki_link();
                if (notebook.properties().get("short_links").truthy()) short_name = ref.short_name();
            } else if (local) {
                LocalFile file{FilePath(*local)};
                href = notebook.relative_filepath(file, path).value_or(file.uri());
            }
            // The shown text is the short name if one was made, and otherwise the href itself.
            element = text_element(LINK, short_name.value_or(href));
            element.attrib.set("href", Value(href));
        }
        // A space goes between neighbouring links, and none after the last.
        if (i + 1 < links.size()) element.tail = " ";
        root.append(std::move(element));
    }
    ParseTree tree(std::move(root));
    tree.decode_urls();
    return tree;
}

void set_paste_clock(std::function<DateTime()> clock) { paste_clock() = std::move(clock); }

FilePtr save_pasted_image(const Glib::RefPtr<Gdk::Pixbuf>& pixbuf, const std::string& target, Notebook& notebook,
                          const Path& path) {
    auto folder = notebook.get_attachments_dir(path);
    folder->touch();

    // PNG is the fallback when no format matches, and also when the matching one cannot be
    // written, is "bmp" or lists no file extension.
    std::string format = "png", extension = "png";
    GSList* formats = gdk_pixbuf_get_formats();
    for (GSList* f = formats; f; f = f->next) {
        auto* candidate = static_cast<GdkPixbufFormat*>(f->data);
        GCharPtr name(gdk_pixbuf_format_get_name(candidate));
        GStrv mimetypes = gdk_pixbuf_format_get_mime_types(candidate);
        // The target may be a format name, its upper-case form or one of its mime types, which are
        // the kinds of names IMAGE_TARGET_NAMES() offers.
        bool matches = target == name.get() || target == utf8_upper(name.get());
        for (int i = 0; !matches && mimetypes && mimetypes[i]; ++i) matches = target == mimetypes[i];
        g_strfreev(mimetypes);
        if (!matches) continue;
        GStrv extensions = gdk_pixbuf_format_get_extensions(candidate);
        if (gdk_pixbuf_format_is_writable(candidate) && std::string_view(name.get()) != "bmp" && extensions &&
            extensions[0]) {
            format = name.get();
            extension = extensions[0];
        }
        g_strfreev(extensions);
        // The first match ends the search even if it was not usable. For "image/bmp" the bmp
        // format matches, is passed over, and the PNG fallback stays.
        break;
    }
    g_slist_free(formats);

    auto& properties = notebook.properties();
    std::string template_ = properties.contains("paste_image_template")
                                ? properties.get("paste_image_template").as_string()
                                : "pasted_image";
    DateTime when = paste_clock() ? paste_clock()() : now();
    // The template is the user's, but the name must stay inside the
    // attachments folder: no separators, no "..", and no leading dot that
    // would hide it.
    std::string name = strip(cleanup_filename(strftime(template_, when)), ".");
    // A template that yields nothing but dots is empty after stripping and would leave a file name
    // made of the extension alone.
    if (name.empty()) name = "pasted_image";
    FilePtr file = new_file_for_page(notebook, path, name + "." + extension);
    file->touch();
    // If saving throws, the file created just above is removed, so that a failed paste leaves no
    // empty or partial attachment. The error still reaches the caller.
    try {
        pixbuf->save(file->path(), format);
    } catch (...) {
        file->remove(false);
        throw;
    }
    return file;
}

// The target's name picks the branch. No value means that there is nothing to paste: empty text,
// no image, or a target not handled here. The paste can have side effects in the notebook, as
// images are written to the page's attachments.
std::optional<ParseTree> parsetree_from_selectiondata(const SelectionContent& content, Notebook& notebook,
                                                      const Path& path, const std::string& format) {
    const std::string& target = content.target;
    if (target == PARSETREE_TARGET_NAME) {
        ParseTree tree;
        tree.fromstring(content.data);
        // Links and images in the copied tree were meant for the source page, so they are adapted
        // to the receiving page before the tree is returned.
        return replace_parsetree_links_and_copy_images(tree, notebook, path);
    }
    if (target == PAGELIST_TARGET_NAME || contains(URI_TARGET_NAMES(), target))
        return link_tree(unpack_urilist(content.data), notebook, path);
    if (contains(TEXT_TARGET_NAMES(), target)) {
        if (!content.text || content.text->empty()) return std::nullopt;
        const std::string& text = *content.text;
        if (format == "verbatim" || format == "verbatim-pre" || format == "verbatim-code") {
            // Plain "verbatim" lets the text decide: "a\nb" becomes a block and "ab" an inline
            // element. The two longer format names force one or the other.
            bool pre = format == "verbatim-pre" || (format == "verbatim" && text.find('\n') != std::string::npos);
            return single_element_tree(text_element(pre ? VERBATIM_BLOCK : VERBATIM, text));
        }
        return get_parser(format)->parse(text);
    }
    if (contains(IMAGE_TARGET_NAMES(), target)) {
        if (!content.pixbuf) return std::nullopt;
        // The image is stored first and then passed on by its URI, so link_tree() handles it like
        // any other pasted local file.
        FilePtr file = save_pasted_image(content.pixbuf, target, notebook, path);
        return link_tree({file->uri()}, notebook, path);
    }
    return std::nullopt;
}

// ---------------------------------------------------------------- managers

ClipboardManager::ClipboardManager(const std::string& name) {
    if (name == "CLIPBOARD")
        clipboard_ = Gtk::Clipboard::get(GDK_SELECTION_CLIPBOARD);
    else if (name == "PRIMARY")
        clipboard_ = Gtk::Clipboard::get(GDK_SELECTION_PRIMARY);
    else
        throw std::invalid_argument("Unknown selection: " + name);
}

// The text is remembered because get_parsetree() recognises its own copy by comparing it with what
// the clipboard holds. The data must not be null, as it is used at once.
void ClipboardManager::set_clipboard_data(std::shared_ptr<ClipboardData> data) {
    // Other programs get plain text only: the rich forms stay in process.
    data_ = std::move(data);
    published_text_ = data_->text();
    clipboard_->set_text(published_text_);
}

void ClipboardManager::set_parsetree(std::shared_ptr<Notebook> notebook, const Path& path, const ParseTree& tree,
                                     const std::string& format) {
    // The tree is copied, so later edits to the caller's tree do not alter what gets pasted.
    set_clipboard_data(std::make_shared<ParseTreeData>(std::move(notebook), path, tree.copy(), format));
}

void ClipboardManager::set_pagelink(std::shared_ptr<Notebook> notebook, const Path& path,
                                    std::optional<std::string> anchor, std::optional<std::string> text) {
    set_clipboard_data(std::make_shared<PageLinkData>(std::move(notebook), path, std::move(anchor), std::move(text)));
}

void ClipboardManager::set_interwikilink(const std::string& link, std::optional<std::string> url) {
    set_clipboard_data(std::make_shared<InterWikiLinkData>(link, std::move(url)));
}

void ClipboardManager::set_uri(std::vector<UriData::Item> items) {
    set_clipboard_data(std::make_shared<UriData>(std::move(items)));
}

// Leaves data_ in place. Once the clipboard's text differs from published_text_, get_parsetree()
// no longer uses the kept rich form.
void ClipboardManager::set_text(const std::string& text) { clipboard_->set_text(text); }

// No value means that the clipboard offers no text, which is distinct from an empty string.
std::optional<std::string> ClipboardManager::get_text() {
    if (!clipboard_->wait_is_text_available()) return std::nullopt;
    return std::string(clipboard_->wait_for_text());
}

// The toolkit's wait calls run the main loop until the clipboard's owner replies, so other events
// can be handled during this method.
std::optional<ParseTree> ClipboardManager::get_parsetree(Notebook& notebook, const Path& path,
                                                         const std::string& format) {
    std::vector<std::string> offered;
    for (const auto& t : clipboard_->wait_for_targets()) offered.push_back(t);
    if (offered.empty()) return std::nullopt;

    const auto& accept = PARSETREE_ACCEPT_TARGET_NAMES();
    if (data_) {
        bool offers_text = std::any_of(offered.begin(), offered.end(),
                                       [](const std::string& t) { return contains(TEXT_TARGET_NAMES(), t); });
        // Equal text is taken as the sign that the clipboard still holds our copy. Text set by
        // another program normally differs, and the paste then goes on with the targets on offer.
        if (offers_text && std::string(clipboard_->wait_for_text()) == published_text_) {
            // Still our own copy: paste its rich form.
            auto own = data_->targets();
            // Picks the target with the lowest rank in the accept list; a name not in the list
            // would rank last. PageLinkData offers rich, page list and text targets, so the rich
            // one wins. The list must not be empty, since the result is dereferenced.
            auto best = std::min_element(own.begin(), own.end(), [&](const auto& a, const auto& b) {
                return std::find(accept.begin(), accept.end(), a.get_target()) <
                       std::find(accept.begin(), accept.end(), b.get_target());
            });
            auto content = SelectionContent::from_clipboard_data(*data_, *best);
            return parsetree_from_selectiondata(content, notebook, path, format);
        }
    }

    std::optional<std::string> chosen;
    // Goes through our own list instead of the offered one, so the outcome follows our preference
    // and not the order in which the other program names its targets.
    for (const auto& name : accept)
        if (contains(offered, name)) {
            chosen = name;
            break;
        }
    if (!chosen) {
        clipboard_log.warning("Could not paste - no compatible data types on clipboard");
        return std::nullopt;
    }
    Gtk::SelectionData selection = clipboard_->wait_for_contents(*chosen);
    // GTK reports a failed transfer by a negative length; a length of 0 is a valid, empty reply
    // and goes on.
    if (!selection.gobj() || selection.get_length() < 0) {
        clipboard_log.warning("Did not get requested data from clipboard");
        return std::nullopt;
    }
    return parsetree_from_selectiondata(SelectionContent::from_selection_data(selection), notebook, path, format);
}

// Without a kept copy the system clipboard is left alone. Dropping the text along with the data
// keeps the two in step for the comparison in get_parsetree().
void ClipboardManager::clear() {
    if (data_) clipboard_->clear();
    data_.reset();
    published_text_.clear();
}

// The manager is made on the first call, not at program start, because getting a clipboard needs
// GTK to be initialised. The same goes for SelectionClipboard().
ClipboardManager& Clipboard() {
    static ClipboardManager manager("CLIPBOARD");
    return manager;
}

ClipboardManager& SelectionClipboard() {
    static ClipboardManager manager("PRIMARY");
    return manager;
}

// One slot for the whole process, empty at first. It is returned by reference, so callers both
// read and set it here.
std::optional<std::string>& _internal_selection_data() {
    static std::optional<std::string> data;
    return data;
}

}  // namespace quenzo::gui
