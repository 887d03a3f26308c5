#pragma once

#include <functional>
#include <optional>
#include <string>

#include "auth/effective_permissions.h"
#include "shell/shell_state.h"
#include "host/facility_branding.h"

namespace morvanta {

// Everything the shell's frame shows, read from the shell model at each rebuild.
struct ShellFrame {
  FacilityBranding branding;
  std::optional<Session> session;
  EffectivePermissions permissions = EffectivePermissions::none();
  SyncView sync;
  UpdateStatus updates;
  Instant now{};  // the corrected time
};

// What the frame's controls ask of the shell model.
struct ShellActions {
  std::function<void(UserAction)> userAction;
  std::function<void()> syncNow;
  std::function<void(const std::string&)> setWindowTitle;
};

}  // namespace morvanta
