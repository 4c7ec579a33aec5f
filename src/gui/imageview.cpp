/*
 * Shows one image in a scrollable layout, and also provides a centred placeholder for empty views.
 * New images and scaling changes go straight to render(), while size changes reach it through a
 * timer that restarts on each new allocation. render() works from the unscaled pixbuf_ each time,
 * puts the result in image_, and then sets the scrollable size and the centring offset. The timer
 * callback holds a bare pointer to the view, so the destructor has to cancel it.
 */
#include "gui/imageview.h"

#include <gdkmm/general.h>
#include <glibmm/main.h>
#include <gtkmm/icontheme.h>
#include <gtkmm/label.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "base/errors_report.h"
#include "base/log.h"
#include "gui/images.h"
#include "gui/widgets.h"

namespace quenzo::gui {

namespace {

const Logger imageview_log("quenzo.gui.imageview");

constexpr unsigned RENDER_DELAY_MS = 100;

bool is_hex_colour(const std::string& colour) {
    // The length test comes first, so the search from begin() + 1 always starts inside the string.
    // "#" with 3, 6 or 8 digits passes; an empty string stops here.
    if (colour.size() != 4 && colour.size() != 7 && colour.size() != 9) return false;
    if (colour[0] != '#') return false;
    return std::all_of(colour.begin() + 1, colour.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

Glib::RefPtr<Gdk::Pixbuf> missing_image() {
    int width = 48, height = 48;
    Gtk::IconSize::lookup(Gtk::ICON_SIZE_DIALOG, width, height);
    auto theme = Gtk::IconTheme::get_default();
    try {
        // Copied, so the caller holds a pixbuf of its own and not one the icon theme may share
        // with others.
        if (auto pixbuf = theme->load_icon("image-missing", width, Gtk::ICON_LOOKUP_FORCE_SIZE))
            return pixbuf->copy();
    } catch (const Glib::Error&) {
    }
    // Not even the theme's icon: a plain grey square.
    auto pixbuf = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, true, 8, width, height);
    pixbuf->fill(0x888888ff);
    return pixbuf;
}

}  // namespace

ImageView::ImageView(const std::string& bgcolor) {
    set_can_focus(true);
    set_bgcolor(bgcolor);
    put(image_, 0, 0);
    image_.show();
}

// The timer's lambda captures this, so a render still pending must not outlive the view.
ImageView::~ImageView() { cancel_render(); }

void ImageView::set_bgcolor(const std::string& bgcolor) {
    if (!is_hex_colour(bgcolor)) throw std::invalid_argument("BUG: Should specify colors in hex");
    bgcolor_.set(bgcolor);
    queue_draw();
}

bool ImageView::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
    // Save and restore keep the background colour from leaking into the drawing that Gtk::Layout
    // does next on the same context.
    cr->save();
    Gdk::Cairo::set_source_rgba(cr, bgcolor_);
    cr->paint();
    cr->restore();
    return Gtk::Layout::on_draw(cr);
}

void ImageView::set_scaling(int scaling, double factor) {
    // Checked before anything is stored, so a rejected mode leaves the view as it was. The factor
    // is kept in both modes but enters the calculation only under SCALE_STATIC.
    if (scaling != SCALE_FIT && scaling != SCALE_STATIC) throw std::invalid_argument("Unknown scaling: " + std::to_string(scaling));
    scaling_ = scaling;
    factor_ = factor;
    render();
}

void ImageView::set_file(const LocalFile* file) {
    Glib::RefPtr<Gdk::Pixbuf> pixbuf;
    if (file && file->exists()) {
        try {
            pixbuf = image_file_load_pixels(*file);
        } catch (...) {
            log_error(std::current_exception(), format("Could not load image \"%s\"", file->path()));
        }
    }
    // Still null when the file is absent or loading threw, which set_pixbuf() turns into the
    // missing-image icon.
    set_pixbuf(pixbuf);
}

void ImageView::set_pixbuf(const Glib::RefPtr<Gdk::Pixbuf>& pixbuf) {
    pixbuf_ = pixbuf ? pixbuf : missing_image();
    render();
}

void ImageView::on_size_allocate(Gtk::Allocation& allocation) {
    Gtk::Layout::on_size_allocate(allocation);
    // Cancelled before the size test: if the area goes from 300 to 400 and back to 300 within the
    // delay, the render planned for 400 is dropped and none is needed.
    cancel_render();
    std::pair<int, int> size{allocation.get_width(), allocation.get_height()};
    if (!pixbuf_ || rendered_size_ == size) return;
    // A window being dragged larger resizes many times: render once, after
    // the last one.
    render_timer_ = Glib::signal_timeout().connect(
        [this, size] {
            // Recorded before rendering, so an image that fails to render is not tried again for
            // the same size.
            rendered_size_ = size;
            try {
                render();
            } catch (...) {
                log_error(std::current_exception(), "Exception while rendering image");
            }
            // Returning false ends the timeout after one run.
            return false;
        },
        RENDER_DELAY_MS);
}

void ImageView::cancel_render() { render_timer_.disconnect(); }

void ImageView::render() {
    cancel_render();
    if (!pixbuf_) return;
    int area_w = get_allocated_width(), area_h = get_allocated_height();
    int src_w = pixbuf_->get_width(), src_h = pixbuf_->get_height();
    int w = src_w, h = src_h;
    if (scaling_ == SCALE_STATIC) {
        // Rounded down: a factor of 0.5 turns 25 pixels into 12.
        w = static_cast<int>(std::floor(src_w * factor_));
        h = static_cast<int>(std::floor(src_h * factor_));
    } else if (src_w > area_w || src_h > area_h) {
        // Compared as a cross product: exact where the ratios are equal.
        if (static_cast<long long>(area_w) * src_h < static_cast<long long>(area_h) * src_w) {
            // Width is the tighter limit. A 400x300 image in a 200x200 area compares 200*300 =
            // 60000 with 200*400 = 80000, so w = 200 and h = 300*200/400 = 150.
            w = area_w;
            h = static_cast<int>(static_cast<long long>(src_h) * area_w / src_w);
        } else {
            h = area_h;
            w = static_cast<int>(static_cast<long long>(src_w) * area_h / src_h);
        }
    }
    // Integer division can reach zero: 1000x2 in a width of 100 gives a height of 2*100/1000 = 0,
    // and scale_simple() needs positive sizes.
    w = std::max(w, 1);
    h = std::max(h, 1);
    if (w == src_w && h == src_h)
        image_.set(pixbuf_);
    else
        image_.set(pixbuf_->scale_simple(w, h, Gdk::INTERP_NEAREST));
    // The layout is at least as large as the visible area, which centres a small image: 200x150 in
    // 200x200 lands at (0, 25). An image larger than the area sets the scrollable size itself and
    // gets offset 0.
    int virtual_w = std::max(area_w, w), virtual_h = std::max(area_h, h);
    set_size(virtual_w, virtual_h);
    move(image_, (virtual_w - w) / 2, (virtual_h - h) / 2);
}

StatusPage::StatusPage(const std::string& icon_name, const std::string& title, const std::string& info_text)
    : box_(Gtk::ORIENTATION_VERTICAL, 12) {
    box_.set_halign(Gtk::ALIGN_CENTER);
    box_.set_valign(Gtk::ALIGN_CENTER);
    auto dim = [](Gtk::Widget& widget) { widget.get_style_context()->add_class(GTK_STYLE_CLASS_DIM_LABEL); };
    if (!icon_name.empty()) {
        auto* icon = Gtk::make_managed<Gtk::Image>(icon_name, Gtk::ICON_SIZE_DIALOG);
        dim(*icon);
        box_.pack_start(*icon, false, false);
    }
    if (!title.empty()) {
        auto* label = Gtk::make_managed<Gtk::Label>();
        // The title is placed inside markup, so it is escaped first; a "<" or "&" in it would
        // otherwise break the parsing. The info text below goes in as plain text and needs no
        // escaping.
        label->set_markup("<span size=\"large\">" + encode_markup_text(title) + "</span>");
        dim(*label);
        box_.pack_start(*label, false, false);
    }
    if (!info_text.empty()) {
        auto* label = Gtk::make_managed<Gtk::Label>(info_text);
        label->set_line_wrap(true);
        label->set_justify(Gtk::JUSTIFY_CENTER);
        dim(*label);
        box_.pack_start(*label, false, false);
    }
    add(box_);
    show_all_children();
}

}  // namespace quenzo::gui
