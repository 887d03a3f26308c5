// The portal's catalogues for diagnoses and disease surveillance, the
// immunisation schedule, maternity services, and the finance set-up (approval
// rules and petty cash).
#include "db/schema.h"

namespace morvanta::inline control_plane {

// Values passed to upsert must follow the column order below. A wrong count raises StateError, but
// two values in each other's place are not noticed.
void declareClinicalAndFinanceCatalogTables(Schema& schema) {
  // With no updated_at, this table cannot go through newerStored, which would raise StateError; an
  // upsert replaces the whole row of its code.
  schema.declare({"icd10",
                  {textNotNull("code"), textNotNull("term"), textNotNull("synonyms"), text("chapter"),
                   flag("active", 1), textNotNull("search")},
                  {"code"},
                  {}});

  schema.declare({"maternity_services",
                  {textNotNull("id"), text("anc_service_id"), text("svd_service_id"), text("assisted_service_id"),
                   text("caesarean_service_id"), textNotNull("contact_weeks"), textNotNull("updated_at")},
                  {"id"},
                  {}});

  // "group" is an SQL keyword, so a query written by hand must quote it as upsert does. The text
  // default carries its own SQL quotes, 'any', while the number default is a bare 0. Ages are
  // whole days, six weeks being 42, and may be null, which is not the same as 0.
  schema.declare({"immunisation_schedule_items",
                  {textNotNull("item_id"), textNotNull("vaccine_code"), textNotNull("vaccine_name"),
                   textNotNull("dose_label"), textNotNull("group"), integer("due_age_days"), integer("until_age_days"),
                   withDefault(textNotNull("sex"), "'any'"), textNotNull("route"), text("site"), text("drug_id"),
                   text("service_id"), withDefault(integerNotNull("position"), "0"), flag("active", 1),
                   textNotNull("updated_at")},
                  {"item_id"},
                  {}});

  schema.declare({"notifiable_conditions",
                  {textNotNull("condition_id"), textNotNull("code"), textNotNull("name"), textNotNull("icd10_codes"),
                   textNotNull("reporting"), flag("active", 1), textNotNull("updated_at")},
                  {"condition_id"},
                  {}});

  // One row, "idsr"; its updated_at is what the conditions' stale-event guard reads.
  schema.declare({"idsr_officers",
                  {textNotNull("id"), text("name"), text("phone"), text("email"), textNotNull("updated_at")},
                  {"id"},
                  {}});

  // The request type is the whole key, so a type has one row at most, and all its levels share one
  // text column.
  schema.declare({"approval_rules",
                  {textNotNull("request_type"), integerNotNull("sla_hours"), textNotNull("levels"),
                   textNotNull("updated_at")},
                  {"request_type"},
                  {}});

  // One row, "petty_cash".
  schema.declare({"petty_cash_settings",
                  {textNotNull("id"), text("custodian_user_id"), withDefault(integerNotNull("imprest_kobo"), "0"),
                   flag("active", 0), textNotNull("updated_at")},
                  {"id"},
                  {}});
}

}  // namespace morvanta::control_plane
