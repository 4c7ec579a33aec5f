#pragma once
// The quick-note plugin (key "quicknote"): drops a piece of text into a page
// of any known notebook, as a new page named after the text or appended to
// a page. The dialog is the GUI's (gui/); the command "--plugin quicknote"
// reads its text in the process that was started (standard input, the
// clipboard, decoded) and hands it over to the GUI process, which may be an
// already running one. What a note goes through on its way into the page
// lives here, so that it is the same from both ends and testable without a
// display.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "notebook/info.h"
#include "notebook/path.h"
#include "pluginframework/plugin.h"

namespace quenzo {

class Notebook;
class Page;

inline constexpr const char* QUICKNOTE_PLUGIN_KEY = "quicknote";
// The user configuration file with the dialog's state.
inline constexpr const char* QUICKNOTE_CONFIG_FILE = "quicknote.conf";

PluginDescriptor quicknote_plugin_descriptor();

// What the dialog is opened with; every field may be left out.
struct QuickNoteRequest {
    NotebookInfoPtr notebook;
    std::optional<std::string> page;       // page to append to
    std::optional<std::string> namespace_;  // section of a new page
    std::optional<std::string> basename;    // title of a new page
    std::optional<bool> append;
    std::optional<bool> open_page;
    std::optional<std::string> text;
    std::vector<std::pair<std::string, std::string>> template_options;
    std::optional<std::string> attachments;  // absolute folder
};

// The GUI installs the dialog; without it the command is not available.
// The opener returns the exit status of the command.
using QuickNoteDialogOpener = std::function<int(const QuickNoteRequest&)>;
void set_quicknote_dialog_opener(QuickNoteDialogOpener opener);
const QuickNoteDialogOpener& quicknote_dialog_opener();

// Reads the text of the primary selection, else of the clipboard; the GUI
// installs it, so that "--input clipboard" works in the starting process.
using QuickNoteClipboardReader = std::function<std::string()>;
void set_quicknote_clipboard_reader(QuickNoteClipboardReader reader);
const QuickNoteClipboardReader& quicknote_clipboard_reader();

// The text decoded: "base64" (then checked as UTF-8) or "url" (percent
// escapes in data mode). Error "Unknown encoding: %s" for anything else,
// and for Base64 that does not decode to UTF-8.
std::string decode_quicknote_text(std::string_view text, std::string_view encoding);

// The title that the text suggests: its first non-blank line, or the text
// of a heading there, without ":", cut to 50 characters and made a valid
// page name; none when nothing valid is left.
std::optional<std::string> quicknote_title(std::string_view text);

// Lines that start (after white space) with "[]" and white space get an
// open checkbox "[ ]" of the wiki markup instead.
std::string quicknote_fix_checkboxes(std::string_view text);

// The template "quicknote.txt" of the category "plugins" rendered with the
// options, "text", "url" and the function "place_cursor": the text, and the
// cursor's offset in characters where the template placed it (none: at the
// end). A failing or missing template gives the plain text.
struct QuickNoteContent {
    std::string text;
    std::optional<long> cursor;
};
QuickNoteContent render_quicknote_template(const std::vector<std::pair<std::string, std::string>>& options,
                                           const std::string& text);

// Stores a new page under the name, or under "<name> 1", "<name> 2"... when
// that one has content or children, with the text as wiki markup; returns
// the page made.
std::shared_ptr<Page> create_new_page(Notebook& notebook, const Path& path, std::string_view text);
// Appends a horizontal line and the text (wiki markup) to the page and
// stores it.
std::shared_ptr<Page> append_to_page(Notebook& notebook, const Path& path, std::string_view text);
// Copies the files of the folder (name order, hidden ones and sub-folders
// left out) into the page's attachments folder. FileExistsError for a name
// already there; the files copied before it stay.
void import_attachments(Notebook& notebook, const Path& path, const std::string& folder);

}  // namespace quenzo
