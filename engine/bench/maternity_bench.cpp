// A rebuild of maternity's tables from a log of 200,000 maternity events:
// 10,000 pregnancies, each booked, with eight antenatal contacts, six
// partograph entries, a delivery of one baby, three postnatal contacts and
// the closing. The events are written straight into the log.
#include <benchmark/benchmark.h>

#include "bench_engine.h"
#include "maternity/maternity_projector.h"

namespace morvanta::bench {
namespace {

constexpr int kPregnancies = 10000;  // 20 events each

struct MaternityBench {
  BenchEngine engine{"BENCH-MATERNITY", std::make_unique<MaternityProjector>()};
  std::int64_t seq = 0;

  void add(const std::string& type, const std::string& pregnancy, const Json& payload, std::int64_t second) {
    logEvent(*engine.db, ++seq, type, "pregnancy", pregnancy, payload, second, "U-MID");
  }

  MaternityBench() {
    engine.db->transaction([&] {
      for (int i = 0; i < kPregnancies; ++i) {
        const std::int64_t t = std::int64_t{i} * 20;
        const std::string n = std::to_string(i), pg = "PG-" + n, patient = "P-" + n;
        add("maternity.pregnancy_booked", pg,
            {{"pregnancy_id", pg}, {"patient_id", patient}, {"visit_id", "V-" + n}, {"lmp", "2026-01-01"},
             {"edd", "2026-10-08"}, {"edd_source", "lmp"}, {"gravida", 2}, {"para", 1}, {"abortions", 0},
             {"living_children", 1}, {"blood_group", "O+"}, {"genotype", "AA"}, {"hiv_status", "negative"},
             {"hbsag_status", "negative"}, {"height_cm", 162}, {"risks", Json::array({"previous_caesarean"})},
             {"risk_note", nullptr}, {"charge_id", "CH-" + n}, {"booked_by", "U-MID"}},
            t);
        int k = 1;
        for (int c = 0; c < 8; ++c) {
          add("maternity.antenatal_visit_recorded", pg,
              {{"contact_id", "AC-" + n + "-" + std::to_string(c)}, {"pregnancy_id", pg}, {"patient_id", patient},
               {"visit_id", nullptr}, {"gestation_weeks", 12 + 3 * c}, {"weight_g", 68000 + 500 * c},
               {"systolic", 120}, {"diastolic", 80}, {"fundal_height_cm", 12 + 3 * c}, {"fetal_heart_rate", 140},
               {"presentation", "cephalic"}, {"oedema", false}, {"urine_protein", "nil"}, {"urine_glucose", "nil"},
               {"haemoglobin", "11.2"}, {"complaints", nullptr},
               {"risks", c == 4 ? Json::array({"anaemia"}) : Json::array()}, {"plan", "Routine"},
               {"next_contact_on", "2026-0" + std::to_string(3 + c % 6) + "-15"}, {"recorded_by", "U-MID"}},
              t + k++);
        }
        for (int e = 0; e < 6; ++e) {
          add("maternity.partograph_recorded", pg,
              {{"entry_id", "PE-" + n + "-" + std::to_string(e)}, {"pregnancy_id", pg}, {"patient_id", patient},
               {"admission_id", nullptr}, {"at", "2026-10-01T0" + std::to_string(e) + ":00:00.000Z"},
               {"cervix_cm", 4 + e}, {"descent_fifths", 4 - e / 2}, {"contractions_per_10", 3},
               {"contraction_seconds", 40}, {"fetal_heart_rate", 138}, {"liquor", "clear"}, {"moulding", 0},
               {"pulse", 84}, {"systolic", 118}, {"diastolic", 76}, {"temperature_tenths", 370},
               {"oxytocin", nullptr}, {"drugs", nullptr}, {"active_since", "2026-10-01T00:00:00.000Z"},
               {"alert_crossed", false}, {"action_crossed", false}, {"recorded_by", "U-MID"}},
              t + k++);
        }
        add("maternity.delivered", pg,
            {{"delivery_id", "D-" + n}, {"pregnancy_id", pg}, {"patient_id", patient}, {"admission_id", nullptr},
             {"delivered_at", "2026-10-01T06:30:00.000Z"}, {"mode", "svd"},
             {"babies", Json::array({{{"baby_patient_id", "P-B" + n}, {"sex", "female"}, {"weight_g", 3200},
                                      {"apgar_1", 8}, {"apgar_5", 9}, {"outcome", "live"},
                                      {"resuscitated", false}}})},
             {"placenta", "complete"}, {"blood_loss_ml", 300}, {"perineum", "intact"},
             {"complications", Json::array()}, {"complication_note", nullptr}, {"charge_id", "CH-D" + n},
             {"attended_by", Json::array({"U-MID"})}, {"recorded_by", "U-MID"}},
            t + k++);
        for (int c = 0; c < 3; ++c) {
          add("maternity.postnatal_visit_recorded", pg,
              {{"contact_id", "PN-" + n + "-" + std::to_string(c)}, {"pregnancy_id", pg}, {"patient_id", patient},
               {"visit_id", nullptr}, {"days_after", c * 3}, {"systolic", 116}, {"diastolic", 74},
               {"temperature_tenths", 368}, {"uterus", "involuting"}, {"lochia", "normal"},
               {"perineum_or_wound", nullptr}, {"breastfeeding", "exclusive"}, {"family_planning", nullptr},
               {"baby_weight_g", 3200 + 50 * c}, {"baby_notes", nullptr}, {"notes", nullptr},
               {"next_contact_on", c < 2 ? Json("2026-10-2" + std::to_string(c)) : Json(nullptr)},
               {"recorded_by", "U-MID"}},
              t + k++);
        }
        add("maternity.pregnancy_closed", pg,
            {{"pregnancy_id", pg}, {"patient_id", patient}, {"reason", "postnatal_complete"}, {"note", nullptr},
             {"closed_by", "U-MID"}},
            t + k++);
      }
    });
  }
};

void BM_RebuildMaternity200k(benchmark::State& state) {
  static MaternityBench b;
  rebuildEachIteration(state, b.engine, b.seq);
}
BENCHMARK(BM_RebuildMaternity200k)->Unit(benchmark::kSecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);

}  // namespace
}  // namespace morvanta::bench
