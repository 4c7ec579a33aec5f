#pragma once
// PageView: the editor widget of one page at a time. The main window holds
// one, every extra page window another. The view owns a TextView showing
// the page's TextBuffer (the buffer belongs to the Page, so two views of
// one page share it), a find bar, an edit bar and an overlay label that
// previews link targets. It decides whether the page may be edited,
// enables and disables its actions accordingly, saves the page, opens
// links, and tells the window and the plugins what happens through its
// signals.
//
// Signals (connect by name, as on any SignalEmitter):
//   "modified-changed" ()               the buffer became modified while editable
//   "textstyle-changed" (std::optional<std::vector<std::string>>)
//                                       another style at the cursor (nullopt: none)
//   "textbuffer-changed" (old, new: Glib::RefPtr<TextBuffer>)
//                                       every successful set_page, before page-changed
//   "page-changed" (PagePtr)            every successful set_page, last
//   "link-caret-enter" (Attributes)     the cursor moved into a link
//   "link-caret-leave" (Attributes)     the cursor left a link
//   "readonly-changed" (bool)           set_readonly, with its argument
//   "activate-link" (std::string link, Attributes hints) -> bool
//                                       a link is to be opened; the first handler
//                                       that returns a value takes it over
//
// The commands are actions (src/actions): each is a member function named
// like the action. The view's toolkit action group (`actiongroup`) goes
// into the window's UI manager; the Gio group "pageview" inserted on the
// view serves the edit bar and the tool bar ("pageview.<action>"). The
// implementation is spread over files by concern: pageview.cpp (widget,
// pages, read-only and focus rules), pageview_actions.cpp (the action
// table, editing, format and find actions), pageview_save.cpp (saving),
// pageview_style.cpp (preferences, style file, zoom), pageview_links.cpp
// (links and popup menus), pageview_commands.cpp (insert, list and line
// commands, extensions), pageview_dialogs.cpp (actions that run dialogs),
// pageview_bars.cpp (making the find bar and the edit bar).
//
// Main thread only.

#include <gtkmm/box.h>
#include <gtkmm/infobar.h>
#include <gtkmm/label.h>
#include <gtkmm/menu.h>
#include <gtkmm/overlay.h>
#include <gtkmm/scrolledwindow.h>

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "actions/actions.h"
#include "config/configdict.h"
#include "config/manager.h"
#include "gui/pageview/textbuffer.h"
#include "gui/pageview/textview.h"
#include "gui/widgets.h"
#include "notebook/page.h"
#include "pluginframework/extensions.h"
#include "search/findquery.h"
#include "signals/signals.h"

namespace Gtk {
class ActionGroup;
class Action;
}  // namespace Gtk

namespace quenzo {
class Notebook;
class InsertedObjectType;
class InsertedObjectModel;
}  // namespace quenzo

namespace quenzo::gui {

class NavigationModel;
class SavePageHandler;
class InsertedObjectPageviewManager;

// Pages whose undo histories stay alive after the user left them.
inline constexpr std::size_t MAX_PAGES_UNDO_STACK = 10;

// What the page view needs of its find bar. The bar is packed at the end of
// the view and hidden; it acts on whatever buffer the text view shows.
class PageViewFindBar {
public:
    virtual ~PageViewFindBar() = default;
    virtual Gtk::Widget& widget() = 0;
    // Shows a hidden bar (with its children) and searches at the cursor; a
    // visible bar is left alone.
    virtual void show_bar() = 0;
    // Hides the bar, clears the find marks and gives the focus to the text.
    virtual void hide_bar() = 0;
    // Gives the focus to the find entry.
    virtual void grab_focus() = 0;
    // Takes the selected text as query; true when it did.
    virtual bool set_query_from_selection() = 0;
    // Sets the query and searches it at the cursor; `highlight` marks all
    // matches.
    virtual void find(const FindQuery& query, bool highlight) = 0;
    virtual void find_next() = 0;
    virtual void find_previous() = 0;
    virtual FindQuery get_query() = 0;
};

// Made by the view's constructor; pageview_bars.cpp provides them.
std::unique_ptr<PageViewFindBar> create_pageview_find_bar(TextView& textview);
class PageView;
// A managed widget, or null when the view has no edit bar.
Gtk::Widget* create_pageview_edit_bar(PageView& pageview);

// The extension bases a page view accepts (pageview_commands.cpp).
std::vector<ExtensionBaseType> pageview_extension_bases();

class PageView : public Gtk::Box, public ActionHolder, public SignalEmitter, public Extendable {
    QUENZO_ACTIONS(PageView)
    QUENZO_SIGNALS(PageView)
public:
    using iterator = Gtk::TextBuffer::iterator;
    using Link = Attributes;

    PageView(Notebook& notebook, NavigationModel& navigation);
    // The same, keeping the notebook alive as long as the view.
    PageView(std::shared_ptr<Notebook> notebook, NavigationModel& navigation);
    ~PageView() override;

    // --- What other parts read ---
    Notebook& notebook() const { return notebook_; }
    NavigationModel& navigation() const { return navigation_; }
    // Null until the first set_page; after a failed set_page the page that
    // failed.
    const PagePtr& page() const { return page_; }
    // The effective read-only state: own flag, load error, no page, the
    // notebook or the page read-only.
    bool readonly() const { return readonly_; }
    // The "PageView" section of the preferences file.
    ConfigDict& preferences() const { return *preferences_; }
    // A boolean preference; the fallback when it is not one.
    bool preference_bool(std::string_view key, bool fallback) const;
    TextView& textview() { return textview_; }
    // The shown page's buffer, or null.
    Glib::RefPtr<TextBuffer> textbuffer() const { return textview_.get_textbuffer(); }
    // Holds the text area; plugins may add overlay children.
    Gtk::Overlay& overlay() { return overlay_; }
    PageViewFindBar& find_bar() { return *find_bar_; }
    // Null when none was made.
    Gtk::Widget* edit_bar() const { return edit_bar_; }
    // The style file "style.conf".
    SectionedConfigDict& text_style() const { return *text_style_; }
    // The toolkit action group, named after the class.
    Glib::RefPtr<Gtk::ActionGroup> actiongroup();
    Gtk::Label& link_label() { return link_label_; }
    // The notice above the text, shown when the page needs one.
    Gtk::InfoBar& notice_bar() { return notice_bar_; }
    Gtk::Label& notice_label() { return notice_bar_.label(); }
    std::string extendable_description() const override { return "PageView"; }

    // --- Pages ---
    // `cursor`: a character offset, -1 for the end, nullopt for the default
    // place (offset 0, or where a new page's template puts it).
    void set_page(const PagePtr& page, std::optional<int> cursor = std::nullopt);
    void set_readonly(bool readonly);

    int get_cursor_pos();
    // Negative or past the end: the end.
    void set_cursor_pos(int pos);
    void scroll_cursor_on_screen();
    // No scroll position is kept: always nullopt, and setting does nothing.
    std::optional<int> get_scroll_pos() const { return std::nullopt; }
    void set_scroll_pos(std::optional<int>) {}

    // The selected text (no format) or the selection's parse tree dumped
    // in that format ("wiki"); nullopt without a selection.
    std::optional<std::string> get_selection(const std::optional<std::string>& format = std::nullopt);
    // Selects the word at the cursor, then as get_selection; the selection
    // stays.
    std::optional<std::string> get_word(const std::optional<std::string>& format = std::nullopt);
    // Replaces the selection in one undoable step; `autoselect` "word"
    // selects the word at the cursor first when nothing is selected. Without
    // a selection and without "word" the text goes in at the cursor; any
    // other `autoselect` is a programming fault.
    void replace_selection(const std::string& text, const std::optional<std::string>& autoselect = std::nullopt);
    void replace_selection(const std::vector<std::string>& text,
                           const std::optional<std::string>& autoselect = std::nullopt);

    // Gives the keyboard focus to the text view.
    void grab_focus();

    // --- Saving (pageview_save.cpp) ---
    // Stores the page when modified (or always with `write_if_not_modified`),
    // then waits for a background store to finish.
    void save_changes(bool write_if_not_modified = false);
    // Handler of the buffer's modified flag.
    void on_modified_changed();
    // Null until the save handler exists.
    SavePageHandler* save_handler() const { return save_handler_.get(); }
    // Recently edited pages, most recent last; keeps their undo histories.
    const std::deque<PagePtr>& edited_pages() const { return edited_pages_; }

    // --- Preferences, style file, zoom (pageview_style.cpp) ---
    void on_preferences_changed();
    void on_text_style_changed();

    // --- Links and popup menus (pageview_links.cpp) ---
    void activate_link(const std::string& link, bool new_window = false);
    void activate_link(const Link& link, bool new_window = false);
    // Default handler of "activate-link".
    virtual void do_activate_link(const std::string& link, const Attributes& hints);
    void navigate_to_anchor(const std::string& name, bool select_line = false, bool fail_silent = false);
    void do_populate_popup(Gtk::Menu* menu);

    // --- Insert, list and line commands (pageview_commands.cpp) ---
    void insert_object(const Attributes& attrib, std::string_view data);
    void insert_object_model(InsertedObjectType& type, std::shared_ptr<InsertedObjectModel> model);
    bool insert_image(const FilePath& file);
    // Page names, file paths or plain texts.
    void insert_links(const std::vector<std::string>& links);
    void insert_new_file(const FilePath& template_file, const std::optional<std::string>& basename = std::nullopt);
    void fill_insert_new_file_menu(const Glib::RefPtr<Gtk::Action>& action);
    // "New _Attachment" for a context menu: the templates above "File
    // _Templates...", filled now; the action's proxy, so that it follows
    // the read-only state.
    Gtk::MenuItem* new_attachment_menu_item();

    // ===== Actions (one member function per action, named like it) =====
    // Page and editing.
    void save_page();
    void reload_page();
    void undo();
    void redo();
    void cut();
    void copy();
    void paste();
    void delete_();  // the action "delete"
    void copy_current_line();
    void cut_current_line();
    void edit_object();
    void edit_object(const iterator& position);
    void remove_link();
    void remove_link(const iterator& position);
    void move_text();
    void clear_formatting();
    void clear_heading_format();
    // Checkboxes and lists.
    void uncheck_checkbox();
    void toggle_checkbox();
    void xtoggle_checkbox();
    void migrate_checkbox();
    void transmigrate_checkbox();
    void apply_format_bullet_list();
    void apply_format_numbered_list();
    void apply_format_checkbox_list();
    void clear_list_format();
    // Insert.
    void insert_date();
    void insert_line();
    void show_insert_image();
    void show_insert_image(const std::optional<FilePath>& file);
    void attach_file();
    void attach_file(const std::optional<FilePath>& file);
    void insert_text_from_file();
    void insert_link();
    void insert_bullet_list();
    void insert_numbered_list();
    void insert_checkbox_list();
    void open_file_templates_folder();
    // Find and view.
    void show_find();
    void show_find(const std::optional<FindQuery>& query, bool highlight = false);
    void find_next();
    void find_previous();
    void show_find_and_replace();
    void show_find_and_replace(const std::optional<FindQuery>& query, const std::optional<std::string>& replacement,
                               bool highlight = false);
    void hide_find();
    void show_word_count();
    void zoom_in();
    void zoom_out();
    void zoom_reset();
    // Formats: each toggles its style at the cursor.
    void apply_format_h1() { do_toggle_format_action("apply_format_h1"); }
    void apply_format_h2() { do_toggle_format_action("apply_format_h2"); }
    void apply_format_h3() { do_toggle_format_action("apply_format_h3"); }
    void apply_format_h4() { do_toggle_format_action("apply_format_h4"); }
    void apply_format_h5() { do_toggle_format_action("apply_format_h5"); }
    void apply_format_strong() { do_toggle_format_action("apply_format_strong"); }
    void apply_format_emphasis() { do_toggle_format_action("apply_format_emphasis"); }
    void apply_format_mark() { do_toggle_format_action("apply_format_mark"); }
    void apply_format_strike() { do_toggle_format_action("apply_format_strike"); }
    void apply_format_sub() { do_toggle_format_action("apply_format_sub"); }
    void apply_format_sup() { do_toggle_format_action("apply_format_sup"); }
    void apply_format_code() { do_toggle_format_action("apply_format_code"); }
    // Format toggles: whatever state the activation asks for, they toggle
    // the style at the cursor; their state follows "textstyle-changed".
    void toggle_format_strong(bool) { do_toggle_format_action("toggle_format_strong"); }
    void toggle_format_emphasis(bool) { do_toggle_format_action("toggle_format_emphasis"); }
    void toggle_format_mark(bool) { do_toggle_format_action("toggle_format_mark"); }
    void toggle_format_strike(bool) { do_toggle_format_action("toggle_format_strike"); }
    void toggle_format_code(bool) { do_toggle_format_action("toggle_format_code"); }
    void toggle_format_sup(bool) { do_toggle_format_action("toggle_format_sup"); }
    void toggle_format_sub(bool) { do_toggle_format_action("toggle_format_sub"); }

    // Toggles a style ("h1".."h6", "strong", "emphasis", "mark", "strike",
    // "sub", "sup", "code", "pre") at the cursor, as the user's format
    // commands do (the `autoselect` preference applies).
    void toggle_format(const std::string& name);
    // The handler behind every format action, by action name.
    void do_toggle_format_action(const std::string& action_name);

protected:
    // Default handler of "textstyle-changed": the format toggles follow.
    virtual void do_textstyle_changed(const std::optional<std::vector<std::string>>& styles);
    bool on_key_press_event(GdkEventKey* event) override;

private:
    // --- pageview.cpp ---
    PageTextBufferPtr make_textbuffer(const ParseTree* tree);
    void load_new_page_template(TextBuffer& buffer);
    void connect_focus_rule();
    void on_window_set_focus(Gtk::Widget* focus);
    // Every toolkit action off, but the find actions while the find bar
    // has the focus.
    void apply_focus_outside();
    void update_readonly();
    void update_notice();
    Glib::RefPtr<TextBuffer> plain_textbuffer();
    // Sensitivity of the toolkit actions by their read-only flags, then the
    // mark rule.
    void apply_readonly_to_actions();
    void on_mark_set(const iterator& location, const Glib::RefPtr<Gtk::TextMark>& mark);
    void update_cursor_actions();
    void update_caret_link();
    void relayout();
    void on_object_types_changed();
    // The edit bar shows per its wish, the find bar and the read-only state.
    void update_edit_bar_visibility();
    void set_toolkit_action_sensitive(const std::string& name, bool sensitive);

    // --- Hooks for preferences (pageview_style.cpp) ---
public:
    // The edit bar wish (`show_edit_bar`).
    void set_edit_bar_wish(bool wish);
    // Link label on or off (`show_link_label`).
    void set_link_label_enabled(bool enabled);
    // Cursor visible per `read_only_cursor` and the read-only state.
    void update_cursor_visible();

private:
    void show_link_label(const Link& link);
    void hide_link_label(const Link& link);
    std::string link_label_text(const Link& link);

    // --- Hooks for other files ---
    // The edit-image and new-attachment-name dialogs (pageview_dialogs.cpp).
    void run_edit_image_dialog();
    std::optional<std::string> ask_new_file_name(const std::string& basename);
    // Defines the "PageView" preference keys (pageview_style.cpp).
    void define_preferences();
    // Creates the save handler (pageview_save.cpp).
    void init_save_handler();
    // Creates the inserted-object action manager (pageview_commands.cpp).
    void init_inserted_object_manager();

    std::shared_ptr<Notebook> notebook_owner_;
    Notebook& notebook_;
    NavigationModel& navigation_;
    PagePtr page_;
    bool readonly_ = true;
    bool own_readonly_ = false;
    bool load_error_ = false;
    // Set for a page too large to edit, shown as plain text.
    std::optional<std::string> oversize_notice_;
    // The link the cursor is in, by its text tag (each link has its own).
    Glib::RefPtr<Gtk::TextTag> caret_link_tag_;
    std::optional<Link> caret_link_;
    // The window's focus is elsewhere than the text (focus rule).
    bool focus_outside_ = false;
    bool focus_in_find_bar_ = false;
    bool edit_bar_wish_ = true;
    bool link_label_enabled_ = false;

    // The file keeps its sections alive.
    std::shared_ptr<ConfigManagerINIConfigFile> preferences_file_;
    std::shared_ptr<ConfigDict> preferences_;
    std::shared_ptr<ConfigManagerINIConfigFile> text_style_;

    TextView textview_;
    Gtk::ScrolledWindow scrolled_window_;
    Gtk::Box hbox_;
    Gtk::Label spacer_label_;
    Gtk::Overlay overlay_;
    Gtk::Label link_label_;
    // Above the text: what the user must know about the page shown before
    // editing it (empty and hidden for most pages).
    NoticeBar notice_bar_;
    std::unique_ptr<PageViewFindBar> find_bar_;
    Gtk::Widget* edit_bar_ = nullptr;
    Glib::RefPtr<Gtk::Action> insert_new_file_menu_;

    std::vector<sigc::connection> buffer_connections_;
    std::vector<sigc::connection> link_label_connections_;
    std::vector<Connection> link_label_signal_connections_;
    std::vector<sigc::connection> widget_connections_;
    sigc::connection focus_connection_;
    std::vector<Connection> model_connections_;
    Connection page_storage_connection_;
    sigc::connection relayout_idle_;
    sigc::connection relayout_timeout_;

    std::shared_ptr<SavePageHandler> save_handler_;
    std::deque<PagePtr> edited_pages_;
    std::shared_ptr<InsertedObjectPageviewManager> inserted_object_manager_;
};

}  // namespace quenzo::gui
