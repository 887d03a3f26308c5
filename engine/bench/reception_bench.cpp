// The reception desk's reads: today's queue, reloaded on every queue screen
// each minute and at every host notification, with 60 entries today over
// 200,000 entries of earlier days and 100,000 hospital cards; and the
// dashboard over a log of 1,000,000 events. Rows and events are written
// straight into the tables.
#include <benchmark/benchmark.h>

#include "bench_engine.h"
#include "control_plane/control_plane.h"
#include "registry/card_service.h"
#include "visits/visit_service.h"

namespace morvanta::bench {
namespace {

constexpr int kReceptionPatients = 100000;
constexpr int kOlderEntries = 200000;
constexpr int kToday = 60;
// A fixed instant that the services below take as their clock, so the rows dated around it stay
// "today" on whatever day the benchmark runs.
const Instant kReceptionNow = parseTime("2026-06-10T12:00:00Z");

std::string patientId(int i) { return "P-" + std::to_string(100000 + i); }

template <class... Values>
void runWith(Statement& s, const Values&... values) {
  s.bindAll(values...);
  s.run();
  s.reset();
}

// Parameters are numbered from one, hence the increment before binding. The values must come in
// the order of the statement's placeholders; callers take both from the same table() description.
// The reset lets one prepared statement serve all the rows.
void runWithRow(Statement& s, const std::vector<rows::Value>& values) {
  int n = 0;
  for (const rows::Value& value : values) rows::bindValue(s, ++n, value);
  s.run();
  s.reset();
}

// Members are built in the order declared: engine comes first because the others dereference its
// database and store, and numbers, controlPlane and registry precede the services that take them.
// The constructor also hands visits the address of a member, so an instance has to stay where it
// was built, as the two statics below do.
struct ReceptionBench {
  BenchEngine engine;
  NumberBlockStore numbers{*engine.db, UlidGenerator(), "BENCH-RECEPTION", "MVH", [] { return kReceptionNow; }};
  PatientRegistry registry{*engine.db, *engine.store, numbers, UlidGenerator(), [] { return kReceptionNow; },
                           "BENCH-RECEPTION"};
  ControlPlane controlPlane{*engine.db};
  CardService cards{*engine.db, *engine.store, controlPlane, registry, UlidGenerator(), nullptr,
                    [] { return kReceptionNow; }};
  VisitService visits{*engine.db, *engine.store, numbers, UlidGenerator(), [] { return kReceptionNow; },
                      "BENCH-RECEPTION"};

  explicit ReceptionBench(const std::string& deviceId) : engine(deviceId, nullptr) { visits.setCardService(&cards); }

  // Writes 375,000 rows: a patient, a card and a charge for each of 100,000 patients, and 75,000
  // payments. It opens no transaction itself; the callers wrap it in one, without which each
  // insert would commit alone.
  void patientsAndCards() {
    Statement patient = engine.db->prepare(
        "INSERT INTO patients (patient_id, hospital_number, surname, other_names, surname_key, name_key, "
        "date_of_birth, sex, address, phone, status, registered_at_device, registered_at, updated_at) "
        "VALUES (?, ?, 'Okafor', 'Ada', 'okafor', 'okafor ada', '1990-01-01', 'female', '', '+2348030000000', "
        "'active', 'DEV-OTHER', '2026-01-05T08:00:00.000Z', '2026-01-05T08:00:00.000Z')");
    Statement card = engine.db->prepare(
        "INSERT INTO patient_cards (card_id, patient_id, kind, family_id, charge_id, issued_by, issued_at) "
        "VALUES (?, ?, 'personal', NULL, ?, 'U-REC', '2026-01-05T08:00:00.000Z')");
    // The charge stays 'open' for paid and unpaid cards alike. What marks a card as paid in this
    // data is its row in card_payments, tied to it by card_id.
    Statement charge = engine.db->prepare(
        "INSERT INTO charges (charge_id, visit_id, patient_id, service_id, price_kobo, quantity, description, "
        "pay_before_service, status, raised_by, raised_at, raised_event_id, updated_at) VALUES (?, '', ?, "
        "'SVC-CARD', 100000, 1, 'Hospital card', 1, 'open', 'U-REC', '2026-01-05T08:00:00.000Z', ?, "
        "'2026-01-05T08:00:00.000Z')");
    Statement paid = engine.db->prepare(
        "INSERT INTO card_payments (event_id, card_id, receipt_id, reversed, at) "
        "VALUES (?, ?, ?, 0, '2026-01-05T09:00:00.000Z')");
    for (int i = 0; i < kReceptionPatients; ++i) {
      const std::string id = patientId(i), cardId = "C-" + std::to_string(i), chargeId = "CH-" + std::to_string(i);
      runWith(patient, id, "MVH/26/" + std::to_string(i));
      runWith(card, cardId, id, chargeId);
      runWith(charge, chargeId, id, "EV-" + chargeId);
      // A quarter of the cards still unpaid.
      if (i % 4 != 0) runWith(paid, "EV-PAID-" + std::to_string(i), cardId, "R-" + std::to_string(i));
    }
  }

  // The entries of earlier days, one every ten minutes back from the start
  // of kReceptionNow's local day, all done; then today's, a third still
  // waiting.
  void queueHistory() {
    Statement visit = engine.db->prepare(Visit::table().insertStatement());
    Statement entry = engine.db->prepare(QueueEntry::table().insertStatement());
    // Writes a visit and its queue entry under the same number. Patients repeat after 100,000, so
    // the older entries give each patient two, and today's numbers 200000 to 200059 fall on
    // P-100000 to P-100059. Fifteen of those sixty, one in four, have no card payment.
    auto write = [&](int i, const std::string& enteredAt, const std::string& status) {
      const std::string v = "V-" + std::to_string(i), e = "E-" + std::to_string(i);
      const std::string p = patientId(i % kReceptionPatients);
      runWithRow(visit, Visit::table().values(Visit{v, p, "outpatient", status == "done" ? "completed" : "queued",
                                                    "OPD", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                                    enteredAt, "DEV-OTHER", "EV-V-" + v, std::nullopt, std::nullopt,
                                                    std::nullopt, std::nullopt, enteredAt}));
      // The queue goes by the overall number, not the position within today. Today's second entry
      // is 200001, a multiple of three, so it goes to LAB, and its status is "called". The same
      // holds for every third entry after it: today's LAB entries are exactly the twenty called
      // ones.
      QueueEntry q{e, v, p, "MVH-T-" + std::to_string(i), i % 3 == 0 ? "LAB" : "OPD", "standard", status, enteredAt,
                   "EV-E-" + e, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                   std::nullopt, std::nullopt, enteredAt};
      if (status == "done") q.doneAt = enteredAt;
      runWithRow(entry, QueueEntry::table().values(q));
    };
    // The start of the day is taken from the visit service, so the data is split into earlier days
    // and today by the service's own idea of local midnight.
    const Instant dayStart = parseTime(visits.startOfLocalDay(kReceptionNow));
    for (int i = 0; i < kOlderEntries; ++i) {
      // About 150 a day, going back over three and a half years.
      write(i, formatTime(dayStart - std::chrono::minutes(10 * (i + 1))), "done");
    }
    // Entries come 8 minutes apart, the first at 8 and the last at 480 minutes into the day, with
    // twenty in each status. Adding kOlderEntries keeps their ids apart from those of the history.
    for (int i = 0; i < kToday; ++i) {
      write(kOlderEntries + i, formatTime(dayStart + std::chrono::minutes(8 * (i + 1))),
            i % 3 == 0 ? "waiting" : i % 3 == 1 ? "called" : "done");
    }
  }
};

// The database is filled on the first call and shared by later ones, since the library calls the
// benchmark function again for each repetition. A second fill would insert the same ids again. The
// benchmark calls this before its timed loop.
ReceptionBench& queueBench() {
  static ReceptionBench b("BENCH-QUEUE");
  static const bool filled = [] {
    b.engine.db->transaction([] {
      b.patientsAndCards();
      b.queueHistory();
    });
    return true;
  }();
  (void)filled;
  return b;
}

void BM_QueueToday60Over200kEntries(benchmark::State& state) {
  ReceptionBench& b = queueBench();
  std::size_t rows = 0, unpaid = 0;
  for (auto _ : state) {
    const std::vector<QueueRow> queue = b.visits.queueToday();
    rows = queue.size();
    // Restarted at each read, so the counter gives one queue's unpaid cards and not a sum over the
    // iterations.
    unpaid = 0;
    for (const QueueRow& r : queue) unpaid += r.cardUnpaid ? 1 : 0;
  }
  state.counters["rows"] = static_cast<double>(rows);
  state.counters["unpaid"] = static_cast<double>(unpaid);
}
BENCHMARK(BM_QueueToday60Over200kEntries)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// A log of 1,000,000 events over five months, one in twenty a registration,
// with today's queue and patients on top.
ReceptionBench& dashboardBench() {
  static ReceptionBench b("BENCH-DASHBOARD");
  static const bool filled = [] {
    b.engine.db->transaction([] {
      b.patientsAndCards();
      b.queueHistory();
      static const char* const kTypes[] = {"visit.opened", "queue.entered", "queue.called", "queue.done",
                                           "billing.charge_raised"};
      // Multiples of 20 are also multiples of 5, so registrations take the place of "visit.opened"
      // events only. The log ends up with 50,000 registrations, 150,000 "visit.opened" and 200,000
      // of each other type. Sequence numbers start at 1.
      for (int i = 0; i < 1000000; ++i) {
        const bool registration = i % 20 == 0;
        // Thirteen seconds apart: 150 days of 28-day months, ending after kReceptionNow.
        logEvent(*b.engine.db, i + 1, registration ? "patient.registered" : kTypes[i % 5],
                 registration ? "patient" : "visit", "A-" + std::to_string(i), Json{{"n", i}},
                 static_cast<std::int64_t>(i) * 13);
      }
    });
    return true;
  }();
  (void)filled;
  return b;
}

void BM_Dashboard1MEvents(benchmark::State& state) {
  ReceptionBench& b = dashboardBench();
  ReceptionDashboard d;
  for (auto _ : state) d = b.visits.dashboard();
  state.counters["registrations"] = static_cast<double>(d.registrations.value);
  state.counters["queue"] = static_cast<double>(d.queue.value);
}
BENCHMARK(BM_Dashboard1MEvents)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
}  // namespace morvanta::bench
