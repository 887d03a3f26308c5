// The theatre's ten tables: cases with their placements, checklist stages,
// anaesthesia records, operation notes, consumables, recovery entries, the
// theatre stores' supply movements, and billing's payment notices. Written
// only by the theatre projector. `cancelled_event_id` and `reversed_event_id`
// keep which of two cancellations, or of two reversals, stands.
#include "db/schema.h"

namespace morvanta {

void declareTheatreTables(Schema& schema) {
  const auto emptyText = [](const char* name) { return withDefault(textNotNull(name), "''"); };

  schema.declare({"theatre_cases",
                  {textNotNull("case_id"), emptyText("patient_id"), text("visit_id"), text("admission_id"),
                   text("order_id"), emptyText("procedure_id"), emptyText("procedure_name"),
                   withDefault(textNotNull("side"), "'not_applicable'"),
                   withDefault(textNotNull("urgency"), "'elective'"), emptyText("theatre_id"),
                   emptyText("scheduled_for"), emptyText("surgeon_id"), text("anaesthetist_id"),
                   withDefault(textNotNull("anaesthesia_planned"), "'none'"),
                   withDefault(textNotNull("consents_required"), "'[]'"), text("charge_id"), text("note"),
                   emptyText("booked_by"), textNotNull("booked_at"), text("started_at"), text("cancelled_at"),
                   text("cancel_reason"), flag("charge_cancelled", 0), text("cancelled_by"), textNotNull("status"),
                   text("cancelled_event_id")},
                  {"case_id"},
                  {}});

  schema.declare({"theatre_case_moves",
                  {textNotNull("event_id"), textNotNull("case_id"), textNotNull("at"), textNotNull("theatre_id"),
                   textNotNull("scheduled_for"), text("reason"), textNotNull("moved_by")},
                  {"event_id"},
                  {}});

  schema.declare({"theatre_checklists",
                  {textNotNull("checklist_id"), textNotNull("case_id"), textNotNull("stage"), textNotNull("items"),
                   text("note"), textNotNull("recorded_by"), textNotNull("recorded_at")},
                  {"checklist_id"},
                  {}});

  schema.declare({"anaesthesia_records",
                  {textNotNull("record_id"), textNotNull("case_id"), textNotNull("anaesthetist_id"),
                   integerNotNull("asa_grade"), textNotNull("technique"), text("airway"), textNotNull("agents"),
                   textNotNull("vitals"), text("notes"), textNotNull("recorded_at")},
                  {"record_id"},
                  {}});

  schema.declare({"operation_notes",
                  {textNotNull("note_id"), textNotNull("case_id"), textNotNull("surgeon_id"),
                   textNotNull("assistants"), textNotNull("anaesthesia_given"), textNotNull("procedure_performed"),
                   textNotNull("findings"), integerNotNull("blood_loss_ml"), text("specimens"), text("complications"),
                   textNotNull("post_op_instructions"), textNotNull("ended_at"), textNotNull("extra_charge_ids"),
                   textNotNull("written_by"), textNotNull("written_at")},
                  {"note_id"},
                  {}});

  schema.declare({"theatre_consumables",
                  {textNotNull("usage_id"), textNotNull("case_id"), textNotNull("patient_id"),
                   textNotNull("store_id"), textNotNull("lines"), textNotNull("used_by"), textNotNull("used_at")},
                  {"usage_id"},
                  {}});

  schema.declare({"theatre_recoveries",
                  {textNotNull("event_id"), textNotNull("case_id"), textNotNull("arrived_at"), text("left_at"),
                   textNotNull("condition"), textNotNull("destination"), textNotNull("recorded_by"),
                   textNotNull("recorded_at")},
                  {"event_id"},
                  {}});

  schema.declare({"theatre_supplies",
                  {textNotNull("event_id"), textNotNull("transfer_id"), textNotNull("store_id"),
                   textNotNull("direction"), textNotNull("lines"), textNotNull("moved_by"), textNotNull("moved_at")},
                  {"event_id"},
                  {}});

  // Kept by the projector beside the two above, in the same transaction:
  // each object line of a movement with a batch id, signed as it moves the
  // store, and each batch's level summed from them, described by its first
  // line (supplies before uses, each by time, then id, then place).
  schema.declare({"theatre_store_lines",
                  {integerNotNull("source"), textNotNull("movement_id"), integerNotNull("place"),
                   textNotNull("store_id"), textNotNull("batch_id"), textNotNull("drug_id"),
                   textNotNull("batch_number"), textNotNull("expires_on"), integerNotNull("quantity"),
                   textNotNull("first_key")},
                  {"source", "movement_id", "place"},
                  {}});
  schema.declare({"theatre_store_levels",
                  {textNotNull("store_id"), textNotNull("batch_id"), textNotNull("drug_id"),
                   textNotNull("batch_number"), textNotNull("expires_on"), integerNotNull("quantity")},
                  {"store_id", "batch_id"},
                  {}});

  schema.declare({"theatre_payments",
                  {textNotNull("receipt_id"), textNotNull("charge_id"), integerNotNull("amount_kobo"),
                   text("receipt_number"), textNotNull("recorded_at")},
                  {"receipt_id", "charge_id"},
                  {}});

  schema.declare({"theatre_payment_reversals",
                  {textNotNull("receipt_id"), textNotNull("reason"), textNotNull("reversed_at"),
                   text("reversed_event_id")},
                  {"receipt_id"},
                  {}});
}

}  // namespace morvanta
