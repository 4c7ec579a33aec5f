/*
 * Passes each request on to the window behind the model, flattening a page link to optional text
 * first, so an unset link reaches the window as no link at all.
 */
#include "gui/navigation.h"

namespace quenzo::gui {

namespace {

// Text goes through unchanged, so an "#anchor" in it survives, while a Path contributes its name
// alone.
std::optional<std::string> pagelink_text(const PageLink& pagelink) {
    if (const auto* text = std::get_if<std::string>(&pagelink)) return *text;
    if (const auto* path = std::get_if<Path>(&pagelink)) return path->name();
    return std::nullopt;
}

}  // namespace

PageView* NavigationModel::open_page(const Path& path, const std::optional<std::string>& anchor, bool new_window,
                                     bool anchor_fail_silent) {
    if (!new_window) return window_.open_page(path, anchor, anchor_fail_silent);
    window_.open_new_window(path, anchor, anchor_fail_silent);
    return window_.pageview();
}

void NavigationModel::open_notebook(const NotebookLocation& location, const PageLink& pagelink) {
    window_.open_notebook(location.uri(), pagelink_text(pagelink));
}

void NavigationModel::open_manual(const PageLink& pagelink) { window_.open_manual(pagelink_text(pagelink)); }

}  // namespace quenzo::gui
