// The claim lines, which billing reads before the claims projector exists.
#include "db/schema.h"

namespace morvanta {

void declareClaimTables(Schema& schema) {
  schema.declare({"claim_lines",
                  {textNotNull("line_id"), textNotNull("claim_id"), textNotNull("claim_number"),
                   textNotNull("scheme_id"), textNotNull("charge_id"), textNotNull("patient_id"),
                   integerNotNull("amount_kobo"), withDefault(integerNotNull("paid_kobo"), "0"), text("reason_code"),
                   textNotNull("submitted_on"), text("closed_on"), text("shortfall_charge_id")},
                  {"line_id"},
                  {}});
}

}  // namespace morvanta
