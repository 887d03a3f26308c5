// The visits table, which billing reads before the visit projector exists.
#include "db/schema.h"

namespace morvanta {

void declareVisitTables(Schema& schema) {
  schema.declare({"visits",
                  {textNotNull("visit_id"), textNotNull("patient_id"), textNotNull("type"), textNotNull("status"),
                   textNotNull("department_code"), text("tariff_schedule_id"), text("hmo_scheme_id"),
                   text("hmo_enrollee_number"), text("triage_category"), textNotNull("opened_at"),
                   textNotNull("opened_at_device"), textNotNull("opened_event_id"), text("completed_at"),
                   text("completed_event_id"), text("outcome"), text("cancel_reason"), textNotNull("updated_at")},
                  {"visit_id"},
                  {}});
}

}  // namespace morvanta
