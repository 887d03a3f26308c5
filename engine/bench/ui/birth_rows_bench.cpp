// A redraw of the birth register, as a reload makes it: the list made again
// from a year's 2,000 babies of a hub and from 20,000, laid out at the
// window's width and its first screenful painted; then a change of width,
// which lays every row out again. Run offscreen.
#include <benchmark/benchmark.h>

#include <QVBoxLayout>
#include <QWidget>

#include <memory>

#include "features/registers/birth_rows.h"

namespace morvanta {
namespace {

std::vector<BirthEntry> babies(int count) {
  std::vector<BirthEntry> out;
  out.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    BirthEntry e;
    e.delivery.deliveryId = "DL-" + std::to_string(i);
    e.delivery.deliveredAt = "2026-03-07T08:05:00.000Z";
    e.sex = i % 2 == 0 ? "female" : "male";
    e.weightGrams = 2400 + i % 1800;
    e.outcome = i % 40 == 0 ? "fresh_stillbirth" : "live";
    e.babyPatientId = "P-B" + std::to_string(i);
    e.babyName = "Okafor, Baby " + std::to_string(i);
    e.motherName = "Okafor, Ada Chioma";
    if (i % 5 != 4) {
      BirthNotification n;
      n.notificationId = "BN-" + std::to_string(i);
      n.babyPatientId = *e.babyPatientId;
      n.fatherName = "Emeka Okafor";
      e.notifications.push_back(n);
      if (i % 4 != 3) e.certificate = BirthCertificate{"E-" + std::to_string(i), n.notificationId, n.babyPatientId,
                                                        "NPC/" + std::to_string(i), "2026-03-08", "U-1", "t"};
    }
    out.push_back(std::move(e));
  }
  return out;
}

void BM_BirthRowsRedraw(benchmark::State& state) {
  // Shared with the rows, as the screen shares the register it read.
  const auto births = std::make_shared<const std::vector<BirthEntry>>(babies(static_cast<int>(state.range(0))));
  QWidget page;
  auto* column = new QVBoxLayout(&page);
  page.resize(1000, 900);
  for (auto _ : state) {
    auto view = std::make_unique<BirthRowsView>(births, true);
    column->addWidget(view.get());
    page.show();
    column->activate();
    benchmark::DoNotOptimize(page.grab(QRect(0, 0, 1000, 900)));
    column->removeWidget(view.get());
  }
}
BENCHMARK(BM_BirthRowsRedraw)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_BirthRowsNewWidth(benchmark::State& state) {
  const std::vector<BirthEntry> births = babies(static_cast<int>(state.range(0)));
  QWidget page;
  auto* column = new QVBoxLayout(&page);
  auto* view = new BirthRowsView(births, true);
  column->addWidget(view);
  int width = 1000;
  page.resize(width, 900);
  page.show();
  column->activate();
  for (auto _ : state) {
    width = width == 1000 ? 640 : 1000;
    page.resize(width, 900);
    column->activate();
    benchmark::DoNotOptimize(view->height());
  }
}
BENCHMARK(BM_BirthRowsNewWidth)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
}  // namespace morvanta
