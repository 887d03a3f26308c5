// The missing-number report over 10 receipt blocks of 5,000 numbers with a
// tenth of them missing in runs of 50, the cash-up of a day of 2,000
// receipts over 10 sessions, read and prepared as its printed sheet, and the
// billing home's reload on that day. The rows are written straight into the
// tables.
#include <benchmark/benchmark.h>

#include <boost/asio/io_context.hpp>

#include "bench_engine.h"
#include "billing/billing_service.h"
#include "printing/document_models.h"
#include "printing/print_service.h"
#include "visits/local_day.h"

namespace morvanta::bench {
namespace {

// Numbers and billing need the device id and are built in the constructor, the others in place.
// All of them still follow the declaration order, so billing must stay last: it takes references
// to the numbers, ledger and control plane.
struct CashUpBench {
  BenchEngine engine;
  ControlPlane controlPlane{*engine.db};
  NumberBlockStore numbers;
  Ledger ledger{*engine.db, *engine.store, UlidGenerator(), [] { return SystemClock().correctedNow(); }};
  BillingService billing;

  // The clock passed in reaches billing alone; the numbers and the ledger stay on the system
  // clock. A benchmark that asks about today can so stop billing at the day its rows were written
  // for.
  explicit CashUpBench(const std::string& deviceId,
                       BillingService::Now now = [] { return SystemClock().correctedNow(); })
      : engine(deviceId, nullptr),
        numbers(*engine.db, UlidGenerator(), deviceId, "MVH", [] { return SystemClock().correctedNow(); }),
        billing(*engine.db, *engine.store, numbers, ledger, controlPlane, UlidGenerator(), std::move(now), deviceId) {}

  // Writes one receipt of 150,000 kobo straight into the table. The number is formatted by the
  // block store itself, so it reads like one drawn from a block. A voided receipt gets both the
  // status and a voiding event id, an issued one has NULL there, and the two must agree.
  void receipt(const std::string& id, std::int64_t number, const std::string& sessionId, const std::string& method,
               bool voided, const std::string& at) {
    engine.db->prepare(
          "INSERT INTO receipts (receipt_id, receipt_number, patient_id, session_id, method, amount_kobo, "
          "unallocated_kobo, status, issued_by, issued_at, issued_at_device, issued_event_id, voided_event_id) "
          "VALUES (?, ?, 'P', ?, ?, 150000, 0, ?, 'U', ?, 'D', ?, ?)")
        .bindAll(id, numbers.defaultFormat("receipt", number), sessionId, method, voided ? "voided" : "issued", at,
                 "EV-" + id, voided ? std::optional<std::string>("EV-V-" + id) : std::nullopt)
        .run();
  }
};

// Two statics split building from filling: the first makes the rig, the second runs its lambda
// once and keeps the pointer. Later calls skip both, so the rows are never inserted twice.
CashUpBench& numbersFixture() {
  static CashUpBench bench("BENCH-NUMBERS");
  static CashUpBench* b = [] {
    EngineDatabase& db = *bench.engine.db;
    db.transaction([&] {
      for (int block = 0; block < 10; ++block) {
        // Block 0 covers 1 to 5,000 and block 9 covers 45,001 to 50,000, with no gap or overlap
        // between them.
        const std::int64_t start = 1 + block * 5000;
        bench.numbers.addBlock("receipt", start, start + 4999, "HUB");
      }
      // Moves each block's next number past its end, as if the whole block had been handed out.
      // The numbers skipped below then lie behind that mark instead of still waiting to be used.
      db.exec("UPDATE number_blocks SET next_value = block_end + 1 WHERE series = 'receipt'");
      for (std::int64_t n = 1; n <= 50000; ++n) {
        // Skips 1 to 49, then 500 to 549, 1,000 to 1,049 and so on, and finally 50,000 alone:
        // 5,000 numbers in all. Some runs cross a block boundary, such as 5,000 to 5,049, whose
        // first number belongs to block 0 and the rest to block 1.
        if ((n / 50) % 10 == 0) continue;
        bench.receipt("RC-" + std::to_string(n), n, "S", n % 3 == 0 ? "pos" : "cash", n % 97 == 0,
                       "2026-01-05T08:" + std::to_string(10 + n % 50) + ":00.000Z");
      }
    });
    return &bench;
  }();
  return *b;
}

void missingNumbers(benchmark::State& state, bool defaultCache) {
  CashUpBench& b = numbersFixture();
  pagedLookUp(state, *b.engine.db, defaultCache, [&] { benchmark::DoNotOptimize(b.billing.missingNumbers()); });
}

void BM_MissingNumbers10Blocks(benchmark::State& state) { missingNumbers(state, false); }
BENCHMARK(BM_MissingNumbers10Blocks)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The least the report reads: every receipt's number from its index, and
// the state of the voided and provisional ones from theirs, stepped and read
// as the report reads them, nothing built.
void BM_MissingNumbersFloor10Blocks(benchmark::State& state) {
  // Uses the same rows as the full report, so the two timings can be set against each other.
  CashUpBench& b = numbersFixture();
  pagedLookUp(state, *b.engine.db, false, [&] {
    // Adding up what is read makes the values needed, so the compiler cannot drop the reads. The
    // receipt number is taken as a view and counts by its length, which avoids a string per row.
    std::int64_t sum = 0;
    Statement listed = b.engine.db->prepare(
        "SELECT rowid, provisional = 1 FROM receipts "
        "WHERE (provisional = 1 OR status = 'voided') AND issued_at <> ''");
    while (listed.step()) sum += listed.int64(0) + listed.int64(1);
    Statement s = b.engine.db->prepare("SELECT rowid, receipt_number FROM receipts WHERE issued_at <> ''");
    while (s.step()) sum += s.int64(0) + static_cast<std::int64_t>(s.textView(1).size());
    benchmark::DoNotOptimize(sum);
  });
}
BENCHMARK(BM_MissingNumbersFloor10Blocks)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The same under SQLite's default page cache of 2 MiB.
void BM_MissingNumbers10BlocksDefaultCache(benchmark::State& state) { missingNumbers(state, true); }
BENCHMARK(BM_MissingNumbers10BlocksDefaultCache)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// Ten sessions of 2026-01-05 with 200 receipts each, their deposits, refunds
// and lodgements.
CashUpBench* filledDay(CashUpBench& bench) {
  // Returns the address of the rig it was given, so a caller can use the call as the initialiser
  // of a static and have the day filled just once per rig.
  EngineDatabase& db = *bench.engine.db;
  // Cash stands twice, so two receipts in seven are cash and each other method has one in seven.
  static constexpr const char* kMethods[] = {"cash", "cash", "pos", "transfer", "paystack", "hmo", "staff_account"};
  db.transaction([&] {
    for (int s = 0; s < 10; ++s) {
      const std::string session = "S-" + std::to_string(s);
      db.prepare(
            "INSERT INTO cash_sessions (session_id, cashier_user_id, float_kobo, status, opened_at, "
            "opened_at_device, opened_event_id) VALUES (?, ?, 500000, 'open', ?, 'D', ?)")
          .bindAll(session, "U-" + std::to_string(s), "2026-01-05T07:0" + std::to_string(s) + ":00.000Z",
                   "EV-" + session)
          .run();
      // One lodgement of 100,000 kobo per session, so each session's cash has money taken out to
      // account for.
      db.prepare(
            "INSERT INTO lodgements (lodgement_id, session_id, bank, amount_kobo, reference, lodged_by, lodged_at, "
            "event_id) VALUES (?, ?, 'Zenith', 100000, NULL, 'U', '2026-01-05T12:00:00.000Z', ?)")
          .bindAll("LG-" + session, session, "EV-LG-" + session)
          .run();
      for (int r = 0; r < 200; ++r) {
        // Runs from 0 to 1,999 over all sessions, which keeps ids unique and makes the receipt
        // numbers 1 to 2,000. Session 3, receipt 5 is n = 605 and number 606.
        const int n = s * 200 + r;
        const std::string id = "RC-" + std::to_string(n);
        // Hours run from 10 to 13 and minutes from 10 to 59, so both keep two digits: receipt 130
        // of a session is issued at 12:40. Every fiftieth receipt is voided, 40 in the day.
        bench.receipt(id, n + 1, session, kMethods[n % 7], n % 50 == 0,
                       "2026-01-05T" + std::to_string(10 + r / 60) + ":" + std::to_string(10 + r % 50) + ":00.000Z");
        // Every twentieth receipt is also a deposit of the same 150,000 kobo, ten per session.
        if (n % 20 == 0) {
          db.prepare(
                "INSERT INTO deposits (deposit_id, patient_id, amount_kobo, method, receipt_id, taken_by, taken_at, "
                "event_id) VALUES (?, 'P', 150000, 'cash', ?, 'U', '2026-01-05T10:00:00.000Z', ?)")
              .bindAll("DP-" + id, id, "EV-DP-" + id)
              .run();
        }
        // Every twenty-fifth receipt has a cash refund of 5,000 kobo, eight per session, paid out
        // of the session that took the receipt.
        if (n % 25 == 0) {
          db.prepare(
                "INSERT INTO refunds (refund_id, patient_id, amount_kobo, method, reason, authorised_by, "
                "receipt_id, session_id, paid_by, paid_at, event_id) VALUES (?, 'P', 5000, 'cash', 'Overpaid', "
                "'U', ?, ?, 'U', '2026-01-05T11:00:00.000Z', ?)")
              .bindAll("RF-" + id, id, session, "EV-RF-" + id)
              .run();
        }
      }
    }
  });
  return &bench;
}

void cashUpForDay(benchmark::State& state, bool defaultCache) {
  static CashUpBench bench("BENCH-CASHUP");
  static CashUpBench* b = filledDay(bench);
  // The day is passed in, so this read does not depend on the date of the run.
  const Instant day = parseTime("2026-01-05T12:00:00.000Z");
  pagedLookUp(state, *b->engine.db, defaultCache, [&] { benchmark::DoNotOptimize(b->billing.cashUpForDay(day)); });
}

void BM_CashUpForDay2000Receipts(benchmark::State& state) { cashUpForDay(state, false); }
BENCHMARK(BM_CashUpForDay2000Receipts)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The same under SQLite's default page cache of 2 MiB.
void BM_CashUpForDay2000ReceiptsDefaultCache(benchmark::State& state) { cashUpForDay(state, true); }
BENCHMARK(BM_CashUpForDay2000ReceiptsDefaultCache)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// What the billing home reads on each reload, on a day of 2,000 receipts
// over 10 sessions whose numbers come from 10 blocks: today's receipts, the
// cashier's open session, its expected cash and the provisional count.
void BM_BillingHomeReload2000Receipts(benchmark::State& state) {
  // Billing's clock stands at noon of the filled day. With the system clock, the receipts of today
  // would be empty on any other date.
  static CashUpBench bench("BENCH-HOME", [] { return parseTime("2026-01-05T12:00:00.000Z"); });
  static CashUpBench* b = [] {
    // Ten blocks of 200, from 1 to 200 up to 1,801 to 2,000, exactly the numbers that filledDay
    // gives its receipts.
    for (int block = 0; block < 10; ++block) bench.numbers.addBlock("receipt", 1 + block * 200, 200 + block * 200, "HUB");
    bench.engine.db->exec("UPDATE number_blocks SET next_value = block_end + 1 WHERE series = 'receipt'");
    return filledDay(bench);
  }();
  for (auto _ : state) {
    benchmark::DoNotOptimize(b->billing.receiptsToday());
    // Cashier U-0 holds session S-0, opened by filledDay. Should no session be found, the expected
    // cash is left out of the measured work.
    const std::optional<CashSession> session = b->billing.openSessionOf("U-0");
    if (session) benchmark::DoNotOptimize(b->billing.expectedCash(session->sessionId));
    // The count comes out of the full missing-number report, so the reload pays for that report as
    // a whole.
    benchmark::DoNotOptimize(b->billing.missingNumbers().provisional.size());
  }
}
BENCHMARK(BM_BillingHomeReload2000Receipts)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The sheet as the printing model prepares it: the model, then its pages.
void BM_CashUpSheet2000Receipts(benchmark::State& state) {
  // All the parts are static because the function runs again for both arguments and their
  // repetitions. They are built from top to bottom, each taking references to earlier ones, so the
  // order has to stay.
  static CashUpBench bench("BENCH-CASHUP-SHEET");
  static CashUpBench* b = filledDay(bench);
  static const FixedClock clock(parseTime("2026-01-05T12:00:00.000Z"));
  static PatientRegistry registry(*b->engine.db, *b->engine.store, b->numbers, UlidGenerator(),
                                  [] { return clock.correctedNow(); }, "BENCH-CASHUP-SHEET");
  static DocumentModels models(b->controlPlane, b->billing, registry, clock, "BENCH-CASHUP-SHEET", nullptr);
  static const PdfMeasurer measurer;
  static boost::asio::io_context io;
  static EscPosNetworkBackend network(io.get_executor());
  static PrintService service(*b->engine.db, b->controlPlane, b->billing, models, clock, nullptr,
                              PrintService::Backends{network}, measurer);
  // Argument 0 times the model alone and argument 1 the model with its rendering; the difference
  // between them is what rendering costs.
  const bool render = state.range(0) != 0;
  for (auto _ : state) {
    DocumentModel sheet = models.cashUp("system");
    if (render) benchmark::DoNotOptimize(service.render(sheet, 48));
    benchmark::DoNotOptimize(sheet);
  }
}
BENCHMARK(BM_CashUpSheet2000Receipts)
    ->ArgName("rendered")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace
}  // namespace morvanta::bench

namespace morvanta::bench {
namespace {

// The lodgements screen's list over 50,000 lodgements, half of them out of
// a session: the newest 200.
CashUpBench& lodgementsFixture() {
  // Has a rig of its own, so these lodgements do not mix with the ones filledDay writes for the
  // cash-up.
  static CashUpBench bench("BENCH-LODGEMENTS");
  static CashUpBench* b = [] {
    EngineDatabase& db = *bench.engine.db;
    const auto firstDay = std::chrono::sys_days{std::chrono::year{2024} / 1 / 1};
    db.transaction([&] {
      for (int i = 0; i < 50000; ++i) {
        const std::string id = "LG-" + std::to_string(100000 + i);
        // Fifty lodgements a day over 1,000 days: number 123 falls on 2024-01-03 at 13:33. Within
        // a day the hour turns over every ten rows, so insertion order is not time order and the
        // newest rows have to be found by their time.
        const std::string at = formatDay(firstDay + std::chrono::days(i / 50)) + "T1" + std::to_string(i % 10) + ":" +
                               std::to_string(10 + i % 50) + ":00.000Z";
        db.prepare(
              "INSERT INTO lodgements (lodgement_id, session_id, bank, amount_kobo, reference, lodged_by, lodged_at, "
              "event_id) VALUES (?, ?, 'Zenith', 100000, 'TLR', 'U', ?, ?)")
            .bindAll(id, i % 2 == 0 ? std::optional<std::string>("S-1") : std::nullopt, at, "EV-" + id)
            .run();
      }
    });
    return &bench;
  }();
  return *b;
}

// Calls the service directly, without pagedLookUp, so there is no variant with another cache size.
void BM_Lodgements50000(benchmark::State& state) {
  CashUpBench& b = lodgementsFixture();
  for (auto _ : state) benchmark::DoNotOptimize(b.billing.lodgements());
}
BENCHMARK(BM_Lodgements50000)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
}  // namespace morvanta::bench
