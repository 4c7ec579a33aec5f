/*
 * Connects two surfaces, an action bar and a find-and-replace dialog, to the find interface of a
 * text view's buffer; both are built on one shared set of entry, option boxes and buttons. A
 * change of the text or a match option builds a FindQuery, runs it on the buffer, then sets the
 * entry's valid state and the buttons by the result and scrolls to a match. No match position is
 * kept here: next, previous and replace go on from the cursor and the current match in the buffer.
 * The view may be destroyed before these widgets, so operations first check that there still is a
 * buffer.
 */
#include "gui/pageview/findbar.h"

#include <stdexcept>

#include "base/errors_report.h"
#include "base/i18n.h"
#include "base/log.h"
#include "base/strings.h"
#include "gui/pageview/constants.h"
#include "gui/pageview/pageview.h"
#include "gui/pageview/textbuffer.h"

namespace quenzo::gui {

namespace {

const Logger findbar_log("quenzo.gui.pageview.findbar");

// Buttons and option boxes may shrink with the bar: the label ellipsizes
// and its text stays readable in the tooltip.
void make_shrinkable(Gtk::Button& button) {
    // A button whose child is not a label is left as it is. get_text gives the label without its
    // mnemonic mark, so "_Next" becomes the tooltip "Next".
    if (auto* label = dynamic_cast<Gtk::Label*>(button.get_child())) {
        label->set_ellipsize(Pango::ELLIPSIZE_END);
        button.set_tooltip_text(label->get_text());
    }
}

}  // namespace

// ---- FindWidget ---------------------------------------------------------------

FindWidget::FindWidget(TextView& textview)
    : find_entry(InputEntryOptions{.allow_whitespace = true}),
      next_button(tr("_Next"), true),
      previous_button(tr("_Previous"), true),
      case_option_checkbox(tr("Match _case"), true),
      word_option_checkbox(tr("Whole _word"), true),
      regex_option_checkbox(tr("_Regular expression"), true),
      highlight_checkbox(tr("_Highlight"), true),
      textview_(&textview) {
    // Both stay off until on_find_entry_changed has found a match; it is the one place that turns
    // them on.
    next_button.set_sensitive(false);
    previous_button.set_sensitive(false);
    // The handler holds a raw pointer to this widget, so the destructor has to disconnect it if
    // the view lives longer. When the view goes first, both fields are reset before
    // on_textview_destroyed runs: buffer() then gives null, and the destructor has nothing left to
    // disconnect. An exception must not unwind through GTK's C code, hence guard_callback.
    destroy_handler_ = g_signal_connect(textview.gobj(), "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                                             auto* widget = static_cast<FindWidget*>(self);
                                             widget->textview_ = nullptr;
                                             widget->destroy_handler_ = 0;
                                             guard_callback("Exception while closing the find bar",
                                                            [widget] { widget->on_textview_destroyed(); });
                                         }),
                                         this);

    find_entry.signal_changed().connect([this] { on_find_entry_changed(true); });
    // Enter passes false: the current match stays current, so the search steps on to the next one
    // instead of finding the same one again.
    find_entry.signal_activate().connect([this] { on_find_entry_changed(false); });
    for (Gtk::CheckButton* box : {&case_option_checkbox, &word_option_checkbox, &regex_option_checkbox})
        box->signal_toggled().connect([this] { on_find_entry_changed(true); });
    highlight_checkbox.signal_toggled().connect([this] { on_highlight_toggled(); });
    next_button.signal_clicked().connect([this] { find_next(); });
    previous_button.signal_clicked().connect([this] { find_previous(); });
}

FindWidget::~FindWidget() {
    if (textview_ && destroy_handler_) g_signal_handler_disconnect(textview_->gobj(), destroy_handler_);
}

// Null once the view is destroyed; callers check it before they search.
Glib::RefPtr<TextBuffer> FindWidget::buffer() const {
    return textview_ ? textview_->get_textbuffer() : Glib::RefPtr<TextBuffer>();
}

// Throws RegexError when the pattern does not compile. The signal handlers go through
// query_or_log, which turns that into an empty result.
FindQuery FindWidget::get_query() const {
    SearchFlag flags;
    if (case_option_checkbox.get_active()) flags |= SEARCH_CASE_SENSITIVE;
    if (word_option_checkbox.get_active()) flags |= SEARCH_WHOLE_WORD;
    if (regex_option_checkbox.get_active()) flags |= SEARCH_REGEX;
    return FindQuery(find_entry.get_text(), flags);
}

std::optional<FindQuery> FindWidget::query_or_log() const {
    try {
        return get_query();
    } catch (const RegexError& e) {
        // Half-typed patterns are normal: nothing changes until it compiles.
        findbar_log.warning("Invalid find pattern \"%s\": %s", find_entry.get_text(), e.what());
        return std::nullopt;
    }
}

// Each setter that changes something fires its signal and so searches at once. With a new text and
// a changed case option, the first search still runs with the old option; only the last one sees
// the whole query.
void FindWidget::set_query(const FindQuery& query) {
    find_entry.set_text(query.string);
    case_option_checkbox.set_active(query.flags.has(SEARCH_CASE_SENSITIVE));
    word_option_checkbox.set_active(query.flags.has(SEARCH_WHOLE_WORD));
    regex_option_checkbox.set_active(query.flags.has(SEARCH_REGEX));
}

// Without a selection the word at the cursor is selected and taken; false means there was none,
// and the entry keeps its text. Runs of whitespace, line breaks included, become one space: "two\n
// words" is searched as "two words". The option boxes stay as they are.
bool FindWidget::set_query_from_selection() {
    auto buf = buffer();
    if (!buf) return false;
    if (!buf->get_has_selection()) buf->select_word();
    Gtk::TextBuffer::iterator start, end;
    if (!buf->get_selection_bounds(start, end)) return false;
    // get_text leaves out images and objects.
    find_entry.set_text(join(split_whitespace(std::string(buf->get_text(start, end, false))), " "));
    return true;
}

void FindWidget::find(const FindQuery& query, bool highlight) {
    set_query(query);
    highlight_checkbox.set_active(highlight);
    // Needed even after the setters above: when text and options are the same as before, no signal
    // fires and nothing would have been searched.
    on_find_entry_changed(true);
}

void FindWidget::scroll_to_cursor() {
    if (textview_) textview_->scroll_to(textview_->get_buffer()->get_insert(), SCROLL_TO_MARK_MARGIN);
}

void FindWidget::find_next() {
    auto buf = buffer();
    auto query = query_or_log();
    if (!buf || !query) return;
    if (buf->find().find_next(*query)) scroll_to_cursor();
}

void FindWidget::find_previous() {
    auto buf = buffer();
    auto query = query_or_log();
    if (!buf || !query) return;
    if (buf->find().find_previous(*query)) scroll_to_cursor();
}

// With match_at_cursor the current match is dropped first, so a match that starts at the cursor
// counts again. In "abab" with the cursor at 0, typing "a" matches at 0; typing "b" after it must
// match "ab" at 0 again, not move on to 2. A pattern that does not compile returns early and
// leaves marks, buttons and the entry's state untouched.
bool FindWidget::on_find_entry_changed(bool match_at_cursor) {
    auto buf = buffer();
    auto query = query_or_log();
    if (!buf || !query) return false;
    auto& find = buf->find();
    if (match_at_cursor) find.find_clear();
    bool found = false;
    // An empty entry is not a failed search, so it shows as valid, but there is nothing to step to
    // and the buttons go off. The clear matters for Enter, which skipped the one above.
    if (query->empty()) {
        find_entry.set_input_valid(true);
        find.find_clear();
    } else {
        found = find.find_next(*query);
        find_entry.set_input_valid(found);
        // Highlighting comes after find_next, because a find with a query other than the
        // highlighted one clears the marks.
        if (found && highlight_checkbox.get_active()) find.find_highlight_all(*query);
    }
    next_button.set_sensitive(found);
    previous_button.set_sensitive(found);
    if (found) scroll_to_cursor();
    return found;
}

void FindWidget::on_highlight_toggled() {
    auto buf = buffer();
    if (!buf) return;
    if (!highlight_checkbox.get_active()) {
        // FindInterface has no call that drops the highlights alone, so turning them off goes
        // through find_clear.
        buf->find().find_clear();
        return;
    }
    if (auto query = query_or_log()) buf->find().find_highlight_all(*query);
}

// ---- FindBar --------------------------------------------------------------------

FindBar::FindBar(TextView& textview)
    : FindWidget(textview), find_label_(tr("Find") + ": "), close_button_("window-close", false, Gtk::ICON_SIZE_MENU) {
    // The bar fits beside the side panes of a window of the default size:
    // a short entry that grows to its natural width when there is room.
    find_label_.set_ellipsize(Pango::ELLIPSIZE_END);
    find_entry.set_width_chars(8);
    find_entry.set_max_width_chars(24);
    // First, so that a bar cut off at its end still shows how to close it.
    pack_start(close_button_);
    pack_start(find_label_);
    pack_start(find_entry);
    for (Gtk::Button* button : {&previous_button, &next_button}) {
        make_shrinkable(*button);
        pack_start(*button);
    }
    for (Gtk::CheckButton* box :
         {&case_option_checkbox, &word_option_checkbox, &regex_option_checkbox, &highlight_checkbox}) {
        make_shrinkable(*box);
        pack_start(*box);
    }
    close_button_.set_tooltip_text(tr("Close"));
    close_button_.signal_clicked().connect([this] { hide(); });
    // An action bar slides out and is hidden only at the end, with no
    // second "hide": the page view, which shows its edit bar again on
    // "hide", would find the bar still visible. This one hides at once.
    gtk_container_forall(
        GTK_CONTAINER(gobj()),
        +[](GtkWidget* child, gpointer) {
            // The revealer is an internal child of the action bar: gtk_container_forall reaches
            // it, while gtk_container_foreach would pass it over.
            if (GTK_IS_REVEALER(child))
                gtk_revealer_set_transition_type(GTK_REVEALER(child), GTK_REVEALER_TRANSITION_TYPE_NONE);
        },
        nullptr);
    // Keeps a show_all on a parent from opening the bar. show() has to lift this before its own
    // show_all, which would otherwise do nothing, and hide() sets it again.
    set_no_show_all(true);
}

void FindBar::grab_focus() { find_entry.grab_focus(); }

void FindBar::show() {
    if (get_visible()) return;
    set_no_show_all(false);
    show_all();
    // hide() cleared the marks but the entry kept its text, so the search is run again for what is
    // still in it.
    on_find_entry_changed(true);
}

void FindBar::hide() {
    // Calls the base class by name, since a plain hide() here would call itself. The bar is gone
    // before the focus moves back to the text; buffer and view are checked because the view may
    // already be destroyed.
    Gtk::ActionBar::hide();
    set_no_show_all(true);
    if (auto buf = buffer()) buf->find().find_clear();
    if (textview()) textview()->grab_focus();
}

// ---- FindAndReplaceDialog -------------------------------------------------------

FindAndReplaceDialog::FindAndReplaceDialog(Gtk::Widget* parent, TextView& textview)
    : Dialog(parent, tr("Find and Replace"), {.state_name = "FindAndReplaceDialog", .buttons = Gtk::BUTTONS_CLOSE}),
      FindWidget(textview),
      replace_entry(InputEntryOptions{.allow_whitespace = true}),
      bbox(Gtk::ORIENTATION_VERTICAL),
      hbox_(Gtk::ORIENTATION_HORIZONTAL, 12),
      vbox_(Gtk::ORIENTATION_VERTICAL, 5),
      find_label_(tr("Find what") + ": ", Gtk::ALIGN_START),
      replace_label_(tr("Replace with") + ": ", Gtk::ALIGN_START),
      replace_button_(tr("_Replace"), true),
      replace_all_button_(tr("Replace _All"), true) {
    hbox_.set_border_width(12);
    vbox().pack_start(hbox_, true, true);
    // Two columns side by side: vbox_ with the entries and option boxes, bbox with the buttons.
    // The find controls themselves are members of FindWidget and are only placed here.
    hbox_.pack_start(vbox_, true, true);
    vbox_.pack_start(find_label_, false, false);
    vbox_.pack_start(find_entry, false, false);
    for (Gtk::CheckButton* box :
         {&case_option_checkbox, &word_option_checkbox, &regex_option_checkbox, &highlight_checkbox})
        vbox_.pack_start(*box, false, false);
    vbox_.pack_start(replace_label_, false, false);
    vbox_.pack_start(replace_entry, false, false);

    bbox.set_layout(Gtk::BUTTONBOX_START);
    bbox.set_spacing(5);
    for (Gtk::Button* button : {&next_button, &previous_button, &replace_button_, &replace_all_button_})
        bbox.pack_start(*button, false, false);
    hbox_.pack_start(bbox, false, false);

    replace_button_.signal_clicked().connect([this] { replace(); });
    replace_all_button_.signal_clicked().connect([this] { replace_all(); });
}

// Accepts "query" and "replacement"; any other name throws, and values set before it stay set. A
// new "query" text also starts a search through the entry's signal.
void FindAndReplaceDialog::set_input(const ValueMap& values) {
    for (const auto& [name, value] : values) {
        if (name == "query")
            find_entry.set_text(value.to_string());
        else if (name == "replacement")
            replace_entry.set_text(value.to_string());
        else
            throw std::invalid_argument(format("No such input: %s", name));
    }
}

void FindAndReplaceDialog::replace() {
    auto buf = buffer();
    auto query = query_or_log();
    if (!buf || !query) return;
    // Replaces only a match that starts exactly at the cursor; otherwise nothing happens, not even
    // a step to the next match. After a replacement the next match becomes current, so repeated
    // clicks walk through the page one match at a time.
    if (buf->find().find_replace_at_cursor(*query, replace_entry.get_text())) {
        buf->find().find_next(*query);
        scroll_to_cursor();
    }
}

void FindAndReplaceDialog::replace_all() {
    auto buf = buffer();
    auto query = query_or_log();
    if (!buf || !query) return;
    buf->find().find_replace_all(*query, replace_entry.get_text());
}

// Any response removes the find marks from the page. When it comes from on_textview_destroyed,
// buffer() is already null and the clearing is skipped.
void FindAndReplaceDialog::on_response(int response_id) {
    Dialog::on_response(response_id);
    if (auto buf = buffer()) buf->find().find_clear();
}

void FindAndReplaceDialog::on_textview_destroyed() {
    // A dialog of a view that is gone would search nothing, and its unique
    // slot would outlive the view it is keyed by.
    if (!destroyed()) response(Gtk::RESPONSE_DELETE_EVENT);
}

// ---- The page view's entry point ------------------------------------------------

FindAndReplaceDialog& show_find_and_replace_dialog(PageView& pageview, const std::optional<FindQuery>& query,
                                                   const std::optional<std::string>& replacement, bool highlight) {
    // One dialog for each page view: a second call gets the open one and refills it. A given query
    // wins, then the query of a visible find bar, then the selection or the word at the cursor.
    // The highlight argument counts only together with a given query; in the other cases the box
    // keeps its state.
    auto& dialog = Dialog::unique<FindAndReplaceDialog>(&pageview, &pageview, pageview.textview());
    if (replacement) dialog.set_input("replacement", Value(*replacement));
    if (query)
        dialog.find(*query, highlight);
    else if (pageview.find_bar().widget().get_visible())
        dialog.set_query(pageview.find_bar().get_query());
    else
        dialog.set_query_from_selection();
    dialog.present();
    return dialog;
}

}  // namespace quenzo::gui
