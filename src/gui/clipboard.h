#pragma once
// The one place where the program meets the desktop clipboard and drag and
// drop: the selection targets and their fixed numbers, the kinds of data
// that can be copied, the page-list and URI-list formats, the managers of
// the two selections, and the conversion of pasted or dropped data into a
// parse tree for the receiving page.
//
// A copy publishes plain text only and keeps the rich form in memory; a
// paste first checks whether the clipboard still holds the text published
// for it, and if so pastes the rich form, otherwise the best target another
// program offers (parse tree, page list, image, URI list, text).
//
// Safety: a pasted parse tree reaches the notebook only through
// replace_parsetree_links_and_copy_images, which honours only the marks
// this process made, so another program cannot make the editor copy a
// file it names. Pasted images are stored under a cleaned name that
// always lies inside the attachments folder.

#include <gdkmm/pixbuf.h>
#include <gtkmm/clipboard.h>
#include <gtkmm/selectiondata.h>
#include <gtkmm/targetentry.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "datetimetz/datetime.h"
#include "newfs/base.h"
#include "newfs/filepath.h"
#include "notebook/path.h"
#include "parse/parsetree.h"

namespace quenzo {
class Notebook;
}

namespace quenzo::gui {

inline constexpr const char* PARSETREE_TARGET_NAME = "text/x-quenzo-parsetree";
inline constexpr int PARSETREE_TARGET_ID = 1;
inline constexpr const char* PAGELIST_TARGET_NAME = "text/x-quenzo-page-list";
inline constexpr int PAGELIST_TARGET_ID = 3;
inline constexpr int IMAGE_TARGET_ID = 6;
inline constexpr int URI_TARGET_ID = 7;
inline constexpr int TEXT_TARGET_ID = 9;

Gtk::TargetEntry PARSETREE_TARGET();
Gtk::TargetEntry PAGELIST_TARGET();
// The image names, extended by the GdkPixbuf format names that serve them.
const std::vector<std::string>& IMAGE_TARGET_NAMES();
std::vector<Gtk::TargetEntry> IMAGE_TARGETS();
const std::vector<std::string>& URI_TARGET_NAMES();
std::vector<Gtk::TargetEntry> URI_TARGETS();
const std::vector<std::string>& TEXT_TARGET_NAMES();
std::vector<Gtk::TargetEntry> TEXT_TARGETS();
// The paste priority: parse tree, page list, images, URI list, text.
const std::vector<std::string>& PARSETREE_ACCEPT_TARGET_NAMES();
std::vector<Gtk::TargetEntry> PARSETREE_ACCEPT_TARGETS();

// URI-list bytes: each link on a line ended by CR LF; URLs with a scheme
// and "://" get readable URL encoding (blanks and non-ASCII escaped).
std::string pack_urilist(const std::vector<std::string>& links);
// The lines of URI-list bytes: NULs at the ends removed, blank lines
// dropped, the others unchanged.
std::vector<std::string> unpack_urilist(std::string_view data);

// Data that can be copied: the targets it gives, in order, and its form
// for each target number. Every kind gives a text form.
class ClipboardData {
public:
    virtual ~ClipboardData() = default;
    virtual std::vector<Gtk::TargetEntry> targets() const = 0;
    // Error "Unknown target id %i" for a number the kind does not serve
    // (kinds that answer with their text instead say so).
    virtual std::string get_data_as(int target_id) const = 0;
    std::string text() const { return get_data_as(TEXT_TARGET_ID); }
};

// A piece of page content; its text form is the content dumped in a page
// format.
class ParseTreeData : public ClipboardData {
public:
    ParseTreeData(std::shared_ptr<Notebook> notebook, Path path, ParseTree tree, std::string format = "plain");
    std::vector<Gtk::TargetEntry> targets() const override;
    std::string get_data_as(int target_id) const override;

private:
    std::shared_ptr<Notebook> notebook_;
    Path path_;
    ParseTree tree_;
    std::string format_;
};

// A link to a page (with an optional anchor and link text).
class PageLinkData : public ClipboardData {
public:
    PageLinkData(std::shared_ptr<Notebook> notebook, Path path, std::optional<std::string> anchor = std::nullopt,
                 std::optional<std::string> text = std::nullopt);
    std::vector<Gtk::TargetEntry> targets() const override;
    std::string get_data_as(int target_id) const override;

private:
    std::shared_ptr<Notebook> notebook_;
    Path path_;
    std::optional<std::string> anchor_;
    std::optional<std::string> text_;
};

// Files, folders or URIs. A file shows in other programs as its user path
// ("~/..."), a URI as itself.
class UriData : public ClipboardData {
public:
    using Item = std::variant<FilePath, std::string>;
    explicit UriData(std::vector<Item> items);
    std::vector<Gtk::TargetEntry> targets() const override;
    // Numbers other than the URI list give the text form.
    std::string get_data_as(int target_id) const override;

private:
    std::vector<Item> items_;
};

// An interwiki link as written in a page, with its expanded URL if known.
class InterWikiLinkData : public ClipboardData {
public:
    InterWikiLinkData(std::string link, std::optional<std::string> url);
    std::vector<Gtk::TargetEntry> targets() const override;
    std::string get_data_as(int target_id) const override;

private:
    std::string link_;
    std::optional<std::string> url_;
};

// What a paste or drop holds, whether it came from the desktop or from the
// manager's own data.
struct SelectionContent {
    std::string target;
    std::string data;
    std::optional<std::string> text;
    Glib::RefPtr<Gdk::Pixbuf> pixbuf;

    static SelectionContent from_selection_data(const Gtk::SelectionData& selection);
    // Own data in the form of one of its target entries.
    static SelectionContent from_clipboard_data(const ClipboardData& data, const Gtk::TargetEntry& target);
};

// The pasted or dropped data as a tree for page `path` of the notebook, or
// none. `format` names the page format that parses plain text, or
// "verbatim", "verbatim-pre", "verbatim-code". Pasted images become files
// in the page's attachments folder.
std::optional<ParseTree> parsetree_from_selectiondata(const SelectionContent& content, Notebook& notebook,
                                                      const Path& path, const std::string& format = "plain");

// A list of links as a tree for page `path`: page links relative to it,
// image files as images, "@" words as tags, the rest as links.
ParseTree link_tree(const std::vector<std::string>& links, Notebook& notebook, const Path& path);

// Stores image data as a new file in the page's attachments folder, named
// by the notebook's "paste_image_template" at the clock's time; the format
// follows the target name where the image library can write it, else PNG.
FilePtr save_pasted_image(const Glib::RefPtr<Gdk::Pixbuf>& pixbuf, const std::string& target, Notebook& notebook,
                          const Path& path);
// The clock of pasted-image names; tests set a fixed one, empty restores
// the real one.
void set_paste_clock(std::function<DateTime()> clock);

// Copy and paste through one system selection ("CLIPBOARD" or "PRIMARY").
class ClipboardManager {
public:
    explicit ClipboardManager(const std::string& name);
    const Glib::RefPtr<Gtk::Clipboard>& clipboard() const { return clipboard_; }
    const std::shared_ptr<ClipboardData>& data() const { return data_; }

    void set_clipboard_data(std::shared_ptr<ClipboardData> data);
    void set_parsetree(std::shared_ptr<Notebook> notebook, const Path& path, const ParseTree& tree,
                       const std::string& format = "plain");
    void set_pagelink(std::shared_ptr<Notebook> notebook, const Path& path,
                      std::optional<std::string> anchor = std::nullopt, std::optional<std::string> text = std::nullopt);
    void set_interwikilink(const std::string& link, std::optional<std::string> url);
    void set_uri(std::vector<UriData::Item> items);
    // Plain text; the own data stays.
    void set_text(const std::string& text);
    std::optional<std::string> get_text();
    // Paste into page `path` of the notebook; none when nothing fits.
    std::optional<ParseTree> get_parsetree(Notebook& notebook, const Path& path, const std::string& format = "plain");
    void clear();

private:
    Glib::RefPtr<Gtk::Clipboard> clipboard_;
    std::shared_ptr<ClipboardData> data_;
    std::string published_text_;
};

// The two process-wide managers.
ClipboardManager& Clipboard();
ClipboardManager& SelectionClipboard();

// The page-list bytes of the page drag most recently started in the page
// index or the path bar; the index reads and empties it.
std::optional<std::string>& _internal_selection_data();

}  // namespace quenzo::gui
