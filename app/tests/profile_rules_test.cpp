/*
 * Pins the rules that decide what a patient profile shows, offers and audits, by calling plain
 * functions with literal inputs and comparing the returned values or texts. Permissions enter
 * through a small predicate built from a set of keys. That predicate feeds the gates, and the
 * gates in turn feed the audit, action and attachment checks. Most tests walk a table of cases,
 * with a trace or a streamed value to name the row that failed. Each test builds its own data, so
 * none depends on another having run; within a test, though, records are often changed step by
 * step, so the order of its lines matters.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/format.h"
#include "features/patients/profile_rules.h"
#include "lab/lab_service.h"
#include "shell/status_colours.h"
#include "support/stored_time.h"

namespace morvanta {
namespace {

// The key set is moved into the returned closure, so the predicate owns its keys and stays valid
// after the caller's set is gone. Matching is exact, with no prefixes or wildcards. The
// string_view is turned into a std::string because a set with the default comparator cannot look
// up a view directly.
Allows holding(std::set<std::string> keys) {
  return [keys = std::move(keys)](std::string_view key) { return keys.contains(std::string(key)); };
}

TEST(ProfileRules, TabsKeepTheirLabelsAndViews) {
  const std::vector<std::string>& tabs = profileTabs();
  // This must be ASSERT and not EXPECT: the loop below indexes views by tab position, so a
  // thirteenth tab would read past the end of the list.
  ASSERT_EQ(tabs.size(), 12u);
  EXPECT_EQ(tabs[2], "Clinical Records");
  EXPECT_EQ(tabs[kVisitsTab], "Visits");
  EXPECT_EQ(tabs[kPaymentsTab], "Payments");
  // One entry per tab, matched by position. Moving a tab means moving its entry here. nullopt
  // marks a tab with no audited view, and several tabs share a view: index 2 (Clinical Records), 5
  // and 7 all give "notes".
  const std::vector<std::optional<std::string>> views = {
      "summary", std::nullopt, "notes",        "results",    "results", "notes", std::nullopt,
      "notes",   std::nullopt, std::nullopt,   std::nullopt, "documents"};
  for (std::size_t i = 0; i < tabs.size(); ++i) EXPECT_EQ(auditedView(tabs[i]), views[i]) << tabs[i];
}

TEST(ProfileRules, Gates) {
  struct Case {
    std::set<std::string> keys;
    bool grant;
    // Filled by position, so reordering the fields of ProfileGates would silently change what each
    // row below means.
    ProfileGates gates;  // breakGlass, summary, record, results, imaging, pregnancies, messages
  };
  // Each row but the first holds a single key, which isolates what that key opens. The record view
  // opens results, imaging and pregnancies but not the summary, while a worklist key opens just
  // its own area. Either communications key is enough for messages.
  const std::vector<Case> cases = {
      {{}, false, {false, false, false, false, false, false, false}},
      {{"patients.summary.view"}, false, {false, true, false, false, false, false, false}},
      {{"consulting.record.view"}, false, {false, false, true, true, true, true, false}},
      {{"laboratory.worklist.view"}, false, {false, false, false, true, false, false, false}},
      {{"radiology.worklist.view"}, false, {false, false, false, false, true, false, false}},
      {{"wards.maternal.record"}, false, {false, false, false, false, false, true, false}},
      {{"communications.send"}, false, {false, false, false, false, false, false, true}},
      {{"communications.view"}, false, {false, false, false, false, false, false, true}},
      // A grant opens everything clinical and never the messages.
      {{"consulting.record.break_glass"}, true, {true, true, true, true, true, true, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys.empty() ? std::string("nothing") : *c.keys.begin());
    EXPECT_EQ(profileGates(holding(c.keys), c.grant), c.gates);
  }
}

// The audited set is carried from call to call and updated by viewToAudit, so these expectations
// depend on their order. A view is returned the first time it is met with access, and nullopt
// afterwards.
TEST(ProfileRules, AViewIsMarkedBeforeItsPermissionIsTested) {
  const ProfileGates summaryOnly = profileGates(holding({"patients.summary.view"}), false);
  // No keys at all: the access comes from the grant alone.
  const ProfileGates granted = profileGates(holding({}), true);
  std::set<std::string> audited;
  EXPECT_EQ(viewToAudit("Overview", audited, summaryOnly), "summary");
  EXPECT_EQ(viewToAudit("Overview", audited, summaryOnly), std::nullopt);  // once per opening
  EXPECT_EQ(viewToAudit("Visits", audited, summaryOnly), std::nullopt);
  EXPECT_EQ(viewToAudit("Clinical Records", audited, summaryOnly), std::nullopt);  // refused, yet marked
  // Visits left nothing behind because it has no audited view, whereas the refused Clinical
  // Records did add "notes".
  EXPECT_EQ(audited, (std::set<std::string>{"summary", "notes"}));
  // Access is granted by now, yet "notes" was already marked by the refused attempt above, so
  // nothing is reported. The set has to be cleared when access changes, or the first real reading
  // would go unaudited.
  EXPECT_EQ(viewToAudit("Prescriptions", audited, granted), std::nullopt);  // the same view
  audited.clear();                                                          // a break glass
  EXPECT_EQ(viewToAudit("Prescriptions", audited, granted), "notes");
  EXPECT_EQ(viewToAudit("Laboratory", audited, granted), "results");
  // Results read by a worklist holder are not audited.
  std::set<std::string> worklist;
  // The results gate is open for this key, as the Gates table shows, so the nullopt here does not
  // come from a refusal. A fresh set is used because "results" is already marked in the other one.
  EXPECT_EQ(viewToAudit("Laboratory", worklist, profileGates(holding({"laboratory.worklist.view"}), false)),
            std::nullopt);
}

TEST(ProfileRules, TheActionsRow) {
  // Holds both the record view and the break glass key on purpose, so the first two cases can show
  // that the button stays away when the record is already open.
  const std::set<std::string> everything = {
      "patients.edit",        "reception.visit.open",   "reception.appointment.manage",
      "billing.charge.raise", "billing.receipt.issue",  "billing.deposit.manage",
      "consulting.record.view", "consulting.record.break_glass"};
  std::set<std::string> noRecord = everything;
  noRecord.erase("consulting.record.view");
  struct Case {
    const char* name;
    std::set<std::string> keys;
    bool grant;
    bool merged;
    std::vector<std::string> actions;
  };
  // The expected lists fix the order of the buttons as well as their presence. A merged record
  // loses edit, visit, booking and billing actions but keeps printing and "more". Printing appears
  // with the record view or a grant, and is absent when the record is closed, as in the third
  // case.
  const std::vector<Case> cases = {
      {"everything",
       everything,
       false,
       false,
       {"profile.edit", "profile.newVisit", "profile.book", "profile.action.raiseCharge", "profile.action.takePayment",
        "profile.action.topUp", "profile.printSummary", "profile.more"}},
      {"the record view never breaks the glass", everything, false, true, {"profile.printSummary", "profile.more"}},
      {"merged keeps break glass",
       noRecord,
       false,
       true,
       {"profile.breakGlass", "profile.more"}},
      {"a grant held",
       {"consulting.record.break_glass"},
       true,
       false,
       {"profile.printSummary", "profile.more"}},
      {"nothing", {}, false, false, {"profile.more"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Allows allows = holding(c.keys);
    // The predicate is passed alongside the gates because actions such as editing or raising a
    // charge hang on keys that have no gate of their own. Both must come from the same key set for
    // a case to make sense.
    EXPECT_EQ(profileActions(allows, profileGates(allows, c.grant), c.merged), c.actions);
  }
}

// The checks form an order of precedence. A refusal wins even while loading is true, and data
// already held wins over a failure. "Missing" is what remains when nothing is loading, nothing
// failed and there is still no record.
TEST(ProfileRules, WhatShowsInPlaceOfTheProfile) {
  EXPECT_EQ(profileView(false, true, false, false), ProfileView::refused);
  EXPECT_EQ(profileView(true, true, false, false), ProfileView::loading);
  EXPECT_EQ(profileView(true, false, true, false), ProfileView::failed);
  EXPECT_EQ(profileView(true, false, false, false), ProfileView::missing);
  EXPECT_EQ(profileView(true, false, false, true), ProfileView::shown);
  // A later load that fails keeps what is on show.
  EXPECT_EQ(profileView(true, false, true, true), ProfileView::shown);
}

TEST(ProfileRules, HeaderTexts) {
  // The two widths sit on either side of the boundary, so 900 itself already counts as wide.
  EXPECT_FALSE(headerSideBySide(899));
  EXPECT_TRUE(headerSideBySide(900));
  Patient p;
  p.surname = "Okafor";
  // The stray spaces are deliberate. The expected "Ada  Okafor" keeps two spaces in the middle:
  // the outer ends of the joined name are trimmed, but the trailing space of the other names stays
  // next to the joining one.
  p.otherNames = "  Ada ";
  // Stored in international form and shown in local form: +234 becomes 0 and the digits are
  // grouped 4-3-4, so 803 123 4567 reads 0803 123 4567.
  p.phone = "+2348031234567";
  EXPECT_EQ(profileName(p), "Ada  Okafor");
  EXPECT_EQ(phoneLine(p), "0803 123 4567");
  EXPECT_EQ(emailLine(p), "No email");
  EXPECT_EQ(occupationLine(p), "Occupation not recorded");
  EXPECT_EQ(bloodGroupLine(p), "Blood Group: not recorded");
  EXPECT_EQ(genotypeLine(p), "Genotype: not recorded");
  p.phoneAlternate = "+2348059876543";
  p.email = "ada@example.org";
  p.occupation = "Trader";
  p.bloodGroup = "O+";
  p.genotype = "AS";
  EXPECT_EQ(phoneLine(p), "0803 123 4567 \u00B7 0805 987 6543");
  EXPECT_EQ(emailLine(p), "ada@example.org");
  EXPECT_EQ(occupationLine(p), "Trader");
  EXPECT_EQ(bloodGroupLine(p), "Blood Group: O+");
  EXPECT_EQ(genotypeLine(p), "Genotype: AS");
  // Any value here other than male or female, the empty string included, falls back to "Other", so
  // a label is shown even when nothing was recorded.
  for (const auto& [sex, label] : std::vector<std::pair<std::string, std::string>>{
           {"male", "Male"}, {"female", "Female"}, {"unknown", "Other"}, {"", "Other"}}) {
    EXPECT_EQ(sexLabel(sex), label) << sex;
  }
  PatientNextOfKinData kin{"P1", "Chidi Okafor", "Brother", "+2348030000000", std::nullopt, ""};
  EXPECT_EQ(nextOfKinLines(kin),
            (std::vector<std::string>{"Chidi Okafor (Brother)", "0803 000 0000", "Address not recorded"}));
  kin.address = "3 Marina";
  // The address is the last line, which is why back() is enough. With no address the same place
  // holds "Address not recorded", so the block keeps its three lines.
  EXPECT_EQ(nextOfKinLines(kin).back(), "3 Marina");
  EXPECT_EQ(mergedNoteText("MVH/26/00012"),
            "This record was merged into another. Its hospital number MVH/26/00012 is retired and still opens this page.");
}

TEST(ProfileRules, TheRefusalAndTheVisitLines) {
  EXPECT_EQ(refusedRecordText(false), "Your role does not include the clinical record (consulting.record.view).");
  // The flag adds the pointer to Break glass, so it should be true just when that button is really
  // on offer; otherwise the text sends the user to something that is not there.
  EXPECT_EQ(refusedRecordText(true),
            "Your role does not include the clinical record (consulting.record.view); in an emergency use Break "
            "glass above, with a reason.");
  // Zero takes the plural; one is the singular case.
  EXPECT_EQ(visitCountLine(0), "0 visits on this device");
  EXPECT_EQ(visitCountLine(1), "1 visit on this device");
  EXPECT_EQ(visitCountLine(25), "25 visits on this device");

  struct Colour {
    const char* status;
    Argb colour;
  };
  for (const Colour& c : {Colour{"completed", status::green}, Colour{"admitted", status::purple},
                          Colour{"referred", status::amber}, Colour{"cancelled", status::slate},
                          Colour{"in_consultation", status::blue}, Colour{"registered", status::amber},
                          Colour{"triaged", status::amber}, Colour{"queued", status::amber},
                          Colour{"on_hold", status::amber}}) {
    EXPECT_EQ(visitColour(c.status), c.colour) << c.status;
  }
  EXPECT_EQ(triageTagColour("emergency"), status::red);
  EXPECT_EQ(triageTagColour("urgent"), status::amber);

  // The same visit is changed in steps: no outcome, then an outcome of "completed" that adds
  // nothing to the status, then "left", which is worth showing.
  Visit v;
  v.status = "completed";
  EXPECT_EQ(outcomeText(v), std::nullopt);
  v.outcome = "completed";
  EXPECT_EQ(outcomeText(v), std::nullopt);
  v.outcome = "left";
  EXPECT_EQ(outcomeText(v), "outcome: left");

  const std::vector<QueueDepartment> departments{{"OPD", "General OPD"}};
  QueueEntry e;
  e.ticketNumber = "OPD-T-000012";
  e.departmentCode = "OPD";
  e.status = "waiting";
  EXPECT_EQ(queueLine(e, departments), "OPD-T-000012 \u00B7 General OPD \u00B7 Waiting");  // no time, no " at "
  // An unlisted department falls back to its code and an unknown status to its raw value, so
  // unexpected data still gives a readable line.
  e.departmentCode = "XRAY";
  e.status = "odd";
  e.enteredAt = "2026-03-07T09:05:00.000Z";
  // The prefix alone is compared, because what follows " at " is a rendered time.
  EXPECT_TRUE(queueLine(e, departments).starts_with("OPD-T-000012 \u00B7 XRAY \u00B7 odd at "));

  // Five more than the cap of 20. The ids V0 to V19 prove that the first twenty are taken in the
  // order given, with no sorting, so the caller decides which visits count as first.
  std::vector<Visit> visits(25);
  for (int i = 0; i < 25; ++i) visits[static_cast<std::size_t>(i)].visitId = "V" + std::to_string(i);
  const std::vector<std::string> withEntries = visitsWithEntries(visits);
  ASSERT_EQ(withEntries.size(), 20u);
  EXPECT_EQ(withEntries.front(), "V0");
  EXPECT_EQ(withEntries.back(), "V19");
}

TEST(ProfileRules, ProblemsNamesAndPrescriptions) {
  Problem p;
  p.status = "active";
  EXPECT_EQ(problemTag(p), (ProblemTag{"Active", status::amber}));
  p.status = "resolved";
  EXPECT_EQ(problemTag(p), (ProblemTag{"Resolved", status::slate}));
  p.resolvedOn = "2026-03-09";
  EXPECT_EQ(problemTag(p), (ProblemTag{"Resolved 2026-03-09", status::slate}));

  EXPECT_EQ(staffName({{"U1", "Dr Bello"}}, "U1"), "Dr Bello");
  // A staff member missing from the lookup is shown by id rather than as a blank.
  EXPECT_EQ(staffName({{"U1", "Dr Bello"}}, "U-GONE"), "U-GONE");

  std::vector<ClinicalOrder> orders(4);
  // Prescriptions are interleaved with other kinds, so the ids O1 and O3 show both the filtering
  // and that the original order survives.
  const char* kinds[] = {"lab", "prescription", "imaging", "prescription"};
  for (std::size_t i = 0; i < orders.size(); ++i) {
    orders[i].orderId = "O" + std::to_string(i);
    orders[i].kind = kinds[i];
  }
  const std::vector<ClinicalOrder> shown = prescriptionsOf(orders);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].orderId, "O1");
  EXPECT_EQ(shown[1].orderId, "O3");
  EXPECT_TRUE(prescriptionsOf({orders[0], orders[2]}).empty());
}

TEST(ProfileRules, OverviewColumnsAndTileWidths) {
  struct Case {
    int width;
    int columns;
    int tile;
  };
  // The widths bracket the steps at 700 and 1100. The tiles fit a 12 pixel gap between columns
  // with the remainder dropped: (700 - 12) / 2 = 344, and (1100 - 2 * 12) / 3 = 358.67, which
  // becomes 358. Rounding up instead could make a row wider than its space.
  const std::vector<Case> cases = {{699, 1, 699}, {700, 2, 344}, {1099, 2, 543}, {1100, 3, 358}, {1280, 3, 418}};
  for (const Case& c : cases) {
    EXPECT_EQ(overviewColumns(c.width), c.columns) << c.width;
    EXPECT_EQ(overviewTileWidth(c.width, c.columns), c.tile) << c.width;
  }
  EXPECT_EQ(laterPanelText(3), "Arrives in Phase 3 (Pharmacy, lab, radiology).");
  EXPECT_EQ(laterPanelText(2), "Arrives in Phase 2 (Clinical and revenue spine).");
}

TEST(ProfileRules, CardLine) {
  // Just the fields that the card line is tested on are set. The members are identical
  // placeholders, since their number is what matters here.
  const auto card = [](std::string kind, bool paid, std::int64_t price, std::size_t members) {
    CardState s;
    s.card.kind = std::move(kind);
    s.paid = paid;
    s.priceKobo = price;
    s.members.assign(members, "P");
    return s;
  };
  struct Case {
    CardState state;
    CardLineTexts texts;
  };
  // Prices are in kobo, 100 to the naira, so 150000 reads 1,500.00. A paid card drops the price
  // text even though the price is still set. The family of one shows no size, and an unknown kind
  // such as "gold" is printed as it stands.
  const std::vector<Case> cases = {
      {card("personal", true, 150000, 0), {"Personal card", true, std::nullopt, std::nullopt}},
      {card("personal", false, 150000, 0),
       {"Personal card", false, "\u20A61,500.00 to pay at the cashier", std::nullopt}},
      {card("family", true, 0, 1), {"Family card, head of the family", true, std::nullopt, std::nullopt}},
      {card("family_member", true, 0, 4), {"Family member", true, std::nullopt, "Family of 4"}},
      {card("replacement", true, 0, 0), {"Replacement card", true, std::nullopt, std::nullopt}},
      {card("gold", true, 0, 0), {"gold", true, std::nullopt, std::nullopt}},
  };
  for (const Case& c : cases) EXPECT_EQ(cardLineTexts(c.state), c.texts) << c.state.card.kind;
}

TEST(ProfileRules, WhatTheActionsAnnounce) {
  // The amount announced is price times quantity: 250000 kobo * 2 = 500000 kobo, shown as 5,000.00
  // naira.
  EXPECT_EQ(chargeRaisedText(RaisedCharge{"C", 250000, 2, {}}), "Charge raised: \u20A65,000.00. It waits at the cashier.");
  EXPECT_EQ(visitOpenedText(OpenedVisit{"V", "E", "OPD-T-000012", false, {}}), "Visit opened. Ticket OPD-T-000012.");
  EXPECT_EQ(visitOpenedText(OpenedVisit{"V", "E", "OPD-T-000012", true, {}}),
            "Visit opened. Ticket OPD-T-000012 (provisional: no ticket block on this device yet).");
}

TEST(ProfileRules, MoreMenuByPermissionAndMergeState) {
  struct Case {
    std::set<std::string> keys;
    bool hasCard;
    bool merged;
    std::vector<std::string> entries;
  };
  // The card entry is present in every row, even with no keys. The merge key gives either merge or
  // unmerge, depending on the state. Replacing a card takes the register key, an existing card and
  // an unmerged record; the last two rows differ just in the merged flag.
  const std::vector<Case> cases = {
      {{}, true, false, {"card"}},
      {{"patients.merge"}, false, false, {"merge", "card"}},
      {{"patients.merge"}, false, true, {"unmerge", "card"}},
      {{"patients.register"}, true, false, {"card", "replaceCard"}},
      {{"patients.register"}, false, false, {"card"}},
      {{"patients.register", "patients.merge"}, true, true, {"unmerge", "card"}},
      {{"patients.register", "patients.merge"}, true, false, {"merge", "card", "replaceCard"}},
  };
  for (const Case& c : cases) EXPECT_EQ(moreEntries(holding(c.keys), c.hasCard, c.merged), c.entries);
}

TEST(ProfileRules, IdentifierRows) {
  PatientRecord r;
  r.patient.hmoEnrolleeNumber = "HMO-77";
  // Captures the record by reference and rebuilds the rows on each call, so every change made to r
  // below is seen by the next check. "<missing>" tells an absent row apart from one with empty
  // text, which "Registered" legitimately has.
  const auto value = [&](const std::string& label) {
    for (const auto& [l, v] : identifierRows(r)) {
      if (l == label) return v;
    }
    return std::string("<missing>");
  };
  EXPECT_EQ(value("HMO"), "HMO-77");
  // The scheme by its name where it is known, else by its id.
  r.patient.hmoSchemeId = "01SCHEME";
  EXPECT_EQ(value("HMO"), "01SCHEME \u00B7 HMO-77");
  // The lookup may return nullopt for an unknown scheme, and the id is then the text to fall back
  // on.
  const auto named = [](const std::string& id) -> std::optional<std::string> {
    return id == "01SCHEME" ? std::optional<std::string>("AXA Mansard") : std::nullopt;
  };
  for (const auto& [l, v] : identifierRows(r, named)) {
    if (l == "HMO") {
      EXPECT_EQ(v, "AXA Mansard \u00B7 HMO-77");
    }
  }
  r.patient.hmoSchemeId.reset();
  EXPECT_EQ(value("NIN"), "Not given");
  EXPECT_EQ(value("Previous number"), "None");
  EXPECT_EQ(value("Consent"), "Not recorded");
  EXPECT_EQ(value("Registered"), "");
  r.patient.hmoEnrolleeNumber.reset();
  // A scheme without an enrollee number counts as not given; the number alone, as at the start of
  // this test, is enough.
  r.patient.hmoSchemeId = "AXA";
  EXPECT_EQ(value("HMO"), "Not given");
  // Consent that was asked for and declined reads as three times "no", which must stay distinct
  // from the "Not recorded" shown when no consent is held.
  r.consent = PatientConsent{"P", false, false, false, ""};
  EXPECT_EQ(value("Consent"), "Records: no \u00B7 Communications: no \u00B7 Claims sharing: no");
}

TEST(ProfileRules, EditChangesHoldEveryKeyInOrder) {
  PatientRecord r;
  r.patient.surname = "Eze";
  r.patient.otherNames = "Ada";
  r.patient.dateOfBirth = "1990-05-01";
  r.patient.sex = "female";
  r.patient.phone = "+2348031234567";
  r.patient.address = "4 Marina";
  r.patient.bloodGroup = "A1+";
  EditValues v = editValuesOf(r);
  EXPECT_EQ(v.texts["phone"], "0803 123 4567");
  v.texts["date_of_birth"] = " 1990-05-02 ";
  v.texts["occupation"] = " Trader ";
  // An address by itself does not make a next of kin, so the change set holds null for it until
  // another of the contact's fields is filled in.
  v.texts["nok_address"] = "Only an address";
  Json changes = editChanges(v);
  std::vector<std::string> keys;
  for (const auto& [k, _] : changes.items()) keys.push_back(k);
  // Compares order as well as membership, untouched fields included. A field added to kEditFields
  // has to be written by editChanges at the same position.
  EXPECT_EQ(keys, std::vector<std::string>(std::begin(kEditFields), std::end(kEditFields)));
  EXPECT_EQ(changes["date_of_birth"], "1990-05-02");
  // The occupation keeps its surrounding spaces while the date just above is trimmed, so trimming
  // is not applied to all fields alike.
  EXPECT_EQ(changes["occupation"], " Trader ");
  EXPECT_EQ(changes["blood_group"], "A1+");
  EXPECT_TRUE(changes["genotype"].is_null());
  EXPECT_TRUE(changes["next_of_kin"].is_null());
  v.texts["nok_relationship"] = "Sister";
  // The relationship is enough to send the contact. All four parts are then present, with empty
  // strings for the blanks rather than missing keys.
  EXPECT_EQ(editChanges(v)["next_of_kin"],
            (Json{{"name", ""}, {"relationship", "Sister"}, {"phone", ""}, {"address", "Only an address"}}));
  // A stored value outside the list is appended, so opening the form does not lose it; one already
  // listed is not added twice.
  EXPECT_EQ(choiceOptions({"A+", "O+"}, std::string("A1+")), (std::vector<std::string>{"A+", "O+", "A1+"}));
  EXPECT_EQ(choiceOptions({"A+", "O+"}, std::string("O+")), (std::vector<std::string>{"A+", "O+"}));
}

TEST(ProfileRules, MergeCandidatesLeaveOutThisRecordAndMergedOnes) {
  const auto p = [](std::string id, std::string status) {
    PatientSummary s;
    s.patientId = std::move(id);
    s.status = std::move(status);
    return s;
  };
  // "ME" is active, so its absence shows the exclusion by id, and "M" shows the exclusion by
  // status. The rest keep their order.
  std::vector<PatientSummary> kept = mergeCandidates({p("A", "active"), p("ME", "active"), p("M", "merged"), p("B", "active")}, "ME");
  std::vector<std::string> ids;
  for (const PatientSummary& s : kept) ids.push_back(s.patientId);
  EXPECT_EQ(ids, (std::vector<std::string>{"A", "B"}));
}


// The defaults describe an ordinary request, neither critical, released nor acknowledged, so a
// case names just what makes it special.
LabRequestItem labItem(const std::string& id, const std::string& requestedAt, bool critical = false,
                       std::optional<std::string> releasedAt = std::nullopt,
                       std::optional<std::string> ackAt = std::nullopt) {
  LabRequestItem item;
  item.request.requestId = id;
  item.request.requestedAt = requestedAt;
  item.request.critical = critical;
  item.request.releasedAt = std::move(releasedAt);
  item.request.criticalAckAt = std::move(ackAt);
  return item;
}

std::vector<std::string> idsOf(const std::vector<LabRequestItem>& items) {
  std::vector<std::string> out;
  for (const LabRequestItem& i : items) out.push_back(i.request.requestId);
  return out;
}

TEST(ProfileRules, CardsWaitingForAcknowledgementComeFirstThenTheNewest) {
  const std::string older = "2026-12-01T08:00:00.000Z", mid = "2026-12-02T08:00:00.000Z",
                    newer = "2026-12-03T08:00:00.000Z";
  const std::string released = "2026-12-01T09:00:00.000Z", acked = "2026-12-01T10:00:00.000Z",
                    releasedAgain = "2026-12-04T09:00:00.000Z";
  struct Case {
    const char* name;
    LabRequestItem critical;
    std::vector<std::string> order;
  };
  // A is the oldest of the three, so by date alone it would come last, as in the second case. It
  // leads when its critical release is later than its acknowledgement: the third case was
  // acknowledged on 1 December and released on the 4th, so the old acknowledgement no longer
  // counts.
  const std::vector<Case> cases = {
      {"waiting", labItem("A", older, true, released), {"A", "C", "B"}},
      {"acknowledged", labItem("A", older, true, released, acked), {"C", "B", "A"}},
      // The record keeps the last acknowledgement: a later critical release waits again.
      {"released again after it", labItem("A", older, true, releasedAgain, acked), {"A", "C", "B"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(idsOf(cardOrder(std::vector<LabRequestItem>{c.critical, labItem("B", mid), labItem("C", newer)})),
              c.order);
  }
  // Each refusal below changes one condition from the accepted call, so all three are shown to be
  // needed.
  const Allows acknowledger = holding({"laboratory.result.critical_ack"});
  EXPECT_TRUE(offerAcknowledge(true, true, acknowledger));
  EXPECT_FALSE(offerAcknowledge(true, true, holding({"laboratory.worklist.view"})));
  EXPECT_FALSE(offerAcknowledge(true, false, acknowledger));
  EXPECT_FALSE(offerAcknowledge(false, true, acknowledger));
}

PregnancyItem pregnancy(const std::string& status, const std::string& edd = "2027-03-01") {
  PregnancyItem item;
  // The id derives from the status, so two items of the same status share an id.
  item.pregnancy.pregnancyId = "P-" + status;
  item.pregnancy.status = status;
  item.pregnancy.edd = edd;
  item.pregnancy.gravida = 3;
  item.pregnancy.para = 1;
  return item;
}

TEST(ProfileRules, PregnancyRowsAndTheBookingOffer) {
  const Allows midwife = holding({"wards.maternal.record"});
  EXPECT_TRUE(offerBookPregnancy("female", midwife, {}));
  // The closed pregnancy comes first to show that the whole list is searched: one that is not
  // closed is enough to withhold the offer. A delivered one blocks it too, as the next check
  // shows.
  EXPECT_FALSE(offerBookPregnancy("female", midwife, {pregnancy("closed"), pregnancy("open")}));
  EXPECT_FALSE(offerBookPregnancy("female", midwife, {pregnancy("delivered")}));
  EXPECT_TRUE(offerBookPregnancy("female", midwife, {pregnancy("closed")}));
  EXPECT_FALSE(offerBookPregnancy("male", midwife, {}));
  EXPECT_FALSE(offerBookPregnancy("female", holding({}), {}));

  PregnancyItem weeks = pregnancy("open");
  weeks.gestationWeeks = 24;
  PregnancyItem delivered = pregnancy("delivered");
  const std::string at = "2026-12-10T14:05:00.000Z";
  delivered.pregnancy.deliveredAt = at;
  PregnancyItem lost = pregnancy("closed");
  lost.pregnancy.closeReason = "lost_to_follow_up";
  PregnancyItem unlisted = pregnancy("closed");
  unlisted.pregnancy.closeReason = "moved";
  // Expected dates go through the same formatters as the titles, so the rows pin the wording and
  // not one rendering of the date. An absent date or reason leaves its place empty, and the
  // unlisted reason "moved" gives the same title as no reason.
  const std::vector<std::pair<PregnancyItem, std::string>> titles = {
      {pregnancy("open", ""), "Due "},
      {weeks, "Due " + formatDateOnly("2027-03-01") + ", 24 weeks"},
      {delivered, "Delivered " + storedTime(at, formatShortDate) + ", " + storedTime(at, formatClock) +
                      ", in postnatal care"},
      {pregnancy("delivered"), "Delivered , in postnatal care"},
      {pregnancy("closed"), "Due " + formatDateOnly("2027-03-01") + "; closed, "},
      {lost, "Due " + formatDateOnly("2027-03-01") + "; closed, lost to follow-up"},
      {unlisted, "Due " + formatDateOnly("2027-03-01") + "; closed, "},
  };
  for (const auto& [item, title] : titles) EXPECT_EQ(pregnancyTitle(item), title);

  PregnancyItem risky = pregnancy("open");
  EXPECT_EQ(pregnancySubtitle(risky), "G3 P1");
  // The risks are joined into one phrase with a capital on the first alone, hence "Diabetes,
  // fibroids".
  risky.risks = {"diabetes", "fibroids"};
  risky.missedContact = true;
  EXPECT_EQ(pregnancySubtitle(risky), "G3 P1 \u00B7 risks: Diabetes, fibroids \u00B7 missed her contact");

  Patient nameless;
  nameless.otherNames = "Ada";
  // The booking name stays empty without a surname, while the message name joins the parts
  // regardless and so begins with the comma.
  EXPECT_EQ(bookingName(nameless), "");
  EXPECT_EQ(messageName(nameless), ", Ada");
  nameless.surname = "Okafor";
  EXPECT_EQ(bookingName(nameless), "Okafor, Ada");
}

ScheduledDose dose(const std::string& code, DoseStatus status) {
  ScheduleItem item;
  item.vaccineCode = code;
  ScheduledDose d;
  d.item = item;
  d.status = status;
  return d;
}

TEST(ProfileRules, TheImmunisationLine) {
  EXPECT_EQ(immunisationLine(std::nullopt), std::nullopt);
  ImmunisationCard card;
  // A card with no doses at all gives no line, just like having no card.
  EXPECT_EQ(immunisationLine(card), std::nullopt);
  card.otherDoses.resize(1);
  EXPECT_EQ(immunisationLine(card), (ImmunisationLine{"1 doses given", false}));
  // Three given is the one other dose from above plus BCG and OPV0. The upcoming MCV1 appears
  // nowhere in the line. The flag, false before, turns true now that there are overdue doses.
  card.doses = {dose("BCG", DoseStatus::given),  dose("OPV0", DoseStatus::given), dose("PENTA1", DoseStatus::overdue),
                dose("PCV1", DoseStatus::overdue), dose("ROTA1", DoseStatus::due),  dose("MCV1", DoseStatus::upcoming)};
  EXPECT_EQ(immunisationLine(card),
            (ImmunisationLine{"3 doses given \u00B7 2 overdue: PENTA1, PCV1 \u00B7 1 due: ROTA1", true}));
}

TEST(ProfileRules, AdmissionAndDocumentLines) {
  AdmissionItem item;
  item.admission.admissionNumber = "ADM-000007";
  const std::string in = "2026-12-01T09:30:00.000Z", out = "2026-12-05T11:00:00.000Z";
  item.admission.admittedAt = in;
  item.admission.reason = "Severe malaria";
  item.nightsCharged = 4;
  // With neither ward nor bed known, the generic words stand in for both names.
  EXPECT_EQ(admissionTitle(item), "Ward, bed \u00B7 ADM-000007");
  item.ward.emplace().name = "Male Ward";
  item.bed.emplace().label = "Bed 3";
  EXPECT_EQ(admissionTitle(item), "Male Ward, Bed 3 \u00B7 ADM-000007");
  const std::string admitted = "admitted " + storedTime(in, formatShortDate) + ", " + storedTime(in, formatClock);
  const std::string left = storedTime(out, formatShortDate) + ", " + storedTime(out, formatClock);
  // Four nights are shown before any discharge is set, so the figure comes from nightsCharged and
  // not from the two dates.
  EXPECT_EQ(admissionSubtitle(item), admitted + " \u00B7 Severe malaria \u00B7 on the ward now \u00B7 4 nights");
  item.admission.dischargedAt = out;
  // Died and home have labels of their own; another outcome, or none, reads "discharged". The
  // cleared reason must vanish together with its separator.
  for (const auto& [outcome, label] : std::vector<std::pair<std::optional<std::string>, std::string>>{
           {"died", "Died"}, {"home", "Discharged home"}, {"transfer", "discharged"}, {std::nullopt, "discharged"}}) {
    item.admission.outcome = outcome;
    item.admission.reason.clear();
    EXPECT_EQ(admissionSubtitle(item), admitted + " \u00B7 " + label + " " + left + " \u00B7 4 nights");
  }

  for (const auto& [kind, label] : std::vector<std::pair<std::string, std::string>>{
           {"consent", "Consent form"}, {"referral_in", "Referral letter"}, {"external_result", "External result"},
           {"id_copy", "ID copy"}, {"other", "Document"}}) {
    EXPECT_EQ(documentKind(kind), label);
  }
  PatientDocument d;
  d.title = "Letter from General Hospital";
  d.kind = "referral_in";
  EXPECT_EQ(documentLine(d), "Letter from General Hospital \u00B7 Referral letter");
  ProfileGates record;
  // Set by hand rather than through profileGates, so the record gate alone is open and the checks
  // below do not depend on which key would open it. Attaching also takes the note writing key and
  // a false third argument.
  record.canSeeRecord = true;
  const Allows writer = holding({"consulting.note.write"});
  EXPECT_TRUE(offerAttachDocument(record, writer, false));
  EXPECT_FALSE(offerAttachDocument(record, writer, true));
  EXPECT_FALSE(offerAttachDocument(record, holding({}), false));
  EXPECT_FALSE(offerAttachDocument(ProfileGates{}, writer, false));
}

}  // namespace
}  // namespace morvanta
