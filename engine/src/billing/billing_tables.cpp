// The billing tables. Written only by the billing projector.
#include <utility>

#include "db/schema.h"

namespace morvanta::inline billing {

// Each table is declared to the schema with its name, its columns and then its primary key. Money
// is held as whole kobo in integer columns, and the id of the event behind a row is kept beside
// it, which is how accounts and statements name their sources. A time column that may not be null
// can still hold an empty string, and the billing queries test for that before they count a row.
void declareBillingTables(Schema& schema) {
  // price_kobo is for one unit, so readers multiply: 150000 at quantity 3 is 450000. A cancelled
  // charge stays on the statement with no debit, while a suppressed one is left out of it.
  schema.declare({"charges",
                  {textNotNull("charge_id"), textNotNull("visit_id"), textNotNull("patient_id"),
                   textNotNull("service_id"), text("tariff_schedule_id"), integerNotNull("price_kobo"),
                   integerNotNull("quantity"), textNotNull("description"), flag("pay_before_service", 0),
                   textNotNull("status"), textNotNull("raised_by"), textNotNull("raised_at"),
                   textNotNull("raised_event_id"), text("causation_id"), text("cancelled_at"), text("cancel_reason"),
                   text("cancelled_event_id"), text("bill_id"), text("suppressed_by_charge_id"),
                   textNotNull("updated_at")},
                  {"charge_id"},
                  {}});

  // Derived: the open charges still owed on, with their patient, schedule
  // and what each owes, kept by the projector as the charges and what pays
  // them change.
  TableDef owing{"owing_charges",
                 {textNotNull("charge_id"), textNotNull("patient_id"), text("tariff_schedule_id"),
                  withDefault(integerNotNull("owed_kobo"), "0")},
                 {"charge_id"},
                 {}};
  // Without a rowid, SQLite stores the rows in the primary key's own tree, so finding a charge_id
  // reaches the row in one search. This has to be set before the definition is moved into the
  // schema.
  owing.withoutRowid = true;
  schema.declare(std::move(owing));

  // Only an authorised discount reaches the statement, dated by authorised_at, or by applied_at
  // where that is null. The statement finds the patient through charge_id, as there is no patient
  // column here.
  schema.declare({"discounts",
                  {textNotNull("discount_id"), text("charge_id"), text("bill_id"), integerNotNull("amount_kobo"),
                   textNotNull("reason"), textNotNull("status"), textNotNull("applied_by"), textNotNull("applied_at"),
                   textNotNull("applied_event_id"), text("authorised_by"), text("authorised_at"),
                   text("authorised_event_id")},
                  {"discount_id"},
                  {}});

  // charge_ids sits in a single text column, so a join between bills and charges goes through
  // charges.bill_id.
  schema.declare({"bills",
                  {textNotNull("bill_id"), textNotNull("visit_id"), textNotNull("patient_id"),
                   textNotNull("charge_ids"), integerNotNull("total_kobo"), textNotNull("issued_at"),
                   textNotNull("issued_event_id")},
                  {"bill_id"},
                  {}});

  // A voided receipt keeps its row. The statement shows it twice, as a credit of 5000 when issued
  // and a debit of 5000 when voided, which cancel out, and accounts count only the status
  // 'issued'.
  schema.declare({"receipts",
                  {textNotNull("receipt_id"), textNotNull("receipt_number"), flag("provisional", 0),
                   text("provisional_number"), textNotNull("patient_id"), text("visit_id"), text("session_id"),
                   textNotNull("method"), integerNotNull("amount_kobo"), integerNotNull("unallocated_kobo"),
                   text("reference"), textNotNull("status"), textNotNull("issued_by"), textNotNull("issued_at"),
                   textNotNull("issued_at_device"), textNotNull("issued_event_id"), text("void_reason"),
                   text("voided_by"), text("void_authorised_by"), text("voided_at"), text("voided_event_id"),
                   text("backfilled_event_id")},
                  {"receipt_id"},
                  {}});

  // The paired key lets one receipt pay several charges and one charge be paid by several
  // receipts, but holds a single amount for each pair.
  schema.declare({"receipt_allocations",
                  {textNotNull("receipt_id"), textNotNull("charge_id"), integerNotNull("amount_kobo")},
                  {"receipt_id", "charge_id"},
                  {}});

  // The declared, expected and variance amounts may be null, as an open session has no closing
  // figures. The key does not limit a cashier to one open row; openSession checks that before it
  // appends.
  schema.declare({"cash_sessions",
                  {textNotNull("session_id"), textNotNull("cashier_user_id"), integerNotNull("float_kobo"),
                   textNotNull("status"), textNotNull("opened_at"), textNotNull("opened_at_device"),
                   textNotNull("opened_event_id"), integer("declared_kobo"), integer("expected_kobo"),
                   integer("variance_kobo"), text("closed_by"), text("closed_at"), text("close_notes"),
                   text("closed_event_id")},
                  {"session_id"},
                  {}});

  // session_id may be null, so a lodgement need not belong to a session.
  schema.declare({"lodgements",
                  {textNotNull("lodgement_id"), text("session_id"), textNotNull("bank"), integerNotNull("amount_kobo"),
                   text("reference"), textNotNull("lodged_by"), textNotNull("lodged_at"), textNotNull("event_id")},
                  {"lodgement_id"},
                  {}});

  // Keyed by event, so printing the same document again under a new event adds a row.
  schema.declare({"print_jobs",
                  {textNotNull("event_id"), textNotNull("document_type"), textNotNull("subject_type"),
                   textNotNull("subject_id"), textNotNull("printer"), textNotNull("printed_by"),
                   textNotNull("printed_at")},
                  {"event_id"},
                  {}});

  // No balance is stored. Readers take the amount, less drawdowns, less refunds against
  // receipt_id: 20000 with 12000 drawn and 3000 refunded leaves 5000. Once the receipt is voided
  // the amount counts as 0, giving -15000.
  schema.declare({"deposits",
                  {textNotNull("deposit_id"), textNotNull("patient_id"), integerNotNull("amount_kobo"),
                   textNotNull("method"), textNotNull("receipt_id"), textNotNull("taken_by"), textNotNull("taken_at"),
                   textNotNull("event_id")},
                  {"deposit_id"},
                  {}});

  // The event is the key, so one deposit can be drawn on many times, even for the same charge.
  schema.declare({"deposit_drawdowns",
                  {textNotNull("event_id"), textNotNull("deposit_id"), textNotNull("charge_id"),
                   integerNotNull("amount_kobo"), textNotNull("drawn_at")},
                  {"event_id"},
                  {}});

  // receipt_id decides which balance falls: a deposit's receipt lowers that deposit, while any
  // other receipt, or none, lowers the patient's unallocated credit.
  schema.declare({"refunds",
                  {textNotNull("refund_id"), textNotNull("patient_id"), integerNotNull("amount_kobo"),
                   textNotNull("method"), textNotNull("reason"), textNotNull("authorised_by"), text("receipt_id"),
                   text("session_id"), textNotNull("paid_by"), textNotNull("paid_at"), textNotNull("event_id")},
                  {"refund_id"},
                  {}});

  // Accounts add these amounts to unallocated credit. patient_id is repeated here so that the sum
  // needs no join to charges.
  schema.declare({"charge_credits",
                  {textNotNull("credit_id"), textNotNull("charge_id"), textNotNull("patient_id"),
                   integerNotNull("amount_kobo"), integerNotNull("units"), textNotNull("reason"),
                   textNotNull("credited_by"), textNotNull("credited_at"), textNotNull("event_id")},
                  {"credit_id"},
                  {}});
}

}  // namespace morvanta::billing
