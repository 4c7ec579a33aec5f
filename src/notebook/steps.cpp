#include "notebook/steps.h"

namespace quenzo {

Steps steps_from_function(std::function<std::optional<StepProgress>()> next_step) {
    while (auto item = next_step()) co_yield std::move(*item);
}

}  // namespace quenzo
