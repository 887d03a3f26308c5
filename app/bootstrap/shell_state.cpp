/*
 * Words two short status lines, one for updates and one for the outbox.
 */
#include "bootstrap/shell_state.h"

namespace morvanta {

UpdateLine updateLineOf(const UpdateStatus& status) {
  // A newer build that comes without a version text still shows the installed version.
  if (status.availableBuild && *status.availableBuild > status.installedBuild && status.availableVersion) {
    return {*status.availableVersion + " ready", true};
  }
  return {"v" + status.installedVersion, false};
}

std::string outboxLine(std::int64_t depth) {
  return std::to_string(depth) + (depth == 1 ? " event" : " events") + " waiting to leave this device";
}

}  // namespace morvanta
