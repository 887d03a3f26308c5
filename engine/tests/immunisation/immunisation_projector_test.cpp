// The immunisation events folded into their tables as another device wrote
// them: one row per event under the id it carries, every column from the
// payload or its fallback; and the same tables whatever order they came in.
#include <gtest/gtest.h>

#include <cstdint>

#include "immunisation_kit.h"
#include "receiving_device.h"

namespace morvanta {
namespace {

using test::kImmunisationTables;
using test::ReceivingDevice;

// The record time given to the events of the fold cases. Where a payload carries no time of its
// own, this exact text is expected in given_at, withheld_at, measured_at and the like, and its
// day, 2026-03-04, as the session date of an issue that names none.
const std::string kAt = "2026-03-04T10:00:00.000Z";

// The row's columns joined by "|", nulls as "<null>"; "(none)" without one.
std::string rowOf(Database& db, const std::string& table, const std::string& key) {
  // A table name cannot be bound as a parameter, so it is joined into the text. The first row of
  // table_info describes the first declared column, and its field 1 is that column's name, so the
  // lookup relies on each table declaring its id first.
  Statement info = db.prepareOnce("PRAGMA table_info(" + table + ")");
  info.step();
  Statement s = db.prepareOnce("SELECT * FROM " + table + " WHERE " + info.text(1) + " = ?");
  s.bind(1, key);
  if (!s.step()) return "(none)";
  std::string out;
  // The bar follows each column, the last included, so expected rows end in one. An empty text
  // shows as nothing between two bars, which keeps it apart from a null: "||" against "|<null>|".
  for (int i = 0; i < s.columnCount(); ++i) out += (s.isNull(i) ? "<null>" : s.text(i)) + "|";
  return out;
}

// The event as a log no signer checked may hold it (a fraction, a number
// past 64 bits), applied as a received batch; the refusals.
std::vector<ProjectionRefusal> applyForeign(ReceivingDevice& d, const EventEnvelope& signedOne, const Json& payload) {
  // Swapping the payload after signing leaves the event id, aggregate, actor and time as they
  // were, so a fallback seen in a row must come from the envelope. The signature no longer covers
  // the payload, which is why the event goes straight to the runner and not through receive.
  Json j = signedOne.toJson();
  j["payload"] = payload;
  std::vector<ProjectionRefusal> refusals;
  // The batch runs inside one transaction, and refusals come back as a result, so the list is
  // declared outside the lambda to outlive it.
  d.engine.db->transaction([&] { refusals = d.engine.runner->applyReceived({EventEnvelope::fromJson(j)}); });
  return refusals;
}

// One payload and the row it must fold to. A case expecting "refused" needs its key spelled out,
// because the check for a missing row looks up the key as it stands, without putting the event's
// id in place of an empty one.
struct FoldCase {
  std::string label;
  std::string type;
  Json payload;
  std::string table;
  std::string key;       // "" for the event's own id
  std::string expected;  // "<event>" stands for the event id; "refused" when the fold refuses it
};

// The cases share one device and their rows stay, so each needs an id of its own in its table; a
// repeated one would overwrite an earlier row or find it where none is expected.
TEST(ImmunisationProjectorTest, EachEventIsOneRowWithItsFallbacks) {
  ReceivingDevice d;
  // The second element is a bare text, and it is expected back in the stored list beside the real
  // line. The keys of the first are expected in the order written here, since the lines are
  // compared as JSON text.
  const Json issueLines = Json::array({{{"batch_id", "B-1"}, {"drug_id", "DR-BCG"}, {"batch_number", "L1"},
                                        {"expires_on", "2026-12-31"}, {"quantity", 20}},
                                       "not a line"});
  const auto withQuantity = [](Json q) {
    return Json{{"issue_id", "VI-Q"}, {"store_id", "ST-1"}, {"lines", Json::array({{{"batch_id", "B-1"},
                                                                                     {"quantity", std::move(q)}}})}};
  };
  // In D-2 the missing patient becomes the aggregate P-AGG, the number 7 is no item id and gives
  // null, the empty note gives null, yet a site of two blanks is kept because it is not empty. Ids
  // fall back differently by type: a dose or a return takes the event's id, an issue the
  // aggregate's. Kinds of wrong value differ too: a text for oedema is dropped to null, while a
  // text for a weight refuses the event.
  const std::vector<FoldCase> cases = {
      {"a dose with every key", "immunisation.dose_given", test::dose("D-1", "P-1", "BCG", "BCG", "2026-03-04T09:00:00.000Z"),
       "immunisation_doses", "D-1",
       "D-1|P-1|BCG|BCG|BCG|BCG|2026-03-04T09:00:00.000Z|<null>|<null>|<null>|<null>|<null>|oral|<null>|<null>|<null>|"
       "<null>|<null>|U-NURSE|"},
      {"empty texts: a nullable one is null, a required one empty", "immunisation.dose_given",
       {{"dose_id", "D-2"}, {"vaccine_code", ""}, {"note", ""}, {"site", "  "}, {"item_id", 7}},
       "immunisation_doses", "D-2",
       "D-2|P-AGG|<null>||||" + kAt + "|<null>|<null>|<null>|<null>|<null>||  |<null>|<null>|<null>|<null>|U-NURSE|"},
      {"a dose without its id takes the event's", "immunisation.dose_given", {{"patient_id", "P-1"}},
       "immunisation_doses", "", "<event>|P-1|<null>||||" + kAt +
                                     "|<null>|<null>|<null>|<null>|<null>||<null>|<null>|<null>|<null>|<null>|U-NURSE|"},
      {"a withholding without a reason is \"other\"", "immunisation.dose_withheld",
       {{"withheld_id", "W-1"}, {"patient_id", "P-1"}, {"item_id", "BCG"}, {"vaccine_code", "BCG"}},
       "doses_withheld", "W-1", "W-1|P-1|BCG|BCG|other|<null>|U-NURSE|" + kAt + "|"},
      {"a measure cut toward zero, oedema false", "immunisation.growth_measured",
       {{"measurement_id", "G-1"}, {"weight_g", 7400.9}, {"oedema", false}, {"length_position", "lying"}},
       "growth_measurements", "G-1", "G-1|P-AGG|" + kAt + "|7400|<null>|lying|<null>|<null>|0|<null>|U-NURSE|"},
      {"oedema of 1 is not said", "immunisation.growth_measured", {{"measurement_id", "G-2"}, {"oedema", 1}},
       "growth_measurements", "G-2", "G-2|P-AGG|" + kAt + "|<null>|<null>|<null>|<null>|<null>|<null>|<null>|U-NURSE|"},
      {"oedema of \"yes\" is not said", "immunisation.growth_measured", {{"measurement_id", "G-3"}, {"oedema", "yes"}},
       "growth_measurements", "G-3", "G-3|P-AGG|" + kAt + "|<null>|<null>|<null>|<null>|<null>|<null>|<null>|U-NURSE|"},
      {"a weight given as text", "immunisation.growth_measured", {{"measurement_id", "G-4"}, {"weight_g", "7400"}},
       "growth_measurements", "G-4", "refused"},
      {"an issue's lines kept as they came", "immunisation.vaccine_issued",
       {{"issue_id", "VI-1"}, {"store_id", "ST-1"}, {"session_date", "2026-03-04"}, {"lines", issueLines},
        {"issued_to", "Immunisation clinic"}, {"issued_by", "U-PHARM"}},
       "vaccine_issues", "VI-1",
       "VI-1|ST-1|2026-03-04|[{\"batch_id\":\"B-1\",\"drug_id\":\"DR-BCG\",\"batch_number\":\"L1\",\"expires_on\":"
       "\"2026-12-31\",\"quantity\":20},\"not a line\"]|Immunisation clinic|U-PHARM|" + kAt + "|"},
      {"an issue without a day or a list of lines", "immunisation.vaccine_issued", {{"lines", {{"batch_id", "B-1"}}}},
       "vaccine_issues", "P-AGG", "P-AGG||2026-03-04|[]||U-NURSE|" + kAt + "|"},
      {"a return before its issue, without its id, lines a text", "immunisation.vaccine_returned",
       {{"issue_id", "VI-LATER"}, {"lines", "B-1 x 2"}, {"note", "Clinic closed early"}}, "vaccine_returns", "",
       "<event>|VI-LATER||[]|Clinic closed early|U-NURSE|" + kAt + "|"},
      {"a line at the bound", "immunisation.vaccine_issued", withQuantity(1'000'000'000), "vaccine_issues", "VI-Q",
       "VI-Q|ST-1|2026-03-04|[{\"batch_id\":\"B-1\",\"quantity\":1000000000}]||U-NURSE|" + kAt + "|"},
      // The session's readers could not decode these lines: kept, they would stop every read of the sessions.
      {"a line whose batch id is a number", "immunisation.vaccine_issued",
       {{"issue_id", "VI-B"}, {"lines", Json::array({{{"batch_id", 5}, {"quantity", 1}}})}}, "vaccine_issues", "VI-B",
       "refused"},
      {"a line without a batch id", "immunisation.vaccine_returned",
       {{"return_id", "VR-B"}, {"lines", Json::array({{{"quantity", 1}}})}}, "vaccine_returns", "VR-B", "refused"},
  };
  for (const FoldCase& c : cases) {
    // The envelope is signed over an empty payload, because some of the case payloads could not be
    // signed; the real one is put in by applyForeign.
    const EventEnvelope e = d.event(c.type, "P-AGG", Json::object(), kAt);
    const std::vector<ProjectionRefusal> refusals = applyForeign(d, e, c.payload);
    std::string expected = c.expected;
    // The event id exists once the event is made, so the placeholder is filled in here; 7 is the
    // length of "<event>".
    if (const auto at = expected.find("<event>"); at != std::string::npos) expected.replace(at, 7, e.eventId());
    if (expected == "refused") {
      // A refusal alone is not enough: the row must be absent too, or a refused event would have
      // left a trace in its table.
      EXPECT_FALSE(refusals.empty()) << c.label;
      EXPECT_EQ(rowOf(*d.engine.db, c.table, c.key), "(none)") << c.label;
    } else {
      // No projector may refuse, the pharmacy's included, since the runner hands it the same
      // vaccine lines.
      EXPECT_TRUE(refusals.empty()) << c.label;
      EXPECT_EQ(rowOf(*d.engine.db, c.table, c.key.empty() ? e.eventId() : c.key), expected) << c.label;
    }
  }
}

// A session's balance sums its lines, and the pharmacy moves stock by the
// same lines: a quantity either would not take is refused by both.
TEST(ImmunisationProjectorTest, LineQuantitiesOutOfBoundsAreRefusedAsThePharmacyRefusesThem) {
  ReceivingDevice d;
  // The bound itself, 1,000,000,000, is accepted in the fold cases, so the first value here is the
  // smallest that is too large. 2^63 is one more than a signed 64-bit integer holds, and so is
  // built as unsigned.
  const std::vector<std::pair<std::string, Json>> refused = {
      {"one above the bound", Json(1'000'000'001)},
      {"2^63", Json(std::uint64_t{1} << 63)},
      {"a text", Json("3")},
  };
  for (const auto& [label, quantity] : refused) {
    for (const char* type : {"immunisation.vaccine_issued", "immunisation.vaccine_returned"}) {
      // The payload below carries both an issue_id and a return_id, so one text serves both event
      // types.
      const EventEnvelope e = d.event(type, "VI-9", Json::object(), kAt);
      std::set<std::string> refusers;
      for (const ProjectionRefusal& r :
           applyForeign(d, e,
                        {{"issue_id", "VI-9"}, {"return_id", "VR-9"}, {"store_id", "ST-1"},
                         {"lines", Json::array({{{"batch_id", "B-1"}, {"quantity", quantity}}})}})) {
        refusers.insert(r.projector);
      }
      // Comparing the whole set demands both names and no third, so neither side can take a line
      // that the other turned away.
      EXPECT_EQ(refusers, (std::set<std::string>{"immunisation", "pharmacy"})) << label << " " << type;
    }
  }
  // Bare headings mean no rows: none of the six refused events, three quantities by two types, was
  // stored even in part.
  EXPECT_EQ(d.dump({"vaccine_issues", "vaccine_returns"}), "[vaccine_issues]\n[vaccine_returns]\n");
}

TEST(ImmunisationProjectorTest, ALaterEventWithTheSameIdOverwritesTheWholeRow) {
  ReceivingDevice d;
  // The dose names its own given_at, so the later stamp on the repeated event has nothing in this
  // row to move, and the dump must match exactly.
  Json first = test::dose("D-1", "P-1", "BCG", "BCG", "2026-03-04T09:00:00.000Z");
  first["note"] = "Left arm";
  const EventEnvelope a = d.event("immunisation.dose_given", "P-1", first, kAt);
  d.receive({a});
  const std::string once = d.dump({"immunisation_doses"});
  d.receive({ReceivingDevice::stamped(a, "2026-03-04T10:00:01.000Z")});
  EXPECT_EQ(d.dump({"immunisation_doses"}), once) << "the same event again";
  // This payload has a null note where the first had "Left arm". The null expected below shows
  // that the row is replaced as a whole and not merged column by column.
  Json second = test::dose("D-1", "P-1", "OPV0", "OPV", "2026-03-04T09:30:00.000Z");
  d.receive({d.event("immunisation.dose_given", "P-1", second, "2026-03-04T10:05:00.000Z")});
  EXPECT_EQ(rowOf(*d.engine.db, "immunisation_doses", "D-1"),
            "D-1|P-1|OPV0|OPV|OPV|OPV|2026-03-04T09:30:00.000Z|<null>|<null>|<null>|<null>|<null>|oral|<null>|<null>|"
            "<null>|<null>|<null>|U-NURSE|");
}

TEST(ImmunisationProjectorTest, TheTablesComeOutTheSameInEveryOrder) {
  ReceivingDevice d;
  // One event for each of five tables, with the return listed ahead of the issue it belongs to
  // although it was recorded eight hours later. No fold may therefore depend on another event's
  // row being there already.
  const std::vector<EventEnvelope> events = {
      d.event("immunisation.vaccine_returned", "VI-1",
              {{"return_id", "VR-1"}, {"issue_id", "VI-1"}, {"store_id", "ST-1"},
               {"lines", Json::array({{{"batch_id", "B-1"}, {"quantity", 3}}})}, {"note", nullptr},
               {"returned_by", "U-PHARM"}},
              "2026-03-04T16:00:00.000Z"),
      d.event("immunisation.vaccine_issued", "VI-1",
              {{"issue_id", "VI-1"}, {"store_id", "ST-1"},
               {"lines", Json::array({{{"batch_id", "B-1"}, {"quantity", 10}}})}, {"issued_to", "Immunisation clinic"}},
              "2026-03-04T08:00:00.000Z"),
      d.event("immunisation.dose_given", "P-1", test::dose("D-1", "P-1", "BCG", "BCG", "2026-03-04T09:00:00.000Z"),
              "2026-03-04T09:00:01.000Z"),
      d.event("immunisation.dose_withheld", "P-2",
              {{"withheld_id", "W-1"}, {"patient_id", "P-2"}, {"item_id", "BCG"}, {"vaccine_code", "BCG"},
               {"reason", "unwell"}},
              "2026-03-04T09:10:00.000Z"),
      d.event("immunisation.growth_measured", "P-1",
              {{"measurement_id", "G-1"}, {"patient_id", "P-1"}, {"weight_g", 3400}, {"length_mm", 500},
               {"length_position", "lying"}, {"head_mm", 340}, {"oedema", false}},
              "2026-03-04T09:05:00.000Z"),
  };
  test::expectSameInEveryOrder(d.replay({"immunisation"}), events, kImmunisationTables);
  // A server time moves every time of record it stands for.
  d.receive(ReceivingDevice::stampedLater(events, std::chrono::minutes(3)));
  // Neither payload carries a time, so both rows take the event's, now three minutes on: 09:10
  // becomes 09:13 here, and 09:05 becomes 09:08 for the measurement.
  EXPECT_EQ(rowOf(*d.engine.db, "doses_withheld", "W-1"), "W-1|P-2|BCG|BCG|unwell|<null>|U-NURSE|2026-03-04T09:13:00.000Z|");
  EXPECT_EQ(rowOf(*d.engine.db, "growth_measurements", "G-1"),
            "G-1|P-1|2026-03-04T09:08:00.000Z|3400|500|lying|<null>|340|0|<null>|U-NURSE|");
}

TEST(ImmunisationProjectorTest, TheTablesKeepTheirShape) {
  ReceivingDevice d;
  for (const char* table : {"vaccine_issues", "vaccine_returns", "immunisation_doses", "doses_withheld",
                            "growth_measurements"}) {
    // Field 4 of table_info is the column's default, null when there is none. Without defaults, a
    // required column left out of an insert fails loudly instead of being filled in by the
    // database.
    Statement info = d.engine.db->prepareOnce(std::string("PRAGMA table_info(") + table + ")");
    while (info.step()) EXPECT_TRUE(info.isNull(4)) << table << "." << info.text(1) << " has a default";
  }
  // The columns left out here may be null, as the row of G-2 shows, so it is the 2 that the table
  // rejects: oedema is 0, 1 or null.
  EXPECT_THROW(d.engine.db->exec("INSERT INTO growth_measurements (measurement_id, patient_id, measured_at, oedema, "
                                 "measured_by) VALUES ('G-9', 'P-1', 'T', 2, 'U')"),
               ConstraintError);
  // An id alone is not a row. The fold has to write its fallbacks, such as an empty store and "[]"
  // for the lines, because the table will not supply them.
  EXPECT_THROW(d.engine.db->exec("INSERT INTO vaccine_issues (issue_id) VALUES ('VI-9')"), ConstraintError);
}

}  // namespace
}  // namespace morvanta
