// Receiving 10,000 events of another device in pages of 200, each signature
// verified first as a sync pass does, beside bare verification of the same
// envelopes.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

#include "clock/clock.h"
#include "crypto/b64.h"
#include "crypto/canonical_json.h"
#include "db/engine_database.h"
#include "events/event_store.h"
#include "projections/projection_runner.h"
#include "bench_engine.h"

namespace morvanta {
namespace {

// The log is built from kEvents / kPage whole pages, here 50, so a remainder would be dropped:
// 10,100 would still give 50 pages and 10,000 events.
constexpr int kEvents = 10000;
constexpr int kPage = 200;

class UpsertProjector : public Projector {
 public:
  std::string name() const override { return "bench_patients"; }
  int version() const override { return 1; }
  bool reappliesOnTimeOfRecord() const override { return false; }
  void reset(EngineDatabase& db) override {
    db.exec("CREATE TABLE IF NOT EXISTS bench_patients (id TEXT PRIMARY KEY, surname TEXT)");
    db.exec("DELETE FROM bench_patients");
  }
  // The event type is not looked at: an event upserts one row under its aggregate id, and a
  // payload without a surname stores an empty one.
  void apply(EngineDatabase& db, const EventEnvelope& e) override {
    db.prepare("INSERT OR REPLACE INTO bench_patients (id, surname) VALUES (?, ?)")
        .bindAll(e.aggregateId(), e.payload().value("surname", ""))
        .run();
  }
};

// The writer's log, made once.
const std::vector<EventEnvelope>& writtenLog() {
  // Built on the first call, which both benchmarks make before their timed loop, so neither
  // measures the writing. The envelopes are copied into the vector because the writer engine is
  // destroyed when the lambda returns.
  static const std::vector<EventEnvelope> log = [] {
    bench::BenchEngine writer("WRITER-DEVICE-1", std::make_unique<UpsertProjector>());
    std::vector<EventEnvelope> all;
    for (int page = 0; page < kEvents / kPage; ++page) {
      std::vector<NewEvent> requests;
      for (int i = 0; i < kPage; ++i) {
        NewEvent e;
        e.eventType = "patient.registered";
        e.aggregateType = "patient";
        // Page 3 with i at 7 gives P-607. No id repeats, so the upserts meet no earlier row in a
        // fresh receiver.
        e.aggregateId = "P-" + std::to_string(page * kPage + i);
        e.payload = {{"surname", "Okafor"}, {"first_name", "Chiamaka"}, {"sex", "female"},
                     {"date_of_birth", "1991-04-12"}, {"phone", "+2348031234567"}};
        requests.push_back(std::move(e));
      }
      auto stored = writer.store->append(requests, Actor{"U-1", "clerk"});
      all.insert(all.end(), stored.begin(), stored.end());
    }
    return all;
  }();
  return log;
}

void BM_ReceivePagesVerified(benchmark::State& state) {
  const auto& log = writtenLog();
  // Device name and seed must yield the key pair the writer signed with, or the verification below
  // fails.
  VerifyingKey key = SigningKey::fromSeed("WRITER-DEVICE-1", Bytes(32, 6)).verifyingKey();
  for (auto _ : state) {
    // Each iteration needs an empty receiver, since the last one already holds these envelopes.
    // Building it here and destroying it below both happen with the timer stopped, and the timer
    // must run again before the loop ends.
    state.PauseTiming();
    auto receiver = std::make_unique<bench::BenchEngine>("RECEIVER-DEVICE-1", std::make_unique<UpsertProjector>());
    state.ResumeTiming();
    for (std::size_t start = 0; start < log.size(); start += kPage) {
      std::vector<EventEnvelope> page(log.begin() + static_cast<std::ptrdiff_t>(start),
                                      log.begin() + static_cast<std::ptrdiff_t>(start + kPage));
      for (const auto& e : page) {
        if (!e.verify(key)) state.SkipWithError("signature did not verify");
      }
      receiver->store->receive(page, true, "hub");
    }
    state.PauseTiming();
    receiver.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(log.size()));
}
BENCHMARK(BM_ReceivePagesVerified)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_BareVerifySameEnvelopes(benchmark::State& state) {
  const auto& log = writtenLog();
  VerifyingKey key = SigningKey::fromSeed("WRITER-DEVICE-1", Bytes(32, 6)).verifyingKey();
  // Canonical encoding and base64 decoding are done before the loop, which leaves the signature
  // check alone to be timed.
  std::vector<std::pair<Bytes, Bytes>> prepared;
  for (const auto& e : log) {
    prepared.emplace_back(CanonicalJson::encode(e.signedBody()), B64::decode(e.signature()));
  }
  for (auto _ : state) {
    for (const auto& [message, signature] : prepared) benchmark::DoNotOptimize(Verifier::verifyBytes(message, signature, key));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(log.size()));
}
BENCHMARK(BM_BareVerifySameEnvelopes)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace morvanta
