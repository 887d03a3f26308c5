// The wards' tables: admissions with their discharge and clearance,
// bed moves, bed nights charged, ward deposits and the nursing records.
// Written only by the ward projector. `cleared_event_id` keeps which of two
// clearances stands.
#include "db/schema.h"

namespace morvanta {

void declareWardTables(Schema& schema) {
  const auto emptyText = [](const char* name) { return withDefault(textNotNull(name), "''"); };

  schema.declare({"admissions",
                  {textNotNull("admission_id"), emptyText("admission_number"), emptyText("visit_id"),
                   emptyText("patient_id"), emptyText("ward_id"), emptyText("bed_id"), text("order_id"),
                   emptyText("reason"), text("attending_clinician_id"), text("tariff_schedule_id"),
                   text("hmo_scheme_id"), flag("covered", 0), withDefault(integerNotNull("deposit_kobo"), "0"),
                   text("deposit_id"), text("deposit_override_reason"), textNotNull("admitted_at"),
                   emptyText("admitted_by"), textNotNull("status"), text("discharged_at"), text("outcome"),
                   text("summary"), text("referred_to"), text("cause_of_death"), text("discharged_by"),
                   text("cleared_at"), integer("balance_kobo"), text("balance_override_reason"),
                   text("cleared_by"), text("cleared_event_id")},
                  {"admission_id"},
                  {}});

  schema.declare({"admission_moves",
                  {textNotNull("event_id"), textNotNull("admission_id"), textNotNull("at"), textNotNull("kind"),
                   text("from_ward_id"), text("from_bed_id"), textNotNull("ward_id"), textNotNull("bed_id"),
                   text("reason"), textNotNull("moved_by")},
                  {"event_id"},
                  {}});

  schema.declare({"bed_nights",
                  {textNotNull("event_id"), textNotNull("admission_id"), textNotNull("patient_id"),
                   textNotNull("night"), textNotNull("kind"), textNotNull("ward_id"), textNotNull("bed_id"),
                   textNotNull("charge_id"), textNotNull("service_id"), integerNotNull("price_kobo"),
                   integer("hub_epoch"), textNotNull("charged_at")},
                  {"event_id"},
                  {}});

  // Kept by the projector beside the stays and their nights: every stay but
  // those discharged whose nights are the nights they owe, each once, with
  // the tally of its nights. The hub's pass reads these (and the stays with
  // a cancelled night) alone.
  schema.declare({"unsettled_stays",
                  {textNotNull("admission_id"), integerNotNull("nights"), text("first_night"),
                   flag("consecutive", 1)},
                  {"admission_id"},
                  {}});

  schema.declare({"admission_deposits",
                  {textNotNull("deposit_id"), textNotNull("patient_id"), text("ward_id"),
                   integerNotNull("amount_kobo"), textNotNull("receipt_id"), text("receipt_number"),
                   textNotNull("taken_by"), textNotNull("taken_at")},
                  {"deposit_id"},
                  {}});

  schema.declare({"nursing_notes",
                  {textNotNull("note_id"), textNotNull("admission_id"), textNotNull("patient_id"),
                   textNotNull("kind"), text("shift"), textNotNull("body"), textNotNull("written_by"),
                   textNotNull("written_at")},
                  {"note_id"},
                  {}});

  schema.declare({"fluid_entries",
                  {textNotNull("entry_id"), textNotNull("admission_id"), textNotNull("patient_id"),
                   textNotNull("direction"), textNotNull("route"), integerNotNull("volume_ml"), text("fluid"),
                   textNotNull("recorded_at"), textNotNull("recorded_by")},
                  {"entry_id"},
                  {}});

  schema.declare({"dose_records",
                  {textNotNull("administration_id"), textNotNull("admission_id"), textNotNull("patient_id"),
                   textNotNull("prescription_id"), text("due_at"), flagWithoutDefault("given"), textNotNull("at"),
                   text("dose"), text("reason_not_given"), text("note"), textNotNull("given_by")},
                  {"administration_id"},
                  {}});
}

}  // namespace morvanta
