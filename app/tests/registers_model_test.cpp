/*
 * Checks the layer between the screens and the register service: how failures become text for a
 * form, and what the model answers in each state of the host. One test walks a single host from
 * closed to open to signed in, so its steps depend on their order. In the first two states the
 * same list of writes is tried, and the sentence that comes back shows which check stopped them.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "core/errors.h"
#include "features/registers/engine_registers_model.h"
#include "registry/patient_registry.h"
#include "support/reception_fixture.h"
#include "visits/local_day.h"

namespace morvanta {
namespace {

// A refusal keeps its sentence and its messages by field, and a field it does not mention gives no
// message. Other exceptions are not caught, so a programming error cannot pass for a message to
// the user.
TEST(RunRegistersTest, RefusalsAndStateErrorsAreShownTheRestPassOn) {
  const RegistersOutcome<int> refused = runRegisters([]() -> int {
    throw RegisterRefused("Give the informant's name.", {{"informant_name", "Required."}});
  });
  ASSERT_TRUE(refused.error);
  EXPECT_FALSE(refused.value);
  EXPECT_EQ(refused.error->message, "Give the informant's name.");
  EXPECT_EQ(refused.error->field("informant_name"), "Required.");
  EXPECT_EQ(refused.error->field("father_name"), std::nullopt);

  // A state error has a sentence but no fields, so a form can show it on its general line alone.
  const RegistersOutcome<int> state = runRegisters([]() -> int { throw StateError("Two notifications share an id."); });
  EXPECT_EQ(state.error, (RegistersError{"Two notifications share an id.", {}}));
  EXPECT_EQ(runRegisters([] { return 4; }).value, 4);
  // A call that returns nothing yields true on success, so its outcome can be tested like the
  // others.
  EXPECT_EQ(runRegisters([] {}).value, true);
  EXPECT_THROW(runRegisters([]() -> int { throw TypeError("not text"); }), TypeError);
}

class RegistersModelTest : public test::ReceptionTest {
 protected:
  // Turns a write into the sentence it was refused with. The fixed text for a success matches no
  // real sentence, so an unexpected success fails the comparison visibly.
  static std::string refusal(const std::function<void()>& write) {
    const RegistersOutcome<bool> out = runRegisters(write);
    return out.error ? out.error->message : "(no refusal)";
  }
  // Every write, with arguments a service would refuse if it were reached.
  static std::vector<std::function<void()>> writes(EngineRegistersModel& model) {
    // The task is copied into the lambdas because they outlive this function; the model is
    // captured by reference and must outlive them.
    const IdsrTask task;
    return {
        [&model] { model.notifyBirth("P-1", std::nullopt, std::nullopt, std::nullopt, "", std::nullopt, ""); },
        [&model] { model.recordBirthCertificate("BN-1", "", ""); },
        [&model] { model.certifyDeath("P-1", std::nullopt, {}, Instant{}, "", std::nullopt, "", ""); },
        [&model, task] { model.notifyCase(task, "", std::nullopt, std::nullopt, std::nullopt); },
        [&model, task] { model.setAside(task, std::nullopt, ""); },
        [&model] { model.submit("", "", std::nullopt, ""); },
    };
  }
  std::int64_t events(EngineHost& host) {
    Statement s = host.services().database->prepare("SELECT count(*) FROM events");
    s.step();
    return s.int64(0);
  }
};

TEST_F(RegistersModelTest, ClosedOpenSignedOutAndIn) {
  std::unique_ptr<EngineHost> host = boot();
  ASSERT_FALSE(host->isOpen());
  EngineRegistersModel model(*host);

  // Closed: the reads answer empty at once; every write gives the closed
  // database, though nobody is signed in either.
  EXPECT_TRUE(model.births().empty());
  EXPECT_TRUE(model.deaths().empty());
  EXPECT_TRUE(model.idsrTasks().empty());
  EXPECT_TRUE(model.idsrCases().empty());
  EXPECT_TRUE(model.calendar().empty());
  EXPECT_TRUE(model.findPatients("Okafor").empty());
  EXPECT_TRUE(model.staffNames().empty());
  EXPECT_EQ(model.officerName(), std::nullopt);
  // Without the database the day is the UTC day of the corrected clock. Once it is open, the day
  // comes from the register service, as checked further down.
  EXPECT_EQ(model.today(), formatDay(std::chrono::floor<std::chrono::days>(host->clock().correctedNow())));
  for (const auto& write : writes(model)) EXPECT_EQ(refusal(write), kDatabaseClosedSentence);

  // Open, nobody signed in: the writes ask for a sign-in and reach no service.
  enrol(*host);
  await(host->poll());
  ASSERT_TRUE(host->isOpen());
  receiveDemoFacility(*host);
  const std::int64_t before = events(*host);
  // The arguments are empty or unknown, so this sentence shows that the sign-in is checked before
  // them.
  for (const auto& write : writes(model)) EXPECT_EQ(refusal(write), kSignInFirstSentence);
  EXPECT_EQ(events(*host), before);
  EXPECT_EQ(model.today(), host->services().registers->localToday());
  EXPECT_FALSE(model.staffNames().empty());
  EXPECT_FALSE(model.calendar().empty());

  // Signed in: the search is the active patients, at most 20; a write goes
  // through as the member and the screens hear of it once.
  signIn(*host, 1);
  // Two more than the limit, so the cut at 20 is really exercised.
  for (int i = 0; i < 22; ++i) registered(*host, "Okafor", "Child " + std::to_string(i));
  EXPECT_EQ(model.findPatients("Okafor").size(), 20u);
  int changes = 0;
  QObject::connect(&model, &EngineRegistersModel::changed, [&] { ++changes; });
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  // The registrations above may still have notices queued. The loop is run first and the count
  // then set to zero, so they are not counted as this write's.
  changes = 0;
  const StatutoryReturn owed = model.calendar().front();
  const EventEnvelope submitted = model.submit(owed.report, owed.period, "DHIS2", model.today());
  EXPECT_EQ(submitted.actorUserId(), host->session()->userId());
  host->notifyListeners();
  // Two more notices before the loop runs: together with the write they must be folded into one
  // signal.
  host->notifyListeners();
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  EXPECT_EQ(changes, 1);
  // The service's own refusal passes through with its field.
  const auto late = runRegisters([&] { return model.submit(owed.report, owed.period, std::nullopt, "2999-01-01"); });
  ASSERT_TRUE(late.error);
  EXPECT_EQ(late.error->field("submitted_on"), "A date.");
}

}  // namespace
}  // namespace morvanta
