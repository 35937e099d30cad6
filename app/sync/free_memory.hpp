#pragma once
// Hands the allocator's free pages back to the system. A pass that plans or looks at
// every copy spreads its work over helper threads, each allocating in an arena of its
// own, and frees most of it when done; those pages would stay resident beside the fresh
// ones the next pass, on another thread, takes. Costs a walk of the free lists: called
// between such passes, never per copy.
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace veltrix_lib::sync {

// The arenas every thread shares. A thread that allocates while another holds the arena
// takes one of its own, up to eight per core, and what it frees stays there: the passes'
// helper threads come and go, so the pages they freed stayed resident beside those the
// next pass's threads took afresh. Set once, as the process starts.
inline constexpr int kAllocatorArenas = 2;

inline void limit_allocator_arenas() {
#ifdef __GLIBC__
  ::mallopt(M_ARENA_MAX, kAllocatorArenas);
#endif
}

inline void return_free_memory() {
#ifdef __GLIBC__
  ::malloc_trim(0);
#endif
}

}  // namespace veltrix_lib::sync
