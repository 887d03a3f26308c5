// The laboratory tables. Written only by the laboratory projector.
#include "db/schema.h"

namespace morvanta::inline lab {

// The schema's column helpers: the area's payload readers of the same names
// would hide them where the build joins the area's files into one unit.
using morvanta::text;

// Lays out the laboratory's seven tables, each with its columns followed by the columns that make
// its key. The request row is the centre: it carries the status and the ids of its specimen,
// referral and results, while the other tables hold the records behind them. Payments hang on the
// charge id rather than the request id. Times that may not be null hold empty text in a
// placeholder row, and code that reads requests and specimens relies on that.
void declareLabTables(Schema& schema) {
  // The latest result and the released one have separate columns, since a newer entry may still
  // await release. An acknowledgement at 10:00 does not answer a critical release at 11:00, so
  // both times are kept.
  schema.declare({"lab_requests",
                  {textNotNull("request_id"), textNotNull("visit_id"), textNotNull("patient_id"), text("test_id"),
                   textNotNull("test"), text("service_id"), text("notes"),
                   withDefault(textNotNull("urgency"), "'routine'"), text("charge_id"),
                   withDefault(integerNotNull("amount_kobo"), "0"), flag("pay_before", 1), flag("covered", 0),
                   text("tariff_schedule_id"), text("hmo_scheme_id"), withDefault(textNotNull("requested_by"), "''"),
                   textNotNull("requested_at"), textNotNull("status"), text("specimen_id"), text("collected_at"),
                   text("started_at"), text("started_by"), text("referral_id"), text("result_id"),
                   text("resulted_at"), text("released_result_id"), text("released_at"), flag("critical", 0),
                   text("critical_ack_at"), text("critical_ack_by"), text("critical_ack_note"),
                   text("cancelled_reason"), text("cancelled_at")},
                  {"request_id"},
                  {}});

  // Keyed by receipt and charge together: one receipt may pay several charges, and a charge may be
  // paid in parts, such as 2000 and 3000 kobo adding up to 5000.
  schema.declare({"lab_payments",
                  {textNotNull("receipt_id"), textNotNull("charge_id"), integerNotNull("amount_kobo"),
                   text("receipt_number"), textNotNull("recorded_at")},
                  {"receipt_id", "charge_id"},
                  {}});

  // Keyed by receipt alone, so one reversal takes back the receipt's payments on all its charges.
  schema.declare({"lab_payment_reversals",
                  {textNotNull("receipt_id"), textNotNull("reason"), textNotNull("reversed_at")},
                  {"receipt_id"},
                  {}});

  schema.declare({"lab_specimens",
                  {textNotNull("specimen_id"), textNotNull("accession_number"), textNotNull("patient_id"),
                   textNotNull("specimen"), text("container"), text("note"), text("payment_override_reason"),
                   textNotNull("collected_by"), textNotNull("collected_at"), text("rejected_reason"),
                   text("rejected_note"), text("rejected_by"), text("rejected_at")},
                  {"specimen_id"},
                  {}});

  // The pair is the key, so a link is held once, while a specimen can serve several requests and a
  // recollected request can have several specimens.
  schema.declare({"lab_specimen_requests",
                  {textNotNull("specimen_id"), textNotNull("request_id")},
                  {"specimen_id", "request_id"},
                  {}});

  // A request may have several rows here; an amendment is a row of its own that names the result
  // it amends.
  schema.declare({"lab_results",
                  {textNotNull("result_id"), textNotNull("request_id"), text("specimen_id"), textNotNull("lines"),
                   text("comment"), textNotNull("attachments"), textNotNull("method"), text("external_provider_id"),
                   textNotNull("entered_by"), textNotNull("entered_at"), text("amends_result_id"),
                   text("amend_reason"), flag("critical", 0), text("verified_by"), text("registration_number"),
                   text("verified_at"), text("released_by"), text("released_at"), textNotNull("event_id")},
                  {"result_id"},
                  {}});

  schema.declare({"lab_referrals",
                  {textNotNull("referral_id"), textNotNull("request_ids"), text("specimen_id"),
                   textNotNull("provider_id"), text("expected_on"), integerNotNull("cost_kobo"), text("reference"),
                   textNotNull("referred_by"), textNotNull("referred_at")},
                  {"referral_id"},
                  {}});
}

}  // namespace morvanta::lab
