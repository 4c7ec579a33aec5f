#include "notebook/steps.h"

namespace quenzo {

Steps steps_from_function(std::function<std::optional<StepProgress>()> next_step) {
    while (auto item = next_step()) co_yield std::move(*item);
}

Steps in_time_slices(Steps steps, std::chrono::milliseconds slice, std::function<bool()> go_on) {
    using Clock = std::chrono::steady_clock;
    for (;;) {
        const Clock::time_point end = Clock::now() + slice;
        std::optional<StepProgress> last;
        do {
            std::optional<StepProgress> item = steps.next();
            if (!item) {
                if (last) co_yield std::move(*last);
                co_return;
            }
            last = std::move(item);
        } while (Clock::now() < end && (!go_on || go_on()));
        co_yield std::move(*last);
    }
}

}  // namespace quenzo
