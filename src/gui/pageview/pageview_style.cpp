// The page view's preferences ("PageView" section of the preferences
// file), the style file "style.conf" and zoom. The keys and the reading of
// both files live in pageviewstyle.h; here the view follows them.

#include "gui/actionextension.h"
#include "gui/pageview/pageview.h"
#include "gui/pageview/pageviewstyle.h"

namespace quenzo::gui {

void PageView::define_preferences() { define_pageview_preferences(*preferences_); }

void PageView::on_preferences_changed() {
    textview_.preferences() = textview_preferences_from_config(*preferences_);
    update_cursor_visible();
    set_edit_bar_wish(preference_bool("show_edit_bar", os_default_headerbar));
    set_link_label_enabled(preference_bool("show_link_label", true));
}

void PageView::on_text_style_changed() { apply_text_style(*text_style_, textview_); }

void PageView::zoom_in() { zoom_editor_font(*text_style_, textview_, 1); }
void PageView::zoom_out() { zoom_editor_font(*text_style_, textview_, -1); }
void PageView::zoom_reset() { reset_editor_font_zoom(*text_style_, textview_); }

}  // namespace quenzo::gui
