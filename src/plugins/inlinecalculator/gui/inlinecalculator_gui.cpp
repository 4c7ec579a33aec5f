#include "plugins/inlinecalculator/gui/inlinecalculator_gui.h"

#include "base/i18n.h"
#include "base/log.h"
#include "gui/pageview/buffercommands.h"
#include "gui/pageview/constants.h"
#include "gui/pageview/pageview.h"
#include "gui/pageview/textbuffer.h"
#include "plugins/inlinecalculator/inlinecalculator.h"

namespace quenzo {

namespace {

const Logger inlinecalculator_log("quenzo.plugins.inlinecalculator");

bool is_blank(const Glib::ustring& text) { return text.raw().find_first_not_of(" \t\n\r\f\v") == std::string::npos; }

// The line from its start to the start of the next one.
Glib::ustring line_text(gui::TextBuffer& buffer, int line) {
    Gtk::TextIter start = buffer.get_iter_at_line(line);
    Gtk::TextIter end = start;
    end.forward_line();
    return buffer.get_slice(start, end, true);
}

}  // namespace

const ActionTable& InlineCalculatorPageViewExtension::class_action_table() {
    static const ActionTable table(
        "InlineCalculatorPageViewExtension",
        {action("eval_math", &InlineCalculatorPageViewExtension::eval_math,
                {.label = tr("Evaluate _Math"), .menuhints = "tools:edit"})});
    return table;
}

InlineCalculatorPageViewExtension::InlineCalculatorPageViewExtension(PluginClass& plugin, gui::PageView& pageview)
    : gui::PageViewExtension(plugin, pageview) {}

void InlineCalculatorPageViewExtension::eval_math() {
    // The action is unavailable then; this holds for its other callers.
    if (pageview.readonly()) return;
    gui::TextBuffer& buffer = *pageview.textbuffer().operator->();
    Gtk::TextIter cursor = buffer.get_insert()->get_iter();
    int line = cursor.get_line();
    Glib::ustring text = line_text(buffer, line);
    if (is_blank(text)) {
        if (line == 0) return;
        --line;
        text = line_text(buffer, line);
        cursor = buffer.get_iter_at_line(line);
        if (!cursor.ends_line()) cursor.forward_to_line_end();
    }

    Gtk::TextIter start = buffer.get_iter_at_line(line);
    Gtk::TextIter end = cursor;
    if (InlineCalculator::is_column_separator(text.raw())) {
        int top = line;
        while (top > 0 && !is_blank(line_text(buffer, top - 1))) --top;
        start = buffer.get_iter_at_line(top);
        end = buffer.get_iter_at_line(line);
        end.forward_line();
    } else {
        // Images and objects before the expression stay where they are.
        for (Gtk::TextIter i = start; i < end; i.forward_char())
            if (i.get_char() == gui::PIXBUF_CHR) start = std::next(i);
    }

    // Objects inside a column are no text: the calculation fails on them
    // rather than dropping them.
    const std::string expression = buffer.get_slice(start, end, true).raw();
    inlinecalculator_log.debug("Inline calculator eval: >%s<", expression);
    const std::string result = InlineCalculator::process_text(expression);

    // Only the result goes in: the expression and the text before it keep
    // their links, tags and formatting.
    gui::TextBuffer::UserAction action(buffer);
    gui::replace_text_in_place(buffer, start, end, result);
}

void add_inlinecalculator_gui_extensions(PluginRegistry& registry) {
    registry.add_extension_classes(INLINECALCULATOR_PLUGIN_KEY,
                                   {ExtensionClass::of<InlineCalculatorPageViewExtension>()});
}

}  // namespace quenzo
