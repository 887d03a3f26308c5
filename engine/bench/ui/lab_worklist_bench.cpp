// The laboratory's worklist of 300 results waiting to be verified, as the
// scientist has it open when a change notice comes: the reload it makes, the
// list laid out and the window's first screenful painted; with one of the
// rows changed (1) or none (0, the reads' own cost).
// A real engine booted against the devcloud on a loopback port, as the app's
// tests run it, with the screen shown offscreen.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QLayout>

#include <memory>
#include <string>
#include <vector>

#include "features/lab/lab_screen.h"
#include "features/printing/engine_printing_model.h"
#include "support/lab_fixture.h"
#include "theming/theme.h"

namespace morvanta {
namespace {

constexpr int kRows = 300;

// The app tests' laboratory ground, borrowed outside a test case.
class LabWorld : public test::LabUiTest {
 public:
  void TestBody() override {}

  void start() {
    SetUp();
    startLab();
    printing = std::make_unique<EnginePrintingModel>(*host, loop_, [] { return std::vector<std::string>{}; });
    for (int i = 0; i < kRows; ++i) ids.push_back(resulted(i % 2 == 0 ? "4.2" : "4.4"));
    shellModel = std::make_unique<EngineShellModel>(*host);
    screen = std::make_unique<LabScreen>(*shellModel, *lab, [](const std::string&) {}, LabTab::toVerify,
                                         printing.get());
    applyTheme(screen.get());
    showAt(*screen, 1280, 900);
    settle();
  }
  void stop() {
    screen.reset();
    printing.reset();
    TearDown();
  }
  void notice() { emit lab->changed(); }
  void settle() {
    for (int i = 0; i < 6; ++i) QCoreApplication::processEvents();
  }
  // The result of one request entered again: the row shows another value.
  void reenter(int i, const std::string& value) {
    host->services().lab->enterResult(ids[static_cast<std::size_t>(i)], host->session()->actor(), {}, std::nullopt,
                                      "analyser", std::nullopt, {{"K", value}});
  }

  std::unique_ptr<EnginePrintingModel> printing;
  std::unique_ptr<LabScreen> screen;
  std::vector<std::string> ids;
};

void BM_LabWorklistOneRowChanged(benchmark::State& state) {
  LabWorld world;
  world.start();
  if (world.screen->shown().size() != static_cast<std::size_t>(kRows)) {
    state.SkipWithError("the worklist does not hold the seeded rows");
    world.stop();
    return;
  }
  int n = 0;
  for (auto _ : state) {
    if (state.range(0) == 1) {
      state.PauseTiming();
      world.reenter(n % kRows, n % 2 == 0 ? "5.6" : "4.3");
      ++n;
      state.ResumeTiming();
    }
    world.notice();
    world.settle();
    world.screen->layout()->activate();
    benchmark::DoNotOptimize(world.screen->grab(QRect(0, 0, 1280, 900)));
  }
  world.stop();
}
BENCHMARK(BM_LabWorklistOneRowChanged)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(40)->Repetitions(3);

}  // namespace
}  // namespace morvanta
