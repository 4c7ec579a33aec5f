/*
 * Adapts step sequences and places their progress on one bar. in_time_slices pulls several steps
 * from its source for one item of its own and passes on the latest progress, while ProgressPhases
 * turns the weights into shares once, at construction, for at() to look up.
 */
#include "notebook/steps.h"

#include <algorithm>

namespace quenzo {

Steps steps_from_function(std::function<std::optional<StepProgress>()> next_step) {
    while (auto item = next_step()) co_yield std::move(*item);
}

Steps in_time_slices(Steps steps, std::chrono::milliseconds slice, std::function<bool()> go_on) {
    using Clock = std::chrono::steady_clock;
    for (;;) {
        const Clock::time_point end = Clock::now() + slice;
        std::optional<StepProgress> last;
        // The condition comes last, so a slice runs at least one step even when its time is zero
        // or go_on is already false.
        do {
            std::optional<StepProgress> item = steps.next();
            if (!item) {
                if (last) co_yield std::move(*last);
                co_return;
            }
            // A new phase is shown at once: a short one would otherwise
            // pass unseen within a slice.
            const bool new_phase = last && !item->phase.empty() && item->phase != last->phase;
            last = std::move(item);
            if (new_phase) break;
        } while (Clock::now() < end && (!go_on || go_on()));
        co_yield std::move(*last);
    }
}

ProgressPhases::ProgressPhases(std::vector<Phase> phases) : phases_(std::move(phases)) {
    double total = 0;
    for (const Phase& phase : phases_) total += std::max(phase.weight, 0.0);
    double start = 0;
    for (const Phase& phase : phases_) {
        starts_.push_back(total > 0 ? start / total : 0);
        start += std::max(phase.weight, 0.0);
    }
    // Closes the last phase, since at() reads the start of the following one. Weights 1 and 3 give
    // 0, 0.25 and 1, so half of phase 1 is 0.625.
    starts_.push_back(1);
}

StepProgress ProgressPhases::at(std::size_t index, std::optional<double> part, std::string message,
                                std::optional<long> number, std::optional<long> total) const {
    StepProgress progress(number, total, std::move(message));
    // An index past the last phase still carries the message and counts, without phase or
    // fraction.
    if (index >= phases_.size()) return progress;
    progress.phase = phases_[index].label;
    const double start = starts_[index];
    if (part)
        progress.fraction = start + (starts_[index + 1] - start) * std::clamp(*part, 0.0, 1.0);
    else if (index > 0)
        progress.fraction = start;
    return progress;
}

}  // namespace quenzo
