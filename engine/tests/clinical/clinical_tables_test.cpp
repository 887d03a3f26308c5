/*
 * Pins the shape of the clinical tables in three ways: the declared schema, the behaviour of
 * inserted rows, and the upgrade of an older database file. The first test reads definitions
 * without opening a database, the second writes through companions into a fresh one, and the third
 * builds a version 8 file by hand and opens it with the engine. Defaults run through all three,
 * because rows that predate a column depend on them.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "clinical/clinical_rows.h"
#include "core/errors.h"
#include "db/engine_database.h"
#include "engine_fixture.h"
#include "temp_dir.h"

namespace morvanta {
namespace {

// The upgrade test opens the same file twice, and both opens need the same key.
const Bytes kKey(32, 0x5A);

// Both names must exist in the schema, as the lookups are dereferenced unchecked.
std::string definitionOf(const std::string& table, const std::string& column) {
  return Schema::engine().table(table)->column(column)->definition();
}

TEST(ClinicalTablesTest, DeclaredAtTheirPlacesWithTheirDefaults) {
  const std::vector<std::string> nine = {"patient_allergies", "patient_medications", "vitals",
                                         "clinical_notes",    "note_amendments",     "problems",
                                         "orders",            "patient_documents",   "clinical_reads"};
  // Walks the registry and keeps only the nine names, so the comparison catches a missing table or
  // a changed order, but not other tables standing between them.
  std::vector<std::string> declared;
  for (const TableDef* t : Schema::engine().tables()) {
    if (std::find(nine.begin(), nine.end(), t->name) != nine.end()) declared.push_back(t->name);
  }
  EXPECT_EQ(declared, nine);  // the registry's order
  EXPECT_EQ(definitionOf("patient_allergies", "source"), "\"source\" TEXT NOT NULL DEFAULT 'registration'");
  EXPECT_EQ(definitionOf("patient_medications", "source"), "\"source\" TEXT NOT NULL DEFAULT 'registration'");
  EXPECT_EQ(definitionOf("vitals", "source"), "\"source\" TEXT NOT NULL DEFAULT 'triage'");
  EXPECT_EQ(definitionOf("clinical_reads", "break_glass"),
            "\"break_glass\" INTEGER NOT NULL DEFAULT 0 CHECK (\"break_glass\" IN (0, 1))");
  EXPECT_EQ(definitionOf("orders", "detail"), "\"detail\" TEXT NOT NULL");
  EXPECT_EQ(definitionOf("vitals", "temperature_tenths"), "\"temperature_tenths\" INTEGER");
  // One row per patient and medication text, so the same text cannot stand twice for a patient.
  EXPECT_EQ(Schema::engine().table("patient_medications")->primaryKey,
            (std::vector<std::string>{"patient_id", "medication"}));
  // Adding or dropping a column in one of these tables fails here until the number is changed
  // along with it.
  EXPECT_EQ(Schema::engine().table("clinical_notes")->columns.size(), 20u);
  EXPECT_EQ(Schema::engine().table("note_amendments")->columns.size(), 15u);
  EXPECT_EQ(Schema::engine().table("orders")->columns.size(), 15u);
  EXPECT_EQ(Schema::engine().table("problems")->columns.size(), 13u);
  EXPECT_EQ(Schema::engine().table("patient_documents")->columns.size(), 10u);
}

TEST(ClinicalTablesTest, ARowOfReadsTakesItsFlagsDefaultAndItsCheck) {
  test::EngineFixture f;
  ClinicalReadsCompanion read;
  read.set(&ClinicalRead::eventId, "EV-1")
      .set(&ClinicalRead::patientId, "P-1")
      .set(&ClinicalRead::what, "summary")
      .set(&ClinicalRead::readBy, "U-DOC")
      .set(&ClinicalRead::readAt, "2026-03-04T09:00:00.000Z");
  // missing lists required columns that were not set and have no default, so break_glass may be
  // left out.
  EXPECT_TRUE(read.missing().empty());  // break_glass has its default
  read.insert(*f.db);
  EXPECT_FALSE(rows::find<ClinicalRead>(*f.db, std::string("EV-1"))->breakGlass);
  // The column holds a flag in an integer, and the CHECK admits only 0 and 1.
  EXPECT_THROW(f.db->exec("UPDATE clinical_reads SET break_glass = 2"), ConstraintError);

  ProblemsCompanion problem;
  // Sets two columns only. The insert must refuse with an ArgumentError that names each absent
  // field, instead of leaving the database to report a constraint.
  problem.set(&Problem::problemId, "PR-1").set(&Problem::status, "active");
  try {
    problem.insert(*f.db);
    ADD_FAILURE() << "inserted without its required columns";
  } catch (const ArgumentError& e) {
    EXPECT_STREQ(e.what(), "problems: missing patientId, icd10Code, term, notedOn, addedAt, addedEventId, updatedAt");
  }
}

// A file as version 8 left it: the allergy and medication lists of version 6
// and the readings of version 7, each with a row.
TEST(ClinicalTablesTest, AnUpgradeFromVersionEightGainsTheColumnsWithTheirDefaults) {
  test::TempDir dir;
  {
    // The inner block closes this connection before the engine opens the file. Database::open is
    // used so that the old tables can be created by hand, without the engine's schema.
    auto old = Database::open(dir / "morvanta.db", kKey);
    old->exec(
        "CREATE TABLE patient_allergies (patient_id TEXT NOT NULL, substance TEXT NOT NULL, reaction TEXT, "
        "severity TEXT NOT NULL, recorded_at TEXT NOT NULL, resolved_at TEXT, PRIMARY KEY (patient_id, substance));"
        "CREATE TABLE patient_medications (patient_id TEXT NOT NULL, medication TEXT NOT NULL, "
        "recorded_at TEXT NOT NULL, PRIMARY KEY (patient_id, medication));"
        "CREATE TABLE vitals (event_id TEXT NOT NULL PRIMARY KEY, visit_id TEXT NOT NULL, recorded_at TEXT NOT NULL, "
        "recorded_by TEXT NOT NULL, category TEXT NOT NULL, systolic INTEGER, diastolic INTEGER, pulse INTEGER, "
        "temperature_tenths INTEGER, respiratory_rate INTEGER, spo2 INTEGER, weight_g INTEGER, height_mm INTEGER, "
        "notes TEXT);"
        "INSERT INTO patient_allergies VALUES ('P-1', 'Penicillin', NULL, 'mild', '2026-01-01T00:00:00.000Z', NULL);"
        "INSERT INTO patient_medications VALUES ('P-1', 'Amlodipine', '2026-01-01T00:00:00.000Z');"
        "INSERT INTO vitals (event_id, visit_id, recorded_at, recorded_by, category, pulse) "
        "VALUES ('EV-T', 'V-1', '2026-01-01T00:00:00.000Z', 'U-NURSE', 'urgent', 90);"
        "PRAGMA user_version = 8");
  }
  // Opening through the engine brings the file up from user_version 8; the rows inserted above
  // must survive it.
  auto db = EngineDatabase::open(dir / "morvanta.db", kKey);
  // The old table had no source column, so the value read here can only be the default. Columns
  // added without a default read as null.
  PatientAllergy a = *rows::find<PatientAllergy>(*db, std::string("P-1"), std::string("Penicillin"));
  EXPECT_EQ(a.source, "registration");
  EXPECT_EQ(a.allergyId, std::nullopt);
  EXPECT_EQ(a.clinicalUpdatedAt, std::nullopt);
  PatientMedication m = *rows::find<PatientMedication>(*db, std::string("P-1"), std::string("Amlodipine"));
  EXPECT_EQ(m.source, "registration");
  EXPECT_EQ(m.stoppedAt, std::nullopt);
  EXPECT_EQ(m.dose, std::nullopt);
  Vital v = *rows::find<Vital>(*db, std::string("EV-T"));
  // Old readings count as triage, while the pulse stored before the upgrade is unchanged.
  EXPECT_EQ(v.source, "triage");
  EXPECT_EQ(v.pulse, 90);
  for (const char* created : {"clinical_notes", "note_amendments", "problems", "orders", "patient_documents",
                              "clinical_reads"}) {
    // COUNT(*) gives one row even for an empty table, so this checks that the table exists: SQLite
    // cannot prepare a query on one that does not.
    Statement s = db->prepareOnce(std::string("SELECT COUNT(*) FROM ") + created);
    EXPECT_TRUE(s.step()) << created;
  }
  Statement ix = db->prepareOnce("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name IN "
                                 "('ix_vitals_visit', 'ix_problems_patient', 'ix_reads_batch')");
  // The count can be read only after the statement has stepped to its row; 3 means that all the
  // named indexes exist.
  ix.step();
  EXPECT_EQ(ix.int64(0), 3);
}

}  // namespace
}  // namespace morvanta
