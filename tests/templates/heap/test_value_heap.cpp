// What a template run holds on the heap, measured: this program counts
// every block that operator new hands out, so that a run can be checked to
// hold no more than its budget of values however it builds them. Its own
// program, because it replaces the allocator for everything in it.

#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "base/log.h"
#include "base/strings.h"
#include "templates/template.h"

namespace {

std::atomic<std::size_t> live_bytes{0};
std::atomic<std::size_t> peak_bytes{0};

void* counted(std::size_t size) {
    void* p = std::malloc(size ? size : 1);
    if (!p) throw std::bad_alloc();
    std::size_t now = live_bytes.fetch_add(malloc_usable_size(p)) + malloc_usable_size(p);
    std::size_t peak = peak_bytes.load();
    while (now > peak && !peak_bytes.compare_exchange_weak(peak, now)) {
    }
    return p;
}

void uncounted(void* p) {
    if (!p) return;
    live_bytes.fetch_sub(malloc_usable_size(p));
    std::free(p);
}

void* counted_or_null(std::size_t size) noexcept {
    try {
        return counted(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

}  // namespace

// Every form that the library may pair with another is replaced, so that
// no block is made by one allocator and given back to the other (the
// standard library's temporary buffers use the forms that do not throw).
void* operator new(std::size_t size) { return counted(size); }
void* operator new[](std::size_t size) { return counted(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return counted_or_null(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return counted_or_null(size); }
void operator delete(void* p) noexcept { uncounted(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { uncounted(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { uncounted(p); }
void operator delete[](void* p) noexcept { uncounted(p); }
void operator delete(void* p, std::size_t) noexcept { uncounted(p); }
void operator delete[](void* p, std::size_t) noexcept { uncounted(p); }

namespace quenzo {
namespace {

// Runs that build big values in every way a template can: however they
// build, what the run holds at its peak stays within its budget of values
// (and a little for the template and its output), and a value that would
// not fit is refused with the budget's message before it is made.
TEST(TemplateValueHeapTest, RunsHoldNoMoreThanTheirBudget) {
    constexpr std::size_t MB = std::size_t(1) << 20;
    TemplateBudget budget;
    budget.values_size = 64 * MB;
    const std::string refused = "Values built too large: more than 64 MB";
    // A text of 8 MB, and a list of three of it.
    const std::string x = "[% x = e.ljust(8000000, 'a') %]";
    const std::string l = x + "[% l = [x, x, x] %]";
    struct Case {
        std::string name, text, error;
    };
    const std::vector<Case> cases = {
        {"list written out", l + "[% l %]", refused},
        {"range made whole", "[% sorted(range(3000000)) %]", refused},
        {"range written out", "[% range(4000000) %]", refused},
        {"sorted copy", l + "[% l.sorted() %]", refused},
        {"loop over a list", l + "[% FOR i IN l %][% y = loop.current %][% END %]", refused},
        {"many pieces", "[% x = e.ljust(4000000, ',') %][% y = x.split(',') %]", refused},
        {"many lines", "[% x = e.ljust(4000000, '\\n') %][% y = x.splitlines() %]", refused},
        {"wide replace", "[% x = e.ljust(1000000, 'a') %][% y = x.replace('a', 'bbbbbbbbbbbbbbbb') %]", refused},
        {"wide padding", "[% x = e.center(20000000, 'y') %]", refused},
        {"tabs", "[% x = e.ljust(400000, '\\t') %][% y = x.expandtabs(80) %]", refused},
        {"characters", x + "[% y = sorted(x) %]", refused},
        {"mapping items", "[% y = m.items() %][% z = m.values() %][% w = m.values() %][% v = m.values() %][% u = m.values() %]", refused},
        {"upper", x + "[% y = x.upper() %][% z = x.upper() %][% w = x.upper() %]", refused},
    };
    // A namespace is shared with the run, not copied into it.
    const Value m = TemplateContextDict::create(ValueMap{{"k", std::string(8000000, 'v')},
                                                         {"l", std::string(8000000, 'w')}})->to_value();
    LogCapture quiet;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto tmpl = Template::from_text(c.text);
        const ValueMap context{{"m", m}, {"e", ""}};
        Template::Output output;
        const std::size_t before = live_bytes.load();
        peak_bytes.store(before);
        TemplateRun run = tmpl->process(output, context, budget);
        const std::size_t peak = peak_bytes.load() - before;
        EXPECT_EQ(run.error(), c.error);
        EXPECT_LE(peak, budget.values_size + MB) << peak / MB << " MB";
    }
}

}  // namespace
}  // namespace quenzo
