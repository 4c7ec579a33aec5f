#pragma once
// A widget that shows a graph given as DOT text: Graphviz lays it out
// (plugins/linkmap/dotlayout.h), the widget draws what Graphviz chose with
// cairo, zooms (buttons, the scroll wheel) and pans (dragging empty space),
// and reports clicks on nodes that carry a URL.
//
//   DotViewerWidget viewer("fdp");
//   viewer.set_dotcode(dot);
//   viewer.signal_clicked().connect([](const std::string& url, GdkEventButton*) { ...; return true; });
//
// Main thread only; the layout program runs to its end in set_dotcode
// (set_layout takes a layout made elsewhere, e.g. on another thread).

#include <gtkmm/drawingarea.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "plugins/linkmap/dotlayout.h"

namespace quenzo::gui {

class DotViewerWidget : public Gtk::DrawingArea {
public:
    static constexpr double ZOOM_STEP = 1.25;

    explicit DotViewerWidget(std::string program);

    // The Graphviz program that lays graphs out.
    const std::string& program() const { return program_; }

    // Lays the text out and shows it at the present zoom, centred.
    // DotLayoutError when the program fails; the old graph stays then.
    void set_dotcode(std::string_view dotcode);
    void set_layout(DotLayout layout);
    const DotLayout& layout() const { return layout_; }

    double zoom() const { return zoom_; }
    void zoom_in();
    void zoom_out();
    // The whole graph fits the widget, centred; before the widget has its
    // size, once it gets it.
    void zoom_to_fit();
    // One point of the layout to a pixel.
    void zoom_100();

    // "clicked" (url, event): a click on a node with a URL; true when a
    // handler took it, else the viewer goes on (a first-button press
    // starts panning).
    sigc::signal<bool(const std::string&, GdkEventButton*)>& signal_clicked() { return clicked_; }

    // Between widget pixels and layout points.
    std::pair<double, double> to_widget(double x, double y) const;
    std::pair<double, double> to_graph(double wx, double wy) const;
    // The node under a widget point, or null.
    const DotNode* node_at(double wx, double wy) const;

protected:
    // Whether a click on a node counts as "clicked": here the first
    // button only.
    virtual bool reports_button(guint button) const { return button == 1; }

    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
    bool on_button_press_event(GdkEventButton* event) override;
    bool on_button_release_event(GdkEventButton* event) override;
    bool on_motion_notify_event(GdkEventMotion* event) override;
    bool on_scroll_event(GdkEventScroll* event) override;
    void on_size_allocate(Gtk::Allocation& allocation) override;

private:
    void set_zoom(double zoom);

    std::string program_;
    DotLayout layout_;
    double zoom_ = 1.0;
    bool fit_pending_ = false;
    // The layout point at the middle of the widget.
    double centre_x_ = 0, centre_y_ = 0;
    // The pointer position where the current drag started or last moved.
    std::optional<std::pair<double, double>> drag_;
    sigc::signal<bool(const std::string&, GdkEventButton*)> clicked_;
};

}  // namespace quenzo::gui
