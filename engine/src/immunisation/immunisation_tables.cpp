// The immunisation module's five tables: doses given, doses withheld, growth
// measurements, and the vaccine issued to a day's session and brought back
// from it. Each row is one event's fact under the id it carries, so the
// columns have no defaults. Beside them, each patient's doses and growth
// measurements kept as one row each for the clinic's list.
#include "db/schema.h"

namespace morvanta::inline immunisation {

// The schema's column helpers: the area's payload readers of the same names
// would hide them where the build joins the area's files into one unit.
using morvanta::text;

void declareImmunisationTables(Schema& schema) {
  // Seen, not seen, or not said.
  ColumnDef oedema = flagWithoutDefault("oedema");
  oedema.notNull = false;

  schema.declare({"vaccine_issues",
                  {textNotNull("issue_id"), textNotNull("store_id"), textNotNull("session_date"), textNotNull("lines"),
                   textNotNull("issued_to"), textNotNull("issued_by"), textNotNull("issued_at")},
                  {"issue_id"},
                  {}});

  schema.declare({"vaccine_returns",
                  {textNotNull("return_id"), textNotNull("issue_id"), textNotNull("store_id"), textNotNull("lines"),
                   text("note"), textNotNull("returned_by"), textNotNull("returned_at")},
                  {"return_id"},
                  {}});

  schema.declare({"immunisation_doses",
                  {textNotNull("dose_id"), textNotNull("patient_id"), text("item_id"), textNotNull("vaccine_code"),
                   textNotNull("vaccine_name"), textNotNull("dose_label"), textNotNull("given_at"), text("issue_id"),
                   text("batch_id"), text("drug_id"), text("batch_number"), text("expires_on"), textNotNull("route"),
                   text("site"), text("visit_id"), text("charge_id"), text("pregnancy_id"), text("note"),
                   textNotNull("given_by")},
                  {"dose_id"},
                  {}});

  schema.declare({"doses_withheld",
                  {textNotNull("withheld_id"), textNotNull("patient_id"), text("item_id"), textNotNull("vaccine_code"),
                   textNotNull("reason"), text("note"), textNotNull("withheld_by"), textNotNull("withheld_at")},
                  {"withheld_id"},
                  {}});

  schema.declare({"growth_measurements",
                  {textNotNull("measurement_id"), textNotNull("patient_id"), textNotNull("measured_at"),
                   integer("weight_g"), integer("length_mm"), text("length_position"), integer("muac_mm"),
                   integer("head_mm"), oedema, text("visit_id"), textNotNull("measured_by")},
                  {"measurement_id"},
                  {}});

  // The patient's doses, and growth measurements, in the card's order (see
  // immunisation/dose_sets.h).
  schema.declare({"immunisation_dose_sets", {textNotNull("patient_id"), textNotNull("packed")}, {"patient_id"}, {}});
  schema.declare({"immunisation_growth_sets", {textNotNull("patient_id"), textNotNull("packed")}, {"patient_id"}, {}});
}

}  // namespace morvanta::immunisation
