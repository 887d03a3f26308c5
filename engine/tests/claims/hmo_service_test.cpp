/*
 * Runs the HMO service against a real store and database with a simulated clock, to check which
 * visits the desk sees for a day, when a pre-authorisation code is refused and what recording one
 * writes. Schemes arrive as portal events, while visits are inserted straight into their table, so
 * a test can give them any time, status or missing reference. Recording goes through the service
 * and is read back as events, hmo_preauths rows or the visit's list of codes. The clock starts at
 * 23:30 UTC, where the UTC day and the facility's day differ.
 */
#include "claims/hmo_service.h"

#include <gtest/gtest.h>

#include <functional>
#include <tuple>

#include "clock/clock.h"
#include "money_kit.h"
#include "refusals.h"

namespace morvanta {
namespace {

using test::refusalOf;
using Opt = std::optional<std::string>;

// The fixture gives this user a staff row with the VERIFY role, which holds the
// hmo.enrollee.verify key that recording a code asks for.
const Actor kDesk{"U-DESK", "hmo_officer"};

// A device over a simulated clock with billing, the visits and the HMO
// service: schemes that ask for codes or not, HMO, NHIA and self-pay
// schedules, and staff whose roles grant recording codes or not.
struct HmoServiceTest : ::testing::Test {
  HmoServiceTest() {
    m.standardCatalogue();
    m.schedule("SCH-HMO", "HMO tariff", "hmo");
    m.schedule("SCH-NHIA", "NHIA tariff", "nhia");
    scheme("HMO-ASKS", true);
    scheme("HMO-FREE", false);
    // Sets the flag as the text "true", not a boolean, to show that only a real true asks for a
    // code.
    scheme("HMO-TEXT", "true");
    m.role("VERIFY", {"hmo.enrollee.verify"});
    // Grants by wildcard, so the checks can show that hmo.* covers hmo.enrollee.verify.
    m.role("HMO-ALL", {"hmo.*"});
    m.role("CASH", {"billing.payment.take"});
    m.staff(kDesk.userId, "Ngozi Obi", {"VERIFY"});
    m.staff("U-HMO", "Tunde Bello", {"HMO-ALL"});
    m.staff("U-CASH", "Bola Ade", {"CASH"});
    m.patient("P-1");
    // Half past midnight on 2 March at UTC+1, the day the service takes as today until a test sets
    // another offset.
    at("2025-03-01T23:30:00.000Z");
  }
  // The flag is taken as Json, not bool, so that a test can store a value of the wrong type.
  void scheme(const std::string& id, const Json& requiresPreauth) {
    m.fromPortal("catalog.hmo_scheme_upserted", id,
                 {{"scheme_id", id}, {"name", id}, {"tariff_schedule_id", "SCH-HMO"},
                  {"requires_preauth", requiresPreauth}});
  }
  // Writes the row directly, so a visit may name a patient, schedule or scheme that does not exist
  // here. The opening time also serves as updated_at.
  void visit(const std::string& id, const std::string& openedAt, const Opt& scheduleId, const Opt& schemeId,
             const std::string& patientId = "P-1", const std::string& status = "open") {
    m.db->prepare(
          "INSERT INTO visits (visit_id, patient_id, type, status, department_code, tariff_schedule_id, "
          "hmo_scheme_id, opened_at, opened_at_device, opened_event_id, updated_at) "
          "VALUES (?, ?, 'outpatient', ?, 'GOPD', ?, ?, ?, 'DEV-A', 'EV-1', ?)")
        .bindAll(id, patientId, status, scheduleId, schemeId, openedAt, openedAt)
        .run();
  }
  void at(const std::string& time) { m.clock.set(parseTime(time)); }
  std::vector<std::string> idsOf(const std::vector<SchemeVisit>& visits) {
    std::vector<std::string> out;
    for (const auto& v : visits) out.push_back(v.visit.visitId);
    return out;
  }
  std::string refusal(const std::string& visitId, const Actor& actor, const std::string& code,
                      const std::string& services = "") {
    return refusalOf<HmoRefused>([&] { hmo.recordPreauth(visitId, actor, code, services); });
  }

  // Declared first because the services below keep using its database, store and clock: it is
  // built before them and destroyed after them.
  test::MoneyEngine m;
  // The clock is read through a function on each call, so a later at() changes the time the
  // services see without rebuilding them.
  VisitService visits{*m.db, *m.store, m.numbers, UlidGenerator(), [this] { return m.clock.correctedNow(); }, "DEV-A"};
  // Built without an offset, as the host builds it before the settings are read.
  HmoService hmo{*m.db, *m.store, m.controlPlane, m.billing, visits, UlidGenerator(),
                 [this] { return m.clock.correctedNow(); }};
};

// At 23:30 UTC on 1 March the facility's day is 2 March, which began at
// 23:00 UTC; the visits of any status that still need a code come first.
TEST_F(HmoServiceTest, TodaysSchemeVisitsAreTheLocalDaysWithThoseNeedingACodeFirst) {
  // One millisecond before the day begins, so left out. V-1 opens exactly on the start and is in;
  // V-9 opens in the last millisecond and is in; V-AFTER opens exactly on the next start and is
  // out. The day includes its start and excludes its end.
  visit("V-BEFORE", "2025-03-01T22:59:59.999Z", "SCH-HMO", "HMO-ASKS");
  visit("V-1", "2025-03-01T23:00:00.000Z", "SCH-HMO", "HMO-FREE");
  visit("V-2", "2025-03-02T08:00:00.000Z", "SCH-HMO", "HMO-ASKS", "P-1", "cancelled");
  visit("V-3", "2025-03-02T09:00:00.000Z", std::string(test::kSelfPay), "HMO-ASKS", "P-GONE", "completed");
  visit("V-4", "2025-03-02T10:00:00.000Z", "SCH-NHIA", std::nullopt);
  visit("V-5", "2025-03-02T11:00:00.000Z", std::string(test::kSelfPay), std::nullopt);
  visit("V-6", "2025-03-02T12:00:00.000Z", "SCH-GONE", std::nullopt);
  visit("V-7", "2025-03-02T13:00:00.000Z", "SCH-HMO", "HMO-GONE");
  visit("V-8", "2025-03-02T14:00:00.000Z", "SCH-HMO", "HMO-TEXT");
  visit("V-9", "2025-03-02T22:59:59.999Z", "SCH-HMO", "HMO-ASKS");
  visit("V-AFTER", "2025-03-02T23:00:00.000Z", "SCH-HMO", "HMO-ASKS");
  // The scheme of V-9 asks for a code, and this gives it one, so it must drop out of the leading
  // group.
  hmo.recordPreauth("V-9", kDesk, "PA-9", "");

  EXPECT_EQ(hmo.localToday(), "2025-03-02");
  const std::vector<SchemeVisit> today = hmo.visitsOn();
  // V-2 and V-3 ask for a code and have none, so they lead; the others follow by opening time. V-3
  // is listed through its scheme although its schedule is self-pay, and V-4 through its NHIA
  // schedule although it names no scheme. V-5 has neither, and V-6 names only a schedule that is
  // not here, so both are left out.
  EXPECT_EQ(idsOf(today), (std::vector<std::string>{"V-2", "V-3", "V-1", "V-4", "V-7", "V-8", "V-9"}));
  const auto askFor = [&](const std::string& id) {
    for (const auto& v : today) {
      if (v.visit.visitId == id) return std::make_tuple(v.requiresPreauth, v.preauths.size(), v.patientName, v.hospitalNumber);
    }
    ADD_FAILURE() << id;
    // Reached only for an id missing from the list. The failure is already recorded, and the
    // neutral value lets the remaining checks run.
    return std::make_tuple(false, std::size_t{0}, std::string(), Opt());
  };
  EXPECT_EQ(askFor("V-2"), std::make_tuple(true, 0u, "Okafor, Ada", Opt("MVH/26/00001")));
  EXPECT_EQ(askFor("V-3"), std::make_tuple(true, 0u, "A patient not on this machine yet", Opt()));
  EXPECT_EQ(std::get<0>(askFor("V-7")), false);  // a scheme not on this device asks for nothing
  EXPECT_EQ(std::get<0>(askFor("V-8")), false);  // the text "true" is not true
  EXPECT_EQ(askFor("V-9"), std::make_tuple(true, 1u, "Okafor, Ada", Opt("MVH/26/00001")));

  // At offset 0 the same instant falls on 1 March, and the day now runs from midnight to midnight
  // UTC. That takes in V-BEFORE at 22:59 and V-1 at 23:00, and leaves the visits of 2 March out.
  hmo.setUtcOffsetMinutes(0);
  EXPECT_EQ(hmo.localToday(), "2025-03-01");
  EXPECT_EQ(idsOf(hmo.visitsOn()), (std::vector<std::string>{"V-BEFORE", "V-1"}));
}

// A scheme row that does not read (its terms no longer JSON, or not an
// object) costs its own visits the code check, not the desk its day.
TEST_F(HmoServiceTest, OneSchemeThatDoesNotReadLeavesTheDayListed) {
  scheme("HMO-BROKEN", true);
  scheme("HMO-LIST", true);
  // The schemes are stored whole first and damaged in the table afterwards. This one is cut off
  // and no longer parses; the next parses but is a list, so it has no keys to read.
  m.db->exec("UPDATE hmo_schemes SET detail = '{\"requires_preauth\": tr' WHERE scheme_id = 'HMO-BROKEN'");
  m.db->exec("UPDATE hmo_schemes SET detail = '[true]' WHERE scheme_id = 'HMO-LIST'");
  visit("V-1", "2025-03-02T08:00:00.000Z", "SCH-HMO", "HMO-ASKS");
  visit("V-2", "2025-03-02T09:00:00.000Z", "SCH-HMO", "HMO-BROKEN");
  visit("V-3", "2025-03-02T10:00:00.000Z", "SCH-HMO", "HMO-LIST");
  const std::vector<SchemeVisit> today = hmo.visitsOn();
  EXPECT_EQ(idsOf(today), (std::vector<std::string>{"V-1", "V-2", "V-3"}));
  // Stops the test before the indexing below if a visit is missing, which the EXPECT above would
  // not do.
  ASSERT_EQ(today.size(), 3u);
  EXPECT_TRUE(today[0].requiresPreauth);
  EXPECT_FALSE(today[1].requiresPreauth);
  EXPECT_FALSE(today[2].requiresPreauth);
}

TEST_F(HmoServiceTest, RecordingACodeIsCheckedInOrder) {
  visit("V-HMO", "2025-03-02T08:00:00.000Z", std::string(test::kSelfPay), "HMO-ASKS");
  visit("V-NHIA", "2025-03-02T08:00:00.000Z", "SCH-NHIA", std::nullopt);
  visit("V-SELF", "2025-03-02T08:00:00.000Z", std::string(test::kSelfPay), std::nullopt);
  visit("V-LOST", "2025-03-02T08:00:00.000Z", "SCH-GONE", std::nullopt);
  visit("V-GONE", "2025-03-02T08:00:00.000Z", "SCH-HMO", "HMO-GONE");
  const std::string sixty(60, 'A');
  const std::string eAcute = "\xC3\x89";  // two bytes, one code point
  std::string sixtyWide;
  // Sixty characters in 120 bytes. Accepting this code and refusing it with one more character
  // shows that the limit counts code points, not bytes.
  for (int i = 0; i < 60; ++i) sixtyWide += eAcute;
  struct Case {
    std::string label;
    std::string visitId;
    Actor actor;
    std::string code;
    std::string refusal;  // empty: recorded
  };
  const std::string noScheme = "That visit is not on an HMO or NHIA scheme on this machine.";
  const std::string badCode = "Enter the authorisation code the scheme gave. [code: The code.]";
  const std::vector<Case> cases = {
      {"someone not on this machine", "V-HMO", {"U-NOBODY", "clerk"}, "PA-1",
       "That member of staff is not on this machine yet. [recorded_by: Sync, then try again.]"},
      {"a role without the key", "V-HMO", {"U-CASH", "cashier"}, "PA-1",
       "Bola Ade cannot record pre-authorisation (hmo.enrollee.verify). [recorded_by: Ask someone whose role allows "
       "it.]"},
      {"a role granting hmo.*", "V-HMO", {"U-HMO", "hmo_officer"}, "PA-1", ""},
      {"the system, with no staff row", "V-HMO", Actor::system(), "PA-1", ""},
      {"a visit not here", "V-NONE", kDesk, "PA-1", noScheme},
      {"a self-pay visit naming no scheme", "V-SELF", kDesk, "PA-1", noScheme},
      {"a schedule not on this device and no scheme", "V-LOST", kDesk, "PA-1", noScheme},
      {"an NHIA schedule naming no scheme", "V-NHIA", kDesk, "PA-1",
       "The visit names no scheme. Open it on the patient's scheme first."},
      {"a scheme not on this device", "V-GONE", kDesk, "PA-1", ""},
      {"a blank code", "V-HMO", kDesk, "  \t ", badCode},
      {"sixty characters once trimmed", "V-HMO", kDesk, "  " + sixty + " ", ""},
      {"sixty two-byte characters", "V-HMO", kDesk, sixtyWide, ""},
      {"sixty-one characters", "V-HMO", kDesk, sixty + "B", badCode},
      {"sixty-one two-byte characters", "V-HMO", kDesk, sixtyWide + eAcute, badCode},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Taken before each attempt, so a refusal can be shown to have written no event at all.
    const std::int64_t before = m.scalar("SELECT COUNT(*) FROM events");
    if (c.refusal.empty()) {
      // The returned event's preauth_id must already be a row in hmo_preauths, so recording also
      // folds the event before it returns.
      const EventEnvelope e = hmo.recordPreauth(c.visitId, c.actor, c.code, "");
      EXPECT_EQ(m.scalar("SELECT COUNT(*) FROM hmo_preauths WHERE preauth_id = '" +
                         e.payload()["preauth_id"].get<std::string>() + "'"),
                1);
    } else {
      EXPECT_EQ(refusal(c.visitId, c.actor, c.code), c.refusal);
      EXPECT_EQ(m.scalar("SELECT COUNT(*) FROM events"), before);
    }
  }
}

TEST_F(HmoServiceTest, ACodeIsOneMoreEventOnTheVisitListedNewestFirst) {
  visit("V-1", "2025-03-02T08:00:00.000Z", "SCH-HMO", "HMO-ASKS");
  // One character over the 500 kept for services, and a code with spaces around it: the text is
  // cut and the code trimmed before the event is written, not refused.
  const EventEnvelope first = hmo.recordPreauth("V-1", kDesk, " PA-1 ", std::string(501, 'x'));
  // Comparing the whole payload as text also catches a key that is missing or should not be there.
  // The generated preauth_id cannot be known beforehand, so it is copied from the event itself.
  EXPECT_EQ(first.payload().dump(),
            Json({{"preauth_id", first.payload()["preauth_id"]}, {"visit_id", "V-1"}, {"patient_id", "P-1"},
                  {"scheme_id", "HMO-ASKS"}, {"code", "PA-1"}, {"services", std::string(500, 'x')},
                  {"recorded_by", kDesk.userId}})
                .dump());
  EXPECT_EQ(std::tie(first.eventType(), first.aggregateType(), first.aggregateId(), first.correlationId()),
            std::make_tuple("hmo.preauth_recorded", "visit", "V-1", Opt("V-1")));
  // Moves the clock from 23:30 the evening before, so the second code is clearly the newer and
  // must be listed first.
  at("2025-03-02T09:00:00.000Z");
  const EventEnvelope second = hmo.recordPreauth("V-1", kDesk, "PA-2", "   ");
  // Services of blanks only are written as null, not as empty text.
  EXPECT_TRUE(second.payload()["services"].is_null());

  const SchemeVisit v = hmo.schemeVisit("V-1").value();
  ASSERT_EQ(v.preauths.size(), 2u);
  EXPECT_EQ(std::make_pair(v.preauths[0].code, v.preauths[1].code), std::make_pair(std::string("PA-2"), std::string("PA-1")));
  EXPECT_EQ(v.preauths[1].services, Opt(std::string(500, 'x')));
  EXPECT_FALSE(v.missingPreauth());
}

}  // namespace
}  // namespace morvanta
