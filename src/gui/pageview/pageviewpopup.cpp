/*
 * Fills the text view's context menu according to what lies at the popup position. On a checkbox
 * without a selection it adds the checkbox items alone; otherwise it puts copy, paste and move
 * items among the standard ones, a group for a link or image at the top, and a new-attachment item
 * at the end. target_at classifies the link or image and resolves its file, and add_target_items
 * and copy_target choose by that result. Handlers run after populate_pageview_popup has returned,
 * so they hold copies of the context and target, and keep places as line numbers or offsets.
 */
#include "gui/pageview/pageviewpopup.h"

#include <gtkmm/separatormenuitem.h>

#include <utility>
#include <vector>

#include "base/i18n.h"
#include "base/log.h"
#include "base/strings.h"
#include "formats/registry.h"
#include "gui/clipboard.h"
#include "gui/open.h"
#include "gui/pageview/constants.h"
#include "gui/pageview/pageviewmenus.h"
#include "newfs/local.h"
#include "notebook/index/pages.h"
#include "notebook/info.h"
#include "notebook/notebook.h"
#include "parse/builder.h"
#include "parse/links.h"

namespace quenzo::gui {

namespace {

const Logger pageviewpopup_log("quenzo.gui.pageview");

using iterator = Gtk::TextBuffer::iterator;

// Handlers call this when they run, so they get the buffer the text view has at that time; the
// reference is valid while the view holds that buffer.
TextBuffer& buffer_of(const PopupContext& context) { return *context.textview.get_textbuffer().operator->(); }

Gtk::SeparatorMenuItem* separator() { return Gtk::make_managed<Gtk::SeparatorMenuItem>(); }

// The callback runs twice, so it must not use up what it captures.
void put_on_both_clipboards(const std::function<void(ClipboardManager&)>& put) {
    put(Clipboard());
    put(SelectionClipboard());
}

// What the menu knows of the link or image at the popup position.
struct Target {
    std::string kind;  // a link kind, or "image"
    std::string href;  // the link's target, or the image's source
    FSObjectPtr file;  // resolved for file links and images, when possible
};

std::optional<Target> target_at(TextBuffer& buffer, const PopupContext& context, const iterator& iter) {
    Target target;
    std::optional<std::string> filetext;
    if (auto link = buffer.get_link_data(iter)) {
        target.href = attrib_text(*link, "href");
        target.kind = link_type(target.href);
        if (target.kind == "file") filetext = target.href;
    } else {
        auto image = buffer.get_image_data(iter);
        // An image takes up one place in the buffer, and a click on its right half can yield the
        // place after it, so the character before is tried too. At the buffer start there is none.
        if (!image && !iter.is_start()) {
            iterator before = iter;
            before.backward_char();
            image = buffer.get_image_data(before);
        }
        if (!image) return std::nullopt;
        target.kind = "image";
        target.href = attrib_text(*image, "src");
        if (!target.href.empty()) filetext = target.href;
    }
    if (filetext && context.notebook) {
        try {
            target.file = context.notebook->resolve_file(*filetext, context.page);
        } catch (const std::exception&) {
            // The target is still returned, without a file, so the menu keeps its link items: Open
            // stays enabled, but Open With and Open Folder are left out.
            pageviewpopup_log.error("Could not resolve file link: %s", *filetext);
        }
    }
    return target;
}

void copy_target(const PopupContext& context, const Target& target) {
    // The link is resolved from the shown page, so that the copy carries the resolved path and not
    // a text that depends on where it stood. Without a notebook or page it falls through to the
    // last branch and is copied as its target text.
    if (target.kind == "page" && context.notebook && context.page) {
        HRef href = HRef::new_from_wiki_link(target.href);
        Path path = context.notebook->pages()->resolve_link(*context.page, href);
        put_on_both_clipboards([&](ClipboardManager& clipboard) {
            clipboard.set_pagelink(context.notebook, path, href.anchor);
        });
    } else if (target.kind == "interwiki") {
        std::optional<std::string> url;
        // A link that cannot be expanded is still copied, with no URL beside it.
        try {
            url = interwiki_link(target.href);
        } catch (const std::invalid_argument&) {
        }
        put_on_both_clipboards([&](ClipboardManager& clipboard) { clipboard.set_interwikilink(target.href, url); });
    } else {
        // Takes the path of a resolved file, and the text as written for URLs, mail addresses and
        // files that were not resolved.
        UriData::Item item = target.file ? UriData::Item(FilePath(target.file->path())) : UriData::Item(target.href);
        put_on_both_clipboards([&](ClipboardManager& clipboard) { clipboard.set_uri({item}); });
    }
}

// The items of the link or image, put at the top of the menu.
void add_target_items(Gtk::Menu& menu, const PopupContext& context, const iterator& iter, const Target& target) {
    const bool image = target.kind == "image";
    const bool file_exists = target.file && target.file->exists();
    std::vector<Gtk::MenuItem*> items;

    std::string open_link = image && target.file ? target.file->uri() : target.href;
    items.push_back(make_menu_item(tr("_Open"), [context, open_link] { context.activate_link(open_link, false); },
                                   !target.file || file_exists));
    if (target.kind == "page") {
        std::string href = target.href;
        items.push_back(make_menu_item(tr("Open in New _Window"),
                                       [context, href] { context.activate_link(href, true); }));
    }
    const bool file_items = (target.kind == "file" || image) && target.file;
    // True for the kinds left over, such as mailto or web addresses. An unresolved file or image
    // gets neither flag, hence no Open With item.
    const bool url_item = !file_items && target.kind != "page" && target.kind != "notebook" &&
                          target.kind != "interwiki" && target.kind != "file" && !image;
    if (file_items || url_item) {
        auto* item = make_menu_item(tr("Open With..."), {});
        Gtk::Menu* submenu;
        if (file_items) {
            submenu = Gtk::make_managed<OpenWithMenu>(&context.textview, FilePath(target.file->path()));
            item->set_sensitive(file_exists);
        } else {
            submenu = Gtk::make_managed<OpenWithMenu>(&context.textview, target.href);
            item->set_sensitive(!submenu->get_children().empty());
        }
        item->set_submenu(*submenu);
        items.push_back(item);
    }
    if (file_items) {
        auto folder = FilePath(target.file->path()).parent();
        bool folder_exists = folder && LocalFolder(*folder).exists();
        items.push_back(make_menu_item(
            tr("Open Folder"),
            [context, folder] {
                if (folder) open_folder(&context.textview, *folder);
            },
            folder_exists));
    }
    items.push_back(separator());

    // The handlers keep an offset in place of the iterator, as GTK invalidates text iterators when
    // the buffer's text changes.
    items.push_back(make_menu_item(
        tr("Cut Lin_k"),
        [context, target, iter_offset = iter.get_offset()] {
            copy_target(context, target);
            context.remove_link(buffer_of(context).get_iter_at_offset(iter_offset));
        },
        !context.readonly));
    items.push_back(make_menu_item(target.kind == "mailto" ? tr("Copy Email Address") : tr("Copy _Link"),
                                   [context, target] { copy_target(context, target); }));
    items.push_back(make_menu_item(
        image ? tr("_Edit Properties") : tr("_Edit Link"),
        [context, iter_offset = iter.get_offset()] {
            context.edit_object(buffer_of(context).get_iter_at_offset(iter_offset));
        },
        !context.readonly));
    if (!image)
        items.push_back(make_menu_item(
            tr("_Remove Link"),
            [context, iter_offset = iter.get_offset()] {
                context.remove_link(buffer_of(context).get_iter_at_offset(iter_offset));
            },
            !context.readonly));
    items.push_back(separator());

    // Inserting at rising positions keeps the order and pushes the older items down: a page link
    // gives eight entries, at positions 0 to 7.
    for (int i = 0; i < static_cast<int>(items.size()); ++i) menu.insert(*items[i], i);
}

void add_new_attachment_item(Gtk::Menu& menu, const PopupContext& context) {
    if (!context.new_attachment_item) return;
    menu.append(*separator());
    menu.append(*context.new_attachment_item());
}

void add_default_items(Gtk::Menu& menu, const PopupContext& context, const std::optional<iterator>& position) {
    TextBuffer& buffer = buffer_of(context);
    const bool selection = buffer.get_has_selection();

    auto* copy_as = make_menu_item(tr("Copy _As..."), {});
    auto* formats = Gtk::make_managed<Gtk::Menu>();
    for (const auto& [name, label] : list_formats(TEXT_FORMAT)) {
        if (name == context.copy_format) continue;
        formats->append(*make_menu_item(
            label, [context, name = name] { context.textview.do_copy_clipboard(name); }, selection));
    }
    copy_as->set_submenu(*formats);
    // The fixed positions count on GTK's standard order of Cut, Copy, Paste, Delete, separator: 2
    // is below Copy, 4 is then below Paste, and 7 below the separator. Each insertion counts the
    // ones before it, so their order matters.
    menu.insert(*copy_as, 2);

    // GTK runs the main loop while it waits for the clipboard's owner, so other events may be
    // handled during this call.
    bool has_text = Clipboard().clipboard()->wait_is_text_available();
    menu.insert(*make_menu_item(
                    tr("Paste As _Verbatim"), [context] { context.textview.do_paste_clipboard("verbatim"); },
                    has_text),
                4);
    menu.insert(*make_menu_item(tr("Move Selected Text..."), [context] { context.move_text(); }, selection),
                7);

    if (!position) return;
    iterator iter = *position;

    auto anchor = buffer.get_anchor_for_location(iter);
    int line = iter.get_line();
    menu.insert(*make_menu_item(
                    tr("Copy _link to this location"),
                    [context, anchor, line] {
                        if (!anchor || !context.notebook || !context.page) return;
                        // The heading is read on activation, from the line number kept above.
                        auto heading = buffer_of(context).get_heading(line).second;
                        put_on_both_clipboards([&](ClipboardManager& clipboard) {
                            clipboard.set_pagelink(context.notebook, *context.page, anchor, heading);
                        });
                    },
                    anchor.has_value()),
                3);

    // Has to come last: it inserts at the top and would shift the positions counted above.
    if (auto target = target_at(buffer, context, iter)) add_target_items(menu, context, iter, *target);
}

}  // namespace

void populate_pageview_popup(Gtk::Menu& menu, const PopupContext& context) {
    TextBuffer& buffer = buffer_of(context);
    auto position = context.textview._get_popup_menu_mark();
    // With a selection the full menu is kept, so that its copy and move items stay within reach on
    // a checkbox too.
    if (!buffer.get_has_selection() && position) {
        iterator iter = *position;
        // A click just right of a checkbox counts as a click on it.
        if (iter.get_line_offset() == 1) iter.backward_char();
        auto bullet = buffer.get_bullet_at_iter(iter);
        if (bullet && is_checkbox(*bullet)) {
            int line = iter.get_line();
            prepend_checkbox_items(menu, [context, line](const std::string& value) {
                buffer_of(context).set_bullet(line, value);
            });
            menu.show_all();
            return;
        }
    }
    add_default_items(menu, context, position);
    add_new_attachment_item(menu, context);
    menu.show_all();
}

}  // namespace quenzo::gui
