// Rows the registry keeps on a connection must never hide a write made any
// other way, nor a write rolled back.
#include <gtest/gtest.h>

#include <functional>

#include "clinical/clinical_rows.h"
#include "db/engine_database.h"
#include "db/table_rows.h"
#include "temp_dir.h"
#include "visits/visit_rows.h"

namespace morvanta {
namespace {

// Two columns of the same table through a row type of their own.
struct RecallReason {
  std::string visitId;
  std::string reason;
  static const rows::Table<RecallReason>& table() {
    // Names the same recalls table that storedReason reads, keyed by visit_id alone, so an update
    // through this type changes the very row a find of Recall has kept.
    static const rows::Table<RecallReason> t("recalls", "RecallReason", {"visit_id"},
                                             rows::column("visit_id", &RecallReason::visitId),
                                             rows::column("reason", &RecallReason::reason));
    return t;
  }
};

// Visit "V-1" is fixed, so each upsert in these tests lands on one row, and two recalls differ in
// their reason alone.
Recall recall(const std::string& reason) {
  return Recall{"V-1", "P-1", "2026-07-01", reason, "2026-05-01T09:00:00.000Z", "EV-1", std::nullopt};
}

std::string storedReason(Database& db) {
  Statement s = db.prepareOnce("SELECT reason FROM recalls WHERE visit_id = 'V-1'");
  return s.step() ? s.text(0) : "<none>";
}

struct KeptRowsTest : ::testing::Test {
  test::TempDir dir;
  // Declared after dir, so it is destroyed first and the database is closed before its directory
  // goes.
  std::unique_ptr<EngineDatabase> db = EngineDatabase::open(dir / "morvanta.db", Bytes(32, 0x21));
};

TEST_F(KeptRowsTest, EveryOtherWriteIsSeenByTheNextFind) {
  struct Case {
    const char* what;
    std::function<void(Database&)> write;
  };
  const std::vector<Case> cases{
      {"a cached update", [](Database& d) { d.prepare("UPDATE recalls SET reason = 'other'").run(); }},
      {"a one-off update", [](Database& d) { d.prepareOnce("UPDATE recalls SET reason = 'other'").run(); }},
      {"an exec", [](Database& d) { d.exec("UPDATE recalls SET reason = 'other'"); }},
      {"a delete", [](Database& d) { d.exec("DELETE FROM recalls"); }},
      {"a partial update", [](Database& d) { rows::Companion<Recall>().set(&Recall::reason, "other").update(d, "V-1"); }},
      {"another row type's update", [](Database& d) {
         // This find lets the row be kept under the second row type as well, before that type
         // writes it. A failed ASSERT leaves only the lambda, not the loop over the cases.
         ASSERT_EQ(rows::find<RecallReason>(d, std::string("V-1"))->reason, "first");
         rows::Companion<RecallReason>().set(&RecallReason::reason, "other").update(d, std::string("V-1"));
       }},
      {"an upsert rolled back", [](Database& d) {
         try {
           d.transaction([&] {
             rows::upsert(d, recall("rolled back"));
             throw std::runtime_error("refused");
           });
         } catch (const std::runtime_error&) {
         }
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Undoes what the case before left behind, a deleted row included, so that each case starts
    // from "first".
    db->exec("DELETE FROM recalls");
    rows::upsert(*db, recall("first"));
    db->keepRows(true);
    ASSERT_EQ(rows::find<Recall>(*db, std::string("V-1"))->reason, "first");
    c.write(*db);
    std::optional<Recall> found = rows::find<Recall>(*db, std::string("V-1"));
    EXPECT_EQ(found ? found->reason : "<none>", storedReason(*db));
    db->keepRows(false);
  }
}

// The order matters: prepare, find, run. Were the kept row forgotten when the statement is
// prepared, the find would keep "first" again and the last find would still return it after the
// run.
TEST_F(KeptRowsTest, AStatementPreparedBeforeTheFindStillForgets) {
  rows::upsert(*db, recall("first"));
  db->keepRows(true);
  Statement held = db->prepare("UPDATE recalls SET reason = 'held'");
  ASSERT_EQ(rows::find<Recall>(*db, std::string("V-1"))->reason, "first");
  held.run();
  EXPECT_EQ(rows::find<Recall>(*db, std::string("V-1"))->reason, "held");
}

TEST_F(KeptRowsTest, WritesSkippedOnAKeptRowLeaveTheSameTable) {
  db->keepRows(true);
  EXPECT_FALSE(rows::find<Recall>(*db, std::string("V-1")));  // kept as absent
  EXPECT_TRUE(rows::insertIfAbsent(*db, recall("first")));
  // The row now exists, so this must report false and leave "first" in place, which storedReason
  // confirms below.
  EXPECT_FALSE(rows::insertIfAbsent(*db, recall("second")));
  rows::upsert(*db, recall("first"));  // the same row again
  EXPECT_EQ(storedReason(*db), "first");
  rows::upsert(*db, recall("third"));
  EXPECT_EQ(storedReason(*db), "third");
  EXPECT_EQ(rows::find<Recall>(*db, "V-1")->reason, "third");
  db->keepRows(false);
  // With keeping off, the whole row is compared, so a column lost by a skipped or partial write
  // would show, not just a wrong reason.
  EXPECT_EQ(rows::find<Recall>(*db, std::string("V-1")), recall("third"));
}

// Both keys run together as "P-12": "P-1" with "2", and "P-12" with "". A kept row looked up by
// the joined text alone would be returned for the wrong patient.
TEST_F(KeptRowsTest, KeysOfTwoPartsSplitOtherwiseAreOtherRows) {
  auto allergy = [](const std::string& patient, const std::string& substance, const std::string& severity) {
    PatientAllergy a;
    a.patientId = patient;
    a.substance = substance;
    a.severity = severity;
    a.source = "consultation";
    return a;
  };
  db->keepRows(true);
  rows::upsert(*db, allergy("P-1", "2", "mild"));
  EXPECT_FALSE(rows::find<PatientAllergy>(*db, std::string("P-12"), std::string("")));
  rows::upsert(*db, allergy("P-12", "", "severe"));
  rows::upsert(*db, allergy("P-1", "2", "mild"));  // the same row again
  EXPECT_EQ(rows::find<PatientAllergy>(*db, std::string("P-1"), std::string("2"))->severity, "mild");
  EXPECT_EQ(rows::find<PatientAllergy>(*db, std::string("P-12"), std::string(""))->severity, "severe");
  db->keepRows(false);
  // Checks the table itself, in case an upsert was skipped against the other key's row. "P-1"
  // sorts before "P-12" because it is its prefix, which fixes the order expected below.
  Statement s = db->prepareOnce("SELECT patient_id, substance, severity FROM patient_allergies ORDER BY patient_id");
  std::vector<std::string> stored;
  while (s.step()) stored.push_back(s.text(0) + "/" + s.text(1) + "/" + s.text(2));
  EXPECT_EQ(stored, (std::vector<std::string>{"P-1/2/mild", "P-12//severe"}));
}

}  // namespace
}  // namespace morvanta
