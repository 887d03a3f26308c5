#pragma once

// How the queue is called and how long patients wait: pure functions over
// queue entries, measured against a `now` the caller gives, so that every
// wait of one screen is measured against the same instant.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "clock/clock.h"
#include "visits/visit_rows.h"

namespace morvanta::inline visits {

struct WaitTime {
  QueueEntry entry;
  std::optional<std::int64_t> position;  // from 1 in its department; none unless waiting
  Duration waited{0};                    // never negative
  bool operator==(const WaitTime&) const = default;
};

struct QueueStatistics {
  std::int64_t count = 0;  // waiting entries
  Duration mean{0};        // whole seconds
  Duration longest{0};
  bool operator==(const QueueStatistics&) const = default;
};

// Priority rank, then entry time, then entry id: negative when `a` goes first.
int compareForCall(const QueueEntry& a, const QueueEntry& b);
Duration waitedBy(const QueueEntry& entry, Instant now);
// The same from an entry's entering, status and first of its called, in the
// room and done times that is set (none when none is).
Duration waitedBy(std::string_view enteredAt, std::string_view status, std::optional<std::string_view> firstSetAt,
                  Instant now);
// One for every entry, in the order given.
std::vector<WaitTime> waitTimes(const std::vector<QueueEntry>& entries, Instant now);
std::vector<QueueEntry> waitingInOrder(const std::vector<QueueEntry>& entries, std::string_view departmentCode);
std::optional<QueueEntry> nextToCall(const std::vector<QueueEntry>& entries, std::string_view departmentCode);
QueueStatistics queueStatistics(const std::vector<QueueEntry>& entries, Instant now);

}  // namespace morvanta::visits
