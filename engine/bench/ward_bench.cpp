// A rebuild of the wards' tables from a log of 200,000 ward events: 12,500
// stays, each admitted, moved once, charged five nights, with a deposit,
// two nursing notes, two fluid entries and two doses, discharged and
// cleared. The events are written straight into the log.
#include <benchmark/benchmark.h>

#include "bench_engine.h"
#include "wards/ward_projector.h"

namespace morvanta::bench {
namespace {

// One deposit, one admission, one transfer, five nights, two notes, two fluid entries, two doses,
// one discharge and one clearing make the 16, and 12,500 times 16 gives the 200,000 events. Adding
// an event to the loop changes that total, and the benchmark's name with it.
constexpr int kStays = 12500;  // 16 events each

struct WardBench {
  BenchEngine engine{"BENCH-WARDS", std::make_unique<WardProjector>()};
  // The last sequence number given out. It starts from 0 and rises by one with each event, so
  // after seeding it is also the number of events handed to the rebuild.
  std::int64_t seq = 0;

  // The aggregate type is passed in because the event's prefix does not give it:
  // nursing.note_written belongs to an admission, and admission.deposit_paid to a deposit.
  void add(const std::string& type, const std::string& aggregateType, const std::string& aggregateId,
           const Json& payload, std::int64_t second) {
    logEvent(*engine.db, ++seq, type, aggregateType, aggregateId, payload, second, "U-NUR");
  }

  WardBench() {
    engine.db->transaction([&] {
      for (int i = 0; i < kStays; ++i) {
        // Stays begin 20 seconds apart and their last event falls at t + 16, so one stay's events
        // end before the next one's start.
        const std::int64_t t = std::int64_t{i} * 20;
        const std::string n = std::to_string(i), a = "A-" + n, patient = "P-" + std::to_string(i % 5000);
        // 240 is a multiple of 12, so a bed number stays in one ward: stays 10 and 250 both get
        // bed B-10 in ward W-10. Change one count and the other must still divide evenly.
        const std::string ward = "W-" + std::to_string(i % 12), bed = "B-" + std::to_string(i % 240);
        // Logged before the admission, whose payload names this deposit by its id.
        add("admission.deposit_paid", "deposit", "DEP-" + n,
            {{"deposit_id", "DEP-" + n}, {"patient_id", patient}, {"ward_id", ward}, {"amount_kobo", 5000000},
             {"receipt_id", "RC-" + n}, {"receipt_number", "MVH-R-" + n}, {"taken_by", "U-CASH"}},
            t);
        add("admission.admitted", "admission", a,
            {{"admission_id", a}, {"admission_number", "MVH-ADM-" + n}, {"visit_id", "V-" + n},
             {"patient_id", patient}, {"ward_id", ward}, {"bed_id", bed}, {"reason", "Observation"},
             {"covered", false}, {"deposit_kobo", 5000000}, {"deposit_id", "DEP-" + n}, {"admitted_by", "U-NUR"}},
            t + 1);
        add("admission.transferred", "admission", a,
            {{"admission_id", a}, {"from_ward_id", ward}, {"from_bed_id", bed}, {"to_ward_id", ward},
             {"to_bed_id", bed + "-2"}, {"reason", "Nearer the station"}, {"transferred_by", "U-NUR"}},
            t + 2);
        for (int k = 0; k < 5; ++k) {
          // The night's date is built with a fixed leading zero, which holds for up to nine
          // nights. Stays share the same five dates, 1 to 5 March, whatever their event times.
          add("admission.bed_night_charged", "admission", a,
              {{"admission_id", a}, {"patient_id", patient}, {"night", "2026-03-0" + std::to_string(k + 1)},
               {"kind", "midnight"}, {"ward_id", ward}, {"bed_id", bed}, {"charge_id", "CH-" + n + "-" + std::to_string(k)},
               {"service_id", "S-BED"}, {"price_kobo", 500000}, {"hub_epoch", 1}},
              t + 3 + k);
        }
        for (int k = 0; k < 2; ++k) {
          add("nursing.note_written", "admission", a,
              {{"note_id", "N-" + n + "-" + std::to_string(k)}, {"admission_id", a}, {"patient_id", patient},
               {"kind", "note"}, {"shift", "night"}, {"text", "Comfortable overnight"}, {"written_by", "U-NUR"}},
              t + 8 + k);
        }
        // Fluids and doses alternate in the log, while their times are t + 11, t + 13, t + 12 and
        // t + 14. Sequence order and time order therefore differ here.
        for (int k = 0; k < 2; ++k) {
          const std::string id = n + "-" + std::to_string(k);
          add("nursing.fluid_recorded", "admission", a,
              {{"entry_id", "F-" + id}, {"admission_id", a}, {"patient_id", patient}, {"direction", "intake"},
               {"route", "oral"}, {"volume_ml", 250}, {"recorded_by", "U-NUR"}},
              t + 11 + k);
          add("nursing.dose_given", "admission", a,
              {{"administration_id", "DG-" + id}, {"admission_id", a}, {"patient_id", patient},
               {"prescription_id", "RX-" + n}, {"given", true}, {"dose", "500 mg"}, {"given_by", "U-NUR"}},
              t + 13 + k);
        }
        add("admission.discharged", "admission", a,
            {{"admission_id", a}, {"visit_id", "V-" + n}, {"patient_id", patient}, {"outcome", "home"},
             {"summary", {{"diagnoses", Json::array()}, {"treatment", "Rest"}}}, {"discharged_by", "U-DOC"}},
            t + 15);
        add("admission.cleared", "admission", a,
            {{"admission_id", a}, {"patient_id", patient}, {"balance_kobo", 0}, {"cleared_by", "U-CASH"}}, t + 16);
      }
    });
  }
};

void BM_RebuildWards200k(benchmark::State& state) {
  // Static, so the log is written once, before the first rebuild is timed, and the three
  // repetitions replay the same events.
  static WardBench b;
  rebuildEachIteration(state, b.engine, b.seq);
}
BENCHMARK(BM_RebuildWards200k)->Unit(benchmark::kSecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);

}  // namespace
}  // namespace morvanta::bench
