// The patient registry's tables: the patient record and what hangs off it
// (written only by the patient projector), the device's registration drafts,
// the search's trigrams, and the cards issued with their fees and payments.
#include "db/schema.h"

namespace morvanta::inline registry {

// The schema's column helpers: the area's payload readers of the same names
// would hide them where the build joins the area's files into one unit.
using morvanta::text;

void declareRegistryTables(Schema& schema) {
  schema.declare({"patients",
                  {textNotNull("patient_id"),
                   textNotNull("hospital_number"),
                   textNotNull("surname"),
                   textNotNull("other_names"),
                   textNotNull("surname_key"),
                   textNotNull("name_key"),
                   textNotNull("date_of_birth"),
                   flag("dob_is_estimate", 0),
                   textNotNull("sex"),
                   text("marital_status"),
                   text("occupation"),
                   text("nationality"),
                   text("state_of_origin"),
                   text("lga"),
                   text("religion"),
                   text("preferred_language"),
                   textNotNull("address"),
                   text("correspondence_address"),
                   textNotNull("phone"),
                   text("phone_alternate"),
                   text("email"),
                   text("blood_group"),
                   text("genotype"),
                   text("disability"),
                   text("nin"),
                   text("nhia_enrollee_number"),
                   text("hmo_scheme_id"),
                   text("hmo_enrollee_number"),
                   text("previous_hospital_number"),
                   text("photo_blob"),
                   withDefault(textNotNull("status"), "'active'"),
                   text("merged_into"),
                   textNotNull("registered_at_device"),
                   textNotNull("registered_at"),
                   textNotNull("updated_at")},
                  {"patient_id"},
                  {}});

  schema.declare({"patient_next_of_kin",
                  {textNotNull("patient_id"), textNotNull("name"), textNotNull("relationship"), textNotNull("phone"),
                   text("address"), textNotNull("updated_at")},
                  {"patient_id"},
                  {}});

  schema.declare({"patient_conditions",
                  {textNotNull("patient_id"), textNotNull("condition"), textNotNull("recorded_at")},
                  {"patient_id", "condition"},
                  {}});

  // The three flags have no default: every write gives all three.
  schema.declare({"patient_consents",
                  {textNotNull("patient_id"), flagWithoutDefault("treatment_records"),
                   flagWithoutDefault("communications"), flagWithoutDefault("claims_sharing"),
                   textNotNull("recorded_at")},
                  {"patient_id"},
                  {}});

  // Device-local: written directly, never synced.
  schema.declare({"patient_drafts",
                  {textNotNull("draft_id"), textNotNull("label"), textNotNull("form"), textNotNull("saved_at"),
                   textNotNull("saved_by")},
                  {"draft_id"},
                  {}});

  // The search's keys, kept by the patient projector for each registered
  // patient under the rowid of its `patients` row. Every trigram of the
  // name key (two blanks after it, so that each letter starts one), with the
  // two keys the names are answered in order of: one gram's rows come in
  // that order.
  TableDef grams{"patient_name_grams",
                 {textNotNull("gram"), textNotNull("surname_key"), textNotNull("name_key"), integerNotNull("row")},
                 {"gram", "surname_key", "name_key", "row"},
                 {}};
  grams.withoutRowid = true;
  schema.declare(std::move(grams));
  // "p" and a phone written backwards (its tail is then a start), and "h"
  // and each end of the hospital number that starts with four digits.
  TableDef digits{"patient_digit_keys", {textNotNull("key"), integerNotNull("row")}, {"key", "row"}, {}};
  digits.withoutRowid = true;
  schema.declare(std::move(digits));

  schema.declare({"patient_cards",
                  {textNotNull("card_id"), textNotNull("patient_id"), textNotNull("kind"), text("family_id"),
                   text("charge_id"), textNotNull("issued_by"), textNotNull("issued_at")},
                  {"card_id"},
                  {}});

  // The fee catalogue: at most one row, keyed "fees".
  schema.declare({"card_fees",
                  {textNotNull("key"), text("personal_service_id"), text("family_service_id"),
                   text("replacement_service_id"), integerNotNull("family_members_max"), textNotNull("set_at")},
                  {"key"},
                  {}});

  // Billing's notices that a card's fee was paid, or that the receipt was voided.
  schema.declare({"card_payments",
                  {textNotNull("event_id"), textNotNull("card_id"), textNotNull("receipt_id"),
                   flagWithoutDefault("reversed"), textNotNull("at")},
                  {"event_id"},
                  {}});
}

}  // namespace morvanta::registry
