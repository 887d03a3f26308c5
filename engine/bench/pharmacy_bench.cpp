// A rebuild of the pharmacy's tables from a log of 300,000 events: 60,000
// prescriptions, each issued, priced, paid and dispensed from two batches,
// with per prescription a delivery or a transfer of stock besides. The
// events are written straight into the log.
#include <benchmark/benchmark.h>

#include "bench_engine.h"
#include "pharmacy/pharmacy_projector.h"

namespace morvanta::bench {
namespace {

// Writes a pharmacy's event log once and times the projector rebuilding its tables from it. Each
// pass of the constructor's loop adds five events for one prescription, in the order they would
// happen, and the events are tied together by ids made from the loop's number. The running
// sequence number ends as the count of events, which the rebuild and the floor measurements are
// both given along with the engine.
constexpr int kPharmacyPrescriptions = 60000;

struct PharmacyBench {
  BenchEngine engine{"BENCH-PHARMACY", std::make_unique<PharmacyProjector>()};
  std::int64_t seq = 0;

  void add(const std::string& type, const std::string& aggregateType, const std::string& aggregateId,
           const Json& payload, std::int64_t second) {
    // Raised before use, so the log starts at 1 and seq equals the number of events written so
    // far: 300,000 at the end.
    logEvent(*engine.db, ++seq, type, aggregateType, aggregateId, payload, second, "U-PH");
  }

  // The line shape that dispenses and transfers share. Goods receipts build their own, since they
  // also carry batch number, expiry and cost.
  static Json line(const std::string& batch, const std::string& drug, int quantity) {
    return {{"batch_id", batch}, {"drug_id", drug}, {"quantity", quantity}};
  }

  PharmacyBench() {
    engine.db->transaction([&] {
      for (int i = 0; i < kPharmacyPrescriptions; ++i) {
        // Ten seconds for each prescription leave room for its five events at t to t + 4, so times
        // rise with the sequence and prescriptions do not overlap.
        const std::int64_t t = std::int64_t{i} * 10;
        const std::string n = std::to_string(i), rx = "RX-" + n, charge = "CH-" + n;
        const std::string drug = "DR-" + std::to_string(i % 500);
        // The second batch wraps round: i = 1999 draws on B-1999 and B-0.
        const std::string batchA = "B-" + std::to_string(i % 2000), batchB = "B-" + std::to_string((i + 1) % 2000);
        add("prescription.issued", "prescription", rx,
            {{"prescription_id", rx}, {"visit_id", "V-" + n}, {"patient_id", "P-" + std::to_string(i % 20000)},
             {"drug_id", drug}, {"drug", "Amoxicillin 500 mg"}, {"dose", "500 mg"}, {"frequency", "tds"},
             {"route", "oral"}, {"duration_days", 5}, {"quantity", 15}, {"prescribed_by", "U-DOC"}},
            t);
        // This event brings in the charge id. The payment below names only the charge and not the
        // prescription, so pricing has to come first for the two to be linked.
        add("dispense.priced", "prescription", rx,
            {{"prescription_id", rx}, {"drug_id", drug}, {"quantity", 15}, {"unit_price_kobo", 2000},
             {"charge_id", charge}},
            t + 1);
        // 30,000 kobo is the whole price: 15 units at 2,000 each.
        add("dispense.payment_recorded", "receipt", "RC-" + n,
            {{"receipt_id", "RC-" + n}, {"receipt_number", "MVH-R-" + n},
             {"allocations", Json::array({{{"charge_id", charge}, {"amount_kobo", 30000}}})}},
            t + 2);
        // The two lines, 10 and 5, add up to the 15 dispensed, so a single dispense touches two
        // batches.
        add("dispense.recorded", "dispense", "D-" + n,
            {{"dispense_id", "D-" + n}, {"prescription_id", rx}, {"patient_id", "P-1"}, {"drug_id", drug},
             {"store_id", "ST-DISP"}, {"quantity", 15}, {"charge_id", charge},
             {"lines", Json::array({line(batchA, drug, 10), line(batchB, drug, 5)})}},
            t + 3);
        // Even numbers bring a delivery of 100 into the main store, odd ones move 30 from there to
        // the dispensary, which makes 30,000 events of each kind.
        if (i % 2 == 0) {
          add("stock.received", "goods_receipt", "G-" + n,
              {{"receipt_id", "G-" + n}, {"store_id", "ST-MAIN"}, {"supplier_id", "SUP-1"},
               {"lines", Json::array({{{"batch_id", batchA}, {"drug_id", drug}, {"batch_number", "N-" + n},
                                       {"expires_on", "2027-06-30"}, {"quantity", 100}, {"unit_cost_kobo", 900}}})}},
              t + 4);
        } else {
          add("stock.transferred", "stock_transfer", "T-" + n,
              {{"transfer_id", "T-" + n}, {"from_store_id", "ST-MAIN"}, {"to_store_id", "ST-DISP"},
               {"lines", Json::array({line(batchA, drug, 30)})}},
              t + 4);
        }
      }
    });
  }
};

// Shared with the floor measurements below, so that they are taken on the very log the rebuild
// reads.
PharmacyBench& pharmacyRebuildBench() {
  static PharmacyBench b;
  return b;
}

void BM_RebuildPharmacy300k(benchmark::State& state) {
  PharmacyBench& b = pharmacyRebuildBench();
  rebuildEachIteration(state, b.engine, b.seq);
}
// One rebuild to a repetition, as a single pass over the log is long enough to time; three
// repetitions give the aggregates.
BENCHMARK(BM_RebuildPharmacy300k)->Unit(benchmark::kSecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);

// The least the same rebuild must write (its tables filled from copies,
// indexes kept) and read (the log's walk, no handler run).
[[maybe_unused]] const bool kPharmacyFloors = registerRebuildFloors(
    "BM_RebuildPharmacy300k", benchmark::kSecond,
    {"prescriptions", "pharmacy_payments", "pharmacy_payment_reversals", "stock_batches", "stock_movements",
     "dispenses", "stock_documents", "stock_counts", "stock_count_lines"},
    [] { return FloorFixture{&pharmacyRebuildBench().engine, pharmacyRebuildBench().seq}; });

}  // namespace
}  // namespace morvanta::bench
