// A redraw of the immunisation recall list of 3,000 children, as a reload
// after a sync pass makes it: every row filled again, the list laid out and
// the window's first screenful painted. Run offscreen.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLayout>

#include <cstdlib>

#include "features/immunisation/immunisation_screen.h"
#ifdef MORVANTA_BENCH_BUSY_HUB
#include "module_stall.h"
#endif

namespace morvanta {
namespace {

constexpr int kCards = 3000;

std::vector<ImmunisationCard> cards(int round) {
  std::vector<ImmunisationCard> out;
  out.reserve(kCards);
  for (int i = 0; i < kCards; ++i) {
    ImmunisationCard c;
    c.patientId = "P-" + std::to_string(i);
    c.name = "Child " + std::to_string(i) + ", Round " + std::to_string(round);
    c.hospitalNumber = "MVH-" + std::to_string(100000 + i);
    c.ageDays = 40 + i % 300;
    ScheduleItem bcg, penta;
    bcg.vaccineCode = "BCG";
    penta.vaccineCode = "PENTA1";
    ScheduledDose overdue;
    overdue.item = bcg;
    overdue.status = DoseStatus::overdue;
    ScheduledDose due;
    due.item = penta;
    due.status = DoseStatus::due;
    c.doses = {overdue, due};
    out.push_back(std::move(c));
  }
  return out;
}

void BM_RecallListRedrawOf3000Cards(benchmark::State& state) {
  ImmunisationCardList list(true, {});
  list.resize(1000, 900);
  std::map<std::string, std::string> phones;
  for (int i = 0; i < kCards; i += 2) phones["P-" + std::to_string(i)] = "+23480300" + std::to_string(10000 + i);
  const std::vector<ImmunisationCard> rounds[2] = {cards(0), cards(1)};
  list.show(rounds[1], phones);
  list.layout()->activate();
  int round = 0;
  for (auto _ : state) {
    list.show(rounds[round], phones);
    list.layout()->activate();
    benchmark::DoNotOptimize(list.grab(QRect(0, 0, 1000, 900)));
    round = 1 - round;
  }
}
BENCHMARK(BM_RecallListRedrawOf3000Cards)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace morvanta

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
#ifdef MORVANTA_BENCH_BUSY_HUB
  morvanta::takeDownModuleStallHub();  // when a filter left cases of it unrun
#endif
  benchmark::Shutdown();
  return 0;
}
