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

inline void return_free_memory() {
#ifdef __GLIBC__
  ::malloc_trim(0);
#endif
}

}  // namespace veltrix_lib::sync
