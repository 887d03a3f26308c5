// A rebuild of the patient tables from a log of registrations, a correction
// of every other patient, and merges of one patient in fifty (each fifth
// undone). Every event folds its patient's record again from all of its
// events, and reads the log's merges among them. The events are written
// straight into the log.
#include <benchmark/benchmark.h>

#include "bench_engine.h"
#include "registry/patient_projector.h"

namespace morvanta::bench {
namespace {

struct PatientsBench {
  BenchEngine engine;
  std::int64_t events = 0;

  void add(const std::string& type, const std::string& aggregateId, const Json& payload, int second) {
    logEvent(*engine.db, ++events, type, "patient", aggregateId, payload, second, "U-CLERK");
  }

  PatientsBench(int patients, bool merges)
      : engine("BENCH-PATIENTS-" + std::to_string(patients) + (merges ? "-M" : ""),
               std::make_unique<PatientProjector>()) {
    engine.db->transaction([&] {
      for (int i = 0; i < patients; ++i) {
        const std::string p = "P-" + std::to_string(i);
        const int t = i * 30;
        add("patient.registered", p,
            {{"patient_id", p}, {"hospital_number", "MVH/26/" + std::to_string(10000 + i)}, {"surname", "Okafor"},
             {"other_names", "Ada"}, {"date_of_birth", "1990-01-01"}, {"sex", "female"},
             {"residential_address", "12 Allen Avenue"}, {"phone", "+2348030000000"},
             {"allergies", Json::array({{{"substance", "Penicillin"}, {"severity", "mild"}}})},
             {"chronic_conditions", Json::array({"Asthma"})}, {"current_medications", Json::array({"Salbutamol"})},
             {"next_of_kin", {{"name", "Emeka"}, {"relationship", "Brother"}, {"phone", "+2348030000001"}}}},
            t);
        if (i % 2 == 0) {
          add("patient.updated", p, {{"patient_id", p}, {"changes", {{"phone", "+2348030000002"}}}}, t + 10);
        }
        if (merges && i % 50 == 49) {
          const std::string survivor = "P-" + std::to_string(i - 1);
          add("patient.merged", survivor, {{"survivor_id", survivor}, {"merged_id", p}, {"reason", "Same person"}},
              t + 20);
          if (i % 250 == 249) {
            add("patient.unmerged", survivor, {{"survivor_id", survivor}, {"restored_id", p}, {"reason", "Not the same"}},
                t + 25);
          }
        }
      }
    });
  }
};

void rebuildPatients(benchmark::State& state, PatientsBench& b) {
  rebuildEachIteration(state, b.engine, b.events);
  Statement s = b.engine.db->prepareOnce("SELECT COUNT(*) FROM patients WHERE status = 'merged'");
  s.step();
  state.counters["merged"] = static_cast<double>(s.int64(0));
}

PatientsBench& patients10k() {
  static PatientsBench b(10000, false);
  return b;
}

void BM_RebuildPatients10k(benchmark::State& state) { rebuildPatients(state, patients10k()); }
BENCHMARK(BM_RebuildPatients10k)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);

// The same with 200 merges in the log, which every event reads.
void BM_RebuildPatients10kWithMerges(benchmark::State& state) {
  static PatientsBench b(10000, true);
  rebuildPatients(state, b);
}
BENCHMARK(BM_RebuildPatients10kWithMerges)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

// The least a rebuild of the 10,000 patients must write: the tables the fold
// leaves, emptied as the reset empties them and filled again from copies in
// one statement each, with every index kept, and committed. No event is
// read and no row is worked out.
void BM_RebuildPatientsWritesFloor10k(benchmark::State& state) {
  writesFloorEachIteration(state, patients10k().engine,
                           {"patients", "patient_next_of_kin", "patient_conditions", "patient_consents",
                            "patient_allergies", "patient_medications", "patient_name_grams", "patient_digit_keys"},
                           patients10k().events);
}
BENCHMARK(BM_RebuildPatientsWritesFloor10k)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

// What the same rebuild reads before a handler runs: the log's walk.
void BM_RebuildPatientsWalkFloor10k(benchmark::State& state) {
  walkFloorEachIteration(state, patients10k().engine, patients10k().events);
}
BENCHMARK(BM_RebuildPatientsWalkFloor10k)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

}  // namespace
}  // namespace morvanta::bench
