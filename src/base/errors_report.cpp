/*
 * Sorts a captured exception into user message or bug by rethrowing it, logs it, and hands it to
 * the installed dialog hook when dialogs are switched on. The entry points differ in when that
 * dialog comes: show_error() and exception_handler() call the hook before they return,
 * callback_exception_handler() queues it for the main loop. Logging is tried first in each of the
 * three.
 */
#include "base/errors_report.h"

#include <cxxabi.h>
#include <glib.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <system_error>
#include <typeinfo>

#include "base/error.h"
#include "base/i18n.h"
#include "base/log.h"
#include "base/strings.h"

namespace quenzo {

namespace {

const Logger errors_report_log("quenzo.errors");

std::atomic<bool> g_use_gtk{false};
ErrorDialogHook g_dialog_hook;

std::string demangled_name(const std::type_info& type) {
    int status = 0;
    // __cxa_demangle allocates its result with malloc, hence std::free as the deleter; on failure
    // the mangled name is used.
    std::unique_ptr<char, void (*)(void*)> name(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
    return status == 0 && name ? std::string(name.get()) : std::string(type.name());
}

std::string system_failure_text(const std::system_error& e) {
    std::string text = e.code().message();
    // Only the first path is named, even when the failed operation had two, as a rename has.
    if (auto* fs = dynamic_cast<const std::filesystem::filesystem_error*>(&e)) {
        if (!fs->path1().empty()) text += ": " + fs->path1().string();
    }
    return text;
}

void show_dialog(const std::exception_ptr& error) {
    if (!g_use_gtk || !g_dialog_hook) return;
    try {
        g_dialog_hook(error, true);
    } catch (...) {
        // The dialog must not turn one failure into two; it is logged only.
        errors_report_log.error("Could not show error dialog: %s", describe_failure(std::current_exception()));
    }
}

// The failure of a callback waiting for its dialog; one at a time.
std::atomic<bool> g_callback_failure_pending{false};

gboolean show_callback_failure(gpointer data) {
    show_dialog(*static_cast<const std::exception_ptr*>(data));
    // Cleared only after the dialog hook has returned, so a failure raised while the dialog runs
    // its own loop queues no second one.
    g_callback_failure_pending = false;
    return G_SOURCE_REMOVE;
}

void free_callback_failure(gpointer data) {
    std::unique_ptr<std::exception_ptr> owner(static_cast<std::exception_ptr*>(data));
}

}  // namespace

ErrorMsg get_error_msg(const std::exception_ptr& error) {
    try {
        // A null pointer throws nothing and falls through to the bug answer at the end.
        if (error) std::rethrow_exception(error);
    } catch (const Error& e) {
        return {e.msg(), false};
    } catch (const std::system_error& e) {
        return {system_failure_text(e), false};
    } catch (...) {
    }
    return {tr("Looks like you found a bug"), true};
}

std::string describe_failure(const std::exception_ptr& error) {
    if (!error) return "no failure";
    try {
        // Error must be caught before its base std::exception, or class_name() would be lost;
        // typeid on the reference gives the thrown class, not std::exception.
        std::rethrow_exception(error);
    } catch (const Error& e) {
        return std::string(e.class_name()) + ": " + e.msg();
    } catch (const std::exception& e) {
        return demangled_name(typeid(e)) + ": " + e.what();
    } catch (...) {
        return "unknown exception";
    }
}

void log_error(const std::exception_ptr& error, std::optional<std::string> debug) {
    ErrorMsg msg = get_error_msg(error);
    std::string debug_text = debug ? *debug : msg.message;
    // The break between the two is the program's own: values are escaped.
    const std::string details = describe_failure(error);
    if (msg.show_trace) {
        errors_report_log.error("%s\n%s", debug_text, details);
    } else {
        errors_report_log.debug("%s\n%s", debug_text, details);
        errors_report_log.error("%s", msg.message);
    }
}

namespace {
std::atomic<int> n_skipped_failures{0};
}  // namespace

void report_skipped_failure(const std::exception_ptr& error, std::string_view what) {
    const ErrorMsg msg = get_error_msg(error);
    errors_report_log.debug("%s\n%s", what, describe_failure(error));
    errors_report_log.error("%s: %s", what, msg.message);
    ++n_skipped_failures;
}

int skipped_failures() { return n_skipped_failures.load(); }

void show_error(const std::exception_ptr& error) {
    try {
        log_error(error);
    } catch (...) {
    }
    show_dialog(error);
}

void exception_handler(std::string_view debug) {
    // Has to be called inside a catch block: elsewhere this is null, which is logged as a bug with
    // "no failure".
    std::exception_ptr error = std::current_exception();
    try {
        log_error(error, std::string(debug));
    } catch (...) {
    }
    show_dialog(error);
}

void callback_exception_handler(std::string_view debug) noexcept {
    std::exception_ptr error = std::current_exception();
    try {
        log_error(error, std::string(debug));
    } catch (...) {
    }
    // The exchange claims the single dialog slot in one step, so of two threads failing together
    // only one queues. With dialogs off the flag stays untouched.
    if (!g_use_gtk || g_callback_failure_pending.exchange(true)) return;
    try {
        auto held = std::make_unique<std::exception_ptr>(std::move(error));
        // GLib owns the pointer from here and frees it through free_callback_failure when the
        // source goes.
        g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, show_callback_failure, held.release(), free_callback_failure);
    } catch (...) {
        // Without this reset, a failed allocation would keep every later callback failure out of
        // the dialog.
        g_callback_failure_pending = false;
    }
}

void set_use_gtk(bool use_gtk) { g_use_gtk = use_gtk; }
bool use_gtk() { return g_use_gtk; }

void set_error_dialog_hook(ErrorDialogHook hook) { g_dialog_hook = std::move(hook); }

}  // namespace quenzo
