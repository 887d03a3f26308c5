// Signed pushes of 200 events to the hub's LAN server over TLS on loopback
// (handshake, request signature, every event's signature, the insert and the
// outbox), beside the same batches received straight through EventStore.receive;
// and one sync pass of 10,000 events station → hub, beside its floor on the
// receiving side: every signature verified and the bare insert.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ssl/context.hpp>

#include "bench_engine.h"
#include "certificate_authority.h"
#include "core/json.h"
#include "crypto/b64.h"
#include "hub/hub_authority.h"
#include "hub/hub_server_backend.h"
#include "hub/lan_server.h"
#include "identity/device_identity.h"
#include "run_task.h"
#include "sync/lan_sync_target.h"
#include "sync/local_feed.h"
#include "sync/sync_engine.h"

namespace morvanta {
namespace {

// Also the page size in BM_LanPassFloor10000, which slices its log in whole pages, so kPassEvents
// has to stay a multiple of it: 10,000 / 200 = 50 pages.
constexpr int kBatch = 200;
// Goes into the hub's certificate and into the station's TLS settings, while the connection itself
// is made to 127.0.0.1. One constant keeps the two uses the same.
constexpr const char* kHubHost = "hub-bench.lan.bench.test";

// Holds the station's secrets in a map, so the identity built from them lives and dies with its
// LanPair and leaves nothing on disk.
class MemoryStore final : public SecureStore {
 public:
  // A missing key gives nullopt, not an empty string, so a caller can tell "never written" from
  // "written empty".
  std::optional<std::string> read(const std::string& key) override {
    auto it = values_.find(key);
    return it == values_.end() ? std::nullopt : std::optional<std::string>(it->second);
  }
  void write(const std::string& key, const std::string& value) override { values_[key] = value; }
  void remove(const std::string& key) override { values_.erase(key); }
  void destroyAll() override { values_.clear(); }

 private:
  std::map<std::string, std::string> values_;
};

// Builds and appends `size` new registrations to the author's own store and returns the envelopes.
// The counter is static, so benchmarks and engines share it and no aggregate id repeats within a
// run: a first batch of 200 takes P-1 to P-200 and the next starts at P-201. It has no lock, so
// calls must stay on one thread.
std::vector<EventEnvelope> nextBatch(bench::BenchEngine& author, int size = kBatch) {
  static int counter = 0;
  std::vector<NewEvent> requests;
  for (int i = 0; i < size; ++i) {
    NewEvent e;
    e.eventType = "patient.registered";
    e.aggregateType = "patient";
    e.aggregateId = "P-" + std::to_string(++counter);
    e.payload = {{"surname", "Okafor"}, {"first_name", "Chiamaka"}, {"sex", "female"},
                 {"date_of_birth", "1991-04-12"}, {"phone", "+2348031234567"}};
    requests.push_back(std::move(e));
  }
  return author.store->append(requests, Actor{"U-1", "clerk"});
}

// The author's certificate as the hub's peer directory keeps it, approved.
void trust(EngineDatabase& db, const std::string& deviceId, const SigningKey& key) {
  // The public key comes from the key passed in, so the row the hub looks up matches what the
  // station signs with.
  Json certificate = {{"type", "device_certificate"}, {"kid", "enrol-1"}, {"device_id", deviceId},
                      {"tenant_id", "TEN"}, {"facility_id", "FAC"}, {"public_key", key.verifyingKey().publicKeyBase64()},
                      {"issued_at", "2026-01-01T00:00:00.000Z"}, {"expires_at", "2099-01-01T00:00:00.000Z"},
                      {"signature", "c2ln"}};
  // The row goes in as approved and verified at once, with no enrolment step. The device id column
  // and the id inside the certificate come from the same argument and so agree.
  db.prepare("INSERT INTO peers (device_id, role, certificate, status, verified) VALUES (?, 'station', ?, 'approved', 1)")
      .bindAll(deviceId, dumpJson(certificate))
      .run();
}

// A hub engine serving on 127.0.0.1 and a station that pushes to it with the LAN target.
struct LanPair {
  // Starts the hub's server first and makes the station's target last, because the target needs
  // the bound port, the identity and the certificates. Nothing here runs `io`, so its handlers
  // wait until a benchmark does.
  LanPair()
      : hub("HUB-BENCH", nullptr),
        station("ST-BENCH", nullptr),
        feed(*hub.db, *hub.store, hub.clock, "FAC", std::nullopt, true),
        hubKey(SigningKey::fromSeed("HUB-BENCH", Bytes(32, 6))),
        authority(hubKey, HubDelegation(Json{{"type", "hub_delegation"}}), {"TEN", "FAC", {}},
                  LeaseVerifier(KeyDirectory()), hub.clock, ledger),
        ca(devcloud::CertificateAuthority::create("Bench CA")) {
    HubServerBackend::Parts parts(authority);
    parts.feed = &feed;
    // Keys are looked up in the hub's own database, which is why trust() below writes the
    // station's row there.
    parts.keyOf = HubServerBackend::trustedKeys(*hub.db);
    parts.deviceId = "HUB-BENCH";
    backend = std::make_unique<HubServerBackend>(std::move(parts));
    backend->setRole("hub", 1);
    // Both certificates are issued by the one authority, and each side's TlsConfig carries its
    // root, so each can check the other's chain.
    devcloud::IssuedCertificate own = ca.issue({"HUB-BENCH", {kHubHost}, {}, true, true});
    // Port 0 lets the system choose a free port, so a run cannot collide with a fixed one. The
    // real number is read back through boundPort() when the target is built.
    server = std::make_unique<EmbeddedServer>(io.get_executor(), *backend, TlsConfig{own.certPem, own.keyPem, ca.rootPem()},
                                              "127.0.0.1", 0);
    server->start();

    store.write(SecureKeys::kDeviceSeed, B64::encode(Bytes(32, 6)));  // the station engine's own key
    // Must follow the write of the seed, as the identity is loaded from that store. This is also
    // why `identity` is an optional: it cannot be built in the initializer list.
    identity.emplace(DeviceIdentity::loadOrCreate(store).withDeviceId(store, "ST-BENCH"));
    // Has to come before the first push, since the hub finds the station's key only through this
    // row.
    trust(*hub.db, "ST-BENCH", identity->signingKey());
    devcloud::IssuedCertificate mine = ca.issue({"ST-BENCH", {}, {}, false, true});
    TlsConfig stationTls{mine.certPem, mine.keyPem, ca.rootPem()};
    target = std::make_unique<LanSyncTarget>(io.get_executor(), SyncTier::hub, "127.0.0.1", server->boundPort(),
                                             *identity, "ST-BENCH", station.clock,
                                             LanSyncTarget::Tls{stationTls.clientContext(), kHubHost});
  }

  // Members are destroyed in reverse order, so the context declared first outlives the server and
  // the target, which both work on its executor.
  boost::asio::io_context io;
  bench::BenchEngine hub;
  bench::BenchEngine station;
  LocalFeed feed;
  SigningKey hubKey;
  // Declared before `authority`, which is constructed from it and from hubKey. Initialization
  // follows this order, not that of the constructor's list.
  HubLedger ledger;
  HubAuthority authority;
  std::unique_ptr<HubServerBackend> backend;
  devcloud::CertificateAuthority ca;
  std::unique_ptr<EmbeddedServer> server;
  MemoryStore store;
  std::optional<DeviceIdentity> identity;
  std::unique_ptr<LanSyncTarget> target;
};

// One pair serves the whole run, so the hub's tables grow by 200 events with each iteration.
// Writing the batch is the station's work and stays outside the timing.
void BM_LanSignedPush200(benchmark::State& state) {
  LanPair pair;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<EventEnvelope> batch = nextBatch(pair.station);
    state.ResumeTiming();
    PushResult pushed = test::runTask(pair.io, pair.target->push(std::move(batch)));
    // Without this check a hub that turned events away would show up as a faster push.
    if (pushed.accepted.size() != static_cast<std::size_t>(kBatch)) state.SkipWithError("not every event was accepted");
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
  // One iteration is one request, so 50 ms per iteration would read as 20 requests and 4,000 items
  // per second.
  state.counters["requests_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LanSignedPush200)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

// Author and receiver are separate engines, so each batch is new to the store that receives it.
// With no server or target involved, the gap to BM_LanSignedPush200 is the cost of the LAN path.
void BM_Receive200Straight(benchmark::State& state) {
  bench::BenchEngine author("ST-BENCH-2", nullptr);
  bench::BenchEngine receiver("HUB-BENCH-2", nullptr);
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<EventEnvelope> batch = nextBatch(author);
    state.ResumeTiming();
    ReceiveOutcome outcome = receiver.store->receive(batch, true, "station");
    benchmark::DoNotOptimize(outcome);
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
  state.counters["requests_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Receive200Straight)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

constexpr int kPassEvents = 10'000;

void BM_LanPass10000(benchmark::State& state) {
  // Each iteration needs a fresh pair: a pass empties the station's outbox, and a second one over
  // the same pair would have nothing to push.
  for (auto _ : state) {
    state.PauseTiming();
    auto pair = std::make_unique<LanPair>();
    for (int written = 0; written < kPassEvents; written += 1000) nextBatch(pair->station, 1000);
    // The deleter does nothing because the pair's unique_ptr owns the target and the engine only
    // borrows it. An ordinary shared_ptr would delete it a second time.
    SyncEngine engine(nullptr, *pair->station.db, *pair->station.store, pair->station.clock, KeyDirectory(),
                      std::nullopt, CapabilitySet::fromNames(std::vector<std::string>{"reception"}),
                      {std::shared_ptr<SyncTarget>(pair->target.get(), [](SyncTarget*) {})}, nullptr, false);
    state.ResumeTiming();
    SyncPassResult result = test::runTask(pair->io, engine.runOnce());
    state.PauseTiming();
    // Checks both ends of the bookkeeping: the pass counted 10,000 pushed, and the station has
    // nothing left in its outbox.
    if (result.pushed != kPassEvents || pair->station.store->outboxDepth() != 0) {
      state.SkipWithError("the pass did not deliver every event");
    }
    pair.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kPassEvents);
}
BENCHMARK(BM_LanPass10000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// What the hub cannot do without: each signature checked, then the events
// stored in pages of 200.
void BM_LanPassFloor10000(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto author = std::make_unique<bench::BenchEngine>("ST-BENCH-3", nullptr);
    auto receiver = std::make_unique<bench::BenchEngine>("HUB-BENCH-3", nullptr);
    std::vector<EventEnvelope> log;
    for (int written = 0; written < kPassEvents; written += 1000) {
      std::vector<EventEnvelope> part = nextBatch(*author, 1000);
      log.insert(log.end(), part.begin(), part.end());
    }
    // Derived from the author's device id and the same 32 seed bytes as the station's key in
    // LanPair. It is made once, outside the timing, so the loop pays only for verifying.
    const VerifyingKey key = SigningKey::fromSeed("ST-BENCH-3", Bytes(32, 6)).verifyingKey();
    state.ResumeTiming();
    // The last page runs from 9,800 to 10,000 and ends exactly at log.end(). A log that is not a
    // multiple of kBatch would make the final range overrun.
    for (std::size_t start = 0; start < log.size(); start += kBatch) {
      std::vector<EventEnvelope> page(log.begin() + static_cast<std::ptrdiff_t>(start),
                                      log.begin() + static_cast<std::ptrdiff_t>(start + kBatch));
      for (const EventEnvelope& e : page) {
        if (!e.verify(key)) state.SkipWithError("signature did not verify");
      }
      receiver->store->receive(page, true, "station");
    }
    state.PauseTiming();
    // Tearing down two engines of 10,000 events each is kept out of the measured time.
    receiver.reset();
    author.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kPassEvents);
}
BENCHMARK(BM_LanPassFloor10000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
}  // namespace morvanta
