// The claims tables: the HMO desk's pre-authorisation codes, and the claim
// lines, their payments and the claims' closings that the portal's events
// bring. Written only by the claims projector; billing reads the lines.
#include "claims/claim_line.h"
#include "claims/claim_rows.h"
#include "db/schema.h"

namespace morvanta::inline claims {

using rows::column;

// The definition is built on the first call and the same object is returned from then on, as in
// the other table functions here. The column order follows the struct's fields, which
// HmoPreauth::read also relies on, so a new column has to be added in step in all three places.
const rows::Table<HmoPreauth>& HmoPreauth::table() {
  static const rows::Table<HmoPreauth> t(
      "hmo_preauths", "HmoPreauth", {"preauth_id"}, column("preauth_id", &HmoPreauth::preauthId),
      column("visit_id", &HmoPreauth::visitId), column("patient_id", &HmoPreauth::patientId),
      column("scheme_id", &HmoPreauth::schemeId), column("code", &HmoPreauth::code),
      column("services", &HmoPreauth::services), column("recorded_by", &HmoPreauth::recordedBy),
      column("recorded_at", &HmoPreauth::recordedAt));
  return t;
}

// Keyed by line and not by charge, so the key itself doesn't stop two lines from claiming the same
// charge. paid_kobo is given "0" as a third argument, the same value the struct's field starts
// with.
const rows::Table<ClaimLine>& ClaimLine::table() {
  static const rows::Table<ClaimLine> t(
      "claim_lines", "ClaimLine", {"line_id"}, column("line_id", &ClaimLine::lineId),
      column("claim_id", &ClaimLine::claimId), column("claim_number", &ClaimLine::claimNumber),
      column("scheme_id", &ClaimLine::schemeId), column("charge_id", &ClaimLine::chargeId),
      column("patient_id", &ClaimLine::patientId), column("amount_kobo", &ClaimLine::amountKobo),
      column("paid_kobo", &ClaimLine::paidKobo, "0"), column("reason_code", &ClaimLine::reasonCode),
      column("submitted_on", &ClaimLine::submittedOn), column("closed_on", &ClaimLine::closedOn),
      column("shortfall_charge_id", &ClaimLine::shortfallChargeId));
  return t;
}

// The key is the pair, so a line paid 4000 kobo by one remittance and 1000 by another has two
// rows, while one remittance has a single row for a line.
const rows::Table<ClaimLinePayment>& ClaimLinePayment::table() {
  static const rows::Table<ClaimLinePayment> t(
      "claim_line_payments", "ClaimLinePayment", {"remittance_id", "line_id"},
      column("remittance_id", &ClaimLinePayment::remittanceId), column("line_id", &ClaimLinePayment::lineId),
      column("claim_id", &ClaimLinePayment::claimId), column("paid_kobo", &ClaimLinePayment::paidKobo),
      column("reason_code", &ClaimLinePayment::reasonCode), column("received_on", &ClaimLinePayment::receivedOn));
  return t;
}

// One row to a claim, so a claim has a single closing date here, kept apart from the closed_on
// that each line carries.
const rows::Table<ClaimClosure>& ClaimClosure::table() {
  static const rows::Table<ClaimClosure> t("claim_closures", "ClaimClosure", {"claim_id"},
                                           column("claim_id", &ClaimClosure::claimId),
                                           column("closed_on", &ClaimClosure::closedOn));
  return t;
}

// Calling table() here also builds each definition. A further claims table needs its own line in
// this function to become part of the schema.
void declareClaimTables(Schema& schema) {
  schema.declare(HmoPreauth::table().definition());
  schema.declare(ClaimLine::table().definition());
  schema.declare(ClaimLinePayment::table().definition());
  schema.declare(ClaimClosure::table().definition());
}

}  // namespace morvanta::claims
