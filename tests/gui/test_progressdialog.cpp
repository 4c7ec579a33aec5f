/*
 * Drives the progress dialog with operations made from a coroutine of counted steps, and checks
 * its bar, labels, title and the way it ends. Tests that call run() let the main loop carry the
 * operation forward, while others hand steps straight to on_step() and never start the operation.
 * The fixture's slot is what operations compete for, and its list of finished steps shows how far
 * one got. Operations hold a pointer to that list, so both must outlive whatever is still waiting
 * on the main loop.
 */
#include <gtest/gtest.h>
#include <gtkmm.h>

#include <stdexcept>

#include "base/log.h"
#include "gui/dialog_driver.h"
#include "gui/progressdialog.h"
#include "notebook/operations.h"

namespace quenzo::gui {
namespace {

using testing::DialogDriver;

// `n` counted steps; records each one done. A `fail_at` step throws.
Steps counting_steps(int n, std::vector<int>* done, int fail_at = 0) {
    // Counting starts at 1, so the default fail_at of 0 never throws. The throw comes before the
    // step is recorded: fail_at 3 leaves 1 and 2 in the list. As a coroutine this runs only as far
    // as its steps are asked for.
    for (int i = 1; i <= n; ++i) {
        if (i == fail_at) throw std::runtime_error("step failed");
        done->push_back(i);
        co_yield StepProgress(i, n, "page " + std::to_string(i));
    }
}

class ProgressDialogTest : public ::testing::Test {
protected:
    NotebookOperationPtr make_op(int n, const std::string& message = "Updating index", int fail_at = 0) {
        return std::make_shared<NotebookOperation>(notebook, message, counting_steps(n, &done, fail_at));
    }
    void TearDown() override {
        // Handles what is still ready on the main loop while the slot and the list exist, so no
        // leftover idle call reaches into a destroyed fixture or the next test. The call does not
        // block and returns false once nothing was dispatched.
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
    }

    NotebookOperationSlot notebook;
    std::vector<int> done;
    LogCapture logs;
};

TEST_F(ProgressDialogTest, FollowsTheStepsAndClosesWhenTheOperationEnds) {
    auto op = make_op(3, "Moving <Tom & Jerry>");
    ProgressDialog dialog(nullptr, op);
    // A window title is plain text, so the markup characters must arrive unescaped.
    EXPECT_EQ(std::string(dialog.get_title()), "Moving <Tom & Jerry>");
    std::vector<std::string> texts;
    std::vector<double> fractions;
    std::vector<std::string> step_labels;
    // The dialog has to have taken in the step by the time this handler reads it, otherwise the
    // first text would not yet be "1 of 3".
    op->connect("step", [&](const StepProgress&) {
        texts.push_back(dialog.progressbar().get_text());
        fractions.push_back(dialog.progressbar().get_fraction());
        step_labels.push_back(dialog.step_label().get_text());
    });
    dialog.run();
    EXPECT_EQ(done, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(texts, (std::vector<std::string>{"1 of 3", "2 of 3", "3 of 3"}));
    EXPECT_DOUBLE_EQ(fractions.back(), 1.0);
    EXPECT_EQ(step_labels.front(), "page 1");
    // The bar carries the counts as its text but does not draw them itself.
    EXPECT_FALSE(dialog.progressbar().get_show_text());
    EXPECT_TRUE(dialog.closed());
    EXPECT_FALSE(dialog.get_visible());
    EXPECT_FALSE(dialog.cancelled());
    EXPECT_FALSE(op->cancelled());
}

TEST_F(ProgressDialogTest, StepsWithoutCountsOrWithTotalZeroPulseUntilSomethingWasCounted) {
    // Four ways to have no usable fraction: no number, no total, a total of zero that must not be
    // divided by, and a message alone.
    const std::vector<StepProgress> uncounted{StepProgress(std::nullopt, 4, "x"), StepProgress(3, std::nullopt, "x"),
                                              StepProgress(0, 0, "x"), StepProgress(std::string("just a message"))};
    // This operation is never run. It is there for the constructor, and the steps below go to the
    // dialog directly.
    auto op = make_op(1, "Page <b>&");
    ProgressDialog dialog(nullptr, op);
    for (const StepProgress& step : uncounted) {
        dialog.on_step(step);
        EXPECT_TRUE(dialog.pulsing()) << "nothing counted yet";
    }
    dialog.on_step(StepProgress(2, 4, "a<b>&c"));
    EXPECT_FALSE(dialog.pulsing());
    EXPECT_DOUBLE_EQ(dialog.progressbar().get_fraction(), 0.5);
    EXPECT_EQ(dialog.step_label().get_text(), "a<b>&c") << "the message is escaped, not taken as markup";
    // A bar that pulsed after it was half full seemed to have run back
    // to nothing.
    for (const StepProgress& step : uncounted) {
        dialog.on_step(step);
        EXPECT_FALSE(dialog.pulsing()) << "the bar stays where it was";
        EXPECT_DOUBLE_EQ(dialog.progressbar().get_fraction(), 0.5);
        EXPECT_EQ(dialog.progressbar().get_text(), "2 of 4") << "the counts stay as they were";
    }
    // An empty message clears the label, while missing counts leave the old ones: the two are not
    // treated alike.
    dialog.on_step(StepProgress(3, 4, ""));
    EXPECT_FALSE(dialog.pulsing());
    EXPECT_DOUBLE_EQ(dialog.progressbar().get_fraction(), 0.75);
    EXPECT_EQ(dialog.step_label().get_text(), "");
}

TEST_F(ProgressDialogTest, PhasesShareOneBarThatNeverGoesBack) {
    // Two phases both counted from zero ran the bar to the end and then
    // started it again at nothing, under the same title.
    const ProgressPhases phases({{"Reading", 1}, {"Writing", 3}});
    struct Case {
        StepProgress step;
        double bar;
        const char* phase;
        const char* text;
    };
    // The weights 1 and 3 give Reading the first quarter of the bar and Writing the other three.
    // Half of Writing is 0.25 + 0.5 * 0.75 = 0.625. The plain 1 of 4 and 0.9 of Reading come to
    // 0.25 and 0.225, both behind 0.625, so the bar stays put while the count or the phase label
    // still follows the step. A step without counts keeps the count text shown before.
    const Case cases[] = {
        {phases.at(0, 0.5, "A", 1, 2), 0.125, "Reading", "1 of 2"},
        {phases.at(0, 1.0, "B", 2, 2), 0.25, "Reading", "2 of 2"},
        {phases.at(1, std::nullopt, "C"), 0.25, "Writing", "2 of 2"},
        {phases.at(1, 0.0, "C", 0, 2), 0.25, "Writing", "0 of 2"},
        {phases.at(1, 0.5, "D", 1, 2), 0.625, "Writing", "1 of 2"},
        // A count corrected down, or a plain count of a later pass.
        {StepProgress(1, 4, "E"), 0.625, "Writing", "1 of 4"},
        {phases.at(0, 0.9, "F"), 0.625, "Reading", "1 of 4"},
        {phases.at(1, 1.0, "G", 2, 2), 1.0, "Writing", "2 of 2"},
    };
    auto op = make_op(1);
    ProgressDialog dialog(nullptr, op);
    EXPECT_FALSE(dialog.phase_label().get_visible()) << "no phase before one is named";
    double before = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step.message);
        dialog.on_step(c.step);
        EXPECT_DOUBLE_EQ(dialog.progressbar().get_fraction(), c.bar);
        EXPECT_GE(dialog.progressbar().get_fraction(), before);
        before = dialog.progressbar().get_fraction();
        EXPECT_EQ(dialog.progressbar().get_text(), c.text);
        EXPECT_EQ(dialog.phase_label().get_text(), c.phase) << "a step without a phase leaves the one shown";
        EXPECT_FALSE(dialog.pulsing());
    }
    EXPECT_TRUE(dialog.phase_label().get_visible());
}

TEST_F(ProgressDialogTest, AStepThatTellsNothingNewSetsNoText) {
    // Every text set anew, even to the same words, had the dialog measured
    // again on the next frame: on every turn of a long rename, as much
    // processor time as the rest of its drawing. Each case: a step, the
    // same step again, then one that changes only the text named.
    const ProgressPhases phases({{"Reading", 1}, {"Writing", 3}});
    struct Case {
        const char* what;
        StepProgress step;
        StepProgress changed;
    };
    const Case cases[] = {
        {"phase", phases.at(0, 0.5, "A"), phases.at(1, 0.5, "A")},
        {"count", StepProgress(1, 4, "A"), StepProgress(2, 4, "A")},
        {"step", StepProgress(1, 4, "A"), StepProgress(1, 4, "B & C")},
        {"no step", StepProgress(1, 4, ""), StepProgress(1, 4, "A")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto op = make_op(1);
        ProgressDialog dialog(nullptr, op);
        // The first step goes in before the handlers are connected, so filling the empty labels is
        // not counted.
        dialog.on_step(c.step);
        int set = 0;
        const auto count = [&set] { ++set; };
        // A property's change signal reports that it was set, which is how setting the same words
        // again would be noticed.
        const sigc::connection connections[] = {
            dialog.phase_label().property_label().signal_changed().connect(count),
            dialog.step_label().property_label().signal_changed().connect(count),
            dialog.progressbar().property_text().signal_changed().connect(count),
        };
        dialog.on_step(c.step);
        EXPECT_EQ(set, 0);
        dialog.on_step(c.changed);
        // The counter is not reset in between, so 1 means the repeated step set nothing and the
        // changed step set exactly one text.
        EXPECT_EQ(set, 1);
        // The counter is declared after the dialog and dies before it, so no handler may stay
        // connected. The loop copies each connection because the array is const; a copy still cuts
        // the same handler.
        for (sigc::connection connection : connections) connection.disconnect();
        // Only the phase case has no counts. It keeps whatever text the bar shows.
        const std::string bar_text = c.changed.number ? std::to_string(*c.changed.number) + " of " +
                                                         std::to_string(*c.changed.total)
                                                   : std::string(dialog.progressbar().get_text());
        EXPECT_EQ(dialog.progressbar().get_text(), bar_text);
        EXPECT_EQ(dialog.step_label().get_text(), c.changed.message);
        const std::string phase = c.changed.phase.empty() ? std::string(dialog.phase_label().get_text()) : c.changed.phase;
        EXPECT_EQ(dialog.phase_label().get_text(), phase);
    }
}

TEST_F(ProgressDialogTest, CancelEscapeAndTheWindowFrameStopTheOperation) {
    struct Case {
        const char* what;
        std::function<void(ProgressDialog&)> answer;
    } cases[] = {
        {"Cancel", [](ProgressDialog& d) { d.get_widget_for_response(Gtk::RESPONSE_CANCEL)->activate(); }},
        {"Escape", [](ProgressDialog& d) { testing::press_escape(d); }},
        {"window frame", [](ProgressDialog& d) { d.response(Gtk::RESPONSE_DELETE_EVENT); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The list belongs to the fixture and would otherwise carry over the steps of the case
        // before.
        done.clear();
        // So many steps that the operation is still running when the driver gives its answer,
        // which it does once the dialog is shown.
        auto op = make_op(100000);
        ProgressDialog dialog(nullptr, op);
        DialogDriver driver({testing::when_shown<ProgressDialog>([&](ProgressDialog& shown) { c.answer(shown); })});
        dialog.run();
        EXPECT_TRUE(dialog.cancelled());
        EXPECT_TRUE(op->cancelled());
        EXPECT_FALSE(op->is_running());
        EXPECT_TRUE(dialog.closed());
        EXPECT_LT(done.size(), 100000u) << "the operation stops after the current step";
        EXPECT_TRUE(logs.contains("ProgressDialog Updating index cancelled"));
    }
}

TEST_F(ProgressDialogTest, FailingStepEndsCancelledWithTheFailureKept) {
    auto op = make_op(5, "Exporting", 3);
    ProgressDialog dialog(nullptr, op);
    dialog.run();
    // A failure is reported as a cancelled dialog. The exception does not leave run() but is kept
    // on the operation, where the caller has to look for it.
    EXPECT_TRUE(dialog.cancelled());
    EXPECT_TRUE(op->exception() != nullptr);
    EXPECT_EQ(done, (std::vector<int>{1, 2}));
}

TEST_F(ProgressDialogTest, FollowsAnOperationStartedElsewhere) {
    auto op = make_op(3);
    int starts = 0;
    op->connect("started", [&] { ++starts; });
    // The operation is already under way when the dialog gets it. run() then has to follow it and
    // not start it again, which the count of "started" signals shows.
    op->run_on_idle();
    ProgressDialog dialog(nullptr, op);
    dialog.run();
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(done.size(), 3u);
    EXPECT_FALSE(dialog.cancelled());
}

TEST_F(ProgressDialogTest, RefusedWhileAnotherOperationHoldsTheNotebook) {
    auto other = make_op(3, "Busy elsewhere");
    // The test does not turn the main loop before the second dialog runs, so the slot must be
    // taken by this call itself and not by the first step.
    other->run_on_idle();
    auto op = make_op(3);
    ProgressDialog dialog(nullptr, op);
    EXPECT_THROW(dialog.run(), NotebookOperationOngoing);
    // The refusal must leave no dialog window standing.
    EXPECT_FALSE(dialog.get_visible());
    other->cancel();
}

}  // namespace
}  // namespace quenzo::gui
