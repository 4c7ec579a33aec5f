/*
 * Runs the arithmetic parser over the text buffer of the page in the editor. The calculate action
 * builds a ParserGTK on that buffer, and the parser then calls back for the line count, each
 * line's text and each replacement. Embedded images are missing from the text the parser sees, so
 * its character offsets are turned into buffer positions by iter_at_text_offset before anything is
 * changed.
 */
#include "plugins/arithmetic/gui/arithmetic_gui.h"

#include "base/i18n.h"
#include "config/configdict.h"
#include "gui/pageview/buffercommands.h"
#include "gui/pageview/constants.h"
#include "gui/pageview/pageview.h"
#include "gui/pageview/textbuffer.h"
#include "plugins/arithmetic/arithmetic.h"

namespace quenzo {

int ParserGTK::countLines() { return buffer_->get_line_count(); }

std::string ParserGTK::readLine(int i) {
    Gtk::TextIter start = buffer_->get_iter_at_line(i);
    Gtk::TextIter end = start;
    // On an iterator that already stands at a line end, forward_to_line_end would go on to the end
    // of the next line, so an empty line needs this check.
    if (!end.ends_line()) end.forward_to_line_end();
    // get_text leaves images and objects out.
    return buffer_->get_text(start, end, true).raw();
}

Gtk::TextIter ParserGTK::iter_at_text_offset(int i, long offset) {
    Gtk::TextIter iter = buffer_->get_iter_at_line(i);
    // Images are stepped over without being counted. With one image before "2 + 2 =", text offset
    // 7 is buffer position 8 in the line.
    for (long count = 0; count < offset && !iter.ends_line();) {
        if (iter.get_char() != gui::PIXBUF_CHR) ++count;
        iter.forward_char();
    }
    return iter;
}

void ParserGTK::replaceText(int i, long start, long end, const std::string& text) {
    if (end > start) {
        const long last = buffer_->get_iter_at_line(i).get_chars_in_line() - 1;
        start = std::min(start, std::max(last, 0L));
    }
    // Both ends are worked out before the buffer changes, since a change makes iterators invalid.
    // With an empty range they are the same place, and the text is simply inserted.
    const Gtk::TextIter from = iter_at_text_offset(i, start);
    gui::replace_text_in_place(*buffer_.operator->(), from, end > start ? iter_at_text_offset(i, end) : from, text);
}

const ActionTable& ArithmeticPageViewExtension::class_action_table() {
    static const ActionTable table(
        "ArithmeticPageViewExtension",
        {action("calculate", &ArithmeticPageViewExtension::calculate,
                {.label = tr("_Arithmetic"), .accelerator = "F5", .icon = "accessories-calculator",
                 .menuhints = "tools:edit"})});
    return table;
}

ArithmeticPageViewExtension::ArithmeticPageViewExtension(PluginClass& plugin, gui::PageView& pageview)
    : gui::PageViewExtension(plugin, pageview) {}

void ArithmeticPageViewExtension::calculate() {
    // The action is unavailable then; this holds for its other callers.
    if (pageview.readonly()) return;
    // A new parser for each run starts with no variables or functions. If parse throws, results
    // already written to earlier lines stay in the page.
    ParserGTK parser(pageview.textbuffer(), static_cast<int>(plugin().preferences().get("output_decimals").as_int()));
    parser.parse();
}

void add_arithmetic_gui_extensions(PluginRegistry& registry) {
    registry.add_extension_classes(ARITHMETIC_PLUGIN_KEY, {ExtensionClass::of<ArithmeticPageViewExtension>()});
}

}  // namespace quenzo
