// What patients owe, over 100,000 charges (half of them part-paid, some
// discounted): one patient's 500 charges, and the pay-first check of 200
// visits. The rows are written straight into the tables.
#include <benchmark/benchmark.h>

#include "bench_engine.h"
#include "billing/billing_service.h"
#include "host/engine_projectors.h"

namespace morvanta::bench {
namespace {

constexpr int kCharges = 100000;

// The members are built in the order they are declared, and later ones take references to earlier
// ones: billing needs the engine, numbers, ledger and control plane to exist already. Reordering
// them would hand out references to objects not yet built.
struct BillingBench {
  BenchEngine engine{"BENCH-BILLING", nullptr};
  ControlPlane controlPlane{*engine.db};
  NumberBlockStore numbers{*engine.db, UlidGenerator(), "BENCH-BILLING", "MVH",
                           [] { return SystemClock().correctedNow(); }};
  Ledger ledger{*engine.db, *engine.store, UlidGenerator(), [] { return SystemClock().correctedNow(); }};
  BillingService billing{*engine.db, *engine.store, numbers, ledger, controlPlane, UlidGenerator(),
                         [] { return SystemClock().correctedNow(); }, "BENCH-BILLING"};
  std::vector<std::string> visits;

  BillingBench() {
    EngineDatabase& db = *engine.db;
    db.transaction([&] {
      // The two schedules that the charges below name: every seventh charge is on HMO, the others
      // on SELF.
      db.exec("INSERT INTO tariff_schedules (schedule_id, name, kind, updated_at) VALUES "
              "('SELF', 'Self pay', 'self_pay', ''), ('HMO', 'HMO', 'hmo', '')");
      for (int i = 0; i < kCharges; ++i) {
        // Patient P-0 holds every 200th charge: 500 of them. Visits of 10 charges each.
        const std::string id = "CH-" + std::to_string(100000 + i);
        // P-0 gets the multiples of 200, which are also multiples of 10, so each of its charges
        // carries a voided receipt and an authorised discount. The other patients share the rest,
        // about eleven charges each.
        const std::string patient = "P-" + std::to_string(i % 200 == 0 ? 0 : 1 + i % 9000);
        const std::string visit = "V-" + std::to_string(i / 10);
        // The offsets of 10 and 100 keep minutes at two digits and milliseconds at three, so the
        // times compare correctly as text. Charge 12345 gives minute 10 + 12 = 22 and 100 + 645 =
        // 745 ms, so 08:22.745.
        const std::string at = "2026-01-01T08:" + std::to_string(10 + (i / 1000) % 50) + ":00." +
                               std::to_string(100 + i % 900) + "Z";
        db.prepare("INSERT INTO charges (charge_id, visit_id, patient_id, service_id, tariff_schedule_id, price_kobo, "
                   "quantity, description, pay_before_service, status, raised_by, raised_at, raised_event_id, "
                   "updated_at) VALUES (?, ?, ?, 'SVC', ?, 50000, 1, 'Test', ?, 'open', 'U', ?, ?, ?)")
            .bindAll(id, visit, patient, i % 7 == 0 ? "HMO" : "SELF", i % 3 == 0, at, "EV-" + id, at)
            .run();
        // A receipt pays 20,000 of the 50,000 kobo price, so no charge is settled in full. Of the
        // 50,000 receipts, the 10,000 on multiples of 10 are voided although their allocation row
        // stays, which gives the reads payments they must tell apart by receipt status.
        if (i % 2 == 0) {
          const std::string receipt = "RC-" + std::to_string(i);
          db.prepare("INSERT INTO receipts (receipt_id, receipt_number, patient_id, method, amount_kobo, "
                     "unallocated_kobo, status, issued_by, issued_at, issued_at_device, issued_event_id) "
                     "VALUES (?, ?, ?, 'cash', 20000, 0, ?, 'U', ?, 'D', ?)")
              .bindAll(receipt, "MVH-R-" + std::to_string(i), patient, i % 10 == 0 ? "voided" : "issued", at,
                       "EV-" + receipt)
              .run();
          db.prepare("INSERT INTO receipt_allocations (receipt_id, charge_id, amount_kobo) VALUES (?, ?, 20000)")
              .bindAll(receipt, id)
              .run();
        }
        // 20,000 discounts, half authorised and half pending. Charge 10 has an authorised one
        // beside its voided receipt; charge 5 has a pending one and no receipt.
        if (i % 5 == 0) {
          db.prepare("INSERT INTO discounts (discount_id, charge_id, amount_kobo, reason, status, applied_by, "
                     "applied_at, applied_event_id) VALUES (?, ?, 1000, 'Staff', ?, 'U', ?, ?)")
              .bindAll("DC-" + id, id, i % 10 == 0 ? "authorised" : "pending", at, "EV-DC-" + id)
              .run();
        }
      }
    });
    // Steps of 37 spread the visits over the table, from V-0 to V-7363, instead of reading
    // neighbouring rows. All of them exist, as the charges fill V-0 to V-9999.
    for (int v = 0; v < 200; ++v) visits.push_back("V-" + std::to_string(v * 37));
  }
};

// The static is built on the first call and shared by the four benchmarks that read it. Callers
// fetch it before handing over the state, which keeps the long fill out of the measured time.
BillingBench& billingFixture() {
  static BillingBench bench;
  return bench;
}

// Reads P-0, the patient with 500 charges. The flag goes on to pagedLookUp and is the one
// difference between the two registered variants.
void outstandingItems(benchmark::State& state, bool defaultCache) {
  BillingBench& b = billingFixture();
  pagedLookUp(state, *b.engine.db, defaultCache, [&] { benchmark::DoNotOptimize(b.billing.outstandingItems("P-0")); });
}
void unpaidVisits(benchmark::State& state, bool defaultCache) {
  BillingBench& b = billingFixture();
  pagedLookUp(state, *b.engine.db, defaultCache, [&] { benchmark::DoNotOptimize(b.billing.unpaidVisits(b.visits)); });
}

void BM_OutstandingItems500(benchmark::State& state) { outstandingItems(state, false); }
BENCHMARK(BM_OutstandingItems500)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_UnpaidVisits200(benchmark::State& state) { unpaidVisits(state, false); }
BENCHMARK(BM_UnpaidVisits200)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The same under SQLite's default page cache of 2 MiB.
void BM_OutstandingItems500DefaultCache(benchmark::State& state) { outstandingItems(state, true); }
BENCHMARK(BM_OutstandingItems500DefaultCache)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
void BM_UnpaidVisits200DefaultCache(benchmark::State& state) { unpaidVisits(state, true); }
BENCHMARK(BM_UnpaidVisits200DefaultCache)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// One payment over two charges, taken in a database of 100,000 receipts, with
// every projector folding its events. Each run pays a new patient's two
// charges, so the outstanding items stay two.
struct PaymentBench {
  // Unlike the fixture above, this engine gets the real projectors, because the events a payment
  // appends have to be folded as part of what is measured.
  BenchEngine engine{"BENCH-PAY", engineProjectors()};
  ControlPlane controlPlane{*engine.db};
  NumberBlockStore numbers{*engine.db, UlidGenerator(), "BENCH-PAY", "MVH", [] { return SystemClock().correctedNow(); }};
  Ledger ledger{*engine.db, *engine.store, UlidGenerator(), [] { return SystemClock().correctedNow(); }};
  BillingService billing{*engine.db, *engine.store, numbers, ledger, controlPlane, UlidGenerator(),
                         [] { return SystemClock().correctedNow(); }, "BENCH-PAY"};
  const Actor cashier{"U-CASH", "cashier"};
  // Never set back, and the fixture is static, so patient and charge ids stay unique across
  // repetitions.
  int next = 0;

  // Prepares once what the payments draw on: the chart, a block of receipt numbers, the old
  // receipts and an open session for the same cashier who later takes the money. None of it is
  // repeated per payment.
  PaymentBench() {
    ledger.ensureChart();
    numbers.addBlock("receipt", 1, 10000000, "HUB");
    EngineDatabase& db = *engine.db;
    db.transaction([&] {
      db.exec("INSERT INTO tariff_schedules (schedule_id, name, kind, updated_at) VALUES ('SELF', 'Self pay', "
              "'self_pay', '')");
      for (int i = 0; i < 100000; ++i) {
        // The old rows use the prefixes P-OLD- and CH-OLD-, so they add bulk to the receipt tables
        // without ever touching a patient made by newPatient.
        const std::string receipt = "RC-" + std::to_string(i);
        const std::string at = "2026-01-01T08:" + std::to_string(10 + (i / 1000) % 50) + ":00.000Z";
        db.prepare("INSERT INTO receipts (receipt_id, receipt_number, patient_id, method, amount_kobo, "
                   "unallocated_kobo, status, issued_by, issued_at, issued_at_device, issued_event_id) "
                   "VALUES (?, ?, ?, 'cash', 20000, 0, 'issued', 'U', ?, 'D', ?)")
            .bindAll(receipt, "MVH-R-" + std::to_string(i), "P-OLD-" + std::to_string(i % 9000), at, "EV-" + receipt)
            .run();
        db.prepare("INSERT INTO receipt_allocations (receipt_id, charge_id, amount_kobo) VALUES (?, ?, 20000)")
            .bindAll(receipt, "CH-OLD-" + std::to_string(i))
            .run();
      }
    });
    billing.openSession(cashier, 0);
  }

  // A registered patient with two open charges, written straight into the tables.
  std::string newPatient() {
    const std::string patient = "P-" + std::to_string(++next);
    EngineDatabase& db = *engine.db;
    db.prepare("INSERT INTO patients (patient_id, hospital_number, surname, other_names, surname_key, name_key, "
               "date_of_birth, sex, address, phone, status, registered_at_device, registered_at, updated_at) "
               "VALUES (?, '', 'Okafor', 'Ada', 'okafor', 'okafor ada', '1990-01-01', 'female', '', '', 'active', "
               "'D', '2026-01-01T08:00:00.000Z', '2026-01-01T08:00:00.000Z')")
        .bind(1, patient)
        .run();
    // The charges end in -C0 and -C1 and are raised one second apart, which gives them a definite
    // order by age. The benchmark builds the same ids to allocate to them.
    for (int c = 0; c < 2; ++c) {
      db.prepare("INSERT INTO charges (charge_id, visit_id, patient_id, service_id, tariff_schedule_id, price_kobo, "
                 "quantity, description, status, raised_by, raised_at, raised_event_id, updated_at) "
                 "VALUES (?, 'V', ?, 'SVC', 'SELF', 50000, 1, 'Test', 'open', 'U', ?, 'EV', ?)")
          .bindAll(patient + "-C" + std::to_string(c), patient, "2026-01-02T08:00:0" + std::to_string(c) + ".000Z",
                   "2026-01-02T08:00:00.000Z")
          .run();
    }
    return patient;
  }
};

// The database is kept between repetitions and grows by one patient and one payment per iteration,
// a small addition to the 100,000 receipts already there.
void BM_TakePaymentTwoAllocations(benchmark::State& state) {
  static PaymentBench b;
  for (auto _ : state) {
    // Writing the patient and building the allocations happen with the clock stopped, so just the
    // payment is timed.
    state.PauseTiming();
    const std::string patient = b.newPatient();
    // 50,000 and 30,000 add up to the 80,000 paid, so nothing is left unallocated. The first
    // charge is covered in full and the second still owes 20,000.
    const std::vector<Allocation> allocations{{patient + "-C0", 50000}, {patient + "-C1", 30000}};
    state.ResumeTiming();
    benchmark::DoNotOptimize(b.billing.takePayment(patient, b.cashier, 80000, "cash", std::nullopt,
                                                   {.allocations = allocations}));
  }
}
BENCHMARK(BM_TakePaymentTwoAllocations)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
}  // namespace morvanta::bench
