// Insert, list and line commands and the page view's extensions: not built
// yet.

#include "gui/pageview/pageview.h"

namespace quenzo::gui {

std::vector<ExtensionBaseType> pageview_extension_bases() { return {}; }

void PageView::init_inserted_object_manager() {}

void PageView::insert_object(const Attributes&, std::string_view) {}
void PageView::insert_object_model(InsertedObjectType&, std::shared_ptr<InsertedObjectModel>) {}
bool PageView::insert_image(const FilePath&) { return false; }
void PageView::insert_links(const std::vector<std::string>&) {}
void PageView::insert_new_file(const FilePath&, const std::optional<std::string>&) {}
void PageView::fill_insert_new_file_menu(const Glib::RefPtr<Gtk::Action>&) {}

void PageView::edit_object() {}
void PageView::edit_object(const iterator&) {}
void PageView::remove_link() {}
void PageView::remove_link(const iterator&) {}
void PageView::copy_current_line() {}
void PageView::cut_current_line() {}
void PageView::insert_line() {}
void PageView::insert_bullet_list() {}
void PageView::insert_numbered_list() {}
void PageView::insert_checkbox_list() {}
void PageView::apply_format_bullet_list() {}
void PageView::apply_format_numbered_list() {}
void PageView::apply_format_checkbox_list() {}
void PageView::clear_list_format() {}
void PageView::open_file_templates_folder() {}

}  // namespace quenzo::gui
