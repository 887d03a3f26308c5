#include "db/secure_heap.h"

#include <sqlcipher/sqlite3.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#include <sanitizer/lsan_interface.h>
#define MORVANTA_HEAP_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define MORVANTA_HEAP_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define MORVANTA_HEAP_POISON(p, n) ((void)(p), (void)(n))
#define MORVANTA_HEAP_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace morvanta {
namespace {

// Every block starts with this header; the caller's bytes follow it, 16-byte aligned.
struct BlockHeader {
  std::uint32_t sizeClass;
  std::uint32_t state;
  std::uint64_t usable;
};
static_assert(sizeof(BlockHeader) == 16);

constexpr std::uint32_t kInUse = 0x5EC0DE01;
constexpr std::uint32_t kFreed = 0x5EC0DEFF;
constexpr std::uint32_t kLargeClass = 0xFFFFFFFF;

// Size classes: 16-byte steps up to 256 bytes, then eight steps per doubling
// up to 64 KiB, so that SQLite's page-sized blocks (a page and its header)
// waste little. Anything larger is mapped on its own.
constexpr std::size_t kFineLimit = 256;
constexpr std::size_t kSmallLimit = 64 * 1024;
constexpr std::size_t kFineClasses = kFineLimit / 16;
constexpr std::size_t kClasses = kFineClasses + 8 * 8;  // doublings 256..64 KiB
constexpr std::size_t kRegionBytes = 1 << 20;
// A free block keeps the next free block of its class in its first bytes.
constexpr std::size_t kLinkBytes = sizeof(std::byte*);

constexpr std::size_t classOf(std::size_t n) {
  if (n <= kFineLimit) return (n + 15) / 16 - 1;
  const std::size_t b = std::bit_width(n - 1) - 1;  // 2^b < n <= 2^(b+1)
  const std::size_t base = std::size_t{1} << b;
  const std::size_t step = base / 8;
  const std::size_t k = (n - base + step - 1) / step;  // 1..8
  return kFineClasses + (b - 8) * 8 + (k - 1);
}

constexpr std::size_t sizeOfClass(std::size_t c) {
  if (c < kFineClasses) return (c + 1) * 16;
  const std::size_t b = (c - kFineClasses) / 8 + 8;
  const std::size_t k = (c - kFineClasses) % 8 + 1;
  return (std::size_t{1} << b) + k * ((std::size_t{1} << b) / 8);
}

static_assert(classOf(1) == 0 && sizeOfClass(0) == 16);
static_assert(sizeOfClass(classOf(256)) == 256 && sizeOfClass(classOf(257)) == 288);
static_assert(sizeOfClass(classOf(4096 + 200)) == 4608);
static_assert(classOf(kSmallLimit) == kClasses - 1 && sizeOfClass(kClasses - 1) == kSmallLimit);

std::size_t pageBytes() {
  static const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  return page;
}

std::size_t largeMapping(std::size_t n) {
  const std::size_t page = pageBytes();
  return (n + sizeof(BlockHeader) + page - 1) / page * page;
}

void wipe(void* p, std::size_t n) { explicit_bzero(p, n); }

// Locks pages as they are first touched: locking a region again is then only
// the kernel's bookkeeping, not a walk over every page.
void lockPages(void* p, std::size_t n) { mlock2(p, n, MLOCK_ONFAULT); }

[[noreturn]] void corrupted() {
  // A block this heap did not hand out, or one freed twice: carrying on
  // would hand the same memory to two owners.
  std::abort();
}

// A free block is poisoned whole; the link to the next free block of its class
// is opened only while it is written.
void setLink(std::byte* block, std::byte* next) {
  std::byte* at = block + sizeof(BlockHeader);
  MORVANTA_HEAP_UNPOISON(at, kLinkBytes);
  std::memcpy(at, &next, kLinkBytes);
  MORVANTA_HEAP_POISON(at, kLinkBytes);
}

class Heap {
  // Mapped for small blocks; the last is the one being carved.
  struct Region {
    std::byte* base;
    std::size_t carved;  // bytes handed out from its start, brought up to date when it is left or trimmed
  };

 public:
  void* allocate(std::size_t n) {
    if (n > kSmallLimit) return allocateLarge(n);
    const std::size_t c = classOf(n);
    const std::size_t usable = sizeOfClass(c);
    std::lock_guard lock(mutex_);
    std::byte* block = nullptr;
    if (free_[c] != nullptr) {
      block = free_[c];
      MORVANTA_HEAP_UNPOISON(block, sizeof(BlockHeader) + usable);
      std::byte* next;
      std::memcpy(&next, block + sizeof(BlockHeader), kLinkBytes);
      free_[c] = next;
      if (reinterpret_cast<BlockHeader*>(block)->state != kFreed) corrupted();
      std::memset(block + sizeof(BlockHeader), 0, kLinkBytes);
    } else {
      const std::size_t whole = sizeof(BlockHeader) + usable;
      if (cursor_ == nullptr || static_cast<std::size_t>(end_ - cursor_) < whole) {
        if (!newRegion()) return nullptr;
      }
      block = cursor_;
      cursor_ += whole;
      MORVANTA_HEAP_UNPOISON(block, whole);
    }
    auto* header = reinterpret_cast<BlockHeader*>(block);
    header->sizeClass = static_cast<std::uint32_t>(c);
    header->state = kInUse;
    header->usable = usable;
    ++inUse_;
    return block + sizeof(BlockHeader);
  }

  void release(void* p) {
    if (p == nullptr) return;
    auto* block = static_cast<std::byte*>(p) - sizeof(BlockHeader);
    auto* header = reinterpret_cast<BlockHeader*>(block);
    if (header->state != kInUse) corrupted();
    const std::size_t usable = header->usable;
    wipe(p, usable);
    if (header->sizeClass == kLargeClass) {
#if defined(__SANITIZE_ADDRESS__)
      __lsan_unregister_root_region(block, usable + sizeof(BlockHeader));
#endif
      // munmap unlocks the pages with the mapping.
      munmap(block, usable + sizeof(BlockHeader));
      large_.fetch_sub(1, std::memory_order_relaxed);
      std::lock_guard lock(mutex_);
      --inUse_;
      return;
    }
    const std::size_t c = header->sizeClass;
    if (c >= kClasses || sizeOfClass(c) != usable) corrupted();
    std::lock_guard lock(mutex_);
    header->state = kFreed;
    std::memcpy(block + sizeof(BlockHeader), &free_[c], kLinkBytes);
    free_[c] = block;
    --inUse_;
    MORVANTA_HEAP_POISON(block, sizeof(BlockHeader) + usable);
  }

  static std::size_t usableSize(void* p) {
    if (p == nullptr) return 0;
    const auto* header = reinterpret_cast<const BlockHeader*>(static_cast<std::byte*>(p) - sizeof(BlockHeader));
    if (header->state != kInUse) corrupted();
    return header->usable;
  }

  void* grow(void* p, std::size_t n) {
    if (p == nullptr) return allocate(n);
    const std::size_t had = usableSize(p);
    if (n <= had) return p;
    void* moved = allocate(n);
    if (moved == nullptr) return nullptr;
    std::memcpy(moved, p, had);
    release(p);
    return moved;
  }

  static std::size_t roundUp(std::size_t n) {
    if (n > kSmallLimit) return largeMapping(n) - sizeof(BlockHeader);
    return sizeOfClass(classOf(n == 0 ? 1 : n));
  }

  void relock() {
    std::lock_guard lock(mutex_);
    for (const Region& region : regions_) lockPages(region.base, kRegionBytes);
  }

  // Gives back every region whose blocks are all free, but the one being
  // carved, and unmaps it, which unlocks it too. A free list runs all over the
  // heap, so the regions are walked instead, block after block: those whose
  // blocks are all free are found, then the free lists are made again from
  // the free blocks of the regions that stay, in the order they lie in.
  void trim() {
    std::lock_guard lock(mutex_);
    if (regions_.size() < 2) return;
    regions_.back().carved = static_cast<std::size_t>(cursor_ - regions_.back().base);
    std::vector<bool> empty(regions_.size(), false);
    bool any = false;
    for (std::size_t i = 0; i + 1 < regions_.size(); ++i) {
      empty[i] = eachBlock(regions_[i], [](std::byte*, const BlockHeader& header) { return header.state == kFreed; });
      any = any || empty[i];
    }
    if (!any) return;
    std::array<std::byte*, kClasses> last{};
    free_.fill(nullptr);
    for (std::size_t i = 0; i < regions_.size(); ++i) {
      if (empty[i]) continue;
      eachBlock(regions_[i], [&](std::byte* block, const BlockHeader& header) {
        if (header.state != kFreed) return true;
        const std::size_t c = header.sizeClass;
        if (last[c] == nullptr) {
          free_[c] = block;
        } else {
          setLink(last[c], block);
        }
        last[c] = block;
        return true;
      });
    }
    for (std::byte* block : last) {
      if (block != nullptr) setLink(block, nullptr);
    }
    std::size_t kept = 0;
    for (std::size_t i = 0; i < regions_.size(); ++i) {
      if (!empty[i]) {
        regions_[kept++] = regions_[i];
        continue;
      }
      std::byte* region = regions_[i].base;
      MORVANTA_HEAP_UNPOISON(region, kRegionBytes);
#if defined(__SANITIZE_ADDRESS__)
      __lsan_unregister_root_region(region, kRegionBytes);
#endif
      munmap(region, kRegionBytes);
    }
    regions_.resize(kept);
  }

  SecureHeapFigures figures() {
    std::lock_guard lock(mutex_);
    SecureHeapFigures f;
    f.regions = regions_.size();
    f.regionBytes = regions_.size() * kRegionBytes;
    f.blocksInUse = inUse_;
    f.largeBlocks = large_.load(std::memory_order_relaxed);
    return f;
  }

 private:
  // Called with the mutex held.
  bool newRegion() {
    void* mapped = mmap(nullptr, kRegionBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return false;
    // Best effort, as SQLCipher's own locking: over the limit it stays unlocked.
    lockPages(mapped, kRegionBytes);
#if defined(__SANITIZE_ADDRESS__)
    // Pointers SQLite keeps in its blocks hold what they point at alive.
    __lsan_register_root_region(mapped, kRegionBytes);
#endif
    auto* region = static_cast<std::byte*>(mapped);
    MORVANTA_HEAP_POISON(region, kRegionBytes);
    if (!regions_.empty()) regions_.back().carved = static_cast<std::size_t>(cursor_ - regions_.back().base);
    regions_.push_back({region, 0});
    // The rest of the previous region stays unused: at most one large small block.
    cursor_ = region;
    end_ = region + kRegionBytes;
    return true;
  }

  // Calls visit(block, header) on each block carved from the region, in
  // address order, while it returns true; true when it did for every block.
  template <typename Visit>
  static bool eachBlock(const Region& region, Visit&& visit) {
    std::byte* const end = region.base + region.carved;
    for (std::byte* block = region.base; block < end;) {
      // A free block is poisoned whole, a block in use not at all.
      MORVANTA_HEAP_UNPOISON(block, sizeof(BlockHeader));
      const BlockHeader header = *reinterpret_cast<const BlockHeader*>(block);
      if (header.state == kFreed) MORVANTA_HEAP_POISON(block, sizeof(BlockHeader));
      if ((header.state != kFreed && header.state != kInUse) || header.sizeClass >= kClasses ||
          sizeOfClass(header.sizeClass) != header.usable) {
        corrupted();
      }
      if (!visit(block, header)) return false;
      block += sizeof(BlockHeader) + header.usable;
    }
    return true;
  }

  void* allocateLarge(std::size_t n) {
    const std::size_t length = largeMapping(n);
    void* mapped = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return nullptr;
    lockPages(mapped, length);
#if defined(__SANITIZE_ADDRESS__)
    __lsan_register_root_region(mapped, length);
#endif
    auto* header = static_cast<BlockHeader*>(mapped);
    header->sizeClass = kLargeClass;
    header->state = kInUse;
    header->usable = length - sizeof(BlockHeader);
    large_.fetch_add(1, std::memory_order_relaxed);
    std::lock_guard lock(mutex_);
    ++inUse_;
    return static_cast<std::byte*>(mapped) + sizeof(BlockHeader);
  }

  std::mutex mutex_;
  std::array<std::byte*, kClasses> free_{};
  std::vector<Region> regions_;
  std::byte* cursor_ = nullptr;
  std::byte* end_ = nullptr;
  std::size_t inUse_ = 0;
  std::atomic<std::size_t> large_{0};
};

// Never destroyed: SQLite may free blocks from static destructors at exit.
Heap& heap() {
  static Heap* h = new Heap;
  return *h;
}

void* heapMalloc(int n) { return n <= 0 ? nullptr : heap().allocate(static_cast<std::size_t>(n)); }
void heapFree(void* p) { heap().release(p); }
void* heapRealloc(void* p, int n) {
  if (n <= 0) {
    heap().release(p);
    return nullptr;
  }
  return heap().grow(p, static_cast<std::size_t>(n));
}
int heapSize(void* p) { return static_cast<int>(Heap::usableSize(p)); }
int heapRoundup(int n) { return static_cast<int>(Heap::roundUp(n <= 0 ? 1 : static_cast<std::size_t>(n))); }
int heapInit(void*) { return SQLITE_OK; }
void heapShutdown(void*) {}

const sqlite3_mem_methods kHeapMethods = {heapMalloc, heapFree, heapRealloc, heapSize, heapRoundup, heapInit, heapShutdown, nullptr};

std::atomic<bool> installed{false};

}  // namespace

void installSecureHeap() {
  static std::once_flag once;
  std::call_once(once, [] {
    // SQLCipher wraps the allocator during the first initialisation, and only
    // then; shutting down before any connection exists and configuring again
    // puts this heap in the wrapper's place.
    heap();
    if (sqlite3_initialize() != SQLITE_OK) return;
    if (sqlite3_shutdown() != SQLITE_OK) return;
    // Nothing reads SQLite's own memory counts (the heap keeps its own), so
    // allocations skip the global lock and the bookkeeping that keep them.
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    const bool ours = sqlite3_config(SQLITE_CONFIG_MALLOC, &kHeapMethods) == SQLITE_OK;
    if (sqlite3_initialize() == SQLITE_OK) installed.store(ours, std::memory_order_release);
  });
}

void relockSecureHeap() {
  if (installed.load(std::memory_order_acquire)) heap().relock();
}

void trimSecureHeap() {
  if (installed.load(std::memory_order_acquire)) heap().trim();
}

SecureHeapFigures secureHeapFigures() {
  SecureHeapFigures f = heap().figures();
  f.installed = installed.load(std::memory_order_acquire);
  return f;
}

}  // namespace morvanta
