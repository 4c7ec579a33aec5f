/*
 * Carries a quick note from raw input to a stored page: text is decoded, rendered through a
 * template, has bare checkboxes completed and yields a title suggestion, then is saved as a new
 * page or appended to one, with a folder's files copied in as attachments. The steps are free
 * functions that callers chain themselves; nothing here enforces an order. The mutable state kept
 * here is two process-wide slots, for the dialog opener and the clipboard reader that the GUI
 * installs.
 */
#include "plugins/quicknote/quicknote.h"

#include <glib.h>

#include "base/i18n.h"
#include "base/log.h"
#include "base/regex.h"
#include "base/strings.h"
#include "newfs/local.h"
#include "notebook/notebook.h"
#include "notebook/page.h"
#include "notebook/page_format.h"
#include "parse/encode.h"
#include "templates/lookup.h"
#include "templates/template.h"

namespace quenzo {

namespace {

const Logger quicknote_log("quenzo.plugins.quicknote");

// Marks where a template wants the cursor; no text has it.
constexpr const char* CURSOR_MARK = "\xEF\xBF\xBE";  // U+FFFE
// Counted in characters rather than bytes, so that cutting a title does not split a multi-byte
// character.
constexpr std::size_t TITLE_LENGTH = 50;

// The function-local static is built on the first call, so code that installs an opener during
// static initialisation finds it constructed. Until one is set the function is empty, and calling
// it would throw std::bad_function_call: test it first.
QuickNoteDialogOpener& opener_slot() {
    static QuickNoteDialogOpener opener;
    return opener;
}

QuickNoteClipboardReader& clipboard_slot() {
    static QuickNoteClipboardReader reader;
    return reader;
}

// The first `count` characters of UTF-8 text.
std::string utf8_prefix(std::string_view text, std::size_t count) {
    const char* start = text.data();
    const char* end = start + text.size();
    const char* p = start;
    for (std::size_t i = 0; i < count && p < end; ++i) p = g_utf8_next_char(p);
    // A truncated last sequence makes g_utf8_next_char step past the end, since it goes by the
    // lead byte alone; the minimum keeps the copy inside the text.
    return std::string(start, std::min(p, end));
}

}  // namespace

PluginDescriptor quicknote_plugin_descriptor() {
    PluginDescriptor d;
    d.key = QUICKNOTE_PLUGIN_KEY;
    d.config_key = "QuickNotePlugin";
    d.info = PluginInfo{tr("Quick Note"),
                        tr("This plugin adds a dialog to quickly drop some text or clipboard\n"
                           "content into a quenzo page.\n"
                           "\n"
                           "This is a core plugin shipping with quenzo.\n"),
                        "The Quenzo developers", "Plugins:Quick Note"};
    return d;
}

void set_quicknote_dialog_opener(QuickNoteDialogOpener opener) { opener_slot() = std::move(opener); }
const QuickNoteDialogOpener& quicknote_dialog_opener() { return opener_slot(); }

void set_quicknote_clipboard_reader(QuickNoteClipboardReader reader) { clipboard_slot() = std::move(reader); }
const QuickNoteClipboardReader& quicknote_clipboard_reader() { return clipboard_slot(); }

std::string decode_quicknote_text(std::string_view text, std::string_view encoding) {
    if (encoding == "base64") {
        // GLib decodes in place and wants a terminated buffer.
        std::string buffer(text);
        gsize length = 0;
        g_base64_decode_inplace(buffer.data(), &length);
        // The buffer keeps its old size while the decoded bytes fill only its front, so the length
        // decides what is copied: "aGk=" is four characters and gives the two bytes "hi".
        std::string result(buffer.data(), length);
        if (!utf8_valid(result)) throw Error(tr("Text is not valid UTF-8 after decoding"));
        return result;
    }
    if (encoding == "url") return url_decode(text, URL_ENCODE_DATA);
    throw Error(format(tr("Unknown encoding: %s"), encoding));
}

// The order matters: heading marks go first, then colons, and only then is the length cut, so
// removed characters do not count towards the limit. "== Plan: May ==" becomes "Plan: May", then
// "Plan May".
std::optional<std::string> quicknote_title(std::string_view text) {
    const std::string stripped = strip(text);
    // Blanks before the line end would end up in the page name.
    std::string line = rstrip(stripped.substr(0, stripped.find('\n')));
    static const Regex heading(R"(={1,}\s*(.*?)\s*={1,})");
    if (auto match = heading.search(line)) line = std::string(match->str(1));
    std::erase(line, ':');
    line = utf8_prefix(line, TITLE_LENGTH);
    try {
        return Path::makeValidPageName(line);
    } catch (const InvalidPageNameError&) {
        return std::nullopt;
    }
}

// Both runs of white space are captured and put back, so indentation and line ends survive: "  []
// milk" becomes "  [ ] milk". "[]milk" stays as it is, because white space must follow the
// brackets.
std::string quicknote_fix_checkboxes(std::string_view text) {
    static const Regex checkbox(R"(^(\s*)\[\](\s))", Regex::Multiline);
    return checkbox.replace(text, [](const RegexMatch& match) {
        return std::string(match.str(1)) + "[ ]" + std::string(match.str(2));
    });
}

QuickNoteContent render_quicknote_template(const std::vector<std::pair<std::string, std::string>>& options,
                                           const std::string& text) {
    ValueMap context;
    for (const auto& [name, value] : options) context[name] = Value(value);
    if (!context.contains("url")) context["url"] = Value(std::string());
    // Set after the options are copied, so an option named "text" cannot replace the note itself;
    // "url" above is only a default and gives way to an option.
    context["text"] = Value(text);
    context["place_cursor"] = Value::function("place_cursor", [](const ValueList&) { return Value(CURSOR_MARK); });

    std::string rendered;
    try {
        auto tmpl = get_template("plugins", "quicknote.txt");
        Template::Output output;
        tmpl->process(output, context).rethrow_if_failed();
        for (const std::string& part : output) rendered += part;
    } catch (const std::exception& e) {
        quicknote_log.warning("Could not use the quick note template: %s", e.what());
        // Output is collected only after processing has succeeded, so a failure leaves no
        // half-rendered text in front of the plain note.
        rendered = text;
    }

    QuickNoteContent content;
    const std::size_t first = rendered.find(CURSOR_MARK);
    if (first != std::string::npos) {
        // find() gives a byte offset, but the cursor is counted in characters. With "é" before the
        // mark the byte offset is 2 and the cursor 1. The first mark decides, and removing the
        // marks does not shift the text before it.
        content.cursor = g_utf8_pointer_to_offset(rendered.data(), rendered.data() + first);
        content.text = replace_all(rendered, CURSOR_MARK, "");
    } else {
        content.text = std::move(rendered);
    }
    return content;
}

std::shared_ptr<Page> create_new_page(Notebook& notebook, const Path& path, std::string_view text) {
    // The page may carry another name than the path asked for, so callers must go on with the
    // returned page, for instance when they import attachments.
    PagePtr page = notebook.get_new_page(path);
    page->parse(*get_page_format("wiki"), text);
    notebook.store_page(*page);
    return page;
}

std::shared_ptr<Page> append_to_page(Notebook& notebook, const Path& path, std::string_view text) {
    PagePtr page = notebook.get_page(path);
    // The final true makes parse() add to the existing content instead of replacing it. The
    // leading newline keeps the rule off the page's last line.
    page->parse(*get_page_format("wiki"), "\n------\n" + std::string(text), true);
    notebook.store_page(*page);
    return page;
}

void import_attachments(Notebook& notebook, const Path& path, const std::string& folder) {
    const LocalFolder source{FilePath(folder)};
    auto target = notebook.get_attachments_dir(path);
    for (const FilePtr& file : source.list_files()) {
        // A received notebook may link the page's folder elsewhere: the
        // notebook's folder objects refuse to copy there.
        file->copyto(*target->file(file->basename()));
    }
}

}  // namespace quenzo
