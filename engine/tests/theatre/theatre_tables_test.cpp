/*
 * Checks the theatre's tables as the database really makes them: their order in the schema, their
 * indexes, and the columns that must be given or may be left out. Two helpers read SQLite's own
 * catalogue and keep only what belongs to the tables in kTheatreTables, so changes in other
 * modules do not disturb the comparisons. One test opens the same file under two schemas in turn;
 * the others work on a fresh fixture.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "core/errors.h"
#include "db/engine_database.h"
#include "engine_fixture.h"
#include "theatre/theatre_rows.h"
#include "theatre_kit.h"

namespace morvanta {
namespace {

using test::kTheatreTables;

// Chosen by the table an index belongs to, not by its name alone. The pattern also leaves out the
// indexes SQLite makes by itself for keys, whose names begin with sqlite_.
std::set<std::string> theatreIndexes(Database& db) {
  Statement s = db.prepareOnce(
      "SELECT name, tbl_name FROM sqlite_master WHERE type = 'index' AND name LIKE 'ix_%'");
  std::set<std::string> out;
  while (s.step()) {
    if (std::find(kTheatreTables.begin(), kTheatreTables.end(), s.text(1)) != kTheatreTables.end()) {
      out.insert(s.text(0));
    }
  }
  return out;
}

// Answers with the tables that are present and leaves out the others, so an empty set means that
// none has been made.
std::set<std::string> theatreTablesIn(Database& db) {
  std::set<std::string> out;
  for (const std::string& t : kTheatreTables) {
    Statement s = db.prepareOnce("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?");
    s.bind(1, t);
    if (s.step()) out.insert(t);
  }
  return out;
}

// Compared as a whole set: an index that is missing fails, and so does a new one on a theatre
// table until it is listed here.
const std::set<std::string> kTheatreIndexes = {
    "ix_theatre_cases_day",        "ix_theatre_cases_patient",    "ix_theatre_case_moves",
    "ix_theatre_checklists_case",  "ix_theatre_consumables_case", "ix_theatre_consumables_store",
    "ix_theatre_supplies_store",   "ix_theatre_payments_charge",  "ix_operation_notes_case",
    "ix_anaesthesia_records_case", "ix_theatre_recoveries_case",  "ix_theatre_cases_status",
    "ix_theatre_store_lines_batch"};

TEST(TheatreTablesTest, DeclaredAtTheirPlacesWithTheirIndexesAndFlag) {
  // A vector, not a set, because the order of declaration is checked too. Tables of other modules
  // may stand in between, since they are skipped.
  std::vector<std::string> declared;
  for (const TableDef* t : Schema::engine().tables()) {
    if (std::find(kTheatreTables.begin(), kTheatreTables.end(), t->name) != kTheatreTables.end()) {
      declared.push_back(t->name);
    }
  }
  EXPECT_EQ(declared, kTheatreTables);
  EXPECT_EQ(Schema::engine().table("theatre_cases")->column("charge_cancelled")->definition(),
            "\"charge_cancelled\" INTEGER NOT NULL DEFAULT 0 CHECK (\"charge_cancelled\" IN (0, 1))");

  test::EngineFixture f;
  EXPECT_EQ(theatreIndexes(*f.db), kTheatreIndexes);
  // A case's records are found by their index, not by reading the table.
  for (const char* table : {"operation_notes", "anaesthesia_records", "theatre_recoveries"}) {
    // The query asks for nothing but case_id, so an index on that column can answer it without
    // touching the table. Column 3 of the plan is SQLite's description of the step, and a full
    // read of the table would say SCAN there with no covering index.
    Statement plan = f.db->prepareOnce(std::string("EXPLAIN QUERY PLAN SELECT 1 FROM ") + table +
                                       " WHERE case_id = 'K-1'");
    ASSERT_TRUE(plan.step());
    EXPECT_NE(plan.text(3).find("USING COVERING INDEX"), std::string::npos) << table << ": " << plan.text(3);
  }
}

// A release that declares the theatre's tables opens a file an earlier one
// left at the same version: the tables and their indexes are made.
TEST(TheatreTablesTest, AFileMadeBeforeTheTablesGainsThemAll) {
  // The engine's and the ward's tables without the theatre's, standing in for the file's first
  // state.
  static const Schema earlier = Schema::make([](Schema& s) {
    declareEngineTables(s);
    declareWardTables(s);
  });
  test::TempDir dir;
  const Bytes key(32, 0x21);
  {
    // The inner block closes this database before the file is opened again. The same key must
    // serve both times, or the second opening could not read the file.
    auto db = EngineDatabase::open(dir / "morvanta.db", key, earlier);
    EXPECT_TRUE(theatreTablesIn(*db).empty());
  }
  auto db = EngineDatabase::open(dir / "morvanta.db", key);
  EXPECT_EQ(theatreTablesIn(*db), std::set<std::string>(kTheatreTables.begin(), kTheatreTables.end()));
  EXPECT_EQ(theatreIndexes(*db), kTheatreIndexes);
}

TEST(TheatreTablesTest, RequiredColumnsAreRefusedAndTheRestTakeTheirDefaults) {
  test::EngineFixture f;
  // Run before any row exists, so no refusal can come from a repeated id. The statements leave out
  // a required column or give a forbidden value, such as 2 for a flag of 0 or 1. An explicit NULL
  // for side is refused although leaving side out is allowed: a default fills a gap but does not
  // replace a NULL.
  for (const char* refused : {
           "INSERT INTO theatre_cases (case_id, booked_at) VALUES ('K-9', '')",
           "INSERT INTO theatre_cases (case_id, status) VALUES ('K-9', 'booked')",
           "INSERT INTO theatre_cases (case_id, booked_at, status, charge_cancelled) VALUES ('K-9', '', 'booked', 2)",
           "INSERT INTO theatre_cases (case_id, booked_at, status, side) VALUES ('K-9', '', 'booked', NULL)",
           "INSERT INTO theatre_case_moves (event_id, case_id, at, theatre_id, moved_by) "
           "VALUES ('E-9', 'K-1', 'T', 'TH-1', 'U')",
           "INSERT INTO theatre_checklists (checklist_id, case_id, stage, recorded_by, recorded_at) "
           "VALUES ('CL-9', 'K-1', 'pre_op', 'U', 'T')",
           "INSERT INTO anaesthesia_records (record_id, case_id, anaesthetist_id, asa_grade, technique, agents, "
           "recorded_at) VALUES ('AR-9', 'K-1', 'U', 1, 'none', '[]', 'T')",
           "INSERT INTO operation_notes (note_id, case_id, surgeon_id, assistants, anaesthesia_given, "
           "procedure_performed, findings, blood_loss_ml, post_op_instructions, ended_at, extra_charge_ids, "
           "written_at) VALUES ('ON-9', 'K-1', 'U', '[]', 'none', '', '', 0, '', 'T', '[]', 'T')",
           "INSERT INTO theatre_consumables (usage_id, case_id, patient_id, store_id, used_by, used_at) "
           "VALUES ('CU-9', 'K-1', 'P-1', 'ST-1', 'U', 'T')",
           "INSERT INTO theatre_recoveries (event_id, case_id, arrived_at, condition, recorded_by, recorded_at) "
           "VALUES ('E-9', 'K-1', 'T', '', 'U', 'T')",
           "INSERT INTO theatre_supplies (event_id, transfer_id, store_id, lines, moved_by, moved_at) "
           "VALUES ('E-9', 'TR-1', 'ST-1', '[]', 'U', 'T')",
           "INSERT INTO theatre_payments (receipt_id, charge_id, recorded_at) VALUES ('RC-9', 'CH-1', 'T')",
           "INSERT INTO theatre_payment_reversals (receipt_id, reversed_at) VALUES ('RC-9', 'T')",
       }) {
    EXPECT_THROW(f.db->exec(refused), ConstraintError) << refused;
  }

  // A placeholder: the id, an empty booking time and "booked" are enough.
  f.db->exec("INSERT INTO theatre_cases (case_id, booked_at, status) VALUES ('K-1', '', 'booked')");
  Statement s = f.db->prepareOnce(TheatreCase::table().select());
  ASSERT_TRUE(s.step());
  TheatreCase bare;
  bare.caseId = "K-1";
  // The row gives only three columns, so equality with a fresh TheatreCase proves that the table's
  // defaults and the struct's agree. Changing one without the other fails here.
  EXPECT_EQ(TheatreCase::table().read(s), bare);
  EXPECT_TRUE(bare.placeholder());

  // The nullable columns may be left out.
  f.db->exec(
      "INSERT INTO anaesthesia_records (record_id, case_id, anaesthetist_id, asa_grade, technique, agents, vitals, "
      "recorded_at) VALUES ('AR-1', 'K-1', 'U-ANA', 2, 'spinal', '[]', '[]', 'T')");
  Statement a = f.db->prepareOnce(AnaesthesiaRecord::table().select());
  ASSERT_TRUE(a.step());
  // The two columns that were left out come back as nullopt, not as empty text, while the lists
  // given as [] keep that text.
  EXPECT_EQ(AnaesthesiaRecord::table().read(a),
            (AnaesthesiaRecord{"AR-1", "K-1", "U-ANA", 2, "spinal", std::nullopt, "[]", "[]", std::nullopt, "T"}));
}

}  // namespace
}  // namespace morvanta
