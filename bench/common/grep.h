#pragma once
// "grep" over a notebook folder, run as a user would, for benchmarks that
// compare a search with it.

#include <cstddef>
#include <string>
#include <vector>

namespace quenzo::bench {

// The number of lines grep prints (files, with "-l"); exits the benchmark
// when grep cannot run.
std::size_t grep_count(const std::vector<std::string>& options, const std::string& word, const std::string& folder);

}  // namespace quenzo::bench
