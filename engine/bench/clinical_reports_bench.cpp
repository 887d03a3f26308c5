// The monthly summary over a log of 1,000,000 events, 40,000 of them in the
// month, and the weekly notifiable-disease count over the same log: both run
// on demand from the reports screen. 20,000 patients carry dates of birth;
// ten conditions are in use.
#include <benchmark/benchmark.h>

#include <chrono>

#include "bench_event_rows.h"
#include "bench_patients.h"
#include "bench_reports.h"

namespace morvanta::bench {
namespace {

// Times two reports over one shared log, filled once and read by both benchmarks. The event method
// turns an index into a type and payload by remainders alone, so the log is the same on each run.
// The fill method gives those events their times, writes them in batches and adds the patients and
// the notifiable conditions. Each benchmark then passes a report id and date range to
// clinicalReportEachIteration, which runs the report through the rig's reports member.
constexpr int kClinicalLogEvents = 1000000;
constexpr int kClinicalMonthEvents = 40000;
constexpr int kClinicalPatients = 20000;
// Lies after the end of April, so both date ranges queried below are already complete at the rig's
// clock.
const Instant kClinicalNow = parseTime("2026-05-02T12:00:00Z");

struct ClinicalReportBench : ReportRig {
  ClinicalReportBench() : ReportRig("BENCH-CLINICAL", kClinicalNow) {}

  // Of every 100 events: 45 visits opened, 20 notes with a diagnosis, 5
  // problems, 6 doses, 3 deliveries of twins, 3 discharges with a summary, 2
  // admissions, 1 notification, 1 death certified, the rest queue events.
  static std::pair<std::string, Json> event(int i) {
    static const char* const kCodes[] = {"A00.1", "B50.9", "J06.9", "A09", "B05", "I10", "A01.0", "E11"};
    static const char* const kVaccines[] = {"BCG", "OPV", "PENTA", "PCV", "MEASLES", "YF"};
    // 20,000 divides by 100 and by 8, so a patient keeps the same kind of event and the same code
    // throughout: P-45 has notes with I10 each time. The month's 40,000 events reach each patient
    // twice.
    const std::string patient = "P-" + std::to_string(i % kClinicalPatients);
    const std::string code = kCodes[i % 8];
    const int k = i % 100;
    if (k < 45) return {"visit.opened", {{"visit_id", "V-" + std::to_string(i)}, {"patient_id", patient}, {"type", k == 0 ? "admission" : "outpatient"}}};
    if (k < 65) return {"clinical.note_written", {{"patient_id", patient}, {"diagnoses", Json::array({{{"icd10_code", code}}})}}};
    if (k < 70) return {"clinical.problem_added", {{"patient_id", patient}, {"icd10_code", code}}};
    // The six values of k are consecutive, so each hundred gives every vaccine once: i = 70 picks
    // MEASLES, 71 YF, 72 BCG, and so on to 75 with PCV.
    if (k < 76) return {"immunisation.dose_given", {{"patient_id", patient}, {"vaccine_code", kVaccines[i % 6]}}};
    if (k < 79) {
      const Json baby = {{"outcome", "live"}, {"weight_g", 2400 + i % 300}};
      return {"maternity.delivered", {{"pregnancy_id", "PG-" + std::to_string(i / 2)}, {"patient_id", patient},
                                      {"mode", "svd"}, {"babies", Json::array({baby, baby})}}};
    }
    if (k < 82) return {"admission.discharged", {{"patient_id", patient}, {"outcome", "recovered"},
                                                 {"summary", {{"diagnoses", Json::array({{{"icd10_code", code}}})}}}}};
    if (k < 84) return {"admission.admitted", {{"patient_id", patient}}};
    if (k < 85) return {"idsr.case_notified", {{"patient_id", patient}, {"condition_code", "C" + std::to_string(i % 10)}}};
    if (k < 86) return {"register.death_certified", {{"certificate_id", "DC-" + std::to_string(i)}, {"patient_id", patient}, {"pregnancy", "not_applicable"}}};
    return {"queue.entered", {{"patient_id", patient}}};
  }

  // The month's 40,000 fall in April 2026, 64 seconds apart; the rest over
  // 2025, 33 seconds apart.
  void fill() {
    insertPatients(*engine.db, kClinicalPatients);
    Statement condition = engine.db->prepare(
        "INSERT INTO notifiable_conditions (condition_id, code, name, icd10_codes, reporting, active, updated_at) "
        "VALUES (?, ?, ?, ?, ?, 1, '2026-01-01T00:00:00.000Z')");
    // The first five entries each equal or begin a code in kCodes, such as A00 for A00.1. The
    // other five begin none of them, and J06.9, I10 and E11 have no entry here, so the diagnoses
    // include both listed and unlisted codes.
    static const char* const kListed[] = {"[\"A00\"]", "[\"B50\"]", "[\"B05\"]", "[\"A01.0\"]", "[\"A09\"]",
                                          "[\"A20\"]", "[\"A80\"]", "[\"A39\"]", "[\"A98\"]", "[\"A82\"]"};
    for (int c = 0; c < 10; ++c) {
      condition.bindAll("NC-" + std::to_string(c), "C" + std::to_string(c), "Condition " + std::to_string(c),
                        kListed[c], c < 4 ? "immediate" : "weekly");
      condition.run();
      condition.reset();
    }
    const Instant month = parseTime("2026-04-01T00:00:00Z"), before = parseTime("2025-01-01T00:00:00Z");
    std::vector<EventRow> batch;
    for (int i = 0; i < kClinicalLogEvents; ++i) {
      const bool inMonth = i < kClinicalMonthEvents;
      // The last April event comes 39,999 * 64 seconds in, at 15:05:36 UTC on the 30th, so the
      // month holds them all; a spacing of 65 seconds would still fit, 66 would not. The older
      // events end on 2 January 2026, clear of April. April's rows are written first, so position
      // in the log does not follow time.
      const Instant at = inMonth ? month + std::chrono::seconds(64 * i)
                                 : before + std::chrono::seconds(33 * (i - kClinicalMonthEvents));
      auto [type, payload] = event(i);
      EventRow r = loggedEventRow(i, type, "probe", "A-" + std::to_string(i), payload, at);
      batch.push_back(std::move(r));
      if (batch.size() == 10000) {
        EventStoreRows::insertAll(*engine.db, batch);
        batch.clear();
      }
    }
    // Writes what is left of an incomplete batch. With 1,000,000 events the last full batch has
    // just been written and this one is empty, but a total that is not a multiple of 10,000 needs
    // the call.
    EventStoreRows::insertAll(*engine.db, batch);
  }
};

ClinicalReportBench& clinicalReportBench() {
  static ClinicalReportBench b;
  // The initialiser of a local static runs once, so the log is filled a single time however often
  // this is called. If the fill throws, the static stays uninitialised and the next call tries
  // again. The lambdas need no capture because b is itself static.
  static const bool filled = [] {
    b.engine.db->transaction([] { b.fill(); });
    return true;
  }();
  (void)filled;
  return b;
}

void clinicalReportEachIteration(benchmark::State& state, const char* id, const ReportQuery& query) {
  ClinicalReportBench& b = clinicalReportBench();
  std::size_t rows = 0;
  for (auto _ : state) {
    const ReportResult r = b.reports.run(id, query);
    // Kept outside the loop so that the counter can report the last run's row count after timing
    // ends.
    rows = r.rows().size();
    benchmark::DoNotOptimize(r.figures.data());
  }
  state.counters["rows"] = static_cast<double>(rows);
  state.counters["log_events"] = kClinicalLogEvents;
}

void BM_ReportNhmisMonthOver1M(benchmark::State& state) {
  clinicalReportEachIteration(state, "nhmis-monthly-summary", ReportQuery{"2026-04-01", "2026-04-30"});
}
BENCHMARK(BM_ReportNhmisMonthOver1M)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_ReportIdsrWeekOver1M(benchmark::State& state) {
  // Monday to Sunday. At 64 seconds apart a day holds 1,350 events, so the week covers about 9,450
  // of the million.
  clinicalReportEachIteration(state, "idsr-weekly-summary", ReportQuery{"2026-04-06", "2026-04-12"});
}
BENCHMARK(BM_ReportIdsrWeekOver1M)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
}  // namespace morvanta::bench
