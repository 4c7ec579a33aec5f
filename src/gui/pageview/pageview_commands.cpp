// Insert, list and line commands of the page view, its extension point and
// its inserted-object actions. The rules themselves work on the buffer
// (buffercommands.h); here they meet the view's page, clipboard, dialogs
// and preferences.

#include <gtkmm/menuitem.h>

#include "base/log.h"
#include "gui/clipboard.h"
#include "gui/dialog.h"
#include "gui/open.h"
#include "gui/pageview/buffercommands.h"
#include "gui/pageview/constants.h"
#include "gui/pageview/insertedobjectui.h"
#include "gui/pageview/insertobjectactions.h"
#include "gui/pageview/objectanchors.h"
#include "gui/pageview/pageview.h"
#include "gui/pageview/pageviewextension.h"
#include "gui/pageview/pageviewmenus.h"
#include "notebook/notebook.h"

// Turns page view commands into calls on the text buffer, adding what the view knows: its page and
// notebook, its window and its preferences. The commands take the buffer through buffer_of(), so
// the view must have one. Editing first moves the cursor and then decides between link, image and
// object. Inserted objects arrive through a handler that calls back into insert_object_model(),
// and new attachments through a template menu whose items call insert_new_file().
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

namespace quenzo::gui {

namespace {

const Logger pageview_commands_log("quenzo.gui.pageview");

// Dereferences without a test, so callers must have a buffer in the view. The reference owns
// nothing and is meant for use within one call.
TextBuffer& buffer_of(PageView& view) { return *view.textbuffer().operator->(); }

// The image or plugin object that editing at the position means: the one
// at the position, else the one just before it.
struct EditTarget {
    bool image = false;
    Glib::RefPtr<PluginInsertedObjectAnchor> object;
};

EditTarget edit_target(TextBuffer& buffer, const Gtk::TextBuffer::iterator& iter) {
    auto at = [&buffer](const Gtk::TextBuffer::iterator& pos) {
        // cast_dynamic gives an empty pointer for other kinds of anchor, so object is set only for
        // plugin objects.
        return EditTarget{buffer.get_image_data(pos).has_value(),
                          Glib::RefPtr<PluginInsertedObjectAnchor>::cast_dynamic(buffer.get_objectanchor(pos))};
    };
    EditTarget target = at(iter);
    // With an image at offset 5 and the cursor at 6, the first look finds nothing and the second,
    // one character back, finds the image. At the buffer start there is no character to step back
    // to.
    if (!target.image && !target.object && !iter.is_start()) {
        auto before = iter;
        before.backward_char();
        target = at(before);
    }
    return target;
}

FilePath file_templates_folder(PageView& view) {
    Value folder = view.preferences().get("file_templates_folder", Value("~/Templates"));
    // A value of another type or an empty string falls back to the default folder.
    return FilePath(folder.is_string() && !folder.as_string().empty() ? folder.as_string() : "~/Templates");
}

}  // namespace

std::vector<ExtensionBaseType> pageview_extension_bases() { return {ExtensionBaseType::of<PageViewExtension>()}; }

InsertObjectHandler pageview_insert_handler(PageView& pageview) {
    // The view is captured by reference, so it must outlive the handler. The window is looked up
    // when the handler runs and may be null.
    return [&pageview](const std::string& key) {
        auto* window = get_window(&pageview);
        insert_new_object(inserted_object_types(), key, window ? window->gobj() : nullptr, &pageview.notebook(),
                          pageview.page().get(),
                          [&pageview](InsertedObjectType& type, std::shared_ptr<InsertedObjectModel> model) {
                              pageview.insert_object_model(type, std::move(model));
                          });
    };
}

void PageView::init_inserted_object_manager() {
    inserted_object_manager_ = std::make_shared<InsertedObjectPageviewManager>(*this, pageview_insert_handler(*this));
}

// --- Objects, lines and images ---

void PageView::insert_object(const Attributes& attrib, std::string_view data) {
    auto& buffer = buffer_of(*this);
    // Stays open until the method returns, so the whole insertion falls within it.
    TextBuffer::UserAction action(buffer);
    buffer.insert_object_at_cursor(attrib, data);
}

void PageView::insert_object_model(InsertedObjectType& type, std::shared_ptr<InsertedObjectModel> model) {
    auto& buffer = buffer_of(*this);
    TextBuffer::UserAction action(buffer);
    buffer.insert_object_model_at_cursor(type, std::move(model));
}

void PageView::insert_line() { insert_horizontal_line(buffer_of(*this)); }

// The gui:: prefix is needed: inside the class the member of the same name hides the free
// function.
bool PageView::insert_image(const FilePath& file) { return gui::insert_image(buffer_of(*this), file); }

void PageView::insert_links(const std::vector<std::string>& links) {
    std::vector<LinkItem> entries(links.begin(), links.end());
    gui::insert_links(buffer_of(*this), entries);
}

// --- Lists ---

void PageView::insert_bullet_list() { start_list(buffer_of(*this), "*"); }
void PageView::insert_numbered_list() { start_list(buffer_of(*this), std::string(NUMBER_BULLET)); }
void PageView::insert_checkbox_list() { start_list(buffer_of(*this), "unchecked-box"); }

void PageView::apply_format_bullet_list() { apply_list_format(buffer_of(*this), "*"); }
void PageView::apply_format_numbered_list() { apply_list_format(buffer_of(*this), std::string(NUMBER_BULLET)); }
void PageView::apply_format_checkbox_list() { apply_list_format(buffer_of(*this), "unchecked-box"); }
void PageView::clear_list_format() { apply_list_format(buffer_of(*this), std::nullopt); }

// --- Editing and removing links and objects ---

void PageView::edit_object() { edit_object(textbuffer()->get_insert_iter()); }

void PageView::edit_object(const iterator& position) {
    auto& buffer = buffer_of(*this);
    // The cursor moves first because the dialogs below are given no position. A link there wins
    // over an image or object.
    buffer.place_cursor(position);
    iterator cursor = buffer.get_insert_iter();
    if (buffer.get_link_tag(cursor)) {
        insert_link();  // the insert-link dialog edits the link at the cursor
        return;
    }
    auto target = edit_target(buffer, cursor);
    if (target.image) {
        if (auto& edit_image = pageview_command_dialogs().edit_image)
            edit_image(*this);
        else
            run_edit_image_dialog();
    } else if (target.object) {
        auto widgets = target.object->widgets();
        // Only the first widget of the object is asked to edit; with no widgets nothing happens.
        if (!widgets.empty()) widgets.front()->edit_object();
    }
}

void PageView::remove_link() { remove_link_at(buffer_of(*this)); }
void PageView::remove_link(const iterator& position) { remove_link_at(buffer_of(*this), position); }

// --- Whole lines ---

void PageView::copy_current_line() { gui::copy_current_line(buffer_of(*this), Clipboard()); }
void PageView::cut_current_line() { gui::cut_current_line(buffer_of(*this), Clipboard()); }

// --- Attachments from templates ---

void PageView::fill_insert_new_file_menu(const Glib::RefPtr<Gtk::Action>& action) {
    auto templates = list_file_templates(file_templates_folder(*this));
    for (Gtk::Widget* proxy : action->get_proxies()) {
        auto* item = dynamic_cast<Gtk::MenuItem*>(proxy);
        // An action can have proxies other than menu items, such as tool buttons; these have no
        // submenu to fill.
        if (!item || !item->get_submenu()) continue;
        fill_file_templates_menu(*item->get_submenu(), templates,
                                 [this](const FilePath& file) { insert_new_file(file); });
    }
}

Gtk::MenuItem* PageView::new_attachment_menu_item() {
    // Creating the item also makes it a proxy of the action, which is how the fill call below
    // finds it. The submenu must be set before that call, since an item without one is skipped.
    auto* item = dynamic_cast<Gtk::MenuItem*>(Gtk::manage(insert_new_file_menu_->create_menu_item()));
    if (!item) throw std::logic_error("BUG: the new-attachment action made no menu item");
    auto* submenu = Gtk::make_managed<Gtk::Menu>();
    submenu->append(*Gtk::manage(actiongroup()->get_action("open_file_templates_folder")->create_menu_item()));
    item->set_submenu(*submenu);
    fill_insert_new_file_menu(insert_new_file_menu_);
    return item;
}

void PageView::insert_new_file(const FilePath& template_file, const std::optional<std::string>& basename) {
    std::optional<std::string> name = basename;
    if (!name) {
        // Asked only when no basename was given: the hook comes first if one is set, else the
        // built-in dialog.
        auto& ask = pageview_command_dialogs().new_file_name;
        name = ask ? ask(*this, template_file.basename()) : ask_new_file_name(template_file.basename());
    }
    // An empty name counts as cancel, like closing the dialog.
    if (!name || name->empty()) return;
    gui::insert_new_file(buffer_of(*this), template_file, *name);
}

void PageView::open_file_templates_folder() { open_folder_prompt_create(this, file_templates_folder(*this)); }

}  // namespace quenzo::gui

// Gtk::Action is deprecated in GTK 3, and the menu code above depends on it.
G_GNUC_END_IGNORE_DEPRECATIONS
