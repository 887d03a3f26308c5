/*
 * Exercises the theatre service's stage checklists and anaesthesia records through the refusal
 * text each call gives and the number of events in the store. Each test books one case on a fresh
 * device and runs a table of calls against that same case, so accepted rows build up on it. A
 * refused call must leave the event count as it was, and an accepted one must add exactly one.
 * After its table each test reads one accepted payload in full, then cancels the case to show
 * which refusal comes first.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "theatre_service_kit.h"

namespace morvanta {
namespace {

using test::TheatreDevice;
using test::theatreRefusal;

// Keeps the object's own iteration order, so a comparison with a list fails when a payload key is
// added, dropped or moved.
std::vector<std::string> keysOf(const Json& object) {
  std::vector<std::string> out;
  for (const auto& [key, value] : object.items()) out.push_back(key);
  return out;
}

// Each stage takes only its own items, stands only on a complete stage
// before it, and is refused while any of its items is unticked.
TEST(TheatreChecklist, StagesGoInOrderEachInFull) {
  TheatreDevice d;
  const std::string id = d.book(d.request());
  // The item named by leftOut stays in the map as false instead of being absent: all("pre_op",
  // "site_marked") gives five entries, four of them true.
  const auto all = [](const std::string& stage, const std::string& leftOut = "") {
    std::map<std::string, bool> ticks;
    for (const auto& [key, label] : checklistItems(stage)) ticks[key] = key != leftOut;
    return ticks;
  };
  struct Case {
    std::string stage;
    std::map<std::string, bool> items;
    std::string refusal;
  };
  // Only the refusals for an incomplete stage carry this field message; those for a wrong stage, a
  // foreign item or a wrong order end without it.
  const std::string untickedField = " [items: Tick every item.]";
  // The order of the rows matters, as each accepted one opens the next stage. The first row shows
  // that foreign items are refused before the order of stages is looked at. In the later
  // incomplete sign_in row, an item sent as false and items not sent at all are both listed as
  // still to tick, while the ticked site_marked is not. The last row records pre_op again after
  // sign_out, so a finished stage may be repeated.
  const std::vector<Case> cases = {
      {"sign_in", {{"team_introduced", false}}, "Tick items of the Sign in checklist only."},
      {"sign_off", {{"team_introduced", true}}, "Choose the stage of the checklist."},
      {"", {}, "Choose the stage of the checklist."},
      {"time_out", all("time_out"), "Record the Sign in checklist first."},
      {"sign_in", all("sign_in"), "Record the Before theatre checklist first."},
      {"pre_op", {},
       "Tick every item of the Before theatre checklist before recording it. Still to tick: Consent signed; Nil by "
       "mouth; Investigations reviewed; Blood grouped and available, or not needed; Site marked, or not applicable." +
           untickedField},
      {"pre_op", all("pre_op", "site_marked"),
       "Tick every item of the Before theatre checklist before recording it. Still to tick: Site marked, or not "
       "applicable." + untickedField},
      {"pre_op", all("pre_op"), "(no refusal)"},
      {"sign_in", {{"site_marked", true}, {"identity_confirmed", false}},
       "Tick every item of the Sign in checklist before recording it. Still to tick: Identity, site, procedure and "
       "consent confirmed with the patient; Anaesthesia machine and medication check complete; Pulse oximeter on and "
       "working; Known allergy checked; Difficult airway or aspiration risk assessed; Risk of blood loss over 500 ml "
       "assessed." + untickedField},
      {"sign_out", all("sign_out"), "Record the Time out checklist first."},
      {"sign_in", all("sign_in"), "(no refusal)"},
      {"time_out", all("time_out"), "(no refusal)"},
      {"sign_out", all("sign_out"), "(no refusal)"},
      {"pre_op", all("pre_op"), "(no refusal)"},
  };
  for (const Case& c : cases) {
    // Counted afresh for each row, because accepted rows make the store grow.
    const std::int64_t before = d.m.store->count();
    EXPECT_EQ(theatreRefusal([&] { d.theatre.recordChecklist(id, test::kScrubNurse, c.items, std::nullopt, c.stage); }),
              c.refusal)
        << c.stage;
    EXPECT_EQ(d.m.store->count(), before + (c.refusal == "(no refusal)" ? 1 : 0)) << c.stage;
  }
  // Every item of the stage in its order.
  const EventEnvelope e =
      d.theatre.recordChecklist(id, test::kScrubNurse, all("sign_in"), std::string("  " + std::string(600, 'n') + " "),
                                "sign_in");
  const Json p = e.payload();
  EXPECT_EQ(keysOf(p), (std::vector<std::string>{"checklist_id", "case_id", "stage", "items", "note", "recorded_by"}));
  // The ticks went in as a std::map, which would put airway_risk first; this order therefore comes
  // from the stage's own list of items.
  EXPECT_EQ(p["items"].dump(),
            R"({"identity_confirmed":true,"site_marked":true,"anaesthesia_check":true,"pulse_oximeter":true,)"
            R"("allergy_known":true,"airway_risk":true,"blood_loss_risk":true})");
  // The note is trimmed before it is cut to 500 characters. Cutting first would keep the two
  // leading spaces and leave only 498 letters.
  EXPECT_EQ(p["note"], std::string(500, 'n'));
  EXPECT_EQ(p["recorded_by"], test::kScrubNurse.userId);
  EXPECT_EQ(e.aggregateType(), "theatre_case");
  EXPECT_EQ(e.correlationId(), d.theatreCase(id).visitId);
  // This is the second sign_in record of the case, so the entry for the stage must have moved on
  // to the newer checklist.
  EXPECT_EQ(d.theatre.caseItem(id)->checklists.at("sign_in").checklistId, p["checklist_id"]);
  EXPECT_EQ(d.lastPayload("theatre.checklist_recorded")["note"], p["note"]);

  // No ticks are given, which would also be refused as incomplete; the missing permission is
  // reported first.
  EXPECT_EQ(theatreRefusal([&] { d.theatre.recordChecklist(id, test::kBooker, {}, std::nullopt, "pre_op"); }),
            "Ngozi Obi cannot keep the theatre checklists (theatre.nursing.record).");
  d.theatre.cancel(id, test::kBooker, "Patient unfit");
  // The stage does not exist either, so this shows that the cancelled case is noticed before the
  // stage is checked.
  EXPECT_EQ(theatreRefusal([&] { d.theatre.recordChecklist(id, test::kScrubNurse, {}, std::nullopt, "nowhere"); }),
            "This operation was cancelled: Patient unfit.");
}

// A set of arguments the service accepts as it stands, so that a refusal in the table comes from
// the one change its row makes.
struct Anaesthesia {
  std::vector<AgentEntry> agents = {{parseTime("2026-03-04T09:05:00+01:00"), "Propofol", "200 mg", std::string("IV")}};
  std::optional<std::string> airway = std::string("LMA size 4");
  std::int64_t asa = 2;
  std::optional<std::string> notes = std::nullopt;
  std::string technique = "general";
  // The values after the time are pulse, systolic, diastolic and SpO2, in that order.
  std::vector<VitalSignSet> vitals = {{parseTime("2026-03-04T08:10:00.000Z"), 80, 120, 80, 98}};
};

TEST(TheatreAnaesthesia, EachEntryIsCheckedBeforeTheRecordIsWritten) {
  TheatreDevice d;
  const std::string id = d.book(d.request());
  const Instant t = parseTime("2026-03-04T08:15:00.000Z");
  // Repeats one valid entry n times, so that only the number of entries can cause a refusal.
  const auto agents = [&](std::size_t n) { return std::vector<AgentEntry>(n, {t, "Fentanyl", "50 mcg"}); };
  const auto vitals = [&](std::size_t n) { return std::vector<VitalSignSet>(n, {t, 70}); };
  const std::string outOfRange = "A pulse, pressure or saturation is out of range. Check it. [vitals: Out of range.]";
  struct Case {
    std::string label;
    std::function<void(Anaesthesia&)> change;
    std::string refusal;
  };
  // Rows on both sides of a limit fix where it lies: pulse 250 passes and 251 does not, systolic
  // 300 passes and 301 does not, 40 agents pass and 41 do not. A diastolic is not judged: alone it
  // does not count as a reading, and 500 beside good values goes through. Rows that use push_back
  // put the bad entry after a good one, which shows that the check goes past the first entry.
  const std::vector<Case> cases = {
      {"ASA 0", [](Anaesthesia& a) { a.asa = 0; }, "Give the ASA grade, 1 to 6. [asa: 1 to 6.]"},
      {"ASA 7", [](Anaesthesia& a) { a.asa = 7; }, "Give the ASA grade, 1 to 6. [asa: 1 to 6.]"},
      {"ASA 1", [](Anaesthesia& a) { a.asa = 1; }, "(no refusal)"},
      {"ASA 6", [](Anaesthesia& a) { a.asa = 6; }, "(no refusal)"},
      {"ether", [](Anaesthesia& a) { a.technique = "ether"; }, "Choose the technique. [technique: Choose one.]"},
      {"a blank dose", [&](Anaesthesia& a) { a.agents.push_back({t, "Fentanyl", " "}); },
       "Give each agent its drug and dose. [agents: Drug and dose.]"},
      {"a blank route", [&](Anaesthesia& a) { a.agents = {{t, "Fentanyl", "50 mcg", std::string("  ")}}; },
       "(no refusal)"},
      {"40 agents", [&](Anaesthesia& a) { a.agents = agents(40); }, "(no refusal)"},
      {"41 agents", [&](Anaesthesia& a) { a.agents = agents(41); },
       "Too many entries for one record. Start another record."},
      {"200 vitals", [&](Anaesthesia& a) { a.vitals = vitals(200); }, "(no refusal)"},
      {"201 vitals", [&](Anaesthesia& a) { a.vitals = vitals(201); },
       "Too many entries for one record. Start another record."},
      {"a diastolic alone", [&](Anaesthesia& a) { a.vitals.push_back({t, std::nullopt, std::nullopt, 80}); },
       "Give each set of vitals at least a pulse, a blood pressure or a saturation. [vitals: At least one.]"},
      {"250/300/100 with a diastolic of 500", [&](Anaesthesia& a) { a.vitals = {{t, 250, 300, 500, 100}}; },
       "(no refusal)"},
      {"a saturation alone", [&](Anaesthesia& a) { a.vitals = {{t, std::nullopt, std::nullopt, std::nullopt, 95}}; },
       "(no refusal)"},
      {"pulse 19", [&](Anaesthesia& a) { a.vitals.push_back({t, 19}); }, outOfRange},
      {"systolic 301", [&](Anaesthesia& a) { a.vitals.push_back({t, std::nullopt, 301}); }, outOfRange},
      {"SpO2 29", [&](Anaesthesia& a) { a.vitals.push_back({t, 60, std::nullopt, std::nullopt, 29}); }, outOfRange},
      // The first offending set decides the message.
      {"out of range, then empty",
       [&](Anaesthesia& a) { a.vitals = {{t, 251}, {t, std::nullopt, std::nullopt, 80}}; }, outOfRange},
  };
  for (const Case& c : cases) {
    // Built anew for each row, so one row's change does not reach the next.
    Anaesthesia a;
    c.change(a);
    const std::int64_t before = d.m.store->count();
    EXPECT_EQ(theatreRefusal([&] {
                d.theatre.recordAnaesthesia(id, Actor::system(), a.agents, a.airway, a.asa, a.notes, a.technique,
                                            a.vitals);
              }),
              c.refusal)
        << c.label;
    EXPECT_EQ(d.m.store->count(), before + (c.refusal == "(no refusal)" ? 1 : 0)) << c.label;
  }

  // Ten letters over the 120 that are kept; the space put before it below must be trimmed without
  // using up one of them.
  const std::string drug(130, 'd');
  const EventEnvelope e = d.theatre.recordAnaesthesia(
      id, Actor{"U-THEATRE", "anaesthetist"}, {{parseTime("2026-03-04T09:05:00+01:00"), " " + drug, " 2 mg ", " "}},
      std::string("  "), 3, std::string(" Smooth "), "spinal", {{t, 72, std::nullopt, 60, std::nullopt}});
  const Json p = e.payload();
  EXPECT_EQ(keysOf(p), (std::vector<std::string>{"record_id", "case_id", "anaesthetist_id", "asa_grade", "technique",
                                                 "airway", "agents", "vitals", "notes"}));
  EXPECT_EQ(p["anaesthetist_id"], "U-THEATRE");  // whoever recorded it, not the one booked
  // An airway of spaces is stored as null, as is the blank route below, and not as an empty text.
  EXPECT_EQ(p["airway"], nullptr);
  EXPECT_EQ(p["notes"], "Smooth");
  // The time was given as 09:05 at +01:00 and is written in UTC, hence 08:05.
  EXPECT_EQ(p["agents"].dump(),
            R"([{"at":"2026-03-04T08:05:00.000Z","drug":")" + std::string(120, 'd') + R"(","dose":"2 mg","route":null}])");
  EXPECT_EQ(p["vitals"].dump(),
            R"([{"at":"2026-03-04T08:15:00.000Z","pulse":72,"systolic":null,"diastolic":60,"spo2":null}])");
  // The case view holds the agents as JSON text, equal to the payload's character for character.
  EXPECT_EQ(d.theatre.caseItem(id)->anaesthesiaRecords.back().agents, p["agents"].dump());

  // Only the permission check comes before the case guard.
  Anaesthesia broken;
  // Two faults that would be refused on an open case; neither may show in the messages below,
  // since the permission and the cancellation are looked at first.
  broken.asa = 0;
  broken.technique = "ether";
  const auto record = [&](const Actor& actor) {
    return theatreRefusal([&] {
      d.theatre.recordAnaesthesia(id, actor, broken.agents, broken.airway, broken.asa, broken.notes, broken.technique,
                                  broken.vitals);
    });
  };
  EXPECT_EQ(record(test::kScrubNurse), "Amaka Nwosu cannot write the anaesthesia record (theatre.note.write).");
  d.theatre.cancel(id, test::kBooker, "Patient unfit");
  // The system actor passes the permission check, so this call gets as far as the cancelled case.
  EXPECT_EQ(record(Actor::system()), "This operation was cancelled: Patient unfit.");
}

}  // namespace
}  // namespace morvanta
