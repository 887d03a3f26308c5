#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "auth/engine_local_auth.h"
#include "engine_link/host_changes.h"
#include "shell/shell_state.h"
#include "core/task.h"
#include "features/shell/shell_frame.h"
#include "host/engine_host.h"
#include "shell/dashboard.h"
#include "shell/drill_down.h"

namespace morvanta::inline shell {


// The shell's UI model: it holds the engine host and nothing of the engine
// of its own; every read is the host's current state, every action forwards
// to the host or its local authentication. One changed() follows the host's
// notifications, however many arrived before the UI thread got to it.
class EngineShellModel : public QObject {
  Q_OBJECT
 public:
  // The window manager's title setter; none when there is no window.
  using TitleSetter = std::function<void(const QString&)>;

  EngineShellModel(EngineHost& host, TitleSetter setTitle = {}, QObject* parent = nullptr);
  ~EngineShellModel() override;
  EngineShellModel(const EngineShellModel&) = delete;
  EngineShellModel& operator=(const EngineShellModel&) = delete;

  EngineHost& host() { return host_; }

  static constexpr const char* kClosedMessage = "The local database is not open. Check the System screen for the reason.";

  Task<AuthResult> signIn(std::string email, std::string password);
  Task<AuthResult> unlock(std::string pin, std::string userId);
  std::int64_t userCount() { return host_.userCount(); }
  std::vector<RecentUser> recentUsers() { return host_.recentUsers(); }
  int pinLength() const { return host_.pinLength(); }
  std::optional<Session> session() const { return host_.session(); }
  EffectivePermissions permissions() const { return host_.permissions(); }

  void signOut() { host_.signOutUser(); }
  void lock() { host_.lockScreen("user"); }
  void switchUser() { host_.lockScreen("switch"); }

  // Nothing when the title is the one set last through this model.
  void setWindowTitle(const std::string& title);
  const std::optional<std::string>& lastTitle() const { return lastTitle_; }

  // One sync pass now. The pass holds only the host, so it may outlive the
  // model and the screen that asked for it.
  Task<void> syncNow() { return syncNow(host_); }
  static Task<void> syncNow(EngineHost& host);

  // A check even within 15 minutes of the last one.
  Task<void> checkForUpdates() { return host_.checkForUpdate(true); }
  Task<void> installUpdate() { return host_.installUpdate(); }

  SyncState sync();
  UpdateStatus updates() const;

  // The dashboard's figures, exceptions and health rows, read now.
  DashboardData dashboard();
  // Today's visits and revenue at the facility, until a daily brief reports
  // them; none while the database is closed or cannot be read.
  std::optional<DayFigures> dayFigures();
  // The records behind a figure, exception or health row; raises only when a
  // database read does.
  DrillDown drill(const std::string& id) { return drillDown(host_, id); }
  // The greeting by the hour at the facility, with the signed-in name.
  std::string greeting() const;

  // Everything the shell's frame shows, read now.
  ShellFrame frame();
  void perform(UserAction action);

 signals:
  void changed();

 private:
  // Runs the refresh once the loop comes round, unless one is already
  // waiting; a refresh that found something new asks for a redraw.
  void refreshLater(bool& queued, std::function<bool()> refresh);

  EngineHost& host_;
  TitleSetter setTitle_;
  std::optional<std::string> lastTitle_;
  HostChanges changes_;
  // Filled by the laboratory refresh that each dashboard call starts.
  LabDashboardCache lab_;
  bool labQueued_ = false;
  WardsDashboardCache wards_;
  bool wardsQueued_ = false;
  MaternityDashboardCache maternity_;
  bool maternityQueued_ = false;
  std::optional<std::int64_t> dispensedToday_;
  bool dispensedQueued_ = false;
};

}  // namespace morvanta::shell
