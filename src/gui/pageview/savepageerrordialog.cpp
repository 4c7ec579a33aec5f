/*
 * Lets the user decide what becomes of edits that a failed save left in the buffer. The
 * constructor builds the dialog with its buttons locked; run() unlocks them at once or starts a
 * one-second timer that does so when the count-down ends. Both OK buttons do their work in a
 * clicked handler that sets done_ on success, and the response that follows closes the dialog only
 * if done_ is set.
 */
#include "gui/pageview/savepageerrordialog.h"

#include "base/errors_report.h"
#include "base/i18n.h"
#include "base/strings.h"
#include "gui/pageview/savecopydialog.h"

namespace quenzo::gui {
namespace {

constexpr int COUNTDOWN_SECONDS = 5;

// The failure's own text, as the user should read it.
std::string error_text(const std::exception_ptr& error) {
    // Rethrowing is the way to reach the type behind an exception_ptr. Error must be caught before
    // std::exception, or its description would be lost.
    try {
        std::rethrow_exception(error);
    } catch (const Error& e) {
        return e.description().empty() ? e.msg() : e.msg() + "\n" + e.description();
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return tr("Unknown error");
    }
}

}  // namespace

SavePageErrorDialog::SavePageErrorDialog(Gtk::Widget* pageview, Notebook& notebook, PagePtr page,
                                         std::exception_ptr error, bool timeout)
    : ErrorDialog(pageview, error, true, Gtk::BUTTONS_NONE),
      notebook_(notebook),
      page_(std::move(page)),
      timeout_(timeout),
      discard_button_(tr("_Discard Changes"), true),
      save_copy_button_(tr("_Save Copy"), true) {
    set_modal(true);
    set_title(tr("Page Not Saved"));
    set_message(format(tr("Could not save page: %s"), page_->name()));
    set_secondary_text(strip(error_text(error)) + "\n\n" +
                       tr("To continue you can save a copy of this page or discard\n"
                          "any changes. If you save a copy changes will be also\n"
                          "discarded, but you can restore the copy later."));

    countdown_label_.set_alignment(0.9, 0.5);
    countdown_label_.set_sensitive(false);
    get_message_area()->pack_start(countdown_label_, false, false);
    countdown_label_.show();

    cancel_button_ = add_button(tr("_Cancel"), Gtk::RESPONSE_CANCEL);
    // The button's own work runs before the dialog handles its response:
    // connected first, and before the toolkit's response handler.
    discard_button_.signal_clicked().connect([this] { discard(); }, false);
    save_copy_button_.signal_clicked().connect([this] { save_copy(); }, false);
    add_action_widget(discard_button_, Gtk::RESPONSE_OK);
    add_action_widget(save_copy_button_, Gtk::RESPONSE_OK);
    discard_button_.show();
    save_copy_button_.show();
    // Locked until run() decides, so the dialog cannot be answered before its loop has started.
    set_buttons_sensitive(false);
}

SavePageErrorDialog::~SavePageErrorDialog() { countdown_.disconnect(); }

void SavePageErrorDialog::set_buttons_sensitive(bool sensitive) {
    for (Gtk::Widget* button : get_action_area()->get_children()) button->set_sensitive(sensitive);
}

void SavePageErrorDialog::run() {
    if (timeout_) {
        seconds_ = COUNTDOWN_SECONDS;
        countdown_label_.set_text(format(tr("%i sec."), seconds_));
        countdown_ = Glib::signal_timeout().connect(sigc::mem_fun(*this, &SavePageErrorDialog::on_countdown_tick),
                                                    1000);
    } else {
        set_buttons_sensitive(true);
    }
    ErrorDialog::run();
    // An answer can come while ticks are still due, so the timer is stopped here as well as in the
    // destructor.
    countdown_.disconnect();
}

// The label starts at 5 and the first four ticks show 4 to 1. The fifth reaches 0, unlocks the
// buttons and returns false, which ends the timer.
bool SavePageErrorDialog::on_countdown_tick() {
    --seconds_;
    if (seconds_ > 0) {
        countdown_label_.set_text(format(tr("%i sec."), seconds_));
        return true;
    }
    set_buttons_sensitive(true);
    countdown_label_.set_text("");
    return false;
}

void SavePageErrorDialog::discard() {
    // The reload comes first: if it throws, done_ stays false and the edits do not count as dealt
    // with.
    page_->reload_textbuffer();
    done_ = true;
}

void SavePageErrorDialog::save_copy() {
    if (SaveCopyDialog(this, notebook_, page_).run_copy()) discard();
}

}  // namespace quenzo::gui
