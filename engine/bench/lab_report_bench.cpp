// The laboratory report of a 20-component result as the printing model
// prepares it: the model from the tables, then its page laid out and drawn
// to PDF. The rows are written straight into the tables.
#include <benchmark/benchmark.h>

#include <boost/asio/io_context.hpp>

#include "bench_engine.h"
#include "billing/billing_service.h"
#include "lab/lab_service.h"
#include "printing/document_models.h"
#include "printing/page_renderer.h"
#include "printing/print_service.h"

namespace morvanta::bench {
namespace {

const Instant kLabReportNow = parseTime("2026-06-15T10:00:00.000Z");

// Gives the models and the print service the same instant that the lambdas below give the other
// services. The zero offset leaves nothing to correct.
class ReportClock final : public Clock {
 public:
  Instant deviceNow() const override { return kLabReportNow; }
  Duration offset() const override { return Duration{0}; }
};

// Later members are built from earlier ones (models from billing, registry and lab; service from
// models, network and measurer), so the order of declaration matters.
struct LabReportBench {
  BenchEngine engine{"BENCH-LAB-REPORT", std::vector<std::unique_ptr<Projector>>{}};
  ReportClock clock;
  ControlPlane controlPlane{*engine.db};
  NumberBlockStore numbers{*engine.db, UlidGenerator(), "BENCH-LAB-REPORT", "MVH", [] { return kLabReportNow; }};
  Ledger ledger{*engine.db, *engine.store, UlidGenerator(), [] { return kLabReportNow; }};
  BillingService billing{*engine.db, *engine.store, numbers, ledger, controlPlane, UlidGenerator(),
                         [] { return kLabReportNow; }, "BENCH-LAB-REPORT"};
  PatientRegistry registry{*engine.db, *engine.store, numbers, UlidGenerator(), [] { return kLabReportNow; },
                           "BENCH-LAB-REPORT"};
  LabService lab{*engine.db, controlPlane, [] { return kLabReportNow; }, 60};
  DocumentModels models{controlPlane, billing, registry, clock, "BENCH-LAB-REPORT", nullptr, nullptr, &lab};
  PdfMeasurer measurer;
  // Nothing here runs this context. It supplies the executor that the network backend needs, and
  // the backend is there because the print service is constructed with one.
  boost::asio::io_context io;
  EscPosNetworkBackend network{io.get_executor()};
  PrintService service{*engine.db, controlPlane, billing, models, clock, nullptr, PrintService::Backends{network},
                       measurer};

  LabReportBench() {
    EngineDatabase& db = *engine.db;
    db.transaction([&] {
      // Three staff, for the ids used below: U-0 requests, U-1 collects and enters, U-2 verifies
      // and releases.
      insertPlainPatientsAndStaff(db, 10, 3);
      Json lines = Json::array();
      for (int c = 0; c < 20; ++c) {
        // The flag goes by position and not by value: every third line is high, 7 of the 20, so
        // the report has both kinds to set out.
        LabLine line{"C" + std::to_string(c), "Analyte " + std::to_string(c), "numeric", std::to_string(c % 12), "mmol/L",
                     c % 3 == 0 ? LabFlag::high : LabFlag::normal, "2.5 - 8.5", c % 4 != 0};
        lines.push_back(line.toJson());
      }
      db.exec(
          "INSERT INTO lab_specimens (specimen_id, accession_number, patient_id, specimen, container, collected_by, "
          "collected_at) VALUES ('S-1', 'LAB-26-000321', 'P-1', 'blood', 'Red top', 'U-1', "
          "'2026-06-15T08:00:00.000Z')");
      // The ids tie the three rows together: the request names specimen S-1 and has LR-1 as both
      // its result and its released result. Change one and the others must follow.
      db.exec(
          "INSERT INTO lab_requests (request_id, visit_id, patient_id, test_id, test, urgency, amount_kobo, "
          "requested_by, requested_at, status, specimen_id, result_id, released_result_id, released_at) VALUES "
          "('R-1', 'V-1', 'P-1', 'T-1', 'Chemistry panel', 'routine', 0, 'U-0', '2026-06-15T07:00:00.000Z', "
          "'released', 'S-1', 'LR-1', 'LR-1', '2026-06-15T09:30:00.000Z')");
      // Only the lines are bound, as JSON text made from LabLine itself, so they keep to the form
      // that type writes.
      db.prepare(
            "INSERT INTO lab_results (result_id, request_id, specimen_id, lines, attachments, method, entered_by, "
            "entered_at, verified_by, registration_number, verified_at, released_by, released_at, event_id) VALUES "
            "('LR-1', 'R-1', 'S-1', ?, '[]', 'analyser', 'U-1', '2026-06-15T09:00:00.000Z', 'U-2', 'MDCN/12345', "
            "'2026-06-15T09:30:00.000Z', 'U-2', '2026-06-15T09:30:00.000Z', 'EV-1')")
          .bind(1, dumpJson(lines))
          .run();
    });
  }
};

void BM_LabReport20Components(benchmark::State& state) {
  // Built once, before the timed loop, and shared by both arguments and their repetitions.
  static LabReportBench bench;
  // Argument 0 times the model alone and 1 adds layout and PDF, so the difference between the two
  // is the cost of the page.
  const bool toPdf = state.range(0) != 0;
  for (auto _ : state) {
    DocumentModel report = bench.models.labReport("R-1", "system");
    if (toPdf) {
      // The service was built with the same measurer that renderPdf is given, so layout and
      // drawing work from the same text measurements.
      const RenderedDocument page = bench.service.render(report, 48);
      benchmark::DoNotOptimize(renderPdf(page.pages, bench.measurer));
    }
    // Keeps the model in use when no PDF is made; without it the compiler would be free to drop
    // work whose result nobody reads.
    benchmark::DoNotOptimize(report);
  }
}
BENCHMARK(BM_LabReport20Components)
    ->ArgName("pdf")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace
}  // namespace morvanta::bench
