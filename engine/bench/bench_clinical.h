#pragma once

// What the clinical benchmarks write for a patient besides visits: times
// by the minute over five months of 28 days, and the short lists every
// patient has.
#include <cstdio>
#include <string>

#include "db/engine_database.h"

namespace morvanta::bench {

inline std::string clinicalMinute(int minute) {
  char out[32];
  std::snprintf(out, sizeof out, "2026-%02d-%02dT%02d:%02d:00.000Z", 1 + minute / 40320 % 5, 1 + minute / 1440 % 28,
                minute / 60 % 24, minute % 60);
  return out;
}

// Five active problems, five allergies and five documents.
inline void insertPatientLists(EngineDatabase& db, const std::string& p, int first) {
  for (int i = 0; i < 5; ++i) {
    db.prepare("INSERT INTO problems (problem_id, patient_id, icd10_code, term, noted_on, status, added_at, "
               "added_event_id, updated_at) VALUES (?, ?, 'J06.9', 'URTI', '2026-01-01', 'active', ?, 'EV', '')")
        .bindAll(p + "-PR" + std::to_string(i), p, clinicalMinute(first + i))
        .run();
    db.prepare("INSERT INTO patient_allergies (patient_id, substance, severity, recorded_at, source) VALUES "
               "(?, ?, 'mild', ?, 'consultation')")
        .bindAll(p, "Substance " + std::to_string(i), clinicalMinute(first + i))
        .run();
    db.prepare("INSERT INTO patient_documents (document_id, patient_id, kind, title, blob_sha256, media_type, "
               "uploaded_by, uploaded_at, event_id) VALUES (?, ?, 'other', 'Letter', ?, 'application/pdf', 'U', ?, "
               "'EV')")
        .bindAll(p + "-D" + std::to_string(i), p, std::string(64, 'a'), clinicalMinute(first + i))
        .run();
  }
}

}  // namespace morvanta::bench
