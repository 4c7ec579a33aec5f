// The page view's actions: their declarations (labels, accelerators,
// icons, menu hints), and the editing, clipboard, checkbox, format and
// find actions. Clipboard and editing actions emit the text view's own
// key-binding signals, so that they do exactly what the keys do.

#include <gtk/gtk.h>

#include <stdexcept>

#include "gui/pageview/pageview.h"
#include "gui/pageview/textbufferlist.h"
#include "gui/pageview/undostack.h"

namespace quenzo::gui {

// Binds action names to PageView methods in one table, with labels, keys, icons and menu hints,
// and carries out the editing, checkbox, format and find actions. An action here emits a signal on
// the text view, calls into the text buffer, or hands over to the find bar. Methods that work on
// the buffer fetch it through textbuffer() on each call and do nothing when there is none. The
// find methods use find_bar_ without a test, so it must be set before they run.
const ActionTable& PageView::class_action_table() {
    using P = PageView;
    // Accelerators are made by plain concatenation: the modifier string first, then an optional
    // shift part, then the key. The local is needed only while the table is first built.
    const std::string primary = PRIMARY_MODIFIER_STRING;
    // A function-local static is built on the first call and lives until the program ends, so a
    // reference to it stays valid. The static_casts pick the overload without arguments where a
    // method such as show_find also has one that takes arguments. Designated initializers must
    // follow the order in which the fields are declared, which is why alt_accelerator stands after
    // menuhints. The format names also matter to do_toggle_format_action, which relies on their
    // prefixes.
    static const ActionTable table(
        "PageView",
        {
            // Page and editing.
            action("save_page", &P::save_page, {.label = "_Save", .accelerator = primary + "S", .menuhints = "edit"}),
            action("reload_page", &P::reload_page, {.label = "_Reload", .accelerator = primary + "R"}),
            action("undo", &P::undo, {.label = "_Undo", .accelerator = primary + "Z", .menuhints = "edit"}),
            action("redo", &P::redo,
                   {.label = "_Redo",
                    .accelerator = primary + "<shift>Z",
                    .menuhints = "edit",
                    .alt_accelerator = primary + "Y"}),
            action("cut", &P::cut, {.label = "Cu_t", .accelerator = primary + "X", .menuhints = "edit"}),
            action("copy", &P::copy, {.label = "_Copy", .accelerator = primary + "C", .menuhints = "edit"}),
            action("paste", &P::paste, {.label = "_Paste", .accelerator = primary + "V", .menuhints = "edit"}),
            action("delete", &P::delete_, {.label = "_Delete", .menuhints = "edit"}),
            action("copy_current_line", &P::copy_current_line,
                   {.label = "Copy Line", .accelerator = primary + "<Shift>C", .menuhints = "edit"}),
            action("cut_current_line", &P::cut_current_line,
                   {.label = "Cut Line", .accelerator = primary + "<Shift>X", .menuhints = "edit"}),
            action("edit_object", static_cast<void (P::*)()>(&P::edit_object),
                   {.label = "_Edit Link or Object...", .accelerator = primary + "E", .menuhints = "edit"}),
            action("remove_link", static_cast<void (P::*)()>(&P::remove_link),
                   {.label = "_Remove Link", .menuhints = "edit"}),
            action("move_text", &P::move_text, {.label = "Move Selected Text..."}),
            action("clear_formatting", &P::clear_formatting,
                   {.label = "_Clear Formatting",
                    .accelerator = primary + "9",
                    .icon = "edit-clear-all-symbolic",
                    .menuhints = "edit"}),
            action("clear_heading_format", &P::clear_heading_format,
                   {.label = "_Remove Heading", .accelerator = primary + "7", .menuhints = "edit"}),
            // Checkboxes and lists.
            action("uncheck_checkbox", &P::uncheck_checkbox,
                   {.label = "Un-check Checkbox", .verb_icon = std::string(STOCK_UNCHECKED_BOX), .menuhints = "edit"}),
            action("toggle_checkbox", &P::toggle_checkbox,
                   {.label = "Toggle Checkbox 'V'",
                    .accelerator = "F12",
                    .verb_icon = std::string(STOCK_CHECKED_BOX),
                    .menuhints = "edit"}),
            action("xtoggle_checkbox", &P::xtoggle_checkbox,
                   {.label = "Toggle Checkbox 'X'",
                    .accelerator = "<shift>F12",
                    .verb_icon = std::string(STOCK_XCHECKED_BOX),
                    .menuhints = "edit"}),
            action("migrate_checkbox", &P::migrate_checkbox,
                   {.label = "Toggle Checkbox '>'", .verb_icon = std::string(STOCK_MIGRATED_BOX), .menuhints = "edit"}),
            action("transmigrate_checkbox", &P::transmigrate_checkbox,
                   {.label = "Toggle Checkbox '<'",
                    .verb_icon = std::string(STOCK_TRANSMIGRATED_BOX),
                    .menuhints = "edit"}),
            action("apply_format_bullet_list", &P::apply_format_bullet_list,
                   {.label = "Bulle_t List", .menuhints = "edit"}),
            action("apply_format_numbered_list", &P::apply_format_numbered_list,
                   {.label = "_Numbered List", .menuhints = "edit"}),
            action("apply_format_checkbox_list", &P::apply_format_checkbox_list,
                   {.label = "Checkbo_x List", .menuhints = "edit"}),
            action("clear_list_format", &P::clear_list_format, {.label = "_Remove List", .menuhints = "edit"}),
            // Insert.
            action("insert_date", &P::insert_date,
                   {.label = "Date and Time...", .accelerator = primary + "D", .menuhints = "insert"}),
            action("insert_line", &P::insert_line, {.label = "Horizontal _Line", .menuhints = "insert"}),
            action("show_insert_image", static_cast<void (P::*)()>(&P::show_insert_image),
                   {.label = "_Image...", .menuhints = "insert"}),
            action("attach_file", static_cast<void (P::*)()>(&P::attach_file),
                   {.label = "_Attachment...", .icon = "quenzo-attachment", .menuhints = "insert"}),
            action("insert_text_from_file", &P::insert_text_from_file,
                   {.label = "Text From _File...", .menuhints = "insert"}),
            action("insert_link", &P::insert_link,
                   {.label = "_Link...", .accelerator = primary + "L", .icon = "quenzo-link", .menuhints = "insert"}),
            action("insert_bullet_list", &P::insert_bullet_list, {.label = "Bulle_t List", .menuhints = "insert"}),
            action("insert_numbered_list", &P::insert_numbered_list,
                   {.label = "_Numbered List", .menuhints = "insert"}),
            action("insert_checkbox_list", &P::insert_checkbox_list,
                   {.label = "Checkbo_x List", .menuhints = "insert"}),
            action("open_file_templates_folder", &P::open_file_templates_folder, {.label = "File _Templates..."}),
            // Find and view.
            action("show_find", static_cast<void (P::*)()>(&P::show_find),
                   {.label = "_Find...", .accelerator = primary + "F", .alt_accelerator = primary + "F3"}),
            action("find_next", &P::find_next,
                   {.label = "Find Ne_xt", .accelerator = primary + "G", .alt_accelerator = "F3"}),
            action("find_previous", &P::find_previous,
                   {.label = "Find Pre_vious", .accelerator = primary + "<shift>G", .alt_accelerator = "<shift>F3"}),
            action("show_find_and_replace", static_cast<void (P::*)()>(&P::show_find_and_replace),
                   {.label = "_Replace...", .accelerator = primary + "H", .menuhints = "edit"}),
            action("show_word_count", &P::show_word_count, {.label = "Word Count..."}),
            action("zoom_in", &P::zoom_in,
                   {.label = "_Zoom In", .accelerator = primary + "plus", .alt_accelerator = primary + "equal"}),
            action("zoom_out", &P::zoom_out, {.label = "Zoom _Out", .accelerator = primary + "minus"}),
            action("zoom_reset", &P::zoom_reset, {.label = "_Normal Size", .accelerator = primary + "0"}),
            // Formats.
            action("apply_format_h1", &P::apply_format_h1,
                   {.label = "Heading _1", .accelerator = primary + "1", .menuhints = "edit"}),
            action("apply_format_h2", &P::apply_format_h2,
                   {.label = "Heading _2", .accelerator = primary + "2", .menuhints = "edit"}),
            action("apply_format_h3", &P::apply_format_h3,
                   {.label = "Heading _3", .accelerator = primary + "3", .menuhints = "edit"}),
            action("apply_format_h4", &P::apply_format_h4,
                   {.label = "Heading _4", .accelerator = primary + "4", .menuhints = "edit"}),
            action("apply_format_h5", &P::apply_format_h5,
                   {.label = "Heading _5", .accelerator = primary + "5", .menuhints = "edit"}),
            action("apply_format_strong", &P::apply_format_strong,
                   {.label = "_Strong", .accelerator = primary + "B", .menuhints = "edit"}),
            action("apply_format_emphasis", &P::apply_format_emphasis,
                   {.label = "_Emphasis", .accelerator = primary + "I", .menuhints = "edit"}),
            action("apply_format_mark", &P::apply_format_mark,
                   {.label = "_Mark", .accelerator = primary + "U", .menuhints = "edit"}),
            action("apply_format_strike", &P::apply_format_strike,
                   {.label = "_Strike", .accelerator = primary + "K", .menuhints = "edit"}),
            action("apply_format_sub", &P::apply_format_sub,
                   {.label = "_Subscript", .accelerator = primary + "<Shift>b", .menuhints = "edit"}),
            action("apply_format_sup", &P::apply_format_sup,
                   {.label = "_Superscript", .accelerator = primary + "<Shift>p", .menuhints = "edit"}),
            action("apply_format_code", &P::apply_format_code,
                   {.label = "_Verbatim", .accelerator = primary + "T", .menuhints = "edit"}),
            // Format toggles.
            toggle_action("toggle_format_strong", &P::toggle_format_strong,
                          {.label = "_Strong", .verb_icon = "format-text-bold-symbolic", .menuhints = "edit"}),
            toggle_action("toggle_format_emphasis", &P::toggle_format_emphasis,
                          {.label = "_Emphasis", .verb_icon = "format-text-italic-symbolic", .menuhints = "edit"}),
            toggle_action("toggle_format_mark", &P::toggle_format_mark,
                          {.label = "_Mark", .verb_icon = "format-text-underline-symbolic", .menuhints = "edit"}),
            toggle_action("toggle_format_strike", &P::toggle_format_strike,
                          {.label = "_Strike", .verb_icon = "format-text-strikethrough-symbolic", .menuhints = "edit"}),
            toggle_action("toggle_format_code", &P::toggle_format_code,
                          {.label = "_Verbatim", .verb_icon = "format-text-code-symbolic", .menuhints = "edit"}),
            toggle_action(
                "toggle_format_sup", &P::toggle_format_sup,
                {.label = "Su_perscript", .verb_icon = "format-text-superscript-symbolic", .menuhints = "edit"}),
            toggle_action("toggle_format_sub", &P::toggle_format_sub,
                          {.label = "Su_bscript", .verb_icon = "format-text-subscript-symbolic", .menuhints = "edit"}),
        });
    return table;
}

// --- Editing --------------------------------------------------------------------------------

void PageView::undo() {
    // Declaring the buffer in the condition tests it and keeps the handle for the whole block;
    // without a buffer nothing is undone or scrolled.
    if (auto buffer = textbuffer()) {
        buffer->undostack().undo();
        // Runs after the undo, because the step may change text outside the visible area and leave
        // the cursor there. The same order holds in redo().
        scroll_cursor_on_screen();
    }
}

void PageView::redo() {
    if (auto buffer = textbuffer()) {
        buffer->undostack().redo();
        scroll_cursor_on_screen();
    }
}

// g_signal_emit_by_name is a C function and needs the widget's C object. Nothing follows the
// signal name because cut-clipboard takes no arguments, and the same goes for copy and paste.
void PageView::cut() { g_signal_emit_by_name(textview_.gobj(), "cut-clipboard"); }
void PageView::copy() { g_signal_emit_by_name(textview_.gobj(), "copy-clipboard"); }
void PageView::paste() { g_signal_emit_by_name(textview_.gobj(), "paste-clipboard"); }
// The values after the name are C varargs, which the compiler does not check against the signal,
// so they must stay a GtkDeleteType and an int. GTK's handler deletes a selection as a whole;
// without one, a count of 1 removes the character after the cursor, where -1 would remove the one
// before.
void PageView::delete_() { g_signal_emit_by_name(textview_.gobj(), "delete-from-cursor", GTK_DELETE_CHARS, 1); }

void PageView::clear_formatting() {
    // The autoselect preference is read at the time of the action and handed to the buffer as an
    // argument, as toggle_format() does too.
    if (auto buffer = textbuffer()) buffer->clear_formatting_interactive(preference_bool("autoselect", true));
}

void PageView::clear_heading_format() {
    if (auto buffer = textbuffer()) buffer->clear_heading_format_interactive();
}

// --- Checkboxes -----------------------------------------------------------------------------

namespace {

// Shared body of the five checkbox actions, which differ only in the state they name. It is a free
// function and so reaches the view through its public methods.
void toggle_checkboxes(PageView& view, const char* state) {
    auto buffer = view.textbuffer();
    if (!buffer) return;
    CheckboxPreferences preferences{.cycle_checkbox_type = view.preference_bool("cycle_checkbox_type", true),
                                    .recursive_checklist = view.preference_bool("recursive_checklist", false)};
    // The arrow operator yields the raw pointer inside the handle, and the star makes it a
    // reference. The named local holds on to its handle until the call returns.
    toggle_checkbox_interactive(*buffer.operator->(), preferences, std::nullopt, std::string(state));
}

}  // namespace

// The state is passed as a name, not as a symbol; unchecked-box is also the string that the
// checkbox list commands pass as their bullet.
void PageView::uncheck_checkbox() { toggle_checkboxes(*this, "unchecked-box"); }
void PageView::toggle_checkbox() { toggle_checkboxes(*this, "checked-box"); }
void PageView::xtoggle_checkbox() { toggle_checkboxes(*this, "xchecked-box"); }
// This is the '>' box of the menu label, and transmigrate_checkbox is '<'. The strings must stay
// in step with the labels and icons in the table.
void PageView::migrate_checkbox() { toggle_checkboxes(*this, "migrated-box"); }
void PageView::transmigrate_checkbox() { toggle_checkboxes(*this, "transmigrated-box"); }

// --- Formats --------------------------------------------------------------------------------

void PageView::toggle_format(const std::string& name) {
    // The name is passed on unchecked, so callers must give one that the buffer knows as a format,
    // such as strong.
    if (auto buffer = textbuffer())
        buffer->toggle_format_tag_by_name_interactive(name, preference_bool("autoselect", true));
}

// Turns an action name into a format name by cutting off its prefix. For toggle_format_strong the
// first prefix does not match, the second does with its 14 characters, and strong is left;
// apply_format_h1 loses 13 characters and gives h1. The apply and toggle forms of a name therefore
// end in the same toggle_format() call.
void PageView::do_toggle_format_action(const std::string& action_name) {
    for (std::string_view prefix : {"apply_format_", "toggle_format_"}) {
        if (action_name.starts_with(prefix)) {
            // The rest is taken as a format without a further test. List actions share the
            // apply_format_ prefix but are bound to methods of their own, so their names do not
            // belong here: apply_format_bullet_list would give bullet_list.
            toggle_format(action_name.substr(prefix.size()));
            return;
        }
    }
    // Reached only when neither prefix fits. Callers must pass a name with one of the two
    // prefixes, so anything else is a programming error and throws.
    throw std::logic_error("BUG: don't known this action");
}

// --- Find -----------------------------------------------------------------------------------

void PageView::show_find() { show_find(std::nullopt, false); }

// A given query is searched at once, while without one the bar is only filled from the selection
// and shown. The highlight flag has an effect in the first case alone.
void PageView::show_find(const std::optional<FindQuery>& query, bool highlight) {
    if (query) {
        find_bar_->show_bar();
        find_bar_->find(*query, highlight);
    } else {
        // The returned bool is not needed: when the basic bar gives false, it opens with the text
        // it had before.
        find_bar_->set_query_from_selection();
        find_bar_->show_bar();
    }
    find_bar_->grab_focus();
}

void PageView::find_next() {
    // A hidden bar is only shown, without a search and without taking focus, so the first F3
    // brings the bar up and the next one looks for a match.
    if (!find_bar_->widget().get_visible())
        find_bar_->show_bar();
    else
        find_bar_->find_next();
}

// Differs from find_next() in that showing the bar and searching happen in one call. For a bar
// already visible, show_bar() of the basic bar returns at once.
void PageView::find_previous() {
    find_bar_->show_bar();
    find_bar_->find_previous();
}

void PageView::hide_find() {
    find_bar_->hide_bar();
    // Puts the keyboard back into the text whatever the bar does itself. The basic bar already
    // does so when it hides, and a second grab changes nothing.
    textview_.grab_focus();
}

}  // namespace quenzo::gui
