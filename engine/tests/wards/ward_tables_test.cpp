/*
 * Checks the ward tables from two sides: as the schema declares them in code, and as SQLite holds
 * them in the fixture's database. One test compares table order, column definitions and index
 * names. Another sends inserts the constraints must refuse, then reads back rows they accept. The
 * last looks codes up in the ward vocabulary and needs no database. Each database test builds its
 * own fixture, so no row passes from one test to another.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "db/engine_database.h"
#include "engine_fixture.h"
#include "wards/ward_rows.h"
#include "wards/ward_vocabulary.h"

namespace morvanta {
namespace {

// The order is part of what is tested: the names found in the schema are compared with this list
// in sequence, so moving a table in the schema means moving it here too.
const std::vector<std::string> kDeclaredTables = {"admissions",    "admission_moves", "bed_nights",  "admission_deposits",
                                              "nursing_notes", "fluid_entries",   "dose_records"};

TEST(WardTablesTest, DeclaredAtTheirPlacesWithTheirIndexesAndFlags) {
  std::vector<std::string> declared;
  for (const TableDef* t : Schema::engine().tables()) {
    // Walks the whole schema but keeps only the ward tables, so an unrelated table declared
    // between two of them does not matter, while a swapped, missing or repeated ward table does.
    if (std::find(kDeclaredTables.begin(), kDeclaredTables.end(), t->name) != kDeclaredTables.end()) declared.push_back(t->name);
  }
  EXPECT_EQ(declared, kDeclaredTables);
  EXPECT_EQ(Schema::engine().table("admissions")->column("covered")->definition(),
            "\"covered\" INTEGER NOT NULL DEFAULT 0 CHECK (\"covered\" IN (0, 1))");
  EXPECT_EQ(Schema::engine().table("dose_records")->column("given")->definition(),
            "\"given\" INTEGER NOT NULL CHECK (\"given\" IN (0, 1))");

  test::EngineFixture f;
  Statement s = f.db->prepareOnce(
      "SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name IN ('admissions', 'admission_moves', "
      "'bed_nights', 'admission_deposits', 'nursing_notes', 'fluid_entries', 'dose_records') AND name LIKE 'ix_%' "
      "ORDER BY name");
  // The name filter leaves out the sqlite_autoindex entries SQLite makes for keys. Names come back
  // in byte order, where an underscore sorts before "s", so ix_admission_moves stands ahead of
  // ix_admissions_died in the expected list.
  std::vector<std::string> indexes;
  while (s.step()) indexes.push_back(s.text(0));
  EXPECT_EQ(indexes, (std::vector<std::string>{"ix_admission_deposits_patient", "ix_admission_moves",
                                               "ix_admissions_died", "ix_admissions_order", "ix_admissions_patient",
                                               "ix_admissions_status", "ix_admissions_visit", "ix_bed_nights", "ix_bed_nights_charge_stay",
                                               "ix_dose_records", "ix_dose_records_due", "ix_fluid_entries", "ix_nursing_notes"}));
}

TEST(WardTablesTest, RequiredColumnsAreRefusedAndTheRestTakeTheirDefaults) {
  test::EngineFixture f;
  // The first four inserts leave out a required column, such as admitted_at, status or given. The
  // last two fill the columns but give a flag a value other than 0 or 1: covered is 2, given is
  // -1.
  for (const char* missing : {
           "INSERT INTO admissions (admission_id, status) VALUES ('A-9', 'open')",
           "INSERT INTO admissions (admission_id, admitted_at) VALUES ('A-9', '')",
           "INSERT INTO dose_records (administration_id, admission_id, patient_id, prescription_id, at, given_by) "
           "VALUES ('D-9', 'A-1', 'P-1', 'RX-1', 'T', 'U')",
           "INSERT INTO admission_moves (event_id, admission_id, at, kind, ward_id, moved_by) "
           "VALUES ('E-9', 'A-1', 'T', 'admitted', 'W-1', 'U')",
           "INSERT INTO admissions (admission_id, admitted_at, status, covered) VALUES ('A-9', '', 'open', 2)",
           "INSERT INTO dose_records (administration_id, admission_id, patient_id, prescription_id, given, at, "
           "given_by) VALUES ('D-9', 'A-1', 'P-1', 'RX-1', -1, 'T', 'U')",
       }) {
    EXPECT_THROW(f.db->exec(missing), ConstraintError) << missing;
  }

  // A placeholder: the id, an empty admission time and "open" are enough.
  f.db->exec("INSERT INTO admissions (admission_id, admitted_at, status) VALUES ('A-1', '', 'open')");
  // Takes the first row without naming an id. That works because the refused inserts left nothing
  // behind, so A-1 is the one admission. The columns not given must read back as a freshly built
  // Admission has them.
  Statement s = f.db->prepareOnce(Admission::table().select());
  ASSERT_TRUE(s.step());
  Admission bare;
  bare.admissionId = "A-1";
  EXPECT_EQ(Admission::table().read(s), bare);
  EXPECT_TRUE(bare.placeholder());
  // Two charges of one night are two rows.
  f.db->exec(
      "INSERT INTO bed_nights (event_id, admission_id, patient_id, night, kind, ward_id, bed_id, charge_id, "
      "service_id, price_kobo, charged_at) VALUES "
      "('E-1', 'A-1', 'P-1', '2026-03-04', 'midnight', 'W-1', 'B-1', 'CH-1', 'S-BED', 500000, 'T'), "
      "('E-2', 'A-1', 'P-1', '2026-03-04', 'midnight', 'W-1', 'B-1', 'CH-2', 'S-BED', 500000, 'T')");
  // Both nights share admission, date, bed and service, and differ in event and charge ids. The
  // second step proves that no uniqueness rule on the night itself rejected or merged them.
  Statement n = f.db->prepareOnce(BedNight::table().select() + " ORDER BY 1");
  ASSERT_TRUE(n.step());
  EXPECT_EQ(BedNight::table().read(n).hubEpoch, std::nullopt);
  EXPECT_TRUE(n.step());
}

TEST(WardTablesTest, CodesAndTheirLabels) {
  struct Case {
    // Held by reference, so the list behind each call must outlive the cases vector.
    const CodeLabels& list;
    std::string code;
    std::string label;
  };
  const std::vector<Case> cases = {
      {dischargeOutcomes(), "against_advice", "Left against medical advice"},
      {dischargeOutcomes(), "died", "Died"},
      {nursingNoteKinds(), "care_plan", "Care plan"},
      {nursingShifts(), "afternoon", "Afternoon"},
      {fluidRoutes("intake"), "ng_tube", "NG tube"},
      {fluidRoutes("output"), "stool", "Stool"},
      {doseNotGivenReasons(), "patient_away", "Patient away from the ward"},
      {dischargeOutcomes(), "transferred", "transferred"},  // unknown: shown as it stands
      {fluidRoutes("output"), "oral", "oral"},              // an intake route is no output route
  };
  for (const auto& c : cases) EXPECT_EQ(labelIn(c.list, c.code), c.label) << c.code;
  EXPECT_EQ(dischargeOutcomes().size(), 5u);
  EXPECT_EQ(doseNotGivenReasons().size(), 5u);
  // A direction that is neither intake nor output gives an empty list and does not throw.
  EXPECT_TRUE(fluidRoutes("sideways").empty());
  EXPECT_TRUE(isCodeIn(intakeRoutes(), "iv"));
  EXPECT_FALSE(isCodeIn(intakeRoutes(), "urine"));
}

}  // namespace
}  // namespace morvanta
