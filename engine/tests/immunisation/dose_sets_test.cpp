// Each patient's dose set as the projector keeps it: the same as the plain
// working-out over the dose rows whatever order the doses come in, rebuilt
// or not, and read back column for column as the table gives it.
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
  while (nextPackedDose(rest, fields)) readPackedDose(out.emplace_back(), fields);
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
  const std::vector<std::string> tables = {"immunisation_doses", "immunisation_dose_sets"};
  test::expectSameInEveryOrder(d.replay({"immunisation"}), events, tables);
  EXPECT_EQ(idsOf(setOf(*d.engine.db, "P-1")), (std::vector<std::string>{"D-2", "D-0", "D-1"}));

  d.receive({given("D-1", "P-2", "BCG", "BCG", "2026-03-04T09:00:00.000Z", "2026-03-04T10:00:00.000Z"),
             given("D-3", "P-2", "BCG", "BCG", "2026-03-04T06:00:00.000Z", "2026-03-04T10:01:00.000Z")});
  EXPECT_EQ(idsOf(setOf(*d.engine.db, "P-1")), (std::vector<std::string>{"D-2", "D-0"}));
  EXPECT_EQ(idsOf(setOf(*d.engine.db, "P-2")), (std::vector<std::string>{"D-3", "D-4", "D-1"}));
  EXPECT_TRUE(setOf(*d.engine.db, "P-3").empty()) << "a patient left without doses has no set";

  const std::string kept = d.dump(tables);
  keepEveryDoseSet(*d.engine.db);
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
  Statement s = db.prepare(std::string("SELECT ") + ImmunisationDose::kColumns +
                           " FROM immunisation_doses WHERE patient_id = 'P-9' ORDER BY given_at, dose_id");
  std::vector<ImmunisationDose> fromTable;
  while (s.step()) fromTable.push_back(ImmunisationDose::read(s));
  ASSERT_EQ(fromTable.size(), 2u);
  EXPECT_EQ(setOf(db, "P-9"), fromTable);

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
          while (nextPackedDose(rest, fields)) {
          }
        },
        FormatError)
        << packed;
  }
}

}  // namespace
}  // namespace morvanta
