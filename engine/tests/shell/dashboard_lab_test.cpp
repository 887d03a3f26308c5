/*
 * Checks how critical laboratory results and critical imaging findings become dashboard rows, and
 * when the cache behind them reports news. Row tests build alerts by hand with a chosen age in
 * minutes and vary the session's keys: whoever acknowledges sees a row at once, whoever works the
 * matching list sees it from 30 minutes. The refresh test uses real services over one database and
 * moves the clock by hand, so each refresh depends on the state the one before it left in the
 * cache.
 */
#include <gtest/gtest.h>

#include "clock/clock.h"
#include "money_kit.h"
#include "shell/dashboard.h"

namespace morvanta {
namespace {

// Laboratory and radiology are both switched on for each session, so a missing row is down to the
// keys or the age and not to the device's capabilities.
EffectivePermissions allowed(Session::Keys keys) {
  return EffectivePermissions::forSession(
      Session("U-1", "Ada Obi", {"Nurse"}, std::move(keys), parseTime("2026-03-04T08:00:00.000Z")),
      {Capability::lab, Capability::radiology, Capability::consulting});
}

// The age is set directly and is not worked out from the release time, which stays fixed. A case
// can therefore pick 29 or 30 minutes without moving a clock.
CriticalAlert alert(std::int64_t minutes, std::optional<std::string> hospitalNumber = "MVH/26/00001") {
  CriticalAlert a;
  a.item.request.test = "Potassium";
  a.item.request.releasedAt = "2026-03-04T09:15:00.000Z";
  a.item.patientName = "Okafor, Ada";
  a.item.hospitalNumber = std::move(hospitalNumber);
  a.item.requestedByName = "Dr Bello";
  a.minutes = minutes;
  return a;
}

TEST(DashboardLabTest, CriticalResultsShowToWhoAcknowledgesAtOnceAndToTheListFromThirtyMinutes) {
  struct Case {
    std::string label;
    Session::Keys keys;
    std::int64_t minutes;
    std::optional<std::string> title;  // none: not shown
  };
  // The limit includes 30 itself: 29 hides the row from those who only work the list, 30 shows it
  // under a title that says how long it has waited. Without either key, even 300 minutes shows
  // nothing.
  const std::vector<Case> cases = {
      {"acknowledges, 29", {"laboratory.result.critical_ack"}, 29, "Critical result"},
      {"works the list, 29", {"laboratory.worklist.view"}, 29, std::nullopt},
      {"works the list, 30", {"laboratory.worklist.view"}, 30, "Critical result, not acknowledged for 30 minutes"},
      {"neither, 300", {"patients.view"}, 300, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto rows = labExceptions({alert(c.minutes)}, allowed(c.keys));
    // Asserted because rows[0] is read below; a case without a title must give no rows at all and
    // ends here.
    ASSERT_EQ(rows.size(), c.title ? 1u : 0u) << c.label;
    if (!c.title) continue;
    EXPECT_EQ(rows[0].title, *c.title) << c.label;
    EXPECT_EQ(rows[0].detail, "Potassium for Okafor, Ada (MVH/26/00001), ordered by Dr Bello");
    EXPECT_EQ(std::tie(rows[0].id, rows[0].severity), std::make_tuple("lab.critical", ExceptionSeverity::critical));
    EXPECT_EQ(rows[0].time, parseTime("2026-03-04T09:15:00.000Z"));
  }
  // Without a hospital number the brackets go too, leaving no empty pair behind the name.
  EXPECT_EQ(labExceptions({alert(5, std::nullopt)}, allowed({"laboratory.result.critical_ack"}))[0].detail,
            "Potassium for Okafor, Ada, ordered by Dr Bello");
  EXPECT_TRUE(labExceptions({alert(5)}, EffectivePermissions::none()).empty());
}

// The imaging twin of alert: the study takes the place of the test, and the requester's name sits
// in a differently named member.
ImagingCritical finding(std::int64_t minutes, std::optional<std::string> hospitalNumber = "MVH/26/00001") {
  ImagingCritical a;
  a.item.request.study = "CT head";
  a.item.request.releasedAt = "2026-03-04T09:15:00.000Z";
  a.item.patientName = "Okafor, Ada";
  a.item.hospitalNumber = std::move(hospitalNumber);
  a.item.requesterName = "Dr Bello";
  a.minutes = minutes;
  return a;
}

TEST(DashboardLabTest, CriticalImagingFindingsShowToWhoAcknowledgesAndToRadiologyFromThirtyMinutes) {
  struct Case {
    std::string label;
    Session::Keys keys;
    std::int64_t minutes;
    std::optional<std::string> title;  // none: not shown
  };
  // Acknowledging uses one key for both departments, but the lists are separate: the laboratory's
  // list key does not show an imaging finding even after 300 minutes.
  const std::vector<Case> cases = {
      // Without radiology's list: the laboratory's key is what acknowledges.
      {"acknowledges, 0", {"laboratory.result.critical_ack"}, 0, "Critical imaging finding"},
      {"works radiology's list, 29", {"radiology.worklist.view"}, 29, std::nullopt},
      {"works radiology's list, 30", {"radiology.worklist.view"}, 30,
       "Critical imaging finding, not acknowledged for 30 minutes"},
      {"works the laboratory's list, 300", {"laboratory.worklist.view"}, 300, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto rows = imagingExceptions({finding(c.minutes)}, allowed(c.keys));
    ASSERT_EQ(rows.size(), c.title ? 1u : 0u) << c.label;
    if (!c.title) continue;
    EXPECT_EQ(rows[0].title, *c.title) << c.label;
    EXPECT_EQ(rows[0].detail, "CT head for Okafor, Ada (MVH/26/00001), ordered by Dr Bello");
    EXPECT_EQ(std::tie(rows[0].id, rows[0].severity), std::make_tuple("radiology.critical", ExceptionSeverity::critical));
    EXPECT_EQ(rows[0].time, parseTime("2026-03-04T09:15:00.000Z"));
  }
  // A patient not on this machine has no number to show.
  EXPECT_EQ(imagingExceptions({finding(5, std::nullopt)}, allowed({"laboratory.result.critical_ack"}))[0].detail,
            "CT head for Okafor, Ada, ordered by Dr Bello");
  // The laboratory's rows come first.
  DashboardCounts counts;
  // Both alerts have the same release time and age, so the order checked below cannot come from
  // either of them.
  counts.labAlerts = {alert(5)};
  counts.imagingAlerts = {finding(5)};
  DashboardState state;
  state.permissions = allowed({"laboratory.result.critical_ack"});
  const DashboardData data = dashboardData(state, counts);
  // At least two, since the dashboard may add rows of its own after these; the first two are read
  // next.
  ASSERT_GE(data.exceptions.size(), 2u);
  EXPECT_EQ(std::tie(data.exceptions[0].id, data.exceptions[1].id), std::make_tuple("lab.critical", "radiology.critical"));
}

TEST(DashboardLabTest, TheRefreshReportsWhatTheDashboardWouldShowDifferently) {
  test::MoneyEngine m;
  m.clock.set(parseTime("2026-03-04T10:00:00.000Z"));
  LabService lab(*m.db, m.controlPlane, [&] { return m.clock.correctedNow(); }, 60);
  RadiologyService radiology(*m.db, m.controlPlane, [&] { return m.clock.correctedNow(); });
  // The request is written straight into the table as released and critical, with no
  // acknowledgement time, which is what makes it an open alert.
  m.db->exec(
      "INSERT INTO lab_requests (request_id, visit_id, patient_id, test, requested_at, status, released_at, critical) "
      "VALUES ('R-1', 'V-1', 'P-1', 'Potassium', '2026-03-04T08:00:00.000Z', 'released', "
      "'2026-03-04T09:31:00.000Z', 1)");

  LabDashboardCache cache;
  EXPECT_TRUE(cache.refresh(lab, &radiology));  // the first answer is news
  EXPECT_EQ(cache.releasedToday, 1);
  ASSERT_EQ(cache.alerts.size(), 1u);
  // Released at 09:31 with the clock at 10:00, so 29 minutes: one short of the limit.
  EXPECT_EQ(cache.alerts[0].minutes, 29);
  // The same data at the same time gives the same answer, so this is not news.
  EXPECT_FALSE(cache.refresh(lab, &radiology));
  m.clock.set(parseTime("2026-03-04T10:01:00.000Z"));  // the alert crosses 30 minutes
  EXPECT_TRUE(cache.refresh(lab, &radiology));
  m.clock.set(parseTime("2026-03-04T10:02:00.000Z"));
  // At 31 minutes the age has changed but what is shown has not. Only crossing the limit is news,
  // not each passing minute.
  EXPECT_FALSE(cache.refresh(lab, &radiology));
  // No WHERE is needed, as the table holds this one request. Acknowledging closes the alert, and
  // its going is reported as a change.
  m.db->exec("UPDATE lab_requests SET critical_ack_at = '2026-03-04T10:02:00.000Z'");
  EXPECT_TRUE(cache.refresh(lab, &radiology));
  EXPECT_TRUE(cache.alerts.empty());

  // A critical imaging finding is news too, and so is its crossing 30 minutes.
  m.db->exec(
      "INSERT INTO radiology_requests (request_id, visit_id, patient_id, study, requested_at, status, released_at, "
      "critical) VALUES ('R-2', 'V-1', 'P-1', 'CT head', '2026-03-04T08:00:00.000Z', 'released', "
      "'2026-03-04T09:33:00.000Z', 1)");
  EXPECT_TRUE(cache.refresh(lab, &radiology));
  ASSERT_EQ(cache.imagingAlerts.size(), 1u);
  // Released at 09:33 and read at 10:02, so the finding starts at 29 minutes, as the laboratory
  // result did.
  EXPECT_EQ(cache.imagingAlerts[0].minutes, 29);
  EXPECT_FALSE(cache.refresh(lab, &radiology));
  // One minute later the finding is 30 minutes old, which is the crossing the next refresh must
  // report.
  m.clock.set(parseTime("2026-03-04T10:03:00.000Z"));
  EXPECT_TRUE(cache.refresh(lab, &radiology));
  // Without radiology on the device there are none.
  EXPECT_TRUE(cache.refresh(lab));
  // Leaving radiology out clears the cached findings, so a row from an earlier refresh cannot
  // linger.
  EXPECT_TRUE(cache.imagingAlerts.empty());

  // The figure the dashboard shows from the cache.
  DashboardCounts counts;
  // The result was acknowledged by now and still counts as released today.
  counts.releasedToday = cache.releasedToday;
  const std::vector<KpiTile> figures = dashboardFigures(counts);
  // The tile is found by its position, so adding or moving a tile before it means changing this
  // index.
  EXPECT_EQ(std::tie(figures[2].value, figures[2].caption),
            std::make_tuple(std::optional<std::string>("1"), std::optional<std::string>("released today")));
}

}  // namespace
}  // namespace morvanta
