#pragma once

#include <cstddef>

namespace morvanta {

// SQLite's memory, kept out of swap and wiped when freed.
//
// SQLCipher's memory security does the same by wrapping the allocator: it
// calls mlock on every allocation and munlock on every free, two system calls
// for every small block SQLite takes, which cost more than the database work
// itself. This heap serves SQLite from regions that are locked once when they
// are mapped; a freed block is wiped before it goes back on its free list.
// Regions stay mapped while the heap is busy, however many of their blocks
// are free: a region given back at its last free would be mapped and faulted
// in afresh moments later. trimSecureHeap gives the empty ones back.
// Locking is best effort, as SQLCipher's is: past the process's limit on
// locked memory, a region stays unlocked.
//
// Installed once, before the first connection opens, by Database::open.
void installSecureHeap();

// Locks every region again. SQLCipher unlocks the pages of its own key and
// buffer blocks when it frees them, and those pages hold other blocks too:
// the database calls this after a connection opens (the key has been derived)
// and after one closes.
void relockSecureHeap();

// Gives back to the system every region whose blocks are all free, but the
// one being carved (munmap unlocks it too): once a rebuild's larger page cache
// has let its pages go, the memory it took is not held locked for the rest of
// the process.
void trimSecureHeap();

// What the heap holds, for tests and benchmarks.
struct SecureHeapFigures {
  bool installed = false;
  std::size_t regions = 0;        // locked-once regions of small blocks
  std::size_t regionBytes = 0;
  std::size_t blocksInUse = 0;    // small and large
  std::size_t largeBlocks = 0;    // mapped on their own
};
SecureHeapFigures secureHeapFigures();

}  // namespace morvanta
