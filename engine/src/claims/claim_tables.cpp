// The claims tables: the HMO desk's pre-authorisation codes, and the claim
// lines, their payments and the claims' closings that the portal's events
// bring. Written only by the claims projector; billing reads the lines.
#include "db/schema.h"

namespace morvanta {

void declareClaimTables(Schema& schema) {
  schema.declare({"hmo_preauths",
                  {textNotNull("preauth_id"), textNotNull("visit_id"), textNotNull("patient_id"),
                   textNotNull("scheme_id"), textNotNull("code"), text("services"), textNotNull("recorded_by"),
                   textNotNull("recorded_at")},
                  {"preauth_id"},
                  {}});

  schema.declare({"claim_lines",
                  {textNotNull("line_id"), textNotNull("claim_id"), textNotNull("claim_number"),
                   textNotNull("scheme_id"), textNotNull("charge_id"), textNotNull("patient_id"),
                   integerNotNull("amount_kobo"), withDefault(integerNotNull("paid_kobo"), "0"), text("reason_code"),
                   textNotNull("submitted_on"), text("closed_on"), text("shortfall_charge_id")},
                  {"line_id"},
                  {}});

  schema.declare({"claim_line_payments",
                  {textNotNull("remittance_id"), textNotNull("line_id"), textNotNull("claim_id"),
                   integerNotNull("paid_kobo"), text("reason_code"), textNotNull("received_on")},
                  {"remittance_id", "line_id"},
                  {}});

  schema.declare({"claim_closures", {textNotNull("claim_id"), textNotNull("closed_on")}, {"claim_id"}, {}});
}

}  // namespace morvanta
