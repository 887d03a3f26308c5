/*
 * Writes the rows of sync_log, reads them back newest first, and grades how current the device is
 * from the newest good one. Insert binds and latest reads by position, so both follow the order of
 * the one shared column list. Nothing is kept between calls.
 */
#include "sync/sync_log.h"

namespace morvanta::inline sync {
namespace {

constexpr const char* kColumns = "id, tier, outcome, pushed, pulled, duration_ms, detail, started_at";

// Any name but the first two reads as peer, which holds a grade at amber or worse.
SyncTier tierNamed(std::string_view name) {
  if (name == "hub") return SyncTier::hub;
  if (name == "cloud") return SyncTier::cloud;
  return SyncTier::peer;
}

}  // namespace

Staleness Staleness::escalated() const {
  Staleness worse = *this;
  worse.level = level == StalenessLevel::green ? StalenessLevel::amber : StalenessLevel::red;
  return worse;
}

void SyncLog::insert(Database& db, const SyncLogRow& r) {
  db.prepare(std::string("INSERT INTO sync_log (") + kColumns + ") VALUES (?, ?, ?, ?, ?, ?, ?, ?)")
      .bindAll(r.id, r.tier, r.outcome, r.pushed, r.pulled, r.durationMs, r.detail, r.startedAt)
      .run();
}

std::vector<SyncLogRow> SyncLog::latest(Database& db, int count) {
  Statement s = db.prepare(std::string("SELECT ") + kColumns + " FROM sync_log ORDER BY started_at DESC, id DESC LIMIT ?");
  s.bind(1, count);
  std::vector<SyncLogRow> out;
  while (s.step()) {
    out.push_back({s.text(0), s.text(1), s.text(2), s.int64(3), s.int64(4), s.int64(5), s.optText(6), s.text(7)});
  }
  return out;
}

Staleness SyncLog::staleness(Database& db, std::int64_t refusedWrites, Instant deviceNow) {
  Staleness result;
  result.refusedWrites = refusedWrites;
  Statement s = db.prepare(
      "SELECT tier, started_at FROM sync_log WHERE outcome IN ('success', 'partial') "
      "ORDER BY started_at DESC LIMIT 1");
  // Without a good row the level stays at its default red, with no tier, age or time.
  if (!s.step()) return result;
  result.tier = tierNamed(s.textView(0));
  result.lastSync = parseTime(s.text(1));
  result.age = deviceNow - *result.lastSync;
  // Both limits are inclusive: after a hub pass 300 seconds is still green, 301 amber, 3600 amber
  // and 3601 red. One refused write gives red at any age.
  if (*result.age > kAmberFor || refusedWrites >= 1) {
    result.level = StalenessLevel::red;
  } else if (*result.age > kGreenFor || result.tier == SyncTier::peer) {
    result.level = StalenessLevel::amber;
  } else {
    result.level = StalenessLevel::green;
  }
  return result;
}

}  // namespace morvanta::sync
