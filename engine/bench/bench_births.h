#pragma once

// Deliveries written straight into the tables, as the registers read them:
// mothers P-0 onwards and their babies after them, one delivery in fifty of
// twins, and most babies notified and certified.
#include <chrono>
#include <cstdint>
#include <string>

#include "clock/clock.h"
#include "core/json.h"
#include "db/engine_database.h"
#include "maternity/maternity_rows.h"

namespace morvanta::bench {

inline std::string registerMinute(std::int64_t minutes) {
  return formatTime(parseTime("2025-01-01T00:00:00.000Z") + std::chrono::minutes(minutes));
}

// `deliveries` deliveries among 2 × `deliveries` patients; inside the
// caller's transaction.
inline void insertBirths(EngineDatabase& db, int deliveries) {
  for (int i = 0; i < deliveries; ++i) {
    const std::string n = std::to_string(i);
    Json babies = Json::array();
    for (int k = 0; k < (i % 50 == 0 ? 2 : 1); ++k) {
      babies.push_back({{"baby_patient_id", "P-" + std::to_string(deliveries + i + k)},
                        {"sex", (i + k) % 2 == 0 ? "female" : "male"},
                        {"weight_g", 2400 + i % 1800},
                        {"outcome", i % 40 == 0 ? "fresh_stillbirth" : "live"}});
    }
    db.prepare(
        "INSERT INTO deliveries (delivery_id, pregnancy_id, patient_id, delivered_at, mode, babies, "
        "blood_loss_ml, perineum, attended_by, recorded_by, event_id) "
        "VALUES (?, ?, ?, ?, 'svd', ?, 300, 'intact', '[]', 'U-MID', ?)")
        .bindAll("DL-" + n, "PG-" + n, "P-" + std::to_string(i), registerMinute(std::int64_t{i} * 250),
                 dumpJson(babies), "EV-" + n)
        .run();
    keepDeliveryBabies(db, "DL-" + n);  // as the maternity projector does
    if (i % 5 == 4) continue;
    const std::string baby = "P-" + std::to_string(deliveries + i);
    db.prepare(
        "INSERT INTO birth_notifications (notification_id, delivery_id, baby_patient_id, informant_name, "
        "informant_relationship, notified_by, notified_at) VALUES (?, ?, ?, 'Ngozi Eze', 'mother', 'U-MID', ?)")
        .bindAll("BN-" + n, "DL-" + n, baby, registerMinute(std::int64_t{i} * 250 + 600))
        .run();
    if (i % 4 == 3) continue;
    for (int c = 0; c < (i % 10 == 0 ? 2 : 1); ++c) {
      db.prepare(
          "INSERT INTO birth_certificates (event_id, notification_id, baby_patient_id, certificate_number, "
          "issued_on, recorded_by, recorded_at) VALUES (?, ?, ?, ?, '2026-01-10', 'U-REC', ?)")
          .bindAll("BC-" + n + "-" + std::to_string(c), "BN-" + n, baby, "LAG/" + n,
                   registerMinute(std::int64_t{i} * 250 + 3000 + c))
          .run();
    }
  }
}

}  // namespace morvanta::bench
