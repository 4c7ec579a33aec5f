/*
 * Keeps one atomic total for all runs and refuses charges once stopped.
 */
#include "templates/budget_pool.h"

#include "base/strings.h"
#include "templates/errors.h"

namespace quenzo {

void TemplateBudgetPool::check_stopped() const {
    if (stopped()) throw TemplateError("Stopped after another failure");
}

void TemplateBudgetPool::charge(std::size_t bytes) {
    check_stopped();
    std::size_t before = used_.fetch_add(bytes, std::memory_order_relaxed);
    // Comparing with limit_ - bytes cannot overflow: at limit 100 and 80 used, charging 30 fails
    // because 80 > 70.
    if (bytes > limit_ || before > limit_ - bytes) {
        used_.fetch_sub(bytes, std::memory_order_relaxed);
        throw TemplateError(format("Values built too large: more than %i MB", limit_ >> 20));
    }
}

}  // namespace quenzo
