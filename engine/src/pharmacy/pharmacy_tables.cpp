// The pharmacy's prescription, dispensing and stock tables. Written only by
// the pharmacy projector; the columns named *_event_id keep which event's
// fact stands where two devices report the same one.
#include <utility>

#include "db/schema.h"

namespace morvanta::inline pharmacy {

// The schema's column helpers: the area's payload readers of the same names
// would hide them where the build joins the area's files into one unit.
using morvanta::text;

void declarePharmacyTables(Schema& schema) {
  schema.declare({"prescriptions",
                  {textNotNull("prescription_id"), textNotNull("visit_id"), textNotNull("patient_id"), text("drug_id"),
                   textNotNull("drug"), text("dose"), text("frequency"), text("route"), integer("duration_days"),
                   integer("quantity"), text("allergy_override"), text("tariff_schedule_id"), text("hmo_scheme_id"),
                   textNotNull("prescribed_by"), textNotNull("prescribed_at"), textNotNull("status"),
                   text("priced_drug_id"), integer("priced_quantity"), integer("unit_price_kobo"), text("charge_id"),
                   text("substitute_reason"), text("priced_by"), text("priced_at"), text("priced_event_id"),
                   withDefault(integerNotNull("dispensed_quantity"), "0"), text("last_dispensed_at"),
                   text("cancelled_reason"), text("cancelled_at"), text("cancelled_event_id")},
                  {"prescription_id"},
                  {}});

  schema.declare({"pharmacy_payments",
                  {textNotNull("receipt_id"), textNotNull("charge_id"), integerNotNull("amount_kobo"),
                   text("receipt_number"), textNotNull("recorded_at")},
                  {"receipt_id", "charge_id"},
                  {}});

  schema.declare({"pharmacy_payment_reversals",
                  {textNotNull("receipt_id"), textNotNull("reason"), textNotNull("reversed_at"),
                   text("reversed_event_id")},
                  {"receipt_id"},
                  {}});

  schema.declare({"stock_batches",
                  {textNotNull("batch_id"), textNotNull("drug_id"), textNotNull("batch_number"),
                   textNotNull("expires_on"), integerNotNull("unit_cost_kobo"), integerNotNull("received_quantity"),
                   text("supplier_id"), textNotNull("goods_receipt_id"), textNotNull("received_store_id"),
                   textNotNull("received_at")},
                  {"batch_id"},
                  {}});

  schema.declare({"stock_movements",
                  {textNotNull("movement_id"), textNotNull("event_id"), textNotNull("batch_id"),
                   textNotNull("drug_id"), textNotNull("store_id"), integerNotNull("quantity"), textNotNull("kind"),
                   textNotNull("source_id"), textNotNull("recorded_at"), withDefault(textNotNull("happened_at"), "''"),
                   textNotNull("actor_user_id")},
                  {"movement_id"},
                  {}});

  // Kept by the projector beside the movements, in the same transaction:
  // each store's level of each batch, the sum of its movements, and how many
  // there are (a batch moved back to nothing keeps its level of 0).
  TableDef levels{"stock_batch_levels",
                  {textNotNull("store_id"), textNotNull("batch_id"), integerNotNull("quantity"),
                   integerNotNull("movement_count")},
                  {"store_id", "batch_id"},
                  {}};
  levels.withoutRowid = true;
  schema.declare(std::move(levels));

  // Kept beside the levels: each level whose batch's receipt has arrived,
  // with that batch's columns, so that the levels are read without looking
  // their batches up.
  TableDef levelBatches{"stock_level_batches",
                        {textNotNull("store_id"), textNotNull("batch_id"), integerNotNull("quantity"),
                         textNotNull("drug_id"), textNotNull("batch_number"), textNotNull("expires_on"),
                         integerNotNull("unit_cost_kobo"), integerNotNull("received_quantity"), text("supplier_id"),
                         textNotNull("goods_receipt_id"), textNotNull("received_store_id"),
                         textNotNull("received_at")},
                        {"store_id", "batch_id"},
                        {}};
  levelBatches.withoutRowid = true;
  schema.declare(std::move(levelBatches));

  // Kept beside them: the levels of each drug in each store summed by their
  // batches' expiry, which is all a drug's stock level needs on any day.
  TableDef drugLevels{"stock_drug_levels",
                      {textNotNull("drug_id"), textNotNull("store_id"), textNotNull("expires_on"),
                       integerNotNull("level_count"), integerNotNull("quantity"), integerNotNull("nonzero_count"),
                       integerNotNull("held_count"), integerNotNull("held_quantity"),
                       integerNotNull("held_value_kobo")},
                      {"drug_id", "store_id", "expires_on"},
                      {}};
  drugLevels.withoutRowid = true;
  schema.declare(std::move(drugLevels));

  schema.declare({"dispenses",
                  {textNotNull("dispense_id"), text("prescription_id"), textNotNull("patient_id"), text("visit_id"),
                   textNotNull("drug_id"), textNotNull("store_id"), integerNotNull("quantity"),
                   withDefault(integerNotNull("returned_quantity"), "0"), textNotNull("lines"), text("charge_id"),
                   withDefault(integerNotNull("balance_owed"), "0"), text("fefo_override_reason"),
                   text("payment_override_reason"), text("witness_user_id"), text("notes"),
                   textNotNull("dispensed_by"), textNotNull("dispensed_at")},
                  {"dispense_id"},
                  {}});

  schema.declare({"stock_documents",
                  {textNotNull("document_id"), textNotNull("kind"), textNotNull("store_id"), text("other_store_id"),
                   text("supplier_id"), text("reference"), text("reason"), text("write_off_kind"),
                   textNotNull("actor_user_id"), text("authorised_by"), integerNotNull("line_count"),
                   integerNotNull("total_quantity"), withDefault(integerNotNull("total_cost_kobo"), "0"),
                   textNotNull("recorded_at")},
                  {"document_id"},
                  {}});

  schema.declare({"stock_counts",
                  {textNotNull("count_id"), textNotNull("store_id"), flag("blind", 1), textNotNull("status"),
                   textNotNull("opened_by"), textNotNull("opened_at"), text("closed_by"), text("closed_at"),
                   text("abandon_reason"), text("closed_event_id")},
                  {"count_id"},
                  {}});

  schema.declare({"stock_count_lines",
                  {textNotNull("count_id"), textNotNull("batch_id"), textNotNull("drug_id"),
                   withDefault(integerNotNull("snapshot_quantity"), "0"), integer("counted_quantity"),
                   text("counted_by"), text("counted_at"), text("counted_happened_at"), text("counted_event_id"),
                   integer("expected_quantity"), integer("variance"), integer("unit_cost_kobo"), text("explanation")},
                  {"count_id", "batch_id"},
                  {}});
}

}  // namespace morvanta::pharmacy
