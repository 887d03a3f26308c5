// One patient's statement and account over 1,000 records of their own
// (charges, discounts, receipts, deposits, draw-downs, refunds, voids) among
// 50,000 charges and their receipts, deposits and refunds of other
// patients; and the reads behind a reload of the payments page (a patient
// with 500 open charges) and of the wallet page (100 deposits). The rows are
// written straight into the tables.
#include <benchmark/benchmark.h>

#include "bench_engine.h"
#include "billing/billing_service.h"

namespace morvanta::bench {
namespace {

// Members are initialised in the order they are declared, and the later ones are built from the
// earlier: engine must come first, and numbers, ledger and controlPlane before billing.
struct StatementBench {
  BenchEngine engine{"BENCH-STATEMENT", nullptr};
  ControlPlane controlPlane{*engine.db};
  NumberBlockStore numbers{*engine.db, UlidGenerator(), "BENCH-STATEMENT", "MVH",
                           [] { return SystemClock().correctedNow(); }};
  Ledger ledger{*engine.db, *engine.store, UlidGenerator(), [] { return SystemClock().correctedNow(); }};
  BillingService billing{*engine.db, *engine.store, numbers, ledger, controlPlane, UlidGenerator(),
                         [] { return SystemClock().correctedNow(); }, "BENCH-STATEMENT"};

  // Turns a non-negative counter into a valid time in January 2026: day from i / 3600, hour from i
  // / 60, minute from i, seconds from i * 7, each wrapped to its range. 100000 gives
  // 2026-01-28T10:40:40.000Z. Different counters can share a time, since the hours wrap after
  // 1,440 steps and the day changes after 3,600: 0 and 1440 both give midnight on the 1st. So ids,
  // not times, keep rows apart.
  static std::string at(int i) {
    char text[32];
    std::snprintf(text, sizeof text, "2026-01-%02dT%02d:%02d:%02d.000Z", 1 + (i / 3600) % 28, (i / 60) % 24, i % 60,
                  (i * 7) % 60);
    return text;
  }

  // i drives most of what varies: ten neighbouring values share a visit, every seventh goes to the
  // HMO schedule, and the quantity runs from 1 to 3, so a charge comes to 50,000 to 150,000 kobo.
  // For i = 14 that is visit V-1, HMO, quantity 3.
  void charge(const std::string& id, const std::string& patient, int i, const char* status) {
    engine.db
        ->prepare("INSERT INTO charges (charge_id, visit_id, patient_id, service_id, tariff_schedule_id, price_kobo, "
                  "quantity, description, pay_before_service, status, raised_by, raised_at, raised_event_id, "
                  "updated_at) VALUES (?, ?, ?, 'SVC', ?, 50000, ?, 'Test', 0, ?, 'U', ?, ?, ?)")
        .bindAll(id, "V-" + std::to_string(i / 10), patient, i % 7 == 0 ? "HMO" : "SELF", 1 + i % 3, status, at(i),
                 "EV-" + id, at(i))
        .run();
  }
  // Writes a receipt of 30,000 kobo, voided when i divides by 11. The three void columns are
  // filled together or left null together, in step with the status.
  void receipt(const std::string& id, const std::string& patient, int i, const std::string& chargeId) {
    const bool voided = i % 11 == 0;
    engine.db
        ->prepare("INSERT INTO receipts (receipt_id, receipt_number, patient_id, method, amount_kobo, "
                  "unallocated_kobo, status, issued_by, issued_at, issued_at_device, issued_event_id, void_reason, "
                  "voided_at, voided_event_id) VALUES (?, ?, ?, 'cash', 30000, 10000, ?, 'U', ?, 'D', ?, ?, ?, ?)")
        .bindAll(id, "MVH-R-" + id, patient, voided ? "voided" : "issued", at(i), "EV-" + id,
                 voided ? std::optional<std::string>("Wrong amount") : std::nullopt,
                 voided ? std::optional<std::string>(at(i + 1)) : std::nullopt,
                 voided ? std::optional<std::string>("EV-V-" + id) : std::nullopt)
        .run();
    // An empty charge id means a receipt with no allocation, as deposit() asks for. Otherwise
    // 20,000 goes to the charge, which with the 10,000 unallocated makes up the 30,000.
    if (!chargeId.empty()) {
      engine.db->prepare("INSERT INTO receipt_allocations (receipt_id, charge_id, amount_kobo) VALUES (?, ?, 20000)")
          .bindAll(id, chargeId)
          .run();
    }
  }
  void deposit(const std::string& id, const std::string& patient, int i) {
    // The receipt goes in first, under "RD-" plus the deposit's id. The patient's refunds further
    // down build the same id to point at it, so the prefix must match in both places.
    receipt("RD-" + id, patient, i, "");
    engine.db
        ->prepare("INSERT INTO deposits (deposit_id, patient_id, amount_kobo, method, receipt_id, taken_by, taken_at, "
                  "event_id) VALUES (?, ?, 30000, 'cash', ?, 'U', ?, ?)")
        .bindAll(id, patient, "RD-" + id, at(i), "EV-" + id)
        .run();
  }
  void refund(const std::string& id, const std::string& patient, int i, const std::optional<std::string>& receiptId) {
    engine.db
        ->prepare("INSERT INTO refunds (refund_id, patient_id, amount_kobo, method, reason, authorised_by, receipt_id, "
                  "paid_by, paid_at, event_id) VALUES (?, ?, 1000, 'cash', 'Overpaid', 'U', ?, 'U', ?, ?)")
        .bindAll(id, patient, receiptId, at(i), "EV-" + id)
        .run();
  }

  StatementBench() {
    EngineDatabase& db = *engine.db;
    // One transaction for all the rows: SQLite would otherwise commit each insert by itself, which
    // is far slower.
    db.transaction([&] {
      db.exec("INSERT INTO tariff_schedules (schedule_id, name, kind, updated_at) VALUES "
              "('SELF', 'Self pay', 'self_pay', ''), ('HMO', 'HMO', 'hmo', '')");
      // Others: 50,000 charges of 5,000 patients, half paid, with 5,000 deposits and refunds.
      for (int i = 0; i < 50000; ++i) {
        // Numbers run from P-1 to P-5000, so nothing here lands on P-0, the patient measured. As
        // 5,000 is even, even values of i fall on odd patient numbers: P-1 has a receipt for each
        // of its ten charges, P-2 for none.
        const std::string patient = "P-" + std::to_string(1 + i % 5000);
        const std::string id = "CH-" + std::to_string(i);
        charge(id, patient, i, "open");
        if (i % 2 == 0) receipt("RC-" + std::to_string(i), patient, i, id);
        if (i % 10 == 0) {
          deposit("DP-" + std::to_string(i), patient, i);
          refund("RF-" + std::to_string(i), patient, i, std::nullopt);
        }
      }
      // The patient: 250 charges, 100 discounts, 250 receipts (some of them
      // voided), 100 deposits with their receipts, 100 draw-downs, 100 refunds.
      const std::string me = "P-0";
      for (int i = 0; i < 250; ++i) {
        const std::string id = "MY-CH-" + std::to_string(i);
        charge(id, me, 100000 + i * 13, i % 25 == 0 ? "cancelled" : "open");
        // The counter here is 100001 + i * 13, and 100001 divides by 11, so every eleventh receipt
        // from i = 0 is voided, 23 of the 250.
        receipt("MY-RC-" + std::to_string(i), me, 100000 + i * 13 + 1, id);
        // Remainders 0 and 1 of five pick 100 charges, half of them with an even i: charge 0 gets
        // an authorised discount, charge 1 a pending one, charge 2 none.
        if (i % 5 < 2) {
          db.prepare("INSERT INTO discounts (discount_id, charge_id, amount_kobo, reason, status, applied_by, "
                     "applied_at, applied_event_id) VALUES (?, ?, 1000, 'Staff', ?, 'U', ?, ?)")
              .bindAll("MY-DC-" + id, id, i % 2 == 0 ? "authorised" : "pending", at(100000 + i * 13 + 2),
                       "EV-DC-" + id)
              .run();
        }
      }
      for (int i = 0; i < 100; ++i) {
        const std::string id = "MY-DP-" + std::to_string(i);
        deposit(id, me, 110000 + i * 17);
        // Draw-down i takes 5,000 of deposit i's 30,000 for charge i, so it relies on the loop
        // above having made at least 100 charges.
        db.prepare("INSERT INTO deposit_drawdowns (event_id, deposit_id, charge_id, amount_kobo, drawn_at) "
                   "VALUES (?, ?, ?, 5000, ?)")
            .bindAll("EV-DD-" + id, id, "MY-CH-" + std::to_string(i), at(110000 + i * 17 + 3))
            .run();
        refund("MY-RF-" + std::to_string(i), me, 110000 + i * 17 + 5,
               i % 2 == 0 ? std::optional<std::string>("RD-" + id) : std::nullopt);
      }
      // The payments page's patient: 500 open charges, one in three part paid.
      for (int i = 0; i < 500; ++i) {
        const std::string id = "PAY-CH-" + std::to_string(i);
        charge(id, "P-PAY", 120000 + i * 11, "open");
        // 120001 + i * 11 leaves 2 when divided by 11, whatever i is, so none of these 167
        // receipts is voided and each charge picked stays part paid, with 20,000 against 50,000 or
        // more. Another step or offset could void some.
        if (i % 3 == 0) receipt("PAY-RC-" + std::to_string(i), "P-PAY", 120000 + i * 11 + 1, id);
      }
    });
  }
};

StatementBench& statementFixture() {
  // Built at the first call and shared by every benchmark here, so a write made in one would carry
  // over to the next.
  static StatementBench bench;
  return bench;
}

void statement(benchmark::State& state, bool defaultCache) {
  StatementBench& b = statementFixture();
  pagedLookUp(state, *b.engine.db, defaultCache, [&] { benchmark::DoNotOptimize(b.billing.statement("P-0")); });
}
void account(benchmark::State& state, bool defaultCache) {
  StatementBench& b = statementFixture();
  pagedLookUp(state, *b.engine.db, defaultCache, [&] { benchmark::DoNotOptimize(b.billing.account("P-0")); });
}

void BM_Statement1000(benchmark::State& state) { statement(state, false); }
BENCHMARK(BM_Statement1000)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_Account1000(benchmark::State& state) { account(state, false); }
BENCHMARK(BM_Account1000)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The same under SQLite's default page cache of 2 MiB.
void BM_Statement1000DefaultCache(benchmark::State& state) { statement(state, true); }
BENCHMARK(BM_Statement1000DefaultCache)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
void BM_Account1000DefaultCache(benchmark::State& state) { account(state, true); }
BENCHMARK(BM_Account1000DefaultCache)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// What the patient payments page reads on each reload.
void BM_PaymentsReload500Charges(benchmark::State& state) {
  StatementBench& b = statementFixture();
  for (auto _ : state) benchmark::DoNotOptimize(b.billing.account("P-PAY"));
}
BENCHMARK(BM_PaymentsReload500Charges)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// What the wallet page reads on each reload: the deposits, each one's
// balance, then the outstanding items.
void BM_WalletReload100Deposits(benchmark::State& state) {
  StatementBench& b = statementFixture();
  for (auto _ : state) {
    std::int64_t sum = 0;
    // One balance look-up for each deposit, 100 for this patient, on top of the list itself. The
    // sum gives the results a use, so that they are not optimised away.
    for (const Deposit& d : b.billing.depositsOf("P-0")) sum += b.billing.depositBalance(d.depositId);
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(b.billing.outstandingItems("P-0"));
  }
}
BENCHMARK(BM_WalletReload100Deposits)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
}  // namespace morvanta::bench
