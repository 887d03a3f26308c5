// The finance desk's reads over a busy facility: 20,000 requests (200 still
// waiting, 100 approved, the rest paid or rejected, each decided), 10,000
// petty-cash spends with their journals and 1,000 retirements of ten spends
// each but the last, which leaves the newest ten open. The screen reloads these on every notice. Rows are
// written straight into the tables.
#include <benchmark/benchmark.h>

#include "bench_engine.h"
#include "control_plane/control_plane.h"
#include "finance/finance_service.h"
#include "ids/ulid.h"
#include "ledger/ledger.h"

namespace morvanta::bench {
namespace {

constexpr int kRequests = 20000;
// Used as a stride as well as a count: 20,000 / 200 makes every 100th request a waiting one. It
// has to divide kRequests evenly for the count to come out exact, and the same goes for kApproved.
constexpr int kWaiting = 200;
constexpr int kApproved = 100;
constexpr int kSpends = 10000;
constexpr int kRetirements = 1000;

// Turns minutes since the start of 2026 into a timestamp, counting 28 days to each month so that
// every date exists. Minute 60,000 is day 41 counted from zero, which gives month 2, day 14,
// 16:00, or 2026-02-14T16:00:00.000Z. Fixed widths make the text sort in time order. The month
// would pass 12 from minute 483,840; the rows here stay below 60,000.
std::string timeAt(int minute) {
  char at[32];
  std::snprintf(at, sizeof at, "2026-%02d-%02dT%02d:%02d:00.000Z", 1 + minute / (28 * 1440),
                1 + minute / 1440 % 28, minute / 60 % 24, minute % 60);
  return at;
}

// The order of the members matters: they are initialised as declared, and the later ones are built
// from the engine's database and store, with finance also taking the control plane and the ledger.
// The clock lambdas capture this, so the object must stay where it was built, as the static in
// desk() ensures.
struct FinanceDeskBench {
  BenchEngine engine{"BENCH-DESK", nullptr};
  ControlPlane controlPlane{*engine.db};
  Ledger ledger{*engine.db, *engine.store, UlidGenerator(), [this] { return engine.clock.correctedNow(); }};
  FinanceService finance{*engine.db, *engine.store, controlPlane, ledger, UlidGenerator(),
                         [this] { return engine.clock.correctedNow(); }, "BENCH-DESK", nullptr};

  FinanceDeskBench() {
    EngineDatabase& db = *engine.db;
    ledger.ensureChart();
    db.transaction([&] {
      db.prepare("INSERT INTO roles (role_id, name, permissions) VALUES (?, ?, ?)")
          .bindAll("R-HEAD", "Head of accounts", R"(["finance.expense.approve"])")
          .run();
      db.prepare("INSERT INTO roles (role_id, name, permissions) VALUES (?, ?, ?)")
          .bindAll("R-CLERK", "Accounts", R"(["finance.*"])")
          .run();
      // U-HEAD holds R-HEAD, the role each request below is addressed to, which is why
      // BM_FinanceWaitingFor200 asks on that user's behalf. U-CLERK raises and pays the requests
      // and keeps the petty cash.
      for (const auto& [id, role] : {std::pair{"U-HEAD", "R-HEAD"}, std::pair{"U-CLERK", "R-CLERK"}}) {
        db.prepare("INSERT INTO staff_users (user_id, name, email, status, facility_ids, role_ids, updated_at) "
                   "VALUES (?, ?, ?, 'active', '[]', ?, '2026-01-01T00:00:00.000Z')")
            .bindAll(id, std::string("Member ") + id, std::string(id) + "@bench.example",
                     "[\"" + std::string(role) + "\"]")
            .run();
      }
      // The requests below fit this rule's first entry: they sit at level 0 with R-HEAD, and their
      // 250,000 is under its 5,000,000.
      db.prepare("INSERT INTO approval_rules (request_type, sla_hours, levels, updated_at) VALUES (?, 48, ?, ?)")
          .bindAll("expense", R"([{"role_id": "R-HEAD", "up_to_kobo": 5000000}, {"role_id": "R-DIR"}])",
                   "2026-01-01T00:00:00.000Z")
          .run();
      db.prepare("INSERT INTO petty_cash_settings (id, custodian_user_id, imprest_kobo, active, updated_at) "
                 "VALUES ('petty_cash', 'U-CLERK', 5000000, 1, '2026-01-01T00:00:00.000Z')")
          .run();

      // The statements are prepared once and reused for all rows, which saves parsing the SQL tens
      // of thousands of times. Each is reset before it takes new values, because a statement that
      // has already run cannot simply be bound again.
      Statement request = db.prepare(
          "INSERT INTO finance_requests (request_id, request_type, amount_kobo, title, account_code, level, "
          "level_role_id, requested_by, raised_on_device, raised_at, status) "
          "VALUES (?, 'expense', 250000, 'Diesel', '5400', 0, 'R-HEAD', 'U-CLERK', 'BENCH-DESK', ?, ?)");
      Statement decision = db.prepare(
          "INSERT INTO request_decisions (event_id, request_id, decision, level, decided_by, decided_at, origin) "
          "VALUES (?, ?, ?, 0, 'U-HEAD', ?, 'station')");
      Statement payment = db.prepare(
          "INSERT INTO request_payments (event_id, request_id, kind, amount_kobo, account_code, method, paid_by, "
          "paid_at) VALUES (?, ?, 'expense', 250000, '5400', 'cash', 'U-CLERK', ?)");
      // Requests are three minutes apart, with the decision one minute after and the payment two.
      // Request 7 is raised at minute 21, decided at 22 and paid at 23. The status tests run in
      // order, so a multiple of 100 is waiting although it is also a multiple of 5. That yields
      // 200 waiting, 100 approved, 3,800 rejected and 15,900 paid.
      for (int i = 0; i < kRequests; ++i) {
        const std::string id = "RQ-" + std::to_string(100000 + i);
        // The waiting and approved ones spread over the whole history.
        const std::string status = i % (kRequests / kWaiting) == 0           ? "waiting"
                                   : i % (kRequests / kApproved) == 1        ? "approved"
                                   : i % 5 == 0                              ? "rejected"
                                                                             : "paid";
        request.reset();
        request.bindAll(id, timeAt(i * 3), status).run();
        // A waiting request gets neither a decision nor a payment; approved and rejected ones stop
        // after the decision.
        if (status == "waiting") continue;
        decision.reset();
        decision.bindAll("EV-D-" + id, id, status == "rejected" ? "rejected" : "approved", timeAt(i * 3 + 1)).run();
        if (status != "paid") continue;
        payment.reset();
        payment.bindAll("EV-P-" + id, id, timeAt(i * 3 + 2)).run();
      }

      Statement spend = db.prepare(
          "INSERT INTO petty_cash_spends (spend_id, amount_kobo, account_code, payee, description, spent_on, "
          "attachments, recorded_by, recorded_at) VALUES (?, 40000, '5450', 'Market', 'Soap', ?, '[]', 'U-CLERK', ?)");
      Statement journal = db.prepare(
          "INSERT INTO journals (journal_id, source_type, source_id, posted_on, memo, posted_at, posted_by, event_id) "
          "VALUES (?, 'pettycash.spent', ?, ?, 'Petty cash: Soap', ?, 'U-CLERK', ?)");
      Statement line = db.prepare(
          "INSERT INTO journal_lines (journal_id, line_no, account_code, debit_kobo, credit_kobo) VALUES (?, ?, ?, ?, ?)");
      // Six minutes between spends spreads 10,000 of them over the same weeks as the requests.
      for (int i = 0; i < kSpends; ++i) {
        const std::string id = "SP-" + std::to_string(100000 + i), at = timeAt(i * 6), j = "JN-" + id;
        spend.reset();
        spend.bindAll(id, at.substr(0, 10), at).run();
        journal.reset();
        journal.bindAll(j, id, at.substr(0, 10), at, "EV-S-" + id).run();
        line.reset();
        // The two lines balance: 40,000 debited to the expense account and 40,000 credited to
        // 1020.
        line.bindAll(j, 1, "5450", 40000, 0).run();
        line.reset();
        line.bindAll(j, 2, "1020", 0, 40000).run();
      }
      Statement retirement = db.prepare(
          "INSERT INTO petty_cash_retirements (retirement_id, spend_ids, expected_kobo, counted_kobo, variance_kobo, "
          "retired_by, retired_at) VALUES (?, ?, 0, 0, 0, 'U-CLERK', ?)");
      constexpr int kPerRetirement = kSpends / kRetirements;
      for (int r = 0; r < kRetirements; ++r) {
        Json ids = Json::array();
        // Retirement r names the ten spends from r * 10 on, so number 3 takes SP-100030 to
        // SP-100039. The test on r leaves the last list empty, and SP-109990 to SP-109999 are
        // named by no retirement.
        for (int k = 0; r + 1 < kRetirements && k < kPerRetirement; ++k) {
          ids.push_back("SP-" + std::to_string(100000 + r * kPerRetirement + k));
        }
        retirement.reset();
        retirement.bindAll("RT-" + std::to_string(r), dumpJson(ids), timeAt(r * 60)).run();
      }
    });
    // Run after the rows are committed, so that the query planner's statistics describe the full
    // tables and not empty ones.
    engine.db->exec("ANALYZE");
  }
};

// One filled database serves all three benchmarks, built when the first of them runs.
FinanceDeskBench& desk() {
  static FinanceDeskBench b;
  return b;
}

void BM_FinanceRequests20k(benchmark::State& state) {
  FinanceDeskBench& b = desk();
  for (auto _ : state) benchmark::DoNotOptimize(b.finance.requests());
  // A further call after the timed loop, made only to report how many requests the list holds; its
  // cost is not in the timing.
  state.counters["listed"] = static_cast<double>(b.finance.requests().size());
}
BENCHMARK(BM_FinanceRequests20k)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_FinanceWaitingFor200(benchmark::State& state) {
  FinanceDeskBench& b = desk();
  for (auto _ : state) benchmark::DoNotOptimize(b.finance.waitingFor("U-HEAD"));
  state.counters["waiting"] = static_cast<double>(b.finance.waitingFor("U-HEAD").size());
}
BENCHMARK(BM_FinanceWaitingFor200)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_FinancePettyCash10k(benchmark::State& state) {
  FinanceDeskBench& b = desk();
  for (auto _ : state) benchmark::DoNotOptimize(b.finance.pettyCash());
  // Shows how many spends the service found open. The rows written above leave ten outside any
  // retirement.
  state.counters["open"] = static_cast<double>(b.finance.pettyCash().openSpends.size());
}
BENCHMARK(BM_FinancePettyCash10k)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
}  // namespace morvanta::bench
