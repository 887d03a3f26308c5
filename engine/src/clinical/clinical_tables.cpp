// The clinical record's allergy and medication lists. Rows of source
// "registration" come from the patient's registration record; the clinical
// record's own rows are "consultation".
#include "db/schema.h"

namespace morvanta {

void declareClinicalTables(Schema& schema) {
  schema.declare({"patient_allergies",
                  {textNotNull("patient_id"), textNotNull("substance"), text("reaction"), textNotNull("severity"),
                   textNotNull("recorded_at"), text("resolved_at"), text("allergy_id"),
                   withDefault(textNotNull("source"), "'registration'"), text("resolved_reason"),
                   text("clinical_updated_at"), text("clinical_event_id")},
                  {"patient_id", "substance"},
                  {}});

  schema.declare({"patient_medications",
                  {textNotNull("patient_id"), textNotNull("medication"), textNotNull("recorded_at"),
                   text("medication_id"), text("dose"), text("frequency"), text("route"), text("started_on"),
                   text("stopped_at"), text("stop_reason"), withDefault(textNotNull("source"), "'registration'"),
                   text("clinical_updated_at"), text("clinical_event_id")},
                  {"patient_id", "medication"},
                  {}});
}

}  // namespace morvanta
