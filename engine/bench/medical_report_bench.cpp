// The medical report of a patient with 20 visits of three notes each and 30
// problems, among 100,000 patients, as the printing model prepares it: the
// model from the tables, then its pages laid out and drawn to PDF. The rows
// are written straight into the tables.
#include <benchmark/benchmark.h>

#include <boost/asio/io_context.hpp>

#include "bench_engine.h"
#include "billing/billing_service.h"
#include "clinical/clinical_service.h"
#include "printing/document_models.h"
#include "printing/page_renderer.h"
#include "printing/print_service.h"

namespace morvanta::bench {
namespace {

// Later than every visit, note and problem written below, and the same for all services, so the
// report does not change with the day of the run.
const Instant kMedicalReportNow = parseTime("2026-06-15T10:00:00.000Z");

// Builds the services the report draws on in the order they need each other. The rows go straight
// into the tables, so the engine has no projectors.
struct MedicalReportBench {
  static constexpr const char* kDevice = "BENCH-MEDICAL-REPORT";
  BenchEngine engine{kDevice, std::vector<std::unique_ptr<Projector>>{}};
  FixedClock clock{kMedicalReportNow};
  // The same instant as `clock`, in the form of a function for the services that take one. It has
  // to stand above them because they are initialized from it.
  std::function<Instant()> now = [] { return kMedicalReportNow; };
  ControlPlane controlPlane{*engine.db};
  NumberBlockStore numbers{*engine.db, UlidGenerator(), kDevice, "MVH", now};
  Ledger ledger{*engine.db, *engine.store, UlidGenerator(), now};
  BillingService billing{*engine.db, *engine.store, numbers, ledger, controlPlane, UlidGenerator(), now, kDevice};
  PatientRegistry registry{*engine.db, *engine.store, numbers, UlidGenerator(), now, kDevice};
  VisitService visits{*engine.db, *engine.store, numbers, UlidGenerator(), now, kDevice};
  ClinicalService clinical{*engine.db, *engine.store, visits, billing, controlPlane, UlidGenerator(), now, nullptr};
  // Gets the visits and the clinical service by pointer, so both are declared above it.
  DocumentModels models{controlPlane, billing, registry, clock, kDevice, nullptr, &visits, nullptr, nullptr, &clinical};
  // The print service lays out pages with this measurer and the benchmark draws the PDF with it,
  // so text is drawn with the widths it was laid out by.
  PdfMeasurer measurer;
  // Only lends its executor to the network backend. The benchmark never runs it, as it renders
  // pages without sending them to a printer.
  boost::asio::io_context io;
  EscPosNetworkBackend network{io.get_executor()};
  PrintService service{*engine.db, controlPlane, billing, models, clock, nullptr, PrintService::Backends{network},
                       measurer};

  MedicalReportBench() {
    EngineDatabase& db = *engine.db;
    db.transaction([&] {
      // The other patients are there to give the lookups a table of realistic size; all visits,
      // notes and problems below belong to P-1.
      insertPlainPatientsAndStaff(db, 100000, 3);
      for (int v = 0; v < 20; ++v) {
        char day[32];
        // One visit a day from 1 to 20 May. The zero padding keeps the timestamps in date order
        // when they are compared as text.
        std::snprintf(day, sizeof day, "2026-05-%02dT09:00:00.000Z", v + 1);
        Visit visit;
        visit.visitId = "V-" + std::to_string(v);
        visit.patientId = "P-1";
        visit.type = v % 2 == 0 ? "outpatient" : "follow_up";
        visit.status = "completed";
        visit.departmentCode = "GOPD";
        visit.openedAt = day;
        visit.openedAtDevice = kDevice;
        visit.openedEventId = "EV-V" + std::to_string(v);
        visit.updatedAt = day;
        rows::insert(db, visit);
        for (int n = 0; n < 3; ++n) {
          ClinicalNote note;
          note.noteId = "N-" + std::to_string(v) + "-" + std::to_string(n);
          note.visitId = visit.visitId;
          note.patientId = "P-1";
          note.presentingComplaint = "Fever and headache for three days";
          note.examination = "Temperature 38.4, no neck stiffness";
          note.assessment = "Uncomplicated malaria";
          note.plan = "Artemether-lumefantrine for three days; review if no better";
          note.diagnoses = R"([{"icd10_code": "B54", "term": "Unspecified malaria", "primary": true}])";
          note.writtenBy = "U-1";
          // Characters 11 and 12 of the timestamp are the hour, so the three notes of a visit
          // opened at 09:00 are written at 10:00, 11:00 and 12:00 that day.
          note.writtenAt = std::string(day).replace(11, 2, std::to_string(10 + n));
          note.writtenEventId = "EV-" + note.noteId;
          // All 60 notes are current, so none is there as the older version of another.
          note.status = "current";
          note.updatedAt = note.writtenAt;
          rows::insert(db, note);
        }
      }
      for (int p = 0; p < 30; ++p) {
        Problem problem;
        problem.problemId = "PR-" + std::to_string(p);
        problem.patientId = "P-1";
        // Codes run from Z10 to Z39, a different one for each problem.
        problem.icd10Code = "Z" + std::to_string(10 + p);
        problem.term = "Problem number " + std::to_string(p);
        problem.notedOn = "2026-04-01";
        // Every third problem is resolved, which makes 10 resolved and 20 active.
        problem.status = p % 3 == 0 ? "resolved" : "active";
        problem.addedAt = "2026-04-01T09:00:00.000Z";
        problem.addedEventId = "EV-" + problem.problemId;
        problem.updatedAt = problem.addedAt;
        rows::insert(db, problem);
      }
    });
  }
};

void BM_MedicalReport20Visits(benchmark::State& state) {
  // Static, so the 100,000 patients are written once and the five repetitions read the same
  // tables.
  static MedicalReportBench bench;
  for (auto _ : state) {
    // The model is read from the tables anew in each iteration, so the time covers all three
    // steps: queries, layout and drawing.
    const DocumentModel report = bench.models.medicalReport("P-1", "system");
    const RenderedDocument pages = bench.service.render(report, 48);
    // The finished PDF is handed to DoNotOptimize so that the drawing, whose result nobody uses,
    // cannot be dropped.
    benchmark::DoNotOptimize(renderPdf(pages.pages, bench.measurer));
  }
}
BENCHMARK(BM_MedicalReport20Visits)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
}  // namespace morvanta::bench
