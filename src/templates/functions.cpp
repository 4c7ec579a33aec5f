/*
 * Builds the mapping of function values that templates call by name, and hands out one shared copy
 * of it. Each entry checks its argument count, then passes the arguments to a helper and wraps the
 * result as a Value. Wrong counts throw to the caller, except in the two date functions, which
 * turn failures into a log entry and null. The text encoders charge the run for their work before
 * they start it.
 */
#include "templates/functions.h"

#include "base/i18n.h"
#include "base/log.h"
#include "base/strings.h"
#include "datetimetz/calendar.h"
#include "datetimetz/strftime.h"
#include "datetimetz/timezone.h"
#include "parse/encode.h"
#include "templates/datevalue.h"
#include "templates/errors.h"
#include "templates/range.h"
#include "templates/valueops.h"

namespace quenzo {

using namespace templates;

namespace {

Logger functions_log("quenzo.templates");

// A single argument is the stop, not the start: range(5) gives start 0, stop 5, step 1, while
// range(2, 10, 3) sets all three in order. The count check comes first, so the indexes read below
// exist.
Value range_function(const ValueList& args) {
    check_arg_count("range", args, 1, 3);
    std::int64_t start = 0, stop = 0, step = 1;
    if (args.size() == 1) {
        stop = int_arg("range", args, 0);
    } else {
        start = int_arg("range", args, 0);
        stop = int_arg("range", args, 1);
        if (args.size() == 3) step = int_arg("range", args, 2);
    }
    return TemplateRange::make(start, stop, step);
}

// strftime and strfcal: a format and an optional date (else now). Any
// failure is logged and gives null, so a bad date never ends the run.
template <typename Formatter>
Value format_date(const char* name, Formatter formatter, const ValueList& args) {
    // Read before the try block so that the handler can still name the format when the argument
    // check itself fails; with no arguments it is empty.
    std::string format_text = args.empty() ? std::string() : key_text(args[0]);
    try {
        check_arg_count(name, args, 1, 2);
        const std::string& date_format = string_arg(name, args, 0);
        // An explicit null date counts as a missing one, so a template can pass an unset variable
        // and get the current time.
        if (args.size() < 2 || args[1].is_null()) return Value(formatter(date_format, now()));
        auto date = TemplateDateValue::from_value(args[1]);
        // Thrown only to reach the handler below, so a value that is no date is logged and gives
        // null like other failures here.
        if (!date) throw TemplateError(format("Not a datetime object: %s", args[1].to_string()));
        // The formatter is called with either a plain date or a datetime, which is why the callers
        // pass lambdas with an auto parameter.
        return Value(date->date() ? formatter(date_format, *date->date())
                                  : formatter(date_format, *date->datetime()));
    } catch (const std::exception& e) {
        functions_log.error("Error in strftime \"%s\"\n%s", format_text, e.what());
        return Value();
    }
}

// Text argument of the encoding functions: null gives "".
std::string text_of(const ValueList& args) {
    // Reads the first argument unchecked, so callers must run check_arg_count before this.
    std::string text = args[0].is_null() ? std::string() : key_text(args[0]);
    // Encoding reads it and makes up to a few times as much.
    charge_work(4 * text.size());
    return text;
}

}  // namespace

// Each name appears twice, as the key templates look up and as the name the function value
// carries; keep the two equal.
ValueMap build_template_functions() {
    ValueMap functions;
    functions.set("len", Value::function("len", [](const ValueList& args) {
        check_arg_count("len", args, 1, 1);
        return Value(length(args[0]));
    }));
    functions.set("sorted", Value::function("sorted", [](const ValueList& args) {
        check_arg_count("sorted", args, 1, 1);
        return Value(sorted_items(args[0]));
    }));
    functions.set("reversed", Value::function("reversed", [](const ValueList& args) {
        check_arg_count("reversed", args, 1, 1);
        return Value(reversed_items(args[0]));
    }));
    functions.set("range", Value::function("range", range_function));
    functions.set("strftime", Value::function("strftime", [](const ValueList& args) {
        return format_date("strftime", [](const std::string& f, const auto& d) { return strftime(f, d); }, args);
    }));
    functions.set("strfcal", Value::function("strfcal", [](const ValueList& args) {
        return format_date("strfcal", [](const std::string& f, const auto& d) { return strfcal(f, d); }, args);
    }));
    functions.set("html_encode", Value::function("html_encode", [](const ValueList& args) {
        check_arg_count("html_encode", args, 1, 1);
        return Value(encode_xml_text(text_of(args)));
    }));
    functions.set("url_encode", Value::function("url_encode", [](const ValueList& args) {
        check_arg_count("url_encode", args, 1, 1);
        return Value(url_encode(text_of(args), URL_ENCODE_DATA));
    }));
    functions.set("gettext", Value::function("gettext", [](const ValueList& args) {
        check_arg_count("gettext", args, 1, 1);
        // Other types are not converted to text, unlike in the encoding functions: a number or
        // null is logged and gives null.
        if (!args[0].is_string()) {
            functions_log.error("Error in gettext \"%s\"", args[0].to_string());
            return Value();
        }
        return Value(tr(args[0].as_string().c_str()));
    }));
    return functions;
}

const ValueMap& template_functions() {
    // Initialisation of a local static runs once even when several threads make the first call;
    // afterwards callers share it read-only.
    static const ValueMap functions = build_template_functions();
    return functions;
}

}  // namespace quenzo
