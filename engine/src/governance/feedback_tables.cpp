// The feedback tables: each piece of feedback with the portal's
// acknowledgement and resolution, and the managers' responses.
#include "db/schema.h"
#include "governance/feedback_rows.h"

namespace morvanta::inline governance {

using rows::column;

// Ties the members of FeedbackItem to the columns of feedback_items, keyed by feedback_id. The
// static local is built once, on the first call, even when several threads make it together; later
// calls return a reference to that same object. Columns such as kind and submitted_at also pass
// SQL text, '' or 0, while those of the acknowledgement and the resolution pass none.
const rows::Table<FeedbackItem>& FeedbackItem::table() {
  static const rows::Table<FeedbackItem> t(
      "feedback_items", "FeedbackItem", {"feedback_id"}, column("feedback_id", &FeedbackItem::feedbackId),
      column("kind", &FeedbackItem::kind, "''"), column("channel", &FeedbackItem::channel, "''"),
      column("category", &FeedbackItem::category, "''"), column("text", &FeedbackItem::text, "''"),
      column("from_name", &FeedbackItem::fromName), column("from_contact", &FeedbackItem::fromContact),
      column("patient_id", &FeedbackItem::patientId), column("anonymous", &FeedbackItem::anonymous, "0"),
      column("receipt_sha256", &FeedbackItem::receiptSha256), column("submitted_by", &FeedbackItem::submittedBy, "''"),
      column("submitted_at", &FeedbackItem::submittedAt, "''"),
      column("handler_user_id", &FeedbackItem::handlerUserId),
      column("acknowledged_by", &FeedbackItem::acknowledgedBy),
      column("acknowledged_at", &FeedbackItem::acknowledgedAt), column("outcome", &FeedbackItem::outcome),
      column("resolved_note", &FeedbackItem::resolvedNote), column("resolved_by", &FeedbackItem::resolvedBy),
      column("resolved_at", &FeedbackItem::resolvedAt));
  return t;
}

// The key is response_id alone, so one piece of feedback can have many responses, each tied to it
// through feedback_id.
const rows::Table<FeedbackResponse>& FeedbackResponse::table() {
  static const rows::Table<FeedbackResponse> t(
      "feedback_responses", "FeedbackResponse", {"response_id"}, column("response_id", &FeedbackResponse::responseId),
      column("feedback_id", &FeedbackResponse::feedbackId), column("text", &FeedbackResponse::text),
      column("to_submitter", &FeedbackResponse::toSubmitter), column("responded_by", &FeedbackResponse::respondedBy),
      column("responded_at", &FeedbackResponse::respondedAt));
  return t;
}

// Takes both definitions from the table objects above, so a column added there reaches the schema
// with no change here.
void declareFeedbackTables(Schema& schema) {
  schema.declare(FeedbackItem::table().definition());
  schema.declare(FeedbackResponse::table().definition());
}

}  // namespace morvanta::governance
