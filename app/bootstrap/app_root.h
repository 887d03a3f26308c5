#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "bootstrap/root_screen.h"
#include "navigation/shell_modules.h"
#include "engine_link/engine_loop.h"
#include "features/reception/reception_ports.h"
#include "features/shell/engine_shell_model.h"
#include "features/shell/screen_registry.h"
#include "features/sign_in/login_screen.h"

class QVBoxLayout;

namespace morvanta {

class AppAreas;
class AppShell;
class BillingArea;
class ConsultingArea;
class EquipmentArea;
class RegistersArea;
class EngineBillingModel;
class EngineConsultingModel;
class EngineFeedbackModel;
class EngineIncidentsModel;
class EngineStaffModel;
class StaffArea;
class IncidentsArea;
class FeedbackArea;
class EngineLabModel;
class EngineImmunisationModel;
class EngineMaternityModel;
class EngineMessagesModel;
class EnginePatientsModel;
class EnginePharmacyModel;
class EnginePrintingModel;
class EngineRadiologyModel;
class EngineReceptionModel;
class FinanceArea;
class ImmunisationArea;
class MaternityArea;
class MessagesArea;
class LabArea;
class PatientsArea;
class PharmacyArea;
class PrintingArea;
class RadiologyArea;
class ReceptionArea;
class ResultSource;
class ResultSourcesByKind;
class EngineWardsModel;
class HmoArea;
class ReportsArea;
class SystemArea;
class EngineTheatreModel;
class TheatreArea;
class WardsArea;

// What the root hands the screens it shows besides the shell model.
struct RootActions {
  std::function<void()> enterAnonymousReporting;
  // Offered only on a device that is an attendance point.
  std::function<void()> enterAttendancePoint;
  std::function<void()> exitKiosk;
};

// Builders of the kiosk screens that other parts of the app supply; a
// screen without a builder is shown as a plain page naming it.
struct RootScreenBuilders {
  using Builder = std::function<QWidget*(EngineShellModel&, const RootActions&)>;
  Builder anonymousReporting;
  Builder attendancePoint;
};

// What the root is given besides the host: the window's title setter, the
// screens other parts supply, and the host's sync pass and update check run
// by the background steps (the sync also by the shell's "Sync now"). The
// sync is the shell model's pass unless another is given.
struct RootOptions {
  EngineShellModel::TitleSetter setTitle;
  RootScreenBuilders screens;
  std::function<Task<void>()> syncNow;
  std::function<Task<void>()> checkForUpdate;
};

// The one place that decides which top-level screen is on show, and the
// owner of the one-second timer that drives the periodic engine work. It
// owns the UI models; the host is owned by whoever made the root.
class AppRoot : public QWidget {
  Q_OBJECT
 public:
  AppRoot(EngineHost& host, EngineLoop& loop, RootOptions options = {}, QWidget* parent = nullptr);
  ~AppRoot() override;

  EngineShellModel& model() { return *model_; }
  EngineConsultingModel& consulting();
  EnginePatientsModel& patients();
  // The one printing model of the window, for every screen that prints.
  EnginePrintingModel& printing();
  EngineBillingModel& billing();
  // The one reception model of the window, made when first needed.
  EngineReceptionModel& reception();
  // The one laboratory model of the window, made when first needed.
  EngineLabModel& lab();
  // The one radiology model of the window, made when first needed.
  EngineRadiologyModel& radiology();
  // The one pharmacy model of the window, made when first needed.
  EnginePharmacyModel& pharmacy();
  // The one wards model of the window, made when first needed.
  EngineWardsModel& wards();
  // The one maternity model of the window, made when first needed.
  EngineMaternityModel& maternity();
  // The one theatre model of the window, made when first needed.
  EngineTheatreModel& theatre();
  // The one immunisation model of the window, made when first needed.
  EngineImmunisationModel& immunisation();
  // The one messages model of the window, made when first needed.
  EngineMessagesModel& messages();
  // The one feedback model of the window, made when first needed.
  EngineFeedbackModel& feedback();
  // The one incidents model of the window, made when first needed.
  EngineIncidentsModel& incidents();
  // The one staff model of the window, made when first needed.
  EngineStaffModel& staff();
  RootScreen screen() const { return screen_; }
  // "loading", "enrolment", "shell:<user id>", "lock", "anonymous",
  // "attendance" or "login".
  const std::string& screenKey() const { return key_; }
  QWidget* current() const { return current_; }
  AppShell* shell() const;
  const TickSchedule& schedule() const { return schedule_; }

  // One tick of the timer; tests call it to count seconds.
  void tick();
  // Tests stop it, so that only their own ticks count.
  QTimer& timer() { return timer_; }
  // Builds the screen the host's state asks for; the model's changes call it.
  void rebuild();

 signals:
  void screenChanged(const QString& key);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  static Task<void> background(EngineHost& host, long step, std::function<Task<void>()> syncNow,
                              std::function<Task<void>()> checkForUpdate);
  // Builds every area's models and registers their screens.
  void wireAreas();
  QWidget* build(RootScreen screen);
  // Billing's answer to which visits still owe a self-pay charge.
  UnpaidVisits unpaidVisits();
  // What the sign-in screen is given, read from the host now.
  LoginInputs loginInputs();
  // A plain page naming a screen; with a back action, a "Back" button and
  // Escape run it.
  QWidget* pageFor(const QString& title, const QString& line, std::function<void()> back = {});
  ResultSource* results();

  EngineHost& host_;
  EngineLoop& loop_;
  std::unique_ptr<EngineShellModel> model_;
  ScreenRegistry screens_;
  // The areas made from the window's list; their models outlive the screens.
  std::unique_ptr<AppAreas> areas_;
  std::unique_ptr<ReportsArea> reports_;
  std::unique_ptr<ConsultingArea> consulting_;
  std::unique_ptr<PatientsArea> patients_;
  std::unique_ptr<PrintingArea> printing_;
  std::unique_ptr<SystemArea> system_;
  std::unique_ptr<BillingArea> billing_;
  std::unique_ptr<HmoArea> hmo_;
  std::unique_ptr<ReceptionArea> reception_;
  std::unique_ptr<LabArea> lab_;
  std::unique_ptr<RadiologyArea> radiology_;
  // The consultation's results: the laboratory's and radiology's.
  std::unique_ptr<ResultSourcesByKind> results_;
  std::unique_ptr<PharmacyArea> pharmacy_;
  std::unique_ptr<WardsArea> wards_;
  std::unique_ptr<TheatreArea> theatre_;
  std::unique_ptr<FinanceArea> finance_;
  std::unique_ptr<FeedbackArea> feedback_;
  std::unique_ptr<IncidentsArea> incidents_;
  std::unique_ptr<EquipmentArea> equipment_;
  std::unique_ptr<RegistersArea> registers_;
  std::unique_ptr<StaffArea> staff_;
  std::unique_ptr<MaternityArea> maternity_;
  std::unique_ptr<ImmunisationArea> immunisation_;
  std::unique_ptr<MessagesArea> messages_;
  RootOptions options_;
  RootActions actions_;
  bool anonymousReporting_ = false;
  bool attendancePoint_ = false;
  TickSchedule schedule_;
  QTimer timer_;
  RootScreen screen_ = RootScreen::loading;
  std::string key_;
  // The pages a member had open when the machine locked: their shell opens
  // on them again, anyone else's on the dashboard.
  std::optional<std::pair<std::string, std::vector<ShellRoute>>> leftAtLock_;
  QPointer<QWidget> current_;
  QVBoxLayout* layout_;
};

// A centred progress indicator, shown while nothing else can be.
QWidget* loadingPage();

// The screen's name in the form the root's key uses.
std::string keyOf(RootScreen screen, const std::optional<Session>& session);

}  // namespace morvanta
