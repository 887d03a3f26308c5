// The engine reads of one patient profile reload, made at every host notice:
// the record, the visits and the newest twenty visits' queue entries, the
// clinical summary, notes, problems, orders, vitals and documents, the staff
// names, the laboratory and imaging requests, the admissions, the card and
// the audit probe of a view already read. The patient has 60 visits, 150
// notes (every fourth amended), 200 orders, 400 readings and 20 laboratory
// requests, among 100,000 patients, 2,000 of whom have a tenth of that.
// Each read is measured alone, then the whole reload. Rows are written
// straight into the tables.
#include <benchmark/benchmark.h>

#include <functional>
#include <utility>
#include <vector>

#include "bench_clinical.h"
#include "bench_engine.h"
#include "billing/billing_service.h"
#include "clinical/clinical_service.h"
#include "control_plane/control_plane.h"
#include "lab/lab_service.h"
#include "ledger/ledger.h"
#include "numbering/number_blocks.h"
#include "radiology/radiology_service.h"
#include "registry/card_service.h"
#include "registry/patient_registry.h"
#include "visits/visit_service.h"
#include "wards/ward_service.h"

namespace morvanta::bench {
namespace {

// The services below get clocks that return this fixed instant, so what they take as the present
// does not move with the day of the run.
const Instant kProfileNow = parseTime("2026-06-10T12:00:00Z");
constexpr int kProfilePatients = 100000;

std::string profileAt(int minute) { return clinicalMinute(minute); }

// Members are constructed in the order they are declared, and later services are handed earlier
// ones: billing takes the number store and the ledger, clinical takes visits and billing, cards
// takes the registry. Moving a member above one it is given would pass on an object not yet built.
struct ProfileBench {
  // The projector list is empty because no events are replayed here; the constructor fills the
  // tables with plain inserts.
  BenchEngine engine{"BENCH-PROFILE", std::vector<std::unique_ptr<Projector>>{}};
  ControlPlane controlPlane{*engine.db};
  NumberBlockStore numbers{*engine.db, UlidGenerator(), "BENCH-PROFILE", "MVH", [] { return kProfileNow; }};
  Ledger ledger{*engine.db, *engine.store, UlidGenerator(), [] { return kProfileNow; }};
  BillingService billing{*engine.db, *engine.store, numbers, ledger, controlPlane, UlidGenerator(),
                         [] { return kProfileNow; }, "BENCH-PROFILE"};
  VisitService visits{*engine.db, *engine.store, numbers, UlidGenerator(), [] { return kProfileNow; },
                      "BENCH-PROFILE"};
  ClinicalService clinical{*engine.db, *engine.store, visits, billing, controlPlane, UlidGenerator(),
                           [] { return kProfileNow; }, nullptr};
  PatientRegistry registry{*engine.db, *engine.store, numbers, UlidGenerator(), [] { return kProfileNow; },
                           "BENCH-PROFILE"};
  CardService cards{*engine.db, *engine.store, controlPlane, registry, UlidGenerator(), nullptr,
                    [] { return kProfileNow; }};
  LabService lab{*engine.db, controlPlane, [] { return kProfileNow; }, 60};
  RadiologyService radiology{*engine.db, controlPlane, [] { return kProfileNow; }};
  WardService wards{*engine.db,      *engine.store,
                    numbers,         controlPlane,
                    UlidGenerator(), [] { return kProfileNow; },
                    "BENCH-PROFILE", &billing,
                    [] { return std::optional<std::int64_t>(); },
                    {Capability::ward}};
  // The same actor makes the first recorded read in the constructor and the repeated one in the
  // last of the reads.
  const Actor doctor{"U-1", "doctor"};

  // `tenth` gives a tenth of the patient's rows.
  void patient(EngineDatabase& db, const std::string& p, bool tenth, int first) {
    // The row counts for one patient. The divisions below spread the rows over visitCount, so
    // notes, orders and readings reach each visit while laboratory requests stop at the first 20
    // visits, or at the first 2 for a small patient.
    const int visitCount = tenth ? 6 : 60, notes = tenth ? 15 : 150, orders = tenth ? 20 : 200,
              readings = tenth ? 40 : 400, labs = tenth ? 2 : 20;
    // Each statement is prepared once and then bound, run and reset for every row, which saves
    // compiling the SQL again. Values are bound by position, so their order has to follow the
    // question marks.
    Statement visit = db.prepare(
        "INSERT INTO visits (visit_id, patient_id, type, status, department_code, opened_at, opened_at_device, "
        "opened_event_id, outcome, updated_at) VALUES (?, ?, 'outpatient', ?, 'OPD', ?, 'DEV', 'EV', ?, '')");
    Statement entry = db.prepare(
        "INSERT INTO queue_entries (entry_id, visit_id, patient_id, ticket_number, department_code, priority, "
        "status, entered_at, entered_event_id, updated_at) VALUES (?, ?, ?, ?, ?, 'standard', 'done', ?, 'EV', '')");
    for (int v = 0; v < visitCount; ++v) {
      const std::string id = p + "-V" + std::to_string(v);
      // The last visit is the one still open: it is queued and its outcome is bound as null, while
      // those before it are completed. Visits open 1440 minutes, one day, apart.
      const bool last = v == visitCount - 1;
      visit.bindAll(id, p, last ? "queued" : "completed", profileAt(first + v * 1440),
                    last ? std::optional<std::string>() : std::optional<std::string>("completed"));
      visit.run();
      visit.reset();
      for (int e = 0; e < 2; ++e) {
        // Two entries per visit, the outpatient one at opening and the laboratory one 20 minutes
        // later. Numbering by v * 2 + e keeps tickets distinct within a patient: visit 3 gets 6
        // and 7.
        entry.bindAll(id + "-E" + std::to_string(e), id, p, "OPD-T-" + std::to_string(v * 2 + e), e ? "LAB" : "OPD",
                      profileAt(first + v * 1440 + e * 20));
        entry.run();
        entry.reset();
      }
    }
    Statement note = db.prepare(
        "INSERT INTO clinical_notes (note_id, visit_id, patient_id, presenting_complaint, history, examination, "
        "assessment, plan, diagnoses, written_by, written_at, written_event_id, status, updated_at) VALUES (?, ?, ?, "
        "'Cough', 'Two weeks', 'Clear', 'URTI', 'Fluids', '[]', 'U-1', ?, ?, 'current', '')");
    Statement amendment = db.prepare(
        "INSERT INTO note_amendments (amendment_id, note_id, amends_event_id, presenting_complaint, history, "
        "examination, assessment, plan, diagnoses, reason, amended_by, amended_at, event_id) VALUES (?, ?, ?, "
        "'Cough', '', '', 'URTI', 'Antibiotics', '[]', 'Plan', 'U-2', ?, ?)");
    // Notes go round the visits in turn, so with 150 notes over 60 visits the first 30 visits get
    // three and the others two.
    for (int n = 0; n < notes; ++n) {
      const std::string id = p + "-N" + std::to_string(n);
      // Adding n gives each of a patient's notes its own minute. Note 61 belongs to visit 1 and is
      // written at first + 1440 + 10 + 61 = first + 1511.
      const int at = first + (n % visitCount) * 1440 + 10 + n;
      note.bindAll(id, p + "-V" + std::to_string(n % visitCount), p, profileAt(at), "EV-" + id);
      note.run();
      note.reset();
      if (n % 4 == 0) {
        // An amendment names both the note and the event that wrote it, so "EV-" + id has to be
        // the same text that was bound as the note's written_event_id above.
        amendment.bindAll("AM-" + id, id, "EV-" + id, profileAt(at + 30), "EV-AM-" + id);
        amendment.run();
        amendment.reset();
      }
    }
    Statement order = db.prepare(
        "INSERT INTO orders (order_id, visit_id, patient_id, kind, detail, status, raised_by, raised_at, "
        "raised_event_id, updated_at) VALUES (?, ?, ?, ?, '{\"drug\":\"Paracetamol\",\"dose\":\"1 g\"}', 'raised', "
        "'U-1', ?, ?, '')");
    // The kinds are taken in turn, 50 orders of each for the large patient. As 60 is a multiple of
    // 4, each of that patient's visits holds orders of a single kind: visit 0 gets orders 0, 60,
    // 120 and 180, all prescriptions.
    const char* kinds[] = {"prescription", "lab", "imaging", "procedure"};
    for (int o = 0; o < orders; ++o) {
      const std::string id = p + "-O" + std::to_string(o);
      order.bindAll(id, p + "-V" + std::to_string(o % visitCount), p, kinds[o % 4],
                    profileAt(first + (o % visitCount) * 1440 + 15 + o), "EV-" + id);
      order.run();
      order.reset();
    }
    // These rows carry no patient id, so a reading is tied to its patient through the visit alone.
    Statement vital = db.prepare(
        "INSERT INTO vitals (event_id, visit_id, recorded_at, recorded_by, category, source, pulse) "
        "VALUES (?, ?, ?, 'U-3', '', 'consultation', 80)");
    for (int r = 0; r < readings; ++r) {
      // The remainder by 600 caps the offset within the visit's day at ten hours. With at most 400
      // readings it does not yet wrap, so reading 61 falls at first + 1440 + 5 + 61.
      vital.bindAll(p + "-R" + std::to_string(r), p + "-V" + std::to_string(r % visitCount),
                    profileAt(first + (r % visitCount) * 1440 + 5 + r % 600));
      vital.run();
      vital.reset();
    }
    Statement request = db.prepare(
        "INSERT INTO lab_requests (request_id, visit_id, patient_id, test, requested_by, requested_at, status) "
        "VALUES (?, ?, ?, 'Malaria parasites', 'U-1', ?, 'requested')");
    for (int r = 0; r < labs; ++r) {
      request.bindAll(p + "-L" + std::to_string(r), p + "-V" + std::to_string(r % visitCount), p,
                      profileAt(first + (r % visitCount) * 1440 + 12));
      request.run();
      request.reset();
    }
    insertPatientLists(db, p, first);
  }

  ProfileBench() {
    EngineDatabase& db = *engine.db;
    // One transaction around the whole fill means one commit instead of one for each row.
    db.transaction([&] {
      insertPlainPatientsAndStaff(db, kProfilePatients, 40);
      patient(db, "P-0", false, 0);
      // Every fiftieth patient from P-50 to P-99950 gets the small set. The start minute i % 5000
      // staggers their histories, and repeats after 5000 patients: P-50 and P-5050 start together.
      for (int i = 50; i < kProfilePatients; i += 50) patient(db, "P-" + std::to_string(i), true, i % 5000);
      // This comes after the inserts so that the query planner's statistics describe the filled
      // tables.
      db.exec("ANALYZE");
    });
    // Records the view once before any timing, so the last of the reads measures a repeat.
    // Patient, actor, section and the empty last argument have to stay equal to those used there.
    clinical.recordRead("P-0", doctor, "summary", std::nullopt);
  }

  // The reads in the order a reload makes them.
  std::vector<std::function<void()>> reads() {
    // The position in this list is the index that the registrations at the end of the file pass
    // in, 0 to 14. A read inserted in the middle shifts those after it, and their labels would
    // then name the wrong read.
    return {
        [this] { benchmark::DoNotOptimize(registry.get("P-0")); },
        [this] { benchmark::DoNotOptimize(visits.visitsOf("P-0")); },
        [this] {
           // The ids come from a visitsOf call of its own, so this read's time includes listing
           // the visits again. It takes the first twenty in the order visitsOf returns them, or
           // all of them when there are fewer.
           std::vector<std::string> ids;
           for (const Visit& v : visits.visitsOf("P-0")) {
             if (ids.size() == 20) break;
             ids.push_back(v.visitId);
           }
           benchmark::DoNotOptimize(visits.entriesOfVisits(ids));
         },
        [this] { benchmark::DoNotOptimize(clinical.clinicalSummary("P-0")); },
        [this] { benchmark::DoNotOptimize(clinical.notesOf("P-0")); },
        [this] { benchmark::DoNotOptimize(clinical.problemsOf("P-0")); },
        [this] { benchmark::DoNotOptimize(clinical.ordersOf("P-0")); },
        [this] { benchmark::DoNotOptimize(clinical.vitalsTrend("P-0")); },
        [this] { benchmark::DoNotOptimize(clinical.documentsOf("P-0")); },
        [this] { benchmark::DoNotOptimize(controlPlane.namesByUserId()); },
        [this] { benchmark::DoNotOptimize(lab.requestsOf("P-0")); },
        [this] { benchmark::DoNotOptimize(radiology.requestsOf("P-0")); },
        [this] { benchmark::DoNotOptimize(wards.admissionsOf("P-0")); },
        [this] { benchmark::DoNotOptimize(cards.cardOf("P-0")); },
        [this] { benchmark::DoNotOptimize(clinical.recordRead("P-0", doctor, "summary", std::nullopt)); },
    };
  }
};

// The fixture is built at the first call and then shared, so the long fill happens once, outside
// the timed loops, and not at all when no benchmark that uses it is run.
ProfileBench& profileBench() {
  static ProfileBench b;
  return b;
}

void BM_ProfileRead(benchmark::State& state, std::size_t index) {
  const auto reads = profileBench().reads();
  // `read` refers into the local vector, which therefore has to outlive the loop. at() throws for
  // an index past the end instead of calling something that is not there.
  const std::function<void()>& read = reads.at(index);
  for (auto _ : state) read();
}

void fiveMedians(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
}

// One iteration is the whole list in order, so the time reported is for all fifteen reads
// together.
void BM_ProfileReload(benchmark::State& state) {
  const auto reads = profileBench().reads();
  for (auto _ : state) {
    for (const std::function<void()>& read : reads) read();
  }
}
// Registered ahead of the single reads, so in an unfiltered run this is the benchmark that builds
// the fixture.
BENCHMARK(BM_ProfileReload)->Apply(fiveMedians);

// One benchmark per read, in the reload's order.
BENCHMARK_CAPTURE(BM_ProfileRead, record, 0)->Apply(fiveMedians);
// The word is a label for the report and the number picks the read, so nothing but their agreement
// with reads() ties the two together.
BENCHMARK_CAPTURE(BM_ProfileRead, visits, 1)->Apply(fiveMedians);
BENCHMARK_CAPTURE(BM_ProfileRead, queueEntries, 2)->Apply(fiveMedians);
BENCHMARK_CAPTURE(BM_ProfileRead, clinicalSummary, 3)->Apply(fiveMedians);
BENCHMARK_CAPTURE(BM_ProfileRead, notes, 4)->Apply(fiveMedians);
BENCHMARK_CAPTURE(BM_ProfileRead, problems, 5)->Apply(fiveMedians);
BENCHMARK_CAPTURE(BM_ProfileRead, orders, 6)->Apply(fiveMedians);
BENCHMARK_CAPTURE(BM_ProfileRead, vitals, 7)->Apply(fiveMedians);
BENCHMARK_CAPTURE(BM_ProfileRead, documents, 8)->Apply(fiveMedians);
BENCHMARK_CAPTURE(BM_ProfileRead, staffNames, 9)->Apply(fiveMedians);
BENCHMARK_CAPTURE(BM_ProfileRead, labRequests, 10)->Apply(fiveMedians);
BENCHMARK_CAPTURE(BM_ProfileRead, imagingRequests, 11)->Apply(fiveMedians);
BENCHMARK_CAPTURE(BM_ProfileRead, admissions, 12)->Apply(fiveMedians);
BENCHMARK_CAPTURE(BM_ProfileRead, card, 13)->Apply(fiveMedians);
// 14 is the last index in use. A read appended to the list needs its own line here with 15 to be
// timed alone.
BENCHMARK_CAPTURE(BM_ProfileRead, auditProbe, 14)->Apply(fiveMedians);

}  // namespace
}  // namespace morvanta::bench
