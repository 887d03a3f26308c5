#pragma once

#include <malloc.h>

namespace morvanta {

// A screen's reload allocates and frees the same few megabytes each time. By
// default glibc hands freed memory at the top of the heap, and every block of
// a few hundred kilobytes, straight back to the system, so the next reload
// faults each page in again: on a virtual machine that is most of a list's
// read. The program keeps up to 64 MB of freed heap, and serves blocks under
// 16 MB from it, for the next reload to reuse.
inline void keepFreedHeap() {
  mallopt(M_MMAP_THRESHOLD, 16 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
}

}  // namespace morvanta
