// The theatre screen's reads over 20,000 cases with their records: the
// day's list of 40 cases, and the 30 cases carried over from earlier days,
// each case with four checklist records, an anaesthesia record, a note, two
// consumable draws, a recovery and a payment on its package; and one reload
// of the theatre screen as it makes it, with 1,500 drugs and 300 staff to
// name. The rows are written straight into the tables.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <map>

#include "bench_engine.h"
#include "billing/billing_service.h"
#include "control_plane/control_plane.h"
#include "ledger/ledger.h"
#include "numbering/number_blocks.h"
#include "theatre/theatre_service.h"

namespace morvanta::bench {
namespace {

// Three benchmarks share one fixture that fills the tables once and then only gets read. This
// fixed instant is the clock of each service and also the point the case times are counted back
// from, so the day's list and the carried-over cases stay the same whenever the benchmark runs.
// Two benchmarks time one read each; the third times a whole reload and splits it into six shares.
const Instant kListNow = parseTime("2026-06-15T10:00:00.000Z");

struct TheatreReadBench {
  // No projectors are given, since the constructor fills the tables itself.
  BenchEngine engine{"BENCH-THEATRE-READ", std::vector<std::unique_ptr<Projector>>{}};
  // Members are built in the order they are declared, and the later ones take references to the
  // earlier: billing needs numbers, ledger and controlPlane, and theatre needs billing. Moving one
  // up would hand over an object not yet built.
  ControlPlane controlPlane{*engine.db};
  NumberBlockStore numbers{*engine.db, UlidGenerator(), "BENCH-THEATRE-READ", "MVH", [] { return kListNow; }};
  Ledger ledger{*engine.db, *engine.store, UlidGenerator(), [] { return kListNow; }};
  BillingService billing{*engine.db, *engine.store, numbers, ledger, controlPlane, UlidGenerator(),
                         [] { return kListNow; }, "BENCH-THEATRE-READ"};
  TheatreService theatre{*engine.db, *engine.store, controlPlane, billing, UlidGenerator(), [] { return kListNow; },
                         "BENCH-THEATRE-READ"};

  TheatreReadBench() {
    EngineDatabase& db = *engine.db;
    db.transaction([&] {
      insertPlainPatientsAndStaff(db, 8000, 300);
      Statement drug = db.prepare(
          "INSERT INTO drugs (drug_id, service_id, generic_name, strength, form, unit, active, search, updated_at) "
          "VALUES (?, ?, ?, '500 mg', 'tablet', 'unit', 1, ?, '2026-01-01T00:00:00.000Z')");
      for (int i = 0; i < 1500; ++i) {
        const std::string n = std::to_string(i);
        drug.bindAll("D-" + n, "S-" + n, "Drug " + n, "drug " + n).run();
        drug.reset();
      }
      db.exec(
          "INSERT INTO theatres (theatre_id, name, kind, active, updated_at) VALUES "
          "('TH-1', 'Main theatre', 'theatre', 1, ''), ('TH-2', 'Minor theatre', 'treatment_room', 1, '')");
      // Eight values are bound, with the fixed booker and booking time sitting between the charge
      // and the status. The order in bindAll below must follow the placeholders, not the column
      // list.
      Statement c = db.prepare(
          "INSERT INTO theatre_cases (case_id, patient_id, procedure_id, procedure_name, theatre_id, scheduled_for, "
          "surgeon_id, anaesthetist_id, charge_id, booked_by, booked_at, status) VALUES (?, ?, 'PR-1', "
          "'Hernia repair', ?, ?, ?, ?, ?, 'U-1', '2026-01-01T08:00:00.000Z', ?)");
      Statement check = db.prepare(
          "INSERT INTO theatre_checklists (checklist_id, case_id, stage, items, recorded_by, recorded_at) "
          "VALUES (?, ?, ?, '{\"consent_signed\":true}', 'U-2', ?)");
      Statement anaesthesia = db.prepare(
          "INSERT INTO anaesthesia_records (record_id, case_id, anaesthetist_id, asa_grade, technique, agents, vitals, "
          "recorded_at) VALUES (?, ?, 'U-3', 2, 'general', '[]', '[]', ?)");
      Statement note = db.prepare(
          "INSERT INTO operation_notes (note_id, case_id, surgeon_id, assistants, anaesthesia_given, "
          "procedure_performed, findings, blood_loss_ml, post_op_instructions, ended_at, extra_charge_ids, "
          "written_by, written_at) VALUES (?, ?, 'U-4', '[]', 'general', 'Repair', 'Sac', 100, 'Walk', ?, '[]', "
          "'U-4', ?)");
      // Draws carry an empty list of lines and the same patient whatever the case, so they add
      // rows to read but no drugs to add up.
      Statement used = db.prepare(
          "INSERT INTO theatre_consumables (usage_id, case_id, patient_id, store_id, lines, used_by, used_at) "
          "VALUES (?, ?, 'P-1', 'ST-TH', '[]', 'U-2', ?)");
      Statement recovery = db.prepare(
          "INSERT INTO theatre_recoveries (event_id, case_id, arrived_at, condition, destination, recorded_by, "
          "recorded_at) VALUES (?, ?, ?, 'stable', 'ward', 'U-2', ?)");
      // Payments hold a charge id and no case id, so the CH- number must match the one written on
      // the case.
      Statement payment = db.prepare(
          "INSERT INTO theatre_payments (receipt_id, charge_id, amount_kobo, recorded_at) VALUES (?, ?, 1000000, ?)");
      const char* stages[] = {"pre_op", "sign_in", "time_out", "sign_out"};
      for (int i = 0; i < 20000; ++i) {
        const std::string n = std::to_string(i), id = "C-" + n;
        // 19,930 done long before, 30 carried over from the last days, and
        // 40 on the day of the list.
        Instant when = kListNow - std::chrono::hours(20000 - i) - std::chrono::hours(24 * 3);
        std::string status = "done";
        if (i >= 19930 && i < 19960) {
          // Twenty minutes apart from 13 June 10:00 to 19:40 UTC. Even numbers are booked and odd
          // ones in theatre, fifteen of each, so both unfinished states are present.
          when = kListNow - std::chrono::hours(24 * 2) + std::chrono::minutes((i - 19930) * 20);
          status = i % 2 == 0 ? "booked" : "in_theatre";
        } else if (i >= 19960) {
          // Runs from 02:00 to 15:00 UTC on 15 June. A longer list or a wider step could push the
          // last cases past midnight and out of the day.
          when = kListNow - std::chrono::hours(8) + std::chrono::minutes((i - 19960) * 20);
          status = "booked";
        }
        const std::string at = formatTime(when);
        c.bindAll(id, "P-" + std::to_string(i % 8000), i % 2 == 0 ? "TH-1" : "TH-2", at, "U-" + std::to_string(i % 5),
                  "U-" + std::to_string(5 + i % 5), "CH-" + n, status)
            .run();
        // The statements are prepared once and used for each row, so each is reset before the next
        // values are bound.
        c.reset();
        for (int s = 0; s < 4; ++s) {
          check.bindAll("CL-" + n + "-" + std::to_string(s), id, std::string(stages[s]), at).run();
          check.reset();
        }
        anaesthesia.bindAll("AN-" + n, id, at).run();
        anaesthesia.reset();
        note.bindAll("ON-" + n, id, at, at).run();
        note.reset();
        for (int u = 0; u < 2; ++u) {
          used.bindAll("TU-" + n + "-" + std::to_string(u), id, at).run();
          used.reset();
        }
        recovery.bindAll("RV-" + n, id, at, at).run();
        recovery.reset();
        payment.bindAll("RC-" + n, "CH-" + n, at).run();
        payment.reset();
      }
    });
  }
};

TheatreReadBench& theatreBench() {
  static TheatreReadBench b;
  return b;
}

void BM_TheatreDayList(benchmark::State& state) {
  TheatreReadBench& b = theatreBench();
  const std::string today = b.theatre.localToday();
  for (auto _ : state) benchmark::DoNotOptimize(b.theatre.list(today));
  // Read once more after the loop, outside the timing, to report how many cases the list held. A
  // count other than 40 means the fixture and the day no longer match.
  state.counters["cases"] = static_cast<double>(b.theatre.list(today).size());
}
BENCHMARK(BM_TheatreDayList)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_TheatreCarriedOver(benchmark::State& state) {
  TheatreReadBench& b = theatreBench();
  // Takes no date, so what counts as an earlier day rests on the fixed clock given to the service.
  for (auto _ : state) benchmark::DoNotOptimize(b.theatre.carriedOver());
  state.counters["cases"] = static_cast<double>(b.theatre.carriedOver().size());
}
BENCHMARK(BM_TheatreCarriedOver)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// What the screen reads at every reload: the day's list, the cases carried
// over, the rooms, every drug's and every member of staff's name, and the
// case picked.
void BM_TheatreScreenReload(benchmark::State& state) {
  TheatreReadBench& b = theatreBench();
  const std::string today = b.theatre.localToday();
  // One of the day's forty: number 19,970 is ten steps of twenty minutes after 02:00, so it is
  // booked for 05:20 UTC in TH-1.
  const std::string picked = "C-19970";
  // Each read's share, in ms a reload, beside the whole.
  std::array<double, 6> spent{};
  // Adds the time of one read to slot i. The result is a temporary that is destroyed before the
  // second clock reading, so freeing it counts towards the share too.
  const auto timed = [&](std::size_t i, auto read) {
    const auto from = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(read());
    spent[i] += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - from).count();
  };
  for (auto _ : state) {
    timed(0, [&] { return b.theatre.list(today); });
    timed(1, [&] { return b.theatre.carriedOver(); });
    timed(2, [&] { return b.controlPlane.theatres(); });
    // The map of labels is built inside the timed call, so drugs_ms covers the query and the
    // making of 1,500 names.
    timed(3, [&] {
      std::map<std::string, std::string> drugs;
      for (const CatalogDrug& d : b.controlPlane.drugs(true)) drugs.emplace(d.drugId, ControlPlane::drugLabel(d));
      return drugs;
    });
    timed(4, [&] { return b.controlPlane.namesByUserId(); });
    timed(5, [&] { return b.theatre.caseItem(picked); });
  }
  // The names follow the slot numbers passed to timed above. A seventh read needs a larger array
  // and a name here in the same place.
  const char* names[] = {"list_ms", "carried_ms", "theatres_ms", "drugs_ms", "staff_ms", "case_ms"};
  for (std::size_t i = 0; i < spent.size(); ++i) {
    // Totals are divided by the reloads run, so 50 ms gathered over 10 reloads is reported as 5.
    state.counters[names[i]] = spent[i] / static_cast<double>(state.iterations());
  }
}
BENCHMARK(BM_TheatreScreenReload)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
}  // namespace morvanta::bench
