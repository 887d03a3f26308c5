#pragma once

// Large values put in a sorted order where they stand.
#include <cstddef>
#include <utility>
#include <vector>

namespace morvanta {

// Puts items[order[i]] at place i, along the cycles of the order: each item
// is moved once (and one a cycle twice), with no second list and no sort of
// the items themselves. `order` must hold each place once; it is used up.
template <class T>
void putInOrder(std::vector<T>& items, std::vector<std::size_t>& order) {
  for (std::size_t start = 0; start < order.size(); ++start) {
    if (order[start] == start) continue;
    T held = std::move(items[start]);
    std::size_t at = start;
    for (std::size_t from = order[at]; from != start; from = order[at]) {
      items[at] = std::move(items[from]);
      order[at] = at;
      at = from;
    }
    items[at] = std::move(held);
    order[at] = at;
  }
}

}  // namespace morvanta
