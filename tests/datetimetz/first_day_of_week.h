#pragma once
// Runs a test under a fixed first day of the week and restores the one in
// force before.

#include "datetimetz/calendar.h"

namespace quenzo::testing {

class FirstDayOfWeekScope {
public:
    explicit FirstDayOfWeekScope(int day) : saved_(first_day_of_week()) {
        set_first_day_of_week(day);
    }
    ~FirstDayOfWeekScope() { set_first_day_of_week(saved_); }
    FirstDayOfWeekScope(const FirstDayOfWeekScope&) = delete;
    FirstDayOfWeekScope& operator=(const FirstDayOfWeekScope&) = delete;

private:
    int saved_;
};

}  // namespace quenzo::testing
