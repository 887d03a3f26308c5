/*
 * Checks the lab tables at the level of SQL, below the services: their place in the schema, their
 * indexes, defaults, checks and keys. The first test compares the declared schema with a list and
 * then asks an opened database which indexes it has. The others insert rows by hand into a new
 * engine database and expect a ConstraintError where a rule is broken.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "core/errors.h"
#include "db/engine_database.h"
#include "engine_fixture.h"
#include "lab/lab_rows.h"
#include "lab_fixture.h"

namespace morvanta {
namespace {

using test::kLabTables;

TEST(LabTablesTest, DeclaredAtTheirPlacesWithTheirIndexes) {
  std::vector<std::string> declared;
  for (const TableDef* t : Schema::engine().tables()) {
    // Tables are taken in schema order and filtered by the list, so the comparison fails for a
    // missing table and also for one declared in another place.
    if (std::find(kLabTables.begin(), kLabTables.end(), t->name) != kLabTables.end()) declared.push_back(t->name);
  }
  EXPECT_EQ(declared, kLabTables);
  // Adding or removing a column means changing the count here.
  EXPECT_EQ(Schema::engine().table("lab_requests")->columns.size(), 32u);
  EXPECT_EQ(Schema::engine().table("lab_specimens")->columns.size(), 13u);
  EXPECT_EQ(Schema::engine().table("lab_results")->columns.size(), 19u);
  EXPECT_EQ(Schema::engine().table("lab_referrals")->columns.size(), 9u);
  EXPECT_EQ(Schema::engine().table("lab_requests")->column("covered")->definition(),
            "\"covered\" INTEGER NOT NULL DEFAULT 0 CHECK (\"covered\" IN (0, 1))");

  test::EngineFixture f;
  Statement s = f.db->prepareOnce(
      "SELECT name FROM sqlite_master WHERE type = 'index' AND name LIKE 'ix_lab_%' ORDER BY name");
  std::vector<std::string> indexes;
  while (s.step()) indexes.push_back(s.text(0));
  EXPECT_EQ(indexes, (std::vector<std::string>{"ix_lab_payments_charge", "ix_lab_requests_charge",
                                               "ix_lab_requests_critical", "ix_lab_requests_patient",
                                               "ix_lab_requests_released", "ix_lab_requests_status",
                                               "ix_lab_results_request", "ix_lab_specimen_requests",
                                               "ix_lab_specimens_accession"}));
}

TEST(LabTablesTest, AMinimalRowTakesItsDefaultsAndTheFlagsTheirCheck) {
  test::EngineFixture f;
  // Six columns are given and the rest are left to the table's defaults.
  f.db->exec(
      "INSERT INTO lab_requests (request_id, visit_id, patient_id, test, requested_at, status) "
      "VALUES ('R-1', 'V-1', 'P-1', 'Full blood count', '2026-03-04T09:00:00.000Z', 'requested')");
  Statement s = f.db->prepareOnce(std::string("SELECT ") + LabRequest::kColumns + " FROM lab_requests");
  ASSERT_TRUE(s.step());
  // Fields not set here keep the struct's own defaults, status among them. The test therefore
  // holds the defaults in C++ and in SQL to the same values.
  LabRequest expected;
  expected.requestId = "R-1";
  expected.visitId = "V-1";
  expected.patientId = "P-1";
  expected.test = "Full blood count";
  expected.requestedAt = "2026-03-04T09:00:00.000Z";
  // Routine, nothing owed, pay first, not covered, nobody named, not critical.
  EXPECT_EQ(LabRequest::read(s), expected);

  // A required column left out fails the insert.
  EXPECT_THROW(f.db->exec("INSERT INTO lab_requests (request_id, visit_id, patient_id, test, status) "
                          "VALUES ('R-2', '', '', '', 'requested')"),
               ConstraintError);
  // The updates below need a row in each table: a CHECK is tested per row written, so an UPDATE
  // that touches no row would pass. Empty texts satisfy NOT NULL.
  f.db->exec(
      "INSERT INTO lab_results (result_id, request_id, lines, attachments, method, entered_by, entered_at, event_id) "
      "VALUES ('X-1', 'R-1', '[]', '[]', 'manual', '', '', '')");
  for (const char* update : {"UPDATE lab_requests SET pay_before = 2", "UPDATE lab_requests SET covered = -1",
                             "UPDATE lab_requests SET critical = 2", "UPDATE lab_results SET critical = 2"}) {
    EXPECT_THROW(f.db->exec(update), ConstraintError) << update;
  }
}

// The pair of receipt and charge is the key, so the same receipt cannot count twice against one
// charge when it is written again.
TEST(LabTablesTest, PaymentsAreKeyedByReceiptAndChargeAndReversalsByReceipt) {
  test::EngineFixture f;
  auto pay = [&](const char* receipt, const char* charge) {
    f.db->prepare("INSERT INTO lab_payments (receipt_id, charge_id, amount_kobo, recorded_at) VALUES (?, ?, 100, 'T')")
        .bindAll(receipt, charge)
        .run();
  };
  pay("RC-1", "CH-1");
  pay("RC-1", "CH-2");  // one receipt, several charges
  pay("RC-2", "CH-1");  // one charge, several receipts
  EXPECT_THROW(pay("RC-1", "CH-1"), ConstraintError);
  // A reversal is keyed by the receipt alone, so a second one fails even with another reason.
  f.db->exec("INSERT INTO lab_payment_reversals (receipt_id, reason, reversed_at) VALUES ('RC-1', '', 'T')");
  EXPECT_THROW(
      f.db->exec("INSERT INTO lab_payment_reversals (receipt_id, reason, reversed_at) VALUES ('RC-1', 'Again', 'T')"),
      ConstraintError);
  // One specimen may hold several requests; repeating a pair is what fails.
  f.db->exec("INSERT INTO lab_specimen_requests (specimen_id, request_id) VALUES ('S-1', 'R-1'), ('S-1', 'R-2')");
  EXPECT_THROW(f.db->exec("INSERT INTO lab_specimen_requests (specimen_id, request_id) VALUES ('S-1', 'R-1')"),
               ConstraintError);
}

}  // namespace
}  // namespace morvanta
