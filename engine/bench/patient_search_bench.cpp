// The patient search and the duplicate search over 100,000 patients, as the
// top bar, the patient list and the registration screen ask at each pause
// in typing. The rows are written straight into the table, with their
// search rows.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "bench_engine.h"
#include "bench_patients.h"
#include "registry/name_matching.h"
#include "registry/patient_registry.h"
#include "registry/patient_search_index.h"

namespace morvanta::bench {
namespace {

// Times the registry's search and its duplicate check against one table of patients, which is
// filled when the fixture is first asked for and then shared by every benchmark here. Whichever
// benchmark runs first pays for the fill before its timed loop, so any of them can be run alone.
// The searches differ only in the text they pass to one common loop.
struct PatientSearchBench {
  BenchEngine engine{"BENCH-SEARCH", nullptr};
  NumberBlockStore numbers{*engine.db, UlidGenerator(), "BENCH-SEARCH", "MVH",
                           [] { return SystemClock().correctedNow(); }};
  PatientRegistry registry{*engine.db, *engine.store, numbers, UlidGenerator(),
                           [] { return SystemClock().correctedNow(); }, "BENCH-SEARCH"};

  static constexpr int kPatients = 100000;

  PatientSearchBench() { insertPatients(*engine.db, kPatients); }
  static PatientSearchBench& get() {
    static PatientSearchBench bench;
    return bench;
  }
  // Reads the number back from the table, so that a query can look for a phone that is really
  // there without knowing how the rows were made up. The patient must exist, as the result of the
  // step is not looked at.
  std::string phoneOf(int i) {
    Statement s = engine.db->prepare("SELECT phone FROM patients WHERE patient_id = ?");
    s.bind(1, "P-" + std::to_string(i));
    s.step();
    return s.text(0);
  }
};

void search(benchmark::State& state, const std::string& query) {
  PatientSearchBench& b = PatientSearchBench::get();
  std::size_t found = 0;
  // Only the last pass's count is kept; the passes repeat one query over unchanged rows. The
  // counter tells a quick search that found patients from one that found none.
  for (auto _ : state) found = b.registry.search(query).size();
  state.counters["found"] = static_cast<double>(found);
}

void BM_SearchNumberPrefix(benchmark::State& state) { search(state, "mvh/23/0421"); }
void BM_SearchPhone(benchmark::State& state) {
  // The stored number is put in its display form first, as a user would see it, and outside the
  // timed loop.
  search(state, displayPhone(PatientSearchBench::get().phoneOf(4242)));
}
void BM_SearchTwelveDigits(benchmark::State& state) { search(state, "123456789012"); }
void BM_SearchOneName(benchmark::State& state) { search(state, "adebayo"); }
void BM_SearchTwoNames(benchmark::State& state) { search(state, "adebayo ngozi"); }
void BM_SearchOneLetter(benchmark::State& state) { search(state, "k"); }
void BM_SearchNobody(benchmark::State& state) { search(state, "zyqwerty"); }

void BM_FindPossibleDuplicates(benchmark::State& state) {
  PatientSearchBench& b = PatientSearchBench::get();
  // Built once before the loop, so the lookup of the phone is not timed.
  const DuplicateQuery query{"Adebayo", "Ngozi", "1985-06-15", b.phoneOf(777)};
  std::size_t found = 0;
  for (auto _ : state) found = b.registry.findPossibleDuplicates(query).size();
  state.counters["found"] = static_cast<double>(found);
}

#define SEARCH_BENCH(name) \
  BENCHMARK(name)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true)
SEARCH_BENCH(BM_SearchNumberPrefix);
SEARCH_BENCH(BM_SearchPhone);
SEARCH_BENCH(BM_SearchTwelveDigits);
SEARCH_BENCH(BM_SearchOneName);
SEARCH_BENCH(BM_SearchTwoNames);
SEARCH_BENCH(BM_SearchOneLetter);
SEARCH_BENCH(BM_SearchNobody);
SEARCH_BENCH(BM_FindPossibleDuplicates);

}  // namespace
}  // namespace morvanta::bench
