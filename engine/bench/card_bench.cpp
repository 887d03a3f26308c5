// Which of the queued patients hold an unpaid card, as the reception queue
// asks at every reload: 60 patients over 100,000 cards (some replaced) and
// 200,000 payment notices. The rows are written straight into the tables.
#include <benchmark/benchmark.h>

#include "bench_engine.h"
#include "control_plane/control_plane.h"
#include "registry/card_service.h"

namespace morvanta::bench {
namespace {

// The services hold references to the engine's database and store and to each other, so the
// declaration order matters: numbers before registry, and both registry and control plane before
// cards.
struct CardBench {
  BenchEngine engine{"BENCH-CARDS", nullptr};
  NumberBlockStore numbers{*engine.db, UlidGenerator(), "BENCH-CARDS", "MVH",
                           [] { return SystemClock().correctedNow(); }};
  PatientRegistry registry{*engine.db, *engine.store, numbers, UlidGenerator(),
                           [] { return SystemClock().correctedNow(); }, "BENCH-CARDS"};
  ControlPlane controlPlane{*engine.db};
  CardService cards{*engine.db, *engine.store, controlPlane, registry, UlidGenerator(), nullptr,
                    [] { return SystemClock().correctedNow(); }};
  std::vector<std::string> queued;

  static constexpr int kCards = 100000;

  CardBench() {
    engine.db->transaction([&] {
      // The three statements are prepared once and reused for all rows. SQLite refuses new
      // bindings on a statement that has been stepped and not reset, hence the reset after each
      // run.
      Statement card = engine.db->prepare(
          "INSERT INTO patient_cards (card_id, patient_id, kind, family_id, charge_id, issued_by, issued_at) "
          "VALUES (?, ?, ?, NULL, ?, 'U-REC', ?)");
      Statement payment = engine.db->prepare(
          "INSERT INTO card_payments (event_id, card_id, receipt_id, reversed, at) VALUES (?, ?, ?, ?, ?)");
      Statement charge = engine.db->prepare(
          "INSERT INTO charges (charge_id, visit_id, patient_id, service_id, price_kobo, quantity, description, "
          "pay_before_service, status, raised_by, raised_at, raised_event_id, updated_at) "
          "VALUES (?, '', ?, 'SVC-CARD', 100000, 1, 'Hospital card', 1, 'open', 'U-REC', ?, ?, ?)");
      const std::string at = "2026-03-04T05:00:00.000Z";
      for (int i = 0; i < kCards; ++i) {
        // Every tenth patient has had a replacement: 90,900 patients or so.
        const int patient = i % 10 == 9 ? i - 1 : i;
        const std::string id = "C-" + std::to_string(100000 + i), chargeId = "CH-" + std::to_string(i);
        // Card 19 is a replacement for patient P-18, whose personal card is number 18. Its issue
        // time is an hour later, so the two cards can be told apart by age.
        card.bindAll(id, "P-" + std::to_string(patient), i % 10 == 9 ? "replacement" : "personal", chargeId,
                     i % 10 == 9 ? "2026-03-04T06:00:00.000Z" : at);
        card.run();
        card.reset();
        charge.bindAll(chargeId, "P-" + std::to_string(patient), at, "EV-" + chargeId, at);
        charge.run();
        charge.reset();
        // Two notices each: paid, and for every third card voided again.
        for (int n = 0; n < 2; ++n) {
          // Card 3 gets E-3-0 as paid and E-3-1 as reversed, while card 4 gets two paid notices.
          // Both notices carry the same time, so the time alone cannot say which came last.
          payment.bindAll("E-" + std::to_string(i) + "-" + std::to_string(n), id, "R-" + std::to_string(i),
                          n == 1 && i % 3 == 0, at);
          payment.run();
          payment.reset();
        }
      }
    });
    // P-0, P-1500 and on to P-88500. These numbers divide by 3 and by 10, so each queued patient
    // has one personal card, no replacement, and a reversed second notice.
    for (int i = 0; i < 60; ++i) queued.push_back("P-" + std::to_string(i * 1500));
  }
  static CardBench& get() {
    static CardBench bench;
    return bench;
  }
};

void BM_UnpaidAmong60Of100kCards(benchmark::State& state) {
  CardBench& b = CardBench::get();
  // Kept outside the loop and published as a counter, so the result of the call is used and the
  // report shows how many patients were found.
  std::size_t unpaid = 0;
  for (auto _ : state) unpaid = b.cards.unpaidAmong(b.queued).size();
  state.counters["unpaid"] = static_cast<double>(unpaid);
}
BENCHMARK(BM_UnpaidAmong60Of100kCards)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
}  // namespace morvanta::bench
