// One page of a hub's feed from a log of 1,000,000 events of 20 devices, and
// the search for missing blobs over a log that refers to 10,000 of them.
#include <benchmark/benchmark.h>

#include <memory>

#include "bench_engine.h"
#include "core/json.h"
#include "events/event_rows.h"
#include "sync/blob_store.h"
#include "sync/local_feed.h"
#include "sync/peer_directory.h"

namespace morvanta {
namespace {

constexpr int kDevices = 20;
constexpr int kPerDevice = 50000;

std::string deviceName(int i) { return "STATION-" + std::to_string(100 + i); }

EventRow row(const std::string& device, std::int64_t seq, const char* type, std::vector<std::string> refs = {}) {
  EventRow r;
  r.eventId = device + "-" + std::to_string(seq);
  r.tenantId = "TEN";
  r.facilityId = "FAC";
  r.deviceId = device;
  r.deviceSeq = seq;
  r.eventType = type;
  r.schemaVersion = 1;
  r.aggregateType = "patient";
  r.aggregateId = "P-" + std::to_string(seq);
  r.payload = R"({"surname":"Okafor","first_name":"Chiamaka","sex":"female","phone":"+2348031234567"})";
  r.blobRefs = dumpJson(Json(refs));
  r.actorUserId = "U-1";
  r.actorRole = "clerk";
  r.deviceTime = "2026-03-04T05:06:07.080Z";
  r.deviceTimeCorrected = r.deviceTime;
  r.serverTime = "2026-03-04T05:06:08.000Z";
  r.idempotencyKey = r.eventId;
  // The feed serves signatures as stored and never checks them.
  r.signature = std::string(86, 'A');
  r.originTier = "station";
  return r;
}

// The hub's log, made once: a quarter of each device's events are stock
// movements, which a reception desk may not hold.
bench::BenchEngine& hub() {
  static std::unique_ptr<bench::BenchEngine> engine = [] {
    auto e = std::make_unique<bench::BenchEngine>("HUB-DEVICE", nullptr);
    e->db->transaction([&] {
      for (int d = 0; d < kDevices; ++d) {
        const std::string device = deviceName(d);
        for (std::int64_t seq = 1; seq <= kPerDevice; ++seq) {
          EventStoreRows::insert(*e->db, row(device, seq, seq % 4 == 0 ? "stock.moved" : "patient.updated"));
        }
        Json certificate = {{"type", "device_certificate"}, {"kid", "enrol-1"}, {"device_id", device},
                            {"tenant_id", "TEN"}, {"facility_id", "FAC"}, {"public_key", std::string(43, 'A')},
                            {"issued_at", "2026-01-01T00:00:00.000Z"}, {"expires_at", "2027-01-01T00:00:00.000Z"},
                            {"signature", "c2ln"}};
        e->db->prepare("INSERT INTO peers (device_id, role, certificate, status) VALUES (?, 'station', ?, 'approved')")
            .bindAll(device, dumpJson(certificate))
            .run();
        e->db->prepare("INSERT INTO watermarks (device_id, last_seq, updated_at) VALUES (?, ?, ?)")
            .bindAll(device, std::int64_t{kPerDevice}, "2026-03-04T05:06:08.000Z")
            .run();
      }
    });
    return e;
  }();
  return *engine;
}

void BM_FeedPageFromAMillionEvents(benchmark::State& state) {
  bench::BenchEngine& engine = hub();
  LocalFeed feed(*engine.db, *engine.store, engine.clock, "FAC", "CLOUD", true);
  // A reception desk part of the way through: each page picks up where the last ended.
  std::map<std::string, std::int64_t> since;
  for (int d = 0; d < kDevices; ++d) since[deviceName(d)] = d < kDevices / 2 ? kPerDevice : kPerDevice / 3;
  const std::map<std::string, std::int64_t> start = since;
  for (auto _ : state) {
    PullResult page = feed.feed(since, "READER", {Capability::reception}, 200);
    if (page.events.size() != 200) {
      since = start;
      continue;
    }
    for (const auto& [device, seq] : page.cursors) since[device] = seq;
    benchmark::DoNotOptimize(page);
  }
  state.counters["events"] = static_cast<double>(kDevices * kPerDevice);
}
BENCHMARK(BM_FeedPageFromAMillionEvents)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// 10,000 events, each referring to one blob; all absent, or all but the last
// 50 held.
void BM_MissingBlobs(benchmark::State& state) {
  const bool mostHeld = state.range(0) == 1;
  bench::BenchEngine engine("BLOB-DEVICE", std::make_unique<BlobReferencesProjector>());
  DirectoryBlobFiles files(engine.dir / "blobs");
  BlobStore blobs(*engine.db, files, engine.clock);
  std::vector<EventEnvelope> events;
  for (int i = 0; i < 10000; ++i) {
    std::string name;
    if (mostHeld && i < 9950) {
      std::string content = "photo " + std::to_string(i);
      name = blobs.put(Bytes(content.begin(), content.end()), "image/jpeg").sha256;
    } else {
      name = BlobStore::hashOf(Bytes{static_cast<std::uint8_t>(i & 0xff), static_cast<std::uint8_t>(i >> 8)});
    }
    events.push_back(EventStoreRows::fromRow(row("STATION-1", i + 1, "patient.photo_added", {name})));
  }
  engine.store->receive(events, true, "hub");
  for (auto _ : state) {
    std::vector<std::string> missing = blobs.missing(50);
    if (missing.size() != 50) state.SkipWithError("expected 50 missing blobs");
    benchmark::DoNotOptimize(missing);
  }
}
BENCHMARK(BM_MissingBlobs)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
}  // namespace morvanta
