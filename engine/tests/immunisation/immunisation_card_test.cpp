// The card worked out for one patient on one day: which items apply, which
// dose fulfils which, the due day and the status; and who may record.
#include <gtest/gtest.h>

#include "immunisation_kit.h"

namespace morvanta {
namespace {

using test::daysAgo;
using test::describe;
using test::dose;
using test::item;
using test::Person;

// One patient with a schedule and a history, and the card they should give. Doses and schedule
// items are payloads built by the test kit.
struct CardCase {
  std::string label;
  Person patient;
  std::vector<Json> schedule;
  std::vector<Json> doses;
  std::vector<std::pair<std::string, std::string>> pregnancies;  // id, booked at (open)
  // The text describe() makes of the card: items joined by "; ", then the doses that fulfil no
  // item, then the pregnancy. It is empty for a card with nothing on it, unlike "(none)", which
  // stands for no card at all.
  std::string expected;
};

// Today is 2026-03-05 at the facility, and daysAgo counts back from it. The day printed after a
// status is the day the item fell due, even for a given one: MR1 is due at 270 days, so for a
// child of 366 days it reads daysAgo(96), whatever day the dose was given.
TEST(ImmunisationCardTest, StatusesAndDueDaysForEachKindOfPatient) {
  const std::string aged1825 = daysAgo(1825), aged5476 = daysAgo(5476), aged42 = daysAgo(42);
  // Due at birth with no upper age of its own, so the limit for child items applies: still on the
  // card at 1825 days, gone at 1826 unless it was given.
  const Json bcg = item("BCG", "BCG", "child", 0);
  const Json opv0 = item("OPV0", "OPV", "child", 0, nullptr, 1);
  // Stays on for 2191 days after it falls due: 3285 + 2191 = 5476 days is the last age that shows
  // it.
  const Json hpv = item("HPV1", "HPV", "adolescent", 3285);
  const Json penta = item("PENTA1", "PENTA", "child", 42);
  // Antenatal days count from the booking for the first item. Each later one counts from the dose
  // before it, and so has no due day until that dose is given.
  const Json tt1 = item("TT1", "TT", "antenatal", 0, nullptr, 5);
  // Due 28 days after TT1. A TT1 dose at 23:10 UTC on 3 February already falls on 4 February at
  // the facility, which makes TT2 due on 4 March.
  const Json tt2 = item("TT2", "TT", "antenatal", 28, nullptr, 6);
  // PENTA1, due at 42 days, shows the 14 days of grace: at 56 days it is 14 late and still due, at
  // 57 it is overdue. Doses known by code alone fill the items of that code in order of time, not
  // of arrival: D-1 of January takes OPV1, D-2 takes OPV2, and D-3 is left under "other". A dose
  // that names an item goes to that item or to "other", never to another item of the same code, as
  // OLD1 shows beside PENTA1.
  const std::vector<CardCase> cases = {
      {"1825 days: a child item never given is still on", {"P-1", aged1825}, {bcg}, {}, {},
       "BCG overdue " + aged1825},
      {"1826 days: it is gone, a given one stays", {"P-2", daysAgo(1826)}, {bcg, opv0},
       {dose("D-1", "P-2", "OPV0", "OPV", "2021-03-01T09:00:00.000Z")}, {}, "OPV0 given " + daysAgo(1826) + " by D-1"},
      {"adolescent at 3285 + 2191 days", {"P-3", aged5476}, {hpv}, {}, {},
       "HPV1 overdue " + formatDay(*parseDay(aged5476) + std::chrono::days{3285})},
      {"adolescent a day later is gone", {"P-4", daysAgo(5477)}, {hpv}, {}, {}, ""},
      {"due today", {"P-5", aged42}, {penta}, {}, {}, "PENTA1 due 2026-03-05"},
      {"14 days late is still due", {"P-6", daysAgo(56)}, {penta}, {}, {}, "PENTA1 due 2026-02-19"},
      {"15 days late is overdue", {"P-7", daysAgo(57)}, {penta}, {}, {}, "PENTA1 overdue 2026-02-18"},
      {"the day before is upcoming", {"P-8", daysAgo(41)}, {penta}, {}, {}, "PENTA1 upcoming 2026-03-06"},
      {"until 365 at 366 days, not given", {"P-9", daysAgo(366)}, {item("MR1", "MR", "child", 270, 365)}, {}, {}, ""},
      {"until 365 at 366 days, given", {"P-10", daysAgo(366)}, {item("MR1", "MR", "child", 270, 365)},
       {dose("D-1", "P-10", "MR1", "MR", "2026-01-01T09:00:00.000Z")}, {}, "MR1 given " + daysAgo(96) + " by D-1"},
      {"two items of one code, three code-only doses", {"P-11", daysAgo(100)},
       {item("OPV1", "OPV", "child", 42, nullptr, 1), item("OPV2", "OPV", "child", 70, nullptr, 2)},
       {dose("D-3", "P-11", nullptr, "OPV", "2026-02-20T09:00:00.000Z"),
        dose("D-1", "P-11", nullptr, "OPV", "2026-01-10T09:00:00.000Z"),
        dose("D-2", "P-11", nullptr, "OPV", "2026-02-10T09:00:00.000Z")},
       {}, "OPV1 given " + daysAgo(58) + " by D-1; OPV2 given " + daysAgo(30) + " by D-2 | other D-3"},
      {"an inactive item's dose, and one of an item long gone", {"P-12", aged42},
       {penta, item("ROTA1", "ROTA", "child", 42, nullptr, 2, false)},
       {dose("D-1", "P-12", "ROTA1", "ROTA", "2026-03-01T09:00:00.000Z"),
        dose("D-2", "P-12", "OLD1", "PENTA", "2026-03-02T09:00:00.000Z")},
       {}, "PENTA1 due 2026-03-05 | other D-1,D-2"},
      {"an earlier pregnancy's dose", {"P-13", "1996-05-01"}, {tt1},
       {dose("D-1", "P-13", "TT1", "TT", "2024-06-01T09:00:00.000Z", "PG-OLD")},
       {{"PG-NEW", "2026-02-01T10:00:00.000Z"}}, "TT1 overdue 2026-02-01 | other D-1 | pregnancy PG-NEW"},
      {"the chain's second item before the first dose", {"P-14", "1996-05-01"}, {tt1, tt2}, {},
       {{"PG-1", "2026-03-01T23:30:00.000Z"}}, "TT1 due 2026-03-02; TT2 upcoming | pregnancy PG-1"},
      {"the chain's second item after it", {"P-15", "1996-05-01"}, {tt1, tt2},
       {dose("D-1", "P-15", "TT1", "TT", "2026-02-03T23:10:00.000Z", "PG-1")},
       {{"PG-1", "2026-02-01T10:00:00.000Z"}},
       "TT1 given 2026-02-01 by D-1; TT2 due 2026-03-04 | pregnancy PG-1"},
      {"an item the age limit removes still leads the chain", {"P-16", "1996-05-01"},
       {item("TT1", "TT", "antenatal", 0, 1, 5), tt2}, {}, {{"PG-1", "2026-02-01T10:00:00.000Z"}},
       "TT2 upcoming | pregnancy PG-1"},
      {"no date of birth: antenatal items only", {"P-17", ""}, {bcg, tt1},
       {dose("D-1", "P-17", "BCG", "BCG", "1996-05-02T09:00:00.000Z")}, {{"PG-1", "2026-03-01T10:00:00.000Z"}},
       "TT1 due 2026-03-01 | other D-1 | pregnancy PG-1"},
      {"a man with a pregnancy row has no antenatal items", {"P-18", "1990-01-01", "male"}, {tt1}, {},
       {{"PG-1", "2026-03-01T10:00:00.000Z"}}, ""},
      {"the newest booking of two open ones", {"P-19", "1996-05-01"}, {tt1}, {},
       {{"PG-A", "2026-03-01T10:00:00.000Z"}, {"PG-B", "2026-01-01T10:00:00.000Z"}},
       "TT1 due 2026-03-01 | pregnancy PG-A"},
      {"a dose given against the other of two bookings", {"P-20", "1996-05-01"}, {tt1},
       {dose("D-1", "P-20", "TT1", "TT", "2026-02-02T09:00:00.000Z", "PG-B")},
       {{"PG-A", "2026-03-01T10:00:00.000Z"}, {"PG-B", "2026-02-01T10:00:00.000Z"}},
       "TT1 due 2026-03-01 | other D-1 | pregnancy PG-A"},
  };
  for (const CardCase& c : cases) {
    // A new device for each case, so that no schedule, dose or booking carries over into the next.
    test::ImmunisationDevice d;
    d.person(c.patient);
    d.schedule(c.schedule);
    for (const auto& [id, booked] : c.pregnancies) d.pregnancy(id, c.patient.id, booked);
    for (const Json& payload : c.doses) d.given(payload);
    EXPECT_EQ(describe(d.immunisation.cardOf(c.patient.id)), c.expected) << c.label;
  }
}

TEST(ImmunisationCardTest, TheCardOfARegisteredPatientOnly) {
  test::ImmunisationDevice d;
  d.schedule({item("BCG", "BCG", "child", 0)});
  d.person({"P-1", daysAgo(10), "male", "Bello", "Tunde"});
  // Stored but not registered, and it must look just like a patient who does not exist.
  d.person({.id = "P-HOLD", .dateOfBirth = daysAgo(10), .registered = false});
  EXPECT_EQ(describe(d.immunisation.cardOf("P-NONE")), "(none)");
  EXPECT_EQ(describe(d.immunisation.cardOf("P-HOLD")), "(none)");
  const std::optional<ImmunisationCard> card = d.immunisation.cardOf("P-1");
  // Stops the test here if there is no card, since the lines below dereference it.
  ASSERT_TRUE(card);
  EXPECT_EQ(std::tie(card->name, card->hospitalNumber, card->sex, card->ageDays),
            std::make_tuple("Bello, Tunde", "MVH/P-1", "male", std::optional<std::int64_t>(10)));
  // BCG was due at birth, ten days ago. That is within the 14 days of grace, so it counts as due
  // and not yet as overdue.
  EXPECT_EQ(card->due().size(), 1u);
  EXPECT_TRUE(card->overdue().empty());
}

TEST(ImmunisationCardTest, TheNewestWithholdingShowsUntilADoseIsGiven) {
  test::ImmunisationDevice d;
  // At 80 days PENTA1 is 38 days late and so overdue, while PENTA2 is 10 days late and still due.
  // Both share one code, so a withholding without an item can reach either.
  d.schedule({item("PENTA1", "PENTA", "child", 42, nullptr, 1), item("PENTA2", "PENTA", "child", 70, nullptr, 2)});
  d.person({"P-1", daysAgo(80)});
  // One clock on the other device: both withholdings share a time, and the
  // greater id is the newer; one without an item falls back to the code.
  d.withheld("W-1", "P-1", "PENTA1", "PENTA");
  d.withheld("W-2", "P-1", "PENTA1", "PENTA");
  d.withheld("W-3", "P-1", nullptr, "PENTA");
  // W-3 names no item and shows on both. On PENTA1 it also displaces W-1 and W-2, which named that
  // item, because its id is the greatest at the same time.
  EXPECT_EQ(describe(d.immunisation.cardOf("P-1")),
            "PENTA1 overdue " + daysAgo(38) + " withheld W-3; PENTA2 due " + daysAgo(10) + " withheld W-3");
  // The dose names PENTA1, so the withholding goes from that item alone and PENTA2 keeps W-3.
  d.given(dose("D-1", "P-1", "PENTA1", "PENTA", "2026-03-04T09:00:00.000Z"));
  EXPECT_EQ(describe(d.immunisation.cardOf("P-1")),
            "PENTA1 given " + daysAgo(38) + " by D-1; PENTA2 due " + daysAgo(10) + " withheld W-3");
}

// A birth day another device wrote wrong keeps the card: the doses given are
// listed, none is worked out by age, and the text comes back to be corrected.
TEST(ImmunisationCardTest, ADateThatDoesNotReadKeepsTheCardWithoutAnAge) {
  test::ImmunisationDevice d;
  d.schedule({item("BCG", "BCG", "child", 0)});
  // There is no month 13, so the text cannot be read as a day.
  d.person({"P-1", "2026-13-01"});
  d.given(dose("D-1", "P-1", "BCG", "BCG", "2026-03-01T09:00:00.000Z"));
  const std::optional<ImmunisationCard> card = d.immunisation.cardOf("P-1");
  ASSERT_TRUE(card);
  EXPECT_EQ(card->dateOfBirth, "2026-13-01");
  EXPECT_FALSE(card->ageDays);
  // Without an age BCG cannot be placed, so the item list before the bar is empty and the dose
  // that names it is listed under "other".
  EXPECT_EQ(describe(card), " | other D-1");
}

// "system" passes without any staff record here. The others are judged by the roles on their staff
// record: the role "nurse" given in each Actor grants U-VIEW nothing.
TEST(ImmunisationCardTest, RequirePassesTheSystemAndWhatTheRolesGrant) {
  test::ImmunisationDevice d;
  d.m.role("RECORD", {"immunisation.record"});
  // The star covers every key under the prefix, so immunisation.issue passes without being listed.
  d.m.role("ALL", {"immunisation.*"});
  d.m.role("VIEW", {"immunisation.view"});
  d.m.staff("U-REC", "Ngozi Obi", {"RECORD"});
  d.m.staff("U-ALL", "Tunde Bello", {"ALL"}, "suspended");
  d.m.staff("U-VIEW", "Bola Ade", {"VIEW"});
  struct Row {
    std::string userId, key, expected;
  };
  // A refusal is made of the staff member's name, the action as worded by the caller and the key
  // in brackets. U-GONE has no staff record, so there is no name to give and the message asks for
  // a sync instead.
  const std::vector<Row> rows = {
      {"system", "immunisation.issue", "(no refusal)"},
      {"U-REC", "immunisation.record", "(no refusal)"},
      {"U-ALL", "immunisation.issue", "(no refusal)"},
      {"U-REC", "immunisation.issue", "Ngozi Obi cannot issue vaccines (immunisation.issue)."},
      {"U-VIEW", "immunisation.issue", "Bola Ade cannot issue vaccines (immunisation.issue)."},
      {"U-GONE", "immunisation.issue", "That member of staff is not on this machine yet. Sync, then try again."},
  };
  for (const Row& r : rows) {
    // The same action wording is passed in every row. It shows only in a refusal, so it does no
    // harm in the row that asks for immunisation.record.
    EXPECT_EQ(test::immunisationRefusal([&] { d.immunisation.require(Actor{r.userId, "nurse"}, r.key, "issue vaccines"); }),
              r.expected)
        << r.userId << " " << r.key;
  }
}

TEST(ImmunisationCardTest, TodayIsTheFacilitysDay) {
  test::ImmunisationDevice d;
  EXPECT_EQ(d.immunisation.localToday(), "2026-03-05");
  // The clock stands still between the two calls. Only the offset changes, and that alone moves
  // today back to the day before.
  d.immunisation.setUtcOffsetMinutes(-60);
  EXPECT_EQ(d.immunisation.localToday(), "2026-03-04");
  EXPECT_EQ(d.immunisation.localDay("2026-03-04T22:59:59.999Z"), "2026-03-04");
  // Crosses the end of a February with 28 days: the 27th plus two is 1 March.
  EXPECT_EQ(ImmunisationService::addDays("2026-02-27", 2), "2026-03-01");
  // Counts from the first day to the second, so an earlier second day gives a negative number.
  EXPECT_EQ(ImmunisationService::days("2026-03-05", "2026-02-27"), -6);
  // The shift is done in 64 bits because 1 << 40 does not fit a 32-bit int. A result that far
  // outside the calendar must throw and not wrap round to some other date.
  EXPECT_THROW(ImmunisationService::addDays("2026-02-27", std::int64_t{1} << 40), FormatError);
}

}  // namespace
}  // namespace morvanta
