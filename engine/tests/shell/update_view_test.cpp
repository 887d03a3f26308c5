/*
 * Checks what the update chip and the update dialog show for a given UpdateStatus: texts, colours,
 * progress and button states. The helpers build a status with or without a newer release, and the
 * tests then vary phase, progress, reachability and the required flag. Within a dialog test one
 * status is changed step by step, so leftover values from earlier steps are part of what is
 * checked. Both views must treat a release equal to the installed build as no release.
 */
#include <gtest/gtest.h>

#include "clock/clock.h"
#include "env_guard.h"
#include "shell/status_colours.h"
#include "shell/update_view.h"

namespace morvanta {
namespace {

// The baseline: installed, with no release known and no check made yet.
UpdateStatus installed() {
  UpdateStatus s;
  s.installedVersion = "0.1.0";
  s.installedBuild = 1;
  return s;
}

// A release one build above the installed one. The size is 3 * 1048576 bytes, so that it prints as
// exactly 3.0 MB. Progress, notes and error stay unset for the tests to fill.
UpdateStatus offered(UpdatePhase phase, bool required = false) {
  UpdateStatus s = installed();
  s.availableVersion = "0.2.0";
  s.availableBuild = 2;
  s.size = 3 * 1048576;
  s.phase = phase;
  s.required = required;
  s.lastCheck = parseTime("2026-03-07T13:05:00Z");
  return s;
}

// Flattens the buttons to tuples so that one comparison covers their order, labels and enabled
// flags. The busy flag is not carried over and has to be checked on the view itself.
std::vector<std::tuple<UpdateButton, std::string, bool>> buttonsOf(const UpdateDialogView& v) {
  std::vector<std::tuple<UpdateButton, std::string, bool>> out;
  for (const auto& b : v.buttons) out.emplace_back(b.button, b.label, b.enabled);
  return out;
}

TEST(UpdateChipView, TextAndColourByPhase) {
  UpdateStatus same = installed();
  same.availableVersion = "0.1.0";
  same.availableBuild = 1;
  EXPECT_FALSE(updateChipOf(same).shown);
  EXPECT_FALSE(updateChipOf(installed()).shown);

  struct Case {
    UpdatePhase phase;
    bool required;
    std::optional<double> progress;
    const char* text;
  };
  // The required flag replaces the text in the idle, ready and checking phases, but not while
  // downloading or installing. Percentages are cut, not rounded: 0.429 gives 42. The 0.29 case
  // guards that cut, because 0.29 * 100 is slightly below 29 in a double and plain truncation
  // would show 28.
  const Case cases[] = {
      {UpdatePhase::idle, false, std::nullopt, "Update to 0.2.0"},
      {UpdatePhase::ready, true, std::nullopt, "Update required"},
      {UpdatePhase::checking, true, std::nullopt, "Update required"},
      {UpdatePhase::downloading, false, std::nullopt, "Downloading 0.2.0 · 0%"},
      {UpdatePhase::downloading, false, 0.429, "Downloading 0.2.0 · 42%"},
      {UpdatePhase::downloading, true, 0.29, "Downloading 0.2.0 · 29%"},
      {UpdatePhase::downloading, false, 1.0, "Downloading 0.2.0 · 100%"},
      {UpdatePhase::installing, true, std::nullopt, "Installing 0.2.0"},
  };
  for (const Case& c : cases) {
    UpdateStatus s = offered(c.phase, c.required);
    s.progress = c.progress;
    const UpdateChipView chip = updateChipOf(s);
    EXPECT_TRUE(chip.shown);
    EXPECT_EQ(chip.text, c.text);
    // The colour follows the required flag alone, whatever the phase. The text is printed on
    // failure to tell which case broke.
    EXPECT_EQ(chip.colour, c.required ? status::red : status::blue) << c.text;
    EXPECT_EQ(chip.progressIcon, c.phase == UpdatePhase::downloading) << c.text;
  }
}

TEST(UpdateDialog, StatusLineAndUpToDate) {
  test::EnvGuard tz("TZ", "Africa/Lagos");
  UpdateStatus s = installed();
  UpdateDialogView v = updateDialogOf(s);
  EXPECT_EQ(v.title, "Software update");
  EXPECT_EQ(v.installedTitle, "Morvanta 0.1.0");
  EXPECT_EQ(v.installedDetail, "Installed on this computer · build 1");
  EXPECT_EQ(v.statusLine, "Not checked yet. This computer checks a minute after it starts and every fifteen minutes.");
  EXPECT_EQ(v.upToDateText, "This computer is up to date");
  EXPECT_FALSE(v.release);

  s.lastCheck = parseTime("2026-03-07T13:05:00Z");
  EXPECT_EQ(updateDialogOf(s).statusLine, "Checked at 2:05 PM. This computer checks again every fifteen minutes.");
  // The last check time is kept, so the same 2:05 PM now names the failed attempt.
  s.reachable = false;
  v = updateDialogOf(s);
  EXPECT_EQ(v.statusLine, "Could not reach the hub or the cloud at 2:05 PM. It keeps trying every fifteen minutes.");
  EXPECT_EQ(v.upToDateText, "No update source answered");
  EXPECT_FALSE(v.reached);

  // Checking takes over the status line although reachable is still false, and it removes the
  // up-to-date text. An error is shown alongside it.
  s.phase = UpdatePhase::checking;
  s.error = "The release did not verify.";
  v = updateDialogOf(s);
  EXPECT_EQ(v.statusLine, "Checking with the hub and the cloud…");
  EXPECT_FALSE(v.upToDateText);
  EXPECT_EQ(v.error, "The release did not verify.");
  EXPECT_EQ(buttonsOf(v), (std::vector<std::tuple<UpdateButton, std::string, bool>>{
                              {UpdateButton::close, "Close", true}, {UpdateButton::check, "Checking…", false}}));
  EXPECT_TRUE(v.buttons[1].busy);

  // A release of the installed build is no release.
  s = installed();
  s.availableVersion = "0.1.0";
  s.availableBuild = 1;
  v = updateDialogOf(s);
  EXPECT_FALSE(v.release);
  EXPECT_EQ(v.upToDateText, "This computer is up to date");
  // Without a release there is no install button, just close and check.
  EXPECT_EQ(v.buttons.size(), 2u);
}

TEST(UpdateDialog, ReleaseSectionAndButtonsByPhase) {
  UpdateStatus s = offered(UpdatePhase::downloading);
  s.progress = 0.429;
  // Each line of the notes is trimmed and lines of nothing but whitespace are dropped, here the
  // empty one and the one with a tab and carriage return.
  s.notes = "  Faster sign-in \n\n\t\r\n Receipts print twice as fast  ";
  UpdateDialogView v = updateDialogOf(s);
  // Stops here if the release is missing, since the lines below dereference it.
  ASSERT_TRUE(v.release);
  EXPECT_EQ(v.release->heading, "Version 0.2.0 is available");
  EXPECT_EQ(v.release->sizeLine, "3.0 MB · replaces build 1");
  EXPECT_FALSE(v.release->requiredNotice);
  EXPECT_EQ(v.release->notes, "Faster sign-in\nReceipts print twice as fast");
  EXPECT_EQ(v.release->progressText, "Downloading… 42%");
  EXPECT_EQ(v.release->percent, 42);
  EXPECT_FALSE(v.release->readyText);
  EXPECT_FALSE(v.upToDateText);
  using Buttons = std::vector<std::tuple<UpdateButton, std::string, bool>>;
  EXPECT_EQ(buttonsOf(v), (Buttons{{UpdateButton::close, "Close", true},
                                   {UpdateButton::check, "Check for updates", false},
                                   {UpdateButton::install, "Update now", false}}));

  // Progress still holds 0.429 from the download, yet the ready phase must not show it. A size of
  // 0 drops the size from the line, and notes of only whitespace count as none.
  s.phase = UpdatePhase::ready;
  s.required = true;
  s.size = 0;
  s.notes = " \n \n";
  v = updateDialogOf(s);
  EXPECT_EQ(v.release->heading, "Version 0.2.0 is required");
  EXPECT_EQ(v.release->sizeLine, "replaces build 1");
  EXPECT_EQ(v.release->requiredNotice,
            "This version is no longer supported and can stop syncing. Update as soon as the person you are serving is "
            "done.");
  EXPECT_FALSE(v.release->notes);
  EXPECT_FALSE(v.release->progressText);
  EXPECT_EQ(v.release->readyText,
            "Morvanta closes while it updates and opens again by itself in about a minute. Everything saved stays on "
            "this computer. Finish with the person in front of you first.");
  EXPECT_EQ(buttonsOf(v), (Buttons{{UpdateButton::close, "Close", true},
                                   {UpdateButton::check, "Check for updates", true},
                                   {UpdateButton::install, "Update now", true}}));

  s.phase = UpdatePhase::idle;
  // Index 2 is the install button and the tuple's third field is its enabled flag: a release in
  // the idle phase lists the button but keeps it disabled.
  EXPECT_FALSE(std::get<2>(buttonsOf(updateDialogOf(s))[2]));
  s.phase = UpdatePhase::downloading;
  s.progress.reset();
  EXPECT_EQ(updateDialogOf(s).release->progressText, "Downloading… 0%");

  s.phase = UpdatePhase::installing;
  v = updateDialogOf(s);
  EXPECT_TRUE(v.installing);
  EXPECT_EQ(v.title, "Installing");
  EXPECT_EQ(v.installingText,
            "Morvanta 0.2.0 is being installed. This window closes, the installer runs, and Morvanta opens again by "
            "itself. Nothing saved is lost.");
  // No button is offered while installing, not even close.
  EXPECT_TRUE(v.buttons.empty());
}

}  // namespace
}  // namespace morvanta
