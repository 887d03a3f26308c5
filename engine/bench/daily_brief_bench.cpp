// The daily brief, which the dashboard's card and the reports screen compose
// again at every host notification: a clinic's realistic day (300 visits,
// 400 receipts at four tills, 500 of 4,000 patients owing on 20,000 charges,
// 20 receipt blocks) and a busy hub's (2,000 receipts today, 5,000 of 20,000
// patients owing on 200,000 charges, 200 blocks), each over a log of
// 1,000,000 events. Rows are written straight into the tables.
#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <memory>

#include "bench_event_rows.h"
#include "bench_reports.h"
#include "billing/billing_projector.h"
#include "visits/visit_report_lines.h"

namespace morvanta::bench {
namespace {

const Instant kBriefNow = parseTime("2026-08-01T12:00:00Z");
constexpr int kBriefLogEvents = 1000000;
constexpr int kBriefBlockSize = 1000;

struct BriefShape {
  int charges;
  int patients;
  int owing;
  int receiptsToday;
  int visitsToday;
};

struct DailyBriefBench : ReportRig {
  std::int64_t nextNumber = 1;

  explicit DailyBriefBench(const BriefShape& shape) : ReportRig("BENCH-BRIEF", kBriefNow) {
    engine.db->transaction([&] {
      fillLog();
      fillVisits(shape.visitsToday);
      fillCharges(shape);
      fillTills(shape.receiptsToday);
      // The rows were written past the projector: list what they leave owed.
      BillingProjector::weighEveryCharge(*engine.db);
      // Blocks enough for every number written, as the hub handed them out.
      for (std::int64_t start = 1; start < nextNumber; start += kBriefBlockSize) {
        numbers.addBlock("receipt", start, start + kBriefBlockSize - 1, "HUB");
      }
    });
  }

  std::string receiptNumber() { return numbers.defaultFormat("receipt", nextNumber++); }

  // Every day from 1 January, 24 seconds apart; today's include 40 patients
  // registered.
  void fillLog() {
    static const char* const kTypes[] = {"queue.entered", "queue.called", "billing.charge_raised",
                                         "clinical.note_written", "patient.registered"};
    const Instant first = parseTime("2026-01-01T00:00:00Z");
    const std::int64_t span = std::chrono::duration_cast<std::chrono::seconds>(kBriefNow - first).count();
    std::vector<EventRow> batch;
    for (int i = 0; i < kBriefLogEvents; ++i) {
      const Instant at = first + std::chrono::seconds(span * i / kBriefLogEvents);
      const std::string id = "A-" + std::to_string(i);
      batch.push_back(loggedEventRow(i, kTypes[i % 5], "probe", id, Json{{"patient_id", id}}, at));
      if (batch.size() == 10000) {
        EventStoreRows::insertAll(*engine.db, batch);
        batch.clear();
      }
    }
    EventStoreRows::insertAll(*engine.db, batch);
  }

  // Today's visits from 07:00 UTC, each with its queue entry, one in fifty
  // left unseen.
  void fillVisits(int count) {
    Statement visit = engine.db->prepare(
        "INSERT INTO visits (visit_id, patient_id, type, status, department_code, opened_at, opened_at_device, "
        "opened_event_id, updated_at) VALUES (?, ?, 'outpatient', 'completed', 'GOPD', ?, 'BENCH-BRIEF', ?, ?)");
    Statement entry = engine.db->prepare(
        "INSERT INTO queue_entries (entry_id, visit_id, patient_id, ticket_number, department_code, priority, status, "
        "entered_at, entered_event_id, called_at, ended_event_id, updated_at) "
        "VALUES (?, ?, ?, 'T', 'GOPD', 'normal', ?, ?, ?, ?, ?, ?)");
    for (int i = 0; i < count; ++i) {
      const Instant at = parseTime("2026-08-01T07:00:00Z") + std::chrono::seconds(60 * i);
      const std::string id = "V-" + std::to_string(i), patient = "P-" + std::to_string(100000 + i);
      const std::string opened = formatTime(at), called = formatTime(at + std::chrono::minutes(i % 45));
      visit.bindAll(id, patient, opened, "EV-O" + id, opened).run();
      visit.reset();
      entry.bindAll("E-" + id, id, patient, i % 50 == 0 ? "left" : "done", opened, "EV-E" + id, called, "EV-D" + id,
                    called)
          .run();
      entry.reset();
    }
    VisitReportLines::writeAll(*engine.db);  // as the visit projector keeps them
  }

  // A thousand charges a day from 1 January; patients below `owing` leave
  // theirs unpaid, the others paid each one by a receipt on its day.
  void fillCharges(const BriefShape& shape) {
    Statement charge = engine.db->prepare(
        "INSERT INTO charges (charge_id, visit_id, patient_id, service_id, price_kobo, quantity, description, status, "
        "raised_by, raised_at, raised_event_id, updated_at) VALUES (?, '', ?, 'SVC-1', 50000, ?, 'Test', 'open', 'U', "
        "?, ?, ?)");
    Statement receipt = engine.db->prepare(
        "INSERT INTO receipts (receipt_id, receipt_number, patient_id, method, amount_kobo, unallocated_kobo, status, "
        "issued_by, issued_at, issued_at_device, issued_event_id) VALUES (?, ?, ?, 'cash', ?, 0, 'issued', 'U', ?, "
        "'D', ?)");
    Statement allocation =
        engine.db->prepare("INSERT INTO receipt_allocations (receipt_id, charge_id, amount_kobo) VALUES (?, ?, ?)");
    const std::chrono::sys_days first = std::chrono::sys_days{std::chrono::year{2026} / 1 / 1};
    const int perDay = std::max(1, shape.charges / 200);
    for (int i = 0; i < shape.charges; ++i) {
      const std::string id = "CH-" + std::to_string(1000000 + i);
      const int patientNo = i % shape.patients;
      const std::string patient = "P-" + std::to_string(100000 + patientNo);
      const std::string at =
          formatTime(Instant(first + std::chrono::days(i / perDay)) + std::chrono::seconds(8 * 3600 + 20 * (i % perDay)));
      const int quantity = 1 + i % 3;
      charge.bindAll(id, patient, quantity, at, "EV-" + id, at).run();
      charge.reset();
      if (patientNo < shape.owing) continue;
      const std::string receiptId = "RC-" + std::to_string(i);
      receipt.bindAll(receiptId, receiptNumber(), patient, 50000 * quantity, at, "EV-" + receiptId).run();
      receipt.reset();
      allocation.bindAll(receiptId, id, 50000 * quantity).run();
      allocation.reset();
    }
  }

  // Four sessions opened this morning, today's receipts across them and four
  // methods, a refund and a deposit every hundred, a lodgement per session;
  // two sessions closed, one of them short.
  void fillTills(int count) {
    static const char* const kMethods[] = {"cash", "pos", "transfer", "cash"};
    for (int s = 0; s < 4; ++s) {
      const std::string id = "S-" + std::to_string(s), opened = "2026-08-01T07:0" + std::to_string(s) + ":00.000Z";
      engine.db
          ->prepare("INSERT INTO cash_sessions (session_id, cashier_user_id, float_kobo, status, opened_at, "
                    "opened_at_device, opened_event_id, declared_kobo, variance_kobo, closed_event_id) "
                    "VALUES (?, ?, 500000, ?, ?, ?, ?, ?, ?, ?)")
          .bindAll(id, "U-" + std::to_string(s), s < 2 ? "closed" : "open", opened, opened, "EV-" + id,
                   s < 2 ? std::optional<std::int64_t>(500000) : std::nullopt,
                   s < 2 ? std::optional<std::int64_t>(s == 0 ? -10000 : 0) : std::nullopt,
                   s < 2 ? std::optional<std::string>("EV-C" + id) : std::nullopt)
          .run();
      engine.db
          ->prepare("INSERT INTO lodgements (lodgement_id, session_id, bank, amount_kobo, lodged_by, lodged_at, "
                    "event_id) VALUES (?, ?, 'First Bank', 100000, ?, '2026-08-01T10:00:00.000Z', ?)")
          .bindAll("L-" + id, id, "U-" + std::to_string(s), "EV-L" + id)
          .run();
    }
    Statement receipt = engine.db->prepare(
        "INSERT INTO receipts (receipt_id, receipt_number, patient_id, session_id, method, amount_kobo, "
        "unallocated_kobo, status, issued_by, issued_at, issued_at_device, issued_event_id) "
        "VALUES (?, ?, ?, ?, ?, ?, 0, ?, ?, ?, 'D', ?)");
    for (int i = 0; i < count; ++i) {
      const std::string id = "RT-" + std::to_string(i), session = std::to_string(i % 4);
      const std::string at = formatTime(parseTime("2026-08-01T07:30:00Z") + std::chrono::seconds(20 * i));
      receipt
          .bindAll(id, receiptNumber(), "P-" + std::to_string(100000 + i), "S-" + session, kMethods[i % 4],
                   1000 * (1 + i % 40), i % 200 == 7 ? "voided" : "issued", "U-" + session, at, "EV-" + id)
          .run();
      receipt.reset();
      if (i % 100 != 0) continue;
      engine.db
          ->prepare("INSERT INTO refunds (refund_id, patient_id, amount_kobo, method, reason, authorised_by, "
                    "session_id, paid_by, paid_at, event_id) VALUES (?, ?, 500, 'cash', 'Overpaid', 'U', ?, ?, ?, ?)")
          .bindAll("F-" + id, "P-" + std::to_string(100000 + i), "S-" + session, "U-" + session, at, "EV-F" + id)
          .run();
      engine.db
          ->prepare("INSERT INTO deposits (deposit_id, patient_id, amount_kobo, method, receipt_id, taken_by, "
                    "taken_at, event_id) VALUES (?, ?, 20000, 'pos', ?, ?, ?, ?)")
          .bindAll("D-" + id, "P-" + std::to_string(100000 + i), id, "U-" + session, at, "EV-D" + id)
          .run();
    }
  }
};

// One device at a time, kept across the repetitions of its benchmark.
DailyBriefBench& briefBench(const BriefShape& shape) {
  static std::unique_ptr<DailyBriefBench> held;
  static int heldFor = -1;
  if (heldFor != shape.charges) {
    held.reset();
    held = std::make_unique<DailyBriefBench>(shape);
    heldFor = shape.charges;
  }
  return *held;
}

void composeBrief(benchmark::State& state, const BriefShape& shape) {
  DailyBriefBench& b = briefBench(shape);
  const BriefAccess everything{true, true, "", ""};
  std::size_t attention = 0;
  for (auto _ : state) {
    const DailyBrief brief = b.reports.dailyBrief(everything);
    attention = brief.attention.size();
    benchmark::DoNotOptimize(brief.sections.data());
  }
  state.counters["attention"] = static_cast<double>(attention);
}

void BM_DailyBriefRealisticDay(benchmark::State& state) { composeBrief(state, {20000, 4000, 500, 400, 300}); }
BENCHMARK(BM_DailyBriefRealisticDay)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// What the realistic brief's outstanding balances cannot go below while
// each owing patient's account is summed from its rows.
void BM_DailyBriefOutstandingFloor(benchmark::State& state) {
  outstandingFloor(state, *briefBench({20000, 4000, 500, 400, 300}).engine.db, true);
}
BENCHMARK(BM_DailyBriefOutstandingFloor)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The least receipt continuity reads: every receipt's number and state,
// walked once on the index that holds them, nothing built.
void BM_DailyBriefContinuityFloor(benchmark::State& state) {
  EngineDatabase& db = *briefBench({20000, 4000, 500, 400, 300}).engine.db;
  std::int64_t receipts = 0;
  for (auto _ : state) {
    db.transaction([&] {
      Statement s = db.prepare(
          "SELECT rowid, receipt_number, provisional = 1, status = 'voided' FROM receipts WHERE issued_at <> ''");
      std::int64_t sum = 0;
      receipts = 0;
      while (s.step()) {
        sum += s.int64(0) + s.int64(2) + s.int64(3) + static_cast<std::int64_t>(s.textView(1).size());
        ++receipts;
      }
      benchmark::DoNotOptimize(sum);
    });
  }
  state.counters["receipts"] = static_cast<double>(receipts);
}
BENCHMARK(BM_DailyBriefContinuityFloor)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The realistic brief's reports one by one, each a counter in milliseconds,
// to show where the brief's time goes.
void eachReport(benchmark::State& state, const BriefShape& sizes) {
  DailyBriefBench& b = briefBench(sizes);
  ReportQuery query{"2026-08-01", "2026-08-01"};
  query.series = "receipt";
  query.notSeenHours = 24;
  static const char* const kIds[] = {"new-patients",       "visits-by-type",       "revenue-by-service-line",
                                     "cash-collected-vs-banked", "receipt-continuity", "outstanding-balances",
                                     "devices-and-sync"};
  std::map<std::string, double> spent;
  for (auto _ : state) {
    for (const char* id : kIds) {
      const auto started = std::chrono::steady_clock::now();
      const ReportResult r = b.reports.run(id, query);
      benchmark::DoNotOptimize(r.figures.data());
      spent[id] += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    }
    const auto started = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(b.reports.discountExceptions());
    spent["discount-exceptions"] += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  }
  for (const auto& [id, ms] : spent) state.counters[id] = ms / static_cast<double>(state.iterations());
}
void BM_DailyBriefEachReport(benchmark::State& state) { eachReport(state, {20000, 4000, 500, 400, 300}); }
BENCHMARK(BM_DailyBriefEachReport)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_DailyBriefBusyHub(benchmark::State& state) { composeBrief(state, {200000, 20000, 5000, 2000, 1000}); }
BENCHMARK(BM_DailyBriefBusyHub)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_DailyBriefEachReportBusyHub(benchmark::State& state) { eachReport(state, {200000, 20000, 5000, 2000, 1000}); }
BENCHMARK(BM_DailyBriefEachReportBusyHub)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
}  // namespace morvanta::bench
