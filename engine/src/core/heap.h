#pragma once

#include <malloc.h>

namespace morvanta {

// A screen's reload allocates and frees the same few megabytes each time. By
// default glibc hands freed memory at the top of the heap, and every block of
// a few hundred kilobytes, straight back to the system, so the next reload
// faults each page in again: on a virtual machine that is most of a list's
// read. The program keeps up to 64 MB of freed heap, and serves blocks under
// 32 MB from it (the most glibc allows), for the next reload to reuse: the
// birth register of a busy hub's 20,000 deliveries is one block of 20 MB.
inline void keepFreedHeap() {
  mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
}

}  // namespace morvanta
