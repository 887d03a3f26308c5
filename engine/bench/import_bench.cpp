// A dry run of a register of 10,000 rows against 100,000 registered patients:
// every row is converted, validated, checked for its number and searched for
// duplicates; the commit of such a file, which checks it all again before it
// writes; and the dry run of a file of registered patients, every row held
// as a likely duplicate. The longest stretch between two turns of the loop
// is reported beside the time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include "bench_engine.h"
#include "bench_patients.h"
#include "billing/billing_service.h"
#include "host/engine_projectors.h"
#include "imports/patient_import.h"
#include "ledger/ledger.h"
#include "run_task.h"

namespace morvanta::bench {
namespace {

struct ImportBench {
  BenchEngine engine{"BENCH-IMPORT", engineProjectors()};
  ControlPlane controlPlane{*engine.db};
  NumberBlockStore numbers{*engine.db, UlidGenerator(), "BENCH-IMPORT", "MVH",
                           [this] { return engine.clock.correctedNow(); }};
  PatientRegistry registry{*engine.db, *engine.store, numbers, UlidGenerator(),
                           [this] { return engine.clock.correctedNow(); }, "BENCH-IMPORT"};
  Ledger ledger{*engine.db, *engine.store, UlidGenerator(), [this] { return engine.clock.correctedNow(); }};
  BillingService billing{*engine.db, *engine.store, numbers, ledger, controlPlane, UlidGenerator(),
                         [this] { return engine.clock.correctedNow(); }, "BENCH-IMPORT"};
  DirectoryBlobFiles files{engine.dir / "blobs"};
  BlobStore blobs{*engine.db, files, engine.clock};
  PatientImport import{*engine.db, *engine.store, registry, billing, blobs, controlPlane, UlidGenerator(),
                       [this] { return engine.clock.correctedNow(); }};

  ImportBench() {
    insertPatients(*engine.db, 100000);
    ledger.ensureChart();
    // The administrator who commits, as the portal sends her.
    BenchEngine portal("BENCH-PORTAL", nullptr);
    const auto fromPortal = [&](const std::string& type, const std::string& id, Json payload) {
      NewEvent e;
      e.eventType = type;
      e.aggregateType = type.substr(0, type.find('.'));
      e.aggregateId = id;
      e.payload = std::move(payload);
      engine.store->receive(portal.store->append({e}, Actor{"ADMIN-1", "admin"}), true, "cloud");
    };
    fromPortal("role.upserted", "R-IMPORT",
               {{"role_id", "R-IMPORT"}, {"name", "Imports"}, {"permissions", {PatientImport::kPermission}}});
    fromPortal("staff.user_upserted", "U-ADM",
               {{"user_id", "U-ADM"}, {"name", "Ada Admin"}, {"email", "ada@x.ng"}, {"status", "active"},
                {"role_ids", {"R-IMPORT"}}});
  }
  static ImportBench& get() {
    static ImportBench bench;
    return bench;
  }
};

// `rows` rows whose phones begin with `phonePrefix`, so that two files share none.
std::string registerOf(int rows, const char* phonePrefix = "0803") {
  static const char* const kSurnames[] = {"Adebayo", "Okafor", "Bello", "Eze", "Musa", "Nwosu", "Yusuf", "Lawal"};
  static const char* const kGiven[] = {"Ngozi", "Chidi", "Amaka", "Tunde", "Femi", "Aisha", "Emeka", "Bisi"};
  std::string out = "surname,other_names,date_of_birth,sex,phone,residential_address,opening_balance_naira\n";
  char phone[16];
  for (int i = 0; i < rows; ++i) {
    std::snprintf(phone, sizeof phone, "%s%07d", phonePrefix, i);
    out += std::string(kSurnames[i % 8]) + "," + kGiven[i / 8 % 8] + ",19" + std::to_string(40 + i % 60) + "-0" +
           std::to_string(1 + i % 9) + "-1" + std::to_string(i % 9) + ",female," + phone + ",12 Allen Avenue," +
           (i % 10 == 0 ? "1500" : "") + "\n";
  }
  return out;
}

void BM_ImportDryRun(benchmark::State& state) {
  ImportBench& b = ImportBench::get();
  const int rows = static_cast<int>(state.range(0));
  const std::string file = registerOf(rows);
  boost::asio::io_context io;
  double longestMs = 0;
  double totalMs = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    // A turn of the loop posted after each turn measures the stretches between them.
    bool running = true;
    auto last = std::chrono::steady_clock::now();
    std::function<void()> tick = [&] {
      const auto now = std::chrono::steady_clock::now();
      longestMs = std::max(longestMs, std::chrono::duration<double, std::milli>(now - last).count());
      last = now;
      if (running) boost::asio::post(io, tick);
    };
    boost::asio::post(io, tick);
    const ImportReport report = test::runTask(io, b.import.dryRun(Bytes(file.begin(), file.end()), "r.csv", "U-ADM"));
    running = false;
    totalMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    benchmark::DoNotOptimize(report.rows.size());
  }
  state.counters["per_row_ms"] = totalMs / (static_cast<double>(rows) * static_cast<double>(state.iterations()));
  state.counters["longest_step_ms"] = longestMs;
}
BENCHMARK(BM_ImportDryRun)->Arg(1000)->Arg(10000)->Unit(benchmark::kSecond)->Iterations(1);

// The dry run of a file whose every row is a registered patient again (the
// register sent twice): each row's duplicates are found and scored, and
// every row is held as one.
void BM_ImportDryRunAllHeld(benchmark::State& state) {
  ImportBench& b = ImportBench::get();
  const std::int64_t rows = state.range(0);
  std::string file = "surname,other_names,date_of_birth,sex,phone,residential_address\n";
  {
    Statement s = b.engine.db->prepare(
        "SELECT surname, other_names, date_of_birth, phone FROM patients ORDER BY rowid LIMIT ?");
    s.bind(1, rows);
    while (s.step()) {
      file += s.text(0) + "," + s.text(1) + "," + s.text(2) + ",female," + s.text(3) + ",12 Allen Avenue\n";
    }
  }
  boost::asio::io_context io;
  std::size_t held = 0;
  for (auto _ : state) {
    const ImportReport report = test::runTask(io, b.import.dryRun(Bytes(file.begin(), file.end()), "h.csv", "U-ADM"));
    held = static_cast<std::size_t>(std::count_if(report.rows.begin(), report.rows.end(),
                                                  [](const ImportRowReport& r) { return !r.duplicates.empty(); }));
  }
  state.counters["held"] = static_cast<double>(held);
}
BENCHMARK(BM_ImportDryRunAllHeld)->Arg(10000)->Unit(benchmark::kSecond)->Iterations(1);

// The commit of a file whose dry run was made beforehand (untimed): its check
// again, then every row written in chunks. Each run registers its rows, so
// one iteration.
void BM_ImportCommit(benchmark::State& state) {
  ImportBench& b = ImportBench::get();
  const int rows = static_cast<int>(state.range(0));
  // Each size a file of its own phones, so that none of its rows is held.
  static int files = 0;
  const std::string prefix = "080" + std::to_string(5 + files++);
  const std::string file = registerOf(rows, prefix.c_str());
  boost::asio::io_context io;
  for (auto _ : state) {
    state.PauseTiming();
    const ImportReport dry = test::runTask(io, b.import.dryRun(Bytes(file.begin(), file.end()), "c.csv", "U-ADM"));
    state.ResumeTiming();
    const ImportReport report = test::runTask(io, b.import.commit(dry.runId, {}, {}, "U-ADM"));
    benchmark::DoNotOptimize(report.rowsCommitted());
  }
}
BENCHMARK(BM_ImportCommit)->Arg(2000)->Arg(10000)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
}  // namespace morvanta::bench
