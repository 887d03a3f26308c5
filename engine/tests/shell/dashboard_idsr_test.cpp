/*
 * Checks how notifiable disease tasks reach the dashboard. The first test hands ready-made tasks
 * to idsrExceptions, which turns each into a critical row for a session holding one of two keys,
 * and then passes them through dashboardData. The second drives LabDashboardCache over a real
 * database, where refresh stores what it read and returns whether that differs from before.
 * Because of that return value, the order of database changes and refresh calls matters.
 */
#include <gtest/gtest.h>

#include "clinical/diagnosis_codes.h"
#include "clock/clock.h"
#include "core/format.h"
#include "money_kit.h"
#include "registry/patient_registry.h"
#include "shell/dashboard.h"

namespace morvanta {
namespace {

// Only the keys vary between sessions; the user, role, time and capabilities stay fixed, so a
// difference in rows comes from the keys.
EffectivePermissions grantedKeys(Session::Keys keys) {
  return EffectivePermissions::forSession(
      Session("U-1", "Ada Obi", {"DSNO"}, std::move(keys), parseTime("2026-03-04T08:00:00.000Z")),
      {Capability::consulting, Capability::reception});
}

// The condition and the diagnosis are separate on a task: the row's title uses the condition's
// name, its detail the diagnosis code and term.
IdsrTask choleraTask(std::optional<std::string> hospitalNumber) {
  IdsrTask t;
  t.patientId = "P-1";
  t.patientName = "Okafor, Ada";
  t.hospitalNumber = std::move(hospitalNumber);
  t.condition.code = "CHOL";
  t.condition.name = "Cholera";
  t.code = "A00.9";
  t.term = "Cholera, unspecified";
  t.at = "2026-03-04T13:05:00.000Z";
  t.source = "N-1";
  return t;
}

TEST(DashboardIdsrTest, EachTaskIsOneCriticalRowForWhoMayNotifyOrViewTheRegisters) {
  const std::vector<IdsrTask> tasks = {choleraTask("MVH/26/00001")};
  // Either key is enough by itself, so each is tried alone.
  for (const Session::Keys& keys : {Session::Keys{"registers.idsr.notify"}, Session::Keys{"registers.view"}}) {
    const std::vector<ShellException> rows = idsrExceptions(tasks, grantedKeys(keys));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].severity, ExceptionSeverity::critical);
    EXPECT_EQ(rows[0].id, "registers.idsr");
    EXPECT_EQ(rows[0].title, "Cholera: notify the surveillance officer");
    // The date and time are built with the dashboard's own formatters, so the check holds the
    // layout of the sentence and not the style of the time.
    EXPECT_EQ(rows[0].detail, "Okafor, Ada (MVH/26/00001), diagnosed A00.9 Cholera, unspecified " +
                                  formatShortDate(parseTime(tasks[0].at)) + ", " + formatClock(parseTime(tasks[0].at)));
    EXPECT_EQ(rows[0].time, parseTime(tasks[0].at));
  }
  // Another registers key does not open the row, nor does the key for acknowledging laboratory
  // results.
  EXPECT_TRUE(idsrExceptions(tasks, grantedKeys({"registers.birth.record", "laboratory.result.critical_ack"})).empty());
  EXPECT_TRUE(idsrExceptions(tasks, EffectivePermissions::none()).empty());
  // A patient not on this machine has no number to show.
  EXPECT_EQ(idsrExceptions({choleraTask(std::nullopt)}, grantedKeys({"registers.view"}))[0].detail.substr(0, 24),
            "Okafor, Ada, diagnosed A");

  DashboardCounts counts;
  counts.idsrTasks = tasks;
  DashboardState state;
  state.permissions = grantedKeys({"registers.view"});
  const DashboardData data = dashboardData(state, counts);
  ASSERT_FALSE(data.exceptions.empty());
  // The same row must also come out of the assembled dashboard, where the permissions are read
  // from the state.
  EXPECT_EQ(data.exceptions[0].id, "registers.idsr");
}

TEST(DashboardIdsrTest, TheLaboratoryRefreshReadsTheTasksLast) {
  test::MoneyEngine m;
  m.clock.set(parseTime("2026-03-04T10:00:00.000Z"));
  // The services borrow the engine's database and clock by reference, so they are declared after
  // it and destroyed before it.
  LabService lab(*m.db, m.controlPlane, [&] { return m.clock.correctedNow(); }, 60);
  PatientRegistry registry(*m.db, *m.store, m.numbers, UlidGenerator(), [&] { return m.clock.correctedNow(); }, "DEV-A");
  RegisterService registers(*m.db, *m.store, m.controlPlane, registry, UlidGenerator(),
                            [&] { return m.clock.correctedNow(); });
  // The condition lists the category A00 only; the problem added further down is coded A00.1 and
  // must still match it.
  m.fromPortal("catalog.notifiable_conditions_set", "idsr",
               {{"conditions", Json::array({{{"condition_id", "NC-1"},
                                             {"code", "CHOL"},
                                             {"name", "Cholera"},
                                             {"icd10_codes", Json::array({"A00"})},
                                             {"reporting", "immediate"},
                                             {"active", true}}})},
                {"officer_name", "Dr Eze"}});
  LabDashboardCache cache;
  EXPECT_TRUE(cache.refresh(lab, nullptr, &registers));  // the first answer is news
  // Nothing was written since the last call, so there is no change to report.
  EXPECT_FALSE(cache.refresh(lab, nullptr, &registers));
  m.db->exec(
      "INSERT INTO problems (problem_id, patient_id, icd10_code, term, noted_on, status, added_at, added_event_id, "
      "updated_at) VALUES ('PR-1', 'P-1', 'A00.1', 'Cholera', '2026-03-04', 'active', '2026-03-04T09:00:00.000Z', "
      "'EV-1', '2026-03-04T09:00:00.000Z')");
  // The row went straight into the problems table, so its diagnosis codes have to be filed
  // separately, before the refresh that looks for them.
  keepProblemDiagnosisCodes(*m.db, "PR-1");  // as the clinical projector does
  EXPECT_TRUE(cache.refresh(lab, nullptr, &registers));
  ASSERT_EQ(cache.idsrTasks.size(), 1u);
  // The task's source is the id of the problem it came from.
  EXPECT_EQ(cache.idsrTasks[0].source, "PR-1");
  // Without the registers on the device there are none.
  EXPECT_TRUE(cache.refresh(lab));
  // Leaving the registers out empties the cached tasks, and that counts as a change because one
  // was held.
  EXPECT_TRUE(cache.idsrTasks.empty());
}

}  // namespace
}  // namespace morvanta
