/*
 * Turns dates into pages of one notebook section and gives those pages a template filled with
 * their dates. JournalPlugin builds names from zero-padded numbers, and daterange_from_path reads
 * a name back as a range of days, so both have to agree on the form of a name.
 * JournalNotebookExtension ties this to three notebook signals: a typed ISO date becomes a link
 * through path_from_date, a date page in the section is given its template's name, and a one-time
 * handler puts the map from journal_template_values into the template's context.
 */
#include "plugins/journal/journal.h"

#include "base/i18n.h"
#include "base/regex.h"
#include "base/strings.h"
#include "datetimetz/calendar.h"
#include "templates/context.h"
#include "templates/datevalue.h"

namespace quenzo {

namespace {

// The granularities as the user sees and the configuration stores them.
std::string day_word() { return tr("Day"); }
std::string week_word() { return tr("Week"); }
std::string month_word() { return tr("Month"); }
std::string year_word() { return tr("Year"); }

// Pads with zeros on the left, so that page names sort by name as they do by date: padded(7, 2) is
// "07". A number already wide enough is kept whole, never cut.
std::string padded(int n, std::size_t width) {
    std::string digits = std::to_string(n);
    return digits.size() < width ? std::string(width - digits.size(), '0') + digits : digits;
}
std::string two_digits(int n) { return padded(n, 2); }
std::string four_digits(int n) { return padded(n, 4); }

// A missing or null argument counts as 0, which lets a template call days() with no, one or two
// arguments. Anything else that is no number ends in an Error with the offending value in its
// text.
std::int64_t day_offset(const ValueList& args, std::size_t i) {
    if (i >= args.size() || args[i].is_null()) return 0;
    if (args[i].is_number()) return static_cast<std::int64_t>(args[i].as_double());
    throw Error(format("days() wants whole numbers, not: %s", args[i].to_string()));
}

}  // namespace

// ---------------------------------------------------------------- JournalPlugin

Path JournalPlugin::section(Notebook& notebook) const {
    // The property is user configuration, so it may be no string or no usable name; both cases
    // fall through to the default below instead of failing every date lookup.
    const Value value = properties(notebook).get("namespace");
    if (value.is_string()) {
        try {
            return Path(Path::makeValidPageName(value.as_string()));
        } catch (const InvalidPageNameError&) {
        }
    }
    return Path("Journal");
}

// For 5 March 2024 in section "Journal" this gives Journal:2024:03:05 by day, Journal:2024:03 by
// month and Journal:2024 by year. The colons make page levels, so a day page lies below its month.
Path JournalPlugin::path_from_date(Notebook& notebook, const Date& date) const {
    const Value granularity = properties(notebook).get("granularity");
    const std::string word = granularity.is_string() ? granularity.as_string() : day_word();
    std::string child;
    if (word == week_word()) {
        // The year comes from the week, not from the date, because a week at the turn of the year
        // can belong to the neighbouring year: in ISO numbering, 1 January 2021 lies in week 53 of
        // 2020.
        const WeekCalendar week = weekcalendar(date);
        child = four_digits(week.year) + ":Week " + two_digits(week.week);
    } else if (word == month_word()) {
        child = four_digits(date.year()) + ":" + two_digits(date.month());
    } else if (word == year_word()) {
        child = four_digits(date.year());
    } else {
        // Day pages are also the answer to a stored word that matches none of the three above.
        child = four_digits(date.year()) + ":" + two_digits(date.month()) + ":" + two_digits(date.day());
    }
    return section(notebook).child(child);
}

Path JournalPlugin::path_for_month_from_date(Notebook& notebook, const Date& date) const {
    return section(notebook).child(four_digits(date.year()) + ":" + two_digits(date.month()));
}

std::optional<Date> JournalPlugin::date_from_path(const Path& path) {
    if (auto range = daterange_from_path(path)) return range->first;
    return std::nullopt;
}

ValueMap journal_template_values(const JournalDateRange& range) {
    const Date first = range.first;
    const Date last = range.last;
    // Both offsets count from the first day of the range, and the end is included. On a page for 4
    // to 10 March, days() gives all seven dates and days(1, 3) gives 5, 6 and 7 March. A second
    // offset of 0 means the last day of the range; a start after the end gives an empty list. The
    // two dates are captured by value because the function outlives this call.
    auto days = [first, last](const ValueList& args) {
        const std::int64_t from = day_offset(args, 0);
        const std::int64_t to = day_offset(args, 1);
        const Date start = first.add_days(from);
        const Date end = to ? first.add_days(to) : last;
        ValueList dates;
        for (Date day = start; day <= end; day = day.add_days(1)) dates.push_back(TemplateDateValue::make(day));
        return Value(std::move(dates));
    };
    return ValueMap{{"page_type", Value(range.kind)},
                    {"date", TemplateDateValue::make(first)},
                    {"start_date", TemplateDateValue::make(first)},
                    {"end_date", TemplateDateValue::make(last)},
                    {"days", Value::function("days", days)}};
}

// ---------------------------------------------------------------- JournalNotebookExtension

JournalNotebookExtension::JournalNotebookExtension(JournalPlugin& plugin, Notebook& notebook)
    : NotebookExtension(plugin, notebook), plugin_(plugin) {
    connectto(notebook, "suggest-link",
              [this](const Path&, const std::string& text) { return suggest_link(text); });
    connectto(notebook, "get-page-template", [this](const Path& path) { return page_template_name(path); });
    connectto(notebook, "init-page-template",
              [this](const Path& path, Template& page_template) { init_page_template(path, page_template); });
}

std::optional<Path> JournalNotebookExtension::suggest_link(const std::string& text) const {
    // The fixed shape guarantees digits at offsets 0, 5 and 8, so the std::stoi calls below cannot
    // fail.
    static const Regex iso_date(R"(^[0-9]{4}-[0-9]{2}-[0-9]{2}$)");
    if (!iso_date.full_match(text)) return std::nullopt;
    try {
        const Date date(std::stoi(text.substr(0, 4)), std::stoi(text.substr(5, 2)), std::stoi(text.substr(8, 2)));
        return plugin_.path_from_date(notebook(), date);
    } catch (const DateValueError&) {
        return std::nullopt;
    }
}

std::optional<std::string> JournalNotebookExtension::page_template_name(const Path& path) const {
    // The template keeps this name whatever the section is called. Both tests are needed: the
    // section may hold ordinary pages, and pages elsewhere may have names that look like dates.
    if (path.ischild(plugin_.section(notebook())) && daterange_from_path(path)) return std::string("Journal");
    return std::nullopt;
}

void JournalNotebookExtension::init_page_template(const Path& path, Template& page_template) {
    auto range = daterange_from_path(path);
    if (!range) return;
    // Templates are shared between pages: the values serve this one run.
    auto connection = std::make_shared<Connection>();
    *connection = page_template.connect(
        "process", [values = journal_template_values(*range), connection](Template::Output&,
                                                                         TemplateContextDict& context) {
            context.set("journal_plugin", Value(values));
            connection->disconnect();
        });
    // Handlers that have run are dropped here, so the list does not grow with each new page.
    std::erase_if(template_connections_, [](const Connection& c) { return !c.connected(); });
    template_connections_.push_back(*connection);
}

void JournalNotebookExtension::teardown() {
    for (Connection& connection : template_connections_) connection.disconnect();
    template_connections_.clear();
}

// ---------------------------------------------------------------- descriptor

PluginDescriptor journal_plugin_descriptor() {
    PluginDescriptor d;
    d.key = "journal";
    d.config_key = "JournalPlugin";
    d.info = PluginInfo{tr("Journal"),
                        tr("This plugin turns one section of the notebook into a journal\n"
                           "with a page per day, week or month.\n"
                           "Also adds a calendar widget to access these pages.\n"),
                        "The Quenzo developers", "Plugins:Journal"};
    d.preferences = {
        {"pane", "choice", tr("Position in the window"), Value(LEFT_PANE), ConfigCheck::choices(PANE_POSITIONS())},
        {"hide_if_empty", "bool", tr("Hide Journal pane if empty"), Value(false)},
    };
    // The keys are the strings that section() and path_from_date() look up, and the choices are
    // the very words path_from_date() compares with. A change on one side needs the same change on
    // the other.
    d.notebook_properties = {
        {"namespace", "namespace", tr("Section"), Value("Journal")},
        {"granularity", "choice", tr("Use a page for each"), Value(day_word()),
         ConfigCheck::choices({Value(day_word()), Value(week_word()), Value(month_word()), Value(year_word())})},
    };
    d.extension_classes = {ExtensionClass::of<JournalNotebookExtension>()};
    d.factory = [](const PluginContext& context) { return std::make_unique<JournalPlugin>(context); };
    return d;
}

}  // namespace quenzo
