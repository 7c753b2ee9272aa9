#include "platform/heap.h"

#include <malloc.h>

namespace platform {
namespace {

// The sanitizers bring an allocator of their own, which these settings do not reach.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kGlibcAllocator = false;
#else
constexpr bool kGlibcAllocator = true;
#endif

// Two rather than one: a second heap keeps a flood of large reads from queueing on a single lock.
constexpr int kHeaps = 2;

}  // namespace

void keep_few_heaps() {
    if constexpr (kGlibcAllocator)
        mallopt(M_ARENA_MAX, kHeaps);
}

void give_back_free_memory() {
    if constexpr (kGlibcAllocator)
        malloc_trim(0);
}

}  // namespace platform
