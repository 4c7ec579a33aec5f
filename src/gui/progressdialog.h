#pragma once
// Shows a long-running notebook operation while it runs and lets the user
// stop it: the caller blocks in run() while the operation steps from the
// main loop, then reads cancelled() and the operation's own cancelled() and
// exception().
//
//   auto op = std::make_shared<NotebookOperation>(*notebook, tr("Updating index"), steps);
//   ProgressDialog dialog(window, op);
//   dialog.run();
//   if (op->exception()) std::rethrow_exception(op->exception());
//   if (dialog.cancelled()) return;

#include <gtkmm/dialog.h>
#include <gtkmm/label.h>
#include <gtkmm/progressbar.h>

#include <optional>
#include <string>

#include "notebook/operations.h"
#include "signals/signals.h"

namespace quenzo::gui {

class ProgressDialog : public Gtk::Dialog, public ConnectorMixin {
public:
    ProgressDialog(Gtk::Widget* parent, NotebookOperationPtr op);
    ~ProgressDialog() override;

    const NotebookOperationPtr& op() const { return op_; }
    // True after the user cancelled, and after the operation ended
    // cancelled (a failing step counts).
    bool cancelled() const { return cancelled_; }
    bool closed() const { return closed_; }

    // Starts the operation unless it runs already (the dialog then follows
    // it) and blocks until it finishes or the user cancels. Starting fails
    // with NotebookOperationOngoing when another operation holds the
    // notebook; the dialog is not shown then.
    void run();
    void show_all();

    // The bar shows the step's fraction of the whole work (its number of
    // its total when it gives none), never less than it showed before: an
    // operation of phases fills one bar. Steps that tell nothing of how
    // far the work is make the bar pulse until something was counted, and
    // leave it where it is after that. A step that names a phase shows it
    // above the bar.
    void on_step(const StepProgress& progress);
    void on_finished();

    Gtk::ProgressBar& progressbar() { return progressbar_; }
    // Whether the last step made the bar pulse (the toolkit does not tell).
    bool pulsing() const { return pulsing_; }
    Gtk::Label& step_label() { return step_label_; }
    Gtk::Label& phase_label() { return phase_label_; }

protected:
    // Cancel, Escape and the window frame all cancel the operation; its
    // "finished" then closes the dialog.
    void on_response(int response_id) override;

private:
    NotebookOperationPtr op_;
    bool cancelled_ = false;
    bool closed_ = false;
    bool pulsing_ = false;
    // The fraction shown, once a step told one.
    std::optional<double> shown_fraction_;
    // The markup of the step label.
    std::string shown_step_;
    Gtk::Label message_label_;
    Gtk::Label phase_label_;
    Gtk::ProgressBar progressbar_;
    Gtk::Label step_label_;
};

}  // namespace quenzo::gui
