/*
 * Orders waiting queue entries for calling and measures how long patients have waited. Everything
 * rests on one test of what is waiting and one comparison: the lists, positions and next entry
 * sort by it within a department, while the statistics run over all the entries given. Nothing is
 * kept between calls, and the caller's entries are copied, not reordered.
 */
#include "visits/wait_times.h"

#include <algorithm>
#include <map>
#include <string>

#include "visits/visit_vocabulary.h"

namespace morvanta::inline visits {
namespace {

bool isWaiting(const QueueEntry& e) { return e.status == "waiting" && !e.enteredAt.empty(); }

// An empty text counts as not set, as in plainSelect. The pointer leads into the entry and lasts
// no longer than it does.
const std::string* firstSet(const QueueEntry& e) {
  for (const std::optional<std::string>* at : {&e.calledAt, &e.inRoomAt, &e.doneAt}) {
    if (*at && !(*at)->empty()) return &**at;
  }
  return nullptr;
}

void sortForCall(std::vector<QueueEntry>& entries) {
  std::stable_sort(entries.begin(), entries.end(),
                   [](const QueueEntry& a, const QueueEntry& b) { return compareForCall(a, b) < 0; });
}

}  // namespace

int compareForCall(const QueueEntry& a, const QueueEntry& b) {
  if (int d = priorityRank(a.priority) - priorityRank(b.priority); d != 0) return d;
  // Times are compared as text, which is time order only while they share one format. The id
  // settles equal times, so the order does not depend on how the entries came in.
  if (int d = a.enteredAt.compare(b.enteredAt); d != 0) return d < 0 ? -1 : 1;
  if (int d = a.entryId.compare(b.entryId); d != 0) return d < 0 ? -1 : 1;
  return 0;
}

Duration waitedBy(const QueueEntry& entry, Instant now) {
  const std::string* at = firstSet(entry);
  return waitedBy(entry.enteredAt, entry.status, at ? std::optional<std::string_view>(*at) : std::nullopt, now);
}

Duration waitedBy(std::string_view enteredAt, std::string_view status, std::optional<std::string_view> firstSetAt,
                  Instant now) {
  if (enteredAt.empty()) return Duration{0};
  const Instant start = parseTime(enteredAt);
  Instant end = now;
  // The wait stops at the first set time once the entry is no longer waiting: entered 09:00 and
  // called 09:12 stays 12 minutes whatever the time is now. While it is waiting, or when no time
  // is set, it runs on to now.
  if (status != "waiting" && firstSetAt && !firstSetAt->empty()) end = parseTime(*firstSetAt);
  // A clock behind the time of record would make the wait negative.
  return std::max(Duration{0}, end - start);
}

std::vector<WaitTime> waitTimes(const std::vector<QueueEntry>& entries, Instant now) {
  std::map<std::string, std::vector<QueueEntry>> departments;
  for (const QueueEntry& e : entries) {
    if (isWaiting(e)) departments[e.departmentCode].push_back(e);
  }
  // Positions are worked out per department first, then looked up by entry id, so that the result
  // can keep the order given.
  std::map<std::string, std::int64_t> positions;
  for (auto& [code, group] : departments) {
    sortForCall(group);
    std::int64_t position = 0;
    for (const QueueEntry& e : group) positions[e.entryId] = ++position;
  }
  std::vector<WaitTime> out;
  out.reserve(entries.size());
  for (const QueueEntry& e : entries) {
    std::optional<std::int64_t> position;
    // The same test filled the map, so at() finds the id.
    if (isWaiting(e)) position = positions.at(e.entryId);
    out.push_back(WaitTime{e, position, waitedBy(e, now)});
  }
  return out;
}

std::vector<QueueEntry> waitingInOrder(const std::vector<QueueEntry>& entries, std::string_view departmentCode) {
  std::vector<QueueEntry> out;
  for (const QueueEntry& e : entries) {
    if (isWaiting(e) && e.departmentCode == departmentCode) out.push_back(e);
  }
  sortForCall(out);
  return out;
}

std::optional<QueueEntry> nextToCall(const std::vector<QueueEntry>& entries, std::string_view departmentCode) {
  std::vector<QueueEntry> waiting = waitingInOrder(entries, departmentCode);
  if (waiting.empty()) return std::nullopt;
  return waiting.front();
}

QueueStatistics queueStatistics(const std::vector<QueueEntry>& entries, Instant now) {
  QueueStatistics s;
  Duration total{0};
  for (const QueueEntry& e : entries) {
    if (!isWaiting(e)) continue;
    const Duration waited = waitedBy(e, now);
    ++s.count;
    total += waited;
    if (waited > s.longest) s.longest = waited;
  }
  if (s.count > 0) {
    // The division drops the fraction: waits of 100 and 101 seconds give a mean of 100. The check
    // on count keeps an empty queue from dividing by zero.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(total).count();
    s.mean = std::chrono::seconds(seconds / s.count);
  }
  return s;
}

}  // namespace morvanta::visits
