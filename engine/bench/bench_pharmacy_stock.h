/*
 * Fills the drug, batch, movement and prescription tables with rows worked out from the loop index
 * and the patient count, so equal counts give equal data. Batches, movements and prescriptions
 * find their drug by a modulo over the drug count, which keeps them on drugs written in the first
 * loop. Each table has one statement, prepared once, then bound, run and reset per row. The stock
 * levels are summed last because they rest on the movement rows.
 */
#pragma once

// A busy pharmacy written straight into the tables: 1,500 drugs, 20,000
// batches, 400,000 movements between the main store and the dispensary, and
// 100,000 prescriptions of the patients P-0 onwards, 300 of them open; the
// levels summed as the projector keeps them.
#include <cstdio>
#include <string>

#include "db/engine_database.h"
#include "pharmacy/pharmacy_projector.h"

namespace morvanta::bench {

inline constexpr int kPharmacyReadPrescriptions = 100000;
inline constexpr int kOpenPrescriptions = 300;
inline constexpr int kPharmacyReadDrugs = 1500;
inline constexpr int kBatches = 20000;
inline constexpr int kMovements = 400000;

// Inside the caller's transaction; `patients` registered patients to prescribe for.
inline void insertPharmacyStock(EngineDatabase& db, int patients) {
  Statement drug = db.prepare(
      "INSERT INTO drugs (drug_id, service_id, generic_name, strength, form, unit, reorder_level, active, search, "
      "updated_at) VALUES (?, 'SVC-RX', ?, '500 mg', 'tablet', 'tablet', ?, 1, '', '')");
  for (int d = 0; d < kPharmacyReadDrugs; ++d) {
    drug.bindAll("DR-" + std::to_string(d), "Drug " + std::to_string(d), d % 3 == 0 ? 100 : 0).run();
    drug.reset();
  }
  Statement batch = db.prepare(
      "INSERT INTO stock_batches (batch_id, drug_id, batch_number, expires_on, unit_cost_kobo, received_quantity, "
      "goods_receipt_id, received_store_id, received_at) VALUES (?, ?, ?, ?, 150, 100, 'GR', 'ST-MAIN', '')");
  for (int b = 0; b < kBatches; ++b) {
    char expires[16];
    // Batch 13 gives 2027-02-15. The year digit stays between 6 and 8, so the date keeps its ten
    // characters. 1,500 is a multiple of 12, so the batches of one drug share one expiry date.
    std::snprintf(expires, sizeof expires, "202%d-%02d-15", 6 + b % 3, 1 + b % 12);
    batch.bindAll("B-" + std::to_string(b), "DR-" + std::to_string(b % kPharmacyReadDrugs),
                  "LOT" + std::to_string(b), std::string(expires))
        .run();
    batch.reset();
  }
  Statement movement = db.prepare(
      "INSERT INTO stock_movements (movement_id, event_id, batch_id, drug_id, store_id, quantity, kind, source_id, "
      "recorded_at, happened_at, actor_user_id) VALUES (?, ?, ?, ?, ?, ?, 'receipt', 'S', '', '', 'U')");
  for (int m = 0; m < kMovements; ++m) {
    // Twenty movements fall on each batch. 20,000 divides by both 4 and 5, so they agree in store
    // and quantity: batch 1 gets 20 times 10, or 200, in ST-DISP.
    const int b = m % kBatches;
    const std::string id = "M-" + std::to_string(m);
    movement.bindAll(id, id, "B-" + std::to_string(b), "DR-" + std::to_string(b % kPharmacyReadDrugs),
                     m % 4 == 0 ? "ST-MAIN" : "ST-DISP", m % 5 == 0 ? -3 : 10)
        .run();
    movement.reset();
  }
  Statement rx = db.prepare(
      "INSERT INTO prescriptions (prescription_id, visit_id, patient_id, drug_id, drug, quantity, prescribed_by, "
      "prescribed_at, status, priced_drug_id, priced_quantity, unit_price_kobo, charge_id, priced_at) "
      "VALUES (?, ?, ?, ?, 'Drug', 10, 'U-DOC', ?, ?, ?, 10, 5000, ?, ?)");
  char at[32];
  for (int i = 0; i < kPharmacyReadPrescriptions; ++i) {
    // Days stop at 28 so that February dates stay valid. Row 1234 gives 2026-01-02T20:34.
    std::snprintf(at, sizeof at, "2026-%02d-%02dT%02d:%02d:00.000Z", 1 + i / 20000, 1 + (i / 700) % 28,
                  (i / 60) % 24, i % 60);
    const std::string n = std::to_string(i), drugId = "DR-" + std::to_string(i % kPharmacyReadDrugs);
    // The integer division gives a step of 333, so rows 0, 333, 666 and so on stay priced.
    const bool open = i % (kPharmacyReadPrescriptions / kOpenPrescriptions) == 0;
    // The patient count is a divisor here and must be above zero.
    rx.bindAll("RX-" + n, "V-" + n, "P-" + std::to_string(i % patients), drugId, std::string(at),
               open ? "priced" : "dispensed", drugId, "CH-" + n, std::string(at))
        .run();
    rx.reset();
  }
  PharmacyProjector::sumStockLevels(db);
}

}  // namespace morvanta::bench
