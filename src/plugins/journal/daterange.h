#pragma once
// Which pages are date pages, and the days they cover. A page whose name
// ends in a date ("...:2026:01:05", "...:2026:Week 02", "...:2026:01",
// "...:2026") is a date page wherever it lies; the journal puts such pages
// in its section, and the task index gives their tasks the page's dates.
// Names whose numbers make no calendar date are no date pages; reading
// them never fails.

#include <optional>
#include <string>

#include "datetimetz/datetime.h"
#include "notebook/path.h"

namespace quenzo {

// The span of days of a date page: kind "day", "week", "month" or "year".
struct JournalDateRange {
    std::string kind;
    Date first;
    Date last;

    bool operator==(const JournalDateRange&) const = default;
};

// The range of a page, or nullopt for a page that is no date page.
std::optional<JournalDateRange> daterange_from_path(const Path& path);

}  // namespace quenzo
