// The mouse side of the page editor widget: pointer shapes with link enter
// and leave, clicks on links, anchors and checkboxes, the context-menu mark,
// tooltips and the widgets of embedded objects.
#include <glibmm/markup.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/popover.h>

#include <utility>

#include "base/i18n.h"
#include "gui/clipboard.h"
#include "gui/insertedobjectwidget.h"
#include "gui/pageview/textbufferlist.h"
#include "gui/pageview/textview.h"
#include "notebook/notebook.h"

namespace quenzo::gui {

namespace {

constexpr const char* POPUP_MARK = "quenzo-popup-menu";
// Pages with up to this many objects get all their widgets at once.
constexpr std::size_t EAGER_OBJECT_WIDGETS = 64;

// The object anchors of a buffer in order, found in one slice of its text
// (objects show there as the object character): stepping through a 1 MB
// page character by character took longer than the rest of showing it.
std::vector<Glib::RefPtr<InsertedObjectAnchor>> objectanchors_of(TextBuffer& buffer) {
    std::vector<Glib::RefPtr<InsertedObjectAnchor>> anchors;
    const Glib::ustring text = buffer.get_slice(buffer.begin(), buffer.end(), true);
    const std::string& bytes = text.raw();
    int offset = 0;
    std::size_t counted = 0;
    for (std::size_t at = bytes.find(PIXBUF_CHR_UTF8); at != std::string::npos;
         at = bytes.find(PIXBUF_CHR_UTF8, at + PIXBUF_CHR_UTF8.size())) {
        offset += static_cast<int>(g_utf8_strlen(bytes.data() + counted, static_cast<gssize>(at - counted)));
        counted = at;
        if (auto anchor = buffer.get_objectanchor(buffer.get_iter_at_offset(offset))) anchors.push_back(anchor);
    }
    return anchors;
}

const char* cursor_name(int shape) {
    static const char* names[] = {"text", "pointer", "default"};
    return names[shape];
}

const PixbufData* picture_data(const Gtk::TextBuffer::iterator& iter) {
    auto pixbuf = iter.get_pixbuf();
    return pixbuf ? get_pixbuf_data(pixbuf) : nullptr;
}

std::string attrib_string(const Attributes& attrib, std::string_view key) {
    const Value* value = attrib.find(key);
    return value && value->is_string() ? value->as_string() : std::string();
}

bool is_checkbox_icon(const PixbufData& data) {
    if (data.type != "icon") return false;
    return BULLETS_FROM_STOCK().contains(attrib_string(data.attrib, "stock"));
}

}  // namespace

std::optional<std::string> picture_tooltip_markup(const PixbufData& data) {
    auto escaped = [&](std::string_view key) {
        return Glib::Markup::escape_text(attrib_string(data.attrib, key)).raw();
    };
    if (data.type == "anchor") return "#" + escaped("name");
    if (data.type != "img") return std::nullopt;
    std::string markup = escaped("src") + "\n\n";
    for (auto [key, label] : {std::pair{"href", tr("Link")}, std::pair{"id", tr("Id")}})
        if (!attrib_string(data.attrib, key).empty())
            markup += "<b>" + Glib::Markup::escape_text(label).raw() + ":</b> " + escaped(key) + "\n";
    while (!markup.empty() && g_ascii_isspace(markup.back())) markup.pop_back();
    return markup;
}

// The toolkit caches the laid-out display of one line, built whenever it
// is asked where the cursor is (which it asks itself on every cursor move),
// and forgets it only once it lays the text out from the main loop.
// Switching buffers before that would leave it holding a line of the old
// buffer: the next cursor move in the new buffer then walks that foreign
// (or freed, and reused) line and loops or crashes. Asking for the cursor's
// place in the new buffer at once, while the old buffer is still alive,
// makes the cache hold a line of the new buffer before anything else runs.
void TextView::set_buffer(const Glib::RefPtr<TextBuffer>& buffer) {
    forget_typed_word();
    insert_objectanchor_connection_.disconnect();
    for (auto* widget : get_inserted_object_widgets()) remove(*widget);
    object_widgets_.clear();
    Glib::RefPtr<TextBuffer> previous = std::exchange(buffer_, buffer);
    Gtk::TextView::set_buffer(buffer);
    Gdk::Rectangle cursor_place;
    get_iter_location(buffer->get_insert_iter(), cursor_place);
    previous.reset();
    waiting_anchors_.clear();
    auto anchors = objectanchors_of(*buffer_.operator->());
    if (anchors.size() <= EAGER_OBJECT_WIDGETS) {
        for (const auto& anchor : anchors) attach_objectanchor(anchor);
    } else {
        waiting_anchors_ = std::move(anchors);
        attach_objectanchors_near_view();
    }
    insert_objectanchor_connection_ = buffer_->signal_insert_objectanchor().connect(
        [this](const Glib::RefPtr<InsertedObjectAnchor>& anchor) { attach_objectanchor(anchor); });
}

void TextView::attach_objectanchor(const Glib::RefPtr<InsertedObjectAnchor>& anchor) {
    auto widget = anchor->create_widget();
    if (!widget) return;
    InsertedObjectWidget* raw = widget.get();
    object_widgets_.emplace_back(anchor.get(), widget);
    auto anchor_ptr = anchor.get();
    raw->signal_release_cursor().connect([this, anchor_ptr](int position) {
        auto buffer = buffer_;
        auto anchors = buffer->list_objectanchors();
        for (auto& [iter, a] : anchors) {
            if (a.get() != anchor_ptr) continue;
            iterator place = iter;
            if (position == POSITION_END) place.forward_char();
            buffer->place_cursor(place);
            break;
        }
        grab_focus();
    });
    raw->signal_link_clicked().connect([this](ValueMap link) { link_clicked_.emit(link); });
    raw->signal_link_enter().connect([this](ValueMap link) { link_enter_.emit(link); });
    raw->signal_link_leave().connect([this](ValueMap link) { link_leave_.emit(link); });
    raw->set_textview_wrap_width(object_wrap_width_);
    add_child_at_anchor(*raw, anchor);
    raw->show_all();
    place_object_widget(anchor);
}

// The view places an anchored widget only when it lays out the anchor's
// line, yet moves every shown widget by its current place on each scroll
// step. Until the line is laid out (from the main loop, after the next
// scroll step of a smooth scroll or of typing) the widget still has the
// toolkit's first 1x1 size: moved at that size, a framed widget ends up
// with less than no room inside and the toolkit warns on every frame.
// Laying out the line at once places the widget at its own size.
void TextView::place_object_widget(const Glib::RefPtr<InsertedObjectAnchor>& anchor) {
    Gdk::Rectangle place;
    get_iter_location(buffer_->get_iter_at_child_anchor(anchor), place);
}

void TextView::attach_objectanchors_near_view() {
    if (waiting_anchors_.empty() || !buffer_) return;
    Gdk::Rectangle visible;
    get_visible_rect(visible);
    iterator top;
    int top_y = 0;
    get_line_at_y(top, visible.get_y(), top_y);
    // By lines, not pixels: lines not laid out yet have no height. A line
    // is at least 8 pixels tall, so this spans a screen or more above and
    // two below.
    const int span = std::max(visible.get_height(), 400) / 8;
    const int first = top.get_line() - span, last = top.get_line() + 2 * span;
    std::erase_if(waiting_anchors_, [&](const Glib::RefPtr<InsertedObjectAnchor>& anchor) {
        if (anchor->get_deleted()) return true;
        const int line = buffer_->get_iter_at_child_anchor(anchor).get_line();
        if (line < first || line > last) return false;
        attach_objectanchor(anchor);
        return true;
    });
}

std::vector<InsertedObjectWidget*> TextView::get_inserted_object_widgets() {
    std::vector<InsertedObjectWidget*> widgets;
    for (Gtk::Widget* child : get_children())
        if (auto* widget = dynamic_cast<InsertedObjectWidget*>(child)) widgets.push_back(widget);
    return widgets;
}

std::optional<TextView::iterator> TextView::iter_at_location(int x, int y) {
    GtkTextIter iter;
    if (!gtk_text_view_get_iter_at_location(gobj(), &iter, x, y)) return std::nullopt;
    return iterator(&iter);
}

bool TextView::move_cursor_into_object(GtkMovementStep step, int count, bool extend_selection) {
    if (step != GTK_MOVEMENT_LOGICAL_POSITIONS && step != GTK_MOVEMENT_VISUAL_POSITIONS) return false;
    if ((count != 1 && count != -1) || extend_selection) return false;
    iterator passed = buffer_->get_insert_iter();
    if (count < 0 && !passed.backward_char()) return false;
    auto anchor = buffer_->get_objectanchor(passed);
    if (!anchor) return false;
    for (auto& [owner, widget] : object_widgets_) {
        if (owner != anchor.get() || !widget->has_cursor()) continue;
        widget->grab_cursor(count > 0 ? POSITION_BEGIN : POSITION_END);
        return true;
    }
    return false;
}

TextView::PointerLocation TextView::pointer_location() {
    PointerLocation location;
    if (event_coords_) {
        std::tie(location.x, location.y) = *event_coords_;
    } else {
        auto window = get_window(Gtk::TEXT_WINDOW_WIDGET);
        if (!window) return location;
        auto seat = get_display()->get_default_seat();
        if (!seat || !seat->get_pointer()) return location;
        int wx = 0, wy = 0;
        Gdk::ModifierType mask;
        get_window(Gtk::TEXT_WINDOW_WIDGET)->get_device_position(seat->get_pointer(), wx, wy, mask);
        window_to_buffer_coords(Gtk::TEXT_WINDOW_WIDGET, wx, wy, location.x, location.y);
    }
    location.iter = iter_at_location(location.x, location.y);
    return location;
}

std::optional<TextView::iterator> TextView::picture_under(const iterator& iter, int x, int y) {
    iterator candidate = iter;
    if (!picture_data(candidate)) {
        if (!candidate.backward_char() || !picture_data(candidate)) return std::nullopt;
    }
    Gdk::Rectangle rect;
    get_iter_location(candidate, rect);
    if (x < rect.get_x() || x > rect.get_x() + rect.get_width() || y < rect.get_y() ||
        y > rect.get_y() + rect.get_height())
        return std::nullopt;
    return candidate;
}

void TextView::update_cursor(std::optional<std::pair<int, int>> coords) {
    std::optional<iterator> iter;
    int x = 0, y = 0;
    if (coords) {
        std::tie(x, y) = *coords;
        iter = iter_at_location(x, y);
    } else {
        auto location = pointer_location();
        iter = location.iter;
        x = location.x;
        y = location.y;
    }
    if (!iter) return set_shape(Shape::text, std::nullopt);
    if (auto picture = picture_under(*iter, x, y)) {
        const PixbufData* data = picture_data(*picture);
        if (is_checkbox_icon(*data) || data->type == "anchor") return set_shape(Shape::widget, std::nullopt);
        std::string href = attrib_string(data->attrib, "href");
        if (data->attrib.contains("href")) return set_shape(Shape::link, Link{{"href", href}});
        return set_shape(Shape::text, std::nullopt);
    }
    if (auto link = buffer_->get_link_data(*iter)) return set_shape(Shape::link, *link);
    set_shape(Shape::text, std::nullopt);
}

void TextView::set_shape(Shape shape, const std::optional<Link>& link) {
    if (shape != shape_) {
        if (auto window = get_window(Gtk::TEXT_WINDOW_TEXT))
            window->set_cursor(Gdk::Cursor::create(get_display(), cursor_name(static_cast<int>(shape))));
    }
    if (shape_ == Shape::link) {
        if (shape == Shape::link) {
            if (!(*hover_link_ == *link)) {
                link_leave_.emit(*hover_link_);
                link_enter_.emit(*link);
            }
        } else {
            link_leave_.emit(*hover_link_);
        }
    } else if (shape == Shape::link) {
        link_enter_.emit(*link);
    }
    shape_ = shape;
    hover_link_ = shape == Shape::link ? link : std::nullopt;
}

bool TextView::on_visibility_notify_event(GdkEventVisibility* event) {
    update_cursor();
    return Gtk::TextView::on_visibility_notify_event(event);
}

bool TextView::click_link_at_iter(const iterator& iter) {
    auto link = buffer_->get_link_data(iter);
    if (!link) return false;
    link_clicked_.emit(*link);
    return true;
}

bool TextView::click_link() {
    auto location = pointer_location();
    if (!location.iter) return false;
    if (auto picture = picture_under(*location.iter, location.x, location.y)) {
        std::string href = attrib_string(picture_data(*picture)->attrib, "href");
        if (!href.empty()) {
            link_clicked_.emit(Link{{"href", href}});
            return true;
        }
    }
    return click_link_at_iter(*location.iter);
}

bool TextView::click_checkbox() {
    auto location = pointer_location();
    if (!location.iter || location.iter->get_line_offset() > 1) return false;
    CheckboxPreferences checkbox{preferences_.cycle_checkbox_type, preferences_.recursive_checklist};
    return toggle_checkbox_interactive(buf(), checkbox, location.iter->get_line());
}

bool TextView::click_anchor() {
    auto location = pointer_location();
    if (!location.iter) return false;
    auto picture = picture_under(*location.iter, location.x, location.y);
    if (!picture || picture_data(*picture)->type != "anchor") return false;
    std::string name = attrib_string(picture_data(*picture)->attrib, "name");

    auto* popover = Gtk::make_managed<Gtk::Popover>(*this);
    int wx = 0, wy = 0;
    buffer_to_window_coords(Gtk::TEXT_WINDOW_WIDGET, location.x, location.y, wx, wy);
    popover->set_pointing_to(Gdk::Rectangle(wx, wy, 1, 1));
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 12);
    box->set_border_width(3);
    box->pack_start(*Gtk::make_managed<Gtk::Label>("#" + name), false, false);
    auto* button = Gtk::make_managed<Gtk::Button>();
    button->set_image_from_icon_name("edit-copy-symbolic", Gtk::ICON_SIZE_BUTTON);
    button->set_tooltip_text(tr("Copy link to clipboard"));
    button->signal_clicked().connect([this, name, popover] {
        if (buffer_->notebook() && buffer_->page()) {
            auto notebook = buffer_->notebook()->shared_from_this();
            Clipboard().set_pagelink(notebook, *buffer_->page(), name);
            SelectionClipboard().set_pagelink(notebook, *buffer_->page(), name);
        }
        popover->popdown();
    });
    box->pack_start(*button, false, false);
    popover->add(*box);
    popover->show_all();
    popover->popup();
    return true;
}

void TextView::set_popup_mark(const std::optional<iterator>& iter) {
    auto mark = buffer_->get_mark(POPUP_MARK);
    if (!iter) {
        if (mark) buffer_->delete_mark(mark);
    } else if (mark) {
        buffer_->move_mark(mark, *iter);
    } else {
        buffer_->create_mark(POPUP_MARK, *iter, true);
    }
}

std::optional<TextView::iterator> TextView::_get_popup_menu_mark() {
    auto mark = buffer_->get_mark(POPUP_MARK);
    if (!mark) return std::nullopt;
    return buffer_->get_iter_at_mark(mark);
}

bool TextView::on_popup_menu_request() {
    set_popup_mark(buffer_->get_insert_iter());
    return false;
}

namespace {

// Buffer coordinates of a button event on one of the view's windows.
std::pair<int, int> event_buffer_coords(Gtk::TextView& view, GdkEventButton* event) {
    Gtk::TextWindowType type = Gtk::TEXT_WINDOW_WIDGET;
    if (auto text = view.get_window(Gtk::TEXT_WINDOW_TEXT); text && event->window == text->gobj())
        type = Gtk::TEXT_WINDOW_TEXT;
    int x = 0, y = 0;
    view.window_to_buffer_coords(type, static_cast<int>(event->x), static_cast<int>(event->y), x, y);
    return {x, y};
}

}  // namespace

bool TextView::on_button_press_event(GdkEventButton* event) {
    if (event->type == GDK_BUTTON_PRESS) {
        event_coords_ = event_buffer_coords(*this, event);
        auto location = pointer_location();
        event_coords_.reset();
        if (event->button == 2 && location.iter && !buffer_->get_has_selection()) {
            buffer_->paste_clipboard(SelectionClipboard(), *location.iter, get_editable());
            return true;
        }
        if (gdk_event_triggers_context_menu(reinterpret_cast<GdkEvent*>(event))) set_popup_mark(location.iter);
    }
    return Gtk::TextView::on_button_press_event(event);
}

bool TextView::on_button_release_event(GdkEventButton* event) {
    bool handled = Gtk::TextView::on_button_release_event(event);
    if (buffer_->get_has_selection() || event->button != 1) return handled;
    event_coords_ = event_buffer_coords(*this, event);
    if (get_editable())
        click_link() || click_anchor() || click_checkbox();
    else
        click_link() || click_anchor();
    event_coords_.reset();
    return handled;
}

bool TextView::on_tooltip(int x, int y, bool, const Glib::RefPtr<Gtk::Tooltip>& tooltip) {
    int bx = 0, by = 0;
    window_to_buffer_coords(Gtk::TEXT_WINDOW_WIDGET, x, y, bx, by);
    auto iter = iter_at_location(bx, by);
    if (!iter) return false;
    auto picture = picture_under(*iter, bx, by);
    if (!picture) return false;
    auto markup = picture_tooltip_markup(*picture_data(*picture));
    if (!markup) return false;
    tooltip->set_markup(*markup);
    return true;
}

void TextView::on_allocate_after(Gtk::Allocation&) {
    update_object_wrap_width();
}

// The first allocation may come before the text window exists.
void TextView::update_object_wrap_width() {
    auto window = get_window(Gtk::TEXT_WINDOW_TEXT);
    int width = window ? window->get_width() - get_left_margin() - get_right_margin() - 5 : -1;
    if (width == object_wrap_width_) return;
    object_wrap_width_ = width;
    for (auto* widget : get_inserted_object_widgets()) widget->set_textview_wrap_width(width);
}

}  // namespace quenzo::gui
