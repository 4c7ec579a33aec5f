// The buffer's rich drag and drop formats. GTK's text view offers the
// parse-tree form when text is dragged out of the buffer and accepts the
// parse tree, page lists, URI lists and image data when something is
// dropped on it; each becomes content of this buffer's page.
//
// The format functions are called by GTK: no exception may leave them.

#include <gdkmm/pixbufloader.h>
#include <gtk/gtk.h>

#include "base/errors_report.h"
#include "base/log.h"
#include "gui/clipboard.h"
#include "gui/pageview/textbuffer.h"
#include "notebook/notebook.h"

namespace quenzo::gui {
namespace {

Logger textbuffer_serialize_log("quenzo.gui.pageview");

GQuark drop_error_quark() { return g_quark_from_static_string("quenzo-drop-error"); }

TextBuffer* own_buffer(GtkTextBuffer* buffer) {
    return dynamic_cast<TextBuffer*>(Glib::wrap(buffer, true).operator->());
}

guint8* serialize_parsetree(GtkTextBuffer*, GtkTextBuffer* content, const GtkTextIter* start, const GtkTextIter* end,
                            gsize* length, gpointer) {
    *length = 0;
    try {
        TextBuffer* buffer = own_buffer(content);
        if (!buffer) return nullptr;
        auto tree = buffer->get_parsetree(Gtk::TextIter(start), Gtk::TextIter(end));
        if (!tree) return nullptr;
        std::string xml = tree->tostring();
        *length = xml.size();
        return static_cast<guint8*>(g_memdup2(xml.data(), xml.size()));
    } catch (const Glib::Error& error) {
        textbuffer_serialize_log.error("Could not drag the text: %s", error.what().c_str());
        return nullptr;
    } catch (...) {
        callback_exception_handler("Exception while dragging text");
        return nullptr;
    }
}

// The tree that a drop of `format` data gives for the buffer's page.
std::optional<ParseTree> dropped_tree(TextBuffer& buffer, std::string_view target, std::string_view data) {
    if (target == PARSETREE_TARGET_NAME) {
        ParseTree tree;
        tree.fromstring(data);
        return tree;
    }
    if (!buffer.notebook()) return std::nullopt;
    Notebook& notebook = *buffer.notebook();
    Path path = buffer.page() ? Path(*buffer.page()) : Path();
    if (target == PAGELIST_TARGET_NAME || target == "text/uri-list")
        return link_tree(unpack_urilist(data), notebook, path);

    auto loader = Gdk::PixbufLoader::create();
    loader->write(reinterpret_cast<const guint8*>(data.data()), data.size());
    loader->close();
    auto pixbuf = loader->get_pixbuf();
    if (!pixbuf) throw Error("Could not read the dropped image");
    auto file = save_pasted_image(pixbuf, std::string(target), notebook, path);
    return link_tree({file->uri()}, notebook, path);
}

// `user_data` is the target name, in storage that lives as long as the
// process.
gboolean deserialize_drop(GtkTextBuffer* register_buffer, GtkTextBuffer*, GtkTextIter* iter, const guint8* data,
                     gsize length, gboolean, gpointer user_data, GError** error) {
    try {
        TextBuffer* buffer = own_buffer(register_buffer);
        if (!buffer) return TRUE;
        auto tree = dropped_tree(*buffer, static_cast<const char*>(user_data),
                                 std::string_view(reinterpret_cast<const char*>(data), length));
        if (tree) buffer->insert_parsetree(Gtk::TextIter(iter), *tree, true);
        return TRUE;
    } catch (const Glib::Error& e) {  // the image loader's
        g_set_error(error, drop_error_quark(), 0, "%s", e.what().c_str());
        return FALSE;
    } catch (...) {
        // A refused drop (an image for an attachments folder reached
        // through a link) is the user's to see; the toolkit, which is told
        // too, only prints it.
        callback_exception_handler("Exception during a drop");
        g_set_error(error, drop_error_quark(), 0, "%s", get_error_msg(std::current_exception()).message.c_str());
        return FALSE;
    }
}

}  // namespace

void TextBuffer::register_serialize_formats() {
    GtkTextBuffer* buffer = gobj();
    gtk_text_buffer_register_serialize_format(buffer, PARSETREE_TARGET_NAME, serialize_parsetree, nullptr, nullptr);

    auto accept = [buffer](const char* name) {
        gtk_text_buffer_register_deserialize_format(buffer, name, deserialize_drop, const_cast<char*>(name), nullptr);
    };
    accept(PARSETREE_TARGET_NAME);
    accept(PAGELIST_TARGET_NAME);
    for (const auto& name : URI_TARGET_NAMES()) accept(name.c_str());
    for (const auto& name : IMAGE_TARGET_NAMES()) accept(name.c_str());
}

}  // namespace quenzo::gui
