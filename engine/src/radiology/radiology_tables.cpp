// The radiology tables. Written only by the radiology projector.
#include "db/schema.h"

namespace morvanta::inline radiology {

// The schema's column helpers: the area's payload readers of the same names
// would hide them where the build joins the area's files into one unit.
using morvanta::text;

// Each declaration gives the table's name, its columns, then the columns that identify a row. The
// projector's inserts must fill the not-null columns that have no default.
void declareRadiologyTables(Schema& schema) {
  // One row follows a request from asking to release. Columns for later stages may be null, since
  // a new request has no booking, accession number or report yet. The images column starts as
  // '[]', an empty JSON array, so it can be parsed before any study is performed.
  schema.declare({"radiology_requests",
                  {textNotNull("request_id"), textNotNull("visit_id"), textNotNull("patient_id"), text("study_id"),
                   textNotNull("study"), text("service_id"), text("notes"),
                   withDefault(textNotNull("urgency"), "'routine'"), text("charge_id"),
                   withDefault(integerNotNull("amount_kobo"), "0"), flag("pay_before", 1), flag("covered", 0),
                   text("tariff_schedule_id"), text("hmo_scheme_id"), withDefault(textNotNull("requested_by"), "''"),
                   textNotNull("requested_at"), textNotNull("status"), text("scheduled_for"), text("room"),
                   text("preparation"), text("scheduled_by"), text("scheduled_at"), text("performed_at"),
                   text("performed_by"), text("accession_number"), text("machine"), text("exposure_notes"),
                   withDefault(textNotNull("images"), "'[]'"), text("payment_override_reason"), text("referral_id"),
                   text("report_id"), text("reported_at"), text("released_report_id"), text("released_at"),
                   flag("critical", 0), text("critical_ack_at"), text("critical_ack_by"), text("critical_ack_note"),
                   text("cancelled_reason"), text("cancelled_at")},
                  {"request_id"},
                  {}});

  // Keyed by receipt and charge together, so one receipt can pay several charges, with a row and
  // an amount for each.
  schema.declare({"radiology_payments",
                  {textNotNull("receipt_id"), textNotNull("charge_id"), integerNotNull("amount_kobo"),
                   text("receipt_number"), textNotNull("recorded_at")},
                  {"receipt_id", "charge_id"},
                  {}});

  // Keyed by receipt alone and naming no charge, so a reversal applies to the receipt as a whole,
  // whichever charges it paid.
  schema.declare({"radiology_payment_reversals",
                  {textNotNull("receipt_id"), textNotNull("reason"), textNotNull("reversed_at")},
                  {"receipt_id"},
                  {}});

  // A request may have several reports, as request_id is not part of the key. An amendment is a
  // row of its own that points to the earlier one through amends_report_id, so the earlier text is
  // not overwritten.
  schema.declare({"radiology_reports",
                  {textNotNull("report_id"), textNotNull("request_id"), textNotNull("findings"),
                   textNotNull("impression"), flag("critical", 0), textNotNull("attachments"), textNotNull("method"),
                   text("external_provider_id"), textNotNull("entered_by"), textNotNull("entered_at"),
                   text("amends_report_id"), text("amend_reason"), text("verified_by"), text("registration_number"),
                   text("released_at"), textNotNull("event_id")},
                  {"report_id"},
                  {}});

  // One referral can cover several requests, held together in the request_ids text. The way back
  // from a request is its own referral_id column.
  schema.declare({"radiology_referrals",
                  {textNotNull("referral_id"), textNotNull("request_ids"), textNotNull("provider_id"),
                   text("expected_on"), integerNotNull("cost_kobo"), text("reference"), textNotNull("referred_by"),
                   textNotNull("referred_at")},
                  {"referral_id"},
                  {}});
}

}  // namespace morvanta::radiology
