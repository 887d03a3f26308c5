/*
 * Checks the staff model against a booted engine host, and runStaff, which turns a throwing call
 * into an outcome holding either a value or an error. The host comes first, closed or signed in,
 * and the model is built over it and follows its session as it changes. Refused calls throw
 * WorkforceRefused, whose sentence the tests read through staffRefusal or from the outcome's
 * error.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "features/staff/engine_staff_model.h"
#include "refusals.h"
#include "support/reception_fixture.h"

namespace morvanta {
namespace {

std::string staffRefusal(const std::function<void()>& f) { return test::refusalOf<WorkforceRefused>(f); }

TEST(RunStaffTest, RefusalsAndStateErrorsBecomeTheErrorAndTheRestPassOn) {
  // The return type is spelled out because a lambda that only throws would deduce void.
  const StaffOutcome<int> refused = runStaff([]() -> int {
    throw WorkforceRefused("Give the first and last days.", {{"dates", "Check the days."}});
  });
  EXPECT_EQ(refused.error, (StaffError{"Give the first and last days.", {{"dates", "Check the days."}}}));
  EXPECT_FALSE(refused.value);
  const StaffOutcome<int> broken = runStaff([]() -> int { throw StateError("Two leave rows share one id."); });
  // A StateError brings a message but no field entries, so the error's second part is empty.
  EXPECT_EQ(broken.error, (StaffError{"Two leave rows share one id.", {}}));
  EXPECT_EQ(runStaff([] { return 3; }).value, 3);
  EXPECT_THROW(runStaff([]() -> int { throw TypeError("leave_id is not text"); }), TypeError);
}

class StaffModelTest : public test::ReceptionTest {};

TEST_F(StaffModelTest, ClosedTheReadsAnswerEmptyAndEverythingElseRefusesWithTheDatabaseFirst) {
  std::unique_ptr<EngineHost> closed = boot();
  ASSERT_FALSE(closed->isOpen());
  EngineStaffModel model(*closed);
  EXPECT_TRUE(model.waitingLeave().empty());
  EXPECT_TRUE(model.shifts().empty());
  EXPECT_TRUE(model.names().empty());
  EXPECT_FALSE(model.isAttendancePoint());
  EXPECT_TRUE(model.myLeave().empty());  // nobody is signed in, which is asked first

  const std::string closedSentence = "The local database is not open. Check the System screen for the reason.";
  // The closed host has no session either, so this sentence, rather than "Sign in first.", shows
  // that the database is checked before the user.
  for (const auto& call : std::vector<std::function<void()>>{
           [&] { model.requestLeave("2026-03-09", "sick", "2026-03-09", ""); },
           [&] { model.decideLeave("L-1", true); }, [&] { model.withdrawLeave("L-1"); },
           [&] { model.myBalance(2026); }, [&] { model.day("2026-03-09"); },
           [&] { model.scan("badge", std::nullopt); }}) {
    EXPECT_EQ(staffRefusal(call), closedSentence);
  }
}

TEST_F(StaffModelTest, SignedOutAndSignedIn) {
  std::unique_ptr<EngineHost> host = signedInHost(2);
  EngineStaffModel model(*host);
  const std::string nurse = host->session()->userId();
  EXPECT_EQ(model.names().at(nurse), host->services().controlPlane->user(nurse)->name);
  EXPECT_EQ(model.day("2026-03-09"), AttendanceDay{});

  int changes = 0;
  QObject::connect(&model, &EngineStaffModel::changed, [&] { ++changes; });
  const EventEnvelope asked = model.requestLeave("2026-03-09", "sick", "2026-03-10", "Fever");
  EXPECT_EQ(asked.actorUserId(), nurse);
  ASSERT_EQ(model.myLeave().size(), 1u);
  EXPECT_EQ(model.waitingLeave().size(), 1u);
  EXPECT_TRUE(until([&] { return changes > 0; }));
  // The wait above ends at the first notice; running the events still queued lets a duplicate
  // arrive before the count is compared with 1.
  QCoreApplication::processEvents();
  EXPECT_EQ(changes, 1);  // one step, one notice

  host->signOutUser();
  ASSERT_FALSE(host->session());
  EXPECT_TRUE(model.myLeave().empty());
  EXPECT_EQ(model.myBalance(2026), LeaveBalance{});  // asked as no one
  // Waiting leave does not depend on the session: the nurse's request still counts here, while
  // myLeave, which does, is empty.
  EXPECT_EQ(model.waitingLeave().size(), 1u);
  EXPECT_EQ(staffRefusal([&] { model.requestLeave("2026-03-16", "sick", "2026-03-16", ""); }), "Sign in first.");
  // The request event's aggregate id serves as the leave id.
  EXPECT_EQ(staffRefusal([&] { model.withdrawLeave(asked.aggregateId()); }), "Sign in first.");
  // A scan needs nobody signed in: this machine is no attendance point.
  EXPECT_EQ(runStaff([&] { return model.scan("badge", std::nullopt); }).error->message,
            "This machine is not an attendance point. The portal names them under Attendance, Shifts & points.");
}

}  // namespace
}  // namespace morvanta
