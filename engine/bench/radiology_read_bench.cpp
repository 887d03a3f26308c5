// Radiology's read side over 50,000 requests of 100,000 patients: a worklist
// screen's reload, and the dashboard's refresh of both departments beside
// 50,000 laboratory requests. The rows are written straight into the tables.
#include <benchmark/benchmark.h>

#include "bench_engine.h"
#include "control_plane/control_plane.h"
#include "lab/lab_service.h"
#include "radiology/radiology_service.h"
#include "shell/dashboard.h"

namespace morvanta::bench {
namespace {

constexpr int kRadiologyReadRequests = 50000;
constexpr int kRadiologyReadPatients = 100000;
// Both services below read this as the present, so the rows' fixed dates keep the same distance
// from it on every run.
const Instant kRadiologyReadNow = parseTime("2026-06-15T10:00:00.000Z");

// The engine has no projectors, as the tables are filled directly. The control plane and the two
// services refer to the engine's database, so the engine has to be declared first.
struct RadiologyReadBench {
  BenchEngine engine{"BENCH-RAD-READ", std::vector<std::unique_ptr<Projector>>{}};
  ControlPlane controlPlane{*engine.db};
  RadiologyService radiology{*engine.db, controlPlane, [] { return kRadiologyReadNow; }};
  LabService lab{*engine.db, controlPlane, [] { return kRadiologyReadNow; }, 60};

  RadiologyReadBench() {
    EngineDatabase& db = *engine.db;
    db.transaction([&] {
      insertPlainPatientsAndStaff(db, kRadiologyReadPatients, 40);
      // Thirty studies, with the ids that the requests pick by i % 30.
      for (int s = 0; s < 30; ++s) {
        db.prepare(
              "INSERT INTO imaging_studies (study_id, code, name, modality, preparation, search, updated_at) "
              "VALUES (?, ?, ?, 'xray', 'Remove jewellery', '', '')")
            .bindAll("ST-" + std::to_string(s), "S" + std::to_string(s), "Study " + std::to_string(s))
            .run();
      }
      // Their services list names imaging, which is what the screen reload asks externalProviders
      // for.
      for (int p = 0; p < 5; ++p) {
        db.prepare(
              "INSERT INTO external_providers (provider_id, name, services, updated_at) VALUES (?, ?, '[\"imaging\"]', '')")
            .bindAll("EP-" + std::to_string(p), "Imaging Centre " + std::to_string(p))
            .run();
      }

      Statement request = db.prepare(
          "INSERT INTO radiology_requests (request_id, visit_id, patient_id, study_id, study, urgency, charge_id, "
          "amount_kobo, requested_by, requested_at, status, scheduled_for, report_id, reported_at, "
          "released_report_id, released_at, critical) "
          "VALUES (?, ?, ?, ?, 'Study', ?, ?, 800000, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
      Statement report = db.prepare(
          "INSERT INTO radiology_reports (report_id, request_id, findings, impression, attachments, method, "
          "entered_by, entered_at, released_at, event_id) VALUES (?, ?, 'Clear', 'Normal', '[]', 'manual', 'U-2', "
          "?, ?, ?)");
      Statement payment = db.prepare(
          "INSERT INTO radiology_payments (receipt_id, charge_id, amount_kobo, recorded_at) VALUES (?, ?, 800000, '')");
      Statement labRequest = db.prepare(
          "INSERT INTO lab_requests (request_id, visit_id, patient_id, test, requested_at, status, released_at, "
          "critical) VALUES (?, '', ?, 'Panel', ?, ?, ?, ?)");
      // The text written below is 24 characters and a terminating zero, which fits in 32.
      char at[32];
      for (int i = 0; i < kRadiologyReadRequests; ++i) {
        const std::string n = std::to_string(i), id = "R-" + n;
        // Spread over the 150 days before today; the last 500 are today's.
        const int day = i < kRadiologyReadRequests - 500 ? i * 150 / kRadiologyReadRequests : 150;
        // Request 10000 shows the sums: its day is 10000 * 150 / 50000 = 30, so the month is 2 and
        // the date 1, the hour is 6 + 4 and the minute 40, giving 2026-02-01T10:40:00.000Z.
        std::snprintf(at, sizeof at, "2026-%02d-%02dT%02d:%02d:00.000Z", 1 + day / 30, 1 + day % 30, 6 + i % 12,
                      i % 60);
        std::string status = "released";
        // Counts from the end, so 1 is the last request. The last 300 are still to be done, a
        // third of them scheduled; the 150 before those are performed, the 50 before those
        // reported, and the other 49500 stay released. The tests rely on their order, smallest
        // limit first.
        const int tail = kRadiologyReadRequests - i;
        if (tail <= 300) status = i % 3 == 0 ? "scheduled" : "requested";
        else if (tail <= 450) status = "performed";
        else if (tail <= 500) status = "reported";
        // A released request has been reported too, so both states get a report row and a report
        // id, 49550 in all.
        const bool reported = status == "released" || status == "reported";
        const bool released = status == "released";
        // Multiples of 2500 from 0 to 47500 make 20 critical results, all of them in the released
        // range.
        const bool critical = released && i % 2500 == 0;
        // Gives a null column when the state does not call for the value, so an unreleased request
        // has no release time.
        const auto some = [](bool yes, const std::string& v) { return yes ? std::optional<std::string>(v) : std::nullopt; };
        // Scheduled requests are booked on the day of the fixed clock between 10:00 and 19:00.
        // Request 49701 is divisible by 3 and ends in 1, so it is booked for 11:00, one hour after
        // that clock.
        request
            .bindAll(id, "V-" + n, "P-" + std::to_string(i % kRadiologyReadPatients), "ST-" + std::to_string(i % 30),
                     i % 10 == 0 ? "urgent" : "routine", "CH-" + n, "U-" + std::to_string(i % 40), std::string(at),
                     status, some(status == "scheduled", "2026-06-15T1" + std::to_string(i % 10) + ":00:00.000Z"),
                     some(reported, "X-" + n), some(reported, at), some(released, "X-" + n), some(released, at),
                     critical)
            .run();
        request.reset();
        if (reported) {
          // The report id has to be the "X-" + n already stored on the request, since that text
          // joins the two rows.
          report.bindAll("X-" + n, id, std::string(at), some(released, at), "E-" + n).run();
          report.reset();
        }
        // Even requests are paid in full and odd ones have no payment, so the table holds 25000
        // rows against 50000 charges.
        if (i % 2 == 0) {
          payment.bindAll("RC-" + n, "CH-" + n).run();
          payment.reset();
        }
        // The laboratory rows share the imaging rows' times and patients. The last 300 are open
        // and the rest released; the critical ones are 1, 2501 and so on up to 47501, again 20.
        labRequest
            .bindAll("L-" + n, "P-" + std::to_string(i % kRadiologyReadPatients), std::string(at),
                     i < kRadiologyReadRequests - 300 ? "released" : "requested",
                     some(i < kRadiologyReadRequests - 300, at), i % 2500 == 1)
            .run();
        labRequest.reset();
      }
    });
  }
};

// Shared by both benchmarks below and built by whichever runs first, ahead of its timed loop.
RadiologyReadBench& radiologyReadFixture() {
  static RadiologyReadBench b;
  return b;
}

// One iteration makes all four reads, so the result is the cost of the screen as a whole and not
// of the worklist alone.
void BM_RadiologyScreenReload(benchmark::State& state) {
  RadiologyReadBench& b = radiologyReadFixture();
  for (auto _ : state) {
    benchmark::DoNotOptimize(b.radiology.worklist("to_do"));
    benchmark::DoNotOptimize(b.radiology.counts());
    benchmark::DoNotOptimize(b.controlPlane.namesByUserId());
    benchmark::DoNotOptimize(b.controlPlane.externalProviders("imaging"));
  }
}
BENCHMARK(BM_RadiologyScreenReload)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_DashboardRefreshBothDepartments(benchmark::State& state) {
  RadiologyReadBench& b = radiologyReadFixture();
  for (auto _ : state) {
    // A new cache in each pass keeps one refresh from using what an earlier one stored. Moved out
    // of the loop, it would carry its state from pass to pass.
    LabDashboardCache cache;
    benchmark::DoNotOptimize(cache.refresh(b.lab, &b.radiology));
  }
}
BENCHMARK(BM_DashboardRefreshBothDepartments)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
}  // namespace morvanta::bench
