// Dates in text: every form either reads into a range or fails with a
// DateValueError; a day reads back from its written form; everything the
// date patterns find in a text goes through the same reader.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "datetimetz/datetime.h"
#include "fuzz_support.h"
#include "parse/dates.h"

namespace quenzo::fuzz {
namespace {

void check_day_reads_back(const DateRange& range) {
    if (std::string_view(range.kind()) != "Day") return;
    auto again = parse_date(range.to_string());
    check_equal("day read back", range.debug_text(), again->debug_text());
}

void read_date(std::string_view text, bool relative_words) {
    try {
        auto range = relative_words ? parse_date_incl_today_tomorrow(text) : parse_date(text);
        (void)range->first_day();
        (void)range->last_day();
        check_day_reads_back(*range);
    } catch (const DateValueError&) {
    }
}

}  // namespace
}  // namespace quenzo::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quenzo;
    using namespace quenzo::fuzz;
    // Dates are read from page text and text entries, which are UTF-8.
    auto input = utf8_text(data, size);
    if (!input) return 0;
    std::string_view text = *input;

    read_date(text, false);
    read_date(text, true);
    (void)old_parse_date(text, Date(2024, 7, 15));
    for (const auto& match : date_re().find_all(text)) read_date(match.str(), false);
    for (const auto& match : date_re_incl_today_tomorrow().find_all(text)) read_date(match.str(), true);
    return 0;
}
