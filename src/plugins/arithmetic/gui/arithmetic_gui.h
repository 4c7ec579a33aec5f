#pragma once
// The arithmetic action of the editor ("_Arithmetic", F5): calculates every
// line of the page in the view, writing results after their "=" signs
// (parser.h). ParserGTK reads and writes the lines of the page's text
// buffer; embedded images and objects are left out of a line's text, and
// results land where the text around them says. A result changes only the
// characters that differ from what stood there, in the formatting of the
// line around it, never that of the cursor. A read-only page is left
// alone.
//
// Main thread only.

#include <gtkmm/textbuffer.h>

#include "gui/pageview/pageviewextension.h"
#include "gui/pageview/textbuffer.h"
#include "plugins/arithmetic/parser.h"

namespace quenzo {

namespace gui {
class PageView;
}

class ParserGTK : public arithmetic::Parser {
public:
    ParserGTK(Glib::RefPtr<gui::TextBuffer> buffer, int output_decimals)
        : Parser(output_decimals), buffer_(std::move(buffer)) {}

protected:
    int countLines() override;
    std::string readLine(int i) override;
    void replaceText(int i, long start, long end, const std::string& text) override;

private:
    // The place in line i after `offset` characters of its text (embedded
    // objects count for nothing), at most the line's end.
    Gtk::TextIter iter_at_text_offset(int i, long offset);

    Glib::RefPtr<gui::TextBuffer> buffer_;
};

class ArithmeticPageViewExtension : public gui::PageViewExtension {
    QUENZO_ACTIONS(ArithmeticPageViewExtension)
public:
    ArithmeticPageViewExtension(PluginClass& plugin, gui::PageView& pageview);

    void calculate();
};

void add_arithmetic_gui_extensions(PluginRegistry& registry);

}  // namespace quenzo
