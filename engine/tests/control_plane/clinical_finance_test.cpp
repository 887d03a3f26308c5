/*
 * Sends catalogue, clinical and finance events from a portal to a device and checks the rows that
 * ControlPlane then returns. The tests in this suite go through the fixture's send, then compare
 * lookups or whole-table dumps with exact expected values. Where a table is guarded by the time of
 * record, the minute given to a set matters as much as the order of sending, so several sets
 * arrive late on purpose. Some tests then force a replay of the stored events and expect the same
 * tables again.
 */
#include <gtest/gtest.h>

#include "control_plane_fixture.h"
#include "core/json.h"

namespace morvanta {
namespace {

// Lies before the times made by at(), which start at 06:00, so an event sent without a server time
// counts as older than one stamped with at().
constexpr const char* kDeviceTime = "2026-03-04T05:06:07.080Z";  // the time of record without a server time

// Times of record in the order of their minutes.
std::string at(int minute) {
  // Minutes below ten get a leading zero so that the texts sort as times: at(5) is 06:05 and comes
  // before at(10). Arguments should stay within 0 to 59.
  return "2026-03-04T06:" + std::string(minute < 10 ? "0" : "") + std::to_string(minute) + ":00.000Z";
}

struct ClinicalFinanceTest : test::ControlPlaneTest {
  // A refused event is still stored, hence one stored and one refusal. The refusal concerns the
  // projection alone, so callers check afterwards that the rows have not changed.
  void refused(const std::string& type, Json payload, std::optional<std::string> serverTime = std::nullopt) {
    ReceiveOutcome out = send(type, std::move(payload), "AGG-1", std::move(serverTime));
    EXPECT_EQ(out.stored, 1);
    EXPECT_EQ(out.refusals.size(), 1u) << type;
  }
  // Version 9 differs from the projector's own version, which makes the runner replay that one
  // projector and return 1. A failed ASSERT here leaves this helper but not the test that called
  // it.
  void rebuild() {
    device.db->exec("UPDATE projection_cursors SET version = 9 WHERE projector = 'control_plane'");
    ASSERT_EQ(device.runner->rebuild(), 1);
  }
  void code(const std::string& code, const std::string& term, Json synonyms = Json::array(), bool active = true) {
    send("catalog.icd10_upserted", {{"code", code}, {"term", term}, {"synonyms", synonyms}, {"active", active}}, code);
  }
  // Joins the codes in the order the search returns them, so one text comparison covers order,
  // repeats and missing hits. No hits give an empty text.
  std::string searched(const std::string& query) {
    std::string out;
    for (const auto& c : cp.searchIcd10(query)) out += (out.empty() ? "" : ",") + c.code;
    return out;
  }
  // Takes active items by default and inactive ones too when all is true, in schedule order.
  std::string itemIds(bool all = false) {
    std::string out;
    for (const auto& i : cp.immunisationSchedule(all)) out += (out.empty() ? "" : ",") + i.itemId;
    return out;
  }
};

// --- ICD-10 ---

TEST_F(ClinicalFinanceTest, Icd10UpsertReadsEachKey) {
  send("catalog.icd10_upserted", {{"code", "a00.9"}, {"term", "Cholera, unspecified"},
                                  {"synonyms", {"Acute watery diarrhoea"}}, {"chapter", "I"}});
  // The search text joins the term and the synonyms in lower case, with the comma gone. The
  // chapter is stored but adds no word to it.
  EXPECT_EQ(*cp.icd10("A00.9"), (Icd10Code{"A00.9", "Cholera, unspecified", R"(["Acute watery diarrhoea"])", "I",
                                           true, "cholera unspecified acute watery diarrhoea"}));
  EXPECT_EQ(cp.icd10("a00.9"), cp.icd10("A00.9"));

  // Left out: the chapter cleared, the synonyms an empty list; the last event wins.
  send("catalog.icd10_upserted", {{"term", "Cholera"}, {"synonyms", "watery"}, {"active", 0}}, "a00.9");
  // A plain text under synonyms is not a list, so "[]" is stored and "watery" does not reach the
  // search text. The number 0 under active reads as false.
  EXPECT_EQ(*cp.icd10("A00.9"), (Icd10Code{"A00.9", "Cholera", "[]", std::nullopt, false, "cholera"}));

  send("catalog.icd10_upserted", {{"term", "Malaria"}}, "b50.9");  // the aggregate id, upper-cased
  EXPECT_EQ(cp.icd10("B50.9")->synonyms, "[]");
  // Upper-casing is the one change made to a code, so this becomes a row of its own that a lookup
  // of A09 does not find.
  send("catalog.icd10_upserted", {{"code", " a09 "}, {"term", "Diarrhoea"}});  // blanks are kept
  EXPECT_EQ(cp.icd10(" a09 ")->code, " A09 ");
  EXPECT_EQ(cp.icd10("A09"), std::nullopt);
  // The rows are A00.9, B50.9 and the code with blanks; the second event for A00.9 overwrote its
  // row.
  EXPECT_EQ(device.scalar("SELECT COUNT(*) FROM icd10"), 3);
}

TEST_F(ClinicalFinanceTest, SearchIcd10ByCodeThenWords) {
  code("A09", "Diarrhoea and gastroenteritis of presumed infectious origin");
  // Matches the query "a 09" twice over, by its code and by "09" in the synonym, so the first case
  // shows that a code is not listed again by the word stage.
  code("A09.0", "Other gastroenteritis and colitis of infectious origin", {"Infectious colitis 09"});
  code("A09.9", "Gastroenteritis and colitis of unspecified origin");
  code("A09.8", "Withdrawn gastroenteritis", Json::array(), false);
  // Found for "a 09" because "09" stands inside 2009: words match anywhere in the search text, not
  // just at the start of a word.
  code("J09", "Influenza due to identified zoonotic virus", {"Pandemic influenza A 2009"});
  code("B50.9", "Plasmodium falciparum malaria, unspecified", {"Malaria fever"});
  // "fever" stands in the synonym and not in the term, so finding B54 for "malaria fever" needs
  // both in the search text.
  code("B54", "Unspecified malaria", {"Fever"});
  // "Other" sorts before "Plasmodium" and "Unspecified", so the word stage puts B53 ahead of B50.9
  // although its code comes later.
  code("B53", "Other malaria");
  // Has real wildcard signs in its code. The queries "x%" and "x_" both shrink to "x" and find it
  // by that first letter.
  code("X%_", "Odd code");

  const std::vector<std::pair<std::string, std::string>> cases = {
      // Codes that start with A09 in code order, then codes whose search text
      // holds "a" and "09" (A09.0 is not repeated).
      {"a 09", "A09,A09.0,A09.9,J09"},
      {"  b50 ", "B50.9"},
      {"malaria fever", "B50.9,B54"},  // by term: "Plasmodium ..." before "Unspecified ..."
      {"MALARIA", "B53,B50.9,B54"},
      {"\u00A0b54\u3000", "B54"},  // white space beyond ASCII is trimmed too
      {"a09.8", ""},                // inactive codes are never offered
      // Typed wildcards are dropped: "%_" leaves no prefix and no word, so
      // every active code comes, in code order.
      {"%_", "A09,A09.0,A09.9,B50.9,B53,B54,J09,X%_"},
      {"x%", "X%_"},
      {"x_", "X%_"},
      {"A09%", "A09,A09.0,A09.9"},
      {"", ""},
      {" \t ", ""},
  };
  // The brackets make an empty or blank query visible in a failure message.
  for (const auto& [query, codes] : cases) EXPECT_EQ(searched(query), codes) << "[" << query << "]";
  // Being inactive hides a code from the search alone; a lookup by code still returns it with its
  // term.
  EXPECT_EQ(cp.icd10("a09.8")->term, "Withdrawn gastroenteritis");
  // The text 5%_a\b becomes 5a\b: both wildcards are dropped rather than escaped, and the
  // backslash stays.
  EXPECT_EQ(ControlPlane::escapeLike("5%_a\\b"), "5a\\b");
}

// The limit of fifty covers both stages together, so the word stage may fill just the places that
// the code stage leaves.
TEST_F(ClinicalFinanceTest, SearchIcd10ReturnsAtMostFifty) {
  for (int i = 0; i < 60; ++i) {
    // The leading zero makes text order equal number order; without it T10 would sort before T2
    // and the expected ends of the lists would be wrong.
    std::string n = (i < 10 ? "0" : "") + std::to_string(i);
    code("T" + n, "Injury of site " + n);
    if (i < 10) code("S" + n, "Burn at site " + n);
  }
  auto found = cp.searchIcd10("t");
  ASSERT_EQ(found.size(), 50u);  // the code stage is full: no word matches
  EXPECT_EQ(found.front().code, "T00");
  EXPECT_EQ(found.back().code, "T49");

  // Ten by code, then the word matches in term order without the ten again.
  found = cp.searchIcd10("s");
  ASSERT_EQ(found.size(), 50u);
  EXPECT_EQ(found[9].code, "S09");
  // "Burn at site 00" sorts before "Injury of site 00", so a repeated S row would show up here.
  // Ten S codes leave forty places, T00 to T39.
  EXPECT_EQ(found[10].code, "T00");
  EXPECT_EQ(found.back().code, "T39");
}

// --- Notifiable conditions and the IDSR officer ---

TEST_F(ClinicalFinanceTest, ConditionsAndOfficerAreSetTogether) {
  EXPECT_EQ(cp.idsrOfficer(), std::nullopt);
  EXPECT_TRUE(cp.notifiableConditions().empty());
  // One event feeds two tables, the condition list and the single officer row. Entries that are
  // not objects, "cholera" and 5, are skipped without a refusal, and the second C-1 replaces the
  // first.
  send("catalog.notifiable_conditions_set",
       {{"conditions", parseJson(R"([
          {"condition_id": "C-1", "code": "MEAS", "name": "Measles", "icd10_codes": ["B05"], "active": 0},
          "cholera", 5,
          {"condition_id": "C-2", "code": "CHOL", "name": "Cholera", "icd10_codes": ["A00", 1],
           "reporting": "immediate"},
          {"condition_id": "C-3", "code": "AFP", "active": false},
          {"condition_id": "C-1", "code": "MEAS", "name": "Measles, rubeola"}])")},
        {"officer_name", "Dr Bello"}, {"officer_phone", 803}, {"officer_email", "idsr@x.ng"}},
       "idsr", at(10));
  auto conditions = cp.notifiableConditions();
  // C-3 is inactive and left out of the lookup. Cholera comes before Measles although C-1 was
  // first in the payload.
  ASSERT_EQ(conditions.size(), 2u);
  // The number 1 among the ICD-10 codes is stored as the text "1".
  EXPECT_EQ(conditions[0], (NotifiableConditionRow{"C-2", "CHOL", "Cholera", R"(["A00","1"])", "immediate", true,
                                                   at(10)}));
  // Nothing of the first C-1 remains: its B05 and its inactive flag are gone, and the keys that
  // the later entry lacks take the defaults "[]", weekly and active.
  EXPECT_EQ(conditions[1], (NotifiableConditionRow{"C-1", "MEAS", "Measles, rubeola", "[]", "weekly", true, at(10)}));
  EXPECT_EQ(device.scalar("SELECT COUNT(*) FROM notifiable_conditions"), 3);  // C-3 is kept, inactive
  EXPECT_EQ(*cp.idsrOfficer(), (IdsrOfficerRow{"idsr", "Dr Bello", "803", "idsr@x.ng", at(10)}));

  // Older: nothing at all changes. The same time: applied again.
  send("catalog.notifiable_conditions_set", {{"officer_name", "Old"}}, "idsr", "2026-03-04T06:09:59.999Z");
  EXPECT_EQ(cp.idsrOfficer()->name, "Dr Bello");
  EXPECT_EQ(cp.notifiableConditions().size(), 2u);
  // A text in place of the list counts as an empty list and clears the table. The name and the
  // email, left out of this event, are cleared as well.
  send("catalog.notifiable_conditions_set", {{"officer_phone", "0809"}, {"conditions", "none"}}, "idsr", at(10));
  EXPECT_EQ(*cp.idsrOfficer(), (IdsrOfficerRow{"idsr", std::nullopt, "0809", std::nullopt, at(10)}));
  EXPECT_EQ(device.scalar("SELECT COUNT(*) FROM notifiable_conditions"), 0);

  // A condition without a text id refuses the event whole, the emptying included.
  send("catalog.notifiable_conditions_set", {{"conditions", parseJson(R"([{"condition_id": "C-9"}])")}}, "idsr",
       at(11));
  // The first case puts a good entry before the bad one, so finding C-9 alone afterwards proves
  // that nothing of a refused event is written. A number or a null does not count as a text id.
  for (const char* bad : {R"([{"condition_id": "C-8"}, {"code": "X"}])", R"([{"condition_id": 7}])",
                          R"([{"condition_id": null}])"}) {
    refused("catalog.notifiable_conditions_set", {{"conditions", parseJson(bad)}, {"officer_name", "X"}}, at(12));
  }
  // dump prints a null as "<null>", so the blanks after C-9 show that a missing code and name are
  // stored as empty text.
  EXPECT_EQ(dump("notifiable_conditions"), "C-9|||[]|weekly|1|" + at(11) + "|\n");
  // The refused events also carried an officer at at(12); the time still being at(11) shows that
  // the officer row was left alone too.
  EXPECT_EQ(cp.idsrOfficer()->updatedAt, at(11));
}

TEST_F(ClinicalFinanceTest, ConditionsKeptThroughARebuildAndTheGuardHoldsOnReplay) {
  auto conditions = [](const char* id) {
    return Json{{"conditions", Json::array({{{"condition_id", id}, {"code", id}}})}, {"officer_name", id}};
  };
  send("catalog.notifiable_conditions_set", conditions("LATEST"), "idsr", at(20));
  // Arrives second but is older, so the guard is already needed before any replay.
  send("catalog.notifiable_conditions_set", conditions("EARLIER"), "idsr", at(10));
  // No server time yet: its time of record is the device's, older than both,
  // and the replay meets it last, after every event with a server time.
  send("catalog.notifiable_conditions_set", conditions("UNSTAMPED"));
  const std::string list = dump("notifiable_conditions"), officer = dump("idsr_officers");
  EXPECT_EQ(list, "LATEST|LATEST||[]|weekly|1|" + at(20) + "|\n");

  // The rows stay in place through the reset, so replayed sets meet the stored time at(20).
  // EARLIER is held off by it, while LATEST has the same time and is applied again with the same
  // result.
  rebuild();
  EXPECT_EQ(dump("notifiable_conditions"), list);
  EXPECT_EQ(dump("idsr_officers"), officer);
}

// --- Immunisation schedule ---

TEST_F(ClinicalFinanceTest, ScheduleItemsReadEachKey) {
  // The entries 7 and "BCG" are skipped, as they are not objects. OPV1 comes twice, and the later
  // entry replaces the earlier one whole rather than being merged into it.
  send("catalog.immunisation_schedule_set",
       {{"items", parseJson(R"([
          {"item_id": "OPV1", "vaccine_code": "OPV", "vaccine_name": "Oral polio", "dose_label": "OPV 1",
           "group": "child", "due_age_days": 42, "until_age_days": 365, "sex": "any", "route": "oral",
           "site": "mouth", "drug_id": "D-OPV", "service_id": "S-IMM", "position": 2},
          7, "BCG",
          {"item_id": "TT1", "vaccine_code": "TT", "group": "woman", "sex": "female", "position": 1,
           "active": "false"},
          {"item_id": "HEPB0", "vaccine_code": "HEPB", "position": 2, "active": 0},
          {"item_id": "MEN", "vaccine_code": "MEN", "position": 9, "active": false},
          {"item_id": "BCG", "vaccine_code": "BCG", "position": 0, "route": 12},
          {"item_id": "OPV1", "vaccine_code": "OPV", "vaccine_name": "Oral polio vaccine", "dose_label": "OPV 1",
           "due_age_days": 42, "route": "oral", "position": 2}])")}},
       "schedule", at(10));
  // Just a JSON false takes an item out here: TT1 with the text "false" and HEPB0 with the number
  // 0 both stay active, while MEN is left out.
  EXPECT_EQ(itemIds(), "BCG,TT1,HEPB0,OPV1");  // by position, then vaccine code
  EXPECT_EQ(itemIds(true), "BCG,TT1,HEPB0,OPV1,MEN");
  auto all = cp.immunisationSchedule(true);
  // The later OPV1 entry has no upper age, site, drug or service, so those are empty again, and
  // its group falls back to "child".
  EXPECT_EQ(all[3], (ScheduleItem{"OPV1", "OPV", "Oral polio vaccine", "OPV 1", "child", 42, std::nullopt, "any",
                                  "oral", std::nullopt, std::nullopt, std::nullopt, 2, true, at(10)}));
  // Shows the defaults of an item that gives little: empty vaccine name and dose label, no ages,
  // and the intramuscular route.
  EXPECT_EQ(all[1], (ScheduleItem{"TT1", "TT", "", "", "woman", std::nullopt, std::nullopt, "female",
                                  "intramuscular", std::nullopt, std::nullopt, std::nullopt, 1, true, at(10)}));
  EXPECT_EQ(all[0].route, "12");
  EXPECT_FALSE(all[4].active);

  // Each refused event leaves the schedule as it was.
  for (const char* bad : {R"([{"item_id": "A"}, {"vaccine_code": "X"}])", R"([{"item_id": 5}])",
                          R"([{"item_id": "A", "due_age_days": "42"}])", R"([{"item_id": "A", "position": true}])",
                          R"([{"item_id": "A", "until_age_days": [1]}])"}) {
    // A missing or numeric item id is refused, and so are ages and positions that are not numbers.
    // Even the text "42" is not converted.
    refused("catalog.immunisation_schedule_set", {{"items", parseJson(bad)}}, at(11));
  }
  EXPECT_EQ(itemIds(true), "BCG,TT1,HEPB0,OPV1,MEN");
}

TEST_F(ClinicalFinanceTest, ScheduleIsReplacedWholeAndOlderSetsAreIgnored) {
  auto items = [](std::initializer_list<const char*> ids) {
    Json list = Json::array();
    for (const char* id : ids) list.push_back({{"item_id", id}, {"vaccine_code", id}});
    return Json{{"items", list}};
  };
  send("catalog.immunisation_schedule_set", items({"A", "B"}), "s", at(10));
  send("catalog.immunisation_schedule_set", items({"OLD"}), "s", "2026-03-04T06:09:59.999Z");
  EXPECT_EQ(itemIds(), "A,B");
  // The guard holds off older times but not equal ones, so of two sets with the same time the one
  // applied last stays.
  send("catalog.immunisation_schedule_set", items({"C"}), "s", at(10));  // the same time is applied
  EXPECT_EQ(itemIds(), "C");

  // Emptied by the latest set, the table has no row to compare with: the time
  // of that set still holds older sets off, whether or not they carry items.
  send("catalog.immunisation_schedule_set", {{"items", "none"}}, "s", at(20));
  EXPECT_EQ(itemIds(true), "");
  send("catalog.immunisation_schedule_set", items({"STALE"}), "s", at(15));
  // Its time is the device's 05:06, well before at(20), so it is held off just as STALE is.
  send("catalog.immunisation_schedule_set", items({"UNSTAMPED"}));
  EXPECT_EQ(itemIds(true), "");
  // The replay starts without the time of the last set, since a reset drops it. The empty set at
  // at(20) has to put that time back before UNSTAMPED, met last, is compared with it.
  rebuild();
  EXPECT_EQ(itemIds(true), "");
  send("catalog.immunisation_schedule_set", items({"NEW"}), "s", at(20));
  EXPECT_EQ(itemIds(), "NEW");
}

// --- Maternity services ---

TEST_F(ClinicalFinanceTest, MaternityServicesOverwriteTheOneRow) {
  EXPECT_EQ(cp.maternityServices(), std::nullopt);
  // The object of delivery services is spread over three columns, while the weeks are stored as
  // JSON text.
  send("catalog.maternity_services_set",
       {{"anc_package_service_id", "S-ANC"},
        {"delivery_service_ids", {{"svd", "S-SVD"}, {"assisted", "S-AVD"}, {"caesarean", "S-CS"}}},
        {"contact_weeks", {10, 20}}},
       "maternity", at(10));
  EXPECT_EQ(*cp.maternityServices(),
            (MaternityServicesRow{"maternity", "S-ANC", "S-SVD", "S-AVD", "S-CS", "[10,20]", at(10)}));

  // No guard: an older event still wins, and what it leaves out is cleared.
  const std::string kDefaultWeeks = "[12,20,26,30,34,36,38,40]";
  // A list under delivery_service_ids names no kind of delivery, so the three service columns
  // become null. The weeks, left out, take the default list.
  send("catalog.maternity_services_set", {{"delivery_service_ids", {"S-SVD"}}}, "maternity", at(5));
  EXPECT_EQ(*cp.maternityServices(), (MaternityServicesRow{"maternity", std::nullopt, std::nullopt, std::nullopt,
                                                           std::nullopt, kDefaultWeeks, at(5)}));
  // A null service id reads like a missing one, and an object under contact_weeks is not a list,
  // so the default weeks are stored again.
  send("catalog.maternity_services_set",
       {{"delivery_service_ids", {{"svd", nullptr}, {"assisted", "S-AVD"}}}, {"contact_weeks", {{"a", 1}}}});
  EXPECT_EQ(*cp.maternityServices(), (MaternityServicesRow{"maternity", std::nullopt, std::nullopt, "S-AVD",
                                                           std::nullopt, kDefaultWeeks, kDeviceTime}));

  // A service id may be text, null or absent; the number 4 here and the list below refuse the
  // event.
  refused("catalog.maternity_services_set", {{"delivery_service_ids", {{"svd", 4}}}});
  refused("catalog.maternity_services_set", {{"delivery_service_ids", {{"caesarean", {"S-CS"}}}}});
  EXPECT_EQ(cp.maternityServices()->assistedServiceId, "S-AVD");
}

// --- Approval rules and petty cash ---

TEST_F(ClinicalFinanceTest, ApprovalRulesAreReplacedWhole) {
  // Non-objects in the list are skipped. The levels of the petty cash rule are an object and not a
  // list, so "[]" is stored, and its missing sla_hours becomes 48.
  send("catalog.approval_rules_set",
       {{"rules", parseJson(R"([
          {"request_type": "expense", "sla_hours": 24,
           "levels": [{"role_id": "r-hod", "up_to_kobo": 5000000}, {"role_id": "r-md"}]},
          "expense", 3, null,
          {"request_type": "petty_cash_replenishment", "levels": {"role_id": "r-md"}},
          {"sla_hours": 72, "levels": []}])")}},
       "rules", at(10));
  // The third rule takes the default type and so replaces the first.
  EXPECT_EQ(dump("approval_rules"), "expense|72|[]|" + at(10) + "|\npetty_cash_replenishment|48|[]|" + at(10) + "|\n");

  // The new set does not name petty_cash_replenishment, so that row goes, and the earlier 72 hours
  // of "expense" do not carry over.
  send("catalog.approval_rules_set",
       {{"rules", parseJson(R"([{"request_type": "expense", "levels": [{"up_to_kobo": 100, "role_id": "r-hod"}]}])")}},
       "rules", at(11));
  // Keys inside levels keep the order in which they were sent; sorted keys would put role_id
  // first.
  EXPECT_EQ(dump("approval_rules"), "expense|48|[{\"up_to_kobo\":100,\"role_id\":\"r-hod\"}]|" + at(11) + "|\n");
  // One millisecond older than at(11). Had it been applied, the empty list would have cleared the
  // table.
  send("catalog.approval_rules_set", {{"rules", Json::array()}}, "rules", "2026-03-04T06:10:59.999Z");
  EXPECT_EQ(device.scalar("SELECT COUNT(*) FROM approval_rules"), 1);

  refused("catalog.approval_rules_set", {{"rules", parseJson(R"([{"request_type": "a"}, {"sla_hours": "48"}])")}},
          at(12));
  EXPECT_EQ(device.scalar("SELECT COUNT(*) FROM approval_rules"), 1);

  // Emptied, then an older set: held off by the time of the emptying set.
  send("catalog.approval_rules_set", {{"rules", "none"}}, "rules", at(20));
  EXPECT_EQ(device.scalar("SELECT COUNT(*) FROM approval_rules"), 0);
  send("catalog.approval_rules_set", {{"rules", parseJson(R"([{"request_type": "expense"}])")}}, "rules", at(19));
  send("catalog.approval_rules_set", {{"rules", parseJson(R"([{"request_type": "expense"}])")}});
  EXPECT_EQ(device.scalar("SELECT COUNT(*) FROM approval_rules"), 0);
  rebuild();
  EXPECT_EQ(device.scalar("SELECT COUNT(*) FROM approval_rules"), 0);
  send("catalog.approval_rules_set", {{"rules", parseJson(R"([{"request_type": "expense"}])")}}, "rules", at(20));
  EXPECT_EQ(device.scalar("SELECT COUNT(*) FROM approval_rules"), 1);
}

TEST_F(ClinicalFinanceTest, PettyCashSettings) {
  EXPECT_EQ(cp.pettyCash(), std::nullopt);
  // The aggregate id "pc" is not the key of the row: the settings live in a single row named
  // petty_cash.
  send("catalog.petty_cash_set", {{"custodian_user_id", "U-7"}, {"imprest_kobo", 5000000}, {"active", 1}}, "pc",
       at(10));
  EXPECT_EQ(*cp.pettyCash(), (PettyCashSettingsRow{"petty_cash", "U-7", 5000000, true, at(10)}));
  send("catalog.petty_cash_set", {{"custodian_user_id", "U-8"}, {"active", true}}, "pc", "2026-03-04T06:09:59.999Z");
  EXPECT_EQ(cp.pettyCash()->custodianUserId, "U-7");
  // The text "true" is not a boolean, so active falls back to false here. The missing custodian
  // and imprest become null and 0, as the event has the same time and is applied.
  send("catalog.petty_cash_set", {{"active", "true"}}, "pc", at(10));
  EXPECT_EQ(*cp.pettyCash(), (PettyCashSettingsRow{"petty_cash", std::nullopt, 0, false, at(10)}));
  // An amount must be a number; the text "5000" refuses the event and the row keeps its time
  // at(10).
  refused("catalog.petty_cash_set", {{"imprest_kobo", "5000"}}, at(11));
  EXPECT_EQ(cp.pettyCash()->updatedAt, at(10));
}

// --- Ledger accounts ---

TEST_F(ClinicalFinanceTest, AccountsTakeTheirDefaultsAndOutliveAReset) {
  // A built-in account as the ledger seeds it, and one the portal renames.
  device.db->exec(
      "INSERT INTO accounts (code, name, account_class, normal_side) VALUES "
      "('1000', 'Cash on hand', 'asset', 'debit'), ('4000', 'Consultation income', 'income', 'credit')");
  // With no code in the payload the aggregate id is used. Class and side default to asset and
  // debit whatever the name says.
  send("catalog.account_upserted", {{"name", "Drugs expense"}}, "5100");
  // The account exists already, so the event renames the seeded row instead of adding a second
  // one.
  send("catalog.account_upserted", {{"code", "4000"}, {"name", "Clinic income"}, {"class", "income"},
                                    {"normal_side", "credit"}});
  // The numeric code is read as the text "2100", and a missing name is stored as empty text.
  send("catalog.account_upserted", {{"code", 2100}, {"class", "liability"}, {"normal_side", "credit"}});
  const std::string accounts =
      "1000|Cash on hand|asset|debit|\n"
      "2100||liability|credit|\n"
      "4000|Clinic income|income|credit|\n"
      "5100|Drugs expense|asset|debit|\n";
  EXPECT_EQ(dump("accounts"), accounts);

  // No event carries account 1000, so a replay could not bring it back if the reset emptied this
  // table.
  rebuild();
  EXPECT_EQ(dump("accounts"), accounts);
}

// --- Rebuild ---

TEST_F(ClinicalFinanceTest, RebuildGivesTheSameTables) {
  int minute = 10;
  // Gives each call the next minute, from at(10) on. The fixed at(40) stays later than these and
  // at(5) earlier.
  auto next = [&] { return at(minute++); };
  code("A09", "Diarrhoea", {"Gastro"});
  // Has no synonyms, so it clears "Gastro"; the replay must apply the two A09 events in the same
  // order to end with the same row.
  code("A09", "Diarrhoea and gastroenteritis");
  code("B54", "Malaria", Json::array(), false);
  send("catalog.maternity_services_set", {{"anc_package_service_id", "S-ANC"}}, "maternity", next());
  send("catalog.maternity_services_set", {{"contact_weeks", {8, 16}}}, "maternity", next());
  // Newer than the set sent after it, so item B must win on arrival and again in the replay,
  // whichever of the two comes first there.
  send("catalog.immunisation_schedule_set", {{"items", parseJson(R"([{"item_id": "B"}])")}}, "s", at(40));
  send("catalog.immunisation_schedule_set", {{"items", parseJson(R"([{"item_id": "A", "position": 3}])")}}, "s",
       next());
  send("catalog.approval_rules_set",
       {{"rules", parseJson(R"([{"sla_hours": 12, "levels": [{"up_to_kobo": 5, "role_id": "r"}]}])")}}, "r", next());
  // Held off on arrival by the later set before it. A replay in order of time meets this one first
  // and then replaces it.
  send("catalog.approval_rules_set", {{"rules", parseJson(R"([{"request_type": "x"}])")}}, "r", at(5));
  send("catalog.petty_cash_set", {{"custodian_user_id", "U-1"}, {"imprest_kobo", 100}}, "pc", at(40));
  send("catalog.petty_cash_set", {{"active", true}}, "pc", next());
  send("catalog.notifiable_conditions_set", {{"conditions", parseJson(R"([{"condition_id": "C"}])")}}, "idsr",
       next());
  send("catalog.account_upserted", {{"name", "Bank"}}, "1010", next());

  const std::vector<std::string> tables = {"icd10",          "maternity_services",  "immunisation_schedule_items",
                                           "approval_rules", "petty_cash_settings", "notifiable_conditions",
                                           "idsr_officers",  "accounts"};
  std::map<std::string, std::string> before;
  for (const auto& t : tables) {
    before[t] = dump(t);
    // An empty dump would let the comparison after the rebuild pass without proving anything.
    EXPECT_NE(before[t], "") << t;
  }
  // Reset empties the catalogues but keeps the conditions, the officer and the ledger's accounts.
  ControlPlaneProjector().reset(*device.db);
  for (const auto& t : tables) {
    const bool kept = t == "notifiable_conditions" || t == "idsr_officers" || t == "accounts";
    EXPECT_EQ(dump(t), kept ? before[t] : "") << t;
  }
  EXPECT_EQ(device.scalar("SELECT COUNT(*) FROM settings"), 0);  // the times of the last sets go too
  // The emptied tables have to come back from the stored events alone, while the three kept ones
  // are replayed over their own rows.
  rebuild();
  for (const auto& t : tables) EXPECT_EQ(dump(t), before[t]) << t;
}

}  // namespace
}  // namespace morvanta
