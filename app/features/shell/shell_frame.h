#pragma once

#include <functional>
#include <optional>
#include <string>

#include "auth/effective_permissions.h"
#include "navigation/shell_modules.h"
#include "host/facility_branding.h"
#include "shell/drill_down.h"
#include "shell/shell_state.h"

class QWidget;

namespace morvanta::inline shell {

// Everything the shell's frame shows, read from the shell model at each rebuild.
struct ShellFrame {
  FacilityBranding branding;
  std::optional<Session> session;
  EffectivePermissions permissions = EffectivePermissions::none();
  SyncView sync;
  UpdateStatus updates;
  Instant now{};  // the corrected time
};

class AppShell;

// A module's page that the shell rebuilds on every change of the shell model.
class ShellPage {
 public:
  virtual ~ShellPage() = default;
  virtual void refresh() = 0;
};

// What the frame's controls ask of the shell model.
struct ShellActions {
  std::function<void(UserAction)> userAction;
  std::function<void()> syncNow;
  std::function<void(const std::string&)> setWindowTitle;
  // The screen of a module's first page; none shows the module's placeholder.
  std::function<QWidget*(const ShellRoute&, AppShell&)> screenFor;
  // The records behind a figure; raises when a database read does.
  std::function<DrillDown(const std::string&)> drill;
};

}  // namespace morvanta::shell
