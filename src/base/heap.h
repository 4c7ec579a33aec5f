#pragma once

#include <cstddef>

namespace quenzo {

// Hands the memory that a large piece of work freed back to the system: the
// allocator keeps it otherwise, in each thread's arena, for the process's
// life.
void give_back_memory();

// From now on every block of `bytes` or more is mapped on its own and
// unmapped when freed, on whichever thread frees it. The allocator would
// otherwise raise that size to the largest block freed (up to 32 MB) and
// keep such blocks in its arenas, so that each thread that once made a
// large text or page would go on holding as much.
void map_large_blocks_apart(std::size_t bytes = std::size_t(1) << 20);

}  // namespace quenzo
