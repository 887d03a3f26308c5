// The patient list and its count over 100,000 patients (a few merged, some
// placeholders), as the list screen asks for them at every keystroke. The
// rows are written straight into the table.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdio>
#include <filesystem>

#include "bench_engine.h"
#include "registry/patient_registry.h"

namespace morvanta::bench {
namespace {

struct PatientListBench {
  BenchEngine engine{"BENCH-PATIENTS", nullptr};
  NumberBlockStore numbers{*engine.db, UlidGenerator(), "BENCH-PATIENTS", "MVH",
                           [] { return SystemClock().correctedNow(); }};
  PatientRegistry registry{*engine.db, *engine.store, numbers, UlidGenerator(),
                           [] { return SystemClock().correctedNow(); }, "BENCH-PATIENTS"};

  static constexpr int kPatients = 100000;

  PatientListBench() {
    engine.db->transaction([&] {
      Statement insert = engine.db->prepare(
          "INSERT INTO patients (patient_id, hospital_number, surname, other_names, surname_key, name_key, "
          "date_of_birth, sex, address, phone, status, merged_into, registered_at_device, registered_at, updated_at) "
          "VALUES (?, ?, ?, 'Ada', ?, ?, '1990-01-01', 'female', '12 Allen Avenue', '+2348030000000', ?, ?, 'D', ?, ?)");
      char number[32], surname[32], at[32];
      for (int i = 0; i < kPatients + kPatients / 100; ++i) {
        const bool placeholder = i >= kPatients;
        const bool merged = i % 50 == 0;
        std::snprintf(number, sizeof number, "MVH/26/%05d", i % 100000);
        std::snprintf(surname, sizeof surname, "Surname%d", i % 977);
        // Registered in the order they were written, three to a second (as
        // an import's rows are) over the last days.
        const int second = (i % kPatients) / 3;
        std::snprintf(at, sizeof at, "2026-03-%02dT%02d:%02d:%02d.000Z", 1 + second / 86400, second / 3600 % 24,
                      second / 60 % 60, second % 60);
        insert.bindAll("P-" + std::to_string(i), placeholder ? "" : number, placeholder ? "" : surname,
                       placeholder ? "" : "surname", placeholder ? "" : "surname ada",
                       merged ? "merged" : "active",
                       merged ? std::optional<std::string>("P-1") : std::nullopt, placeholder ? "" : at, at);
        insert.run();
        insert.reset();
      }
    });
  }
  static PatientListBench& get() {
    static PatientListBench bench;
    return bench;
  }
};

void BM_PatientListAndCount100k(benchmark::State& state) {
  PatientListBench& b = PatientListBench::get();
  for (auto _ : state) {
    benchmark::DoNotOptimize(b.registry.list("all"));
    benchmark::DoNotOptimize(b.registry.count("all"));
  }
}
BENCHMARK(BM_PatientListAndCount100k)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// What the connection holds resident for a database of 100,000 patients once
// the list screen has been used: its page cache, beside the file's size and
// the process's peak resident set.
void BM_PatientListResident100k(benchmark::State& state) {
  PatientListBench& b = PatientListBench::get();
  pagedLookUp(state, *b.engine.db, false, [&] {
    benchmark::DoNotOptimize(b.registry.list("all"));
    benchmark::DoNotOptimize(b.registry.count("all"));
    benchmark::DoNotOptimize(b.registry.count("active"));
  });
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::uintmax_t bytes = 0;
  for (const char* name : {"morvanta.db", "morvanta.db-wal"}) {
    if (std::filesystem::exists(b.engine.dir / name)) bytes += std::filesystem::file_size(b.engine.dir / name);
  }
  state.counters["file_MiB"] = static_cast<double>(bytes) / (1024.0 * 1024.0);
  state.counters["peak_rss_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_PatientListResident100k)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
}  // namespace morvanta::bench
