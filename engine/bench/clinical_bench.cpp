// A rebuild of the clinical record from a log of 500,000 clinical events:
// 50,000 consultations, each with a note (every fifth amended), two orders
// (every tenth cancelled), readings, a read of the record, and by turns a
// problem, an allergy, a medication and a document; the lists' resolutions
// and stops come from later visits. The events are written straight into
// the log.
#include <benchmark/benchmark.h>

#include "bench_engine.h"
#include "clinical/clinical_projector.h"

namespace morvanta::bench {
namespace {

// Fills a log with whole consultations and times the rebuild of the clinical tables from it by
// ClinicalProjector. The constructor walks through consultations and sends each event through add,
// which numbers and logs it. The last number reached, held in seq, goes to rebuildEachIteration
// with the engine. The two log sizes live in separate statics that last across repetitions, and
// the larger one also serves the registered floors.
struct ClinicalBench {
  BenchEngine engine;
  std::int64_t seq = 0;

  // Advances seq before writing, so numbers run from 1 without gaps and seq equals the last event
  // logged. The constructor's loop stops on seq, so an event logged past this method would upset
  // both the count and the numbering.
  void add(const std::string& type, const std::string& aggregateType, const std::string& aggregateId,
           const Json& payload, std::int64_t second) {
    logEvent(*engine.db, ++seq, "clinical." + type, aggregateType, aggregateId, payload, second, "U-DOC");
  }

  // The size is part of the engine's name because both logs can be alive in one process.
  explicit ClinicalBench(int events)
      : engine("BENCH-CLINICAL-" + std::to_string(events), std::make_unique<ClinicalProjector>()) {
    engine.db->transaction([&] {
      // The limit counts events, not consultations, and is tested between consultations, so the
      // last one is finished and the log may run over. Forty consultations log 271 events; 73,800
      // of them give 499,995, and the next adds 9, so a limit of 500,000 ends at 500,004. Callers
      // therefore use seq and not the requested size.
      for (int v = 0; seq < events; ++v) {
        const std::string visit = "V-" + std::to_string(v), note = "N-" + std::to_string(v);
        const std::string patient = "P-" + std::to_string(v % 10000);
        // The offsets below stay under 120, so one consultation ends before the next begins.
        // Within a consultation the log does not follow time: the read at t + 1 is logged after
        // the orders at t + 10 and t + 11.
        const std::int64_t t = std::int64_t{v} * 120;
        const Json diagnoses = Json::array({{{"icd10_code", "J06.9"}, {"term", "URTI"}, {"primary", true}}});
        add("note_written", "note", note,
            {{"note_id", note}, {"visit_id", visit}, {"patient_id", patient}, {"presenting_complaint", "Cough"},
             {"history", "Two weeks"}, {"examination", "Chest clear"}, {"assessment", "URTI"}, {"plan", "Fluids"},
             {"diagnoses", diagnoses}, {"written_by", "U-DOC"}},
            t);
        if (v % 5 == 0) {
          add("note_amended", "note", note,
              {{"note_id", note}, {"amendment_id", "AM-" + std::to_string(v)}, {"plan", "Antibiotics"},
               {"diagnoses", diagnoses}, {"reason", "Plan changed"}},
              t + 30);
        }
        add("vitals_recorded", "visit", visit,
            {{"visit_id", visit}, {"patient_id", patient}, {"vitals", {{"pulse", 80}, {"temperature_c", 368}}}}, t + 5);
        for (int o = 0; o < 2; ++o) {
          const std::string order = "O-" + std::to_string(v) + "-" + std::to_string(o);
          add("order_raised", "order", order,
              {{"order_id", order}, {"visit_id", visit}, {"patient_id", patient}, {"kind", o == 0 ? "lab" : "prescription"},
               {"detail", {{"notes", "Routine"}}}},
              t + 10 + o);
          // Consultations ending in 0 cancel their first order and those ending in 1 their second:
          // O-10-0 and O-11-1, but nothing for 12 to 19. That is two orders in twenty.
          if (v % 10 == o) add("order_cancelled", "order", order, {{"order_id", order}, {"reason", "Duplicate"}}, t + 40);
        }
        add("record_read", "patient_record", patient,
            {{"patient_id", patient}, {"visit_id", visit}, {"what", "summary"}, {"break_glass", false}}, t + 1);
        // Since 10,000 divides by 4, a patient takes the same branch at each visit: P-1 gathers
        // allergies and P-2 medications. It divides by 8 too, so P-8 has each of its problems
        // resolved while P-4 keeps them open.
        switch (v % 4) {
          case 0:
            add("problem_added", "problem", "PR-" + std::to_string(v),
                {{"patient_id", patient}, {"problem_id", "PR-" + std::to_string(v)}, {"icd10_code", "J06.9"},
                 {"term", "URTI"}, {"from_note_id", note}},
                t + 20);
            if (v % 8 == 0) {
              add("problem_resolved", "problem", "PR-" + std::to_string(v),
                  {{"patient_id", patient}, {"problem_id", "PR-" + std::to_string(v)}, {"reason", "Settled"}}, t + 60);
            }
            break;
          case 1:
            // A patient's later allergies repeat the substance under a new id, as 10,000 also
            // divides by 40: AL-1 and AL-10001 are both Substance 1.
            add("allergy_recorded", "allergy", "AL-" + std::to_string(v),
                {{"patient_id", patient}, {"allergy_id", "AL-" + std::to_string(v)},
                 {"substance", "Substance " + std::to_string(v % 40)}, {"severity", "moderate"}},
                t + 20);
            break;
          case 2:
            // Drugs do change between a patient's visits: M-2 is Drug 2 and M-10002 is Drug 12.
            // Each is stopped 70 after it was recorded, so none stays current.
            add("medication_recorded", "medication", "M-" + std::to_string(v),
                {{"patient_id", patient}, {"medication_id", "M-" + std::to_string(v)},
                 {"drug", "Drug " + std::to_string(v % 30)}, {"dose", "5 mg"}},
                t + 20);
            add("medication_stopped", "medication", "M-" + std::to_string(v),
                {{"patient_id", patient}, {"medication_id", "M-" + std::to_string(v)},
                 {"drug", "Drug " + std::to_string(v % 30)}, {"reason", "Finished"}},
                t + 90);
            break;
          default:
            add("document_attached", "document", "D-" + std::to_string(v),
                {{"patient_id", patient}, {"document_id", "D-" + std::to_string(v)}, {"title", "Referral letter"},
                 {"blob", std::string(64, 'a')}, {"media_type", "application/pdf"}},
                t + 20);
        }
      }
    });
  }
};

void rebuildClinical(benchmark::State& state, ClinicalBench& b) {
  rebuildEachIteration(state, b.engine, b.seq);
}

// Held in a function so that the benchmark and the floors reach the same log, built once on the
// first call.
ClinicalBench& clinical500k() {
  static ClinicalBench b(500000);
  return b;
}

void BM_RebuildClinical500k(benchmark::State& state) { rebuildClinical(state, clinical500k()); }
BENCHMARK(BM_RebuildClinical500k)->Unit(benchmark::kSecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);

// The least the same rebuild must write (its tables filled from copies,
// indexes kept) and read (the log's walk, no handler run).
[[maybe_unused]] const bool kClinicalFloors = registerRebuildFloors(
    "BM_RebuildClinical500k", benchmark::kSecond,
    {"clinical_notes", "note_amendments", "problems", "orders", "patient_documents", "clinical_reads"},
    [] { return FloorFixture{&clinical500k().engine, clinical500k().seq}; });

// The same log at a tenth of the size, for quick comparisons.
void BM_RebuildClinical50k(benchmark::State& state) {
  static ClinicalBench b(50000);
  rebuildClinical(state, b);
}
BENCHMARK(BM_RebuildClinical50k)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);

}  // namespace
}  // namespace morvanta::bench
