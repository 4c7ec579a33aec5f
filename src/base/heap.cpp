/*
 * Wraps two glibc allocator controls; with any other C library both functions do nothing.
 */
#include "base/heap.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace quenzo {

void give_back_memory() {
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

void map_large_blocks_apart(std::size_t bytes) {
#ifdef __GLIBC__
    mallopt(M_MMAP_THRESHOLD, static_cast<int>(bytes));
#else
    (void)bytes;
#endif
}

}  // namespace quenzo
