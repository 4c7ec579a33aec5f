// The page view's preferences ("PageView" section of the preferences
// file): their definitions, and the one place that reads them into the
// view. The style file and zoom are not applied yet.

#include "config/definitions.h"
#include "formats/registry.h"
#include "gui/actionextension.h"
#include "gui/pageview/pageview.h"

namespace quenzo::gui {

// Declares the view's preference keys with their types and defaults, and copies the values into
// the objects that act on them. The definitions go into the same preferences_ section that
// on_preferences_changed reads, partly into the text view's own preferences struct and partly into
// the edit bar and link label settings. The copy formats on offer come from the list of text
// formats, so a format added there becomes a choice too.
void PageView::define_preferences() {
    ValueList copy_formats;
    // A choice is a two-part list, the format name first and its label second; the default "plain"
    // is such a name.
    for (const auto& [name, label] : list_formats(TEXT_FORMAT))
        copy_formats.push_back(Value(ValueList{Value(name), Value(label)}));
    auto boolean = [](bool value) { return std::make_shared<Boolean>(Value(value)); };
    preferences_->define({
        {"show_edit_bar", boolean(os_default_headerbar)},
        {"follow_on_enter", boolean(true)},
        {"show_link_label", boolean(true)},
        {"read_only_cursor", boolean(false)},
        {"autolink_camelcase", boolean(true)},
        {"autolink_page", boolean(true)},
        {"autolink_anchor", boolean(true)},
        {"autolink_interwiki", boolean(true)},
        {"autolink_files", boolean(true)},
        {"autoselect", boolean(true)},
        {"unindent_on_backspace", boolean(true)},
        {"cycle_checkbox_type", boolean(true)},
        {"recursive_indentlist", boolean(true)},
        {"recursive_checklist", boolean(false)},
        {"auto_reformat", boolean(false)},
        {"copy_format", std::make_shared<Choice>(Value("plain"), copy_formats)},
        {"file_templates_folder", std::make_shared<String>(Value("~/Templates"))},
    });
}

// Each fallback here equals the default given in define_preferences; change the two together, or a
// missing key and a defined one would give different behaviour.
void PageView::on_preferences_changed() {
    const ConfigDict& p = *preferences_;
    TextViewPreferences& view = textview_.preferences();
    view.follow_on_enter = preference_bool("follow_on_enter", true);
    view.unindent_on_backspace = preference_bool("unindent_on_backspace", true);
    view.recursive_indentlist = preference_bool("recursive_indentlist", true);
    view.recursive_checklist = preference_bool("recursive_checklist", false);
    view.cycle_checkbox_type = preference_bool("cycle_checkbox_type", true);
    // A value that is no string counts as "plain" and is not converted.
    Value copy_format = p.get("copy_format", Value("plain"));
    view.copy_format = copy_format.is_string() ? copy_format.as_string() : "plain";
    view.autoformat = AutoFormatPreferences::from_config(p);
    update_cursor_visible();
    set_edit_bar_wish(preference_bool("show_edit_bar", os_default_headerbar));
    set_link_label_enabled(preference_bool("show_link_label", true));
}

void PageView::on_text_style_changed() {}

void PageView::zoom_in() {}
void PageView::zoom_out() {}
void PageView::zoom_reset() {}

}  // namespace quenzo::gui
