/*
 * Checks how failures reach the user: which text and report an ErrorDialog draws from an
 * exception, what running it logs, and how failures raised elsewhere end up in one. The first
 * tests build dialogs or report texts directly, while the next ones run a dialog under a
 * DialogDriver that answers it. The last two install the dialog as the process-wide hook for
 * reported errors, and must take it out again so that later tests start without it.
 */
#include <gtest/gtest.h>
#include <gtkmm.h>
#include <gtkmmconfig.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "base/error.h"
#include "base/errors_report.h"
#include "base/log.h"
#include "base/process.h"
#include "base/strings.h"
#include "gui/dialog_driver.h"
#include "gui/errordialog.h"
#include "notebook/main_loop.h"

namespace quenzo::gui {
namespace {

using testing::DialogDriver;
using testing::find_shown;

std::string secondary(Gtk::MessageDialog& dialog) { return dialog.property_secondary_text().get_value(); }

// A standard exception that is neither the program's own Error nor a system error, which makes the
// dialog treat it as a bug.
std::exception_ptr bug() { return std::make_exception_ptr(std::runtime_error("index out of range")); }

TEST(ErrorDialog, WhatEachKindOfFailureShows) {
    // The expected message is made of the error code's text and the path; the "open" given here
    // does not appear in it.
    const std::filesystem::filesystem_error missing("open", "/no/such.txt",
                                                    std::make_error_code(std::errc::no_such_file_or_directory));
    struct Case {
        const char* what;
        std::exception_ptr error;
        std::string message, description;
        bool report;
    } cases[] = {
        {"user error", std::make_exception_ptr(Error("Could not save")), "Could not save", "", false},
        {"with description", std::make_exception_ptr(Error("Could not save", "The disk is full")),
         "Could not save", "The disk is full", false},
        {"system error", std::make_exception_ptr(missing), "No such file or directory: /no/such.txt", "", false},
        {"bug", bug(), "Looks like you found a bug",
         "When reporting this bug please include\nthe information from the text box below", true},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        ErrorDialog dialog(nullptr, c.error);
        EXPECT_EQ(dialog.property_text().get_value(), c.message);
        EXPECT_EQ(secondary(dialog), c.description);
        EXPECT_EQ(dialog.showing_trace(), c.report);
        // The report view exists only for a bug; for other failures the pointer is null, so it is
        // read only under the condition below.
        EXPECT_EQ(dialog.report_view() != nullptr, c.report);
        if (c.report) {
            const std::string text = dialog.report_view()->get_buffer()->get_text();
            // Only the end is compared here, the exception's type and text; the lines before it
            // depend on the build and are checked in ReportLines.
            EXPECT_TRUE(text.ends_with("\nstd::runtime_error: index out of range")) << text;
        }
    }
    ErrorDialog pair(nullptr, "Could not move page", "The target exists");
    EXPECT_EQ(pair.property_text().get_value(), "Could not move page");
    EXPECT_EQ(secondary(pair), "The target exists");
}

TEST(ErrorDialog, ReportLines) {
    const char* old = std::getenv("LC_ALL");
    // Copied at once, because setenv may invalidate the pointer getenv returned. Afterwards the
    // pointer only tells whether the variable was set at all.
    const std::string saved = old ? old : "";
    // Has a codeset and a modifier, to show how the name is taken apart: the report reads "de_DE
    // ISO-8859-1", without "@euro".
    setenv("LC_ALL", "de_DE.ISO-8859-1@euro", 1);
    const std::string text = error_report_text(bug());
    const std::string with_trace = error_report_text(bug(), "frame 1\nframe 2");
    // Restored before the first check; a variable that was unset is removed again, not left empty.
    if (old) setenv("LC_ALL", saved.c_str(), 1);
    else unsetenv("LC_ALL");

#if defined(__clang__)
    // Clang defines __VERSION__ as well, so it has to be tested for first.
    const std::string compiler = "Compiler: Clang " __clang_version__;
#else
    const std::string compiler = "Compiler: GCC " __VERSION__;
#endif
    // The gtkmm numbers are macros fixed when the test is built, while the GLib ones are variables
    // of the library it runs with. Those are unsigned, hence the casts for %d.
    const std::string head = format("This is quenzo %s\n", QUENZO_VERSION) +
                             "Platform: posix\n"
                             "Locale: de_DE ISO-8859-1\n"
                             "FS encoding: UTF-8\n" +
                             compiler + "\n" +
                             format("gtkmm %d.%d.%d, GLib %d.%d.%d\n", GTKMM_MAJOR_VERSION, GTKMM_MINOR_VERSION,
                                    GTKMM_MICRO_VERSION, int(glib_major_version), int(glib_minor_version),
                                    int(glib_micro_version)) +
                             "\n======= Traceback =======\n";
    // Without a trace a placeholder line stands in its place. A given trace needs no newline at
    // its end, as the report adds one before the exception line.
    EXPECT_EQ(text, head + "<Could not extract stack trace>\nstd::runtime_error: index out of range");
    EXPECT_EQ(with_trace, head + "frame 1\nframe 2\nstd::runtime_error: index out of range");
}

TEST(ErrorDialog, RunLogsAndClosesOnItsButton) {
    ErrorDialog dialog(nullptr, "Could not save");
    DialogDriver driver({[&] { dialog.response(Gtk::RESPONSE_CLOSE); }});
    LogCapture logs;
    dialog.run();
    EXPECT_TRUE(logs.contains("Could not save", LogLevel::Error));
    EXPECT_FALSE(dialog.get_visible());

    // The last argument turns logging off, for an error that has been logged already.
    ErrorDialog quiet(nullptr, std::make_exception_ptr(Error("Logged before")), false);
    DialogDriver quiet_driver({[&] { quiet.response(Gtk::RESPONSE_CLOSE); }});
    LogCapture quiet_logs;
    quiet.run();
    EXPECT_FALSE(quiet_logs.contains("Logged before"));
}

// An error dialog that lets OK close it only the second time.
class StubbornErrorDialog : public ErrorDialog {
public:
    StubbornErrorDialog() : ErrorDialog(nullptr, std::make_exception_ptr(Error("Save failed")), false, Gtk::BUTTONS_OK) {}
    int ok_calls = 0;

protected:
    // Gives false on the first call (1 > 1) and true on the second (2 > 1).
    bool do_response_ok() override { return ++ok_calls > 1; }
};

TEST(ErrorDialog, RefusedOkKeepsItOpen) {
    StubbornErrorDialog dialog;
    bool open_after_first = false;
    // The second step can only run if the refused OK left run() going; it notes that the dialog is
    // visible and then closes it.
    DialogDriver driver({
        [&] { dialog.response(Gtk::RESPONSE_OK); },
        [&] {
            open_after_first = dialog.get_visible();
            dialog.response(Gtk::RESPONSE_OK);
        },
    });
    dialog.run();
    EXPECT_TRUE(open_after_first);
    EXPECT_EQ(dialog.ok_calls, 2);
    EXPECT_FALSE(dialog.get_visible());
}

TEST(ErrorDialog, TheCoreShowsReportedFailuresThroughIt) {
    install_error_dialog();
    std::string shown;
    // Set up before show_error, which returns only when the dialog has been answered: the text is
    // checked without turning the loop again.
    DialogDriver driver({[&] {
        ErrorDialog* dialog = find_shown<ErrorDialog>();
        ASSERT_NE(dialog, nullptr);
        shown = dialog->property_text().get_value();
        dialog->response(Gtk::RESPONSE_CLOSE);
    }});
    LogCapture logs;
    show_error(std::make_exception_ptr(Error("Could not open notebook")));
    // Both settings are global to the process, so they are put back before the check.
    set_use_gtk(false);
    set_error_dialog_hook({});
    EXPECT_EQ(shown, "Could not open notebook");
}

// A failure inside a callback of the toolkit must not unwind through the
// toolkit's frames: it is shown once the callback has returned, whether
// the toolkit's C++ binding caught it (a slot) or the callback is a C one
// guarded where it is connected. A burst of failures shows one dialog.
TEST(ErrorDialog, AFailureInAToolkitCallbackIsShownOnceTheCallbackReturned) {
    install_error_dialog();
    LogCapture logs;
    std::vector<std::string> shown;
    testing::AnswerEachShown<ErrorDialog> answer([&](ErrorDialog& dialog) {
        shown.push_back(dialog.property_text().get_value());
        dialog.response(Gtk::RESPONSE_CLOSE);
    });
    Gtk::Button button;
    int returned = 0;
    // The unary plus turns the lambda into a plain function pointer, which G_CALLBACK can cast. It
    // can capture nothing, so the counter comes in through the data pointer.
    g_signal_connect(button.gobj(), "clicked", G_CALLBACK(+[](GtkButton*, gpointer data) {
                         guard_callback("Exception in a test", [] { throw Error("Refused in a signal"); });
                         // Reached only if guard_callback swallowed the exception and returned
                         // normally.
                         ++*static_cast<int*>(data);
                     }),
                     &returned);
    struct Case {
        const char* what;
        std::function<void()> fail;
        std::string message;
    } cases[] = {
        {"slot of an idle source", [] { Glib::signal_idle().connect_once([] { throw Error("Refused in a slot"); }); },
         "Refused in a slot"},
        {"C handler of a signal, three times",
         [&] {
             // Each click runs the handler before it returns, so the three failures are all in
             // before the main loop turns again.
             for (int i = 0; i < 3; ++i) button.clicked();
             EXPECT_EQ(returned, 3);
             EXPECT_EQ(find_shown<ErrorDialog>(), nullptr) << "not shown inside the emission";
         },
         "Refused in a signal"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both cases share the vector that the answering callback appends to.
        shown.clear();
        c.fail();
        EXPECT_TRUE(quenzo::testing::run_main_loop_until([&] { return !shown.empty(); }));
        // The wait above ends at the first dialog. Turning the loop once more lets a second one
        // from the same burst appear, which would make the list longer than one.
        quenzo::testing::run_pending_events();
        EXPECT_EQ(shown, std::vector<std::string>{c.message});
    }
    set_use_gtk(false);
    set_error_dialog_hook({});
}

}  // namespace
}  // namespace quenzo::gui
