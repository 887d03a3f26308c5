// How long the window stops answering at a busy hub: each module's main
// screen opened by a click in the sidebar, then a sync pass that brings 500
// events another device wrote (registrations, visits, charges, receipts),
// with the screen still open. Measured is the largest gap between two turns
// of a zero-interval timer, over the open and over the pass. The dashboard
// case counts its first open too: the sign-in, which lands on it.
// A real engine booted against the devcloud on a loopback port with the
// app's root shown offscreen; the hub's data written straight into its
// database once, shared by every module's case.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMenu>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "module_stall.h"
#include "bench_births.h"
#include "bench_money.h"
#include "bench_patients.h"
#include "bench_pharmacy_stock.h"
#include "bootstrap/app_root.h"
#include "features/billing/billing_page.h"
#include "features/consulting/consulting_screen.h"
#include "features/finance/expenses_screen.h"
#include "features/hmo/hmo_screen.h"
#include "features/immunisation/immunisation_screen.h"
#include "features/maternity/maternity_screen.h"
#include "features/patients/patient_list_screen.h"
#include "features/pharmacy/pharmacy_screen.h"
#include "features/reception/reception_dashboard_screen.h"
#include "features/registers/registers_screen.h"
#include "features/shell/app_shell.h"
#include "features/shell/sidebar.h"
#include "features/shell/top_bar.h"
#include "features/staff/staff_screen.h"
#include "features/theatre/theatre_screen.h"
#include "navigation/shell_modules.h"
#include "support/reception_fixture.h"

namespace morvanta {
namespace {

constexpr int kHubPatients = 100000;
constexpr int kHubBirths = 20000;
constexpr int kHubCharges = 200000;
constexpr int kHubChargedPatients = 20000;
constexpr int kHubOwing = 5000;
constexpr int kPassEvents = 500;

// The largest wait between two turns of the event loop, what ran outside the
// loop between them included.
class StallMeter {
 public:
  StallMeter() {
    timer_.setInterval(0);
    QObject::connect(&timer_, &QTimer::timeout, [this] { turn(); });
  }
  void start() {
    worstNs_ = 0;
    clock_.start();
    timer_.start();
  }
  double stopMs() {
    turn();
    timer_.stop();
    return static_cast<double>(worstNs_) / 1e6;
  }

 private:
  void turn() {
    worstNs_ = std::max(worstNs_, clock_.nsecsElapsed());
    clock_.start();
  }

  QTimer timer_;
  QElapsedTimer clock_;
  qint64 worstNs_ = 0;
};

// The reloads a module's screen has made, for the screens that count them.
template <class Screen>
std::optional<int> reloadsAs(QWidget* page) {
  if (auto* s = dynamic_cast<Screen*>(page)) return s->reloads();
  for (QWidget* w : page->findChildren<QWidget*>()) {
    if (auto* s = dynamic_cast<Screen*>(w)) return s->reloads();
  }
  return std::nullopt;
}
template <class... Screens>
std::optional<int> reloadsOf(QWidget* page) {
  std::optional<int> out;
  ((out = out ? out : reloadsAs<Screens>(page)), ...);
  return out;
}
std::optional<int> screenReloads(QWidget* page) {
  if (!page) return std::nullopt;
  return reloadsOf<PharmacyScreen, ConsultingScreen, RegistersScreen, ImmunisationScreen, MaternityScreen,
                   TheatreScreen, StaffScreen, HmoScreen, ExpensesScreen, PatientListScreen, ReceptionDashboardScreen,
                   BillingPageBase>(page);
}

// The hub, signed in as the administrator given every module's keys, and a
// second device of the facility that writes what the hub's passes bring.
class BusyHub : public test::ReceptionTest {
 public:
  void TestBody() override {}

  void start() {
    SetUp();
    host = openHost();
    receiveDemoFacility(*host);
    setRoleKeys(*host, 0,
                Json::array({"administration.*", "staff.*", "reports.*", "patients.*", "billing.*", "finance.*",
                             "hmo.*", "equipment.*", "registers.*", "reception.*", "consulting.*", "laboratory.*",
                             "radiology.*", "pharmacy.*", "wards.*", "immunisation.*", "theatre.*",
                             "communications.*"}));
    seed(*host->services().database);

    setEnv("MORVANTA_INSTANCE", "desk-b");
    other = openHost();
    receiveDemoFacility(*other);
    signIn(*other, 0);
    other->services().billing->openSession(other->session()->actor(), 0);
    chargedService = firstService(*other->services().database);

    serveCloudApart();
    root = std::make_unique<AppRoot>(*host, loop_);
    root->timer().stop();
    root->resize(1280, 800);
    root->show();
    // The sign-in lands on the dashboard, its first open in this window: the
    // stall over it and the second after is the dashboard case's too.
    const devcloud::DevCloud::DemoMember admin = cloud_->demoMembers().at(0);
    meter.start();
    if (!await(root->model().signIn(admin.email, admin.password)).ok()) throw std::runtime_error("no sign-in");
    if (!until([&] { return root->shell() != nullptr; })) throw std::runtime_error("no shell");
    runFor(1000);
    firstOpenMs = meter.stopMs();
  }
  void stop() {
    root.reset();
    other.reset();
    host.reset();
    stopCloudApart();
    TearDown();
  }
  ~BusyHub() override { stopCloudApart(); }

  // The platform is another machine: once the hub is set up its server goes
  // to a thread of its own, on the same port, so that the window's loop
  // carries only what the app does.
  void serveCloudApart() {
    const std::uint16_t port = server_->port();
    server_->stop();
    loop_.pollOnce();
    server_.reset();
    cloudServer_.emplace(cloudContext_.get_executor(), *cloud_, port);
    cloudThread_ = std::thread([this] { cloudContext_.run(); });
  }
  void stopCloudApart() {
    if (!cloudThread_.joinable()) return;
    boost::asio::post(cloudContext_, [this] { cloudServer_->stop(); });
    cloudWork_.reset();
    cloudThread_.join();
    cloudServer_.reset();
  }

  // Runs an event loop as the app's, for the time or until the condition
  // holds: pages the shell let go are deleted, as they are under exec().
  template <class Condition>
  void runFor(int ms, Condition condition) {
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer check;
    check.setInterval(5);
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
      if (clock.elapsed() >= ms || condition()) loop.quit();
    });
    check.start();
    loop.exec();
  }
  void runFor(int ms) {
    runFor(ms, [] { return false; });
  }

  // Opens the module as a click in the sidebar does; the stall over it and
  // the second after, while the screen's reads come in.
  double openStallMs(ModuleId id) {
    AppShell* shell = root->shell();
    // From a light page, its reads done, so that none of them lands in the measure.
    shell->open(id == ModuleId::documents ? ModuleId::feedback : ModuleId::documents);
    runFor(1000);
    QPushButton* entry = shell->sidebar()->entry(id);
    if (!entry) throw std::runtime_error("the module is not in the sidebar");
    meter.start();
    QTest::mouseClick(entry, Qt::LeftButton);
    runFor(1000);
    return meter.stopMs();
  }

  // The other device writes at least 500 events and pushes them; then the
  // hub's pass, started from the shell's "Sync now", with the screen open.
  // The stall over the pass and the second after, the events it brought and,
  // where the screen counts them, the reloads it made.
  struct Pass {
    double stallMs = 0;
    std::int64_t events = 0;
    std::optional<int> reloads;
  };
  Pass syncStall() {
    writeOnOther();
    const std::optional<SyncPassResult> pushed = await(other->syncNow());
    if (!pushed || pushed->outcome != SyncOutcome::success) throw std::runtime_error("the other device did not push");
    const std::int64_t before = host->services().events->count();
    const std::size_t passes = host->recentSyncLog().size();
    QAction* syncNow = nullptr;
    for (QAction* action : root->shell()->topBar()->syncIndicator()->menu()->actions()) {
      if (action->text() == "Sync now") syncNow = action;
    }
    if (!syncNow) throw std::runtime_error("no Sync now");
    const std::optional<int> reloadsBefore = screenReloads(root->shell()->page());
    meter.start();
    syncNow->trigger();
    runFor(60000, [&] { return host->recentSyncLog().size() > passes; });
    runFor(1000);
    const double stall = meter.stopMs();
    const std::optional<int> reloadsAfter = screenReloads(root->shell()->page());
    Pass pass{stall, host->services().events->count() - before, std::nullopt};
    if (reloadsBefore && reloadsAfter) pass.reloads = *reloadsAfter - *reloadsBefore;
    return pass;
  }

  std::unique_ptr<EngineHost> host;
  std::unique_ptr<EngineHost> other;
  std::unique_ptr<AppRoot> root;
  StallMeter meter;
  double firstOpenMs = 0;
  std::string chargedService;

 private:
  static void seed(EngineDatabase& db) {
    bench::insertPatients(db, kHubPatients);
    db.transaction([&] {
      bench::insertPharmacyStock(db, kHubPatients);
      bench::insertBirths(db, kHubBirths);
      bench::insertMoneyCharges(db, kHubCharges, kHubChargedPatients, kHubOwing, 0);
    });
  }
  static std::string firstService(EngineDatabase& db) {
    Statement s = db.prepare("SELECT service_id FROM services WHERE active = 1 ORDER BY service_id LIMIT 1");
    if (!s.step()) throw std::runtime_error("the facility has no service");
    return s.text(0);
  }

  // A desk's morning: a patient registered, a visit opened, a charge raised
  // and paid, over and over.
  void writeOnOther() {
    const std::int64_t before = other->services().events->count();
    const Actor me = other->session()->actor();
    for (int i = 0; other->services().events->count() - before < kPassEvents; ++i) {
      const std::string patient = registered(*other, "Walker" + std::to_string(written_ + i), "Ifeoma");
      const OpenedVisit visit = other->services().visits->open(
          {.patientId = patient, .departmentCode = "OPD", .type = "outpatient"}, me);
      other->services().billing->raiseCharge(visit.visitId, chargedService, me);
      other->services().billing->takePayment(patient, me, 50000, i % 2 == 0 ? "cash" : "pos", std::nullopt);
    }
    written_ += 1000;
  }
  int written_ = 0;
  boost::asio::io_context cloudContext_;
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> cloudWork_{
      cloudContext_.get_executor()};
  std::optional<devcloud::DevCloudServer> cloudServer_;
  std::thread cloudThread_;
};

// Made at the first case, taken down after the last while the application
// still stands.
BusyHub* gHub = nullptr;
int casesLeft = 0;

BusyHub& hub() {
  if (!gHub) {
    auto made = std::make_unique<BusyHub>();
    made->start();
    gHub = made.release();
  }
  return *gHub;
}

void moduleStall(benchmark::State& state, ModuleId id) {
  double open = 0;
  std::optional<double> firstOpen;
  BusyHub::Pass pass;
  try {
    BusyHub& h = hub();
    if (id == ModuleId::dashboard) firstOpen = h.firstOpenMs;
    for (auto _ : state) {
      open = h.openStallMs(id);
      pass = h.syncStall();
    }
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
  state.counters["stall_open_ms"] = open;
  if (firstOpen) state.counters["stall_first_open_ms"] = *firstOpen;
  state.counters["stall_sync_ms"] = pass.stallMs;
  state.counters["stall_ms"] = std::max({open, firstOpen.value_or(0), pass.stallMs});
  state.counters["events"] = static_cast<double>(pass.events);
  if (pass.reloads) state.counters["reloads_in_pass"] = *pass.reloads;
  if (--casesLeft == 0) takeDownModuleStallHub();
}

const bool kRegistered = [] {
  for (const ShellModule& m : topLevelModules()) {
    const ModuleId id = m.id;
    benchmark::RegisterBenchmark(("BM_ModuleStall/" + std::string(nameOf(id))).c_str(),
                                 [id](benchmark::State& state) { moduleStall(state, id); })
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    ++casesLeft;
  }
  return true;
}();

}  // namespace

void takeDownModuleStallHub() {
  if (!gHub) return;
  gHub->stop();
  delete gHub;
  gHub = nullptr;
}

}  // namespace morvanta
