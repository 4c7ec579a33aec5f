/*
 * Checks how a caught failure turns into a message, log records and perhaps a dialog. Errors of
 * the program's own kind and system errors give a plain message, while other exceptions count as
 * bugs and ask for a trace. The dialog switch and the dialog hook are global, so the test that
 * sets them has to reset both before it ends.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "base/error.h"
#include "base/errors_report.h"
#include "base/log.h"

namespace quenzo {
namespace {

QUENZO_DECLARE_ERROR(ReportedError, Error, "Shared description");

// Takes the error by value and by its exact type, so nothing is sliced off when it is stored in
// the exception pointer.
template <typename E>
std::exception_ptr failure(E e) {
    return std::make_exception_ptr(std::move(e));
}

TEST(GetErrorMsgTest, ByKindOfFailure) {
    struct Case {
        std::exception_ptr error;
        std::string message;
        bool show_trace;
    };
    const std::error_code not_found = std::make_error_code(std::errc::no_such_file_or_directory);
    // A filesystem error adds its path only if it has one, and the name of the failed operation,
    // "open", is left out. Even a thrown int must be handled, as a bug.
    const Case cases[] = {
        {failure(ReportedError("Page not found")), "Page not found", false},
        {failure(std::filesystem::filesystem_error("open", "/x/y.txt", not_found)),
         not_found.message() + ": /x/y.txt", false},
        {failure(std::filesystem::filesystem_error("open", not_found)), not_found.message(), false},
        {failure(std::system_error(not_found)), not_found.message(), false},
        {failure(std::logic_error("oops")), "Looks like you found a bug", true},
        {failure(42), "Looks like you found a bug", true},
    };
    for (const auto& c : cases) {
        ErrorMsg msg = get_error_msg(c.error);
        EXPECT_EQ(msg.message, c.message);
        EXPECT_EQ(msg.show_trace, c.show_trace) << c.message;
    }
}

TEST(LogErrorTest, UserErrorLogsMessageAtErrorAndDetailsAtDebug) {
    LogCapture capture;
    log_error(failure(ReportedError("Broken page")));
    auto records = capture.records();
    // The details come first, at debug level, so a log at error level shows just the short
    // message.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].level, LogLevel::Debug);
    EXPECT_NE(records[0].message.find("ReportedError: Broken page"), std::string::npos);
    EXPECT_EQ(records[1].level, LogLevel::Error);
    EXPECT_EQ(records[1].message, "Broken page");
}

TEST(LogErrorTest, BugLogsDebugTextWithDetailsAtError) {
    LogCapture capture;
    log_error(failure(std::out_of_range("index 7")), "Exception during action: save");
    auto records = capture.records();
    // A bug gives a single record, with the context line and the exception's type and text
    // together, so the details show even without debug logging.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, LogLevel::Error);
    EXPECT_EQ(records[0].message, "Exception during action: save\nstd::out_of_range: index 7");
}

TEST(ShowErrorTest, DialogOnlyWhenSwitchedOn) {
    int shown = 0;
    // The hook refers to the local `shown` and must not stay installed after the test returns.
    set_error_dialog_hook([&](const std::exception_ptr&, bool already_logged) {
        EXPECT_TRUE(already_logged);
        ++shown;
    });
    LogCapture capture;
    set_use_gtk(false);
    show_error(failure(Error("one")));
    EXPECT_EQ(shown, 0);
    EXPECT_TRUE(capture.contains("one", LogLevel::Error));

    set_use_gtk(true);
    try {
        throw std::runtime_error("boom");
    } catch (...) {
        // Called inside the catch block because it is given no exception and has to pick up the
        // one being handled.
        exception_handler("Exception during action: quit");
    }
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(capture.contains("Exception during action: quit\nstd::runtime_error: boom", LogLevel::Error));

    // A failing dialog is logged, not passed on.
    set_error_dialog_hook([](const std::exception_ptr&, bool) { throw std::runtime_error("no display"); });
    EXPECT_NO_THROW(show_error(failure(Error("two"))));
    EXPECT_TRUE(capture.contains("no display", LogLevel::Error));

    set_use_gtk(false);
    set_error_dialog_hook(nullptr);
}

}  // namespace
}  // namespace quenzo
