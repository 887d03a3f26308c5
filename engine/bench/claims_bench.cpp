// The claims tier: a rebuild of the claims tables from 2,000 claims of 50
// lines, each paid by two remittances; the HMO desk's list of today's
// scheme visits, reloaded at every screen reload, with 300 visits today
// among 200,000; and a patient's 200 scheme charges with their claim lines.
// Rows and events are written straight into the tables.
#include <benchmark/benchmark.h>

#include "bench_engine.h"
#include "billing/billing_service.h"
#include "claims/claims_projector.h"
#include "claims/hmo_service.h"
#include "control_plane/control_plane.h"
#include "ledger/ledger.h"
#include "visits/visit_service.h"

namespace morvanta::bench {
namespace {

// Times two workloads, each on its own fixture, built on first use and kept for later repetitions.
// The first writes claim events to a log and hands the engine and the last sequence number to
// rebuildEachIteration; the floors registered under the same benchmark name use that fixture too.
// The second fills patients, visits, codes, charges and claim lines by SQL, then reads them back
// through HmoService under a fixed clock. Each fill runs in a single transaction, before the timed
// loop starts.
constexpr int kClaims = 2000;
constexpr int kLinesPerClaim = 50;
constexpr int kHmoVisits = 200000;
// At two minutes apart the 300 visits end at 08:58 UTC, before the noon of kHmoNow. Beyond 391
// visits the last ones would lie later than the clock.
constexpr int kHmoToday = 300;
constexpr int kSchemeCharges = 200;
// At an offset of 60 minutes this is 13:00 on 10 June, a day that began at 23:00 UTC on 9 June.
// That instant is dayStart in the fill below, so the two must move together or the 300 visits
// leave the clock's day.
const Instant kHmoNow = parseTime("2026-06-10T12:00:00Z");

struct ClaimsRebuildBench {
  BenchEngine engine{"BENCH-CLAIMS", std::make_unique<ClaimsProjector>()};
  // Ends at 6,000: a submission and two remittances for each of 2,000 claims. The rebuild is given
  // this number, so it must stay equal to the last sequence written.
  std::int64_t seq = 0;

  ClaimsRebuildBench() {
    engine.db->transaction([&] {
      for (int c = 0; c < kClaims; ++c) {
        const std::string claim = "CLM-" + std::to_string(c);
        Json lines = Json::array(), first = Json::array(), second = Json::array();
        // The three arrays grow in step, so both remittances name exactly the line ids submitted.
        // A line of 600,000 kobo is paid 300,000 and then 200,000, which leaves 100,000 unpaid.
        for (int l = 0; l < kLinesPerClaim; ++l) {
          const std::string line = claim + "-L" + std::to_string(l);
          lines.push_back({{"line_id", line}, {"charge_id", "CH-" + line}, {"patient_id", "P-" + std::to_string(l)},
                           {"amount_kobo", 600000}});
          first.push_back({{"line_id", line}, {"paid_kobo", 300000}, {"reason_code", "PART"}});
          second.push_back({{"line_id", line}, {"paid_kobo", 200000}});
        }
        // Claim 7 has its events at 70, 71 and 72 and claim 8 starts at 80, so time rises with the
        // sequence number throughout the log.
        const std::int64_t t = std::int64_t{c} * 10;
        logEvent(*engine.db, ++seq, "claim.submitted", "claim", claim,
                 {{"claim_id", claim}, {"claim_number", "N-" + claim}, {"scheme_id", "HMO-1"},
                  {"submitted_on", "2026-04-01"}, {"lines", lines}},
                 t, "U-PORTAL");
        for (int r = 0; r < 2; ++r) {
          logEvent(*engine.db, ++seq, "claim.remittance_recorded", "claim", claim,
                   {{"claim_id", claim}, {"remittance_id", claim + "-R" + std::to_string(r)},
                    {"received_on", r == 0 ? "2026-04-10" : "2026-04-20"}, {"lines", r == 0 ? first : second}},
                   t + 1 + r, "U-PORTAL");
        }
      }
    });
  }
};

ClaimsRebuildBench& claimsRebuildBench() {
  static ClaimsRebuildBench b;
  return b;
}

void BM_RebuildClaims2000x50(benchmark::State& state) {
  ClaimsRebuildBench& b = claimsRebuildBench();
  rebuildEachIteration(state, b.engine, b.seq);
}
BENCHMARK(BM_RebuildClaims2000x50)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);

// The least the same rebuild must write (its tables filled from copies,
// indexes kept) and read (the log's walk, no handler run).
[[maybe_unused]] const bool kClaimsFloors = registerRebuildFloors(
    "BM_RebuildClaims2000x50", benchmark::kMillisecond,
    {"hmo_preauths", "claim_lines", "claim_line_payments", "claim_closures"},
    [] { return FloorFixture{&claimsRebuildBench().engine, claimsRebuildBench().seq}; });

// Members are constructed in declaration order, and later ones take earlier ones as arguments:
// billing needs numbers, ledger and controlPlane, and hmo needs billing and visits. Moving one
// above what it uses would pass an object not yet constructed. The engine gets no projector, as
// the fill writes table rows and no events.
struct HmoDeskBench {
  BenchEngine engine{"BENCH-HMO", nullptr};
  ControlPlane controlPlane{*engine.db};
  NumberBlockStore numbers{*engine.db, UlidGenerator(), "BENCH-HMO", "MVH", [] { return kHmoNow; }};
  Ledger ledger{*engine.db, *engine.store, UlidGenerator(), [] { return kHmoNow; }};
  BillingService billing{*engine.db, *engine.store, numbers, ledger, controlPlane, UlidGenerator(),
                         [] { return kHmoNow; }, "BENCH-HMO"};
  VisitService visits{*engine.db, *engine.store, numbers, UlidGenerator(), [] { return kHmoNow; }, "BENCH-HMO"};
  HmoService hmo{*engine.db, *engine.store, controlPlane, billing, visits, UlidGenerator(), [] { return kHmoNow; }};

  HmoDeskBench() {
    engine.db->transaction([&] {
      engine.db->exec(
          "INSERT INTO tariff_schedules (schedule_id, name, kind, updated_at) VALUES "
          "('SCH-SELF', 'Self pay', 'self_pay', ''), ('SCH-HMO', 'HMO', 'hmo', '')");
      engine.db->exec(
          "INSERT INTO hmo_schemes (scheme_id, name, tariff_schedule_id, active, detail, updated_at) VALUES "
          "('HMO-1', 'Demo HMO', 'SCH-HMO', 1, '{\"requires_preauth\":true}', ''), "
          "('HMO-2', 'Other HMO', 'SCH-HMO', 1, '{\"requires_preauth\":false}', '')");
      Statement patient = engine.db->prepare(
          "INSERT INTO patients (patient_id, hospital_number, surname, other_names, surname_key, name_key, "
          "date_of_birth, sex, address, phone, status, registered_at_device, registered_at, updated_at) "
          "VALUES (?, ?, 'Okafor', 'Ada', 'okafor', 'okafor ada', '1990-01-01', 'female', '', '+2348030000000', "
          "'active', 'DEV-OTHER', '2026-01-05T08:00:00.000Z', '2026-01-05T08:00:00.000Z')");
      Statement visit = engine.db->prepare(
          "INSERT INTO visits (visit_id, patient_id, type, status, department_code, tariff_schedule_id, "
          "hmo_scheme_id, opened_at, opened_at_device, opened_event_id, updated_at) "
          "VALUES (?, ?, 'outpatient', 'completed', 'OPD', ?, ?, ?, 'DEV-OTHER', ?, ?)");
      Statement code = engine.db->prepare(
          "INSERT INTO hmo_preauths (preauth_id, visit_id, patient_id, scheme_id, code, services, recorded_by, "
          "recorded_at) VALUES (?, ?, ?, 'HMO-1', 'PA-1', NULL, 'U-DESK', ?)");
      // Earlier days' visits a minute apart back from today's start at an
      // offset of 60, then today's, a third on self pay.
      const Instant dayStart = parseTime("2026-06-09T23:00:00Z");
      for (int i = 0; i < kHmoVisits; ++i) {
        const bool today = i >= kHmoVisits - kHmoToday;
        const int k = today ? i - (kHmoVisits - kHmoToday) : i;
        // Today's visit k lies 2k minutes after dayStart. An earlier visit i lies 199,700 - i
        // minutes before it: V-0 is about 139 days back and V-199699 falls at 22:59 UTC, so no
        // earlier visit touches today's first instant.
        const Instant at = today ? dayStart + std::chrono::minutes(2 * k)
                                 : dayStart - std::chrono::minutes(kHmoVisits - kHmoToday - i);
        const std::string id = "V-" + std::to_string(i), patientId = "P-" + std::to_string(i % 50000);
        const std::string time = formatTime(at);
        // Patient ids repeat after 50,000, so rows are inserted in the first round alone, each
        // ahead of that patient's first visit. P-7 ends up with V-7, V-50007, V-100007 and
        // V-150007.
        if (i < 50000) {
          patient.bindAll(patientId, "MVH/26/" + std::to_string(i)).run();
          patient.reset();
        }
        // Today's 300 visits split into 100 on self pay, 100 on HMO-1 and 100 on HMO-2. V-199701
        // divides by 3 and is self pay, V-199700 is even and goes to HMO-2, V-199703 is odd and
        // goes to HMO-1.
        const bool selfPay = i % 3 == 0;
        visit.bindAll(id, patientId, selfPay ? "SCH-SELF" : "SCH-HMO",
                      selfPay ? std::optional<std::string>() : std::optional<std::string>(i % 2 ? "HMO-1" : "HMO-2"),
                      time, "EV-" + id, time)
            .run();
        visit.reset();
        if (!selfPay && i % 4 == 0) {
          code.bindAll("PA-" + id, id, patientId, time).run();
          code.reset();
        }
      }
      Statement charge = engine.db->prepare(
          "INSERT INTO charges (charge_id, visit_id, patient_id, service_id, tariff_schedule_id, price_kobo, "
          "quantity, description, pay_before_service, status, raised_by, raised_at, raised_event_id, updated_at) "
          "VALUES (?, 'V-1', 'P-1', 'SVC-CONS', 'SCH-HMO', 500000, 1, 'Consultation', 0, 'open', 'U-REC', ?, ?, ?)");
      Statement line = engine.db->prepare(
          "INSERT INTO claim_lines (line_id, claim_id, claim_number, scheme_id, charge_id, patient_id, amount_kobo, "
          "paid_kobo, submitted_on) VALUES (?, 'CLM-1', 'N-1', 'HMO-1', ?, 'P-1', 500000, 250000, '2026-06-01')");
      // The charges hang on V-1 and P-1, which the loop above has written. Since 1 is odd and not
      // divisible by 3, V-1 is on HMO-1 and SCH-HMO, as the fixed values in both statements
      // expect; a new visit pattern must keep that true. Charges step back an hour at a time, and
      // each gets one claim line paid to half its amount.
      for (int i = 0; i < kSchemeCharges; ++i) {
        const std::string id = "CH-" + std::to_string(i);
        const std::string time = formatTime(dayStart - std::chrono::hours(i));
        charge.bindAll(id, time, "EV-" + id, time).run();
        charge.reset();
        line.bindAll("L-" + id, id).run();
        line.reset();
      }
    });
  }
};

HmoDeskBench& hmoDesk() {
  static HmoDeskBench b;
  return b;
}

void BM_HmoVisitsOn300Of200k(benchmark::State& state) {
  HmoDeskBench& b = hmoDesk();
  for (auto _ : state) benchmark::DoNotOptimize(b.hmo.visitsOn());
  // The timer stopped when the loop ended, so this extra call for the count is not measured.
  state.counters["visits"] = static_cast<double>(b.hmo.visitsOn().size());
}
BENCHMARK(BM_HmoVisitsOn300Of200k)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

void BM_WithScheme200Charges(benchmark::State& state) {
  // Shares the fixture with the visits benchmark, so whichever runs first does the fill, outside
  // its timed loop.
  HmoDeskBench& b = hmoDesk();
  for (auto _ : state) benchmark::DoNotOptimize(b.hmo.withScheme("P-1"));
  state.counters["charges"] = static_cast<double>(b.hmo.withScheme("P-1").size());
}
BENCHMARK(BM_WithScheme200Charges)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

}  // namespace
}  // namespace morvanta::bench
