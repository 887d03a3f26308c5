// A rebuild of the theatre's tables from a log of 300,000 theatre events:
// 20,000 cases, each booked and moved once, with its four checklist stages,
// a start, two anaesthesia records, a use of consumables, an operation note,
// recovery in two steps, the payment of its package and a supply into its
// theatre's store. The events are written straight into the log.
#include <benchmark/benchmark.h>

#include "bench_engine.h"
#include "theatre/theatre_projector.h"

namespace morvanta::bench {
namespace {

// A fixture fills an event log once, and the benchmark hands its engine and last sequence number
// to the rebuild helper. The constructor passes its events through one method that numbers them,
// so the order of the calls is the order of the log. The floor measurements registered at the end
// use the same fixture, so the rebuild and its floors work from the same log. A change to the
// events of a case also touches the time slots, the 300k in the names and the list of tables given
// to the floors.
constexpr int kTheatreCases = 20000;  // 15 events each

struct TheatreBench {
  BenchEngine engine{"BENCH-THEATRE", std::make_unique<TheatreProjector>()};
  std::int64_t seq = 0;

  // Raises seq before logging, so the first event is number 1 and the constructor leaves seq at
  // 300,000, the number of the last event. Events are logged under U-SURG, whoever the payload
  // names in recorded_by.
  void add(const std::string& type, const std::string& aggregateType, const std::string& aggregateId,
           const Json& payload, std::int64_t second) {
    logEvent(*engine.db, ++seq, type, aggregateType, aggregateId, payload, second, "U-SURG");
  }

  TheatreBench() {
    // One array holding one object; Json::array is spelled out because a bare braced list of
    // string-keyed pairs can turn into an object. The use and the supply share these lines, so
    // each case draws 2 of B-1 and then brings 2 into the same store.
    const Json lines = Json::array(
        {{{"batch_id", "B-1"}, {"drug_id", "D-SUT"}, {"batch_number", "L1"}, {"expires_on", "2027-01-01"},
          {"quantity", 2}, {"implant", false}}});
    engine.db->transaction([&] {
      for (int i = 0; i < kTheatreCases; ++i) {
        // Twenty seconds are set aside for each case and the offsets below reach 14, so times rise
        // with the sequence numbers. Case 3 runs from 60 to 74, and case 4 starts at 80.
        const std::int64_t t = std::int64_t{i} * 20;
        const std::string n = std::to_string(i), c = "K-" + n, theatre = "TH-" + std::to_string(i % 6);
        const std::string store = "ST-" + theatre, patient = "P-" + std::to_string(i % 7000);
        add("theatre.case_booked", "theatre_case", c,
            {{"case_id", c}, {"patient_id", patient}, {"visit_id", "V-" + n}, {"procedure_id", "PR-1"},
             {"procedure_name", "Hernia repair"}, {"side", "left"}, {"urgency", "elective"}, {"theatre_id", theatre},
             {"scheduled_for", "2026-04-01T09:00:00Z"}, {"surgeon_id", "U-SURG"},
             {"anaesthesia_planned", "general"}, {"consents_required", Json::array({"surgery", "anaesthesia"})},
             {"charge_id", "CH-" + n}, {"booked_by", "U-SURG"}},
            t);
        add("theatre.case_rescheduled", "theatre_case", c,
            {{"case_id", c}, {"theatre_id", theatre}, {"scheduled_for", "2026-04-02T11:00:00.000Z"},
             {"reason", "List overran"}, {"rescheduled_by", "U-NURSE"}},
            t + 1);
        // Offsets 0 and 1 went to the booking and the move. Each later event takes the next one:
        // the checklists 2 to 5, the start 6, and so on to the supply at 14.
        int k = 2;
        for (const char* stage : {"pre_op", "sign_in", "time_out", "sign_out"}) {
          add("theatre.checklist_recorded", "theatre_case", c,
              {{"checklist_id", "CL-" + n + "-" + stage}, {"case_id", c}, {"stage", stage},
               {"items", {{"consent_signed", true}, {"site_marked", true}}}, {"recorded_by", "U-NURSE"}},
              t + k++);
        }
        add("theatre.case_started", "theatre_case", c,
            {{"case_id", c}, {"started_at", "2026-04-02T11:05:00.000Z"}, {"recorded_by", "U-NURSE"}}, t + k++);
        for (int r = 0; r < 2; ++r) {
          add("theatre.anaesthesia_recorded", "theatre_case", c,
              {{"record_id", "AR-" + n + "-" + std::to_string(r)}, {"case_id", c}, {"anaesthetist_id", "U-ANA"},
               {"asa_grade", 2}, {"technique", "general"},
               {"agents", Json::array({{{"drug", "Propofol"}, {"dose", "150 mg"}}})},
               {"vitals", Json::array({{{"pulse", 80}, {"systolic", 120}, {"diastolic", 80}, {"spo2", 98}}})}},
              t + k++);
        }
        add("theatre.consumables_used", "theatre_case", c,
            {{"usage_id", "CU-" + n}, {"case_id", c}, {"patient_id", patient}, {"store_id", store}, {"lines", lines},
             {"used_by", "U-NURSE"}},
            t + k++);
        add("theatre.operation_noted", "theatre_case", c,
            {{"note_id", "ON-" + n}, {"case_id", c}, {"surgeon_id", "U-SURG"}, {"assistants", Json::array({"Dr Obi"})},
             {"anaesthesia_given", "general"}, {"procedure_performed", "Mesh repair"}, {"findings", "Indirect sac"},
             {"blood_loss_ml", 150}, {"post_op_instructions", "Walk tomorrow"},
             {"ended_at", "2026-04-02T12:10:00.000Z"}, {"extra_charge_ids", Json::array()}},
            t + k++);
        // The same arrival is logged twice, first with no leaving time and then with one. Both
        // arms are wrapped in Json because a bare string literal and nullptr would meet as a char
        // pointer, and the null would not become a JSON null.
        for (const bool left : {false, true}) {
          add("theatre.recovery_recorded", "theatre_case", c,
              {{"case_id", c}, {"arrived_at", "2026-04-02T12:15:00.000Z"},
               {"left_at", left ? Json("2026-04-02T13:00:00.000Z") : Json(nullptr)}, {"condition", "Awake"},
               {"destination", "ward"}, {"recorded_by", "U-NURSE"}},
              t + k++);
        }
        // The payload names no case: the payment is tied to it only through the charge id given at
        // booking.
        add("theatre.payment_recorded", "receipt", "RC-" + n,
            {{"receipt_id", "RC-" + n}, {"receipt_number", "MVH-R-" + n},
             {"allocations", Json::array({{{"charge_id", "CH-" + n}, {"amount_kobo", 25000000}}})}},
            t + k++);
        add("theatre.supplies_moved", "theatre_store", store,
            {{"transfer_id", "TR-" + n}, {"store_id", store}, {"direction", "in"}, {"lines", lines},
             {"moved_by", "U-PHARM"}},
            t + k++);
      }
    });
  }
};

// Built on the first call and kept until exit. The floors reach it through a lambda, so
// registering them at start-up does not fill the log.
TheatreBench& theatreRebuildBench() {
  static TheatreBench b;
  return b;
}

void BM_RebuildTheatre300k(benchmark::State& state) {
  TheatreBench& b = theatreRebuildBench();
  rebuildEachIteration(state, b.engine, b.seq);
}
// One rebuild per repetition, rather than a count chosen by the library, so the spread comes from
// three runs.
BENCHMARK(BM_RebuildTheatre300k)->Unit(benchmark::kSecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);

// The least the same rebuild must write (its tables filled from copies,
// indexes kept) and read (the log's walk, no handler run).
[[maybe_unused]] const bool kTheatreFloors = registerRebuildFloors(
    "BM_RebuildTheatre300k", benchmark::kSecond,
    {"theatre_cases", "theatre_case_moves", "theatre_checklists", "anaesthesia_records", "operation_notes",
     "theatre_consumables", "theatre_recoveries", "theatre_supplies", "theatre_payments",
     "theatre_payment_reversals"},
    [] { return FloorFixture{&theatreRebuildBench().engine, theatreRebuildBench().seq}; });

}  // namespace
}  // namespace morvanta::bench
