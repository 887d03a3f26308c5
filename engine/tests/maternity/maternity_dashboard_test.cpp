/*
 * Partograph rows go straight into a device's database, a MaternityDashboardCache turns them into
 * alarms on refresh, and labourExceptions makes dashboard rows of those alarms for given
 * permissions. The test follows that path twice, first by calling labourExceptions itself and then
 * through dashboardData, which takes the same alarms in its counts and the permissions in its
 * state. The refresh has to come after the inserts, since both halves read cache.alarms.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "core/format.h"
#include "maternity_service_kit.h"
#include "shell/dashboard.h"

namespace morvanta {
namespace {

using test::MaternityDevice;

// User, role and ward capability are the same for each caller, so a difference in rows comes from
// the key alone.
EffectivePermissions staffWith(Session::Keys keys) {
  return EffectivePermissions::forSession(
      Session("U-1", "Ngozi Eze", {"Midwife"}, std::move(keys), parseTime("2026-03-04T08:00:00.000Z")),
      {Capability::ward});
}

// A labour past a line or with the fetal heart outside its band reaches the
// dashboard of those who keep the labour records; one on course does not.
TEST(MaternityDashboard, ALabourPastALineOrWithAFetalHeartOutsideItsBandIsARow) {
  MaternityDevice d;  // 09:00 UTC
  d.reachable("P-MUM");
  struct Exam {
    const char* at;
    int cervix;
    int heart;
  };
  struct Case {
    std::string pregnancy;
    std::vector<Exam> exams;
    std::string title;  // empty: no row
    ExceptionSeverity severity;
  };
  // On the usual partograph the alert line climbs 1 cm an hour from 4 cm and the action line runs
  // four hours behind it. PG-ALERT has 5 cm after 3.5 hours, short of 7.5 but not four hours late;
  // PG-ACTION has 5 cm after 6 hours, when the action line is at 6.
  const std::vector<Case> cases = {
      {"PG-ONCOURSE", {{"2026-03-04T07:00:00.000Z", 4, 140}, {"2026-03-04T08:30:00.000Z", 6, 138}}, "", {}},
      {"PG-ALERT",
       {{"2026-03-04T05:00:00.000Z", 4, 140}, {"2026-03-04T08:30:00.000Z", 5, 136}},
       "Labour past the alert line",
       ExceptionSeverity::high},
      {"PG-ACTION",
       {{"2026-03-04T02:00:00.000Z", 4, 140}, {"2026-03-04T08:00:00.000Z", 5, 150}},
       "Labour past the action line",
       ExceptionSeverity::critical},
      {"PG-HEART",
       {{"2026-03-04T08:00:00.000Z", 4, 140}, {"2026-03-04T08:40:00.000Z", 5, 100}},
       "Fetal heart outside 110 to 160 bpm",
       ExceptionSeverity::high},
  };
  int n = 0;
  for (const Case& c : cases) {
    d.pregnancy({.id = c.pregnancy});
    for (const Exam& x : c.exams) {
      // Only readings are inserted, no word of a line crossed; n runs on across the cases to keep
      // entry ids unique.
      d.m.db->prepare("INSERT INTO partograph_entries (entry_id, pregnancy_id, patient_id, at, cervix_cm, "
                      "fetal_heart_rate, recorded_by) VALUES (?, ?, 'P-MUM', ?, ?, ?, 'U-MID')")
          .bindAll("E-" + std::to_string(++n), c.pregnancy, x.at, x.cervix, x.heart)
          .run();
    }
  }
  MaternityDashboardCache cache;
  EXPECT_TRUE(cache.refresh(d.maternity));
  EXPECT_FALSE(cache.refresh(d.maternity));  // nothing changed since
  EXPECT_TRUE(labourExceptions(cache.alarms, staffWith({"wards.board.view"})).empty());
  const std::vector<ShellException> rows = labourExceptions(cache.alarms, staffWith({"wards.maternal.record"}));
  for (const Case& c : cases) {
    const auto row = std::find_if(rows.begin(), rows.end(), [&](const ShellException& e) { return e.title == c.title; });
    if (c.title.empty()) continue;
    ASSERT_NE(row, rows.end()) << c.pregnancy;
    EXPECT_EQ(std::tie(row->severity, row->id), std::make_tuple(c.severity, std::string("maternity.labour")));
    const Instant last = parseTime(c.exams.back().at);
    EXPECT_EQ(row->time, last) << c.pregnancy;
    EXPECT_TRUE(row->detail.ends_with("examined " + formatShortDate(last) + ", " + formatClock(last))) << row->detail;
  }
  // The loop found three different titles, so a total of three leaves no room for a row from
  // PG-ONCOURSE, which it skips.
  EXPECT_EQ(rows.size(), 3u);
  const auto heart = std::find_if(rows.begin(), rows.end(),
                                  [](const ShellException& e) { return e.title.starts_with("Fetal heart"); });
  ASSERT_NE(heart, rows.end());
  EXPECT_NE(heart->detail.find(", fetal heart 100 bpm; examined"), std::string::npos) << heart->detail;

  // Through the dashboard's own rows.
  DashboardCounts counts;
  counts.labourAlarms = cache.alarms;
  DashboardState state;
  state.permissions = staffWith({"wards.maternal.record"});
  const std::vector<ShellException> shown = dashboardData(state, counts).exceptions;
  // Counted by id, so rows from other parts of the dashboard would not upset the number.
  EXPECT_EQ(std::count_if(shown.begin(), shown.end(), [](const ShellException& e) { return e.id == "maternity.labour"; }),
            3);
}

}  // namespace
}  // namespace morvanta
