/*
 * Checks the shape of the radiology tables against a real engine database: where the schema
 * declares them, which indexes exist, and which rows the constraints accept or refuse. The first
 * test compares one expected list of names with both the full schema and the upgrade step, so the
 * two declarations cannot drift apart. The other tests insert raw SQL through a fresh fixture, so
 * it is the database's own rules that are seen to refuse.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "core/errors.h"
#include "db/engine_database.h"
#include "engine_fixture.h"
#include "radiology/radiology_rows.h"

namespace morvanta {
namespace {

// The order matters: both comparisons below are element by element, so moving a table in the
// schema or the upgrade step fails the test even when no table is missing.
const std::vector<std::string> kDeclaredTables = {"radiology_requests", "radiology_payments",
                                                   "radiology_payment_reversals", "radiology_reports",
                                                   "radiology_referrals"};

TEST(RadiologyTablesTest, DeclaredRightAfterTheImagingStudiesWithTheirIndexes) {
  std::vector<std::string> declared;
  for (const TableDef* t : Schema::engine().tables()) declared.push_back(t->name);
  const auto studies = std::find(declared.begin(), declared.end(), "imaging_studies");
  ASSERT_NE(studies, declared.end());
  // Takes the five names that follow imaging_studies, so at least five tables have to be declared
  // after it; with fewer, the end of this range would lie past the end of the list.
  EXPECT_EQ(std::vector<std::string>(studies + 1, studies + 6), kDeclaredTables);
  const auto step = std::find_if(Schema::upgradeSteps().begin(), Schema::upgradeSteps().end(),
                                 [](const UpgradeStep& s) { return s.version == 13; });
  ASSERT_NE(step, Schema::upgradeSteps().end());
  // Skips the first table of step 13; the remainder has to be exactly the five radiology tables,
  // with nothing after them.
  EXPECT_EQ(std::vector<std::string>(step->tables.begin() + 1, step->tables.end()), kDeclaredTables);
  EXPECT_EQ(Schema::engine().table("radiology_requests")->columns.size(), 40u);
  EXPECT_EQ(Schema::engine().table("radiology_reports")->columns.size(), 16u);
  EXPECT_EQ(Schema::engine().table("radiology_referrals")->columns.size(), 8u);

  test::EngineFixture f;
  Statement s = f.db->prepareOnce(
      "SELECT name FROM sqlite_master WHERE type = 'index' AND name LIKE 'ix_radiology_%' ORDER BY name");
  std::vector<std::string> indexes;
  while (s.step()) indexes.push_back(s.text(0));
  EXPECT_EQ(indexes, (std::vector<std::string>{"ix_radiology_payments_charge", "ix_radiology_reports_request",
                                               "ix_radiology_requests_critical", "ix_radiology_requests_patient",
                                               "ix_radiology_requests_released", "ix_radiology_requests_status"}));
}

TEST(RadiologyTablesTest, AMinimalRowTakesItsDefaultsAndTheFlagsTheirCheck) {
  test::EngineFixture f;
  f.db->exec(
      "INSERT INTO radiology_requests (request_id, visit_id, patient_id, study, requested_at, status) "
      "VALUES ('R-1', 'V-1', 'P-1', 'Chest X-ray', '2026-03-04T09:00:00.000Z', 'requested')");
  // The select list comes from the row type's own kColumns, which keeps the column order in step
  // with what RadiologyRequest::read expects.
  Statement s = f.db->prepareOnce(std::string("SELECT ") + RadiologyRequest::kColumns + " FROM radiology_requests");
  ASSERT_TRUE(s.step());
  RadiologyRequest expected;
  expected.requestId = "R-1";
  expected.visitId = "V-1";
  expected.patientId = "P-1";
  expected.study = "Chest X-ray";
  expected.requestedAt = "2026-03-04T09:00:00.000Z";
  // Routine, nothing owed, pay first, not covered, nobody named, no images, not critical.
  EXPECT_EQ(RadiologyRequest::read(s), expected);

  // Each insert leaves out one column: requested_at, then attachments, then method.
  for (const char* insert : {
           "INSERT INTO radiology_requests (request_id, visit_id, patient_id, study, status) "
           "VALUES ('R-2', '', '', '', 'requested')",
           // A report has no default list or method: a placeholder writes them itself.
           "INSERT INTO radiology_reports (report_id, request_id, findings, impression, method, entered_by, "
           "entered_at, event_id) VALUES ('X-2', 'R-1', '', '', 'manual', '', '', '')",
           "INSERT INTO radiology_reports (report_id, request_id, findings, impression, attachments, entered_by, "
           "entered_at, event_id) VALUES ('X-3', 'R-1', '', '', '[]', '', '', '')",
       }) {
    EXPECT_THROW(f.db->exec(insert), ConstraintError) << insert;
  }
  // The same report with both columns written is accepted. It also gives the updates below a
  // report row to act on: a check is made per updated row, so on an empty table they would throw
  // nothing.
  f.db->exec(
      "INSERT INTO radiology_reports (report_id, request_id, findings, impression, attachments, method, entered_by, "
      "entered_at, event_id) VALUES ('X-1', 'R-1', '', '', '[]', 'manual', '', '', '')");
  // 2 and -1 lie just outside the flag values 0 and 1.
  for (const char* update : {"UPDATE radiology_requests SET pay_before = 2", "UPDATE radiology_requests SET covered = -1",
                             "UPDATE radiology_requests SET critical = 2", "UPDATE radiology_reports SET critical = 2"}) {
    EXPECT_THROW(f.db->exec(update), ConstraintError) << update;
  }
}

TEST(RadiologyTablesTest, PaymentsAreKeyedByReceiptAndChargeAndReversalsByReceipt) {
  test::EngineFixture f;
  // The amount and time are fixed, so two calls differ only in the key columns.
  auto pay = [&](const char* receipt, const char* charge) {
    f.db->prepare(
          "INSERT INTO radiology_payments (receipt_id, charge_id, amount_kobo, recorded_at) VALUES (?, ?, 100, 'T')")
        .bindAll(receipt, charge)
        .run();
  };
  pay("RC-1", "CH-1");
  pay("RC-1", "CH-2");  // one receipt, several charges
  pay("RC-2", "CH-1");  // one charge, several receipts
  EXPECT_THROW(pay("RC-1", "CH-1"), ConstraintError);
  f.db->exec("INSERT INTO radiology_payment_reversals (receipt_id, reason, reversed_at) VALUES ('RC-1', '', 'T')");
  // The reason differs from the first reversal's, so the refusal rests on the receipt alone.
  EXPECT_THROW(f.db->exec("INSERT INTO radiology_payment_reversals (receipt_id, reason, reversed_at) "
                          "VALUES ('RC-1', 'Again', 'T')"),
               ConstraintError);
}

}  // namespace
}  // namespace morvanta
