/*
 * Checks that overdue ward stays become high-severity dashboard rows for a session that may see
 * the ward board, and for no one by a patient-search key alone. The rows are first built directly,
 * then through dashboardData, which joins them with the inpatient count.
 */
#include <gtest/gtest.h>

#include "clock/clock.h"
#include "core/format.h"
#include "shell/dashboard.h"
#include "wards/ward_service.h"

namespace morvanta {
namespace {

// The ward capability is granted in both directions of the test, so the session's keys alone
// decide the outcome.
EffectivePermissions wardStaff(Session::Keys keys) {
  return EffectivePermissions::forSession(
      Session("U-1", "Amaka Nwosu", {"Nurse"}, std::move(keys), parseTime("2026-03-04T08:00:00.000Z")),
      {Capability::ward});
}

// Ward and bed can each be left out, to show what the sentence says without them.
AdmissionItem overdue(std::optional<std::string> ward, std::optional<std::string> bed) {
  AdmissionItem item;
  item.patientName = "Okafor, Ada";
  if (ward) {
    item.ward = CatalogWard();
    item.ward->name = *ward;
  }
  if (bed) {
    item.bed = CatalogBed();
    item.bed->label = *bed;
  }
  item.lastReview = "2026-03-04T09:15:00.000Z";
  item.reviewDue = true;
  return item;
}

TEST(DashboardWardsTest, AnOverdueStayIsAHighRowForThoseWhoSeeTheBoard) {
  const Instant seen = parseTime("2026-03-04T09:15:00.000Z");
  // Built with the same formatters, so the expected text holds in whatever zone the test runs.
  const std::string when = formatShortDate(seen) + ", " + formatClock(seen);
  EXPECT_TRUE(wardExceptions({overdue("Female Ward", "F-1")}, wardStaff({"patients.search"})).empty());
  // The wildcard key covers the board view.
  const auto rows = wardExceptions({overdue("Female Ward", "F-1"), overdue(std::nullopt, std::nullopt)},
                                   wardStaff({"wards.*"}));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].title, "Patient overdue for review");
  EXPECT_EQ(rows[0].detail, "Okafor, Ada in Female Ward, F-1; last seen by a clinician " + when);
  // A missing ward becomes "a ward", while a missing bed leaves nothing after the comma.
  EXPECT_EQ(rows[1].detail, "Okafor, Ada in a ward, ; last seen by a clinician " + when);
  EXPECT_EQ(std::tie(rows[0].id, rows[0].severity), std::make_tuple("wards.overdue", ExceptionSeverity::high));
  EXPECT_EQ(rows[0].time, seen);

  DashboardCounts counts;
  // Four open stays but one overdue: the tile must show 4, not the length of the overdue list.
  counts.openAdmissions = 4;
  counts.overdueAdmissions = {overdue("Female Ward", "F-1")};
  DashboardState state;
  state.permissions = wardStaff({"wards.board.view"});
  const DashboardData data = dashboardData(state, counts);
  ASSERT_FALSE(data.exceptions.empty());
  EXPECT_EQ(data.exceptions[0].id, "wards.overdue");
  for (const KpiTile& tile : data.figures) {
    if (tile.id == "kpi.inpatients") {
      EXPECT_EQ(tile.value, "4");
    }
  }
}

}  // namespace
}  // namespace morvanta
