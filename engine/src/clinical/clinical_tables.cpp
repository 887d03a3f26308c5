// The clinical record's allergy and medication lists, and the vital signs.
// Rows of source "registration" come from the patient's registration record,
// "triage" readings from the reception's triage; the clinical record's own
// rows are "consultation".
#include "clinical/clinical_rows.h"
#include "db/schema.h"

namespace morvanta {

using rows::column;

const rows::Table<Vital>& Vital::table() {
  static const rows::Table<Vital> t(
      "vitals", "Vital", {"event_id"}, column("event_id", &Vital::eventId), column("visit_id", &Vital::visitId),
      column("recorded_at", &Vital::recordedAt), column("recorded_by", &Vital::recordedBy),
      column("category", &Vital::category), column("source", &Vital::source, "'triage'"),
      column("systolic", &Vital::systolic), column("diastolic", &Vital::diastolic), column("pulse", &Vital::pulse),
      column("temperature_tenths", &Vital::temperatureTenths), column("respiratory_rate", &Vital::respiratoryRate),
      column("spo2", &Vital::spo2), column("weight_g", &Vital::weightG), column("height_mm", &Vital::heightMm),
      column("notes", &Vital::notes));
  return t;
}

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

  schema.declare(Vital::table().definition());
}

}  // namespace morvanta
