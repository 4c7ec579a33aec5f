// The page view's actions that run dialogs: not wired yet.

#include "gui/pageview/pageview.h"

namespace quenzo::gui {

// Gives the actions their entry points: the overloads without arguments for images, attachments
// and searching forward to the ones taking optionals, passing nullopt (and false for the search's
// flag), so that both ways of calling end in one body.
void PageView::move_text() {}
void PageView::insert_date() {}
void PageView::show_insert_image() { show_insert_image(std::nullopt); }
void PageView::show_insert_image(const std::optional<FilePath>&) {}
void PageView::attach_file() { attach_file(std::nullopt); }
void PageView::attach_file(const std::optional<FilePath>&) {}
void PageView::insert_text_from_file() {}
void PageView::insert_link() {}
void PageView::show_word_count() {}
void PageView::show_find_and_replace() { show_find_and_replace(std::nullopt, std::nullopt, false); }
void PageView::show_find_and_replace(const std::optional<FindQuery>&, const std::optional<std::string>&, bool) {}

}  // namespace quenzo::gui
