// The IDSR task list, as every registers reload and dashboard refresh reads
// it, over 100,000 notes, 30,000 problems and 5,000 discharged admissions
// with two immediate conditions; one diagnosis in fifty falls under one.
//
// The birth register at a year's 2,000 deliveries and at 20,000, and the
// death register at a year's 300 deaths and at 2,000, as every registers
// reload reads them: most babies and mothers registered, four babies in five
// notified and three in five certified (a tenth twice); two deaths in three
// on a ward among ten times as many discharges home, three in four certified.
//
// A rebuild of the statutory registers over 200,000 register events of a
// large facility's years: birth notifications each with a certificate (a
// tenth recorded twice), death certificates with their cause lines, IDSR
// cases and set-asides, and weekly and monthly returns.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>

#include "bench_clinical.h"
#include "bench_engine.h"
#include "bench_births.h"
#include "bench_patients.h"
#include "clinical/diagnosis_codes.h"
#include "control_plane/control_plane.h"
#include "host/engine_projectors.h"
#include "registers/register_service.h"
#include "registers/registers_projector.h"
#include "registry/patient_registry.h"

namespace morvanta::bench {
namespace {

constexpr int kRegisterEvents = 200000;

// The constructor only writes the event log; the register tables are left to the rebuild that is
// timed. RegistersProjector is the one projector given to the engine.
struct RegistersRebuildBench {
  BenchEngine engine{"BENCH-REGISTERS", std::make_unique<RegistersProjector>()};
  // Incremented before each event is written, so after the constructor it is both the last
  // sequence number and the number of events in the log, which the benchmark passes on.
  std::int64_t seq = 0;

  RegistersRebuildBench() {
    // Line a has a term and an interval, while b and ii carry JSON nulls for both, so the
    // projector meets filled and empty cause lines in each certificate.
    const Json causes =
        Json::array({{{"line", "a"}, {"icd10_code", "A41.9"}, {"term", "Sepsis"}, {"interval", "2 days"}},
                     {{"line", "b"}, {"icd10_code", "J18.9"}, {"term", nullptr}, {"interval", nullptr}},
                     {{"line", "ii"}, {"icd10_code", "E11.9"}, {"term", nullptr}, {"interval", nullptr}}});
    engine.db->transaction([&] {
      // The limit is on events, not passes, and is tested between passes. Thirty passes write 40
      // events: nine births with ten certificates, and 21 single events. The loop therefore stops
      // after 150,000 passes at exactly 200,000. With another mix the last pass could run slightly
      // over.
      for (int i = 0; seq < kRegisterEvents; ++i) {
        const std::string n = std::to_string(i);
        // As 40,000 is a multiple of ten, a patient's last digit always leads to the same case:
        // P-13 comes from passes 13, 40013, 80013 and 120013, all of them death certificates.
        const std::string patient = "P-" + std::to_string(i % 40000);
        // Passes are 150 seconds apart. The certificates of a birth follow it by 60 and 61
        // seconds, before the next pass begins, so times rise together with the sequence numbers.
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
            // When i is a multiple of 30 the same notification gets two certificates. BN-30
            // receives LAG/30/0 and, one second later, LAG/30/1. That is one birth in nine, as
            // births are nine passes in thirty.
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
            // A set-aside is logged under the patient and has no id of its own; source_event_id
            // tells apart the several that one patient gathers.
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
  // Static, so the log is written once and reused by the three repetitions. It is built before the
  // rebuilds are timed.
  static RegistersRebuildBench b;
  rebuildEachIteration(state, b.engine, b.seq);
}
BENCHMARK(BM_RebuildRegisters200k)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

// The two immediate conditions are tested first and take two numbers in each hundred: 7 and 107
// give A00.9, 57 and 157 give b05, in lower case and without a decimal part. The rest go by
// thirds: 9 gives B54, 10 gives J06.9 and 11 gives I10.
std::string idsrCodeFor(int i) {
  if (i % 100 == 7) return "A00.9";
  if (i % 100 == 57) return "b05";
  return i % 3 == 0 ? "B54" : (i % 3 == 1 ? "J06.9" : "I10");
}

// The clinical records behind the IDSR tasks: 100,000 notes, 30,000 problems
// and 5,000 discharged admissions over 20,000 patients, and a tenth of those
// patients notified once.
void insertIdsrSources(EngineDatabase& db) {
  // One transaction holds all the rows, which are written straight into the tables. It can run
  // once for a database, as the ids are fixed. Patients are referred to as P-0 to P-19999, but no
  // patient rows are made here.
  db.transaction([&] {
    db.exec(
        "INSERT INTO notifiable_conditions (condition_id, code, name, icd10_codes, reporting, active, updated_at) "
        "VALUES ('NC-1', 'CHOLERA', 'Cholera', '[\"A00\"]', 'immediate', 1, ''), "
        "('NC-2', 'MEASLES', 'Measles', '[\"B05\"]', 'immediate', 1, ''), "
        "('NC-3', 'MALARIA', 'Malaria', '[\"B54\"]', 'weekly', 1, '')");
    // Each patient gets five notes, and as 20,000 is a multiple of 100, all five carry the same
    // main code. P-7 has A00.9 in notes 7, 20007, 40007, 60007 and 80007, so the 1,000 notes with
    // that code belong to 200 patients.
    for (int i = 0; i < 100000; ++i) {
      const std::string n = std::to_string(i);
      // The second diagnosis, R50.9, falls under none of the three conditions, so each note also
      // brings a code that has to be passed over.
      const Json diagnoses = Json::array({{{"icd10_code", idsrCodeFor(i)}, {"term", "Diagnosis"}, {"primary", true}},
                                          {{"icd10_code", "R50.9"}, {"term", "Fever"}, {"primary", false}}});
      db.prepare(
              "INSERT INTO clinical_notes (note_id, visit_id, patient_id, presenting_complaint, history, "
              "examination, assessment, plan, diagnoses, written_by, written_at, written_event_id, status, "
              "updated_at) VALUES (?, ?, ?, 'Fever', '', '', '', '', ?, 'U-DOC', ?, 'EV', 'current', '')")
          .bindAll("N-" + n, "V-" + n, "P-" + std::to_string(i % 20000), dumpJson(diagnoses), clinicalMinute(i))
          .run();
      // No event is logged for these notes, so no projector derives their codes and it has to be
      // done here. The call gets only the note's id, so it must come after the insert.
      keepNoteDiagnosisCodes(db, "N-" + n);  // as the clinical projector does
    }
    // The shift of 13 moves the immediate codes to other patients than in the notes: A00.9 to
    // problems ending in 94 and b05 to those ending in 44. Multiples of four are resolved, so all
    // the b05 problems are resolved and all the A00.9 ones active.
    for (int i = 0; i < 30000; ++i) {
      db.prepare(
              "INSERT INTO problems (problem_id, patient_id, icd10_code, term, noted_on, status, added_at, "
              "added_event_id, updated_at) VALUES (?, ?, ?, 'Problem', '2026-01-01', ?, ?, 'EV', '')")
          .bindAll("PR-" + std::to_string(i), "P-" + std::to_string(i % 20000), idsrCodeFor(i + 13),
                   i % 4 == 0 ? "resolved" : "active", clinicalMinute(i * 3))
          .run();
      keepProblemDiagnosisCodes(db, "PR-" + std::to_string(i));
    }
    // A shift of 29 puts A00.9 on admissions ending in 78 and b05 on those ending in 28, again
    // other patients than in the notes and problems. Here the codes lie inside the summary JSON,
    // from which they are kept below.
    for (int i = 0; i < 5000; ++i) {
      const Json summary = {{"diagnoses", Json::array({{{"icd10_code", idsrCodeFor(i + 29)}, {"term", "Diagnosis"}}})},
                            {"outcome", "home"}};
      db.prepare(
              "INSERT INTO admissions (admission_id, patient_id, admitted_at, status, discharged_at, summary) "
              "VALUES (?, ?, ?, 'discharged', ?, ?)")
          .bindAll("AD-" + std::to_string(i), "P-" + std::to_string(i % 20000), clinicalMinute(i * 20),
                   clinicalMinute(i * 20 + 600), dumpJson(summary))
          .run();
      keepDischargeDiagnosisCodes(db, "AD-" + std::to_string(i));  // as the ward projector does
    }
    // A tenth of the patients notified once.
    for (int i = 0; i < 2000; ++i) {
      db.prepare(
              "INSERT INTO idsr_cases (case_id, patient_id, condition_code, icd10_code, notified_to, method, "
              "notified_at, notified_by) VALUES (?, ?, 'CHOLERA', 'A00.9', 'LGA DSNO', 'sms', ?, 'U-DOC')")
          .bindAll("IC-" + std::to_string(i), "P-" + std::to_string(i * 10), clinicalMinute(i * 50))
          .run();
    }
  });
}

// The services refer to the engine's database and store, and their clocks capture this, so engine
// must stay the first member and the object must not move. The data goes in last, once all members
// are built.
struct IdsrTasksBench {
  BenchEngine engine{"BENCH-IDSR", engineProjectors()};
  ControlPlane controlPlane{*engine.db};
  NumberBlockStore numbers{*engine.db, UlidGenerator(), "BENCH-IDSR", "MVH", [this] { return engine.clock.correctedNow(); }};
  PatientRegistry registry{*engine.db, *engine.store, numbers, UlidGenerator(),
                           [this] { return engine.clock.correctedNow(); }, "BENCH-IDSR"};
  RegisterService registers{*engine.db, *engine.store, controlPlane, registry, UlidGenerator(),
                            [this] { return engine.clock.correctedNow(); }};

  IdsrTasksBench() { insertIdsrSources(*engine.db); }
};

void BM_IdsrTasks(benchmark::State& state) {
  // Filled at the first call, before the timed loop, and kept for the other repetitions.
  static IdsrTasksBench b;
  std::size_t tasks = 0;
  for (auto _ : state) {
    tasks = b.registers.idsrTasks().size();
    benchmark::DoNotOptimize(tasks);
  }
  state.counters["tasks"] = static_cast<double>(tasks);
}
BENCHMARK(BM_IdsrTasks)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// Starts with no births or deaths; births() and deaths() add them, and the caller chooses which
// and in what order. The clocks capture this, so instances are held by pointer and never moved.
struct RegisterListsBench {
  explicit RegisterListsBench(const std::string& name) : engine(name, engineProjectors()) {}
  BenchEngine engine;
  ControlPlane controlPlane{*engine.db};
  NumberBlockStore numbers{*engine.db, UlidGenerator(), "BENCH-REGISTERS", "MVH",
                           [this] { return engine.clock.correctedNow(); }};
  PatientRegistry registry{*engine.db, *engine.store, numbers, UlidGenerator(),
                           [this] { return engine.clock.correctedNow(); }, "BENCH-REGISTERS"};
  RegisterService registers{*engine.db, *engine.store, controlPlane, registry, UlidGenerator(),
                            [this] { return engine.clock.correctedNow(); }};

  // `deliveries` deliveries, mothers and babies among 2 × `deliveries` patients.
  void births(int deliveries) {
    insertPatients(*engine.db, 2 * deliveries);
    engine.db->transaction([&] { insertBirths(*engine.db, deliveries); });
  }

  // `deaths` deaths among as many patients, and ten times as many discharges
  // home; the patients made here unless they are there already.
  void deaths(int deaths, bool withPatients = true, const std::string& admissionPrefix = "AD-") {
    if (withPatients) insertPatients(*engine.db, deaths);
    engine.db->transaction([&] {
      // The first `deaths` numbers are the deaths, the others discharges home. Every third death
      // gets no admission, as one that did not happen on a ward. For 300 deaths that makes 200
      // admissions ending in death, 100 numbers skipped and 3,000 discharges home, ten for each
      // patient.
      for (int i = 0; i < 11 * deaths; ++i) {
        const std::string n = std::to_string(i);
        const bool died = i < deaths && i % 3 != 0;
        if (i < deaths && !died) continue;
        engine.db
            ->prepare(
                "INSERT INTO admissions (admission_id, patient_id, admitted_at, status, discharged_at, outcome) "
                "VALUES (?, ?, ?, 'discharged', ?, ?)")
            .bindAll(admissionPrefix + n, "P-" + std::to_string(i % deaths), registerMinute(std::int64_t{i} * 40),
                     registerMinute(std::int64_t{i} * 40 + 3000), died ? "died" : "home")
            .run();
      }
      for (int i = 0; i < deaths; ++i) {
        // Leaves every fourth death without a certificate, 75 of 300. Numbers 3, 15, 27 and so on
        // also have no admission above, so those 25 leave no trace in either table and 275 deaths
        // are on record.
        if (i % 4 == 3) continue;
        const std::string n = std::to_string(i);
        // Certificates with an odd number have no admission id. DC-1 and the ward death it belongs
        // to, number 1 above, have only the patient P-1 in common, so the two can't be matched by
        // admission.
        engine.db
            ->prepare(
                "INSERT INTO death_certificates (certificate_id, patient_id, died_at, place, admission_id, causes, "
                "manner, pregnancy, certified_by, certified_at) VALUES (?, ?, ?, 'ward', ?, "
                "'[{\"line\":\"a\",\"icd10_code\":\"A41.9\",\"term\":\"Sepsis\",\"interval\":null}]', "
                "'natural', 'not_applicable', 'U-DOC', ?)")
            .bindAll("DC-" + n, "P-" + n, registerMinute(std::int64_t{i} * 40 + 2990),
                     i % 2 == 0 ? std::optional<std::string>(admissionPrefix + n) : std::nullopt,
                     registerMinute(std::int64_t{i} * 40 + 4000))
            .run();
      }
    });
  }
};

// Made once for each size, kept across the repetitions.
RegisterListsBench& registerListsFor(const std::string& kind, int size) {
  static std::map<std::string, std::unique_ptr<RegisterListsBench>> made;
  // The key joins kind and size, such as BIRTHS2000. A new key yields an empty pointer, and since
  // b is a reference into the map, assigning to it below stores the bench for later calls.
  std::unique_ptr<RegisterListsBench>& b = made[kind + std::to_string(size)];
  if (!b) {
    b = std::make_unique<RegisterListsBench>("BENCH-" + kind + "-" + std::to_string(size));
    // Any kind other than "BIRTHS" is filled with deaths, so a new kind needs its own branch here.
    if (kind == "BIRTHS") {
      b->births(size);
    } else {
      b->deaths(size);
    }
  }
  return *b;
}

// Reads the list at each iteration; its length as the counter.
template <class Read>
void registerListRead(benchmark::State& state, const std::string& kind, Read read) {
  // Fetched ahead of the loop, so a first call's filling of the database is not timed. The size is
  // the benchmark's Arg.
  RegisterListsBench& b = registerListsFor(kind, static_cast<int>(state.range(0)));
  std::size_t length = 0;
  for (auto _ : state) {
    length = read(b.registers).size();
    benchmark::DoNotOptimize(length);
  }
  state.counters["lines"] = static_cast<double>(length);
}

void BM_Births(benchmark::State& state) {
  registerListRead(state, "BIRTHS", [](RegisterService& r) { return r.births(); });
}
BENCHMARK(BM_Births)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_Deaths(benchmark::State& state) {
  registerListRead(state, "DEATHS", [](RegisterService& r) { return r.deaths(); });
}
BENCHMARK(BM_Deaths)->Arg(300)->Arg(2000)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The least the birth register reads at 2,000 deliveries: every baby with its
// whole delivery row and both names in one pass, the notifications and the
// certificates, each column stepped over once and nothing built.
void BM_BirthsFloor(benchmark::State& state) {
  // Uses the same kind and size key as BM_Births and therefore the same database, so the two times
  // compare reads of identical rows.
  EngineDatabase& db = *registerListsFor("BIRTHS", static_cast<int>(state.range(0))).engine.db;
  // The test on registered_at stands in the ON clauses, not in a WHERE, so a baby whose own or
  // mother's patient row is absent or has an empty registered_at still gives a row, with null
  // names.
  const std::string babies =
      "SELECT d.delivery_id, d.pregnancy_id, d.patient_id, d.admission_id, d.delivered_at, d.mode, d.babies, "
      "d.placenta, d.blood_loss_ml, d.perineum, d.complications, d.complication_note, d.charge_id, d.attended_by, "
      "d.recorded_by, d.event_id, b.position, b.baby_patient_id, b.sex, b.weight_g, b.outcome, m.surname, "
      "m.other_names, k.surname, k.other_names FROM delivery_babies AS b JOIN deliveries AS d USING (delivery_id) "
      "LEFT JOIN patients AS m ON m.patient_id = d.patient_id AND m.registered_at <> '' "
      "LEFT JOIN patients AS k ON k.patient_id = b.baby_patient_id AND k.registered_at <> ''";
  std::int64_t rows = 0;
  for (auto _ : state) {
    std::int64_t sum = 0;
    rows = 0;
    for (const std::string& sql : {babies, BirthNotification::table().select(), BirthCertificate::table().select()}) {
      // Prepared anew within the timed loop, so compiling the three statements is part of the
      // measured floor.
      Statement s = db.prepare(sql);
      while (s.step()) {
        // Adding up the lengths makes each column be fetched, and handing the sum to DoNotOptimize
        // keeps the compiler from dropping the reads.
        for (int c = 0; c < s.columnCount(); ++c) sum += static_cast<std::int64_t>(s.textView(c).size());
        ++rows;
      }
    }
    benchmark::DoNotOptimize(sum);
  }
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_BirthsFloor)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// Everything a registers reload reads, in its order, on a consulting device:
// a year's deliveries (2,000, and 20,000 beside it), 300 deaths, and the
// 100,000 notes, problems and discharges the IDSR tasks come from.
void BM_RegistersReload(benchmark::State& state) {
  // A map of its own, apart from registerListsFor, because these databases hold births, deaths and
  // IDSR sources together.
  static std::map<int, std::unique_ptr<RegisterListsBench>> made;
  const int deliveries = static_cast<int>(state.range(0));
  std::unique_ptr<RegisterListsBench>& b = made[deliveries];
  if (!b) {
    b = std::make_unique<RegisterListsBench>("BENCH-RELOAD-" + std::to_string(deliveries));
    // Births come first because they make the patients, 4,000 at the smaller size, which the 300
    // deaths then reuse. The prefix "AW-" keeps the ward admissions apart from the "AD-" ids that
    // insertIdsrSources writes into the same table.
    b->births(deliveries);
    b->deaths(300, false, "AW-");
    insertIdsrSources(*b->engine.db);
  }
  std::size_t lines = 0;
  for (auto _ : state) {
    // Assigned here and added to afterwards, so the counter shows the lines of one reload, the
    // calendar entries and user names included.
    lines = b->registers.births().size();
    lines += b->registers.deaths().size();
    lines += b->registers.idsrTasks().size();
    lines += b->registers.idsrCases().size();
    lines += b->registers.calendar().size();
    lines += b->controlPlane.namesByUserId().size();
    // Adds nothing to the count; DoNotOptimize keeps the otherwise unused result, so the lookup
    // stays part of the timed reload.
    const std::optional<IdsrOfficerRow> officer = b->controlPlane.idsrOfficer();
    benchmark::DoNotOptimize(officer);
    benchmark::DoNotOptimize(lines);
  }
  state.counters["lines"] = static_cast<double>(lines);
}
BENCHMARK(BM_RegistersReload)
    ->Arg(2000)
    ->Arg(20000)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace
}  // namespace morvanta::bench
