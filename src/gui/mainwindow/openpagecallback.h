#pragma once
// How the search and recent-changes dialogs open a page in their window.
// They take a plain callback rather than the window's navigation model so
// that they depend on nothing but the notebook: the window passes a lambda
// that opens the page through its navigation and, when a find query is
// given, shows the page view's find bar with it.

#include <functional>
#include <optional>

#include "notebook/path.h"
#include "search/findquery.h"

namespace quenzo::gui {

// Opens the page; with a find query the opened page highlights its matches.
using OpenPageCallback = std::function<void(const Path& path, const std::optional<FindQuery>& find)>;

}  // namespace quenzo::gui
