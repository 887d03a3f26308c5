// The laboratory's read side over 200,000 requests of 100,000 patients: a
// worklist screen's reload, the dashboard's laboratory refresh, one
// patient's 200 requests, a look-up by accession number and a 20-component
// result's lines. The rows are written straight into the tables.
#include <benchmark/benchmark.h>

#include "bench_engine.h"
#include "control_plane/control_plane.h"
#include "lab/lab_service.h"
#include "shell/dashboard.h"

namespace morvanta::bench {
namespace {

// Twice as many requests as patients, so the modulus below gives a patient two requests, except
// where P-7 takes one over.
constexpr int kLabReadRequests = 200000;
constexpr int kLabReadPatients = 100000;
// A fixed time, so the service sees the same present on every run and its answers don't drift with
// the calendar. The seeded rows carry fixed 2026 dates too, so move both together.
const Instant kLabReadNow = parseTime("2026-06-15T10:00:00.000Z");

// The members are built in the order declared: controlPlane and lab are given the engine's
// database, so engine has to stay first.
struct LabReadBench {
  // No projectors: nothing derives one table from another here, so the constructor itself has to
  // keep status, specimen, result and release columns in agreement.
  BenchEngine engine{"BENCH-LAB-READ", std::vector<std::unique_ptr<Projector>>{}};
  ControlPlane controlPlane{*engine.db};
  LabService lab{*engine.db, controlPlane, [] { return kLabReadNow; }, 60};

  LabReadBench() {
    EngineDatabase& db = *engine.db;
    // One transaction around about 900,000 inserts, so they are committed once and not row by row.
    db.transaction([&] {
      // The 40 is also the modulus of the requesters' ids below (U-0 to U-39); change the two
      // together.
      insertPlainPatientsAndStaff(db, kLabReadPatients, 40);
      Json components = Json::array();
      for (int c = 0; c < 20; ++c) {
        components.push_back({{"component_id", "C" + std::to_string(c)}, {"name", "Analyte " + std::to_string(c)},
                              {"result_type", "numeric"}, {"unit", "mmol/L"}, {"critical_low", "1.0"},
                              {"critical_high", "90.0"},
                              {"ranges", Json::array({{{"sex", "male"}, {"low", "3.0"}, {"high", "9.0"}},
                                                      {{"sex", "any"}, {"low", "2.5"}, {"high", "8.5"}}})}});
      }
      // Only T-0 gets the 20 components; the other 29 tests hold an empty list. The requests below
      // pick their test by i % 30, so a further test needs that modulus raised as well.
      for (int t = 0; t < 30; ++t) {
        db.prepare(
              "INSERT INTO lab_tests (test_id, code, name, department, specimen, components, reviewed, search, "
              "updated_at) VALUES (?, ?, ?, 'chemistry', 'blood', ?, 1, '', '')")
            .bindAll("T-" + std::to_string(t), "C" + std::to_string(t), "Panel " + std::to_string(t),
                     t == 0 ? dumpJson(components) : std::string("[]"))
            .run();
      }
      for (int p = 0; p < 5; ++p) {
        db.prepare("INSERT INTO external_providers (provider_id, name, services, updated_at) VALUES (?, ?, '[\"lab\"]', '')")
            .bindAll("EP-" + std::to_string(p), "Reference Lab " + std::to_string(p))
            .run();
      }

      // The five statements are prepared once and used for every row; each is reset after its run
      // so that the next row can bind it again.
      Statement request = db.prepare(
          "INSERT INTO lab_requests (request_id, visit_id, patient_id, test_id, test, urgency, charge_id, "
          "amount_kobo, requested_by, requested_at, status, specimen_id, result_id, released_result_id, "
          "released_at, critical) VALUES (?, ?, ?, ?, 'Panel', ?, ?, 250000, ?, ?, ?, ?, ?, ?, ?, ?)");
      Statement specimen = db.prepare(
          "INSERT INTO lab_specimens (specimen_id, accession_number, patient_id, specimen, collected_by, "
          "collected_at) VALUES (?, ?, ?, 'blood', 'U-1', ?)");
      Statement link = db.prepare("INSERT INTO lab_specimen_requests (specimen_id, request_id) VALUES (?, ?)");
      Statement result = db.prepare(
          "INSERT INTO lab_results (result_id, request_id, lines, attachments, method, entered_by, entered_at, "
          "event_id) VALUES (?, ?, '[]', '[]', 'manual', 'U-2', ?, ?)");
      Statement payment = db.prepare(
          "INSERT INTO lab_payments (receipt_id, charge_id, amount_kobo, recorded_at) VALUES (?, ?, 250000, '')");
      // Room enough: a time such as 2026-02-16T06:00:00.000Z takes 24 characters and its
      // terminator.
      char at[32];
      for (int i = 0; i < kLabReadRequests; ++i) {
        const std::string n = std::to_string(i), id = "R-" + n;
        // Spread over the 150 days before today; the last 2,000 are today's.
        const int day = i < kLabReadRequests - 2000 ? i * 150 / kLabReadRequests : 150;
        std::snprintf(at, sizeof at, "2026-%02d-%02dT%02d:%02d:00.000Z", 1 + day / 30, 1 + day % 30, 6 + i % 12,
                      i % 60);
        std::string status = "released";
        // Counts back from the end, 1 for the last request. The newest 500 wait for a specimen (72
        // of them as recollect), the 300 before are in progress, the 100 before those are
        // resulted, and the other 199,100 are released.
        const int tail = kLabReadRequests - i;
        if (tail <= 500) status = i % 7 == 0 ? "recollect" : "requested";
        else if (tail <= 800) status = "in_progress";
        else if (tail <= 900) status = "resulted";
        const bool released = status == "released";
        // True from in_progress onwards, which makes 199,500 specimens, one to a request.
        const bool collected = status != "requested" && status != "recollect";
        // One released request in 5,000, so 40 in all: i = 0, 5000, up to 195000.
        const bool critical = released && i % 5000 == 0;
        // The values follow the order of the placeholders; the test's name and the amount are
        // literals in the SQL. P-7 takes each i that ends in 007, which gives it exactly 200
        // requests. A resulted request has a result_id but no released_result_id; a released one
        // has the same id in both.
        request
            .bindAll(id, "V-" + n, i % 1000 == 7 ? std::string("P-7") : "P-" + std::to_string(i % kLabReadPatients),
                     "T-" + std::to_string(i % 30), i % 10 == 0 ? "urgent" : "routine", "CH-" + n,
                     "U-" + std::to_string(i % 40), std::string(at), status,
                     collected ? std::optional<std::string>("S-" + n) : std::nullopt,
                     collected && status != "in_progress" ? std::optional<std::string>("RS-" + n) : std::nullopt,
                     released ? std::optional<std::string>("RS-" + n) : std::nullopt,
                     released ? std::optional<std::string>(at) : std::nullopt, critical)
            .run();
        request.reset();
        if (collected) {
          specimen.bindAll("S-" + n, "MVH-L-26-" + std::to_string(100000 + i), "P-1", std::string(at)).run();
          specimen.reset();
          link.bindAll("S-" + n, id).run();
          link.reset();
        }
        // The same condition as for result_id above, so that each result a request names has its
        // row.
        if (collected && status != "in_progress") {
          result.bindAll("RS-" + n, id, std::string(at), "E-" + n).run();
          result.reset();
        }
        // Every second request is paid, through the charge id that its own row carries.
        if (i % 2 == 0) {
          payment.bindAll("RC-" + n, "CH-" + n).run();
          payment.reset();
        }
      }
    });
  }
};

// Built on the first call and then shared by the benchmarks below and their repetitions. They only
// read from it, so their order doesn't matter.
LabReadBench& labReadFixture() {
  static LabReadBench b;
  return b;
}

void BM_LabScreenReload(benchmark::State& state) {
  LabReadBench& b = labReadFixture();
  for (auto _ : state) {
    // The four reads make up one iteration, so the time reported is their sum.
    benchmark::DoNotOptimize(b.lab.worklist("to_collect"));
    benchmark::DoNotOptimize(b.lab.counts());
    benchmark::DoNotOptimize(b.controlPlane.namesByUserId());
    benchmark::DoNotOptimize(b.controlPlane.externalProviders("lab"));
  }
}
BENCHMARK(BM_LabScreenReload)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_LabDashboardRefresh(benchmark::State& state) {
  LabReadBench& b = labReadFixture();
  for (auto _ : state) {
    // A new cache for each iteration; one kept outside the loop could answer from what an earlier
    // pass had read.
    LabDashboardCache cache;
    benchmark::DoNotOptimize(cache.refresh(b.lab));
  }
}
BENCHMARK(BM_LabDashboardRefresh)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_LabRequestsOf200(benchmark::State& state) {
  LabReadBench& b = labReadFixture();
  std::size_t found = 0;
  for (auto _ : state) found = b.lab.requestsOf("P-7").size();
  // Should read 200; another figure means the seeding of P-7 has changed and the times no longer
  // compare.
  state.counters["requests"] = static_cast<double>(found);
}
BENCHMARK(BM_LabRequestsOf200)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_LabByAccession(benchmark::State& state) {
  LabReadBench& b = labReadFixture();
  // Accession numbers are 100000 + i, so this one belongs to request 150000, which is released.
  // The spaces on both sides are part of the input being timed.
  for (auto _ : state) benchmark::DoNotOptimize(b.lab.byAccession(" MVH-L-26-250000 "));
}
BENCHMARK(BM_LabByAccession)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_LabLinesFor20(benchmark::State& state) {
  LabReadBench& b = labReadFixture();
  std::map<std::string, std::string> values;
  // The keys have to match the component ids of T-0. The values run from 0.5 to 19.5, so they fall
  // on both sides of the ranges: C0 lies under the critical low of 1.0, C5 at 5.5 is within both
  // ranges, and C9 at 9.5 is above both.
  for (int c = 0; c < 20; ++c) values["C" + std::to_string(c)] = std::to_string(c) + ".5";
  // R-30 has test T-0 because 30 % 30 is 0; a request whose number isn't a multiple of 30 would
  // have a test without components.
  for (auto _ : state) benchmark::DoNotOptimize(b.lab.linesFor("R-30", values));  // test T-0
}
BENCHMARK(BM_LabLinesFor20)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
}  // namespace morvanta::bench
