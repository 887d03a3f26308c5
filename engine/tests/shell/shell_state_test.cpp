/*
 * Checks the short status texts of the shell: how stale the data is, what the sync view shows, and
 * whether an update is ready. Tables pair an input with the whole expected result, including the
 * fields that should stay empty. The staleness helper feeds both the presentation and the sync
 * view, and the update cases are judged against installed build 1.
 */
#include <gtest/gtest.h>

#include "shell/shell_state.h"
#include "shell/status_colours.h"

namespace morvanta {
namespace {

using namespace std::chrono_literals;

// Lets a case leave out the tier, the age or the last sync separately, since each absence has its
// own wording.
Staleness staleness(StalenessLevel level, std::optional<SyncTier> tier, std::optional<Duration> age,
                    bool synced = true, std::int64_t refused = 0) {
  Staleness s;
  s.level = level;
  s.tier = tier;
  s.age = age;
  // An arbitrary instant; these tests look at whether there was a last sync, while the sentences
  // take their figures from the age.
  if (synced) s.lastSync = Instant{} + 1h;
  s.refusedWrites = refused;
  return s;
}

TEST(PresentStaleness, ColourLabelAndSentence) {
  using L = StalenessLevel;
  struct Case {
    std::optional<Staleness> in;
    StalenessPresentation out;
    std::string tier;
  };
  // No staleness at all means the database is closed, which is told apart from a device that has
  // never synced, though both carry the tier label "Alone". A missing age is worded like zero,
  // "just now". Green, amber and red otherwise choose the colour and label.
  const Case cases[] = {
      {std::nullopt, {status::slate, "Sync state unknown", "The database is not open."}, "Alone"},
      {staleness(L::green, SyncTier::cloud, 0s), {status::green, "Online", "Synced just now via the cloud"}, "Cloud"},
      {staleness(L::green, SyncTier::hub, std::nullopt), {status::green, "Online", "Synced just now via the hub"},
       "Hub"},
      {staleness(L::amber, SyncTier::peer, 20min),
       {status::amber, "May be behind", "Last synced 20 mins ago via a peer"}, "Peers"},
      {staleness(L::red, SyncTier::cloud, 3h), {status::red, "Stale", "Last synced 3 hours ago via the cloud"},
       "Cloud"},
      {staleness(L::red, std::nullopt, std::nullopt, false),
       {status::red, "Alone", "Not synced yet; working from this device only"}, "Alone"},
      // Refused writes win over every level; one write has no "s".
      {staleness(L::green, SyncTier::hub, 0s, true, 3),
       {status::red, "Not all sent",
        "3 writes from this device were refused and are waiting. Show this screen to whoever supports the system."},
       "Hub"},
      {staleness(L::red, std::nullopt, std::nullopt, false, 1),
       {status::red, "Not all sent",
        "1 write from this device were refused and are waiting. Show this screen to whoever supports the system."},
       "Alone"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(presentStaleness(cases[i].in), cases[i].out) << "case " << i;
    EXPECT_EQ(tierLabelOf(cases[i].in), cases[i].tier) << "case " << i;
  }
}

TEST(SyncView, ReadsTheStateAndTheOutbox) {
  SyncState state;
  state.staleness = staleness(StalenessLevel::red, SyncTier::cloud, std::nullopt, false);
  state.staleness->tier = SyncTier::cloud;
  state.outboxDepth = 1;
  // The detail of the last pass is handed to the view as its last error, word for word.
  state.lastPassDetail = "Sync failed: no route";
  SyncView view = syncViewOf(state);
  EXPECT_EQ(view.tierLabel, "Cloud");
  EXPECT_FALSE(view.lastSuccess);  // a tier but no last success: no "Last success" line
  EXPECT_EQ(view.lastError, "Sync failed: no route");
  EXPECT_EQ(outboxLine(view.outboxDepth), "1 event waiting to leave this device");
  // Zero takes the plural; 1 is the singular case.
  EXPECT_EQ(outboxLine(0), "0 events waiting to leave this device");
}

// The notes and size are the same for any build, so a status that leaves them empty has done so by
// choice and not for want of data.
ReleaseManifest manifest(std::int64_t build) {
  return ReleaseManifest(Json{{"type", "release_manifest"}, {"version", "0.2.0+" + std::to_string(build)},
                              {"build", build}, {"size", 4096}, {"notes", "Faster sign-in"}, {"sha256", ""},
                              {"url", ""}, {"channel", "stable"}});
}

TEST(UpdateStatus, OnlyANewerBuildIsAvailable) {
  struct Case {
    std::optional<UpdateCheck> check;
    std::optional<std::string> available;
    bool required;
    bool reachable;
    std::string line;
  };
  // Builds 1 and 0 are not newer than the installed one and offer nothing. A forced update differs
  // from an available one in the required flag, not in its line. An unreachable server clears the
  // reachable flag and leaves the installed version showing.
  const Case cases[] = {
      {std::nullopt, std::nullopt, false, true, "v0.1.0"},  // no check yet counts as reachable
      {UpdateCheck{UpdateOutcome::upToDate, manifest(1), std::nullopt}, std::nullopt, false, true, "v0.1.0"},
      {UpdateCheck{UpdateOutcome::upToDate, manifest(0), std::nullopt}, std::nullopt, false, true, "v0.1.0"},
      {UpdateCheck{UpdateOutcome::available, manifest(2), std::nullopt}, "0.2.0+2", false, true, "0.2.0+2 ready"},
      {UpdateCheck{UpdateOutcome::forced, manifest(3), std::nullopt}, "0.2.0+3", true, true, "0.2.0+3 ready"},
      {UpdateCheck{UpdateOutcome::unreachable, std::nullopt, "no answer"}, std::nullopt, false, false, "v0.1.0"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    HostUpdateState host;
    // The last check is the one input that varies; the rest of the host state keeps its defaults.
    host.lastCheck = cases[i].check;
    const UpdateStatus s = updateStatusOf(host);
    EXPECT_EQ(s.installedVersion, "0.1.0") << i;
    EXPECT_EQ(s.installedBuild, 1) << i;
    EXPECT_EQ(s.availableVersion, cases[i].available) << i;
    // Build, notes and size must be filled or empty along with the version, so a manifest that is
    // not newer leaks none of its details into the status.
    EXPECT_EQ(s.availableBuild.has_value(), cases[i].available.has_value()) << i;
    EXPECT_EQ(s.notes, cases[i].available ? "Faster sign-in" : "") << i;
    EXPECT_EQ(s.size, cases[i].available ? 4096 : 0) << i;
    EXPECT_EQ(s.required, cases[i].required) << i;
    EXPECT_EQ(s.reachable, cases[i].reachable) << i;
    EXPECT_EQ(updateLineOf(s).text, cases[i].line) << i;
    EXPECT_EQ(updateLineOf(s).newer, cases[i].available.has_value()) << i;
  }
}

}  // namespace
}  // namespace morvanta
