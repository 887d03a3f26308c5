// Staff sign-in's own table: who signed in fully on this device, and when.
// Device-local; it never syncs.
#include "db/schema.h"

namespace morvanta::inline auth {

void declareAuthTables(Schema& schema) {
  schema.declare({"device_sessions",
                  {textNotNull("user_id"), textNotNull("display_name"), textNotNull("authenticated_fully_at"),
                   textNotNull("last_seen_at")},
                  {"user_id"},
                  {}});
}

}  // namespace morvanta::auth
