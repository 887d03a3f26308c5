// Maternity's five tables: the pregnancies with the state derived from
// everything recorded since booking, the antenatal contacts, the partograph's
// examinations, the deliveries with their babies and the postnatal contacts.
// Written only by the maternity projector. `closed_event_id` keeps which of
// two closings stands.
#include "db/schema.h"

namespace morvanta::inline maternity {

// The schema's column helpers: the area's payload readers of the same names
// would hide them where the build joins the area's files into one unit.
using morvanta::text;

void declareMaternityTables(Schema& schema) {
  const auto emptyText = [](const char* name) { return withDefault(textNotNull(name), "''"); };
  const auto emptyList = [](const char* name) { return withDefault(textNotNull(name), "'[]'"); };
  const auto zero = [](const char* name) { return withDefault(integerNotNull(name), "0"); };
  // Found, not found, or not recorded.
  ColumnDef oedema = flagWithoutDefault("oedema");
  oedema.notNull = false;

  schema.declare({"pregnancies",
                  {textNotNull("pregnancy_id"), emptyText("patient_id"), text("visit_id"), text("lmp"),
                   emptyText("edd"), withDefault(textNotNull("edd_source"), "'lmp'"),
                   withDefault(integerNotNull("gravida"), "1"), zero("para"), zero("abortions"),
                   zero("living_children"), text("blood_group"), text("genotype"),
                   withDefault(textNotNull("hiv_status"), "'unknown'"),
                   withDefault(textNotNull("hbsag_status"), "'unknown'"), integer("height_cm"),
                   emptyList("booking_risks"), emptyList("risks"), text("risk_note"), text("charge_id"),
                   emptyText("booked_by"), textNotNull("booked_at"), textNotNull("status"), text("delivery_id"),
                   text("delivered_at"), text("last_contact_at"), text("next_contact_on"), text("closed_at"),
                   text("close_reason"), text("closed_event_id")},
                  {"pregnancy_id"},
                  {}});

  schema.declare({"antenatal_contacts",
                  {textNotNull("contact_id"), textNotNull("pregnancy_id"), textNotNull("patient_id"), text("visit_id"),
                   integerNotNull("gestation_weeks"), integer("weight_g"), integer("systolic"), integer("diastolic"),
                   integer("fundal_height_cm"), integer("fetal_heart_rate"), text("presentation"), oedema,
                   text("urine_protein"), text("urine_glucose"), text("haemoglobin"), text("complaints"),
                   emptyList("risks"), text("plan"), text("next_contact_on"), textNotNull("recorded_by"),
                   textNotNull("recorded_at")},
                  {"contact_id"},
                  {}});

  schema.declare({"partograph_entries",
                  {textNotNull("entry_id"), textNotNull("pregnancy_id"), textNotNull("patient_id"),
                   text("admission_id"), textNotNull("at"), integer("cervix_cm"), integer("descent_fifths"),
                   integer("contractions_per10"), integer("contraction_seconds"), integer("fetal_heart_rate"),
                   text("liquor"), integer("moulding"), integer("pulse"), integer("systolic"), integer("diastolic"),
                   integer("temperature_tenths"), text("oxytocin"), text("drugs"), text("active_since"),
                   flag("alert_crossed", 0), flag("action_crossed", 0), textNotNull("recorded_by")},
                  {"entry_id"},
                  {}});

  schema.declare({"deliveries",
                  {textNotNull("delivery_id"), textNotNull("pregnancy_id"), textNotNull("patient_id"),
                   text("admission_id"), textNotNull("delivered_at"), textNotNull("mode"), textNotNull("babies"),
                   text("placenta"), integerNotNull("blood_loss_ml"), textNotNull("perineum"),
                   emptyList("complications"), text("complication_note"), text("charge_id"),
                   textNotNull("attended_by"), textNotNull("recorded_by"), textNotNull("event_id")},
                  {"delivery_id"},
                  {}});

  // Each delivery's babies as rows, from its `babies`, so that the birth
  // register reads no list at each reload.
  TableDef babies{"delivery_babies",
                  {textNotNull("delivery_id"), integerNotNull("position"), text("baby_patient_id"),
                   textNotNull("sex"), integerNotNull("weight_g"), textNotNull("outcome")},
                  {"delivery_id", "position"},
                  {}};
  babies.withoutRowid = true;
  schema.declare(std::move(babies));

  schema.declare({"postnatal_contacts",
                  {textNotNull("contact_id"), textNotNull("pregnancy_id"), textNotNull("patient_id"), text("visit_id"),
                   integerNotNull("days_after"), integer("systolic"), integer("diastolic"),
                   integer("temperature_tenths"), text("uterus"), text("lochia"), text("perineum_or_wound"),
                   text("breastfeeding"), text("family_planning"), integer("baby_weight_g"), text("baby_notes"),
                   text("notes"), text("next_contact_on"), textNotNull("recorded_by"), textNotNull("recorded_at")},
                  {"contact_id"},
                  {}});
}

}  // namespace morvanta::maternity
