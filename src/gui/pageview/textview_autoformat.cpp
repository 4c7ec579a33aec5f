// Formatting while typing: the default handlers of the view's typing
// signals. Until the rules are in, a typed word or line stays as typed.
#include "gui/pageview/textview.h"

namespace quenzo::gui {

void TextView::do_end_of_word(const iterator&, const iterator&, const std::string&, const std::string&,
                              const std::vector<std::string>&) {}

void TextView::do_end_of_line(const iterator&) {}

}  // namespace quenzo::gui
