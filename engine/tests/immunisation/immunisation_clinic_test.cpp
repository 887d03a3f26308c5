// The clinic's list: everyone young enough or with an open pregnancy whose
// card has a dose due or overdue today, overdue first, then by name.
#include <gtest/gtest.h>

#include <algorithm>

#include "immunisation_kit.h"

namespace morvanta {
namespace {

using test::daysAgo;
using test::dose;
using test::item;
using test::Person;

std::string namesOf(const std::vector<ImmunisationCard>& cards) {
  std::string out;
  for (const ImmunisationCard& c : cards) out += (out.empty() ? "" : ", ") + c.patientId;
  return out;
}

// The cards of `ids` built one by one that have a dose due or overdue, in the
// clinic's order.
std::vector<ImmunisationCard> listedOneByOne(test::ImmunisationDevice& d, const std::vector<std::string>& ids) {
  std::vector<ImmunisationCard> out;
  for (const std::string& id : ids) {
    const std::optional<ImmunisationCard> card = d.immunisation.cardOf(id);
    if (card && !(card->due().empty() && card->overdue().empty())) out.push_back(*card);
  }
  std::sort(out.begin(), out.end(), [](const ImmunisationCard& a, const ImmunisationCard& b) {
    const bool lateA = !a.overdue().empty(), lateB = !b.overdue().empty();
    return lateA != lateB ? lateA : std::tie(a.name, a.patientId) < std::tie(b.name, b.patientId);
  });
  return out;
}

struct ClinicCase {
  std::string label;
  std::vector<Json> schedule;
  std::vector<Person> people;
  std::vector<std::pair<std::string, std::string>> pregnancies;  // woman, booked at
  std::vector<Json> doses;
  std::vector<std::pair<std::string, std::string>> withheld;  // patient, item
  std::string expected;
};

TEST(ImmunisationClinicTest, WhoIsOnTheListAndInWhichOrder) {
  const Json bcg = item("BCG", "BCG", "child", 0);
  const Json hpv = item("HPV1", "HPV", "adolescent", 3285);
  const Json tt1 = item("TT1", "TT", "antenatal", 0, nullptr, 5);
  const Json penta = item("PENTA1", "PENTA", "child", 42);
  const std::vector<ClinicCase> cases = {
      {"an empty schedule lists nobody", {}, {{"P-1", daysAgo(3)}}, {}, {}, {}, ""},
      {"1825 days is on, 1826 is not", {bcg}, {{"P-1", daysAgo(1825)}, {"P-2", daysAgo(1826)}}, {}, {}, {}, "P-1"},
      {"an adolescent item reaches 5476 days", {bcg, hpv},
       {{"P-1", daysAgo(5476)}, {"P-2", daysAgo(5477)}}, {}, {}, {}, "P-1"},
      {"a woman of any age with an open booking", {bcg, tt1},
       {{"P-MUM", "1980-01-01"}, {"P-OLD", "1980-01-01"}}, {{"P-MUM", "2026-03-01T10:00:00.000Z"}}, {}, {}, "P-MUM"},
      {"but only while the schedule has antenatal items", {bcg},
       {{"P-MUM", "1980-01-01"}}, {{"P-MUM", "2026-03-01T10:00:00.000Z"}}, {}, {}, ""},
      {"a record merged away is never listed", {bcg, tt1},
       {{.id = "P-1", .dateOfBirth = daysAgo(3), .status = "merged"},
        {.id = "P-MUM", .dateOfBirth = "1980-01-01", .status = "merged"},
        {.id = "P-HOLD", .dateOfBirth = daysAgo(3), .registered = false}},
       {{"P-MUM", "2026-03-01T10:00:00.000Z"}}, {}, {}, ""},
      {"given or still to come is not listed; a withheld due dose is", {bcg, penta},
       {{"P-GIVEN", daysAgo(10)}, {"P-WITHHELD", daysAgo(10)}, {"P-SOON", daysAgo(0)}},
       {}, {dose("D-1", "P-GIVEN", "BCG", "BCG", "2026-02-24T09:00:00.000Z"),
            dose("D-2", "P-SOON", "BCG", "BCG", "2026-03-05T09:00:00.000Z")},
       {{"P-WITHHELD", "BCG"}}, "P-WITHHELD"},
      {"overdue first, then names by character code, then ids", {bcg},
       {{"P-A", daysAgo(30), "male", "Zubair", "Musa"}, {"P-B", daysAgo(3), "male", "Abubakar", "Sani"},
        {"P-C", daysAgo(3), "male", "abubakar", "Sani"}, {"P-E", daysAgo(3), "male", "Bello", "Ayo"},
        {"P-D", daysAgo(3), "male", "Bello", "Ayo"}},
       {}, {}, {}, "P-A, P-B, P-D, P-E, P-C"},
  };
  for (const ClinicCase& c : cases) {
    test::ImmunisationDevice d;
    d.schedule(c.schedule);
    for (const Person& p : c.people) d.person(p);
    int n = 0;
    for (const auto& [woman, booked] : c.pregnancies) d.pregnancy("PG-" + std::to_string(++n), woman, booked);
    for (const Json& payload : c.doses) d.given(payload);
    for (const auto& [patient, itemId] : c.withheld) d.withheld("W-" + patient, patient, itemId, itemId);
    EXPECT_EQ(namesOf(d.immunisation.clinic()), c.expected) << c.label;
  }
}

// A date of birth another device wrote wrong shows on that patient's card,
// and the rest of the clinic is listed as ever; the phones come with the
// overdue cards.
TEST(ImmunisationClinicTest, AForeignDateThatDoesNotReadIsPassedOver) {
  test::ImmunisationDevice d;
  d.schedule({item("BCG", "BCG", "child", 0)});
  d.person({"P-BAD", "2026-13-01"});
  d.person({.id = "P-LATE", .dateOfBirth = daysAgo(40), .phone = "+2348031111111"});
  d.person({.id = "P-NEW", .dateOfBirth = daysAgo(2), .surname = "Adamu", .phone = "+2348032222222"});
  const ClinicList list = d.immunisation.clinicList();
  EXPECT_EQ(namesOf(list.cards), "P-LATE, P-NEW");
  EXPECT_EQ(list.phones, (std::map<std::string, std::string>{{"P-LATE", "+2348031111111"}}));
  EXPECT_EQ(d.immunisation.cardOf("P-BAD")->dateOfBirth, "2026-13-01");
}

// The list read in a few queries is the list of the cards built one by one.
TEST(ImmunisationClinicTest, TheBatchedListEqualsOneBuiltCardByCard) {
  test::ImmunisationDevice d;
  d.schedule({item("BCG", "BCG", "child", 0, nullptr, 0), item("OPV1", "OPV", "child", 42, nullptr, 1),
              item("OPV2", "OPV", "child", 70, nullptr, 2), item("MR1", "MR", "child", 270, 365, 3),
              item("HPV1", "HPV", "adolescent", 3285, nullptr, 4), item("TT1", "TT", "antenatal", 0, nullptr, 5),
              item("TT2", "TT", "antenatal", 28, nullptr, 6)});
  std::vector<std::string> ids;
  for (int i = 0; i < 60; ++i) {
    const std::string id = "P-" + std::to_string(100 + i);
    ids.push_back(id);
    const std::int64_t age = (i * 97) % 5600;
    d.person({id, i % 13 == 0 ? "" : daysAgo(age), i % 2 ? "female" : "male", i % 5 ? "Okafor" : "Bello",
              "Child " + std::to_string(i % 7)});
    if (i % 3 == 0) d.given(dose("D-" + id + "-1", id, "BCG", "BCG", "2026-01-02T09:00:00.000Z"));
    if (i % 4 == 0) d.given(dose("D-" + id + "-2", id, nullptr, "OPV", "2026-01-20T09:00:00.000Z"));
    if (i % 6 == 1) d.withheld("W-" + id, id, "OPV1", "OPV");
    if (i % 5 == 1) d.pregnancy("PG-" + id, id, "2026-0" + std::to_string(1 + i % 3) + "-10T10:00:00.000Z");
    // Some women booked twice: earlier, or at the same time under a greater id.
    if (i % 10 == 1) d.pregnancy("PG-" + id + "-0", id, "2025-12-01T10:00:00.000Z");
    if (i % 20 == 11) d.pregnancy("PG-" + id + "-Z", id, "2026-0" + std::to_string(1 + i % 3) + "-10T10:00:00.000Z");
    if (i % 10 == 1) d.given(dose("D-" + id + "-3", id, "TT1", "TT", "2026-02-11T09:00:00.000Z", "PG-" + id));
    // An item no longer in the schedule (its code is one that is), a code no
    // item has, and a code-only dose given in the pregnancy.
    if (i % 8 == 2) d.given(dose("D-" + id + "-6", id, "BCG-OLD", "BCG", "2026-01-03T09:00:00.000Z"));
    if (i % 9 == 4) d.given(dose("D-" + id + "-7", id, nullptr, "YF", "2026-01-04T09:00:00.000Z"));
    if (i % 10 == 1) d.given(dose("D-" + id + "-8", id, nullptr, "TT", "2026-03-20T09:00:00.000Z", "PG-" + id));
    if (i % 7 == 3) {
      // Two at one time: the smaller id is the earlier.
      d.given(dose("D-" + id + "-5", id, nullptr, "OPV", "2026-02-01T09:00:00.000Z"));
      d.given(dose("D-" + id + "-4", id, nullptr, "OPV", "2026-02-01T09:00:00.000Z"));
    }
  }
  const std::vector<ImmunisationCard> oneByOne = listedOneByOne(d, ids);
  const std::vector<ImmunisationCard> batched = d.immunisation.clinic();
  EXPECT_GT(batched.size(), 10u);
  EXPECT_EQ(namesOf(batched), namesOf(oneByOne));
  EXPECT_TRUE(batched == oneByOne);
}

// The doses of patients the clinic does not take lie between the candidates'
// in id order, in runs from one dose to many more than the list reads past
// before looking the next candidate up, and before the first candidate and
// after the last: each candidate's card still holds all its doses.
TEST(ImmunisationClinicTest, OtherPatientsDosesAmongTheCandidatesLeaveTheCardsWhole) {
  test::ImmunisationDevice d;
  d.schedule({item("BCG", "BCG", "child", 0, nullptr, 0), item("OPV1", "OPV", "child", 42, nullptr, 1),
              item("OPV2", "OPV", "child", 70, nullptr, 2)});
  const auto adultWith = [&d](const std::string& id, int doses) {
    d.person({id, "1980-01-01"});
    for (int n = 0; n < doses; ++n) {
      d.given(dose("D-" + id + "-" + std::to_string(100 + n), id, nullptr, "TT", "2025-06-01T09:00:00.000Z"));
    }
  };
  adultWith("P-0", 12);
  std::vector<std::string> ids;
  const int runs[] = {1, 6, 7, 8, 9, 30, 0, 2};
  for (int k = 0; k < 8; ++k) {
    // The first given BCG, the second BCG and OPV1 (so OPV2 is due), a third
    // every dose; each one's doses before and after the adult's in id order.
    const std::string id = "P-" + std::to_string(k + 1);
    for (const char* last : {"-A", "-C"}) ids.push_back(id + last);
    d.person({id + "-A", daysAgo(75), "male"});
    d.given(dose("D-" + id + "-A1", id + "-A", "BCG", "BCG", "2026-01-01T09:00:00.000Z"));
    adultWith(id + "-B", runs[k]);
    d.person({id + "-C", daysAgo(75 + k), "male"});
    d.given(dose("D-" + id + "-C1", id + "-C", "BCG", "BCG", "2026-01-01T09:00:00.000Z"));
    d.given(dose("D-" + id + "-C2", id + "-C", "OPV1", "OPV", "2026-02-01T09:00:00.000Z"));
    if (k % 3 == 2) d.given(dose("D-" + id + "-C3", id + "-C", "OPV2", "OPV", "2026-02-20T09:00:00.000Z"));
  }
  adultWith("P-9", 20);
  const std::vector<ImmunisationCard> oneByOne = listedOneByOne(d, ids);
  const std::vector<ImmunisationCard> batched = d.immunisation.clinic();
  EXPECT_EQ(namesOf(batched), "P-1-A, P-2-A, P-3-A, P-4-A, P-5-A, P-6-A, P-7-A, P-8-A, P-1-C, P-2-C, P-4-C, P-5-C, "
                              "P-7-C, P-8-C");
  EXPECT_TRUE(batched == oneByOne);
}

// Rows the tables hand over out of the card's order (doses given at one time,
// withholdings made at one time, recorded against their ids' order) stand in
// the list's cards as in the card alone.
TEST(ImmunisationClinicTest, ListedCardsKeepTheCardsOrderOfTiedRows) {
  test::ImmunisationDevice d;
  d.schedule({item("BCG", "BCG", "child", 0, nullptr, 0), item("OPV1", "OPV", "child", 0, nullptr, 1),
              item("OPV2", "OPV", "child", 0, nullptr, 2)});
  std::vector<std::string> ids;
  for (int i = 0; i < 4; ++i) {
    const std::string id = "P-" + std::to_string(i);
    ids.push_back(id);
    d.person({id, daysAgo(30 + i), "male"});
    for (const char* n : {"9", "5", "1"}) {
      d.given(dose("D-" + id + "-" + n, id, i % 2 ? Json(nullptr) : Json("OPV1"), "OPV", "2026-01-05T09:00:00.000Z"));
    }
    for (const char* n : {"2", "4", "8"}) d.withheld("W-" + id + "-" + n, id, "BCG", "BCG");
  }
  const std::vector<ImmunisationCard> listed = d.immunisation.clinic();
  ASSERT_EQ(listed.size(), ids.size());
  for (const ImmunisationCard& card : listed) {
    EXPECT_EQ(test::describe(card), test::describe(d.immunisation.cardOf(card.patientId))) << card.patientId;
  }
  EXPECT_EQ(test::describe(listed.front()),
            "BCG overdue 2026-02-03 withheld W-P-0-8; OPV1 given 2026-02-03 by D-P-0-1; OPV2 overdue 2026-02-03 | "
            "other D-P-0-5,D-P-0-9");
}

// Each card, of the list and alone, ties its items to the doses the rule
// picks: for each item in turn the earliest dose not yet taken that fulfils
// it, as `fulfils` answers for the texts; the rest are the other doses. The
// doses come in orders the schedule does not have.
TEST(ImmunisationClinicTest, EachItemTakesTheEarliestDoseThatFulfilsIt) {
  test::ImmunisationDevice d;
  d.schedule({item("BCG", "BCG", "child", 0, nullptr, 0), item("OPV1", "OPV", "child", 42, nullptr, 1),
              item("OPV2", "OPV", "child", 70, nullptr, 2), item("PCV1", "PCV", "child", 42, nullptr, 3),
              item("OPV3", "OPV", "child", 98, nullptr, 4), item("TT1", "TT", "antenatal", 0, nullptr, 5),
              item("TT2", "TT", "antenatal", 28, nullptr, 6)});
  const std::vector<std::pair<Json, std::string>> kinds = {
      {"OPV2", "OPV"}, {"BCG", "BCG"}, {nullptr, "OPV"}, {"OPV1", "OPV"}, {"PCV1", "PCV"},
      {"OPV9", "OPV"}, {nullptr, "PCV"}, {"OPV3", "OPV"}, {nullptr, "ROTA"}, {"TT1", "TT"}, {nullptr, "TT"}};
  std::vector<std::string> ids;
  for (int i = 0; i < 30; ++i) {
    const std::string id = "P-" + std::to_string(100 + i);
    ids.push_back(id);
    d.person({id, daysAgo(120 + i % 4), i % 3 ? "female" : "male"});
    if (i % 3 != 0) d.pregnancy("PG-" + id, id, "2026-02-01T10:00:00.000Z");
    for (int k = 0; k < 2 + i % 6; ++k) {
      const auto& [itemId, code] = kinds[(i * 5 + k * 7) % kinds.size()];
      const Json pregnancy = code == "TT" ? Json("PG-" + id + (k % 2 ? "" : "-OLD")) : Json(nullptr);
      d.given(dose("D-" + id + "-" + std::to_string(k), id, itemId, code,
                   "2026-0" + std::to_string(1 + (i + k * 3) % 3) + "-1" + std::to_string(k % 2) + "T09:00:00.000Z",
                   pregnancy));
    }
  }
  std::vector<ImmunisationCard> cards = d.immunisation.clinic();
  for (const std::string& id : ids) cards.push_back(*d.immunisation.cardOf(id));
  EXPECT_GT(cards.size(), ids.size());
  for (const ImmunisationCard& card : cards) {
    std::vector<ImmunisationDose> all = card.otherDoses;
    for (const ScheduledDose& entry : card.doses) {
      if (entry.dose) all.push_back(*entry.dose);
    }
    std::sort(all.begin(), all.end(), [](const ImmunisationDose& a, const ImmunisationDose& b) {
      return std::tie(a.givenAt, a.doseId) < std::tie(b.givenAt, b.doseId);
    });
    std::vector<bool> taken(all.size(), false);
    std::string expected, got;
    for (const ScheduledDose& entry : card.doses) {
      std::string by = "-";
      for (std::size_t i = 0; i < all.size(); ++i) {
        if (!taken[i] && ImmunisationService::fulfils(all[i], *entry.item, card.pregnancyId)) {
          taken[i] = true;
          by = all[i].doseId;
          break;
        }
      }
      expected += entry.item->itemId + "=" + by + " ";
      got += entry.item->itemId + "=" + (entry.dose ? entry.dose->doseId : "-") + " ";
    }
    for (std::size_t i = 0; i < all.size(); ++i) {
      if (!taken[i]) expected += "other " + all[i].doseId + " ";
    }
    for (const ImmunisationDose& other : card.otherDoses) got += "other " + other.doseId + " ";
    EXPECT_EQ(got, expected) << card.patientId;
  }
}

}  // namespace
}  // namespace morvanta
