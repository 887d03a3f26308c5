// Keystroke-time catalogue reads: the drug search over a 20,000-drug
// formulary and the tariff in force over 5,000 services in 5 schedules.
#include <benchmark/benchmark.h>

#include "bench_engine.h"
#include "control_plane/control_plane.h"

namespace morvanta {
namespace {

constexpr int kCatalogDrugs = 20000;
constexpr int kServices = 5000;
constexpr int kSchedules = 5;

// The name follows from the index modulo 10 and the form from the index modulo 5, so each generic
// comes in one form: paracetamol is always a tablet.
const char* const kGenerics[] = {"Paracetamol", "Amoxicillin", "Metronidazole", "Ciprofloxacin", "Artemether",
                                 "Lumefantrine", "Ibuprofen",   "Diclofenac",    "Omeprazole",    "Metformin"};
const char* const kForms[] = {"tablet", "capsule", "syrup", "injection", "suspension"};

// The rows are written straight into the tables: no projector runs.
struct Catalogue {
  bench::BenchEngine engine{"catalog", nullptr};
  // Points into the engine declared above, which has to be built first.
  EngineDatabase* db = engine.db.get();

  Catalogue() {
    db->transaction([&] {
      for (int i = 0; i < kCatalogDrugs; ++i) {
        // The number after the name makes each of the 20,000 names unique: drug 5000 is
        // Paracetamol 500.
        std::string generic = std::string(kGenerics[i % 10]) + " " + std::to_string(i / 10);
        std::string strength = std::to_string(50 * (1 + i % 20)) + " mg";
        std::string form = kForms[i % 5];
        // Every seventeenth drug is inactive. The search text is normalised here because no
        // projector fills that column.
        db->prepare(
              "INSERT INTO drugs (drug_id, service_id, generic_name, strength, form, unit, active, search, "
              "updated_at) VALUES (?, ?, ?, ?, ?, 'unit', ?, ?, '2026-01-01T00:00:00.000Z')")
            .bindAll("D-" + std::to_string(i), "S-" + std::to_string(i), generic, strength, form, i % 17 != 0,
                     normaliseSearch(generic + " " + strength + " " + form))
            .run();
      }
      for (int sch = 0; sch < kSchedules; ++sch) {
        for (int s = 0; s < kServices; ++s) {
          // Three starting dates per service and schedule make 75,000 tariff rows, so a lookup has
          // to pick by date. The price is the same on all three: service 12 in schedule 3 costs
          // 1,203 kobo.
          for (const char* from : {"2025-01-01", "2026-01-01", "2026-06-01"}) {
            db->prepare(
                  "INSERT INTO tariffs (schedule_id, service_id, price_kobo, effective_from, published_at) "
                  "VALUES (?, ?, ?, ?, '2026-01-01T00:00:00.000Z')")
                .bindAll("T-" + std::to_string(sch), "S-" + std::to_string(s), 100 * s + sch, from)
                .run();
          }
        }
      }
    });
  }
};

// Built on first use and shared by all the benchmarks below, which just read it.
Catalogue& catalogue() {
  static Catalogue c;
  return c;
}

void searchDrugsBench(benchmark::State& state, const char* query) {
  ControlPlane cp(*catalogue().db);
  for (auto _ : state) benchmark::DoNotOptimize(cp.searchDrugs(query));
}
BENCHMARK_CAPTURE(searchDrugsBench, common_prefix, "para")->Unit(benchmark::kMicrosecond);
// The 500 stands in the name of drug 5000; paracetamol strengths here are 50 or 550 mg.
BENCHMARK_CAPTURE(searchDrugsBench, two_tokens, "para 500")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(searchDrugsBench, rare, "metronidazole 1999")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(searchDrugsBench, no_match, "zzz")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(searchDrugsBench, empty, "")->Unit(benchmark::kMicrosecond);

void tariffForBench(benchmark::State& state) {
  ControlPlane cp(*catalogue().db);
  // The day before the June tariffs start, so the January price is in force with an older and a
  // future one around it.
  const auto day = std::chrono::sys_days{std::chrono::year{2026} / 5 / 31} + std::chrono::microseconds(0);
  int i = 0;
  for (auto _ : state) {
    // 5 divides 5,000, so a service is always asked for in the same schedule: rounds 3 and 5,003
    // both read S-3 in T-3. The loop thus cycles through 5,000 different pairs.
    benchmark::DoNotOptimize(
        cp.tariffFor("S-" + std::to_string(i % kServices), "T-" + std::to_string(i % kSchedules), day));
    ++i;
  }
}
BENCHMARK(tariffForBench)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace morvanta
