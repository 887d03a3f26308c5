#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <string>
#include <string_view>
#include <vector>

#include "bootstrap/root_screen.h"
#include "navigation/shell_modules.h"
#include "engine_link/engine_loop.h"
#include "features/shell/engine_shell_model.h"
#include "features/shell/screen_registry.h"
#include "features/sign_in/login_screen.h"

class QVBoxLayout;

namespace morvanta::inline shell {
class AppShell;
}  // namespace morvanta::shell

namespace morvanta {

class AppAreas;

// What the root hands the screens it shows besides the shell model.
struct RootActions {
  std::function<void()> enterAnonymousReporting;
  // Offered only on a device that is an attendance point.
  std::function<void()> enterAttendancePoint;
  std::function<void()> exitKiosk;
};

// Builders of the kiosk screens that other parts of the app supply; a
// screen without a builder is the kiosk of its name from the window's areas.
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
  // The window's areas, each keeping its models.
  const AppAreas& areas() const { return *areas_; }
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
  QWidget* build(RootScreen screen);
  // What the sign-in screen is given, read from the host now.
  LoginInputs loginInputs();
  // A plain page naming a screen; with a back action, a "Back" button and
  // Escape run it.
  QWidget* pageFor(const QString& title, const QString& line, std::function<void()> back = {});
  // The kiosk of that name from the area that has it, or a plain page
  // naming it.
  QWidget* kiosk(std::string_view name, const QString& title);

  EngineHost& host_;
  EngineLoop& loop_;
  std::unique_ptr<EngineShellModel> model_;
  ScreenRegistry screens_;
  // The areas made from the window's list; their models outlive the screens.
  std::unique_ptr<AppAreas> areas_;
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
