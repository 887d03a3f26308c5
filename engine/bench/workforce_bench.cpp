// A rebuild of the workforce records over a year of a 600-strong staff:
// the portal's shifts, entitlements, points, badges and a month of weekly
// rosters, 500,000 badge scans at four attendance points, and 20,000 leave
// events (requests each with a decision, a fifth decided twice, a tenth
// withdrawn, a seventh decided before the request arrives).
#include <benchmark/benchmark.h>

#include "bench_engine.h"
#include "workforce/workforce_projector.h"

namespace morvanta::bench {
namespace {

// Writes a log of workforce events once and then times how long WorkforceProjector takes to
// rebuild its tables from it. The constructor logs the catalogue events, badges and rosters first,
// then one long loop mixes scans with leave events until both targets are met. Each event takes
// the next value of seq, so its final value is both the last sequence number and the number of
// events, and the benchmark passes it on to the rebuild. The floor measurements registered at the
// end use the same fixture through workforceRebuildBench().
constexpr int kStaff = 600;
constexpr int kScans = 500000;
constexpr int kLeaveEvents = 20000;

struct WorkforceRebuildBench {
  BenchEngine engine{"BENCH-WORKFORCE", std::make_unique<WorkforceProjector>()};
  std::int64_t seq = 0;
  std::int64_t scans = 0;
  std::int64_t leaveEvents = 0;

  WorkforceRebuildBench() {
    EngineDatabase& db = *engine.db;
    db.transaction([&] {
      // These three codes are the ones the rosters below assign.
      for (const char* code : {"M", "A", "N"}) {
        logEvent(db, ++seq, "catalog.shift_upserted", "shift", std::string("SH-") + code,
                 {{"code", code}, {"name", code}, {"starts", "07:00"}, {"ends", "15:00"}, {"active", true}}, 0,
                 "U-PORTAL");
      }
      logEvent(db, ++seq, "catalog.leave_entitlements_set", "catalog", "FAC",
               {{"entitlements",
                 Json::array({{{"role_id", "R-NURSE"}, {"days", 21}}, {{"role_id", "R-DOC"}, {"days", 30}}})}},
               1, "U-PORTAL");
      // The same four devices appear in points[] below, so each scan comes from a listed
      // attendance point.
      logEvent(db, ++seq, "catalog.attendance_points_set", "catalog", "FAC",
               {{"device_ids", Json::array({"DEV-GATE", "DEV-WARD", "DEV-OPD", "DEV-LAB"})}}, 2, "U-PORTAL");
      for (int u = 0; u < kStaff; ++u) {
        logEvent(db, ++seq, "staff.badge_issued", "staff", "U-" + std::to_string(u),
                 {{"badge_id", "BD-" + std::to_string(u)}, {"code_sha256", std::string(64, 'a')}}, 3, "U-PORTAL");
      }
      // Four roster events, each with 600 * 5 = 3,000 assignments in a single payload: few events,
      // but 12,000 assignments to fold.
      for (int w = 0; w < 4; ++w) {
        Json assignments = Json::array();
        for (int u = 0; u < kStaff; ++u) {
          for (int day = 0; day < 5; ++day) {
            assignments.push_back({{"user_id", "U-" + std::to_string(u)},
                                   {"date", "2026-W" + std::to_string(w) + "-" + std::to_string(day)},
                                   {"shift_code", u % 3 == 0 ? "M" : u % 3 == 1 ? "A" : "N"}});
          }
        }
        logEvent(db, ++seq, "staff.roster_published", "roster", "2026-W" + std::to_string(w),
                 {{"week_of", "2026-W" + std::to_string(w)}, {"assignments", assignments}}, 4 + w * 7 * 86400,
                 "U-PORTAL");
      }
      // A scan every 55 seconds, with a leave event in place of every 26th.
      const char* points[] = {"DEV-GATE", "DEV-WARD", "DEV-OPD", "DEV-LAB"};
      int leave = 0;
      // Runs until both targets are met. Leave slots finish first, at i = 452165 with about
      // 435,000 scans logged; from then on every slot is a scan. The loop ends after 517,391
      // slots, which at 55 seconds each is about 329 days.
      for (std::int64_t i = 0; scans < kScans || leaveEvents < kLeaveEvents; ++i) {
        const std::int64_t t = 100 + i * 55;
        if (i % 26 == 25 && leaveEvents < kLeaveEvents) {
          // Two successive leave slots share a pair number and so a leave id: one logs the
          // request, the other the decision.
          const int pair = leave / 2;
          const std::string id = "LV-" + std::to_string(pair);
          const std::string user = "U-" + std::to_string(pair % kStaff);
          // True for the slot that logs the request. Normally that is the even one, but when pair
          // is a multiple of 7 the comparison flips: for pair 7, slot 14 logs the decision and
          // slot 15 the request.
          if ((leave % 2 == 0) != (pair % 7 == 0)) {
            logEvent(db, ++seq, "staff.leave_requested", "leave", id,
                     {{"leave_id", id}, {"user_id", user}, {"kind", "annual"}, {"first_day", "2026-06-01"},
                      {"last_day", "2026-06-05"}, {"working_days", 5}, {"reason", "Family"}},
                     t, user);
          } else {
            logEvent(db, ++seq, "staff.leave_decided", "leave", id,
                     {{"leave_id", id}, {"decision", "approved"}, {"decided_by", "U-MGR"}}, t, "U-MGR");
            // The count is raised once more at the end of the branch, so an extra event needs room
            // for two. At 19,999 it is left out, as it would push the total to 20,001.
            if (pair % 5 == 0 && leaveEvents + 1 < kLeaveEvents) {
              logEvent(db, ++seq, "staff.leave_decided", "leave", id,
                       {{"leave_id", id}, {"decision", "refused"}, {"note", "Short-staffed"}}, t + 1, "U-HEAD");
              ++leaveEvents;
            }
            // Pairs ending in 3 are never multiples of 5, so no leave is both decided twice and
            // withdrawn. Pair 63 is also a multiple of 7, so its withdrawal comes before its
            // request.
            if (pair % 10 == 3 && leaveEvents + 1 < kLeaveEvents) {
              logEvent(db, ++seq, "staff.leave_withdrawn", "leave", id, {{"leave_id", id}}, t + 2, user);
              ++leaveEvents;
            }
          }
          ++leave;
          ++leaveEvents;
        } else if (scans < kScans) {
          // As 600 is a multiple of 4, a person scans at the same point each time: user u at
          // points[u % 4].
          const std::string user = "U-" + std::to_string(i % kStaff);
          logEvent(db, ++seq, "attendance.scanned", "attendance", "SC-" + std::to_string(i),
                   {{"scan_id", "SC-" + std::to_string(i)}, {"user_id", user}, {"scanned_at", nullptr},
                    {"photo_sha256", std::string(64, 'f')}, {"point_device_id", points[i % 4]},
                    {"code_sha256", std::string(64, 'a')}},
                   t, user);
          ++scans;
        }
      }
    });
  }
};

// Both the rebuild and its floors get the log from here, so the 520,609 events are written once
// and both work on the same ones.
WorkforceRebuildBench& workforceRebuildBench() {
  static WorkforceRebuildBench b;
  return b;
}

void BM_RebuildWorkforce500kScans20kLeave(benchmark::State& state) {
  WorkforceRebuildBench& b = workforceRebuildBench();
  rebuildEachIteration(state, b.engine, b.seq);
  state.counters["scans"] = static_cast<double>(b.scans);
  state.counters["leave_events"] = static_cast<double>(b.leaveEvents);
}
// A single iteration per repetition stops the library from repeating so long a run to fill its
// minimum time; the three repetitions supply the spread.
BENCHMARK(BM_RebuildWorkforce500kScans20kLeave)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

// The least the same rebuild must write (its tables filled from copies,
// indexes kept) and read (the log's walk, no handler run).
[[maybe_unused]] const bool kWorkforceFloors = registerRebuildFloors(
    "BM_RebuildWorkforce500kScans20kLeave", benchmark::kMillisecond,
    {"shifts", "roster_weeks", "roster_assignments", "leave_entitlements", "attendance_points", "staff_badges",
     "attendance_scans", "leave_requests", "leave_decisions"},
    [] { return FloorFixture{&workforceRebuildBench().engine, workforceRebuildBench().seq}; });

}  // namespace
}  // namespace morvanta::bench
