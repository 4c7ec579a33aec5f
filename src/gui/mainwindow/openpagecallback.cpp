#include "gui/mainwindow/openpagecallback.h"

#include "base/i18n.h"

namespace quenzo::gui {

void append_page_name_column(Gtk::TreeView& view, const Gtk::TreeModelColumn<Glib::ustring>& name) {
    auto* renderer = Gtk::make_managed<Gtk::CellRendererText>();
    renderer->property_ellipsize() = Pango::ELLIPSIZE_END;
    auto* column = Gtk::make_managed<Gtk::TreeViewColumn>(tr("Page"), *renderer);
    column->add_attribute(renderer->property_text(), name);
    // A fixed start width that expands: the other columns keep what their
    // headers and cells need, and long names are ellipsized.
    column->set_sizing(Gtk::TREE_VIEW_COLUMN_FIXED);
    column->set_fixed_width(100);
    column->set_expand(true);
    column->set_sort_column(name);
    view.append_column(*column);
}

std::optional<Path> page_of_row(const Glib::RefPtr<Gtk::TreeModel>& model, const Gtk::TreeModel::Path& path,
                                const Gtk::TreeModelColumn<Glib::ustring>& name) {
    auto iter = model->get_iter(path);
    if (!iter) return std::nullopt;
    return Path(std::string(Glib::ustring((*iter)[name])));
}

}  // namespace quenzo::gui
