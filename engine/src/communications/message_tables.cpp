// The message tables: the portal's templates, the messages asked for and
// what became of them, and the STOP replies. No secondary indexes.
#include "communications/message_rows.h"
#include "db/schema.h"

namespace morvanta::inline communications {

using rows::column;

const rows::Table<MessageTemplate>& MessageTemplate::table() {
  // Built once, on first use, and shared by reference afterwards. No column carries an SQL
  // default, since the projector writes template rows whole.
  static const rows::Table<MessageTemplate> t(
      "message_templates", "MessageTemplate", {"template_id"}, column("template_id", &MessageTemplate::templateId),
      column("code", &MessageTemplate::code), column("name", &MessageTemplate::name),
      column("audience", &MessageTemplate::audience), column("body", &MessageTemplate::body),
      column("automatic", &MessageTemplate::automatic), column("active", &MessageTemplate::active),
      column("updated_at", &MessageTemplate::updatedAt));
  return t;
}

const rows::Table<Message>& Message::table() {
  // The quoted third arguments are SQL default expressions and repeat the struct's own defaults:
  // state is 'waiting' in both, cost 0 in both. Change the two together. The projector's
  // hand-written UPDATE statements use these column names as plain text, so renaming one here
  // means editing those statements too; the compiler will not catch a mismatch.
  static const rows::Table<Message> t(
      "messages", "Message", {"message_id"}, column("message_id", &Message::messageId),
      column("patient_id", &Message::patientId), column("user_id", &Message::userId),
      column("template_code", &Message::templateCode, "''"), column("automatic", &Message::automatic, "0"),
      column("requested_at", &Message::requestedAt, "''"), column("requested_by", &Message::requestedBy, "''"),
      column("state", &Message::state, "'waiting'"), column("reason", &Message::reason),
      column("body", &Message::body), column("pages", &Message::pages),
      column("cost_kobo", &Message::costKobo, "0"), column("settled_at", &Message::settledAt));
  return t;
}

const rows::Table<MessageOptOut>& MessageOptOut::table() {
  // Keyed by the opt-out's id and not by phone, so one number can have several rows.
  static const rows::Table<MessageOptOut> t(
      "message_opt_outs", "MessageOptOut", {"opt_out_id"}, column("opt_out_id", &MessageOptOut::optOutId),
      column("phone", &MessageOptOut::phone), column("patient_id", &MessageOptOut::patientId),
      column("received_at", &MessageOptOut::receivedAt));
  return t;
}

// Handed to the communications area as its table declaration. A table added here also belongs in
// the projector's reset.
void declareMessageTables(Schema& schema) {
  schema.declare(MessageTemplate::table().definition());
  schema.declare(Message::table().definition());
  schema.declare(MessageOptOut::table().definition());
}

}  // namespace morvanta::communications
