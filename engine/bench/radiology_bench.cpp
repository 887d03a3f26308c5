// A rebuild of radiology's tables from a log of 300,000 radiology events:
// 50,000 requests, each paid, booked, performed with one image, reported
// (every tenth critical) and released. The events are written straight into
// the log.
#include <benchmark/benchmark.h>

#include "bench_engine.h"
#include "radiology/radiology_projector.h"

namespace morvanta::bench {
namespace {

// Each request logs six events, which gives 50000 * 6 = 300000.
constexpr int kRadiologyRequests = 50000;

struct RadiologyBench {
  BenchEngine engine{"BENCH-RAD", std::make_unique<RadiologyProjector>()};
  // The last sequence number written. It is raised before use, so the log starts at 1 without gaps
  // and ends at 300000, the value later handed to the rebuild.
  std::int64_t seq = 0;

  // Adds the "radiology." prefix and takes the next sequence number, so the order of the calls is
  // the order of the log.
  void add(const std::string& type, const std::string& aggregateType, const std::string& aggregateId,
           const Json& payload, std::int64_t second) {
    logEvent(*engine.db, ++seq, "radiology." + type, aggregateType, aggregateId, payload, second, "U-RAD");
  }

  RadiologyBench() {
    const std::string blob(64, 'a');
    engine.db->transaction([&] {
      for (int i = 0; i < kRadiologyRequests; ++i) {
        // Requests start 40 seconds apart and their last event comes 30 seconds in, so times rise
        // with the sequence numbers: request 1 runs from 40 to 70 and request 2 starts at 80.
        const std::int64_t t = std::int64_t{i} * 40;
        const std::string r = "R-" + std::to_string(i), receipt = "RC-" + std::to_string(i);
        // Kept in one variable because the entered report and its release both state it and have
        // to agree.
        const bool critical = i % 10 == 0;
        // With 20000 patients for 50000 requests, the first 10000 patients get three requests each
        // and the others two.
        add("requested", "imaging_request", r,
            {{"request_id", r}, {"visit_id", "V-" + std::to_string(i)}, {"patient_id", "P-" + std::to_string(i % 20000)},
             {"study_id", "ST-CXR"}, {"study", "Chest X-ray"}, {"service_id", "SVC-CXR"}, {"urgency", "routine"},
             {"charge_id", "CH-" + r}, {"amount_kobo", 800000}, {"pay_before", true}, {"covered", false},
             {"tariff_schedule_id", "SCH-SELF"}, {"requested_by", "U-DOC"}},
            t);
        // The payment belongs to the receipt and does not name the request. The link is the charge
        // id inside the allocations, which has to equal the one the request carried, "CH-R-7" for
        // request 7.
        add("payment_recorded", "receipt", receipt,
            {{"receipt_id", receipt}, {"receipt_number", "MVH-R-" + std::to_string(i)},
             {"allocations", Json::array({{{"charge_id", "CH-" + r}, {"amount_kobo", 800000}}})}},
            t + 2);
        add("scheduled", "imaging_request", r,
            {{"request_id", r}, {"scheduled_for", "2026-07-01T09:00:00.000Z"}, {"room", "Room 1"},
             {"preparation", nullptr}, {"scheduled_by", "U-RAD"}},
            t + 4);
        // Json::array makes the attachments a list even though it holds a single object.
        add("performed", "imaging_request", r,
            {{"request_id", r}, {"accession_number", "MVH-A-" + std::to_string(i)}, {"performed_by", "U-RAD"},
             {"machine", "DR-1"}, {"exposure_notes", nullptr},
             {"attachments", Json::array({{{"blob", blob}, {"media_type", "image/png"}, {"title", "PA"}}})},
             {"study_uid", nullptr}, {"series", Json::array()}, {"payment_override_reason", nullptr}},
            t + 10);
        add("report_entered", "imaging_request", r,
            {{"report_id", "X-" + r}, {"request_id", r}, {"findings", "Clear lung fields"}, {"impression", "Normal"},
             {"critical", critical}, {"attachments", Json::array()}, {"method", "manual"},
             {"external_provider_id", nullptr}, {"entered_by", "U-RADIOLOGIST"}},
            t + 20);
        // The release names the report by the id given when it was entered, "X-" + r, so the two
        // have to be built alike.
        add("report_released", "imaging_request", r,
            {{"request_id", r}, {"report_id", "X-" + r}, {"critical", critical}, {"verified_by", "U-HEAD"},
             {"registration_number", "RRBN/0007"}},
            t + 30);
      }
    });
  }
};

// Built at first use, because the floors registered below need the same log and should not write
// it twice.
RadiologyBench& radiologyRebuildBench() {
  static RadiologyBench b;
  return b;
}

void BM_RebuildRadiology300k(benchmark::State& state) {
  RadiologyBench& b = radiologyRebuildBench();
  rebuildEachIteration(state, b.engine, b.seq);
}
// One iteration and one repetition are set by hand, so the library does not repeat so long a run
// to settle on a count.
BENCHMARK(BM_RebuildRadiology300k)->Unit(benchmark::kSecond)->Iterations(1)->Repetitions(1);

// The least the same rebuild must write (its tables filled from copies,
// indexes kept) and read (the log's walk, no handler run).
[[maybe_unused]] const bool kRadiologyFloors = registerRebuildFloors(
    "BM_RebuildRadiology300k", benchmark::kSecond,
    {"radiology_requests", "radiology_payments", "radiology_payment_reversals", "radiology_reports",
     "radiology_referrals"},
    [] { return FloorFixture{&radiologyRebuildBench().engine, radiologyRebuildBench().seq}; });

}  // namespace
}  // namespace morvanta::bench
