#pragma once
// Turning any failure into what the user sees: an Error shows its message,
// an operating-system failure its system text, anything else is a bug that
// is logged with its details. In the GUI failures are also shown in a
// dialog; on the command line the launcher prints them.

#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace quenzo {

struct ErrorMsg {
    std::string message;
    bool show_trace = false;  // a programming fault: log the details loudly
};

// Error: its msg; std::system_error (std::filesystem::filesystem_error
// included): the system text, plus ": " and the file name when it names
// one; anything else: "Looks like you found a bug" with show_trace.
ErrorMsg get_error_msg(const std::exception_ptr& error);

// A stand-in for a traceback: the failure's type and text.
std::string describe_failure(const std::exception_ptr& error);

// Logs a failure. `debug` defaults to the message of get_error_msg(). A bug
// is logged at error level with its details; otherwise the details go to
// the debug level and the message to the error level.
void log_error(const std::exception_ptr& error, std::optional<std::string> debug = std::nullopt);

// A failure that work goes on from, such as a page file that cannot be
// read while the others are indexed: logged at error level with `what`
// (naming the file) and the failure's own text; the command line ends
// with status 1 once the rest is done (see skipped_failures()).
void report_skipped_failure(const std::exception_ptr& error, std::string_view what);
// How many failures were reported so far in this process.
int skipped_failures();

// log_error(), then the error dialog when dialogs are switched on. Never
// throws.
void show_error(const std::exception_ptr& error);

// Catch-all for use inside a catch block: reports the failure being handled
// as show_error() does, logging `debug` (for example "Exception during
// action: %s" with the action's name). Never throws.
void exception_handler(std::string_view debug);

// Catch-all for the end of a callback that the main loop or a C library
// calls (a toolkit signal handler, an idle or timeout source, a child
// watch, a clipboard answer), through whose frames no exception may pass:
// logs the failure being handled with `debug` at once, and shows it in the
// error dialog from an idle callback of the main loop, after the callback
// has returned, so that the toolkit first ends the emission it was in.
// While one such dialog waits or shows, further failures are logged only:
// a handler that fails on every redraw must not stack dialogs. Never
// throws; may be called on any thread.
void callback_exception_handler(std::string_view debug) noexcept;

// Runs `body`, the work of such a callback; a failure goes to
// callback_exception_handler(debug) and the callback answers `failed`.
template <class F>
    requires std::is_void_v<std::invoke_result_t<F&>>
void guard_callback(std::string_view debug, F&& body) noexcept {
    try {
        body();
    } catch (...) {
        callback_exception_handler(debug);
    }
}

template <class F, class R = std::invoke_result_t<F&>>
    requires(!std::is_void_v<R>)
R guard_callback(std::string_view debug, F&& body, R failed = R()) noexcept {
    try {
        return body();
    } catch (...) {
        callback_exception_handler(debug);
        return failed;
    }
}

// Whether failures are also shown in dialogs; off until the GUI starts.
void set_use_gtk(bool use_gtk);
bool use_gtk();

// The GUI installs the dialog here; it is told that the error is logged
// already. Without a hook nothing is shown.
using ErrorDialogHook = std::function<void(const std::exception_ptr& error, bool already_logged)>;
void set_error_dialog_hook(ErrorDialogHook hook);

}  // namespace quenzo
