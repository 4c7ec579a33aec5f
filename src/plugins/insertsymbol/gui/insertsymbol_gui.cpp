/*
 * Connects the plugin's symbol list to the editor in two ways. The page-view extension listens for
 * the end of a typed word and swaps a known shortcut for its character; its action runs a dialog
 * that collects characters in an entry and inserts them into the page on confirmation. Both work
 * on the one list held by the plugin, so an edit made through the dialog also changes what typing
 * replaces. Both constructors call ensure_loaded, because neither the icon view nor the word
 * handler loads the list itself.
 */
#include "plugins/insertsymbol/gui/insertsymbol_gui.h"

#include <glib.h>

#include <algorithm>

#include "base/i18n.h"
#include "base/strings.h"
#include "config/manager.h"
#include "gui/open.h"
#include "gui/pageview/autoformat.h"
#include "gui/pageview/pageview.h"
#include "gui/widgets.h"

namespace quenzo {

// --- InsertSymbolDialog ---

InsertSymbolDialog::InsertSymbolDialog(Gtk::Widget* parent, InsertSymbolPlugin& plugin, gui::PageView& pageview)
    : gui::Dialog(parent, tr("Insert Symbol"),
                  {.state_name = "InsertSymbolDialog", .button = tr("_Insert"), .defaultwindowsize = {350, 400}}),
      edit_config_file(gui::edit_config_file),
      plugin_(plugin),
      pageview_(pageview),
      model_(Gtk::ListStore::create(columns_)),
      entry_({.allow_whitespace = true}),
      edit_button_(tr("_Edit"), true) {
    // Has to come before load_symbols at the end of this constructor, which copies whatever the
    // plugin holds at that moment.
    plugin_.ensure_loaded();

    vbox().pack_start(entry_, false, false);

    iconview_.set_model(model_);
    iconview_.set_text_column(columns_.character);
    iconview_.set_column_spacing(0);
    iconview_.set_row_spacing(0);
    // One click adds a character to the entry and leaves the dialog open, so several can be
    // collected in a row.
    iconview_.set_activate_on_single_click(true);
    // GTK emits the query-tooltip signal just for widgets that have this property set.
    iconview_.property_has_tooltip() = true;
    iconview_.signal_query_tooltip().connect(
        [this](int x, int y, bool keyboard, const Glib::RefPtr<Gtk::Tooltip>& tooltip) {
            // A tooltip asked for from the keyboard has no meaningful pointer position, so there
            // is no item to look up.
            if (keyboard) return false;
            const std::string text = tooltip_at(x, y);
            if (text.empty()) return false;
            tooltip->set_text(text);
            return true;
        });
    iconview_.signal_item_activated().connect([this](const Gtk::TreeModel::Path& path) { on_activated(path); });
    vbox().pack_start(*gui::ScrolledWindow(iconview_), true, true);

    add_extra_button(edit_button_);
    action_area().reorder_child(edit_button_, 0);
    edit_button_.signal_clicked().connect([this] { on_edit(); });

    // The list first, so the arrow keys pick characters at once.
    signal_show().connect([this] { iconview_.grab_focus(); });

    load_symbols();
}

void InsertSymbolDialog::load_symbols() {
    // Also runs after an edit of the list; without clearing, the old items would stay in front of
    // the new ones.
    model_->clear();
    for (const auto& [character, shortcut] : plugin_.get_symbols()) {
        auto row = model_->append();
        (*row)[columns_.character] = character;
        (*row)[columns_.shortcut] = shortcut;
    }
}

void InsertSymbolDialog::on_activated(const Gtk::TreeModel::Path& path) {
    auto row = model_->get_iter(path);
    if (!row) return;
    const Glib::ustring character = (*row)[columns_.character];
    // insert_text moves `position` past the inserted text but leaves the entry's cursor alone.
    // Setting the cursor afterwards makes the next click append behind this character rather than
    // in front of it.
    int position = entry_.get_position();
    entry_.insert_text(character, -1, position);
    entry_.set_position(position);
}

std::string InsertSymbolDialog::tooltip_at(int x, int y) {
    // The tooltip handler gets widget coordinates; the icon view finds
    // items by bin-window coordinates.
    int bx = 0, by = 0;
    iconview_.convert_widget_to_bin_window_coords(x, y, bx, by);
    Gtk::TreeModel::Path path = iconview_.get_path_at_pos(bx, by);
    if (path.empty()) return {};
    auto row = model_->get_iter(path);
    if (!row) return {};
    return Glib::ustring((*row)[columns_.shortcut]).raw();
}

void InsertSymbolDialog::on_edit() {
    auto file = ConfigManager().get_config_file(SYMBOLS_FILE);
    // The text is compared before and after, which relies on edit_config_file blocking until the
    // editing is over. An unchanged file leaves the list and the icon view as they are.
    const std::string before = file->read();
    edit_config_file(this, *file);
    if (file->read() == before) return;
    // The plugin's list comes first, since load_symbols reads from it and not from the file.
    plugin_.load_file();
    load_symbols();
}

bool InsertSymbolDialog::do_response_ok() {
    const std::string text = entry_.get_text();
    auto buffer = pageview_.textbuffer();
    buffer->insert_at_cursor(text);
    result = text;
    return true;
}

// --- InsertSymbolPageViewExtension ---

const ActionTable& InsertSymbolPageViewExtension::class_action_table() {
    static const ActionTable table(
        "InsertSymbolPageViewExtension",
        {action("insert_symbol", &InsertSymbolPageViewExtension::insert_symbol,
                {.label = tr("Sy_mbol..."), .menuhints = "insert"})});
    return table;
}

InsertSymbolPageViewExtension::InsertSymbolPageViewExtension(InsertSymbolPlugin& plugin, gui::PageView& view)
    : gui::PageViewExtension(plugin, view), plugin_(plugin) {
    // Connected in front of the editor's own handling, which runs only
    // when no handler claimed the word.
    end_of_word_ = view.textview().signal_end_of_word().connect(
        [this](const gui::TextView::iterator& start, const gui::TextView::iterator& end, const std::string& word,
               const std::string& chr, const std::vector<std::string>& editmode) {
            return on_end_of_word(start, end, word, chr, editmode);
        });
    // on_end_of_word looks words up without loading, so the list is read here, ahead of the first
    // word typed.
    plugin_.ensure_loaded();
}

// The handler captures `this`, so the connection must not outlive the extension. Disconnecting
// again after teardown does nothing.
InsertSymbolPageViewExtension::~InsertSymbolPageViewExtension() { end_of_word_.disconnect(); }

void InsertSymbolPageViewExtension::teardown() { end_of_word_.disconnect(); }

void InsertSymbolPageViewExtension::insert_symbol() {
    InsertSymbolDialog dialog(&pageview, plugin_, pageview);
    dialog.run();
}

bool InsertSymbolPageViewExtension::on_end_of_word(const gui::TextView::iterator& start,
                                                   const gui::TextView::iterator& end, const std::string& word,
                                                   const std::string& chr, const std::vector<std::string>& editmode) {
    auto in_mode = [&](const char* name) { return std::find(editmode.begin(), editmode.end(), name) != editmode.end(); };
    // Text in code and preformatted blocks stays exactly as typed.
    if (in_mode("code") || in_mode("pre")) return false;
    const bool semicolon = chr == ";";
    // Either a semicolon or white space may complete a shortcut. The test for an empty `chr` comes
    // first, so that no character is decoded from an empty string.
    if (!semicolon && (chr.empty() || !g_unichar_isspace(g_utf8_get_char(chr.c_str())))) return false;

    // A line of dashes ended by Enter is the editor's horizontal line,
    // whatever the list makes of "---"; inside text the shortcut holds.
    if (chr == "\n" && start.starts_line() && end.ends_line() && gui::TextViewAutoFormatter::is_horizontal_line(word))
        return false;

    auto replacement = find_symbol_replacement(plugin_.list(), word);
    if (!replacement) return false;

    auto buffer = pageview.textbuffer();
    gui::TextView::iterator from = start;
    // keep_bytes counts UTF-8 bytes while the iterator moves by characters. For "é\x" the
    // backslash is at byte 2, which is one character forward.
    from.forward_chars(static_cast<int>(g_utf8_strlen(word.c_str(), static_cast<gssize>(replacement->keep_bytes))));
    // Erasing invalidates the iterators but not the mark, which ends up where the erased text was
    // and so gives the place for the insertion.
    auto mark = buffer->create_mark(end, false);
    gui::TextView::iterator to = end;
    // A semicolon serves just to end the shortcut and is erased with it; white space stays in the
    // text.
    if (semicolon) to.forward_char();
    buffer->erase(from, to);
    buffer->insert(buffer->get_iter_at_mark(mark), replacement->character);
    buffer->delete_mark(mark);
    return true;
}

void add_insertsymbol_gui_extensions(PluginRegistry& registry) {
    registry.add_extension_classes(INSERTSYMBOL_PLUGIN_KEY, {ExtensionClass::of<InsertSymbolPageViewExtension>()});
}

}  // namespace quenzo
