// The reads of one consultation reload, made at every host notification and
// every minute: the visit, the patient, the summary, notes, orders, problems,
// documents, the vitals trend, the last plan, whether the visit bills and the
// audit probe of a repeated read. The patient has 50 visits, 200 notes (every
// fourth amended), 300 orders and 500 readings, among 2,000 other patients
// with 50 visits each, a hundred of them with twice the patient's notes,
// orders and readings. Rows are written straight into the tables.
#include <benchmark/benchmark.h>

#include "bench_clinical.h"
#include "bench_engine.h"
#include "billing/billing_service.h"
#include "clinical/clinical_service.h"

namespace morvanta::bench {
namespace {

// Times the group of service calls that one screen reload makes, for a single patient in a filled
// database. The constructor writes the patient under test, P-0, and then the others through the
// same patient method, with a scale that sets how many clinical rows each gets. The benchmark
// keeps one fixture across repetitions and reads P-0 and its open visit P-0-V49 in each iteration.
// The services share a clock fixed at kConsultationNow, so results do not depend on the day of the
// run.
const Instant kConsultationNow = parseTime("2026-06-10T12:00:00Z");
constexpr int kOthers = 2000;

std::string at(int minute) { return clinicalMinute(minute); }

// Declaration order matters: billing is built from numbers, ledger and controlPlane, and clinical
// from visits and billing, so each must stand below what it takes. The engine has no projector
// because the rows are inserted directly.
struct ConsultationBench {
  BenchEngine engine{"BENCH-CONSULT", nullptr};
  ControlPlane controlPlane{*engine.db};
  NumberBlockStore numbers{*engine.db, UlidGenerator(), "BENCH-CONSULT", "MVH", [] { return kConsultationNow; }};
  Ledger ledger{*engine.db, *engine.store, UlidGenerator(), [] { return kConsultationNow; }};
  BillingService billing{*engine.db, *engine.store, numbers, ledger, controlPlane, UlidGenerator(),
                         [] { return kConsultationNow; }, "BENCH-CONSULT"};
  VisitService visits{*engine.db, *engine.store, numbers, UlidGenerator(), [] { return kConsultationNow; },
                      "BENCH-CONSULT"};
  ClinicalService clinical{*engine.db, *engine.store, visits, billing, controlPlane, UlidGenerator(),
                           [] { return kConsultationNow; }, nullptr};

  // `scale` rows of each kind per visit of the patient.
  void patient(EngineDatabase& db, const std::string& p, int scale, int first) {
    db.prepare("INSERT INTO patients (patient_id, hospital_number, surname, other_names, surname_key, name_key, "
               "date_of_birth, sex, address, phone, status, registered_at_device, registered_at, updated_at) VALUES "
               "(?, ?, 'Okafor', 'Ada', 'okafor', 'okafor ada', '1990-01-01', 'female', '', '+2348030000000', "
               "'active', 'DEV', '2026-01-01T08:00:00.000Z', '2026-01-01T08:00:00.000Z')")
        .bindAll(p, "MVH/" + p)
        .run();
    for (int v = 0; v < 50; ++v) {
      const std::string visit = p + "-V" + std::to_string(v);
      // Visits are 1,440 minutes, one day, apart. The largest offset below is under an hour, so a
      // visit's rows never reach into the next visit's day.
      const int t = first + v * 1440;
      db.prepare("INSERT INTO visits (visit_id, patient_id, type, status, department_code, opened_at, "
                 "opened_at_device, opened_event_id, updated_at) VALUES (?, ?, 'outpatient', ?, 'GOPD', ?, 'DEV', "
                 "'EV', '')")
          .bindAll(visit, p, v == 49 ? "open" : "completed", at(t))
          .run();
      for (int n = 0; n < 4 * scale; ++n) {
        const std::string note = visit + "-N" + std::to_string(n);
        db.prepare("INSERT INTO clinical_notes (note_id, visit_id, patient_id, presenting_complaint, history, "
                   "examination, assessment, plan, diagnoses, written_by, written_at, written_event_id, status, "
                   "updated_at) VALUES (?, ?, ?, 'Cough', 'Two weeks', 'Clear', 'URTI', 'Fluids', '[]', 'U-DOC', ?, "
                   "?, 'current', '')")
            .bindAll(note, visit, p, at(t + 10 + n), "EV-" + note)
            .run();
        // Picks notes 0 and 4 of a visit, so scale 1 gives one amendment per visit and scale 2
        // gives two. An amendment is dated 20 minutes after its note and names the note's event
        // id, EV- and the note id, which must match the value bound above.
        if (n % 4 == 0) {
          db.prepare("INSERT INTO note_amendments (amendment_id, note_id, amends_event_id, presenting_complaint, "
                     "history, examination, assessment, plan, diagnoses, reason, amended_by, amended_at, event_id) "
                     "VALUES (?, ?, ?, 'Cough', '', '', 'URTI', 'Antibiotics', '[]', 'Plan', 'U-DOC', ?, ?)")
              .bindAll("AM-" + note, note, "EV-" + note, at(t + 30 + n), "EV-AM-" + note)
              .run();
        }
      }
      for (int o = 0; o < 6 * scale; ++o) {
        const std::string order = visit + "-O" + std::to_string(o);
        db.prepare("INSERT INTO orders (order_id, visit_id, patient_id, kind, detail, status, raised_by, raised_at, "
                   "raised_event_id, updated_at) VALUES (?, ?, ?, ?, '{\"drug\":\"Paracetamol\"}', 'raised', 'U-DOC', "
                   "?, ?, '')")
            .bindAll(order, visit, p, o % 2 == 0 ? "prescription" : "lab", at(t + 15 + o), "EV-" + order)
            .run();
      }
      for (int r = 0; r < 10 * scale; ++r) {
        db.prepare("INSERT INTO vitals (event_id, visit_id, recorded_at, recorded_by, category, source, pulse) "
                   "VALUES (?, ?, ?, 'U-NURSE', '', 'consultation', 80)")
            .bindAll(visit + "-R" + std::to_string(r), visit, at(t + 5 + r))
            .run();
      }
    }
    insertPatientLists(db, p, first);
  }

  ConsultationBench() {
    EngineDatabase& db = *engine.db;
    db.transaction([&] {
      patient(db, "P-0", 1, 0);
      // P-20, P-40 and so on to P-2000 get scale 2, and the other 1,900 get visits without
      // clinical rows. With P-0 that makes 100,050 visits, 40,200 notes, 60,300 orders and 100,500
      // readings, of which P-0 holds a small share. The factor 7 staggers the start times, so
      // patients' visits do not all fall on the same minutes.
      for (int i = 1; i <= kOthers; ++i) patient(db, "P-" + std::to_string(i), i % 20 == 0 ? 2 : 0, i * 7);
      // Gathers the statistics the query planner uses, so it has to come after the inserts; run
      // earlier it would describe empty tables.
      db.exec("ANALYZE");
    });
  }
};

void BM_ConsultationReload(benchmark::State& state) {
  static ConsultationBench b;
  const Actor doctor{"U-DOC", "doctor"};
  // Makes the first read of the record before timing starts, so that the same call at the end of
  // each iteration is a repeat by the same doctor for the same visit. Without it the first
  // iteration would do different work from the rest.
  b.clinical.recordRead("P-0", doctor, "full", "P-0-V49");
  for (auto _ : state) {
    // Read first because later calls use its patient id and the visit itself. It is dereferenced
    // without a test, which relies on the constructor having written P-0-V49; changing the visit
    // ids or their number there means changing this one too.
    const std::optional<Visit> visit = b.visits.visit("P-0-V49");
    benchmark::DoNotOptimize(b.visits.patientsById({visit->patientId}));
    benchmark::DoNotOptimize(b.clinical.clinicalSummary("P-0"));
    benchmark::DoNotOptimize(b.clinical.notesOf("P-0"));
    benchmark::DoNotOptimize(b.clinical.notesOfVisit("P-0-V49"));
    benchmark::DoNotOptimize(b.clinical.lastPlanOf("P-0", "P-0-V49"));
    benchmark::DoNotOptimize(b.clinical.ordersOf("P-0"));
    benchmark::DoNotOptimize(b.clinical.ordersOfVisit("P-0-V49"));
    benchmark::DoNotOptimize(b.clinical.problemsOf("P-0"));
    benchmark::DoNotOptimize(b.clinical.documentsOf("P-0"));
    benchmark::DoNotOptimize(b.clinical.vitalsTrend("P-0"));
    benchmark::DoNotOptimize(b.clinical.isBillable(*visit));
    benchmark::DoNotOptimize(b.clinical.recordRead("P-0", doctor, "full", "P-0-V49"));
  }
}
BENCHMARK(BM_ConsultationReload)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
}  // namespace morvanta::bench
