// Each patient's dose and growth sets as the projector keeps them: the same
// as the plain working-out over the rows whatever order they come in,
// rebuilt or not, and read back column for column as the table gives them.
#include <gtest/gtest.h>

#include "immunisation/dose_sets.h"
#include "immunisation_kit.h"
#include "receiving_device.h"

namespace morvanta {
namespace {

using test::ReceivingDevice;

std::vector<ImmunisationDose> setOf(Database& db, const std::string& patientId) {
  Statement s = db.prepare("SELECT packed FROM immunisation_dose_sets WHERE patient_id = ?");
  s.bind(1, patientId);
  std::vector<ImmunisationDose> out;
  if (!s.step()) return out;
  const std::string packed = s.text(0);
  std::string_view rest = packed;
  PackedDose fields;
  while (nextPacked(rest, fields)) readPackedDose(out.emplace_back(), fields);
  return out;
}

std::vector<GrowthMeasurement> growthSetOf(Database& db, const std::string& patientId) {
  Statement s = db.prepare("SELECT packed FROM immunisation_growth_sets WHERE patient_id = ?");
  s.bind(1, patientId);
  std::vector<GrowthMeasurement> out;
  if (!s.step()) return out;
  const std::string packed = s.text(0);
  std::string_view rest = packed;
  PackedGrowth fields;
  while (nextPacked(rest, fields)) readPackedGrowth(out.emplace_back(), fields);
  return out;
}

std::vector<std::string> growthOf(Database& db, const std::string& patientId) {
  std::vector<std::string> out;
  for (const GrowthMeasurement& g : growthSetOf(db, patientId)) out.push_back(g.measurementId);
  return out;
}

std::vector<std::string> idsOf(const std::vector<ImmunisationDose>& doses) {
  std::vector<std::string> out;
  for (const ImmunisationDose& d : doses) out.push_back(d.doseId);
  return out;
}

// Doses given in any order, one earlier than one before it, two at the same
// time, one by its code alone and one in a pregnancy; then a dose moved to
// another patient by a later report, and a patient whose only dose moves
// away.
TEST(DoseSetsTest, KeptSetsAreThePlainWorkingOutInEveryOrder) {
  ReceivingDevice d;
  const auto given = [&](const std::string& id, const std::string& patient, const Json& item, const std::string& code,
                         const std::string& at, const std::string& recorded, const Json& pregnancy = nullptr) {
    return d.event("immunisation.dose_given", patient, test::dose(id, patient, item, code, at, pregnancy), recorded);
  };
  const std::vector<EventEnvelope> events = {
      given("D-1", "P-1", "BCG", "BCG", "2026-03-04T09:00:00.000Z", "2026-03-04T09:00:01.000Z"),
      given("D-2", "P-1", "OPV0", "OPV", "2026-03-04T08:00:00.000Z", "2026-03-04T09:01:00.000Z"),
      given("D-0", "P-1", nullptr, "HEPB", "2026-03-04T09:00:00.000Z", "2026-03-04T09:02:00.000Z"),
      given("D-3", "P-3", "TT1", "TT", "2026-03-04T09:30:00.000Z", "2026-03-04T09:03:00.000Z", "PG-1"),
      given("D-4", "P-2", "BCG", "BCG", "2026-03-04T07:00:00.000Z", "2026-03-04T09:04:00.000Z"),
  };
  const auto measured = [&](const std::string& id, const std::string& patient, const std::string& at, Json weight) {
    return d.event("immunisation.growth_measured", patient,
                   {{"measurement_id", id}, {"patient_id", patient}, {"measured_at", at}, {"weight_g", weight},
                    {"oedema", true}},
                   at);
  };
  std::vector<EventEnvelope> all = events;
  all.push_back(measured("G-1", "P-1", "2026-03-04T09:10:00.000Z", 3400));
  all.push_back(measured("G-2", "P-1", "2026-03-04T09:05:00.000Z", nullptr));
  const std::vector<std::string> tables = {"immunisation_doses", "immunisation_dose_sets", "growth_measurements",
                                           "immunisation_growth_sets"};
  test::expectSameInEveryOrder(d.replay({"immunisation"}), all, tables);
  EXPECT_EQ(idsOf(setOf(*d.engine.db, "P-1")), (std::vector<std::string>{"D-2", "D-0", "D-1"}));
  EXPECT_EQ(growthOf(*d.engine.db, "P-1"), (std::vector<std::string>{"G-2", "G-1"}));

  d.receive({given("D-1", "P-2", "BCG", "BCG", "2026-03-04T09:00:00.000Z", "2026-03-04T10:00:00.000Z"),
             given("D-3", "P-2", "BCG", "BCG", "2026-03-04T06:00:00.000Z", "2026-03-04T10:01:00.000Z"),
             measured("G-1", "P-2", "2026-03-04T10:02:00.000Z", -5)});
  EXPECT_EQ(idsOf(setOf(*d.engine.db, "P-1")), (std::vector<std::string>{"D-2", "D-0"}));
  EXPECT_EQ(idsOf(setOf(*d.engine.db, "P-2")), (std::vector<std::string>{"D-3", "D-4", "D-1"}));
  EXPECT_TRUE(setOf(*d.engine.db, "P-3").empty()) << "a patient left without doses has no set";
  EXPECT_EQ(growthOf(*d.engine.db, "P-1"), (std::vector<std::string>{"G-2"}));
  EXPECT_EQ(growthOf(*d.engine.db, "P-2"), (std::vector<std::string>{"G-1"}));

  const std::string kept = d.dump(tables);
  keepEveryDoseSet(*d.engine.db);
  keepEveryGrowthSet(*d.engine.db);
  EXPECT_EQ(d.dump(tables), kept) << "the plain working-out";
  d.engine.runner->rebuild();
  EXPECT_EQ(d.dump(tables), kept) << "after a rebuild";
}

// Whatever a column holds comes back as the table gives it: a null apart
// from an empty text, digits, the marks the set is written with, other bytes.
TEST(DoseSetsTest, EachDoseReadsBackAsTheTableGivesIt) {
  ReceivingDevice d;
  Database& db = *d.engine.db;
  // The dose id, item id, code, name, label, given at, note and route.
  const std::vector<std::vector<std::optional<std::string>>> rows = {
      {"D-1", std::nullopt, "", "12:ab", "-", "3", std::string("a\0b", 3), "\xff\x01:"},
      {"D-2", "", "-", "10", ":", "é 漢", std::nullopt, ""},
  };
  for (const auto& r : rows) {
    db.prepare(
          "INSERT INTO immunisation_doses (dose_id, patient_id, item_id, vaccine_code, vaccine_name, dose_label, "
          "given_at, note, route, given_by) VALUES (?, 'P-9', ?, ?, ?, ?, ?, ?, ?, 'U')")
        .bindAll(r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7])
        .run();
  }
  keepDoseSet(db, "P-9");
  Statement s =
      db.prepare(ImmunisationDose::table().select() + " WHERE patient_id = 'P-9' ORDER BY given_at, dose_id");
  std::vector<ImmunisationDose> fromTable = rows::readAll<ImmunisationDose>(s);
  ASSERT_EQ(fromTable.size(), 2u);
  EXPECT_EQ(setOf(db, "P-9"), fromTable);

  // Measures at the ends of 64 bits, none, and oedema seen, not seen and not said.
  db.exec(
      "INSERT INTO growth_measurements (measurement_id, patient_id, measured_at, weight_g, length_mm, "
      "length_position, muac_mm, head_mm, oedema, visit_id, measured_by) VALUES "
      "('G-1', 'P-9', '2026-03-01', 9223372036854775807, -9223372036854775808, NULL, 0, NULL, 1, '', 'U'), "
      "('G-2', 'P-9', '2026-03-01', NULL, 12, '3:x', -1, 7, 0, NULL, ''), "
      "('G-3', 'P-9', '', 4, NULL, '', NULL, NULL, NULL, 'V-1', 'U')");
  keepGrowthSet(db, "P-9");
  Statement g = db.prepare(GrowthMeasurement::table().select() +
                           " WHERE patient_id = 'P-9' ORDER BY measured_at, measurement_id");
  std::vector<GrowthMeasurement> growthFromTable = rows::readAll<GrowthMeasurement>(g);
  ASSERT_EQ(growthFromTable.size(), 3u);
  EXPECT_EQ(growthSetOf(db, "P-9"), growthFromTable);

  // With no dose left the patient has no set.
  db.exec("UPDATE immunisation_doses SET patient_id = 'P-8'");
  keepDoseSet(db, "P-9");
  EXPECT_EQ(d.dump({"immunisation_dose_sets"}), "[immunisation_dose_sets]\n");
}

TEST(DoseSetsTest, ASetThatDoesNotReadIsAFormatError) {
  const std::string nineteen(19, '-');
  for (const std::string& packed : {std::string("5:abc"), std::string("x"), std::string("3"), std::string("3:abc"),
                                    std::string(18, '-'), std::string(":") + nineteen,
                                    std::string("99999999999999999999999:") + nineteen, nineteen + "-"}) {
    std::string_view rest = packed;
    PackedDose fields;
    EXPECT_THROW(
        {
          while (nextPacked(rest, fields)) {
          }
        },
        FormatError)
        << packed;
  }
  // A measure that is not a whole number within 64 bits.
  for (const char* weight : {"", "7.5", "x", "9223372036854775808", "12 "}) {
    PackedGrowth fields;
    fields[3] = weight;
    GrowthMeasurement row;
    EXPECT_THROW(readPackedGrowth(row, fields), FormatError) << weight;
  }
}

}  // namespace
}  // namespace morvanta
