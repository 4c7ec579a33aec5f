#pragma once
// The page view's commands that change the page at the cursor, as
// operations on the page's buffer: inserting links, images and horizontal
// lines, starting and applying lists, removing a link, copying and cutting
// whole lines. The page view's actions call them with its buffer; kept
// apart from the view so that each rule is one function on a buffer.
//
// Every command edits inside the buffer's user action, so that it undoes as
// one step (list formats: one step per line).
//
// Main thread only.

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "gui/pageview/textbuffer.h"
#include "newfs/base.h"
#include "notebook/path.h"

namespace quenzo {
class Notebook;
}

namespace quenzo::gui {

class ClipboardManager;

// What insert_links takes: a page, a file, or a text.
using LinkItem = std::variant<Path, FSObjectPtr, std::string>;

// The link text of an entry as seen from the buffer's page: a page's name;
// a file's path relative to the page, else its URI; a text of link kind
// "file" read as a file path (unchanged when it cannot be); any other text
// unchanged.
std::string link_entry_text(const LinkItem& entry, const Notebook* notebook, const std::optional<Path>& page);

// Deletes a selection, then inserts one link per entry (text and target
// the link text), each followed by a space when there is one entry, by a
// newline when there are several.
void insert_links(TextBuffer& buffer, const std::vector<LinkItem>& links);

// The source text of an image file in the buffer's page: its path relative
// to the page, else its URI.
std::string image_source_text(const TextBuffer& buffer, const FilePath& file);

// Inserts the image at the cursor (a broken image when the file is missing
// or no image); true once the buffer holds it.
bool insert_image(TextBuffer& buffer, const FilePath& file);

// Copies the template to a new file of that name in the attachment folder
// of the buffer's page (numbered when the name is taken, "a-001.txt") and
// inserts it: an image as image (as a link when that fails), anything else
// as a link. Returns the new file.
FilePtr insert_new_file(TextBuffer& buffer, const FilePath& template_file, const std::string& basename);

// A horizontal line at the cursor, followed by a newline.
void insert_horizontal_line(TextBuffer& buffer);

// A new list item above the cursor's line: an empty line with the bullet
// takes the line's place, the cursor goes after the bullet.
void start_list(TextBuffer& buffer, const std::string& bullet);

// Sets the bullet (nullopt: removes it) on the selected lines (empty lines
// only when all are empty), or on the cursor's line; a checkbox format
// leaves checkboxes as they are. The selection stays.
void apply_list_format(TextBuffer& buffer, const std::optional<std::string>& bullet);

// Removes the link formatting (the text stays) of the selection, when the
// position is not given or lies in it; else of the link at the position,
// which becomes the cursor and is selected.
void remove_link_at(TextBuffer& buffer, const std::optional<Gtk::TextBuffer::iterator>& position = std::nullopt);

// Makes the text from `start` to `end` read `text`, as a tool that writes
// results into the page does: only the characters that differ are
// replaced, so the links, tags, images and formatting of what stays are
// left alone. New characters take the formatting of the text they replace,
// or where they only add, that of the text before them on the line (what
// typing there would give), without links and tags. Whole lines added at
// a line start are added at the end of the line above instead, so that
// they take that line's formatting rather than the next one's. Not one
// user action of its own.
void replace_text_in_place(TextBuffer& buffer, const Gtk::TextBuffer::iterator& start,
                           const Gtk::TextBuffer::iterator& end, const std::string& text);

// The cursor's line goes to the clipboard as page content; the cursor
// stays, nothing stays selected and the primary selection is left alone.
// False when the line is empty and the buffer ends there.
bool copy_current_line(TextBuffer& buffer, ClipboardManager& clipboard);

// The selection widened to whole lines (or the cursor's line) goes to the
// clipboard as page content and is deleted. False when nothing was there.
bool cut_current_line(TextBuffer& buffer, ClipboardManager& clipboard);

}  // namespace quenzo::gui
