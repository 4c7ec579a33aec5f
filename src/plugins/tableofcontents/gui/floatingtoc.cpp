#include "plugins/tableofcontents/gui/floatingtoc.h"

#include <glibmm/main.h>

#include <algorithm>

#include "base/i18n.h"
#include "gui/pageview/pageview.h"
#include "gui/widgets.h"

namespace quenzo {

FloatingToC::FloatingToC(gui::PageView& pageview)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL),
      pageview_(pageview),
      textview_(pageview.textview()),
      head_(tr("ToC")),
      tocwidget_(pageview, false),
      // A burst of size changes (a window being resized) gives one update.
      resized_(10, [this] { update_size_and_position(); }) {
    head_box_.add(head_);
    head_box_.get_style_context()->add_class(GTK_STYLE_CLASS_BACKGROUND);
    tocwidget_.set_shadow_type(Gtk::SHADOW_NONE);
    tocwidget_.set_policy(Gtk::POLICY_AUTOMATIC, Gtk::POLICY_AUTOMATIC);
    pack_start(head_box_, false, false);
    pack_start(tocwidget_, true, true);

    set_halign(Gtk::ALIGN_END);
    set_margin_end(MARGIN_END);
    set_valign(Gtk::ALIGN_START);
    set_margin_top(MARGIN_TOP);
    gui::widget_set_css(*this, "quenzo-toc-widget", "border: 1px solid @fg_color");
    // The space around the text is padding, inside the border, so that the
    // line under the head runs the whole width of the box.
    gui::widget_set_css(head_, "quenzo-toc-head", "border-bottom: 1px solid @fg_color; padding: 1px 5px");

    released_ = head_box_.signal_released().connect([this] { on_toggle(); });
    size_allocate_ = textview_.signal_size_allocate().connect([this](Gtk::Allocation&) { resized_(); });
    changed_ = tocwidget_.signal_changed().connect([this] { update_size_and_position_after_change(); });

    pageview.overlay().add_overlay(*this);
    show_all();
    update_size_and_position_after_change();
}

FloatingToC::~FloatingToC() {
    disconnect_all();
    if (get_parent()) static_cast<Gtk::Container&>(pageview_.overlay()).remove(*this);
}

void FloatingToC::set_preferences(bool show_h1, bool include_hr, int fontsize) {
    tocwidget_.set_preferences(show_h1, include_hr, fontsize);
}

void FloatingToC::disconnect_all() {
    tocwidget_.disconnect_all();
    ConnectorMixin::disconnect_all();
    released_.disconnect();
    size_allocate_.disconnect();
    changed_.disconnect();
    settled_.disconnect();
    resized_.cancel();
}

void FloatingToC::on_toggle() {
    tocwidget_.set_visible(!tocwidget_.get_visible());
    update_size_and_position();
}

void FloatingToC::update_size_and_position_after_change() {
    tocwidget_.treeview().expand_all();
    update_size_and_position();
    // Rows changed in place are measured again by the tree in idle steps,
    // and until then it knows only the widths of the rows it has measured:
    // the box would keep the width of the new rows and cut longer titles.
    // The tree measures at a higher priority than this.
    settled_.disconnect();
    settled_ = Glib::signal_idle().connect(
        [this] {
            update_size_and_position();
            return false;
        },
        Glib::PRIORITY_DEFAULT_IDLE);
}

void FloatingToC::update_size_and_position() {
    const auto& model = tocwidget_.treeview().model();
    if (!tocwidget_.treeview().get_model() || !model || model->is_empty()) {
        hide();
        return;
    }
    show();
    auto window = textview_.get_window(Gtk::TEXT_WINDOW_WIDGET);
    if (!window) return;  // not realized yet
    const double max_width = 0.5 * window->get_width() - MARGIN_END;
    const double max_height = 0.7 * window->get_height() - MARGIN_TOP;

    int minimum = 0, head_width = 0, head_height = 0;
    head_box_.get_preferred_width(minimum, head_width);
    head_box_.get_preferred_height(minimum, head_height);
    double width = head_width;
    double height = head_height;
    if (tocwidget_.get_visible()) {
        int tree_width = 0, tree_height = 0;
        tocwidget_.treeview().get_preferred_width(minimum, tree_width);
        tocwidget_.treeview().get_preferred_height(minimum, tree_height);
        width = std::min(max_width, double(std::max(head_width, tree_width + SCROLL_MARGIN)));
        height = std::min(max_height, double(head_height + tree_height + SCROLL_MARGIN));
    }
    set_size_request(int(width), int(height));
}

}  // namespace quenzo
