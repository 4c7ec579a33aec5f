#pragma once
// Which days of a month have journal pages: the calendar of the journal
// pane marks them. Only day pages count, and only those in their month
// page (section, four-digit year, two-digit month), read from the index
// with one query; week, month and year pages mark nothing.
//
// Main thread only.

#include <vector>

#include "datetimetz/datetime.h"

namespace quenzo {

class JournalPlugin;
class Notebook;

class CalendarWidgetModel {
public:
    CalendarWidgetModel(const JournalPlugin& plugin, Notebook& notebook) : plugin_(plugin), notebook_(notebook) {}

    // The days of the day pages in the month of `date`; none when the
    // month page is not in the index.
    std::vector<Date> list_dates_for_month(const Date& date) const;

private:
    const JournalPlugin& plugin_;
    Notebook& notebook_;
};

}  // namespace quenzo
