/*
 * Draws a laid-out graph with cairo and turns pointer input into zooming, panning and node clicks.
 * Everything rests on one mapping: zoom_, in pixels per layout point, and the layout point that
 * sits at the widget's middle. to_widget and to_graph apply it in opposite directions, for drawing
 * and for hit tests. A new layout recentres the mapping, the zoom, drag and scroll code changes it
 * and queues a redraw, and on_draw replays the layout's operations in order, because colour, font
 * and style operations act on the ones after them.
 */
#include "plugins/linkmap/gui/dotviewer.h"

#include <gdkmm/rgba.h>
#include <pangomm/layout.h>

#include <algorithm>
#include <cmath>

#include "base/strings.h"

namespace quenzo::gui {

namespace {

constexpr double MIN_ZOOM = 0.01;
constexpr double MAX_ZOOM = 100.0;
// Room left around the graph by zoom_to_fit, in pixels.
constexpr double FIT_MARGIN = 12.0;

// Graphviz colours: names, "#rrggbb" and "#rrggbbaa".
Gdk::RGBA parse_color(const std::string& text) {
    Gdk::RGBA color;
    // GDK gets the first seven characters and the last two become the alpha: "#ff000080" is red
    // with alpha 128/255, about 0.5.
    if (text.size() == 9 && text[0] == '#') {
        color.set(text.substr(0, 7));
        color.set_alpha(std::stoi(text.substr(7, 2), nullptr, 16) / 255.0);
    } else if (!color.set(text)) {
        color.set("black");
    }
    return color;
}

// What the drawing operations change as they go.
struct Pen {
    // Each redraw starts from these values. Width, dash lengths and font size are in layout
    // points, and on_draw multiplies them by the zoom.
    Gdk::RGBA line = parse_color("black");
    Gdk::RGBA fill = parse_color("black");
    double width = 1.0;
    std::vector<double> dash;
    double font_size = 14.0;
    std::string font_face = "Sans";
};

void set_source(const Cairo::RefPtr<Cairo::Context>& cr, const Gdk::RGBA& color) {
    cr->set_source_rgba(color.get_red(), color.get_green(), color.get_blue(), color.get_alpha());
}

// Fills (when asked) and outlines the current path.
void finish_shape(const Cairo::RefPtr<Cairo::Context>& cr, const Pen& pen, bool filled) {
    if (filled) {
        set_source(cr, pen.fill);
        // The path has to survive the fill because the stroke below outlines it. That stroke
        // clears it, so the next shape starts from an empty path.
        cr->fill_preserve();
    }
    set_source(cr, pen.line);
    cr->stroke();
}

void apply_style(Pen& pen, const std::string& style) {
    if (style == "solid") {
        pen.dash.clear();
    } else if (style == "dashed") {
        // A single length serves for both dash and gap, so this is 6 on, 6 off, while "dotted" is
        // 1 on, 3 off.
        pen.dash = {6.0};
    } else if (style == "dotted") {
        pen.dash = {1.0, 3.0};
    } else if (style == "bold") {
        pen.width = 2.0;
    } else if (style.starts_with("setlinewidth(")) {
        try {
            // The prefix is 13 characters long and stod stops at the bracket, so "setlinewidth(2)"
            // gives 2.0. Without a readable number the width stays as it was.
            pen.width = std::stod(style.substr(13));
        } catch (const std::logic_error&) {
        }
    }
}

}  // namespace

DotViewerWidget::DotViewerWidget(std::string program) : program_(std::move(program)) {
    add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::POINTER_MOTION_MASK | Gdk::SCROLL_MASK |
               Gdk::SMOOTH_SCROLL_MASK);
    set_can_focus(true);
}

void DotViewerWidget::set_dotcode(std::string_view dotcode) { set_layout(layout_dot(dotcode, program_)); }

void DotViewerWidget::set_layout(DotLayout layout) {
    // Replacing the layout invalidates every DotNode pointer that node_at gave out before.
    layout_ = std::move(layout);
    centre_x_ = (layout_.x0 + layout_.x1) / 2;
    centre_y_ = (layout_.y0 + layout_.y1) / 2;
    queue_draw();
}

void DotViewerWidget::set_zoom(double zoom) {
    // The lower bound keeps zoom_ above zero, which to_graph and the drag code need because they
    // divide by it.
    zoom_ = std::clamp(zoom, MIN_ZOOM, MAX_ZOOM);
    queue_draw();
}

void DotViewerWidget::zoom_in() {
    // A zoom chosen by hand drops a fit that still waits for the widget's size, which would
    // otherwise override it.
    fit_pending_ = false;
    set_zoom(zoom_ * ZOOM_STEP);
}

void DotViewerWidget::zoom_out() {
    fit_pending_ = false;
    set_zoom(zoom_ / ZOOM_STEP);
}

void DotViewerWidget::zoom_100() {
    fit_pending_ = false;
    set_zoom(1.0);
}

void DotViewerWidget::zoom_to_fit() {
    // Before realization the size may not be the final one, so the flag makes on_size_allocate fit
    // again. A call that finds the widget realized clears it.
    fit_pending_ = !get_realized();
    const double width = std::max(1.0, get_allocated_width() - 2 * FIT_MARGIN);
    const double height = std::max(1.0, get_allocated_height() - 2 * FIT_MARGIN);
    centre_x_ = (layout_.x0 + layout_.x1) / 2;
    centre_y_ = (layout_.y0 + layout_.y1) / 2;
    // A layout without extent would mean dividing by zero below.
    if (layout_.width() <= 0 || layout_.height() <= 0) return set_zoom(1.0);
    // The smaller ratio lets both sides fit. A 424 by 324 widget leaves 400 by 300 inside the
    // margins, so a 200 by 100 graph gets min(2, 3) = 2.
    set_zoom(std::min(width / layout_.width(), height / layout_.height()));
}

void DotViewerWidget::on_size_allocate(Gtk::Allocation& allocation) {
    // The base class goes first so that the fit reads the new allocation.
    Gtk::DrawingArea::on_size_allocate(allocation);
    if (fit_pending_) zoom_to_fit();
}

std::pair<double, double> DotViewerWidget::to_widget(double x, double y) const {
    // The y axis flips, since layouts count upwards and widgets downwards. With zoom 2, centre
    // (100, 50) and a 400 by 300 widget, the point (110, 60) lands at (220, 130), above the
    // middle.
    return {(x - centre_x_) * zoom_ + get_allocated_width() / 2.0,
            (centre_y_ - y) * zoom_ + get_allocated_height() / 2.0};
}

std::pair<double, double> DotViewerWidget::to_graph(double wx, double wy) const {
    return {(wx - get_allocated_width() / 2.0) / zoom_ + centre_x_,
            centre_y_ - (wy - get_allocated_height() / 2.0) / zoom_};
}

const DotNode* DotViewerWidget::node_at(double wx, double wy) const {
    auto [x, y] = to_graph(wx, wy);
    return layout_.node_at(x, y);
}

bool DotViewerWidget::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
    cr->set_source_rgb(1, 1, 1);
    cr->paint();
    cr->set_line_join(Cairo::LINE_JOIN_ROUND);
    Pen pen;
    auto move = [&](const DotPoint& point, bool line) {
        auto [wx, wy] = to_widget(point.first, point.second);
        if (line)
            cr->line_to(wx, wy);
        else
            cr->move_to(wx, wy);
    };
    for (const DotDrawOp& op : layout_.ops) {
        // Width and dashes are set afresh before each operation, so a STYLE operation takes effect
        // from the next one on. Both scale with the zoom to keep the look of the lines.
        cr->set_line_width(pen.width * zoom_);
        std::vector<double> dash;
        for (double length : pen.dash) dash.push_back(length * zoom_);
        cr->set_dash(dash, 0);
        switch (op.kind) {
            case DotDrawOp::PEN_COLOR: pen.line = parse_color(op.text); break;
            case DotDrawOp::FILL_COLOR: pen.fill = parse_color(op.text); break;
            case DotDrawOp::STYLE: apply_style(pen, op.text); break;
            case DotDrawOp::FONT:
                pen.font_size = op.size;
                pen.font_face = op.text;
                break;
            case DotDrawOp::POLYGON:
            case DotDrawOp::POLYLINE:
                if (op.points.empty()) break;
                for (std::size_t i = 0; i < op.points.size(); ++i) move(op.points[i], i > 0);
                if (op.kind == DotDrawOp::POLYGON) cr->close_path();
                finish_shape(cr, pen, op.filled);
                break;
            case DotDrawOp::BEZIER: {
                if (op.points.empty()) break;
                move(op.points[0], false);
                // Each round takes two control points and an end point, and an incomplete last
                // group is left out: 7 points give two segments, and so do 8.
                for (std::size_t i = 1; i + 2 < op.points.size(); i += 3) {
                    auto [x1, y1] = to_widget(op.points[i].first, op.points[i].second);
                    auto [x2, y2] = to_widget(op.points[i + 1].first, op.points[i + 1].second);
                    auto [x3, y3] = to_widget(op.points[i + 2].first, op.points[i + 2].second);
                    cr->curve_to(x1, y1, x2, y2, x3, y3);
                }
                finish_shape(cr, pen, op.filled);
                break;
            }
            case DotDrawOp::ELLIPSE: {
                // A zero radius would give cairo a matrix it cannot invert and put the context
                // into an error state.
                if (op.points.size() < 2 || op.points[1].first <= 0 || op.points[1].second <= 0) break;
                auto [wx, wy] = to_widget(op.points[0].first, op.points[0].second);
                cr->save();
                cr->translate(wx, wy);
                cr->scale(op.points[1].first * zoom_, op.points[1].second * zoom_);
                cr->begin_new_sub_path();
                cr->arc(0, 0, 1, 0, 2 * M_PI);
                // The unit circle is scaled only while the path is built. Restoring before the
                // stroke keeps the outline equally thick all round, and the path itself survives
                // the restore.
                cr->restore();
                finish_shape(cr, pen, op.filled);
                break;
            }
            case DotDrawOp::TEXT: {
                if (op.points.empty()) break;
                Glib::RefPtr<Pango::Layout> text = create_pango_layout(op.text);
                Pango::FontDescription font(pen.font_face);
                // An absolute size is in device units, here pixels, so a 14 point font at zoom 2
                // is 28 pixels high. It never goes below one pixel.
                font.set_absolute_size(std::max(1.0, pen.font_size * zoom_) * PANGO_SCALE);
                text->set_font_description(font);
                int width = 0, height = 0;
                text->get_pixel_size(width, height);
                auto [wx, wy] = to_widget(op.points[0].first, op.points[0].second);
                const double baseline = text->get_baseline() / static_cast<double>(PANGO_SCALE);
                set_source(cr, pen.line);
                // Pango draws from the top left corner, while the operation gives the baseline and
                // an anchor. For a text 60 pixels wide, align -1, 0 and 1 shift it left by 0, 30
                // and 60.
                cr->move_to(wx - width * (op.align + 1) / 2.0, wy - baseline);
                text->show_in_cairo_context(cr);
                // Drops the current point left by the text, so that it cannot leak into the next
                // path.
                cr->begin_new_path();
                break;
            }
        }
    }
    return true;
}

bool DotViewerWidget::on_button_press_event(GdkEventButton* event) {
    grab_focus();
    // GDK reports a double click as an extra event of another type, which this test keeps from
    // counting as a further click.
    if (event->type == GDK_BUTTON_PRESS && reports_button(event->button)) {
        const DotNode* node = node_at(event->x, event->y);
        // A handler that takes the click also prevents the drag below from starting.
        if (node && !node->url.empty() && clicked_.emit(node->url, event)) return true;
    }
    if (event->button == 1) {
        drag_.emplace(event->x, event->y);
        return true;
    }
    return Gtk::DrawingArea::on_button_press_event(event);
}

bool DotViewerWidget::on_button_release_event(GdkEventButton* event) {
    if (event->button == 1) drag_.reset();
    return Gtk::DrawingArea::on_button_release_event(event);
}

bool DotViewerWidget::on_motion_notify_event(GdkEventMotion* event) {
    if (drag_) {
        // The centre moves against the pointer so that the graph follows it: 20 pixels to the
        // right at zoom 2 lower centre_x_ by 10. The sign for y is opposite because the axis is
        // flipped.
        centre_x_ -= (event->x - drag_->first) / zoom_;
        centre_y_ += (event->y - drag_->second) / zoom_;
        // Each motion is measured from the previous one, so the anchor moves along.
        drag_.emplace(event->x, event->y);
        queue_draw();
        return true;
    }
    const DotNode* node = node_at(event->x, event->y);
    if (Glib::RefPtr<Gdk::Window> window = get_window())
        window->set_cursor(node && !node->url.empty()
                               ? Gdk::Cursor::create(get_display(), Gdk::HAND2)
                               : Glib::RefPtr<Gdk::Cursor>());
    return false;
}

bool DotViewerWidget::on_scroll_event(GdkEventScroll* event) {
    // Only the sign counts: each event zooms by one step, however large its smooth delta. Sideways
    // scrolling leaves 0 and is passed on.
    double direction = 0;
    if (event->direction == GDK_SCROLL_UP)
        direction = 1;
    else if (event->direction == GDK_SCROLL_DOWN)
        direction = -1;
    else if (event->direction == GDK_SCROLL_SMOOTH)
        direction = -event->delta_y;
    if (direction == 0) return false;
    // The point under the pointer stays where it is.
    auto [x, y] = to_graph(event->x, event->y);
    set_zoom(direction > 0 ? zoom_ * ZOOM_STEP : zoom_ / ZOOM_STEP);
    auto [after_x, after_y] = to_graph(event->x, event->y);
    // For a centre at 100 and a pointer 50 pixels right of the middle, going from zoom 1 to 1.25
    // changes the point below it from 150 to 140. Moving the centre to 110 brings 150 back.
    centre_x_ += x - after_x;
    centre_y_ += y - after_y;
    queue_draw();
    return true;
}

}  // namespace quenzo::gui
