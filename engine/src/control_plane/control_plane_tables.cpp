// The control plane's tables: staff, roles and the facility's documents and
// print templates, as the portal's events leave them.
#include "db/schema.h"

namespace morvanta::inline control_plane {

void declareControlPlaneTables(Schema& schema) {
  schema.declare({"staff_users",
                  {textNotNull("user_id"), textNotNull("name"), textNotNull("email"), text("phone"),
                   text("mdcn_number"), textNotNull("status"), textNotNull("facility_ids"), textNotNull("role_ids"),
                   textNotNull("updated_at")},
                  {"user_id"},
                  {}});

  // pin_failures and pin_locked_until are kept by staff sign-in on this
  // device; every other column comes from the portal's events.
  schema.declare({"staff_credentials",
                  {textNotNull("user_id"), textNotNull("password_hash"), text("previous_password_hash"),
                   text("previous_valid_until"), text("pin_hash"), textNotNull("changed_at"),
                   withDefault(integerNotNull("pin_failures"), "0"), text("pin_locked_until")},
                  {"user_id"},
                  {}});

  schema.declare({"roles",
                  {textNotNull("role_id"), textNotNull("name"), textNotNull("permissions"), flag("is_system", 0),
                   flag("retired", 0)},
                  {"role_id"},
                  {}});

  schema.declare({"facility_settings",
                  {textNotNull("id"), textNotNull("settings"), textNotNull("branding"), textNotNull("updated_at")},
                  {"id"},
                  {}});

  schema.declare({"templates",
                  {textNotNull("document_type"), textNotNull("template_blob"), integerNotNull("version"),
                   textNotNull("engine"), textNotNull("published_at")},
                  {"document_type"},
                  {}});
}

}  // namespace morvanta::control_plane
