// A rebuild of the statutory registers over 200,000 register events of a
// large facility's years: birth notifications each with a certificate (a
// tenth recorded twice), death certificates with their cause lines, IDSR
// cases and set-asides, and weekly and monthly returns.
#include <benchmark/benchmark.h>

#include "bench_engine.h"
#include "registers/registers_projector.h"

namespace morvanta::bench {
namespace {

constexpr int kRegisterEvents = 200000;

struct RegistersRebuildBench {
  BenchEngine engine{"BENCH-REGISTERS", std::make_unique<RegistersProjector>()};
  std::int64_t seq = 0;

  RegistersRebuildBench() {
    const Json causes =
        Json::array({{{"line", "a"}, {"icd10_code", "A41.9"}, {"term", "Sepsis"}, {"interval", "2 days"}},
                     {{"line", "b"}, {"icd10_code", "J18.9"}, {"term", nullptr}, {"interval", nullptr}},
                     {{"line", "ii"}, {"icd10_code", "E11.9"}, {"term", nullptr}, {"interval", nullptr}}});
    engine.db->transaction([&] {
      for (int i = 0; seq < kRegisterEvents; ++i) {
        const std::string n = std::to_string(i);
        const std::string patient = "P-" + std::to_string(i % 40000);
        const std::int64_t t = std::int64_t{i} * 150;
        switch (i % 10) {
          case 0:
          case 1:
          case 2:
            logEvent(*engine.db, ++seq, "register.birth_notified", "register", "BN-" + n,
                     {{"notification_id", "BN-" + n}, {"delivery_id", "DL-" + n}, {"baby_patient_id", "P-B" + n},
                      {"child_names", "Chidi Obi"}, {"father_name", "Obi Eze"}, {"father_occupation", "Trader"},
                      {"informant_name", "Ngozi Eze"}, {"informant_relationship", "mother"},
                      {"informant_phone", "+2348030000001"}, {"notified_by", "U-MID"}},
                     t);
            for (int c = 0; c < (i % 30 == 0 ? 2 : 1); ++c) {
              logEvent(*engine.db, ++seq, "register.birth_certificate_issued", "register", "BN-" + n,
                       {{"notification_id", "BN-" + n}, {"baby_patient_id", "P-B" + n},
                        {"certificate_number", "LAG/" + n + "/" + std::to_string(c)}, {"issued_on", "2026-03-02"},
                        {"recorded_by", "U-REC"}},
                       t + 60 + c);
            }
            break;
          case 3:
            logEvent(*engine.db, ++seq, "register.death_certified", "register", "DC-" + n,
                     {{"certificate_id", "DC-" + n}, {"patient_id", patient}, {"died_at", "2026-03-01T21:10:00.000Z"},
                      {"place", "ward"}, {"admission_id", "AD-" + n}, {"causes", causes}, {"manner", "natural"},
                      {"pregnancy", "not_applicable"}, {"mccd_number", "MCCD-" + n}, {"certified_by", "U-DOC"}},
                     t);
            break;
          case 4:
          case 5:
          case 6:
            logEvent(*engine.db, ++seq, "idsr.case_notified", "idsr", "IC-" + n,
                     {{"case_id", "IC-" + n}, {"patient_id", patient}, {"condition_code", "MALARIA"},
                      {"icd10_code", "B54"}, {"source_event_id", "EV-" + n}, {"onset_on", "2026-02-27"},
                      {"notified_to", "LGA DSNO"}, {"method", "sms"}, {"note", "Confirmed by RDT"},
                      {"notified_by", "U-DOC"}},
                     t);
            break;
          case 7:
          case 8:
            logEvent(*engine.db, ++seq, "idsr.case_set_aside", "patient", patient,
                     {{"patient_id", patient}, {"condition_code", "MEASLES"}, {"icd10_code", "B05.9"},
                      {"source_event_id", "EV-" + n}, {"reason", "already_notified"}, {"set_aside_by", "U-DOC"}},
                     t);
            break;
          default:
            logEvent(*engine.db, ++seq, "register.report_submitted", "register", "RS-" + n,
                     {{"submission_id", "RS-" + n}, {"report", "idsr_weekly"}, {"period", "2026-W09"},
                      {"reference", "DHIS2 upload"}, {"submitted_by", "U-REC"}},
                     t);
        }
      }
    });
  }
};

void BM_RebuildRegisters200k(benchmark::State& state) {
  static RegistersRebuildBench b;
  rebuildEachIteration(state, b.engine, b.seq);
}
BENCHMARK(BM_RebuildRegisters200k)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

}  // namespace
}  // namespace morvanta::bench
