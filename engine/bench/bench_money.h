#pragma once

// Charges written straight into the tables, 1,000 a day from 1 January over
// `patients` patients from P-`firstPatient` on: those below `owing` leave
// theirs unpaid, the others' are paid in full by a receipt each; every fifth
// charge has a discount asked for, half of them authorised.
#include <chrono>
#include <string>

#include "billing/billing_projector.h"
#include "clock/clock.h"
#include "db/engine_database.h"

namespace morvanta::bench {

// Inside the caller's transaction.
inline void insertMoneyCharges(EngineDatabase& db, int charges, int patients, int owing, int firstPatient) {
  static const char* const kModules[] = {"consultation", "laboratory", "pharmacy", "radiology", "ward"};
  for (int s = 0; s < 10; ++s) {
    db.prepare("INSERT INTO services (service_id, code, name, department, module, pay_before_service, active, "
               "updated_at) VALUES (?, ?, 'Service', ?, ?, 0, 1, '')")
        .bindAll("SVC-" + std::to_string(s), "S" + std::to_string(s), s % 2 == 0 ? "GOPD" : "ANC", kModules[s % 5])
        .run();
  }
  const std::chrono::sys_days first = std::chrono::sys_days{std::chrono::year{2026} / 1 / 1};
  for (int i = 0; i < charges; ++i) {
    const std::string id = "CH-" + std::to_string(1000000 + i);
    const int patientNo = i % patients;
    const std::string patient = "P-" + std::to_string(firstPatient + patientNo);
    const std::string at =
        formatTime(Instant(first + std::chrono::days(i / 1000)) + std::chrono::seconds(8 * 3600 + 30 * (i % 1000)));
    db.prepare("INSERT INTO charges (charge_id, visit_id, patient_id, service_id, price_kobo, quantity, "
               "description, status, raised_by, raised_at, raised_event_id, updated_at) "
               "VALUES (?, '', ?, ?, 50000, ?, 'Test', 'open', 'U', ?, ?, ?)")
        .bindAll(id, patient, "SVC-" + std::to_string(i % 10), 1 + i % 3, at, "EV-" + id, at)
        .run();
    if (patientNo >= owing) {
      const std::string receipt = "RC-" + std::to_string(i);
      db.prepare("INSERT INTO receipts (receipt_id, receipt_number, patient_id, method, amount_kobo, "
                 "unallocated_kobo, status, issued_by, issued_at, issued_at_device, issued_event_id) "
                 "VALUES (?, ?, ?, 'cash', ?, 0, 'issued', 'U', ?, 'D', ?)")
          .bindAll(receipt, "MVH-R-" + std::to_string(i), patient, 50000 * (1 + i % 3), at, "EV-" + receipt)
          .run();
      db.prepare("INSERT INTO receipt_allocations (receipt_id, charge_id, amount_kobo) VALUES (?, ?, ?)")
          .bindAll(receipt, id, 50000 * (1 + i % 3))
          .run();
    }
    if (i % 5 == 0) {
      db.prepare("INSERT INTO discounts (discount_id, charge_id, amount_kobo, reason, status, applied_by, "
                 "applied_at, applied_event_id) VALUES (?, ?, 1000, 'Staff', ?, 'U', ?, ?)")
          .bindAll("DC-" + id, id, i % 10 == 0 ? "authorised" : "pending", at, "EV-DC-" + id)
          .run();
    }
  }
  // The rows were written past the projector: list what they leave owed.
  BillingProjector::weighEveryCharge(db);
}

}  // namespace morvanta::bench
