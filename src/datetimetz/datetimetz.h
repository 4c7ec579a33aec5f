#pragma once
// Everything of the date and time module in one include.

#include "datetimetz/calendar.h"
#include "datetimetz/datetime.h"
#include "datetimetz/strftime.h"
#include "datetimetz/timezone.h"
