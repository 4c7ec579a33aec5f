#pragma once
// Time spent in each SQL statement of a connection, summed per statement
// text from the engine's profile callback, for benchmarks that show where
// an index build spends its time (switched on with QUENZO_BENCH_SQL=1).

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace quenzo::bench {

class SqlProfile {
public:
    void attach(sqlite3* db) { sqlite3_trace_v2(db, SQLITE_TRACE_PROFILE, &SqlProfile::on_profile, this); }
    static void detach(sqlite3* db) { sqlite3_trace_v2(db, 0, nullptr, nullptr); }

    // The costliest `top` statements, with their time and number of runs.
    void print(std::size_t top) const {
        std::vector<std::pair<std::string, Cost>> sorted(costs_.begin(), costs_.end());
        std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.second.ns > b.second.ns; });
        long long total = 0;
        long runs = 0;
        for (const auto& [sql, cost] : sorted) {
            total += cost.ns;
            runs += cost.runs;
        }
        std::printf("SQL time: %.3f s in %ld runs of %zu statements\n", total / 1e9, runs, sorted.size());
        for (std::size_t i = 0; i < sorted.size() && i < top; ++i)
            std::printf("  %7.3f s %8ld x  %.150s\n", sorted[i].second.ns / 1e9, sorted[i].second.runs,
                        sorted[i].first.c_str());
    }

private:
    struct Cost {
        long long ns = 0;
        long runs = 0;
    };
    std::map<std::string, Cost> costs_;

    static int on_profile(unsigned, void* self, void* stmt, void* ns) {
        const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(stmt));
        auto& cost = static_cast<SqlProfile*>(self)->costs_[sql ? sql : "?"];
        cost.ns += *static_cast<long long*>(ns);
        ++cost.runs;
        return 0;
    }
};

}  // namespace quenzo::bench
