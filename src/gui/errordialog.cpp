#include "gui/errordialog.h"
#include "gui/widgets.h"

#include <glib.h>
#include <glibmm/exceptionhandler.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <gtkmmconfig.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "base/error.h"
#include "base/errors_report.h"
#include "base/i18n.h"
#include "base/log.h"
#include "base/process.h"
#include "base/strings.h"
#include "gui/copyable_error.h"
#include "gui/dialog.h"
#include "gui/dialogparent.h"
#include "gui/messagedialogs.h"

namespace quenzo::gui {

namespace {

const Logger errordialog_log("quenzo.gui.errordialog");

#if defined(__clang__)
constexpr const char* COMPILER_TEXT = "Compiler: Clang " __clang_version__ "\n";
#elif defined(__GNUC__)
constexpr const char* COMPILER_TEXT = "Compiler: GCC " __VERSION__ "\n";
#else
constexpr const char* COMPILER_TEXT = "Compiler: unknown\n";
#endif

// Language code and encoding as the environment chooses them, the way the
// user would set them.
std::string locale_text() {
    std::string name;
    for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG", "LANGUAGE"}) {
        const char* value = std::getenv(var);
        if (value && *value) {
            name = value;
            break;
        }
    }
    std::string lang = name.substr(0, name.find_first_of(".@"));
    std::string encoding;
    if (auto dot = name.find('.'); dot != std::string::npos) encoding = name.substr(dot + 1, name.find('@', dot) - dot - 1);
    if (encoding.empty()) {
        const char* charset = nullptr;
        g_get_charset(&charset);
        encoding = charset ? charset : "";
    }
    return format("Locale: %s %s", lang.empty() ? "C" : lang, encoding);
}

std::string filename_encoding() {
    const gchar** charsets = nullptr;
    g_get_filename_charsets(&charsets);
    return charsets && charsets[0] ? charsets[0] : "UTF-8";
}

std::exception_ptr user_error(const std::string& msg, const std::string& description) {
    return std::make_exception_ptr(Error(msg, description));
}

}  // namespace

std::string error_report_text(const std::exception_ptr& error, const std::string& trace) {
    std::string text;
    text += format("This is quenzo %s\n", QUENZO_VERSION);
#ifdef G_OS_WIN32
    text += "Platform: nt\n";
#else
    text += "Platform: posix\n";
#endif
    text += format("%s\nFS encoding: %s\n", locale_text(), filename_encoding());
    text += COMPILER_TEXT;
    text += format("gtkmm %d.%d.%d, GLib %d.%d.%d\n", GTKMM_MAJOR_VERSION, GTKMM_MINOR_VERSION, GTKMM_MICRO_VERSION,
                   int(glib_major_version), int(glib_minor_version), int(glib_micro_version));
    text += "\n======= Traceback =======\n";
    if (trace.empty()) text += "<Could not extract stack trace>\n";
    else text += trace.back() == '\n' ? trace : trace + "\n";
    text += describe_failure(error);
    return text;
}

ErrorDialog::ErrorDialog(Gtk::Widget* parent, std::exception_ptr error, bool do_logging, Gtk::ButtonsType buttons,
                         std::string trace)
    : Gtk::MessageDialog(get_error_msg(error).message, false, Gtk::MESSAGE_ERROR, buttons, true),
      error_(std::move(error)),
      do_logging_(do_logging),
      trace_(std::move(trace)) {
    set_resizable(true);
    set_title(tr("Error"));
    set_dialog_parent(*this, parent);

    showing_trace_ = get_error_msg(error_).show_trace;
    if (showing_trace_) {
        set_secondary_text(tr("When reporting this bug please include\nthe information from the text box below"));
        auto [window, view] = ScrolledTextView(get_debug_text(), true);
        report_view_ = view;
        window->set_size_request(350, 200);
        window->set_hexpand(true);
        window->set_vexpand(true);
        get_content_area()->pack_end(*window, true, true);
        window->show_all();
    } else {
        try {
            std::rethrow_exception(error_);
        } catch (const CopyableTextError& e) {
            show_copyable(e.description(), e.copyable());
        } catch (const Error& e) {
            details_view_ = set_explanation(*this, e.description());
        } catch (...) {
        }
    }
    fit_message_labels(*this);
}

void ErrorDialog::show_copyable(const std::string& description, const std::string& copyable) {
    if (copyable.empty()) {
        details_view_ = set_explanation(*this, description);
        return;
    }
    // The description around the text, and the text in a field of its own
    // between: one click and Ctrl+A take all of it, and only it.
    const std::size_t at = description.find(copyable);
    const std::string before = at == std::string::npos ? description : strip(description.substr(0, at));
    const std::string after = at == std::string::npos ? std::string() : strip(description.substr(at + copyable.size()));
    details_view_ = set_explanation(*this, before);
    copyable_entry_ = Gtk::make_managed<Gtk::Entry>();
    copyable_entry_->set_text(copyable);
    copyable_entry_->set_editable(false);
    // Wide enough to show a command of a usual length whole.
    copyable_entry_->set_width_chars(int(std::min<long>(g_utf8_strlen(copyable.c_str(), -1), 90)));
    Pango::AttrList monospace;
    auto family = Pango::Attribute::create_attr_family("monospace");
    monospace.insert(family);
    copyable_entry_->set_attributes(monospace);
    get_message_area()->pack_start(*copyable_entry_, false, false);
    copyable_entry_->show();
    if (!after.empty()) {
        auto* label = Gtk::make_managed<Gtk::Label>(after);
        // Set as the description's own label before it.
        for (Gtk::Widget* child : get_message_area()->get_children()) {
            if (auto* secondary = dynamic_cast<Gtk::Label*>(child); secondary && secondary->get_visible()) {
                label->set_halign(secondary->get_halign());
                label->set_justify(secondary->get_justify());
                label->set_xalign(secondary->get_xalign());
            }
        }
        get_message_area()->pack_start(*label, false, false);
        label->show();
    }
    // The dialog opens on its button, as without the field: Enter closes it.
    std::vector<Gtk::Widget*> buttons = get_action_area()->get_children();
    if (!buttons.empty()) buttons.front()->grab_focus();
}

ErrorDialog::ErrorDialog(Gtk::Widget* parent, const std::string& msg, const std::string& description)
    : ErrorDialog(parent, user_error(msg, description)) {}

std::string ErrorDialog::get_debug_text() const { return error_report_text(error_, trace_); }

void ErrorDialog::run() {
    errordialog_log.debug("Running ErrorDialog");
    if (do_logging_) log_error(error_);
    // The program is ending: the failure is in the log.
    if (dialog_loops_ended()) return;
    while (true) {
        const int response = Gtk::MessageDialog::run();
        if (response == Gtk::RESPONSE_OK && !do_response_ok()) continue;
        break;
    }
    hide();
}

void install_error_dialog() {
    set_error_dialog_hook([](const std::exception_ptr& error, bool already_logged) {
        ErrorDialog(active_window(), error, !already_logged).run();
    });
    set_use_gtk(true);
    // The toolkit's C++ binding catches what a handler it calls raises
    // (signal handlers, virtual event handlers, idle and timeout slots,
    // clipboard and file-chooser answers) and would only print a warning:
    // such a failure is shown as any other, once the handler has returned.
    // The handlers are the calling thread's: this is the main one.
    static sigc::connection binding_failures;
    binding_failures.disconnect();
    binding_failures =
        Glib::add_exception_handler([] { callback_exception_handler("Exception in a toolkit callback"); });
}

}  // namespace quenzo::gui
