/*
 * Lists the days of one month that have a journal page, by fetching the children of that month's
 * page from the index and keeping those whose names parse as a day. A missing index or month page
 * gives an empty list, not an error.
 */
#include "plugins/journal/calendarmodel.h"

#include "notebook/index/index.h"
#include "notebook/index/pages.h"
#include "notebook/notebook.h"
#include "plugins/journal/journal.h"

namespace quenzo {

std::vector<Date> CalendarWidgetModel::list_dates_for_month(const Date& date) const {
    std::vector<Date> dates;
    const auto& index = notebook_.index();
    if (!index) return dates;
    const Path month_page = plugin_.path_for_month_from_date(notebook_, date);
    std::vector<PageIndexRecord> children;
    try {
        children = new_from_index<PagesView>(*index).list_pages(month_page);
    } catch (const IndexNotFoundError&) {
        return dates;
    }
    for (const PageIndexRecord& child : children) {
        auto range = daterange_from_path(child);
        if (range && range->kind == "day") dates.push_back(range->first);
    }
    return dates;
}

}  // namespace quenzo
