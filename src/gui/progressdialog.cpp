#include "gui/progressdialog.h"

#include <algorithm>

#include "base/i18n.h"
#include "base/log.h"
#include "base/strings.h"
#include "gui/dialog.h"
#include "gui/dialogparent.h"
#include "gui/widgets.h"

namespace quenzo::gui {

namespace {

const Logger progressdialog_log("quenzo.gui.progressdialog");

}  // namespace

ProgressDialog::ProgressDialog(Gtk::Widget* parent, NotebookOperationPtr op) : op_(std::move(op)) {
    set_dialog_parent(*this, parent);
    set_modal(true);
    // The operation's message ("Updating Links") says what is going on.
    set_title(op_->message());
    set_border_width(10);
    get_content_area()->set_spacing(5);
    set_default_size(300, -1);
    add_button(tr("_Cancel"), Gtk::RESPONSE_CANCEL);

    message_label_.set_markup("<b>" + encode_markup_text(op_->message()) + "</b>");
    message_label_.set_xalign(0.0);
    phase_label_.set_xalign(0.0);
    phase_label_.set_ellipsize(Pango::ELLIPSIZE_END);
    phase_label_.set_no_show_all(true);
    step_label_.set_xalign(0.0);
    // The end of a long path tells most.
    step_label_.set_ellipsize(Pango::ELLIPSIZE_START);
    get_content_area()->pack_start(message_label_, false, true);
    get_content_area()->pack_start(phase_label_, false, true);
    get_content_area()->pack_start(progressbar_, false, true);
    get_content_area()->pack_start(step_label_, false, true);

    connectto(*op_, "step", [this](const StepProgress& progress) { on_step(progress); });
    connectto(*op_, "finished", [this] { on_finished(); });
}

ProgressDialog::~ProgressDialog() { disconnect_all(); }

void ProgressDialog::run() {
    if (op_->finished()) {
        on_finished();
        return;
    }
    // The program is ending: the work stops as if the user cancelled it.
    if (dialog_loops_ended()) {
        cancelled_ = true;
        op_->cancel();
        return;
    }
    if (!op_->is_running()) op_->run_on_idle();
    show_all();
    if (!closed_) Gtk::Dialog::run();
}

void ProgressDialog::show_all() {
    progressdialog_log.debug("Opening ProgressDialog: %s", op_->message());
    Gtk::Dialog::show_all();
}

void ProgressDialog::on_step(const StepProgress& progress) {
    const bool counted = progress.number && progress.total && *progress.total > 0;
    std::optional<double> fraction = progress.fraction;
    if (!fraction && counted) fraction = double(*progress.number) / double(*progress.total);
    if (fraction) {
        // A later phase counting from zero again, or a count that was
        // corrected down, would make the bar run back.
        shown_fraction_ = std::max(shown_fraction_.value_or(0.0), std::clamp(*fraction, 0.0, 1.0));
        progressbar_.set_fraction(*shown_fraction_);
    } else if (!shown_fraction_) {
        progressbar_.pulse();
    }
    pulsing_ = !shown_fraction_;
    // A label or bar text set anew, even to the text it has, makes the
    // toolkit measure the dialog again on the next frame, with the layouts
    // of every ellipsized label: on a step of every turn of a long rename
    // that cost as much processor time as the rest of the dialog's drawing.
    if (counted) {
        const Glib::ustring count = format(tr("%d of %d"), *progress.number, *progress.total);
        if (progressbar_.get_text() != count) progressbar_.set_text(count);
    }
    if (!progress.phase.empty() && phase_label_.get_text() != progress.phase) {
        phase_label_.set_text(progress.phase);
        phase_label_.show();
    }
    const std::string step =
        progress.message.empty() ? std::string() : "<i>" + encode_markup_text(progress.message) + "</i>";
    if (step != shown_step_) {
        shown_step_ = step;
        step_label_.set_markup(step);
    }
}

void ProgressDialog::on_finished() {
    cancelled_ = cancelled_ || op_->cancelled();
    disconnect_all();
    hide();
    closed_ = true;
}

void ProgressDialog::on_response(int) {
    progressdialog_log.debug("ProgressDialog %s cancelled", op_->message());
    cancelled_ = true;
    op_->cancel();
}

}  // namespace quenzo::gui
