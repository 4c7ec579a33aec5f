// The page view's widget, its pages, and the rules that decide what may be
// edited and which actions work: the read-only state, the mark rule (what
// the cursor sits on) and the focus rule (whether the text has the focus).

#include "gui/pageview/pageview.h"

#include <gdk/gdkkeysyms.h>
#include <glibmm/main.h>
#include <gtkmm/window.h>

#include <algorithm>
#include <stdexcept>

#include "base/i18n.h"
#include "base/log.h"
#include "base/strings.h"
#include "formats/registry.h"
#include "gui/accessible.h"
#include "gui/actions.h"
#include "gui/errordialog.h"
#include "gui/pageview/constants.h"
#include "gui/pageview/largepage.h"
#include "gui/pageview/pageviewextension.h"
#include "gui/pageview/undostack.h"
#include "gui/widgets.h"
#include "insertedobjects/insertedobjects.h"
#include "notebook/index/pages.h"
#include "notebook/notebook.h"
#include "parse/links.h"

// Everything here hangs on set_page and update_readonly. set_page drops the ties to the buffer
// shown before, gets a buffer from the page or builds a plain one, hands it to the text view,
// reconnects and then has the read-only state worked out anew. update_readonly folds its reasons
// into readonly_, from which action sensitivity is laid down in layers: the read-only flags first,
// then what the cursor sits on, then the focus rule. Each layer overwrites the one before, so
// their order must stay. Cursor moves enter at the second layer, and focus changes enter through
// on_window_set_focus.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

namespace quenzo::gui {

namespace {

constexpr const char* LINK_LABEL_CSS =
    "background: rgba(0, 0, 0, 0.8); padding: 3px 5px; border-radius: 3px; color: #fff; ";

// The actions that work while the find bar has the focus.
const std::vector<std::string>& find_action_names() {
    static const std::vector<std::string> names = {"show_find",      "find_next",      "find_previous",
                                                   "show_find_alt1", "find_next_alt1", "find_previous_alt1"};
    return names;
}

// Actions that depend on what the cursor sits on.
const std::vector<std::string>& checkbox_action_names() {
    static const std::vector<std::string> names = {"uncheck_checkbox", "toggle_checkbox", "xtoggle_checkbox",
                                                   "migrate_checkbox", "transmigrate_checkbox"};
    return names;
}

// A twin made for a second accelerator stands for the action it twins.
std::string bound_action_name(const std::string& name) {
    // "show_find_alt1" has 14 characters and the suffix 5, so the first 9 remain: "show_find". A
    // name without the suffix comes back unchanged.
    constexpr std::string_view suffix = "_alt1";
    if (name.ends_with(suffix)) return name.substr(0, name.size() - suffix.size());
    return name;
}

}  // namespace

// --- Construction ---------------------------------------------------------------------------

PageView::PageView(Notebook& notebook, NavigationModel& navigation)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL),
      Extendable(pageview_extension_bases()),
      notebook_(notebook),
      navigation_(navigation),
      preferences_file_(ConfigManager().preferences()),
      preferences_(preferences_file_->section("PageView")),
      text_style_(ConfigManager().get_config_dict("style.conf")),
      hbox_(Gtk::ORIENTATION_HORIZONTAL) {
    // Must precede on_preferences_changed and update_readonly below, which read the keys defined
    // here.
    define_preferences();

    scrolled_window_.set_policy(Gtk::POLICY_AUTOMATIC, Gtk::POLICY_AUTOMATIC);
    scrolled_window_.set_shadow_type(Gtk::SHADOW_IN);
    scrolled_window_.add(textview_);
    set_accessible_name(textview_, tr("Page Text"));
    hbox_.pack_start(scrolled_window_, true, true);
    // Showing and hiding this label makes the toolkit lay out embedded
    // widgets again (see relayout).
    hbox_.pack_end(spacer_label_, false, true, 1);
    overlay_.add(hbox_);
    link_label_.set_halign(Gtk::ALIGN_START);
    link_label_.set_valign(Gtk::ALIGN_END);
    link_label_.set_margin_start(12);
    link_label_.set_margin_bottom(5);
    widget_set_css(link_label_, "overlay-label", LINK_LABEL_CSS);
    // Keeps a show_all on a parent from revealing the empty label; show_link_label shows it
    // explicitly.
    link_label_.set_no_show_all(true);
    overlay_.add_overlay(link_label_);
    // Pointer events over the label go through to the text beneath, so it does not block clicks
    // there.
    overlay_.set_overlay_pass_through(link_label_, true);
    pack_start(notice_bar_, false, false);
    pack_start(overlay_, true, true);

    widget_connections_.push_back(
        textview_.signal_link_clicked().connect([this](const Link& link) { activate_link(link); }));
    widget_connections_.push_back(
        textview_.signal_populate_popup().connect([this](Gtk::Menu* menu) { do_populate_popup(menu); }));

    find_bar_ = create_pageview_find_bar(textview_);
    Gtk::Widget& find_widget = find_bar_->widget();
    find_widget.set_no_show_all(true);
    find_widget.hide();
    pack_end(*ShrinkableBarHolder(find_widget), false, false);

    auto group = actiongroup();
    insert_new_file_menu_ = Gtk::Action::create("insert_new_file_menu", tr("New _Attachment"));
    // The false flag marks this action as one that needs an editable page. Without a flag
    // apply_readonly_to_actions would take it as usable on read-only pages and leave it on.
    set_gtk_action_readonly_flag(insert_new_file_menu_, false);
    group->add(insert_new_file_menu_);
    widget_connections_.push_back(
        insert_new_file_menu_->signal_activate().connect([this] { fill_insert_new_file_menu(insert_new_file_menu_); }));

    edit_bar_ = create_pageview_edit_bar(*this);
    if (edit_bar_) {
        // The order matters: once no_show_all is set, show_all skips the widget and its children,
        // so the children have to be shown first.
        edit_bar_->show_all();
        edit_bar_->set_no_show_all(true);
        pack_start(*ShrinkableBarHolder(*edit_bar_), false, false);
    }
    // The two bars take turns. Hiding the find bar does not simply show the edit bar again but
    // asks update_edit_bar_visibility, because the wish or the read-only state may still keep it
    // hidden.
    widget_connections_.push_back(find_widget.signal_show().connect([this] {
        if (edit_bar_) edit_bar_->hide();
    }));
    widget_connections_.push_back(find_widget.signal_hide().connect([this] { update_edit_bar_visibility(); }));

    model_connections_.push_back(preferences_->connect("changed", [this] { on_preferences_changed(); }));
    on_preferences_changed();
    model_connections_.push_back(text_style_->connect("changed", [this] { on_text_style_changed(); }));
    on_text_style_changed();

    init_save_handler();

    model_connections_.push_back(inserted_object_types().connect("changed", [this] { on_object_types_changed(); }));
    initialize_actiongroup(*this, *this, "pageview");
    init_inserted_object_manager();
    // Has to follow initialize_actiongroup, since it walks the group's actions. With no page yet
    // readonly_ comes out true, so actions flagged as needing an editable page start disabled.
    update_readonly();
}

// A null pointer throws before anything is built. The parameter keeps the notebook alive while the
// other constructor runs, and only then is it moved into notebook_owner_. That member is declared
// first and so destroyed last among the view's own members, which keeps notebook_ valid while the
// others go.
PageView::PageView(std::shared_ptr<Notebook> notebook, NavigationModel& navigation)
    : PageView(notebook ? *notebook : throw std::invalid_argument("A page view needs a notebook"), navigation) {
    notebook_owner_ = std::move(notebook);
}

// The handlers capture a bare `this`, while the page, its buffer, the configuration and the main
// loop can outlive the view. Each new connection needs a member that is disconnected here, or its
// handler could run on a destroyed view.
PageView::~PageView() {
    for (auto& connection : model_connections_) connection.disconnect();
    page_storage_connection_.disconnect();
    for (auto& connection : link_label_signal_connections_) connection.disconnect();
    for (auto& connection : buffer_connections_) connection.disconnect();
    for (auto& connection : link_label_connections_) connection.disconnect();
    for (auto& connection : widget_connections_) connection.disconnect();
    focus_connection_.disconnect();
    relayout_idle_.disconnect();
    relayout_timeout_.disconnect();
}

// Built once, on the first call, and chained to the base class table. The default handlers are how
// emitting "textstyle-changed" reaches the format toggles and emitting "activate-link" reaches
// do_activate_link.
const SignalTable& PageView::class_signal_table() {
    using StyleList = std::optional<std::vector<std::string>>;
    static const SignalTable table(
        "PageView",
        {SignalSpec::of<>("modified-changed"),
         SignalSpec::of<StyleList>("textstyle-changed").with_default(&PageView::do_textstyle_changed),
         SignalSpec::of<Glib::RefPtr<TextBuffer>, Glib::RefPtr<TextBuffer>>("textbuffer-changed"),
         SignalSpec::of<PagePtr>("page-changed"), SignalSpec::of<Attributes>("link-caret-enter"),
         SignalSpec::of<Attributes>("link-caret-leave"), SignalSpec::of<bool>("readonly-changed"),
         SignalSpec::returning<bool, std::string, Attributes>("activate-link")
             .with_default(&PageView::do_activate_link)},
        {&SignalEmitter::class_signal_table()});
    return table;
}

Glib::RefPtr<Gtk::ActionGroup> PageView::actiongroup() { return get_gtk_actiongroup(*this); }

// --- Pages ----------------------------------------------------------------------------------

void PageView::set_page(const PagePtr& page, std::optional<int> cursor) {
    if (!page) throw std::invalid_argument("set_page needs a page");
    // Tried only while no page has been set, as page_ is filled a few lines below. The view must
    // therefore already sit in its window at the first set_page, or the focus rule stays
    // unconnected.
    if (!page_ && !focus_connection_.connected()) connect_focus_rule();
    // The old buffer belongs to its page and may still be shown and edited in another view; left
    // connected, it would go on driving this one.
    for (auto& connection : buffer_connections_) connection.disconnect();
    buffer_connections_.clear();
    // Cleared before loading, so that a page that failed or was too large does not make the next
    // one read-only.
    load_error_ = false;
    oversize_notice_.reset();
    page_storage_connection_.disconnect();

    // Assigned before the buffer is made, because make_textbuffer and plain_textbuffer read page_.
    // It also stays set when loading fails.
    page_ = page;
    // The file written is the file as the page has it now.
    page_storage_connection_ = page->connect("storage-changed", [this](bool) { update_notice(); });
    // Taken before set_buffer replaces it, for "textbuffer-changed"; null when the text view had
    // no buffer yet.
    Glib::RefPtr<TextBuffer> previous = textview_.get_textbuffer();
    Glib::RefPtr<TextBuffer> buffer;
    try {
        // A page loaded before was taken then.
        oversize_notice_ = page->get_textbuffer() ? std::nullopt : oversize_notice(*page);
        // On this path the page is not asked to make a buffer, so its content is not loaded into
        // an editable one; the notice alone is enough to make update_readonly lock the view.
        if (oversize_notice_) {
            buffer = plain_textbuffer();
        } else {
            buffer =
                TextBuffer::of(page->get_textbuffer([this](const ParseTree* tree) { return make_textbuffer(tree); }));
        }
        // Thrown inside the try, so a wrong kind of buffer ends in the same locked state as any
        // other load failure.
        if (!buffer) throw TextBufferBug("BUG: the page holds a buffer of another kind");
        buffer_connections_.push_back(buffer->signal_end_insert_tree().connect([this] { relayout(); }));
        textview_.set_buffer(buffer);
        // A buffer made just now got its tree before the connection above existed, so that signal
        // was missed and the layout has to be started by hand.
        relayout();
    } catch (...) {
        // Set first, because update_readonly and update_notice both read it. The whole view then
        // turns insensitive until a later set_page succeeds, and the return skips the signals, so
        // listeners hear nothing of a failed page. The state is settled before the dialog runs.
        load_error_ = true;
        update_readonly();
        update_notice();
        set_sensitive(false);
        ErrorDialog(this, std::current_exception()).run();
        return;
    }

    // An explicit offset wins even over a template's cursor. Without one, a buffer showing its
    // template is left alone, since load_new_page_template has already placed the cursor.
    if (cursor)
        set_cursor_pos(*cursor);
    else if (!buffer->showing_template())
        buffer->place_cursor(buffer->begin());

    // Connected only after the cursor is placed, so that placing it does not run the mark rule too
    // early; update_readonly below applies that rule once for the finished state.
    buffer_connections_.push_back(buffer->signal_textstyle_changed().connect(
        [this](std::optional<std::vector<std::string>> styles) { emit("textstyle-changed", styles); }));
    buffer_connections_.push_back(buffer->signal_modified_changed().connect([this] { on_modified_changed(); }));
    buffer_connections_.push_back(buffer->signal_mark_set().connect(
        [this](const iterator& location, const Glib::RefPtr<Gtk::TextMark>& mark) { on_mark_set(location, mark); },
        true));

    set_sensitive(true);
    update_readonly();
    update_notice();
    // Emitted last, when buffer, sensitivity and notice already agree, so handlers that query the
    // view see the new page's state.
    emit("textbuffer-changed", previous, buffer);
    emit("page-changed", page_);
}

// Not the page's own buffer: nothing typed here could reach the page, and
// the view stays read-only anyway.
Glib::RefPtr<TextBuffer> PageView::plain_textbuffer() {
    Glib::RefPtr<TextBuffer> buffer = TextBuffer::create(&notebook_, nullptr);
    const std::string text = plain_page_text(*page_);
    // There is no matching unblock: the buffer serves only this read-only display and needs no
    // undo history.
    buffer->undostack().block();
    // GTK takes the length in bytes, as an int, and requires valid UTF-8, so plain_page_text has
    // to deliver text that meets both conditions.
    gtk_text_buffer_set_text(buffer->gobj(), text.data(), static_cast<int>(text.size()));
    buffer->set_modified(false);
    return buffer;
}

// Handed to the page as the maker of its buffer; a null tree means there is no content to show
// yet. The single read-only reasons are tested instead of readonly_, because that still holds the
// previous page's result until set_page calls update_readonly.
PageTextBufferPtr PageView::make_textbuffer(const ParseTree* tree) {
    PageTextBufferPtr buffer = TextBuffer::constructor(notebook_, *page_)(tree);
    if (!tree && !own_readonly_ && !notebook_.readonly() && !page_->readonly())
        load_new_page_template(*TextBuffer::of(buffer).operator->());
    return buffer;
}

// A new page shows its template, unmodified: it becomes content only when
// the user edits or saves it. The cursor goes where the template marked it;
// the mark itself never stays in the text, wherever it stands, so that it
// cannot reach the page file.
void PageView::load_new_page_template(TextBuffer& buffer) {
    // Fetched before the undo stack is blocked, so a failure here leaves nothing to undo.
    ParseTree tree = notebook_.get_new_page_template(*page_, true);
    // Showing the template is no edit the user could undo.
    buffer.undostack().block();
    try {
        buffer.set_parsetree(tree, true);
        iterator match_start, match_end;
        if (buffer.begin().forward_search(Notebook::TEMPLATE_CURSOR_MARK, Gtk::TEXT_SEARCH_TEXT_ONLY, match_start,
                                          match_end)) {
            // The cursor is set before the erase, which invalidates other iterators. With the mark
            // at offset 20 the cursor goes to 20 and stays there, because the text removed lies
            // after it.
            buffer.place_cursor(match_start);
            buffer.erase(match_start, match_end);
        }
    } catch (...) {
        // Without this a failing template would leave the buffer's undo stack blocked.
        buffer.undostack().unblock();
        throw;
    }
    buffer.undostack().unblock();
    buffer.set_modified(false);
}

// The signal carries the argument, not the effective state, and is sent even when nothing changed.
// With a read-only notebook, set_readonly(false) emits false while readonly() still returns true.
void PageView::set_readonly(bool readonly) {
    own_readonly_ = readonly;
    update_readonly();
    emit("readonly-changed", readonly);
}

int PageView::get_cursor_pos() {
    auto buffer = textbuffer();
    if (!buffer) return 0;
    return buffer->get_insert_iter().get_offset();
}

void PageView::set_cursor_pos(int pos) {
    auto buffer = textbuffer();
    if (!buffer) return;
    // In a buffer of 10 characters, 9 gives offset 9, while 10 and -1 both give the end.
    iterator iter = (pos < 0 || pos >= buffer->get_char_count()) ? buffer->end() : buffer->get_iter_at_offset(pos);
    buffer->place_cursor(iter);
    scroll_cursor_on_screen();
}

void PageView::scroll_cursor_on_screen() {
    auto buffer = textbuffer();
    if (buffer) textview_.scroll_to(buffer->get_insert(), SCROLL_TO_MARK_MARGIN);
}

// --- Selection ------------------------------------------------------------------------------

std::optional<std::string> PageView::get_selection(const std::optional<std::string>& format) {
    auto buffer = textbuffer();
    if (!buffer) return std::nullopt;
    iterator start, end;
    if (!buffer->get_selection_bounds(start, end)) return std::nullopt;
    if (!format) return buffer->get_text(start, end, false);
    // nullopt can thus mean either no selection or a selection that yields no parse tree.
    auto tree = buffer->get_parsetree(start, end);
    if (!tree) return std::nullopt;
    return join(get_dumper(*format)->dump(*tree), "");
}

std::optional<std::string> PageView::get_word(const std::optional<std::string>& format) {
    auto buffer = textbuffer();
    if (!buffer || !buffer->select_word()) return std::nullopt;
    return get_selection(format);
}

void PageView::replace_selection(const std::string& text, const std::optional<std::string>& autoselect) {
    auto buffer = textbuffer();
    if (!buffer) return;
    if (!buffer->get_has_selection()) {
        // `autoselect` is looked at only when nothing is selected, so an existing selection is
        // never widened to a word.
        if (autoselect == "word")
            buffer->select_word();
        else if (autoselect)
            throw std::logic_error("BUG: unknown autoselect: " + *autoselect);
    }
    // Asked again because select_word may have found no word at the cursor; the text is then
    // inserted there and nothing is erased.
    if (buffer->get_has_selection()) {
        // Groups the erase and the insert until the end of this block, so that one undo reverts
        // both.
        TextBuffer::UserAction action(*buffer.operator->());
        buffer->erase_selection(true, textview_.get_editable());
        buffer->insert_at_cursor(text);
    } else {
        buffer->insert_at_cursor(text);
    }
}

void PageView::replace_selection(const std::vector<std::string>& text, const std::optional<std::string>& autoselect) {
    replace_selection(join(text, ""), autoselect);
}

void PageView::grab_focus() { textview_.grab_focus(); }

// --- Read-only state and action sensitivity ---------------------------------------------

void PageView::update_readonly() {
    // One reason is enough. The test for a missing page must stand before page_->readonly(), which
    // would otherwise dereference null.
    readonly_ = own_readonly_ || load_error_ || oversize_notice_ || !page_ || notebook_.readonly() || page_->readonly();
    textview_.set_editable(!readonly_);
    update_cursor_visible();
    apply_readonly_to_actions();
    update_edit_bar_visibility();
}

void PageView::update_notice() {
    // The size notice takes precedence over the one about lost bytes. This also runs on the page's
    // "storage-changed", since a store can change the answer of holds_unkept_bytes.
    if (page_ && oversize_notice_) {
        notice_bar_.label().set_text(*oversize_notice_);
        notice_bar_.show();
    } else if (page_ && !load_error_ && page_->holds_unkept_bytes()) {
        notice_bar_.label().set_text(
            tr("The file of this page holds bytes that the editor cannot keep: NUL characters or bytes that are "
               "not valid UTF-8. They are left out or shown as \"\uFFFD\" here. Nothing is written while you do "
               "not edit the page, not even by Save (Ctrl+S); once you edit it, saving writes the text as shown "
               "and those bytes are lost."));
        notice_bar_.show();
    } else {
        notice_bar_.hide();
    }
}

bool PageView::preference_bool(std::string_view key, bool fallback) const {
    // The fallback is used twice: for a missing key through get, and for a stored value of another
    // type through the test below.
    Value value = preferences_->get(key, Value(fallback));
    return value.is_bool() ? value.as_bool() : fallback;
}

void PageView::update_cursor_visible() {
    bool read_only_cursor = preference_bool("read_only_cursor", false);
    // The preference matters only on read-only pages; an editable text shows its cursor either
    // way.
    textview_.set_cursor_visible(read_only_cursor || !readonly_);
}

// Bound actions change together with their Gio actions and twins, so the
// edit bar and tool bar follow too; toolkit actions of no bound action
// ("insert_new_file_menu") are set directly.
void PageView::set_toolkit_action_sensitive(const std::string& name, bool sensitive) {
    std::string bound = bound_action_name(name);
    if (hasaction(*this, bound)) {
        get_bound_action(*this, bound).set_sensitive(sensitive);
    } else if (auto action = actiongroup()->get_action(name)) {
        action->set_sensitive(sensitive);
    }
}

void PageView::apply_readonly_to_actions() {
    for (const auto& action : actiongroup()->get_actions()) {
        // True means the action also works on read-only pages, and an action without a flag counts
        // as such. With the flag false on a read-only page the result is false || false, so it is
        // disabled.
        bool readonly_flag = gtk_action_readonly_flag(action).value_or(true);
        set_toolkit_action_sensitive(action->get_name(), readonly_flag || !readonly_);
    }
    // Plugin commands that change the page too: a read-only page file has
    // no editable toggle to turn them off.
    for (const auto& extension : extensions())
        if (auto* pageview_extension = dynamic_cast<PageViewExtensionBase*>(extension.get()))
            pageview_extension->follow_readonly(readonly_);
    // Must follow the loop, which on an editable page enables the checkbox, link and selection
    // actions wherever the cursor is; this narrows them again.
    update_cursor_actions();
    // A page shown while the focus is elsewhere must not take the keys
    // (copy, paste) from the widget that has it.
    if (focus_outside_) apply_focus_outside();
}

void PageView::on_mark_set(const iterator&, const Glib::RefPtr<Gtk::TextMark>& mark) {
    // The signal comes for other marks too, such as the other end of the selection; only the
    // cursor's mark counts here.
    if (mark && mark->get_name() == "insert") update_cursor_actions();
}

void PageView::update_cursor_actions() {
    auto buffer = textbuffer();
    if (!buffer) return;
    // On a read-only page the states set by apply_readonly_to_actions stand. The caret link below
    // is still followed, because links matter there as well.
    if (!readonly_) {
        iterator cursor = buffer->get_insert_iter();
        auto bullet = buffer->get_bullet(cursor.get_line());
        bool checkbox =
            bullet && std::find(CHECKBOXES.begin(), CHECKBOXES.end(), std::string_view(*bullet)) != CHECKBOXES.end();
        bool link = bool(buffer->get_link_tag(cursor));
        // A link wins over an image: image data is looked up only when the cursor is in no link,
        // and edit_object is enabled for either.
        bool image = !link && buffer->get_image_data(cursor).has_value();
        std::vector<std::pair<std::string, bool>> states;
        for (const auto& name : checkbox_action_names()) states.emplace_back(name, checkbox);
        states.emplace_back("remove_link", link);
        states.emplace_back("edit_object", link || image);
        states.emplace_back("move_text", buffer->get_has_selection());
        for (const auto& [name, sensitive] : states) {
            get_bound_action(*this, name).set_sensitive(sensitive);
            // While the focus is elsewhere the menus and keys stay off.
            if (focus_outside_) actiongroup()->get_action(name)->set_sensitive(false);
        }
    }
    update_caret_link();
}

// Compares text tags, not link data, so moving inside one link emits nothing, while stepping
// straight from one link into another emits leave for the first and then enter for the second. A
// tag without link data counts as no link, which keeps caret_link_tag_ and caret_link_ either both
// set or both empty.
void PageView::update_caret_link() {
    auto buffer = textbuffer();
    Glib::RefPtr<Gtk::TextTag> tag;
    std::optional<Link> link;
    if (buffer) {
        iterator cursor = buffer->get_insert_iter();
        tag = buffer->get_link_tag(cursor);
        if (tag) link = buffer->get_link_data(cursor);
        if (!link) tag.reset();
    }
    if (tag == caret_link_tag_) return;
    if (caret_link_) emit("link-caret-leave", *caret_link_);
    caret_link_tag_ = tag;
    caret_link_ = link;
    if (caret_link_) emit("link-caret-enter", *caret_link_);
}

// Menu items and keys of the editor work only while the text has the
// focus (the find actions also in the find bar), so that copy and paste
// reach whatever other widget has it.
void PageView::connect_focus_rule() {
    // Outside a window GTK returns the topmost ancestor, possibly the view itself. No rule is
    // connected then, focus_outside_ stays false and the actions do not depend on the focus.
    Gtk::Widget* toplevel = get_toplevel();
    auto* window = dynamic_cast<Gtk::Window*>(toplevel);
    if (!window || toplevel == this || !toplevel->get_is_toplevel()) return;
    focus_connection_ = window->signal_set_focus().connect([this](Gtk::Widget* focus) { on_window_set_focus(focus); });
}

// Only the toolkit actions (menus, accelerators) follow the focus: the edit
// bar's and tool bar's buttons keep working through the Gio actions.
void PageView::on_window_set_focus(Gtk::Widget* focus) {
    // A null focus, when no widget in the window has it, counts as outside the text and outside
    // the find bar.
    focus_outside_ = focus != &textview_;
    focus_in_find_bar_ = focus && focus->is_ancestor(find_bar_->widget());
    // apply_focus_outside switches actions off without remembering their states, so when the focus
    // returns they are computed afresh from the read-only and mark rules.
    if (focus_outside_)
        apply_focus_outside();
    else
        apply_readonly_to_actions();
}

void PageView::apply_focus_outside() {
    auto group = actiongroup();
    for (const auto& action : group->get_actions()) action->set_sensitive(false);
    if (focus_in_find_bar_) {
        for (const auto& name : find_action_names())
            if (auto action = group->get_action(name)) action->set_sensitive(true);
    }
}

void PageView::do_textstyle_changed(const std::optional<std::vector<std::string>>& styles) {
    static const std::vector<std::string> toggles = {"strong", "emphasis", "mark", "strike", "code", "sup", "sub"};
    for (const auto& style : toggles) {
        // With styles "strong" and "h1" only toggle_format_strong becomes active, as headings have
        // no toggle in this list. With nullopt all of them go off.
        bool active = styles && std::find(styles->begin(), styles->end(), style) != styles->end();
        get_toggle_action(*this, "toggle_format_" + style).set_active(active);
    }
}

bool PageView::on_key_press_event(GdkEventKey* event) {
    // Escape is consumed only while the find bar is visible; otherwise it passes to the base class
    // like any other key.
    if (event->keyval == GDK_KEY_Escape && find_bar_->widget().get_visible()) {
        hide_find();
        return true;
    }
    return Gtk::Box::on_key_press_event(event);
}

// --- Bars -----------------------------------------------------------------------------------

void PageView::set_edit_bar_wish(bool wish) {
    // The wish is kept even when the bar cannot show now, so it takes effect once the page becomes
    // editable or the find bar closes.
    edit_bar_wish_ = wish;
    update_edit_bar_visibility();
}

void PageView::update_edit_bar_visibility() {
    if (!edit_bar_) return;
    if (edit_bar_wish_ && !readonly_ && !find_bar_->widget().get_visible())
        edit_bar_->show();
    else
        edit_bar_->hide();
}

// --- Link label -----------------------------------------------------------------------------

void PageView::set_link_label_enabled(bool enabled) {
    // Applying the same setting again must not connect the handlers a second time.
    if (enabled == link_label_enabled_) return;
    link_label_enabled_ = enabled;
    if (enabled) {
        // The label has two sources: the text view's own link signals, and the caret signals that
        // update_caret_link emits on this view.
        link_label_connections_.push_back(
            textview_.signal_link_enter().connect([this](const Link& link) { show_link_label(link); }));
        link_label_connections_.push_back(
            textview_.signal_link_leave().connect([this](const Link& link) { hide_link_label(link); }));
        link_label_signal_connections_.push_back(
            connect("link-caret-enter", [this](const Attributes& link) { show_link_label(link); }));
        link_label_signal_connections_.push_back(
            connect("link-caret-leave", [this](const Attributes& link) { hide_link_label(link); }));
    } else {
        for (auto& connection : link_label_connections_) connection.disconnect();
        for (auto& connection : link_label_signal_connections_) connection.disconnect();
        link_label_connections_.clear();
        link_label_signal_connections_.clear();
        // With the leave handlers gone nothing else would hide a label that is showing.
        link_label_.hide();
    }
}

void PageView::show_link_label(const Link& link) {
    link_label_.set_text(link_label_text(link));
    link_label_.show();
}

void PageView::hide_link_label(const Link&) { link_label_.hide(); }

std::string PageView::link_label_text(const Link& link) {
    const Value* found = link.find("href");
    std::string href;
    if (found) href = found->is_string() ? found->as_string() : found->to_string();
    if (link_type(href) == "page" && page_) {
        try {
            HRef ref = HRef::new_from_wiki_link(href);
            // A notebook opened without index resolves nothing: the name as written.
            std::string target = notebook_.pages() ? notebook_.pages()->resolve_link(*page_, ref).name() : ref.names;
            // A target "Foo" with the anchor "bar" gives: Go to "Foo#bar".
            if (ref.anchor) target += "#" + *ref.anchor;
            return format("Go to \"%s\"", target);
        } catch (const Error&) {
            // Not a valid page name: show the link as written.
        }
    }
    return format("Open \"%s\"", href);
}

// --- Layout and object types ----------------------------------------------------------------

// Embedded widgets are laid out again once the spacer is shown and hidden;
// then the cursor is scrolled back into view.
void PageView::relayout() {
    // Cancelling the pending idle folds several quick calls into one layout pass. As the cancelled
    // idle may have left the spacer shown, the branch without embedded widgets hides it
    // explicitly.
    relayout_idle_.disconnect();
    if (textview_.get_inserted_object_widgets().empty()) {
        spacer_label_.hide();
        return;
    }
    spacer_label_.show();
    // Hiding waits for an idle so that the toolkit can first lay out with the spacer visible;
    // hiding it at once would cancel the change. Returning false makes it run once.
    relayout_idle_ = Glib::signal_idle().connect([this] {
        spacer_label_.hide();
        // Drops a scroll still waiting from an earlier pass, so that only the latest one fires,
        // 100 ms after the spacer was hidden.
        relayout_timeout_.disconnect();
        relayout_timeout_ = Glib::signal_timeout().connect(
            [this] {
                scroll_cursor_on_screen();
                return false;
            },
            100);
        return false;
    });
}

// Objects get the widgets of the types now available: the page is saved
// and read again, as the reload action does (which keeps the edits of a
// page whose save failed, and says so).
void PageView::on_object_types_changed() {
    if (page_) reload_page();
}

}  // namespace quenzo::gui

G_GNUC_END_IGNORE_DEPRECATIONS
