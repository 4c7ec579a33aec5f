/*
 * Lets the user change an image that already stands in the page, then swaps it for a new one with
 * the changed attributes. The constructor finds the image at the cursor, copies its attributes,
 * remembers its offset and fills the form from the copy. The two size fields drive each other
 * through the picture's ratio, and a flag stops them from answering each other's changes. OK
 * merges the form into the attributes and replaces the character at the remembered offset, so the
 * text before the image must not change while the dialog is open.
 */
#include "gui/pageview/editimagedialog.h"

#include <gtkmm/box.h>

#include <cmath>

#include "base/i18n.h"
#include "base/log.h"
#include "gui/images.h"
#include "gui/inputentry.h"
#include "gui/pageentry.h"
#include "notebook/notebook.h"
#include "parse/links.h"

namespace quenzo::gui {

namespace {

const Logger editimage_log("quenzo.gui.pageview.editimage");

// Sizes arrive as text from page files and as numbers from the buffer.
std::optional<int> size_attribute(const Attributes& attrib, std::string_view key) {
    // std::stoi() stops at the first character that does not belong to the number, so "300" and
    // "300px" both give 300. Text without a number in front, or one too large for int, throws and
    // counts as no size.
    const Value& value = attrib.get(key);
    try {
        if (value.is_number()) return int(value.as_double());
        if (value.is_string() && !value.as_string().empty()) return std::stoi(value.as_string());
    } catch (const std::exception&) {
        // Not a number: as if there were no size.
    }
    return std::nullopt;
}

std::string text_attribute(const Attributes& attrib, std::string_view key) {
    const Value& value = attrib.get(key);
    return value.is_string() ? value.as_string() : std::string();
}

}  // namespace

EditImageDialog::EditImageDialog(Gtk::Widget* parent, Glib::RefPtr<TextBuffer> buffer,
                                 std::shared_ptr<Notebook> notebook, Path path)
    : Dialog(parent, tr("Edit Image"), {.state_name = "EditImageDialog"}),
      buffer_(std::move(buffer)),
      notebook_of_page_(std::move(notebook)),
      path_(std::move(path)) {
    TextBuffer::iterator iter = buffer_->get_insert_iter();
    std::optional<Attributes> data = buffer_->get_image_data(iter);
    // backward_char() moves the iterator itself, so the offset kept below is that of the image in
    // both cases.
    if (!data && iter.backward_char()) data = buffer_->get_image_data(iter);
    if (!data) throw std::logic_error("BUG: no image at the cursor");
    image_data_ = *data;
    image_offset_ = iter.get_offset();

    std::string src = text_attribute(image_data_, "src");
    // The file field takes the path alone: "a.png?x=1" is shown as "a.png".
    if (auto query = src.find('?'); query != std::string::npos) src.erase(query);

    InputForm& form = add_form(
        {
            {"file", "image", tr("Location")},
            {"href", "link", tr("Link to"), path_},
            {"alt", "string", tr("Alternate text")},
            {"width", "int", tr("Width"), InputRange{0, 1}},
            {"height", "int", tr("Height"), InputRange{0, 1}},
            {"anchor", "string", tr("Id")},
        },
        {}, {}, true, notebook_of_page_);
    FileEntry& file = file_entry();
    file.set_use_relative_paths(notebook_of_page_, path_);
    file.allow_empty = false;
    file.show_empty_invalid = true;
    file.set_text(src);
    file.update_input_valid();
    form.set("href", text_attribute(image_data_, "href"));
    form.set("alt", text_attribute(image_data_, "alt"));
    form.set("anchor", text_attribute(image_data_, "id"));

    auto* row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL));
    auto* reset_button = Gtk::manage(new Gtk::Button(tr("_Reset Size"), true));
    reset_button->signal_clicked().connect([this] { reset_dimensions(); });
    row->pack_end(*reset_button, false, false);
    vbox().pack_start(*row, false, false);

    // Both are read before reset_dimensions(), which erases them from image_data_.
    const std::optional<int> width = size_attribute(image_data_, "width");
    const std::optional<int> height = size_attribute(image_data_, "height");
    reset_dimensions();
    width_button().signal_value_changed().connect([this] { do_width_changed(); });
    height_button().signal_value_changed().connect([this] { do_height_changed(); });
    file.signal_changed().connect([this] { do_file_changed(); });

    if (!ratio_) {
        // Without the picture's size the fields cannot show it; the size
        // the page gives is kept as it is.
        if (width) image_data_.set("width", *width);
        else if (height) image_data_.set("height", *height);
    } else if (width) {
        // When the page gives both sizes, the width wins and the height follows. The handler is
        // also called by hand, because the field reports no change when the width equals the
        // natural one just set, and image_data_ would then lose it.
        width_button().set_value(*width);
        do_width_changed();
    } else if (height) {
        height_button().set_value(*height);
        do_height_changed();
    }
}

// at() and the casts to references throw on a wrong key or type, so a mismatch with the form's
// field list shows up at once and not as a null pointer.
FileEntry& EditImageDialog::file_entry() const { return dynamic_cast<FileEntry&>(*form()->widgets.at("file")); }
LinkEntry& EditImageDialog::link_entry() const { return dynamic_cast<LinkEntry&>(*form()->widgets.at("href")); }
Gtk::SpinButton& EditImageDialog::width_button() const {
    return dynamic_cast<Gtk::SpinButton&>(*form()->widgets.at("width"));
}
Gtk::SpinButton& EditImageDialog::height_button() const {
    return dynamic_cast<Gtk::SpinButton&>(*form()->widgets.at("height"));
}

void EditImageDialog::reset_dimensions() {
    image_data_.erase("width");
    image_data_.erase("height");
    const FilePtr file = file_entry().get_file();
    std::optional<std::pair<int, int>> size;
    // A file that cannot be read leaves size empty and is treated like a picture without a usable
    // size.
    try {
        if (file) size = image_file_get_dimensions(file->path());
    } catch (const std::exception&) {
    }
    if (!size || size->first <= 0 || size->second <= 0) {
        editimage_log.warning("Could not get size for image: %s", file ? file->path() : std::string());
        width_button().set_sensitive(false);
        height_button().set_sensitive(false);
        // An empty ratio_ switches the two size handlers off and lets do_file_changed() try again
        // with the next file.
        ratio_.reset();
        return;
    }
    const auto [w, h] = *size;
    width_button().set_sensitive(true);
    height_button().set_sensitive(true);
    // block_ keeps the handlers from writing the natural size into image_data_, which was just
    // cleared of it. A picture of 800 by 400 gives ranges up to 3200 and 1600 and a ratio of 2.
    block_ = true;
    width_button().set_range(0, 4.0 * w);
    width_button().set_value(w);
    height_button().set_range(0, 4.0 * h);
    height_button().set_value(h);
    block_ = false;
    ratio_ = double(w) / double(h);
}

// At a ratio of 2, a width of 401 shows a height of 200, the half being cut off. block_ keeps this
// derived height from coming back through do_height_changed(), which would drop the width again.
void EditImageDialog::do_width_changed() {
    if (block_ || !ratio_) return;
    const int width = width_button().get_value_as_int();
    image_data_.erase("height");
    image_data_.set("width", width);
    block_ = true;
    height_button().set_value(std::trunc(width / *ratio_));
    block_ = false;
}

// The counterpart of do_width_changed(): at a ratio of 2, a height of 200 shows a width of 400,
// and the height is the one stored.
void EditImageDialog::do_height_changed() {
    if (block_ || !ratio_) return;
    const int height = height_button().get_value_as_int();
    image_data_.erase("width");
    image_data_.set("height", height);
    block_ = true;
    width_button().set_value(std::trunc(*ratio_ * height));
    block_ = false;
}

void EditImageDialog::do_file_changed() {
    // Only a picture whose size was unknown gets its size from a new file;
    // otherwise the fields keep what the user set until "_Reset Size".
    if (file_entry().get_file() && !ratio_) reset_dimensions();
}

// Gives nullopt for an empty field, on which the caller drops the attribute. Only links to files
// are rewritten: to a path relative to the page where the notebook can give one, otherwise to the
// file's URI.
std::optional<std::string> EditImageDialog::href_for_storage() const {
    const std::string href = link_entry().get_text();
    if (href.empty()) return std::nullopt;
    if (link_type(href) != "file") return href;
    try {
        if (const FilePtr file = link_entry().get_file())
            return notebook_of_page_->relative_filepath(*file, path_).value_or(file->uri());
    } catch (const std::exception&) {
        // Not resolvable: stored as typed.
    }
    return href;
}

bool EditImageDialog::do_response_ok() {
    const FilePtr file = file_entry().get_file();
    if (!file) {
        file_entry().set_input_valid(false);
        return false;
    }
    // Starts from the image's own attributes, so those that the form does not show are carried
    // over.
    Attributes attrib = image_data_;
    const std::string src = notebook_of_page_->relative_filepath(*file, path_).value_or(file->uri());
    attrib.set("src", src);
    attrib.set("alt", form()->get("alt").is_null() ? std::string() : form()->get("alt").as_string());
    if (auto href = href_for_storage()) attrib.set("href", *href);
    else attrib.erase("href");
    const std::string anchor = form()->get("anchor").is_null() ? std::string() : form()->get("anchor").as_string();
    if (!anchor.empty()) attrib.set("id", anchor);
    else attrib.erase("id");

    {
        TextBuffer::UserAction action(*buffer_.operator->());
        TextBuffer::iterator start = buffer_->get_iter_at_offset(image_offset_);
        // An image takes one character of the text, so the range to erase is one character long.
        TextBuffer::iterator end = start;
        end.forward_char();
        buffer_->erase(start, end);
        // The new image goes in at the cursor, which therefore has to stand where the old one was.
        buffer_->place_cursor(buffer_->get_iter_at_offset(image_offset_));
        buffer_->insert_image_at_cursor(file, src, attrib);
    }
    result = attrib;
    return true;
}

}  // namespace quenzo::gui
