#pragma once
// What the GUI benchmarks share: a clock in milliseconds, running the main
// loop until something happened or for a while, counting the SQL
// statements a connection runs, and printing the median and worst of a
// series of rounds.

#include <glib.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <utility>
#include <vector>

namespace quenzo::bench {

inline double now_ms() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

inline void run_until(const std::function<bool()>& done, double limit_ms = 20000) {
    const double end = now_ms() + limit_ms;
    while (!done() && now_ms() < end) g_main_context_iteration(nullptr, FALSE) || (g_usleep(200), true);
}

inline void quiet(int ms) {
    const double end = now_ms() + ms;
    while (now_ms() < end) g_main_context_iteration(nullptr, FALSE) || (g_usleep(1000), true);
}

// Counts the statements a connection runs.
class StatementCounter {
public:
    explicit StatementCounter(sqlite3* db) : db_(db) {
        sqlite3_trace_v2(db_, SQLITE_TRACE_STMT, &StatementCounter::on_statement, this);
    }
    ~StatementCounter() { sqlite3_trace_v2(db_, 0, nullptr, nullptr); }
    long take() { return std::exchange(count_, 0); }

private:
    static int on_statement(unsigned, void* self, void*, void*) {
        ++static_cast<StatementCounter*>(self)->count_;
        return 0;
    }
    sqlite3* db_;
    long count_ = 0;
};

struct Figures {
    std::vector<double> ms;
    std::vector<long> statements;
    void print(const char* name) {
        std::sort(ms.begin(), ms.end());
        std::sort(statements.begin(), statements.end());
        std::printf("%s: median %.1f ms, worst %.1f ms; SQL statements: median %ld, most %ld [%zu rounds]\n", name,
                    ms[ms.size() / 2], ms.back(), statements[statements.size() / 2], statements.back(), ms.size());
        std::fflush(stdout);
    }
};

}  // namespace quenzo::bench
