#pragma once

// What the top bar's update chip and the software update dialog show for an
// update status, free of the UI toolkit.

#include <optional>
#include <string>
#include <vector>

#include "host/facility_branding.h"
#include "shell/shell_state.h"

namespace morvanta {

// A release above the installed build is known.
bool newerReleaseKnown(const UpdateStatus& status);
// The download's progress in whole percent, rounded down; 0 while unknown.
int wholePercent(const std::optional<double>& progress);

struct UpdateChipView {
  bool shown = false;  // no room at all when not
  Argb colour = 0;     // red for a required release, else blue
  bool progressIcon = false;  // a progress ring while downloading, else an arrow
  std::optional<double> progress;
  std::string text;
  bool operator==(const UpdateChipView&) const = default;
};
UpdateChipView updateChipOf(const UpdateStatus& status);

struct UpdateReleaseSection {
  std::string heading;  // "Version … is required" or "… is available"
  bool required = false;
  std::string sizeLine;
  std::optional<std::string> requiredNotice;
  std::optional<std::string> notes;  // cleaned; none when nothing is left
  bool downloading = false;
  int percent = 0;
  std::optional<std::string> progressText;  // "Downloading… 42%"
  std::optional<std::string> readyText;
  bool operator==(const UpdateReleaseSection&) const = default;
};

enum class UpdateButton { close, check, install };
struct UpdateDialogButton {
  UpdateButton button;
  std::string label;
  bool enabled = true;
  bool busy = false;  // a small spinner in place of the icon
  bool operator==(const UpdateDialogButton&) const = default;
};

struct UpdateDialogView {
  bool installing = false;
  std::string title;
  std::string installingText;  // only while installing
  std::string installedTitle;
  std::string installedDetail;
  std::string statusLine;
  std::optional<UpdateReleaseSection> release;
  // Without a newer release and outside a check: the up-to-date line, and
  // whether the last check reached a release source.
  std::optional<std::string> upToDateText;
  bool reached = true;
  std::optional<std::string> error;
  std::vector<UpdateDialogButton> buttons;
};
UpdateDialogView updateDialogOf(const UpdateStatus& status);

// Split at line breaks, each line trimmed, blank lines dropped, joined again.
std::string cleanedNotes(const std::string& notes);

}  // namespace morvanta
