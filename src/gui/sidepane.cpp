/*
 * Builds the tabbed panes at the window's edges, the behaviour shared by the widgets in them, and
 * the strips of buttons that mirror a pane's tabs. Adding or removing a page ends in
 * update_topbar, which picks the title bar or the tab row from the page count. The notebook's page
 * signals separately make each strip rebuild itself, so the two sides share nothing but the
 * notebook. Titles travel through labels handed out by get_title_label: tabs, title bar and strips
 * hold their own labels, and set_info rewrites those still alive. Close requests leave as
 * signal_close and strip clicks as a tab key; acting on them is left to whoever connects.
 */
#include "gui/sidepane.h"

#include <gtkmm/eventbox.h>
#include <gtkmm/image.h>
#include <gtkmm/separator.h>

#include <algorithm>
#include <functional>
#include <stdexcept>

#include "base/errors_report.h"
#include "base/i18n.h"
#include "base/strings.h"
#include "gui/accessible.h"
#include "gui/widgets.h"
#include "pluginframework/manager.h"

namespace quenzo::gui {

namespace {

// A function-local static is built on the first call, so an opener can be installed at any point
// of start-up. It is empty until then, which show_plugin_preferences tests for.
std::function<void(Gtk::Widget&, PluginClass&)>& preferences_opener() {
    static std::function<void(Gtk::Widget&, PluginClass&)> opener;
    return opener;
}

// Each arrow points to the edge the pane folds away to. Any key other than top, bottom and left
// gets the right pane's arrow.
const char* arrow_icon(const std::string& key) {
    if (key == TOP_PANE) return "pan-up-symbolic";
    if (key == BOTTOM_PANE) return "pan-down-symbolic";
    if (key == LEFT_PANE) return "pan-start-symbolic";
    return "pan-end-symbolic";
}

// A cross-cast: the page classes inherit from a toolkit widget and from WindowSidePaneWidget side
// by side, so a static cast is not possible here. Gives null for a null pointer or a widget
// without that second base.
WindowSidePaneWidget* as_sidepane_widget(Gtk::Widget* widget) { return dynamic_cast<WindowSidePaneWidget*>(widget); }

// Children of a box that are not `keep`, destroyed.
void destroy_children(Gtk::Box& box, const Gtk::Widget* keep = nullptr) {
    // get_children returns a separate vector, so deleting a child, which also takes it out of the
    // box, does not disturb the loop.
    for (Gtk::Widget* child : box.get_children())
        if (child != keep) delete child;
}

// Screen readers announce a list or tree by its accessible name; a pane's
// lists have no label of their own, so they take the pane widget's title
// ("Index", "Tags"), unless the widget named them itself.
void name_lists_after(Gtk::Widget& widget, const std::string& title) {
    // The search stops at a list or tree and does not enter it. The title loses its mnemonic mark
    // on the way: "Inde_x" is announced as "Index". Lists created after this call are not reached.
    if (GTK_IS_TREE_VIEW(widget.gobj()) || GTK_IS_ICON_VIEW(widget.gobj())) {
        if (get_accessible_name(widget).empty()) set_accessible_name(widget, replace_all(title, "_", ""));
        return;
    }
    if (auto* container = dynamic_cast<Gtk::Container*>(&widget))
        for (Gtk::Widget* child : container->get_children()) name_lists_after(*child, title);
}

}  // namespace

// ---- WindowSidePaneWidget ------------------------------------------------------

WindowSidePaneWidget::~WindowSidePaneWidget() {
    // Labels belong to their containers and may outlive this object. Without the unregistering, a
    // label destroyed later would write null into a list node that is already freed.
    for (GtkWidget*& label : title_labels_)
        if (label) g_object_remove_weak_pointer(G_OBJECT(label), reinterpret_cast<gpointer*>(&label));
}

std::string WindowSidePaneWidget::label_text() const { return info_text_ ? *info_text_ : title; }

Gtk::Label* WindowSidePaneWidget::get_title_label() {
    auto* label = Gtk::manage(new Gtk::Label(label_text(), true));
    // Entries the toolkit has set to null are dropped first, so the list does not grow as tabs,
    // title bars and strips are rebuilt.
    title_labels_.remove(nullptr);
    title_labels_.push_back(GTK_WIDGET(label->gobj()));
    // The toolkit keeps the address of this list element and writes null there when the label
    // goes. That requires a container whose elements never move, which std::list guarantees and a
    // vector would not.
    g_object_add_weak_pointer(G_OBJECT(label->gobj()), reinterpret_cast<gpointer*>(&title_labels_.back()));
    return label;
}

void WindowSidePaneWidget::set_info(const std::optional<std::string>& text) {
    info_text_ = text;
    // Dead entries must go before the loop, which passes each pointer to the toolkit unchecked.
    title_labels_.remove(nullptr);
    for (GtkWidget* label : title_labels_) gtk_label_set_text_with_mnemonic(GTK_LABEL(label), label_text().c_str());
}

void WindowSidePaneWidget::populate_popover_menu(Gtk::Box&) {}

PluginClass* WindowSidePaneWidget::get_plugin() const {
    auto key = plugin_key();
    return key ? PluginManager().get(*key) : nullptr;
}

bool WindowSidePaneWidget::can_show_plugin_preferences() const {
    PluginClass* plugin = get_plugin();
    return plugin && !plugin->plugin_preferences().empty();
}

void WindowSidePaneWidget::show_plugin_preferences() {
    PluginClass* plugin = get_plugin();
    if (!plugin) throw std::logic_error(format("No plugin found for %s", title));
    if (!preferences_opener()) throw std::logic_error("No preferences dialog to open");
    // This class is no Gtk::Widget itself; the cast finds the widget half of the derived object,
    // and fails for a class that lacks one.
    auto* self = dynamic_cast<Gtk::Widget*>(this);
    if (!self) throw std::logic_error(format("Side-pane widget %s is no widget", title));
    preferences_opener()(*self, *plugin);
}

void WindowSidePaneWidget::set_preferences_opener(std::function<void(Gtk::Widget&, PluginClass&)> opener) {
    preferences_opener() = std::move(opener);
}

Gtk::Popover* WindowSidePaneWidget::get_popover_menu(Gtk::Widget& relative_to) {
    auto* popover = Gtk::manage(new Gtk::Popover(relative_to));
    auto* box = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL));
    popover->add(*box);
    populate_popover_menu(*box);
    if (can_show_plugin_preferences()) {
        auto* button = Gtk::manage(new Gtk::Button(tr("Preferences...")));
        button->set_relief(Gtk::RELIEF_NONE);
        button->signal_clicked().connect([this] {
            // The fault is reported here because an exception should not travel from a signal
            // handler into the toolkit's C code.
            try {
                show_plugin_preferences();
            } catch (...) {
                exception_handler("Exception during plugin preferences");
            }
        });
        box->pack_start(*button, false, true);
    }
    // With neither own items nor preferences there is nothing to show, so the popover is destroyed
    // and callers get null, which attach_popover treats as an unhandled click.
    if (box->get_children().empty()) {
        delete popover;
        return nullptr;
    }
    // Only buttons placed directly in the box close the popover; nested ones must do so
    // themselves. Handlers run in the order they were connected, so the preferences handler runs
    // before its button closes the popover.
    for (Gtk::Widget* child : box->get_children())
        if (auto* button = dynamic_cast<Gtk::Button*>(child))
            button->signal_clicked().connect([popover] { popover->popdown(); });
    return popover;
}

// Refusing is the default: update_topbar then destroys the offered button and keeps the title bar.
// An override that returns true must have placed the button, since the pane does not keep hold of
// it.
bool WindowSidePaneWidget::set_embeded_closebutton(Gtk::Button*) { return false; }

void WindowSidePaneWidget::set_orientation(Gtk::Orientation) {}

// ---- UIStateProperty -------------------------------------------------------------

UIStateProperty::UIStateProperty(const std::shared_ptr<ConfigDict>& section, std::string key, Value default_value,
                                 ConfigCheck check)
    : section_(section), key_(std::move(key)), default_(std::move(default_value)), check_(std::move(check)) {}

// section_ refers to the owner's shared pointer, so a property may be constructed before the
// section is assigned, but the pointer must outlive the property. The null test therefore happens
// at each access, and the key is defined only if the section does not know it yet.
ConfigDict& UIStateProperty::section() const {
    if (!section_) throw std::logic_error(format("No state section for %s", key_));
    if (!section_->definition(key_)) section_->setdefault(key_, default_, check_);
    return *section_;
}

Value UIStateProperty::get() const { return section().get(key_); }

void UIStateProperty::set(const Value& value) { section().set(key_, value); }

// ---- WindowSidePane --------------------------------------------------------------

WindowSidePane::WindowSidePane(std::string key) : Gtk::Box(Gtk::ORIENTATION_VERTICAL), key_(std::move(key)) {
    set_name("quenzo-sidepane");
    // The label is a placeholder and the close button is packed at the end. update_topbar relies
    // on that button being the last child and on notebook_close_ being set, so it is called last.
    topbar_.pack_start(*Gtk::manage(new Gtk::Label()), true, true);
    topbar_.pack_end(*make_close_button(), false, true);
    pack_start(topbar_, false, true);
    notebook_.set_show_border(false);
    notebook_close_ = make_close_button();
    // The arrow image is made visible now, because update_topbar later toggles only the button
    // itself.
    notebook_close_->show_all();
    notebook_.set_action_widget(notebook_close_, Gtk::PACK_END);
    pack_start(notebook_, true, true);
    update_topbar();
}

Gtk::Button* WindowSidePane::make_close_button() {
    auto* button = Gtk::manage(new Gtk::Button());
    button->set_relief(Gtk::RELIEF_NONE);
    button->set_halign(Gtk::ALIGN_CENTER);
    button->set_valign(Gtk::ALIGN_CENTER);
    auto* arrow = Gtk::manage(new Gtk::Image());
    arrow->set_from_icon_name(arrow_icon(key_), Gtk::ICON_SIZE_MENU);
    button->add(*arrow);
    // The arrow alone says nothing to a screen reader.
    button->set_tooltip_text(tr("Hide Pane"));
    name_after_tooltip(*button);
    button->signal_clicked().connect([this] { signal_close_.emit(); });
    return button;
}

bool WindowSidePane::on_key_press_event(GdkEventKey* event) {
    // Key events climb from the focused widget through its parents, so Escape arrives here only if
    // nothing inside the pane used it first.
    if (event->keyval == GDK_KEY_Escape) {
        signal_close_.emit();
        return true;
    }
    return Gtk::Box::on_key_press_event(event);
}

void WindowSidePane::attach_popover(Gtk::Widget& holder, WindowSidePaneWidget& widget) {
    holder.add_events(Gdk::BUTTON_PRESS_MASK);
    // Connecting with false runs this before the default handler. Left clicks and the extra events
    // of a double click return false and go on to the notebook, so switching and dragging tabs
    // still work. The handler keeps a reference to the widget, so the holder must not outlive it.
    holder.signal_button_press_event().connect(
        [&holder, &widget](GdkEventButton* event) {
            if (event->type != GDK_BUTTON_PRESS || event->button != 3) return false;
            Gtk::Popover* popover = widget.get_popover_menu(holder);
            if (!popover) return false;
            Gdk::Rectangle rect(int(event->x), int(event->y), 1, 1);
            popover->set_pointing_to(rect);
            popover->set_position(Gtk::POS_BOTTOM);
            popover->show_all();
            popover->popup();
            return true;
        },
        false);
}

void WindowSidePane::add_sidepane_widget(const std::string& key, Gtk::Widget& widget) {
    // The checks come before any change, so a rejected widget leaves the pane as it was.
    WindowSidePaneWidget* sidepane_widget = as_sidepane_widget(&widget);
    if (!sidepane_widget) throw std::logic_error("Not a side pane widget");
    if (sidepane_widget->title.empty()) throw std::logic_error("A side pane widget needs a title");
    sidepane_widget->set_orientation(key_ == TOP_PANE || key_ == BOTTOM_PANE ? Gtk::ORIENTATION_HORIZONTAL
                                                                            : Gtk::ORIENTATION_VERTICAL);
    // Must be set before append_page: that call emits the page-added signal, and a strip
    // rebuilding in response copies tab_key into its button.
    sidepane_widget->tab_key = key;
    name_lists_after(widget, sidepane_widget->title);
    // A label has no window of its own to receive button presses; the event box supplies one for
    // the right click.
    auto* tab = Gtk::manage(new Gtk::EventBox());
    tab->add(*sidepane_widget->get_title_label());
    tab->show_all();
    attach_popover(*tab, *sidepane_widget);
    notebook_.append_page(widget, *tab);
    notebook_.set_tab_reorderable(widget, true);
    update_topbar();
}

bool WindowSidePane::remove_sidepane_widget(Gtk::Widget& widget) {
    if (notebook_.page_num(widget) < 0) return false;
    notebook_.remove_page(widget);
    // Also discards the title bar's holder, whose click handler refers to the removed widget.
    update_topbar();
    return true;
}

void WindowSidePane::grab_focus() {
    if (is_empty()) return;
    if (notebook_.get_current_page() < 0) notebook_.set_current_page(0);
    // Focus goes to the first widget inside the page that accepts it, as if the user had tabbed
    // in.
    if (Gtk::Widget* page = notebook_.get_nth_page(notebook_.get_current_page())) page->child_focus(Gtk::DIR_TAB_FORWARD);
}

Gtk::Widget* WindowSidePane::page_for_key(const std::string& key) {
    for (int i = 0; i < notebook_.get_n_pages(); ++i) {
        Gtk::Widget* page = notebook_.get_nth_page(i);
        if (auto* widget = as_sidepane_widget(page); widget && widget->tab_key == key) return page;
    }
    return nullptr;
}

std::vector<std::string> WindowSidePane::get_ordering() {
    std::vector<std::string> keys;
    for (int i = 0; i < notebook_.get_n_pages(); ++i)
        if (auto* widget = as_sidepane_widget(notebook_.get_nth_page(i))) keys.push_back(widget->tab_key);
    return keys;
}

void WindowSidePane::set_ordering(const std::vector<std::string>& keys) {
    // The position advances only when a page is found. With pages A, B, C and keys C, X, A, C goes
    // to 0, X is skipped and A goes to 1, giving C, A, B.
    int position = 0;
    for (const std::string& key : keys)
        if (Gtk::Widget* page = page_for_key(key)) notebook_.reorder_child(*page, position++);
}

void WindowSidePane::update_topbar() {
    // Children packed at the start are listed before those packed at the end, so the last one is
    // the close button, which must survive each change of label.
    Gtk::Widget* topbar_close = topbar_.get_children().empty() ? nullptr : topbar_.get_children().back();
    const auto set_topbar_label = [&](Gtk::Widget& label) {
        destroy_children(topbar_, topbar_close);
        topbar_.pack_start(label, true, true);
        topbar_.reorder_child(label, 0);
        label.show_all();
    };
    const auto show_topbar = [this](bool show) {
        // show_all does nothing on a widget marked no-show-all, so the mark is cleared before
        // showing. While the bar is hidden the mark stays set, so that show_all on the whole pane
        // does not bring it back.
        topbar_.set_no_show_all(!show);
        if (show) topbar_.show_all();
        else topbar_.hide();
    };
    // Every page gives back an embedded button before the count is looked at. Otherwise a widget
    // that was alone would keep its button beside the tab row's when a second page arrives.
    for (int i = 0; i < notebook_.get_n_pages(); ++i)
        if (auto* widget = as_sidepane_widget(notebook_.get_nth_page(i))) widget->set_embeded_closebutton(nullptr);

    const int n = notebook_.get_n_pages();
    notebook_.set_show_tabs(n > 1);
    // The tab row's own close button takes over from two pages on, with the same no-show-all guard
    // as the title bar.
    notebook_close_->set_no_show_all(n <= 1);
    notebook_close_->set_visible(n > 1);
    if (n == 0) {
        set_topbar_label(*Gtk::manage(new Gtk::Label()));
        show_topbar(true);
    } else if (n == 1) {
        auto* widget = as_sidepane_widget(notebook_.get_nth_page(0));
        auto* holder = Gtk::manage(new Gtk::EventBox());
        Gtk::Label* label = widget->get_title_label();
        label->set_xalign(0.03);
        label->set_yalign(0.5);
        holder->add(*label);
        attach_popover(*holder, *widget);
        set_topbar_label(*holder);
        Gtk::Button* button = make_close_button();
        // If the widget places the button, its own header replaces the title bar. If not, the
        // button was never given a parent and has to be deleted here.
        if (widget->set_embeded_closebutton(button)) {
            show_topbar(false);
        } else {
            delete button;
            show_topbar(true);
        }
    } else {
        set_topbar_label(*Gtk::manage(new Gtk::Label()));
        show_topbar(false);
    }
}

// ---- Minimized strips ------------------------------------------------------------

MinimizedTabs::MinimizedTabs(WindowSidePane& sidepane, int angle)
    : Gtk::Box(angle == 0 ? Gtk::ORIENTATION_HORIZONTAL : Gtk::ORIENTATION_VERTICAL, angle == 0 ? 0 : 12),
      sidepane_(sidepane),
      angle_(angle) {
    if (angle != 0 && angle != 90 && angle != 270) throw std::logic_error(format("Invalid angle: %i", angle));
    Gtk::Notebook& notebook = sidepane.notebook();
    // The page signals pass the page and its number, which rebuild does not take, hence the two
    // hides. mem_fun on a widget disconnects by itself when the strip is destroyed.
    notebook.signal_page_added().connect(sigc::hide(sigc::hide(sigc::mem_fun(*this, &MinimizedTabs::rebuild))));
    notebook.signal_page_removed().connect(sigc::hide(sigc::hide(sigc::mem_fun(*this, &MinimizedTabs::rebuild))));
    notebook.signal_page_reordered().connect(sigc::hide(sigc::hide(sigc::mem_fun(*this, &MinimizedTabs::rebuild))));
    rebuild();
}

void MinimizedTabs::set_statusbar_style(bool statusbar_style) {
    statusbar_style_ = statusbar_style;
    rebuild();
}

void MinimizedTabs::rebuild() {
    // Starts from nothing each time. Destroying the old labels also clears their entries in the
    // widgets' label lists.
    destroy_children(*this);
    if (angle_ != 0) pack_start(*Gtk::manage(new Gtk::Label(" ")), false, false);
    std::vector<WindowSidePaneWidget*> pages;
    Gtk::Notebook& notebook = sidepane_.notebook();
    for (int i = 0; i < notebook.get_n_pages(); ++i)
        if (auto* widget = as_sidepane_widget(notebook.get_nth_page(i))) pages.push_back(widget);
    // Text turned by 90 degrees reads from bottom to top, so the first tab belongs at the bottom:
    // pages Index, Tags are packed as Tags, Index.
    if (angle_ == 90) std::reverse(pages.begin(), pages.end());
    for (WindowSidePaneWidget* widget : pages) {
        auto* button = Gtk::manage(new Gtk::Button());
        // Being a title label, it follows set_info, so a changing count appears in the strip
        // without a rebuild.
        Gtk::Label* label = widget->get_title_label();
        button->add(*label);
        if (statusbar_style_)
            button_set_statusbar_style(*button);
        else
            button->set_relief(Gtk::RELIEF_NONE);
        // The key is copied into the handler, so a click does not reach back into the pane widget.
        const std::string key = widget->tab_key;
        button->signal_clicked().connect([this, key] { signal_clicked_.emit(key); });
        if (angle_ != 0) {
            label->set_angle(angle_);
        } else {
            auto* separator = Gtk::manage(new Gtk::Separator(Gtk::ORIENTATION_VERTICAL));
            pack_start(*separator, false, false);
            separator->show();
        }
        pack_start(*button, false, false);
        // New widgets start hidden, and a rebuild often happens when the strip is already on
        // screen, so the button is shown here.
        button->show_all();
    }
}

}  // namespace quenzo::gui
