/*
 * Carries out edits on a page buffer: links, images and horizontal lines go in at the cursor, list
 * bullets are set line by line, and whole lines go to the clipboard. Pages and files are first
 * turned into link text, which uses the buffer's notebook and page to shorten paths. The edits
 * then run on the TextBuffer, whose cursor, selection and edit mode are the state these functions
 * share. GTK invalidates iterators when the text changes, so positions are carried across edits as
 * line numbers, offsets or marks, or are fetched again from the buffer.
 */
#include "gui/pageview/buffercommands.h"

#include <stdexcept>

#include "base/log.h"
#include "gui/clipboard.h"
#include "gui/pageview/constants.h"
#include "gui/pageview/objectanchors.h"
#include "newfs/local.h"
#include "notebook/content_move.h"
#include "notebook/notebook.h"
#include "notebook/page.h"
#include "parse/links.h"

namespace quenzo::gui {

namespace {

const Logger buffercommands_log("quenzo.gui.pageview");

using iterator = Gtk::TextBuffer::iterator;

std::optional<Path> page_of(const TextBuffer& buffer) {
    if (!buffer.page()) return std::nullopt;
    return Path(buffer.page()->name());
}

// Without a notebook, or when the notebook finds no relative path for the file, the URI stands in.
// A page of nullopt is handed to the notebook as it is.
std::string file_link_text(const FSObjectBase& file, const Notebook* notebook, const std::optional<Path>& page) {
    if (notebook)
        if (auto relative = notebook->relative_filepath(file, page)) return *relative;
    return file.uri();
}

// Marks that keep a selection across edits of its lines and are deleted
// when they go out of scope, also after a failure.
class SelectionMarks {
public:
    // Gravity decides what happens at the edges: the start mark stays left of text inserted at its
    // position, the end mark moves to the right of it. A bullet put in at the very start of a
    // selection therefore lies inside the restored selection.
    SelectionMarks(TextBuffer& buffer, const iterator& start, const iterator& end)
        : buffer_(buffer), start_(buffer.create_mark(start, true)), end_(buffer.create_mark(end, false)) {}
    ~SelectionMarks() {
        buffer_.delete_mark(start_);
        buffer_.delete_mark(end_);
    }
    // A copy would delete the same two marks a second time when it goes out of scope.
    SelectionMarks(const SelectionMarks&) = delete;
    SelectionMarks& operator=(const SelectionMarks&) = delete;
    // select_range takes the cursor's position first, so a restore leaves the cursor at the start
    // mark and the other bound at the end mark.
    void restore() { buffer_.select_range(start_->get_iter(), end_->get_iter()); }

private:
    TextBuffer& buffer_;
    Glib::RefPtr<Gtk::TextMark> start_, end_;
};

// Without a tree the clipboard keeps what it had. A missing notebook or page throws before the
// clipboard is touched, and the callers have not deleted anything by then.
void put_range_on_clipboard(TextBuffer& buffer, ClipboardManager& clipboard, const iterator& start,
                            const iterator& end) {
    auto tree = buffer.get_parsetree(start, end);
    if (!tree) return;
    if (!buffer.notebook() || !buffer.page())
        throw std::logic_error("Copying page content needs the buffer's notebook and page");
    clipboard.set_parsetree(buffer.notebook()->shared_from_this(), Path(buffer.page()->name()), *tree);
}

}  // namespace

std::string link_entry_text(const LinkItem& entry, const Notebook* notebook, const std::optional<Path>& page) {
    if (const auto* path = std::get_if<Path>(&entry)) return path->name();
    if (const auto* file = std::get_if<FSObjectPtr>(&entry)) return file_link_text(**file, notebook, page);
    const auto& text = std::get<std::string>(entry);
    if (link_type(text) != "file") return text;
    try {
        LocalFile file{FilePath(text)};
        return file_link_text(file, notebook, page);
    } catch (const std::exception&) {
        // Relative and other texts that are no file path stay as written.
        return text;
    }
}

void insert_links(TextBuffer& buffer, const std::vector<LinkItem>& links) {
    auto page = page_of(buffer);
    // The texts are all worked out before the first edit, so an exception from link_entry_text
    // leaves the selection and the page as they were.
    std::vector<std::string> texts;
    texts.reserve(links.size());
    for (const auto& entry : links) texts.push_back(link_entry_text(entry, buffer.notebook(), page));
    // Both separators are one character long, which the single steps back and forward in the loop
    // rely on. Entries "A" and "B" give "A\nB\n", "A" alone gives "A ". An empty list still
    // deletes the selection.
    const std::string separator = texts.size() == 1 ? " " : "\n";
    TextBuffer::UserAction action(buffer);
    buffer.erase_selection();
    for (const auto& text : texts) {
        // The separator goes in first and the link before it: text inserted
        // where something was just deleted takes the formatting of what was
        // deleted, which must not replace the link's.
        buffer.insert_at_cursor(separator);
        iterator before = buffer.get_insert_iter();
        before.backward_char();
        buffer.place_cursor(before);
        buffer.insert_link_at_cursor(text, text);
        // Stepping over the separator puts the next link behind it, so that the entries keep their
        // order.
        iterator after = buffer.get_insert_iter();
        after.forward_char();
        buffer.place_cursor(after);
    }
}

std::string image_source_text(const TextBuffer& buffer, const FilePath& file) {
    return file_link_text(LocalFile(file), buffer.notebook(), page_of(buffer));
}

bool insert_image(TextBuffer& buffer, const FilePath& file) {
    auto object = std::make_shared<LocalFile>(file);
    buffer.insert_image_at_cursor(object, image_source_text(buffer, file));
    return true;
}

FilePtr insert_new_file(TextBuffer& buffer, const FilePath& template_file, const std::string& basename) {
    if (!buffer.notebook() || !buffer.page())
        throw std::logic_error("A new attachment needs the buffer's notebook and page");
    FilePtr file = new_file_for_page(*buffer.notebook(), Path(buffer.page()->name()), basename);
    // The copy comes before any edit of the page, so a failure here leaves no link or image behind
    // in the text.
    LocalFile(template_file).copyto(*file);
    if (file->isimage()) {
        bool inserted = false;
        // insert_image either returns true or throws. An exception leaves `inserted` false and
        // leads on to the link below, so that the copied file is still mentioned in the page.
        try {
            inserted = insert_image(buffer, FilePath(file->path()));
        } catch (const std::exception& e) {
            buffercommands_log.debug("%s", e.what());
        }
        if (inserted) return file;
        buffercommands_log.error("Could not insert image: %s", file->path());
    }
    insert_links(buffer, {FSObjectPtr(file)});
    return file;
}

void insert_horizontal_line(TextBuffer& buffer) {
    TextBuffer::UserAction action(buffer);
    buffer.insert_objectanchor_at_cursor(LineSeparatorAnchor::create());
    buffer.insert_at_cursor("\n");
}

void start_list(TextBuffer& buffer, const std::string& bullet) {
    TextBuffer::UserAction action(buffer);
    int line = buffer.get_insert_iter().get_line();
    buffer.insert(buffer.get_iter_at_line(line), "\n");
    buffer.set_bullet(line, bullet);
    iterator end = buffer.get_iter_at_line(line);
    // From an iterator that is already at a line end, forward_to_line_end would run on to the end
    // of the next line, hence the test.
    if (!end.ends_line()) end.forward_to_line_end();
    buffer.place_cursor(end);
}

void apply_list_format(TextBuffer& buffer, const std::optional<std::string>& bullet) {
    const bool checkbox = bullet && is_checkbox(*bullet);
    // The lines of a selection change in one step, undone at once.
    TextBuffer::UserAction action(buffer);
    // Runs once for each line to change. The early return keeps a ticked box ticked when an
    // unticked one is applied to a mixed selection. With nullopt `checkbox` is false, so
    // checkboxes are removed like other bullets.
    auto set_line = [&](int line) {
        if (checkbox) {
            auto current = buffer.get_bullet(line);
            if (current && is_checkbox(*current)) return;
        }
        buffer.set_bullet(line, bullet);
    };
    iterator start, end;
    if (buffer.get_selection_bounds(start, end)) {
        SelectionMarks marks(buffer, start, end);
        buffer.foreach_line_in_selection(set_line, true);
        marks.restore();
    } else {
        set_line(buffer.get_insert_iter().get_line());
    }
}

void remove_link_at(TextBuffer& buffer, const std::optional<iterator>& position) {
    iterator start, end;
    // A selection that does not contain the given position is ignored, and the link at the
    // position is looked for instead.
    bool use_selection =
        buffer.get_selection_bounds(start, end) && (!position || buffer.iter_in_selection(*position));
    if (!use_selection) {
        if (position) buffer.place_cursor(*position);
        // select_link works from the cursor, so the position must have become the cursor before
        // this call. Without a link there the text stays unchanged; otherwise the bounds are read
        // again, as `start` and `end` do not yet describe the link.
        if (!buffer.select_link()) return;
        if (!buffer.get_selection_bounds(start, end)) return;
    }
    TextBuffer::UserAction action(buffer);
    buffer.remove_link(start, end);
}

void replace_text_in_place(TextBuffer& buffer, const iterator& start, const iterator& end, const std::string& text) {
    // Objects count as one character each in both texts.
    const Glib::ustring old_text = buffer.get_slice(start, end, true);
    // One element per character makes the indices below usable as buffer offsets, which byte
    // positions in UTF-8 would not be.
    const std::u32string before(old_text.begin(), old_text.end());
    const Glib::ustring new_text(text);
    const std::u32string after(new_text.begin(), new_text.end());
    std::size_t head = 0;
    while (head < before.size() && head < after.size() && before[head] == after[head]) ++head;
    std::size_t tail = 0;
    // The tail may not reach into the head, or a character would be counted twice and the unsigned
    // sizes below would wrap. From "aa" to "aaa" the head takes 2, the tail stays 0 and one "a" is
    // added.
    while (tail < before.size() - head && tail < after.size() - head &&
           before[before.size() - 1 - tail] == after[after.size() - 1 - tail])
        ++tail;
    std::u32string added = after.substr(head, after.size() - head - tail);
    const std::size_t removed = before.size() - head - tail;
    // Moves the added lines one newline up. From "A\nB" to "A\nX\nB" the head is 2 and the added
    // text "X\n"; it becomes "\nX" with head 1, so it goes in right after "A" and the page reads
    // the same.
    if (removed == 0 && !added.empty() && added.back() == U'\n' && head > 0 && before[head - 1] == U'\n') {
        added = U"\n" + added.substr(0, added.size() - 1);
        --head;
    }
    if (removed == 0 && added.empty()) return;

    // Taken as a number before the erase, which invalidates `start`; both the erase and the insert
    // build their iterators from it.
    const int at = start.get_offset() + static_cast<int>(head);
    if (removed > 0) buffer.erase(buffer.get_iter_at_offset(at), buffer.get_iter_at_offset(at + int(removed)));
    if (added.empty()) return;
    if (removed == 0) {
        // What the user would get typing here, not what the cursor has.
        TextBuffer::TagList tags = buffer.iter_get_quenzo_tags(buffer.get_iter_at_offset(at));
        std::erase_if(tags, [](const auto& tag) { return is_link_tag(tag) || quenzo_tag_of(tag) == "tag"; });
        buffer.set_editmode(std::move(tags));
    }
    // Replacing, the buffer gives the new text the formatting of the old.
    std::string utf8;
    for (char32_t c : added) {
        char bytes[6];
        utf8.append(bytes, static_cast<std::size_t>(g_unichar_to_utf8(c, bytes)));
    }
    buffer.insert(buffer.get_iter_at_offset(at), utf8);
    // The edit mode may still hold the tags set for the inserted text, so it is worked out anew
    // for what is typed next.
    buffer.update_editmode();
}

bool copy_current_line(TextBuffer& buffer, ClipboardManager& clipboard) {
    // The line's range is taken without selecting it, so that the primary
    // selection keeps what the user selected last and the cursor stays.
    int line = buffer.get_insert_iter().get_line();
    iterator start = buffer.get_iter_at_line(line);
    iterator end = start;
    // forward_line also returns false when it lands on the buffer's end, so the last line needs
    // its end set here. For other lines the range includes the line break.
    if (!end.forward_line()) end = buffer.end();
    if (start == end) return false;
    put_range_on_clipboard(buffer, clipboard, start, end);
    buffer.unset_selection();
    return true;
}

bool cut_current_line(TextBuffer& buffer, ClipboardManager& clipboard) {
    buffer.select_lines_for_selection();
    iterator start, end;
    if (!buffer.get_selection_bounds(start, end)) return false;
    // The clipboard is filled before the erase, so if this throws the lines are still in the page.
    put_range_on_clipboard(buffer, clipboard, start, end);
    {
        TextBuffer::UserAction action(buffer);
        buffer.erase(start, end);
    }
    buffer.set_modified(true);
    buffer.update_editmode();
    return true;
}

}  // namespace quenzo::gui
