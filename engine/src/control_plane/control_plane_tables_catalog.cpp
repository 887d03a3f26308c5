// The portal's catalogues: services and their prices, the formulary, stores
// and suppliers, laboratory tests, imaging studies and outside providers.
#include "db/schema.h"

namespace morvanta::inline control_plane {

// Each call gives a table's name, its columns and its primary key. The column order matters:
// upsert binds its values by position and checks only that their number matches the columns, so
// moving a column here means changing its writer in the same step. A table also needs a one-column
// key and an updated_at before newerStored will accept it; other shapes raise StateError.
void declareCatalogTables(Schema& schema) {
  schema.declare({"services",
                  {textNotNull("service_id"), textNotNull("code"), textNotNull("name"), text("department"),
                   text("module"), flag("pay_before_service", 0), flag("active", 1), textNotNull("updated_at")},
                  {"service_id"},
                  {}});

  schema.declare({"tariff_schedules",
                  {textNotNull("schedule_id"), textNotNull("name"), textNotNull("kind"), textNotNull("updated_at")},
                  {"schedule_id"},
                  {}});

  // The start date is part of the key, so a service can hold several prices in one schedule, one
  // for each date. A second upsert with the same three values replaces that price. Prices are
  // whole kobo: 150000 stands for 1,500.00 naira.
  schema.declare({"tariffs",
                  {textNotNull("schedule_id"), textNotNull("service_id"), integerNotNull("price_kobo"),
                   textNotNull("effective_from"), textNotNull("published_at")},
                  {"schedule_id", "service_id", "effective_from"},
                  {}});

  // Here service_id is required, whereas lab_tests and imaging_studies let it be null. The default
  // for reorder_level is given as text, "0", though the column holds an integer.
  schema.declare({"drugs",
                  {textNotNull("drug_id"), textNotNull("service_id"), textNotNull("generic_name"), text("brand_name"),
                   text("strength"), textNotNull("form"), text("route"), textNotNull("unit"), integer("pack_size"),
                   flag("controlled", 0), text("allergy_class"), text("default_dose"),
                   withDefault(integerNotNull("reorder_level"), "0"), flag("active", 1), textNotNull("search"),
                   textNotNull("updated_at")},
                  {"drug_id"},
                  {}});

  schema.declare({"stores",
                  {textNotNull("store_id"), textNotNull("facility_id"), textNotNull("name"), textNotNull("kind"),
                   flag("active", 1), textNotNull("updated_at")},
                  {"store_id"},
                  {}});

  schema.declare({"suppliers",
                  {textNotNull("supplier_id"), textNotNull("name"), text("phone"), text("email"), text("address"),
                   flag("active", 1), textNotNull("updated_at")},
                  {"supplier_id"},
                  {}});

  // Since service_id may be null, a reader must cope with a test that has no service.
  schema.declare({"lab_tests",
                  {textNotNull("test_id"), text("service_id"), textNotNull("code"), textNotNull("name"),
                   textNotNull("department"), textNotNull("specimen"), text("container"), integer("turnaround_hours"),
                   textNotNull("components"), flag("reviewed", 0), flag("active", 1), textNotNull("search"),
                   textNotNull("updated_at")},
                  {"test_id"},
                  {}});

  schema.declare({"external_providers",
                  {textNotNull("provider_id"), textNotNull("name"), textNotNull("services"), text("phone"),
                   text("email"), text("address"), flag("active", 1), textNotNull("updated_at")},
                  {"provider_id"},
                  {}});

  schema.declare({"imaging_studies",
                  {textNotNull("study_id"), text("service_id"), textNotNull("code"), textNotNull("name"),
                   textNotNull("modality"), text("body_part"), text("preparation"), flag("outsourced", 0),
                   integer("turnaround_hours"), flag("active", 1), textNotNull("search"), textNotNull("updated_at")},
                  {"study_id"},
                  {}});
}

}  // namespace morvanta::control_plane
