/*
 * Checks the pharmacy part of the engine schema from two sides: how the tables are declared, and
 * what the database does with rows written to them. The first test reads the declarations and the
 * index names held by SQLite. The second inserts rows that leave columns out, then reads them back
 * through each row type's own kColumns and read(), so a mismatch between a table's defaults and
 * its C++ type shows up as a failed comparison.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "core/errors.h"
#include "db/engine_database.h"
#include "engine_fixture.h"
#include "pharmacy/pharmacy_rows.h"

namespace morvanta {
namespace {

// The order is part of the check, since the schema's tables are compared with this list as a
// sequence. A table that is moved in the schema must be moved here too.
const std::vector<std::string> kDeclaredTables = {
    "prescriptions",   "pharmacy_payments", "pharmacy_payment_reversals", "stock_batches",    "stock_movements",
    "dispenses",       "stock_documents",   "stock_counts",               "stock_count_lines", "stock_batch_levels",
    "stock_level_batches", "stock_drug_levels"};

TEST(PharmacyTablesTest, DeclaredAtTheirPlacesWithTheirIndexes) {
  std::vector<std::string> declared;
  // Tables outside the list are skipped, so others may stand between these without failing the
  // test. A missing table or a changed order still fails.
  for (const TableDef* t : Schema::engine().tables()) {
    if (std::find(kDeclaredTables.begin(), kDeclaredTables.end(), t->name) != kDeclaredTables.end()) {
      declared.push_back(t->name);
    }
  }
  EXPECT_EQ(declared, kDeclaredTables);
  EXPECT_EQ(Schema::engine().table("stock_counts")->column("blind")->definition(),
            "\"blind\" INTEGER NOT NULL DEFAULT 1 CHECK (\"blind\" IN (0, 1))");

  test::EngineFixture f;
  // Sorting by name keeps the result independent of the order in which the indexes were created.
  // The prefix filter leaves out the indexes SQLite makes by itself for keys, whose names start
  // with sqlite_autoindex.
  Statement s = f.db->prepareOnce(
      "SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name IN ('prescriptions', 'pharmacy_payments', "
      "'stock_batches', 'stock_movements', 'dispenses') AND name LIKE 'ix_%' ORDER BY name");
  std::vector<std::string> indexes;
  while (s.step()) indexes.push_back(s.text(0));
  EXPECT_EQ(indexes, (std::vector<std::string>{"ix_batches_drug", "ix_dispenses_dispensed", "ix_dispenses_drug", "ix_dispenses_prescription",
                                               "ix_movements_batch", "ix_movements_drug", "ix_movements_levels", "ix_movements_source",
                                               "ix_pharmacy_payments_charge", "ix_prescriptions_charge",
                                               "ix_prescriptions_patient", "ix_prescriptions_prescribed", "ix_prescriptions_status"}));
}

TEST(PharmacyTablesTest, RequiredColumnsAreRefusedAndTheRestTakeTheirDefaults) {
  test::EngineFixture f;
  // Each insert leaves out one column that has no default.
  for (const char* missing : {
           "INSERT INTO prescriptions (prescription_id, visit_id, patient_id, drug, prescribed_by, prescribed_at) "
           "VALUES ('RX-9', '', '', '', '', '')",
           "INSERT INTO dispenses (dispense_id, patient_id, drug_id, store_id, quantity, dispensed_by, dispensed_at) "
           "VALUES ('D-9', 'P-1', 'DR-1', 'S-1', 1, 'U', 'T')",
           "INSERT INTO stock_batches (batch_id, drug_id, batch_number, expires_on, unit_cost_kobo, "
           "received_quantity, goods_receipt_id, received_store_id) VALUES ('B-9', 'DR-1', 'N', 'E', 1, 1, 'G', 'S')",
           "INSERT INTO stock_counts (count_id, store_id, opened_by, opened_at) VALUES ('C-9', '', '', '')",
       }) {
    // The columns left out are, in turn, status, lines, received_at and status. The empty strings
    // in the other columns satisfy NOT NULL, so they are not what causes the refusal.
    EXPECT_THROW(f.db->exec(missing), ConstraintError) << missing;
  }
  // These rows give the required columns and leave the optional ones to the table, so what is read
  // back below is the default itself.
  f.db->exec(
      "INSERT INTO prescriptions (prescription_id, visit_id, patient_id, drug, prescribed_by, prescribed_at, status) "
      "VALUES ('RX-1', 'V-1', 'P-1', 'Amoxicillin 500 mg', 'U-DOC', 'T', 'issued');"
      "INSERT INTO dispenses (dispense_id, patient_id, drug_id, store_id, quantity, lines, dispensed_by, "
      "dispensed_at) VALUES ('D-1', 'P-1', 'DR-1', 'S-1', 4, '[]', 'U', 'T');"
      "INSERT INTO stock_batches (batch_id, drug_id, batch_number, expires_on, unit_cost_kobo, received_quantity, "
      "goods_receipt_id, received_store_id, received_at) VALUES ('B-1', 'DR-1', 'N', 'E', 1, 1, 'G', 'S', 'T');"
      "INSERT INTO stock_movements (movement_id, event_id, batch_id, drug_id, store_id, quantity, kind, source_id, "
      "recorded_at, actor_user_id) VALUES ('E:0', 'E', 'B-1', 'DR-1', 'S-1', 1, 'receipt', 'G', 'T', 'U');"
      "INSERT INTO stock_counts (count_id, store_id, status, opened_by, opened_at) VALUES ('C-1', '', 'open', '', '');"
      "INSERT INTO stock_count_lines (count_id, batch_id, drug_id) VALUES ('C-1', 'B-1', '');");

  // read() takes its values from a row selected with the type's own kColumns, so the two must be
  // used together and changed together. step() has to succeed first, or there is no row to read.
  Statement p = f.db->prepareOnce(std::string("SELECT ") + Prescription::kColumns + " FROM prescriptions");
  ASSERT_TRUE(p.step());
  EXPECT_EQ(Prescription::read(p).dispensedQuantity, 0);
  Statement d = f.db->prepareOnce(std::string("SELECT ") + Dispense::kColumns + " FROM dispenses");
  ASSERT_TRUE(d.step());
  const Dispense dispense = Dispense::read(d);
  EXPECT_EQ(std::tie(dispense.returnedQuantity, dispense.balanceOwed), std::make_tuple(0, 0));
  Statement b = f.db->prepareOnce(std::string("SELECT ") + StockBatch::kColumns + " FROM stock_batches");
  ASSERT_TRUE(b.step());
  EXPECT_EQ(StockBatch::read(b).supplierId, std::nullopt);
  Statement m = f.db->prepareOnce(std::string("SELECT ") + StockMovement::kColumns + " FROM stock_movements");
  ASSERT_TRUE(m.step());
  EXPECT_EQ(StockMovement::read(m).happenedAt, "");
  Statement c = f.db->prepareOnce(std::string("SELECT ") + StockCount::kColumns + " FROM stock_counts");
  ASSERT_TRUE(c.step());
  EXPECT_TRUE(StockCount::read(c).blind);
  Statement l = f.db->prepareOnce(std::string("SELECT ") + StockCountLine::kColumns + " FROM stock_count_lines");
  ASSERT_TRUE(l.step());
  // Only the two ids are set, and the inserted drug id is an empty string. Equality therefore
  // holds only while every other member's initial value matches what the table supplies when the
  // column is left out.
  StockCountLine bare;
  bare.countId = "C-1";
  bare.batchId = "B-1";
  EXPECT_EQ(StockCountLine::read(l), bare);

  // The column accepts 0 and 1 only, so it can be read as a bool without losing a value.
  EXPECT_THROW(f.db->exec("UPDATE stock_counts SET blind = 2"), ConstraintError);
  // The same receipt and charge cannot be recorded twice, even with different amounts, so one
  // receipt is not added twice to what was paid on a charge.
  EXPECT_THROW(f.db->exec("INSERT INTO pharmacy_payments (receipt_id, charge_id, amount_kobo, recorded_at) "
                          "VALUES ('RC-1', 'CH-1', 1, 'T'), ('RC-1', 'CH-1', 2, 'T')"),
               ConstraintError);
}

}  // namespace
}  // namespace morvanta
