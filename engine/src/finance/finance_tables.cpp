// The finance desk's six tables: requests (expenses and petty-cash top-ups)
// with their decisions and payments, and the petty-cash float's issues,
// spends and retirements. Written only by the finance projector.
// `withdrawn_event_id` keeps which of two withdrawals stands.
#include "db/schema.h"
#include "finance/finance_rows.h"

namespace morvanta::inline finance {

using rows::column;

// The table is a function-local static: built on the first call, then handed out by reference. C++
// guards that first build against concurrent callers. The other table() methods here work the same
// way.
const rows::Table<FinanceRequest>& FinanceRequest::table() {
  using R = FinanceRequest;
  // Each column pairs a stored name with the member that holds it. The optional third argument is
  // the default as SQL text, so a text default carries its own single quotes inside the C++
  // string: 'expense' for the type, '[]' for an empty attachment list, but a bare 0 for an amount.
  static const rows::Table<R> t(
      "finance_requests", "FinanceRequest", {"request_id"}, column("request_id", &R::requestId),
      column("request_type", &R::requestType, "'expense'"), column("amount_kobo", &R::amountKobo, "0"),
      column("title", &R::title, "''"), column("detail", &R::detail), column("account_code", &R::accountCode),
      column("payee", &R::payee), column("attachments", &R::attachments, "'[]'"),
      column("retirement_id", &R::retirementId), column("level", &R::level, "0"),
      column("level_role_id", &R::levelRoleId), column("requested_by", &R::requestedBy, "''"),
      column("raised_on_device", &R::raisedOnDevice, "''"), column("raised_at", &R::raisedAt),
      column("withdrawn_at", &R::withdrawnAt), column("withdrawn_by", &R::withdrawnBy),
      column("withdrawn_reason", &R::withdrawnReason), column("status", &R::status),
      column("withdrawn_event_id", &R::withdrawnEventId));
  return t;
}

// The key is the event, not the request, so two decisions on one request are two rows and neither
// overwrites the other. A reader has to pick the one that stands; RequestItem lists it first.
const rows::Table<RequestDecision>& RequestDecision::table() {
  using R = RequestDecision;
  static const rows::Table<R> t("request_decisions", "RequestDecision", {"event_id"}, column("event_id", &R::eventId),
                                column("request_id", &R::requestId), column("decision", &R::decision),
                                column("reason", &R::reason), column("level", &R::level),
                                column("decided_by", &R::decidedBy), column("decided_at", &R::decidedAt),
                                column("origin", &R::origin));
  return t;
}

// Keyed by event like the decisions: a request paid by two events keeps both rows, and RequestItem
// carries the first.
const rows::Table<RequestPayment>& RequestPayment::table() {
  using R = RequestPayment;
  static const rows::Table<R> t("request_payments", "RequestPayment", {"event_id"}, column("event_id", &R::eventId),
                                column("request_id", &R::requestId), column("kind", &R::kind),
                                column("amount_kobo", &R::amountKobo), column("account_code", &R::accountCode),
                                column("method", &R::method), column("reference", &R::reference),
                                column("paid_by", &R::paidBy), column("paid_at", &R::paidAt));
  return t;
}

const rows::Table<PettyCashIssue>& PettyCashIssue::table() {
  using R = PettyCashIssue;
  static const rows::Table<R> t("petty_cash_issues", "PettyCashIssue", {"issue_id"}, column("issue_id", &R::issueId),
                                column("custodian_user_id", &R::custodianUserId),
                                column("amount_kobo", &R::amountKobo), column("source", &R::source),
                                column("issued_by", &R::issuedBy), column("issued_at", &R::issuedAt));
  return t;
}

// A spend has no column that says whether it was retired. The link runs the other way, through
// spend_ids on the retirement.
const rows::Table<PettyCashSpend>& PettyCashSpend::table() {
  using R = PettyCashSpend;
  static const rows::Table<R> t("petty_cash_spends", "PettyCashSpend", {"spend_id"}, column("spend_id", &R::spendId),
                                column("amount_kobo", &R::amountKobo), column("account_code", &R::accountCode),
                                column("payee", &R::payee), column("description", &R::description),
                                column("spent_on", &R::spentOn), column("attachments", &R::attachments),
                                column("recorded_by", &R::recordedBy), column("recorded_at", &R::recordedAt));
  return t;
}

// The expected, counted and variance figures are all stored, so the row can be read later without
// the book balance of that moment. request_id here and retirement_id on FinanceRequest let a
// retirement and a request name each other.
const rows::Table<PettyCashRetirement>& PettyCashRetirement::table() {
  using R = PettyCashRetirement;
  static const rows::Table<R> t(
      "petty_cash_retirements", "PettyCashRetirement", {"retirement_id"}, column("retirement_id", &R::retirementId),
      column("spend_ids", &R::spendIds), column("expected_kobo", &R::expectedKobo),
      column("counted_kobo", &R::countedKobo), column("variance_kobo", &R::varianceKobo),
      column("request_id", &R::requestId), column("retired_by", &R::retiredBy), column("retired_at", &R::retiredAt));
  return t;
}

// Takes each definition from the same table() that maps the row type, which keeps the column list
// in one place. A further table needs its own line here besides its table() method.
void declareFinanceTables(Schema& schema) {
  schema.declare(FinanceRequest::table().definition());
  schema.declare(RequestDecision::table().definition());
  schema.declare(RequestPayment::table().definition());
  schema.declare(PettyCashIssue::table().definition());
  schema.declare(PettyCashSpend::table().definition());
  schema.declare(PettyCashRetirement::table().definition());
}

}  // namespace morvanta::finance
