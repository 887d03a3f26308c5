// The finance desk's six tables: requests (expenses and petty-cash top-ups)
// with their decisions and payments, and the petty-cash float's issues,
// spends and retirements. Written only by the finance projector.
// `withdrawn_event_id` keeps which of two withdrawals stands.
#include "db/schema.h"

namespace morvanta {

void declareFinanceTables(Schema& schema) {
  const auto emptyText = [](const char* name) { return withDefault(textNotNull(name), "''"); };

  schema.declare({"finance_requests",
                  {textNotNull("request_id"), withDefault(textNotNull("request_type"), "'expense'"),
                   withDefault(integerNotNull("amount_kobo"), "0"), emptyText("title"), text("detail"),
                   text("account_code"), text("payee"), withDefault(textNotNull("attachments"), "'[]'"),
                   text("retirement_id"), withDefault(integerNotNull("level"), "0"), text("level_role_id"),
                   emptyText("requested_by"), emptyText("raised_on_device"), textNotNull("raised_at"),
                   text("withdrawn_at"), text("withdrawn_by"), text("withdrawn_reason"), textNotNull("status"),
                   text("withdrawn_event_id")},
                  {"request_id"},
                  {}});

  schema.declare({"request_decisions",
                  {textNotNull("event_id"), textNotNull("request_id"), textNotNull("decision"), text("reason"),
                   integerNotNull("level"), textNotNull("decided_by"), textNotNull("decided_at"),
                   textNotNull("origin")},
                  {"event_id"},
                  {}});

  schema.declare({"request_payments",
                  {textNotNull("event_id"), textNotNull("request_id"), textNotNull("kind"),
                   integerNotNull("amount_kobo"), text("account_code"), textNotNull("method"), text("reference"),
                   textNotNull("paid_by"), textNotNull("paid_at")},
                  {"event_id"},
                  {}});

  schema.declare({"petty_cash_issues",
                  {textNotNull("issue_id"), textNotNull("custodian_user_id"), integerNotNull("amount_kobo"),
                   textNotNull("source"), textNotNull("issued_by"), textNotNull("issued_at")},
                  {"issue_id"},
                  {}});

  schema.declare({"petty_cash_spends",
                  {textNotNull("spend_id"), integerNotNull("amount_kobo"), textNotNull("account_code"),
                   textNotNull("payee"), textNotNull("description"), textNotNull("spent_on"),
                   textNotNull("attachments"), textNotNull("recorded_by"), textNotNull("recorded_at")},
                  {"spend_id"},
                  {}});

  schema.declare({"petty_cash_retirements",
                  {textNotNull("retirement_id"), textNotNull("spend_ids"), integerNotNull("expected_kobo"),
                   integerNotNull("counted_kobo"), integerNotNull("variance_kobo"), text("request_id"),
                   textNotNull("retired_by"), textNotNull("retired_at")},
                  {"retirement_id"},
                  {}});
}

}  // namespace morvanta
