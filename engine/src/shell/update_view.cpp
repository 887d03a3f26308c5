/*
 * Turns an UpdateStatus into ready-made wording, colours and flags, keeping no state between
 * calls. Both the chip and the dialog ask newerReleaseKnown whether there is a release to offer,
 * but the dialog deals with a running installation before that question and the chip after it. For
 * a newer release the dialog embeds a section whose percentage comes from wholePercent and whose
 * notes come from cleanedNotes, so chip and dialog show the same number for the same progress.
 */
#include "shell/update_view.h"

#include <cmath>
#include <sstream>

#include "core/format.h"
#include "shell/shell_text.h"
#include "shell/status_colours.h"

namespace morvanta {

namespace {

// The set includes the carriage return because getline splits at "\n" alone, so notes with Windows
// line ends would otherwise keep a "\r" on each line.
std::string trimmedLine(const std::string& line) {
  const auto first = line.find_first_not_of(" \t\r\f\v");
  if (first == std::string::npos) return {};
  const auto last = line.find_last_not_of(" \t\r\f\v");
  return line.substr(first, last - first + 1);
}

// The order matters: a check in progress hides the result of an earlier one, and the lastCheck
// test has to come before the two lines that dereference it.
std::string statusLineOf(const UpdateStatus& s) {
  if (s.phase == UpdatePhase::checking) return "Checking with the hub and the cloud…";
  if (!s.lastCheck) return "Not checked yet. This computer checks a minute after it starts and every fifteen minutes.";
  if (s.reachable) return "Checked at " + formatClock(*s.lastCheck) + ". This computer checks again every fifteen minutes.";
  return "Could not reach the hub or the cloud at " + formatClock(*s.lastCheck) + ". It keeps trying every fifteen minutes.";
}

UpdateReleaseSection releaseOf(const UpdateStatus& s) {
  const std::string version = s.availableVersion.value_or("");
  UpdateReleaseSection r;
  r.required = s.required;
  r.heading = "Version " + version + (s.required ? " is required" : " is available");
  // A size below 1 drops the first half and its separator, leaving just "replaces build 41", for
  // example.
  r.sizeLine = (s.size >= 1 ? formatBytes(s.size) + " · " : std::string()) + "replaces build " +
               std::to_string(s.installedBuild);
  if (s.required) {
    r.requiredNotice =
        "This version is no longer supported and can stop syncing. Update as soon as the person you are serving is done.";
  }
  if (std::string notes = cleanedNotes(s.notes); !notes.empty()) r.notes = std::move(notes);
  if (s.phase == UpdatePhase::downloading) {
    r.downloading = true;
    r.percent = wholePercent(s.progress);
    r.progressText = "Downloading… " + std::to_string(r.percent) + "%";
  } else if (s.phase == UpdatePhase::ready) {
    r.readyText =
        "Morvanta closes while it updates and opens again by itself in about a minute. Everything saved stays on this "
        "computer. Finish with the person in front of you first.";
  }
  return r;
}

}  // namespace

// An equal build is not newer: installed 120 and available 120 gives false, as does an available
// build that is not set.
bool newerReleaseKnown(const UpdateStatus& status) {
  return status.availableBuild && *status.availableBuild > status.installedBuild;
}

int wholePercent(const std::optional<double>& progress) {
  // Written as a negation so that NaN, which fails every comparison, also gives 0 and never
  // reaches the cast.
  if (!progress || !(*progress > 0)) return 0;
  // A hair above the product, so that 0.29 is 29 % and not 28.
  return static_cast<int>(std::floor(std::min(*progress, 1.0) * 100 + 1e-9));
}

UpdateChipView updateChipOf(const UpdateStatus& s) {
  UpdateChipView chip;
  if (!newerReleaseKnown(s)) return chip;
  chip.shown = true;
  chip.colour = s.required ? status::red : status::blue;
  const std::string version = s.availableVersion.value_or("");
  if (s.phase == UpdatePhase::downloading) {
    chip.progressIcon = true;
    // Passed on as an optional, so the view can still tell unknown progress from zero, although
    // the text reads 0% for both.
    chip.progress = s.progress;
    chip.text = "Downloading " + version + " · " + std::to_string(wholePercent(s.progress)) + "%";
  } else if (s.phase == UpdatePhase::installing) {
    chip.text = "Installing " + version;
  } else if (s.required) {
    chip.text = "Update required";
  } else {
    chip.text = "Update to " + version;
  }
  return chip;
}

UpdateDialogView updateDialogOf(const UpdateStatus& s) {
  UpdateDialogView v;
  if (s.phase == UpdatePhase::installing) {
    v.installing = true;
    v.title = "Installing";
    v.installingText = "Morvanta " + s.availableVersion.value_or("") +
                       " is being installed. This window closes, the installer runs, and Morvanta opens again by "
                       "itself. Nothing saved is lost.";
    // Leaves early with no buttons, release section or error, so nothing can be pressed while the
    // installer takes over.
    return v;
  }
  v.title = "Software update";
  v.installedTitle = "Morvanta " + s.installedVersion;
  v.installedDetail = "Installed on this computer · build " + std::to_string(s.installedBuild);
  v.statusLine = statusLineOf(s);
  const bool newer = newerReleaseKnown(s);
  if (newer) {
    v.release = releaseOf(s);
  } else if (s.phase != UpdatePhase::checking) {
    // Before the first check nothing has failed yet, so reached stays true; it turns false once a
    // check has ended without an answer.
    v.reached = !s.lastCheck || s.reachable;
    v.upToDateText = v.reached ? "This computer is up to date" : "No update source answered";
  }
  v.error = s.error;
  const bool checking = s.phase == UpdatePhase::checking;
  v.buttons.push_back({UpdateButton::close, "Close", true, false});
  // Disabled during a download as well, but busy and relabelled just for a check.
  v.buttons.push_back({UpdateButton::check, checking ? "Checking…" : "Check for updates",
                       !checking && s.phase != UpdatePhase::downloading, checking});
  // Shown as soon as a newer release is known, yet enabled in the ready phase alone.
  if (newer) v.buttons.push_back({UpdateButton::install, "Update now", s.phase == UpdatePhase::ready, false});
  return v;
}

std::string cleanedNotes(const std::string& notes) {
  std::vector<std::string> lines;
  std::istringstream in(notes);
  // Paragraph gaps close up: "a", a blank line and "  b " become "a\nb". Notes of nothing but
  // white space give an empty string, which releaseOf turns into no notes.
  for (std::string line; std::getline(in, line);) {
    if (std::string t = trimmedLine(line); !t.empty()) lines.push_back(std::move(t));
  }
  return joinedWith(lines, "\n");
}

}  // namespace morvanta
