/*
 * Drives EnginePharmacyModel through the states of its host: closed, open with nobody signed in,
 * and signed in. Roles, staff, tariffs and prescriptions are authored as events on cloud_ and
 * synced into the host, and the model then reads them through the host's services. Refusals travel
 * as exceptions; runPharmacy and runPharmacyTask turn them into a PharmacyOutcome that holds
 * either a value or an error. Two tests also hold the model to the service beneath it: the
 * authorisers it lists must pass the service's own check, and the price it shows must be the price
 * charged.
 */
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include "features/pharmacy/engine_pharmacy_model.h"
#include "run_task.h"
#include "support/reception_fixture.h"

namespace morvanta {
namespace {

// Builds on the reception fixture, which supplies cloud_, loop_ and the host helpers. What is
// added here reduces a refusal to its text and gets portal events into a host.
class PharmacyModelTest : public test::ReceptionTest {
 protected:
  // Runs the call and gives back the refusal's sentence, so a test compares plain text. Only
  // PharmacyRefused is caught: another exception type leaves this function and fails the test
  // instead of passing for a refusal.
  static std::string refusal(const std::function<void()>& f) {
    try {
      f();
    } catch (const PharmacyRefused& r) {
      return r.what();
    }
    // A visible marker instead of an empty string, so a failed comparison says that the call went
    // through.
    return "(no refusal)";
  }
  // A catalogue entry as the portal writes it, then a sync.
  void portal(EngineHost& host, const std::string& type, const std::string& aggregate, const std::string& id,
              Json payload) {
    cloud_->authorEvent(type, aggregate, id, std::move(payload));
    receiveDemoFacility(host);
  }
  std::string demoStore(EngineHost& host) {
    for (const Store& s : host.services().controlPlane->stores()) {
      if (s.kind == "dispensary") return s.storeId;
    }
    // ADD_FAILURE marks the test failed and lets the function go on to return a string. An ASSERT
    // macro would not compile here, since it returns without a value.
    ADD_FAILURE() << "no store";
    return {};
  }
};

TEST(PharmacyErrorTest, ARefusalShowsUnderItsFieldsOrOnTheErrorLine) {
  const PharmacyError fielded{"Give a quantity of at least one.", {{"quantity", "At least 1."}}};
  // The sentence comes back whole, not the field's own shorter text "At least 1.".
  EXPECT_EQ(fielded.sentenceUnder("quantity"), "Give a quantity of at least one.");
  EXPECT_EQ(fielded.sentenceUnder("store_id"), std::nullopt);
  // Once an error names a field, general() is empty, so the sentence is not shown twice. An error
  // without fields does the reverse: it fills general() and answers nothing for a field.
  EXPECT_EQ(fielded.general(), std::nullopt);
  const PharmacyError plain{"Sign in first.", {}};
  EXPECT_EQ(plain.general(), "Sign in first.");
  EXPECT_EQ(plain.sentenceUnder("quantity"), std::nullopt);

  // One call and what runPharmacy must make of it. An empty error means the call succeeds and must
  // leave a value.
  struct Case {
    std::string name;
    std::function<int()> call;
    std::optional<PharmacyError> error;
  };
  const std::vector<Case> cases = {
      {"pharmacy",
       []() -> int {
         throw PharmacyRefused("Choose a store.", {{"store_id", "Choose a store."}});
       },
       PharmacyError{"Choose a store.", {{"store_id", "Choose a store."}}}},
      {"billing",
       []() -> int {
         throw BillingRefused("Give a reason.", {{"reason", "Give a reason."}});
       },
       PharmacyError{"Give a reason.", {{"reason", "Give a reason."}}}},
      {"state", []() -> int { throw StateError("The count is broken."); }, PharmacyError{"The count is broken.", {}}},
      {"done", [] { return 7; }, std::nullopt},
  };
  // PharmacyRefused and BillingRefused keep their fields, while StateError has none to keep and so
  // lands on the error line.
  for (const Case& c : cases) {
    const PharmacyOutcome<int> out = runPharmacy(c.call);
    EXPECT_EQ(out.error, c.error) << c.name;
    // Value and error exclude each other: the value is there exactly when no error is expected.
    EXPECT_EQ(out.value.has_value(), !c.error) << c.name;
  }
  // A callable that returns nothing still needs a value to mark success, so its outcome holds
  // true.
  EXPECT_EQ(runPharmacy([] {}).value, true);
  // An exception that is not one of the refusals passes through untouched. Turned into an outcome,
  // a disk failure would read like an ordinary refusal.
  EXPECT_THROW(runPharmacy([]() -> int { throw std::runtime_error("disk"); }), std::runtime_error);

  // The same on the loop, where the witness's PIN is awaited.
  boost::asio::io_context io;
  const auto refused = []() -> Task<int> {
    // The co_return after the throw is never reached, but it makes the lambda a coroutine. Without
    // it the body would throw at the call itself, before runPharmacyTask had a task to watch.
    throw PharmacyRefused("The PIN is not right.", {{"witness_pin", "The PIN is not right."}});
    co_return 0;
  };
  EXPECT_EQ(test::runTask(io, runPharmacyTask(refused())).error,
            (PharmacyError{"The PIN is not right.", {{"witness_pin", "The PIN is not right."}}}));
  const auto broken = []() -> Task<int> {
    throw std::runtime_error("disk");
    co_return 0;
  };
  EXPECT_THROW(test::runTask(io, runPharmacyTask(broken())), std::runtime_error);
}

// Walks one model through three stages in order, since each builds on the last: closed, open with
// nobody signed in, signed in. The model is made while the host is closed and must follow it
// without being rebuilt.
TEST_F(PharmacyModelTest, ClosedListsAreEmptyAndEverythingElseRefusesTheDatabaseBeforeTheSignIn) {
  std::unique_ptr<EngineHost> host = boot();
  ASSERT_FALSE(host->isOpen());
  EnginePharmacyModel model(*host, loop_);
  boost::asio::io_context io;  // the refusals come before anything is awaited

  // The lists a screen reads on being drawn answer empty while closed and do not throw.
  EXPECT_TRUE(model.queue("open").empty());
  EXPECT_TRUE(model.stockLevels(std::nullopt).empty());
  EXPECT_TRUE(model.batchLevels("D-1").empty());
  EXPECT_TRUE(model.dispensingHistory().empty());
  EXPECT_TRUE(model.documents().empty());
  EXPECT_TRUE(model.counts().empty());
  EXPECT_TRUE(model.drugs().empty());
  EXPECT_TRUE(model.searchDrugs("para").empty());
  EXPECT_TRUE(model.stores().empty());
  EXPECT_TRUE(model.suppliers().empty());
  EXPECT_TRUE(model.staff().empty());
  EXPECT_TRUE(model.staff("pharmacy.stock.adjust").empty());
  EXPECT_TRUE(model.staffNames().empty());
  const PharmacyAlerts alerts = model.alerts();
  EXPECT_TRUE(alerts.lowStock.empty() && alerts.expiring.empty() && alerts.expired.empty());
  EXPECT_EQ(alerts.waitingPrescriptions, 0);
  // A missing patient gives a sentence fit for display, not an empty name.
  EXPECT_EQ(model.patientName("P-1"), "A patient not yet on this machine");
  EXPECT_EQ(model.currentUserId(), std::nullopt);
  // The time can be asked for without an open database.
  EXPECT_NO_THROW(model.now());

  // Kept apart from the actions because the two part ways once the host opens: a lookup then
  // answers, while an action still needs someone signed in.
  const std::vector<std::function<void()>> lookups = {
      [&] { model.daysToExpiry(StockBatch{}); },
      [&] { model.unitPrice("D-1", std::nullopt); },
      [&] { model.plan("D-1", 1, "ST-1"); },
      [&] { model.countLines("C-1", true); },
  };
  // This list runs twice, closed and then open without a sign-in. The sentence must be the same
  // for each entry whatever its arguments, so neither check may wait for the ids or quantities to
  // be looked at.
  const std::vector<std::function<void()>> actions = {
      [&] { model.price("RX-1", "D-1", 1); },
      [&] { test::runTask(io, model.dispense("RX-1", DispenseRequest{})); },
      [&] { model.returnToStock("DS-1", 1, "x"); },
      [&] { model.receive({}, std::nullopt, "ST-1", std::nullopt, std::nullopt); },
      [&] { model.transfer("D-1", "ST-1", 1, std::nullopt, "ST-2"); },
      [&] { test::runTask(io, model.writeOff("U-1", "B-1", "damage", 1, "x", "ST-1")); },
      [&] { model.openCount(true, "ST-1"); },
      [&] {
        model.recordCount("C-1", {{"B-1", 1}});
      },
      [&] { model.signOff("C-1", {}); },
      [&] { model.abandonCount("C-1", "x"); },
  };
  const std::string closed = EnginePharmacyModel::kClosed;
  for (const auto& call : lookups) EXPECT_EQ(refusal(call), closed);
  for (const auto& call : actions) EXPECT_EQ(refusal(call), closed);
  // As a dialog shows it: on the error line.
  EXPECT_EQ(await(runPharmacyTask(model.dispense("RX-1", DispenseRequest{}))).error->general(), closed);

  // Open, nobody signed in: the lookups answer, the actions ask for a sign-in.
  enrol(*host);
  // The host stands open only after this poll has followed the enrolment; the stage below depends
  // on it.
  await(host->poll());
  ASSERT_TRUE(host->isOpen());
  receiveDemoFacility(*host);
  for (const auto& call : actions) EXPECT_EQ(refusal(call), "Sign in first.");
  // A drug with no stock plans as zero available. It is an answer, not a refusal.
  EXPECT_EQ(model.plan("D-1", 1, demoStore(*host)).available, 0);
  EXPECT_TRUE(model.countLines("C-1", false).empty());
  // No price is an empty optional and not 0, which would read as free of charge.
  EXPECT_EQ(model.unitPrice("D-NONE", std::nullopt), std::nullopt);
  EXPECT_FALSE(model.stores().empty());

  // Signed in, the actor is the session's, and a count answers its own id.
  signIn(*host, 0);
  // Lets the notices of the sign-in run out before the counter is connected, so that it counts
  // only what follows.
  QCoreApplication::processEvents();
  int changes = 0;
  QObject::connect(&model, &EnginePharmacyModel::changed, [&] { ++changes; });
  const std::string store = demoStore(*host);
  const std::string count = model.openCount(false, store);
  // A notice may be queued and come a turn later. Without this turn the zero below would hold even
  // if one were on its way.
  QCoreApplication::processEvents();
  EXPECT_EQ(changes, 0);  // the screen that asked reloads; the model tells no one
  // Two notices of the host in one turn reach the screens as one.
  host->refreshSyncState();
  host->refreshSyncState();
  ASSERT_TRUE(until([&] { return changes > 0; }, 2000));
  // One more turn gives a second signal the chance to arrive. Only then does a count of 1 show
  // that the two notices were merged.
  QCoreApplication::processEvents();
  EXPECT_EQ(changes, 1);
  ASSERT_EQ(model.counts().size(), 1u);
  // The id that openCount returned is the id under which the list shows the count.
  EXPECT_EQ(model.counts().front().countId, count);
  EXPECT_EQ(model.counts().front().openedBy, *model.currentUserId());
  // A store takes one open count at a time. The blind flag differs from the first call, true
  // against false, and makes no difference.
  EXPECT_EQ(refusal([&] { model.openCount(true, store); }),
            "Main pharmacy already has a count open. Finish or abandon it first.");
}

// Sets up one member for each way of passing or failing: a wildcard, the exact key, the exact key
// on a disabled member, and a role with another pharmacy key.
TEST_F(PharmacyModelTest, TheAuthoriserListFollowsTheRuleTheServiceChecks) {
  std::unique_ptr<EngineHost> host = signedInHost(0);
  portal(*host, "role.upserted", "role", "R-WILD",
         {{"role_id", "R-WILD"}, {"name", "Pharmacy lead"}, {"permissions", {"pharmacy.*"}}});
  portal(*host, "role.upserted", "role", "R-KEY",
         {{"role_id", "R-KEY"}, {"name", "Stores"}, {"permissions", {"pharmacy.stock.adjust"}}});
  portal(*host, "role.upserted", "role", "R-NONE",
         {{"role_id", "R-NONE"}, {"name", "Porter"}, {"permissions", {"pharmacy.dispense"}}});
  // Writes a member with a single role, so that member's permissions are those of the one role and
  // nothing more.
  const auto member = [&](const std::string& id, const std::string& name, const std::string& role,
                          const std::string& status) {
    portal(*host, "staff.user_upserted", "staff", id,
           {{"user_id", id}, {"name", name}, {"email", id + "@example.org"}, {"status", status}, {"role_ids", {role}}});
  };
  member("U-W", "Wale Wild", "R-WILD", "active");
  member("U-K", "Kemi Key", "R-KEY", "active");
  member("U-D", "Dayo Disabled", "R-KEY", "disabled");
  member("U-P", "Pius Porter", "R-NONE", "active");
  EnginePharmacyModel model(*host, loop_);
  PharmacyService& service = *host->services().pharmacy;

  std::vector<std::string> authorisers;
  for (const StaffUser& u : model.staff("pharmacy.stock.adjust")) {
    authorisers.push_back(u.userId);
    // Each listed member is put to the service's own check. A list built on a rule of its own
    // could offer an authoriser whom the service then refuses.
    EXPECT_EQ(refusal([&] { service.requirePermission(u.userId, "pharmacy.stock.adjust", "authorise a write-off"); }),
              "(no refusal)")
        << u.userId;
  }
  const auto has = [](const std::vector<std::string>& ids, const std::string& id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
  };
  EXPECT_TRUE(has(authorisers, "U-W"));  // through the module's wildcard
  EXPECT_TRUE(has(authorisers, "U-K"));
  EXPECT_FALSE(has(authorisers, "U-D"));
  EXPECT_FALSE(has(authorisers, "U-P"));
  // Kemi Key comes before Wale Wild. find gives end() for a missing id, which would also compare
  // as later, so this says something only together with the two presence checks above.
  EXPECT_LT(std::find(authorisers.begin(), authorisers.end(), "U-K"),
            std::find(authorisers.begin(), authorisers.end(), "U-W"));  // by name

  std::vector<std::string> everyone;
  for (const StaffUser& u : model.staff()) everyone.push_back(u.name);
  EXPECT_TRUE(std::is_sorted(everyone.begin(), everyone.end()));
  EXPECT_TRUE(has(everyone, "Pius Porter"));
  // A disabled member leaves the staff list but keeps a name in staffNames, so the id of someone
  // who has left still resolves.
  EXPECT_FALSE(has(everyone, "Dayo Disabled"));
  EXPECT_EQ(model.staffNames().at("U-D"), "Dayo Disabled");
}

// Three prices are set so that each wrong choice shows its own number. The facility's day gives
// 6000, the UTC day would give 5000, and the other self-pay schedule 9000.
TEST_F(PharmacyModelTest, ThePriceShownIsThePriceChargedWithTwoSelfPaySchedulesLateInTheUtcDay) {
  std::unique_ptr<EngineHost> host = openHost();
  receiveDemoFacility(*host);
  // Read before SCH-Z is published, so this can only be the demo facility's own self-pay schedule.
  std::string selfPay;
  for (const TariffSchedule& s : host->services().controlPlane->tariffSchedules()) {
    if (s.kind == "self_pay") selfPay = s.scheduleId;
  }
  portal(*host, "catalog.tariff_schedule_upserted", "tariff_schedule", "SCH-Z",
         {{"schedule_id", "SCH-Z"}, {"name", "Zulu self pay"}, {"kind", "self_pay"}});
  portal(*host, "catalog.service_upserted", "service", "SVC-ZINC",
         {{"service_id", "SVC-ZINC"},
          {"code", "DRG-ZINC"},
          {"name", "Zinc"},
          {"module", "pharmacy"},
          {"pay_before_service", true},
          {"active", true}});
  for (const auto& [schedule, price, from] : std::vector<std::tuple<std::string, int, std::string>>{
           {selfPay, 5000, "2026-02-01"}, {selfPay, 6000, "2026-03-05"}, {"SCH-Z", 9000, "2026-02-01"}}) {
    // The start date is part of the tariff's id, which keeps the February and March prices of one
    // schedule as two tariffs, where one id would stand for both.
    portal(*host, "catalog.tariff_published", "tariff", schedule + ":SVC-ZINC:" + from,
           {{"schedule_id", schedule}, {"service_id", "SVC-ZINC"}, {"price_kobo", price}, {"effective_from", from}});
  }
  portal(*host, "catalog.drug_upserted", "drug", "D-ZINC",
         {{"drug_id", "D-ZINC"},
          {"service_id", "SVC-ZINC"},
          {"generic_name", "Zinc"},
          {"strength", "20 mg"},
          {"form", "tablet"},
          {"unit", "tablet"}});
  signIn(*host, 0);
  const std::string patient = registered(*host, "Okafor", "Ada");
  // The visit is written straight into the table under the fixed id V-1, which the prescription
  // event below names. The single placeholder takes the id of the patient just registered.
  host->services()
      .database
      ->prepare(
          "INSERT INTO visits (visit_id, patient_id, type, status, department_code, opened_at, opened_at_device, "
          "opened_event_id, updated_at) VALUES ('V-1', ?, 'outpatient', 'open', 'GOPD', '2026-03-04T08:00:00.000Z', "
          "'DEV', 'EV-VISIT', '2026-03-04T08:00:00.000Z')")
      .bindAll(patient)
      .run();
  portal(*host, "prescription.issued", "prescription", "RX-1",
         {{"prescription_id", "RX-1"},
          {"visit_id", "V-1"},
          {"patient_id", patient},
          {"drug_id", "D-ZINC"},
          {"drug", "Zinc 20 mg"},
          {"quantity", 10},
          {"prescribed_by", "U-DOC"}});

  // 23:30 UTC on the 4th is already the 5th at the facility (UTC+1).
  host->services().pharmacy->setUtcOffsetMinutes(60);
  // Set after the last portal call, because each of those syncs and a sync can move the learned
  // offset. 23:30 plus 60 minutes is 00:30 on 5 March, the day the 6000 tariff starts.
  host->clock().learnOffset(parseTime("2026-03-04T23:30:00.000Z"), host->clock().deviceNow());
  EnginePharmacyModel model(*host, loop_);
  const std::optional<std::int64_t> shown = model.unitPrice("D-ZINC", std::nullopt);
  // The shown price is read first, then the prescription is really priced. The price in the event
  // is the one that counts for the charge.
  const std::vector<EventEnvelope> priced = model.price("RX-1", "D-ZINC", 10);
  EXPECT_EQ(shown, 6000);
  EXPECT_EQ(priced.front().payload()["unit_price_kobo"], *shown);
  // A schedule named by the caller is used as given, in place of the default self-pay one.
  EXPECT_EQ(model.unitPrice("D-ZINC", std::string("SCH-Z")), 9000);
}

}  // namespace
}  // namespace morvanta
