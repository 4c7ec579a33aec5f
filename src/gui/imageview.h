#pragma once
// Two small display widgets. ImageView previews one image (the result of
// the diagram, equation and plot generators) in a scrollable area: shrunk
// to fit (never enlarged) or scaled by a fixed factor, centred on a
// background colour, and rendered again shortly after the area changes
// size, always from the source image so repeated resizing does not degrade
// it. StatusPage stands in for an empty view: a dimmed icon, a large title
// and an optional explanation, centred.
//
// Main thread only.

#include <gdkmm/pixbuf.h>
#include <gtkmm/bin.h>
#include <gtkmm/box.h>
#include <gtkmm/image.h>
#include <gtkmm/layout.h>

#include <optional>
#include <string>
#include <utility>

#include "newfs/local.h"

namespace quenzo::gui {

class ImageView : public Gtk::Layout {
public:
    static constexpr int SCALE_FIT = 1;     // shrink to fit the visible area
    static constexpr int SCALE_STATIC = 2;  // multiply by a fixed factor

    explicit ImageView(const std::string& bgcolor = "#FFF");
    ~ImageView() override;

    // A colour in hexadecimal notation ("#RGB", "#RRGGBB"); anything else
    // is a programming fault (std::invalid_argument).
    void set_bgcolor(const std::string& bgcolor);
    // SCALE_FIT or SCALE_STATIC (else std::invalid_argument); renders at
    // once.
    void set_scaling(int scaling, double factor = 1);
    int scaling() const { return scaling_; }
    double factor() const { return factor_; }

    // Loads the image of an existing file; a missing or unreadable file
    // shows the missing-image icon (the failure is logged, not shown).
    void set_file(const LocalFile* file);
    // Null shows the missing-image icon. Renders at once.
    void set_pixbuf(const Glib::RefPtr<Gdk::Pixbuf>& pixbuf);
    Glib::RefPtr<Gdk::Pixbuf> get_pixbuf() const { return pixbuf_; }

    // The image widget, at its place in the layout.
    Gtk::Image& image() { return image_; }

protected:
    void on_size_allocate(Gtk::Allocation& allocation) override;
    // A layout paints no background of its own.
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

private:
    void render();
    void cancel_render();

    int scaling_ = SCALE_FIT;
    double factor_ = 1;
    Glib::RefPtr<Gdk::Pixbuf> pixbuf_;
    std::optional<std::pair<int, int>> rendered_size_;
    sigc::connection render_timer_;
    Gtk::Image image_;
    Gdk::RGBA bgcolor_;
};

class StatusPage : public Gtk::Bin {
public:
    // Each part only when given: a symbolic icon name ("edit-find-symbolic"),
    // a title (shown in large type) and an explanation.
    StatusPage(const std::string& icon_name, const std::string& title, const std::string& info_text = {});

    Gtk::Box& box() { return box_; }

private:
    Gtk::Box box_;
};

}  // namespace quenzo::gui
