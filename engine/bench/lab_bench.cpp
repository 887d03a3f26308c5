// A rebuild of the laboratory's tables from a log of 1,000,000 laboratory
// events: 200,000 requests ordered two at a time, each pair paid on one
// receipt and collected in one specimen, then per request the start of work,
// the result (every tenth critical) and its release. The events are written
// straight into the log.
#include <benchmark/benchmark.h>

#include "bench_engine.h"
#include "lab/lab_projector.h"

namespace morvanta::bench {
namespace {

struct LabBench {
  BenchEngine engine;
  std::int64_t seq = 0;

  void add(const std::string& type, const std::string& aggregateType, const std::string& aggregateId,
           const Json& payload, std::int64_t second) {
    logEvent(*engine.db, ++seq, "lab." + type, aggregateType, aggregateId, payload, second, "U-SCI");
  }

  explicit LabBench(int requests)
      : engine("BENCH-LAB-" + std::to_string(requests), std::make_unique<LabProjector>()) {
    engine.db->transaction([&] {
      for (int pair = 0; pair < requests / 2; ++pair) {
        const std::int64_t t = std::int64_t{pair} * 20;
        const std::string patient = "P-" + std::to_string(pair % 20000);
        const std::string specimen = "S-" + std::to_string(pair), receipt = "RC-" + std::to_string(pair);
        const std::string requests[2] = {"R-" + std::to_string(2 * pair), "R-" + std::to_string(2 * pair + 1)};
        for (const auto& r : requests) {
          add("requested", "lab_request", r,
              {{"request_id", r}, {"visit_id", "V-" + std::to_string(pair)}, {"patient_id", patient},
               {"test_id", "T-FBC"}, {"test", "Full blood count"}, {"service_id", "SVC-FBC"}, {"urgency", "routine"},
               {"charge_id", "CH-" + r}, {"amount_kobo", 250000}, {"pay_before", true}, {"covered", false},
               {"tariff_schedule_id", "SCH-SELF"}, {"requested_by", "U-DOC"}},
              t);
        }
        add("payment_recorded", "receipt", receipt,
            {{"receipt_id", receipt}, {"receipt_number", "MVH-R-" + std::to_string(pair)},
             {"allocations", Json::array({{{"charge_id", "CH-" + requests[0]}, {"amount_kobo", 250000}},
                                          {{"charge_id", "CH-" + requests[1]}, {"amount_kobo", 250000}}})}},
            t + 2);
        add("specimen_collected", "lab_specimen", specimen,
            {{"specimen_id", specimen}, {"accession_number", "MVH-L-" + std::to_string(pair)},
             {"patient_id", patient}, {"specimen", "blood"}, {"container", "EDTA"}, {"collected_by", "U-SCI"},
             {"request_ids", {requests[0], requests[1]}}},
            t + 4);
        for (int i = 0; i < 2; ++i) {
          const std::string& r = requests[i];
          const bool critical = (2 * pair + i) % 10 == 0;
          add("work_started", "lab_request", r, {{"request_id", r}, {"started_by", "U-SCI"}}, t + 6);
          add("result_entered", "lab_request", r,
              {{"request_id", r}, {"result_id", "X-" + r}, {"specimen_id", specimen},
               {"lines", Json::array({{{"component_id", "hb"}, {"value", critical ? "5.1" : "13.2"},
                                       {"flag", critical ? "critical_low" : "normal"}},
                                      {{"component_id", "wbc"}, {"value", "6.4"}, {"flag", "normal"}}})},
               {"attachments", Json::array()}, {"method", "analyser"}, {"entered_by", "U-SCI"}},
              t + 10);
          add("result_released", "lab_request", r,
              {{"request_id", r}, {"result_id", "X-" + r}, {"critical", critical}, {"released_by", "U-PATH"}},
              t + 14);
        }
      }
    });
  }
};

LabBench& labRebuildBench() {
  static LabBench b(200000);
  return b;
}

void BM_RebuildLab1M(benchmark::State& state) {
  LabBench& b = labRebuildBench();
  rebuildEachIteration(state, b.engine, b.seq);
}
BENCHMARK(BM_RebuildLab1M)->Unit(benchmark::kSecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);

// The least the same rebuild must write (its tables filled from copies,
// indexes kept) and read (the log's walk, no handler run).
[[maybe_unused]] const bool kLabFloors = registerRebuildFloors(
    "BM_RebuildLab1M", benchmark::kSecond,
    {"lab_requests", "lab_payments", "lab_payment_reversals", "lab_specimens", "lab_specimen_requests", "lab_results",
     "lab_referrals"},
    [] { return FloorFixture{&labRebuildBench().engine, labRebuildBench().seq}; });

// The same log at a tenth of the size, for quick comparisons.
void BM_RebuildLab100k(benchmark::State& state) {
  static LabBench b(20000);
  rebuildEachIteration(state, b.engine, b.seq);
}
BENCHMARK(BM_RebuildLab100k)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);

}  // namespace
}  // namespace morvanta::bench
