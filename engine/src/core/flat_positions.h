#pragma once

// The positions of rows by a key the rows hold: one flat table of open
// addressing, with no node and no copy of the key for each row. A caller
// keeps its rows in its own list and asks here where a key's row is; the
// hash of each key is kept beside its position, so that growing never
// hashes a key again. Positions are kept in 32 bits: a list in memory holds
// far fewer rows than that.
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace morvanta {

class FlatPositions {
 public:
  // The position whose row `holds` says has the key of `hash`, or else
  // `next`, taken under it: true with it when it is new, and the caller then
  // puts the row at `next`.
  template <class Holds>
  std::pair<std::size_t, bool> findOrAdd(std::size_t hash, Holds holds, std::size_t next) {
    if ((taken_ + 1) * 4 > slots_.size() * 3) grow();
    const auto h = static_cast<std::uint32_t>(hash);
    for (std::size_t i = h & mask();; i = (i + 1) & mask()) {
      Slot& slot = slots_[i];
      if (slot.at == 0) {
        slot = {static_cast<std::uint32_t>(next + 1), h};
        ++taken_;
        return {next, true};
      }
      if (slot.hash == h && holds(slot.at - 1)) return {slot.at - 1, false};
    }
  }

 private:
  struct Slot {
    std::uint32_t at = 0;  // the position + 1; 0 while free
    std::uint32_t hash = 0;
  };
  std::size_t mask() const { return slots_.size() - 1; }
  void grow() {
    const std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(slots_.empty() ? 64 : slots_.size() * 2));
    for (const Slot& slot : old) {
      if (slot.at == 0) continue;
      std::size_t i = slot.hash & mask();
      while (slots_[i].at != 0) i = (i + 1) & mask();
      slots_[i] = slot;
    }
  }
  std::vector<Slot> slots_;
  std::size_t taken_ = 0;
};

}  // namespace morvanta
