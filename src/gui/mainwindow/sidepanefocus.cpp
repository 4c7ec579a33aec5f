/*
 * Moves the keyboard focus between the page's text and the side panes, and keeps the toggle action
 * in step with whether any pane is visible. Panes opened by key_toggle() are marked with
 * autoclose_, and focus_changed() hides them once the text has the focus again. toggle() shows or
 * hides the panes, and blocked_ silences the signal handler meanwhile.
 */
#include "gui/mainwindow/sidepanefocus.h"

#include "base/errors_report.h"
#include "gui/actions.h"
#include "gui/pageview/pageview.h"
#include "gui/window.h"

namespace quenzo::gui {

namespace {

constexpr const char* toggle_panes_name = "toggle_panes";

// The widget that holds the page's text, for focus decisions.
Gtk::Widget* pageview_textview(PageView& view) { return &view.textview(); }

}  // namespace

SidePaneFocus::SidePaneFocus(Window& window, std::function<PageView*()> pageview)
    : window_(window), pageview_(std::move(pageview)) {
    pane_state_connection_ = window_.signal_pane_state_changed().connect(
        [this](const std::string&, bool, const std::optional<std::string>&) {
            // Changes made by toggle() itself are skipped, as reacting to them would call the
            // action again from inside its own work.
            if (blocked_ || !window_.actiongroup()) return;
            bool visible = !window_.get_visible_panes().empty();
            auto& toggle = get_toggle_action(window_, toggle_panes_name);
            // Called only on a difference: closing one of two visible panes leaves the action
            // alone, closing the last switches it off.
            if (toggle.get_active() != visible) toggle.call(visible);
        });
}

// The handler captures this object, so it must not outlive it.
SidePaneFocus::~SidePaneFocus() { pane_state_connection_.disconnect(); }

void SidePaneFocus::toggle(bool show) {
    blocked_ = true;
    window_.toggle_panes(show);
    blocked_ = false;
    if (show)
        window_.focus_sidepane();
    else if (PageView* view = pageview_())
        view->grab_focus();
    // Any explicit show or hide ends the automatic closing.
    autoclose_ = false;
    window_.save_uistate();
}

void SidePaneFocus::focus_changed(Gtk::Widget* focus) {
    if (!autoclose_ || !focus) return;
    PageView* view = pageview_();
    if (view && focus == pageview_textview(*view)) {
        // Hiding the panes gives the page the focus again.
        autoclose_ = false;
        get_toggle_action(window_, toggle_panes_name).call(false);
    }
}

bool SidePaneFocus::key_toggle() {
    auto& toggle = get_toggle_action(window_, toggle_panes_name);
    PageView* view = pageview_();
    // With panes visible, the key goes from the text to the panes. From elsewhere it closes panes
    // that the key had opened, and otherwise returns to the text and leaves them open.
    if (!window_.get_visible_panes().empty()) {
        Gtk::Widget* textview = view ? pageview_textview(*view) : nullptr;
        if (textview && textview->has_focus())
            window_.focus_sidepane();
        else if (autoclose_)
            toggle.call(false);
        else if (view)
            view->grab_focus();
    } else {
        toggle.call(true);
        // Set after the call, since toggle() clears the flag.
        autoclose_ = true;
    }
    return true;
}

void SidePaneFocus::bind_keys(const ConfigDict& preferences) {
    // Dropping the old group first keeps repeated calls from piling up bindings, and lets a key
    // switched off in the preferences stop working.
    if (accels_) window_.remove_accel_group(accels_);
    accels_ = Gtk::AccelGroup::create();
    auto bind = [this](Gdk::ModifierType mods) {
        GClosure* closure = g_cclosure_new(G_CALLBACK(+[](GtkAccelGroup*, GObject*, guint, GdkModifierType,
                                                           gpointer self) -> gboolean {
                                               // The callback is called from C code, which a C++
                                               // exception must not pass through.
                                               return guard_callback("Exception during side pane focus", [self] {
                                                   return gboolean(static_cast<SidePaneFocus*>(self)->key_toggle());
                                               });
                                           }),
                                           this, nullptr);
        gtk_accel_group_connect(accels_->gobj(), GDK_KEY_space, GdkModifierType(mods), GTK_ACCEL_VISIBLE, closure);
    };
    // Both keys may be bound at once; with neither set, the group stays empty.
    if (preferences.get("toggle_on_altspace", false).as_bool()) bind(Gdk::MOD1_MASK);
    if (preferences.get("toggle_on_ctrlspace", false).as_bool()) bind(primary_modifier_mask());
    window_.add_accel_group(accels_);
}

}  // namespace quenzo::gui
