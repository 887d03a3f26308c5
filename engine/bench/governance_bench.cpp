// The incidents screen's reads over 5,000 incidents with 10,000 corrective
// actions and 20,000 notes (half of them meant for the reporter): every open
// incident (one in ten of them, the rest closed), one member's own reports
// (one of 50 reporters) and the actions that member owns and has not done
// (one of 50 owners, four in five of whose actions are done). The rows are
// written straight into the tables.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "bench_engine.h"
#include "control_plane/control_plane.h"
#include "governance/equipment_service.h"
#include "governance/feedback_service.h"
#include "governance/incident_service.h"
#include "governance/library_service.h"
#include "ledger/ledger.h"
#include "sync/blob_store.h"

namespace morvanta::bench {
namespace {

// Five fixtures each fill a database of their own in the constructor, and the benches then time
// calls on the services built over it. A function-local static keeps each fixture alive, so the
// seeding happens once, before the timed loop, and every later run reads the same rows. The seeded
// times that depend on the age of a row are counted from this fixed instant, and the incident,
// equipment and ledger clocks return it too. A run on another day therefore sees rows of the same
// age.
const Instant kIncidentsNow = parseTime("2026-06-15T10:00:00.000Z");

struct IncidentReadBench {
  // C++ builds members in the order they are declared, and the two below take references into
  // engine, so it has to stay first. The projector list is empty because the constructor inserts
  // the rows itself.
  BenchEngine engine{"BENCH-INCIDENTS", std::vector<std::unique_ptr<Projector>>{}};
  ControlPlane controlPlane{*engine.db};
  IncidentService incidents{*engine.db,      *engine.store, controlPlane, UlidGenerator(), [] { return kIncidentsNow; },
                            UlidGenerator::secureRandom};

  IncidentReadBench() {
    EngineDatabase& db = *engine.db;
    // One transaction takes all 35,000 inserts, so the database commits once and not after every
    // row.
    db.transaction([&] {
      for (int i = 0; i < 5000; ++i) {
        const std::string n = std::to_string(i);
        // Incident 0 lies 5,000 hours back and incident 4999 one hour back, so no two incidents
        // share a time and the order of i is the order of time.
        const std::string at = formatTime(kIncidentsNow - std::chrono::hours(5000 - i));
        Incident row;
        row.incidentId = "INC-" + n;
        row.category = "fall";
        row.severity = "moderate";
        row.occurredAt = at;
        row.location = "Ward " + std::to_string(i % 7);
        row.description = "Slipped by the sink";
        // A reporter gets 100 incidents. Those of U-7 are 7, 57, 107 and so on, which all end in
        // 7, so the rule for closing below closes every one of them. The 500 open incidents belong
        // to U-0, U-10, U-20, U-30 and U-40.
        row.reportedBy = "U-" + std::to_string(i % 50);
        row.reportedAt = at;
        row.rootCause = "Wet floor";
        if (i % 10 != 0) {
          row.closedAt = at;
          row.outcome = "Resolved";
        }
        rows::insert(db, row);
        for (int k = 0; k < 2; ++k) {
          // Numbers the actions from 0 to 9999 across all incidents, which keeps their ids unique.
          // Incident 3 has actions 6 and 7, and the second of them falls to U-7.
          const int a = i * 2 + k;
          IncidentAction action;
          action.actionId = "ACT-" + std::to_string(a);
          action.incidentId = row.incidentId;
          action.description = "Put it right";
          action.ownerUserId = "U-" + std::to_string(a % 50);
          // The first ten characters of the time are its date. Action 0 is due on the bench's own
          // day and action 24 a day later, so no due date lies in the past.
          action.dueOn = formatTime(kIncidentsNow + std::chrono::hours(a)).substr(0, 10);
          // a / 50 counts an owner's actions from 0, so every fifth one of each owner stays
          // undone, 40 of 200. For U-7, action 7 gives 0 and stays undone, 57 gives 1 and is done,
          // 257 gives 5 and is undone again. A plain a % 5 would not do: 50 is a multiple of 5, so
          // it would be the same for all actions of one owner, who would then have all of them
          // done or none.
          if (a / 50 % 5 != 0) {
            action.doneAt = at;
            action.doneBy = action.ownerUserId;
          }
          rows::insert(db, action);
        }
        for (int k = 0; k < 4; ++k) {
          rows::insert(db, IncidentNote{"NOTE-" + n + "-" + std::to_string(k), row.incidentId, "Looked into it",
                                        k % 2 == 0, "U-MGR", at});
        }
      }
    });
  }
};

// The library calls a bench function several times, to settle the number of iterations and for the
// repetitions. The static is filled on the first call only, and without it each of those calls
// would seed the tables again.
IncidentReadBench& incidentBench() {
  static IncidentReadBench b;
  return b;
}

// The time reported is the sum of the three reads, since one iteration makes them all.
// DoNotOptimize keeps the compiler from dropping results that nothing else uses.
void BM_IncidentLists(benchmark::State& state) {
  IncidentReadBench& b = incidentBench();
  for (auto _ : state) {
    benchmark::DoNotOptimize(b.incidents.open());
    benchmark::DoNotOptimize(b.incidents.mine("U-7"));
    benchmark::DoNotOptimize(b.incidents.myActions("U-7"));
  }
  // The counters come from one more call of each read after the loop, so they add nothing to the
  // measured time. They show how many rows the times stand for, and a change in them means that
  // the seeding or a read has changed.
  state.counters["open"] = static_cast<double>(b.incidents.open().size());
  state.counters["mine"] = static_cast<double>(b.incidents.mine("U-7").size());
  state.counters["actions"] = static_cast<double>(b.incidents.myActions("U-7").size());
}
// Five repetitions are run, and only their mean, median and spread are printed, not the single
// runs.
BENCHMARK(BM_IncidentLists)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The equipment register and its due list over 2,000 items (intervals on
// most), 20,000 service records of both kinds and 2,000 breakdowns, half of
// them restored.
struct EquipmentReadBench {
  BenchEngine engine{"BENCH-EQUIPMENT", std::vector<std::unique_ptr<Projector>>{}};
  ControlPlane controlPlane{*engine.db};
  // No ledger is passed here and the last callback returns an empty optional, while ColdChainBench
  // below passes both a ledger and a value. The constructor reads *engine.db and *engine.store, so
  // engine must be declared above it.
  EquipmentService equipment{*engine.db,      *engine.store, controlPlane, UlidGenerator(),
                             [] { return kIncidentsNow; }, nullptr, [] { return std::optional<std::int64_t>(); }};

  EquipmentReadBench() {
    EngineDatabase& db = *engine.db;
    db.transaction([&] {
      for (int i = 0; i < 2000; ++i) {
        EquipmentItem item;
        item.equipmentId = "EQ-" + std::to_string(i);
        // The product is reduced first and 10000 added last, so the tags run from T-10000 to
        // T-11999. As 7 and 2000 share no factor, no tag comes up twice, yet tag order differs
        // from insertion order: item 300 gets 2100 % 2000 = 100, so T-10100.
        item.tag = "T-" + std::to_string(10000 + i * 7 % 2000);
        item.name = "Item";
        item.kind = i % 10 == 0 ? "cold_chain" : "clinical";
        item.location = "Ward " + std::to_string(i % 7);
        item.registeredOn = "2025-01-01";
        // Maintenance intervals run from 30 to 179 days and are left unset on every fifth item.
        // With the calibration rule below, 266 items have neither interval, those whose number
        // divides by 5 but not by 3.
        if (i % 5 != 0) item.maintenanceEveryDays = 30 + i % 150;
        if (i % 3 == 0) item.calibrationEveryDays = 365;
        // The 40 retired items have numbers that divide by 50, so they are all of the cold_chain
        // kind and have no maintenance interval.
        item.status = i % 50 == 0 ? "retired" : "in_use";
        item.updatedAt = "2025-01-01T00:00:00.000Z";
        rows::insert(db, item);
        // Records 0, 4 and 8 are calibrations and the other seven maintenance, ten days apart and
        // shifted by up to eight days from item to item. The latest calibration is thus 0 to 8
        // days old and the latest maintenance, k = 1, is 10 to 18 days old. For item 13 the shift
        // is 4, which puts its latest maintenance 14 days back, on 2026-06-01.
        for (int k = 0; k < 10; ++k) {
          rows::insert(db, EquipmentServiceRecord{"S-" + std::to_string(i) + "-" + std::to_string(k), item.equipmentId,
                                                  k % 4 == 0 ? "calibration" : "maintenance",
                                                  formatTime(kIncidentsNow - std::chrono::hours(24 * (10 * k + i % 9)))
                                                      .substr(0, 10),
                                                  "Biomed Ltd", std::nullopt, "2026-01-01T00:00:00.000Z"});
        }
        const std::string breakdown = "B-" + std::to_string(i);
        // As 13 and 2000 share no factor, the 2,000 breakdowns fall on 2,000 different items:
        // breakdown 200 belongs to item 600. The incident id is only a text here, since this
        // fixture inserts no incidents.
        rows::insert(db, EquipmentBreakdown{breakdown, "EQ-" + std::to_string(i * 13 % 2000), "INC-" + std::to_string(i),
                                            "Stopped", "U-1", formatTime(kIncidentsNow - std::chrono::hours(i))});
        // Breakdowns are counted back in hours and restorations in minutes, so a restoration never
        // precedes its breakdown: number 120 broke down 120 hours ago and was restored two hours
        // ago. Since i * 13 % 2000 is even just when i is, the items still broken down are the odd
        // ones.
        if (i % 2 == 0) {
          rows::insert(db, EquipmentRestoration{"R-" + std::to_string(i), breakdown, "U-2", std::nullopt,
                                                formatTime(kIncidentsNow - std::chrono::minutes(i))});
        }
      }
    });
  }
};

// The static is built before the loop starts, so the seeding is not timed. One iteration covers
// both the register and the due list.
void BM_EquipmentRegisterAndDue(benchmark::State& state) {
  static EquipmentReadBench b;
  for (auto _ : state) {
    benchmark::DoNotOptimize(b.equipment.entries());
    benchmark::DoNotOptimize(b.equipment.due(kIncidentsNow));
  }
  state.counters["entries"] = static_cast<double>(b.equipment.entries().size());
  state.counters["due"] = static_cast<double>(b.equipment.due(kIncidentsNow).size());
}
BENCHMARK(BM_EquipmentRegisterAndDue)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The fridge panel over 50 fridges with two readings a day for two years
// (73,000 readings), and the hub's pass when every month is written down
// already: 1,000 items with cost and purchase day, 120 months run.
struct ColdChainBench {
  BenchEngine engine{"BENCH-COLDCHAIN", std::vector<std::unique_ptr<Projector>>{}};
  ControlPlane controlPlane{*engine.db};
  // Declared before equipment, which is given its address and so needs it built already. Members
  // are destroyed in reverse order, so the ledger also outlives the service.
  Ledger ledger{*engine.db, *engine.store, UlidGenerator(), [] { return kIncidentsNow; }};
  EquipmentService equipment{*engine.db,
                             *engine.store,
                             controlPlane,
                             UlidGenerator(),
                             [] { return kIncidentsNow; },
                             &ledger,
                             [] { return std::optional<std::int64_t>(2); }};

  ColdChainBench() {
    EngineDatabase& db = *engine.db;
    db.transaction([&] {
      // Items 0 to 49 are the fridges, and the readings below name them by the same EQ- ids.
      // Changing the 50 here means changing the fridge loop as well.
      for (int i = 0; i < 1050; ++i) {
        EquipmentItem item;
        item.equipmentId = "EQ-" + std::to_string(i);
        item.tag = "T-" + std::to_string(10000 + i);
        item.name = i < 50 ? "Vaccine fridge" : "Item";
        item.kind = i < 50 ? "cold_chain" : "clinical";
        item.location = "Ward " + std::to_string(i % 7);
        item.registeredOn = "2016-05-01";
        // Purchase months run from January to May 2016, so every item was bought before June 2016,
        // the first month with a run below. The zero is written into the text, so the month must
        // stay a single digit.
        item.purchasedOn = "2016-0" + std::to_string(1 + i % 5) + "-10";
        item.costKobo = 1'000'000 + i;
        item.status = "in_use";
        item.updatedAt = "2016-05-01T00:00:00.000Z";
        rows::insert(db, item);
      }
      for (int day = 0; day < 730; ++day) {
        for (int fridge = 0; fridge < 50; ++fridge) {
          for (int slot = 0; slot < 2; ++slot) {
            // Taking away minus four hours adds four, so the two slots of a day fall at 07:00 and
            // 14:00 around the bench's 10:00. Day 1 gives 2026-06-14 at both hours.
            const Instant at = kIncidentsNow - std::chrono::hours(24 * day) - std::chrono::hours(slot == 0 ? 3 : -4);
            // Day, fridge and slot together make the id unique. The value climbs from 40 to 69
            // over thirty days and starts again, so it always lies between the 20 and 80 stored
            // beside it.
            rows::insert(db, TemperatureReading{"TR-" + std::to_string(day) + "-" + std::to_string(fridge) + "-" +
                                                    std::to_string(slot),
                                                "EQ-" + std::to_string(fridge), slot == 0 ? "morning" : "afternoon",
                                                40 + day % 30, 20, 80, day % 30 < 40, std::nullopt, "U-1",
                                                formatTime(at)});
          }
        }
      }
      // Every month from June 2016 to May 2026 is run already.
      for (int m = 0; m < 120; ++m) {
        // Counts months from year 0, so that division and remainder carry over the end of a year.
        // For m = 0 it is 24197, which gives 2016 and 5 + 1, so 2016-06. For m = 7 it is 24204,
        // which gives 2017-01, and m = 119 ends at 2026-05, the month before the bench's own.
        const int serial = 2016 * 12 + 5 + m;
        char month[16];
        std::snprintf(month, sizeof month, "%04d-%02d", serial / 12, serial % 12 + 1);
        // Day 28 exists in every month, so the text is a valid date for all 120 runs. The EV- ids
        // name no stored event, as the fixture appends none.
        rows::insert(db, DepreciationRun{"RUN-" + std::to_string(m), month, 1'000'000, 2,
                                         std::string(month) + "-28T12:00:00.000Z", "EV-" + std::to_string(m)});
      }
    });
  }
};

// Both benches below use this one database, which saves seeding 73,000 readings twice. It also
// means that anything one of them writes is there for the other to read.
ColdChainBench& coldChain() {
  static ColdChainBench b;
  return b;
}

void BM_FridgesToday(benchmark::State& state) {
  ColdChainBench& b = coldChain();
  for (auto _ : state) benchmark::DoNotOptimize(b.equipment.fridgesToday());
  state.counters["fridges"] = static_cast<double>(b.equipment.fridgesToday().size());
}
BENCHMARK(BM_FridgesToday)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The iterations are comparable only while a pass finds nothing to write, which is why the seeded
// runs must reach the month before the bench's day. The counter is the check on that: a number
// other than 0 means that the times include real writing.
void BM_DepreciateNothingDue(benchmark::State& state) {
  ColdChainBench& b = coldChain();
  for (auto _ : state) benchmark::DoNotOptimize(b.equipment.depreciate());
  state.counters["written"] = static_cast<double>(b.equipment.depreciate().size());
}
BENCHMARK(BM_DepreciateNothingDue)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
}  // namespace morvanta::bench

// The feedback screen's reads over 5,000 items with 10,000 responses (half of
// them answers to the submitter): the open ones (one in ten, the rest
// resolved) and one member's own (one of 50 submitters).
namespace morvanta::bench {
namespace {

struct FeedbackReadBench {
  BenchEngine engine{"BENCH-FEEDBACK", std::vector<std::unique_ptr<Projector>>{}};
  ControlPlane controlPlane{*engine.db};
  // This service is given no clock, unlike the incident one, so the only times in play are those
  // that the constructor seeds.
  FeedbackService feedback{*engine.db, *engine.store, controlPlane, UlidGenerator(), UlidGenerator::secureRandom};

  FeedbackReadBench() {
    EngineDatabase& db = *engine.db;
    db.transaction([&] {
      for (int i = 0; i < 5000; ++i) {
        const std::string n = std::to_string(i);
        const std::string at = formatTime(kIncidentsNow - std::chrono::hours(5000 - i));
        FeedbackItem row;
        row.feedbackId = "FB-" + n;
        row.kind = "complaint";
        row.channel = "staff";
        row.category = "waiting";
        row.text = "Waited too long";
        // The 100 items of U-7 all have numbers ending in 7, so every one of them is resolved by
        // the rule below.
        row.submittedBy = "U-" + std::to_string(i % 50);
        row.submittedAt = at;
        // Every item is acknowledged at the moment it is submitted, so the 500 open ones are
        // acknowledged but not resolved.
        row.acknowledgedBy = "U-MGR";
        row.acknowledgedAt = at;
        if (i % 10 != 0) row.resolvedAt = at;
        rows::insert(db, row);
        for (int k = 0; k < 2; ++k) {
          rows::insert(db, FeedbackResponse{"RESP-" + n + "-" + std::to_string(k), row.feedbackId, "Looked into it",
                                            k == 0, "U-MGR", at});
        }
      }
    });
  }
};

void BM_FeedbackLists(benchmark::State& state) {
  static FeedbackReadBench b;
  for (auto _ : state) {
    benchmark::DoNotOptimize(b.feedback.open());
    benchmark::DoNotOptimize(b.feedback.mine("U-7"));
  }
  state.counters["open"] = static_cast<double>(b.feedback.open().size());
  state.counters["mine"] = static_cast<double>(b.feedback.mine("U-7").size());
}
BENCHMARK(BM_FeedbackLists)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The documents screen's list for one member over 300 documents of three
// versions each and 50,000 read marks spread over 100 users.
struct LibraryReadBench {
  BenchEngine engine{"BENCH-LIBRARY", std::vector<std::unique_ptr<Projector>>{}};
  ControlPlane controlPlane{*engine.db};
  // From here on the order of the members matters twice: the blob store is built over files, and
  // the library over the blob store.
  DirectoryBlobFiles files{engine.dir / "blobs"};
  BlobStore blobs{*engine.db, files, engine.clock};
  LibraryService library{*engine.db, *engine.store, controlPlane, blobs};

  LibraryReadBench() {
    EngineDatabase& db = *engine.db;
    db.transaction([&] {
      for (int d = 0; d < 300; ++d) {
        for (int v = 1; v <= 3; ++v) {
          LibraryVersion row;
          row.documentId = "DOC-" + std::to_string(d);
          row.version = v;
          // As 37 and 300 share no factor, the titles are all different but not in the order of
          // the ids: document 10 is Policy 70. The three versions of a document share its title.
          row.title = "Policy " + std::to_string((d * 37) % 300);
          row.category = "policy";
          // Makes 64 characters, the length of a SHA-256 in hex, without hashing anything. Only
          // the last digit varies, so documents 0 and 16 share a value, and no blob is stored for
          // it.
          row.blobSha256 = std::string(63, 'a') + "0123456789abcdef"[d % 16];
          row.fileName = "document.pdf";
          // The role list is set on every row, also on the third of the documents whose audience
          // is everyone. The fixture itself gives no user a role.
          row.audience = d % 3 == 0 ? "everyone" : "roles";
          row.roleIds = "[\"R-NURSE\"]";
          row.publishedAt = formatTime(kIncidentsNow);
          rows::insert(db, row);
        }
      }
      // A block of 900 rows belongs to one user and covers all 300 documents in all three
      // versions. Rows 6300 to 7199 are those of U-7: row 6650 is document 50, and 6650 / 300 = 22
      // leaves 1 on division by 3, so version 2.
      for (int r = 0; r < 50000; ++r) {
        rows::insert(db, LibraryRead{"READ-" + std::to_string(r), "DOC-" + std::to_string(r % 300),
                                     1 + r / 300 % 3, "U-" + std::to_string(r / 900 % 100),
                                     formatTime(kIncidentsNow)});
      }
    });
  }
};

void BM_LibraryEntries(benchmark::State& state) {
  static LibraryReadBench b;
  for (auto _ : state) benchmark::DoNotOptimize(b.library.entries(std::string("U-7")));
  state.counters["entries"] = static_cast<double>(b.library.entries(std::string("U-7")).size());
}
BENCHMARK(BM_LibraryEntries)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
}  // namespace morvanta::bench
