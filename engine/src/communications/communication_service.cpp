/*
 * Checks whether staff may message a patient, records the request as one event, and reads back
 * templates and messages for display. A request passes the grant, template and consent checks
 * before an id is drawn or anything is appended, so a refusal leaves no event behind. Sending is
 * not done here: the tables are only read, and the event store is the one place written to.
 */
#include "communications/communication_service.h"

#include <unordered_map>

#include "control_plane/role_grants.h"
#include "core/text.h"
#include "events/single_event.h"

namespace morvanta::inline communications {
namespace {

// Accepts "visit_date" but not "Amount" or "line2": capitals and digits fail, as does an empty
// key.
bool isValueKey(const std::string& key) {
  if (key.empty() || key.size() > 30) return false;
  for (const char c : key) {
    if (!((c >= 'a' && c <= 'z') || c == '_')) return false;
  }
  return true;
}

}  // namespace

CommunicationService::CommunicationService(EngineDatabase& db, EventStore& events, ControlPlane& controlPlane,
                                           UlidGenerator ids)
    : db_(db), events_(events), controlPlane_(controlPlane), ids_(std::move(ids)) {}

// The key itself, or its module's ".*", as every screen decides a grant.
void CommunicationService::require(const Actor& actor) {
  requireActorGrant<CommunicationRefused>(controlPlane_, actor, {"communications.send"}, "send messages");
}

// Bad keys and blank values are dropped silently, not refused. Order is kept and so are repeated
// keys, which request() later merges.
MessageValues CommunicationService::cleanValues(const MessageValues& values) {
  MessageValues kept;
  for (const auto& [key, value] : values) {
    if (!isValueKey(key)) continue;
    const std::string trimmed = trimWhiteSpace(value);
    if (trimmed.empty()) continue;
    kept.emplace_back(key, leadingCodePoints(trimmed, kValueMost));
  }
  return kept;
}

EventEnvelope CommunicationService::request(const std::string& patientId, const Actor& actor,
                                            const std::string& templateCode, const MessageValues& values) {
  require(actor);
  // LIMIT 2 is enough to tell one match from several. Inactive rows are read as well, so two
  // templates sharing a code raise StateError even when just one is active.
  Statement s = db_.prepare(std::string("SELECT ") + MessageTemplate::table().columnList() +
                            " FROM message_templates WHERE code = ? LIMIT 2");
  s.bind(1, templateCode);
  std::vector<MessageTemplate> found = rows::readAll<MessageTemplate>(s);
  if (found.size() > 1) throw StateError("More than one message template has the code " + templateCode + ".");
  // An unknown code and an inactive template get the same refusal. This test must precede front(),
  // which needs a non-empty list.
  if (found.empty() || !found.front().active) {
    throw CommunicationRefused("That message is not one the hospital sends. Choose another.");
  }
  const MessageTemplate& chosen = found.front();
  if (chosen.automatic) throw CommunicationRefused(chosen.name + " goes on its own; it is not sent by hand.");
  if (chosen.audience != "patient") throw CommunicationRefused(chosen.name + " is for staff, not patients.");
  // The same check is open to callers through whyNot; repeating it here means a consent withdrawn
  // in the meantime still refuses the request.
  if (std::optional<std::string> why = whyNot(patientId)) throw CommunicationRefused(*why);

  Json kept = Json::object();
  // For a repeated key the last value wins: amount "5" then amount "7" stores "7".
  for (const auto& [key, value] : cleanValues(values)) kept[key] = value;
  // The id serves both as the payload's message_id and as the id the event is filed under, so the
  // two must stay the same.
  const std::string messageId = ids_.next();
  Json payload = Json::object();
  payload["message_id"] = messageId;
  payload["channel"] = "sms";
  payload["template_code"] = chosen.code;
  payload["recipient_type"] = "patient";
  payload["patient_id"] = patientId;
  payload["user_id"] = nullptr;
  payload["phone"] = nullptr;
  payload["values"] = std::move(kept);
  payload["subject_type"] = nullptr;
  payload["subject_id"] = nullptr;
  payload["automatic"] = false;
  payload["requested_by"] = actor.userId;
  return appendSingle(events_, actor, "communication.requested", "message", messageId, std::move(payload));
}

// Consent is tested first, and a missing row counts the same as a refusal. A STOP matters only if
// it came after the consent was recorded: with recorded_at at 09:00 a STOP at 10:00 blocks, while
// with recorded_at at 11:00 that STOP no longer does.
std::optional<std::string> CommunicationService::whyNot(const std::string& patientId) {
  Statement consent = db_.prepare("SELECT communications, recorded_at FROM patient_consents WHERE patient_id = ?");
  consent.bind(1, patientId);
  if (!consent.step() || consent.int64(0) == 0) {
    return "The patient has not agreed to be contacted. Record their consent first.";
  }
  const std::string recordedAt = consent.text(1);
  Statement stop =
      db_.prepare("SELECT 1 FROM message_opt_outs WHERE patient_id = ? AND received_at > ? LIMIT 1");
  stop.bindAll(patientId, recordedAt);
  if (stop.step()) return "The patient replied STOP. Record their consent again to message them.";
  return std::nullopt;
}

std::vector<MessageTemplate> CommunicationService::handTemplates() {
  Statement s = db_.prepare(std::string("SELECT ") + MessageTemplate::table().columnList() +
                            " FROM message_templates WHERE audience = 'patient' AND active = 1 AND automatic = 0 "
                            "ORDER BY name, template_id");
  return rows::readAll<MessageTemplate>(s);
}

std::vector<PatientMessage> CommunicationService::messagesOf(const std::string& patientId) {
  std::unordered_map<std::string, std::string> names;
  {
    // Loads every template, inactive and automatic ones included, so older messages still show a
    // name. try_emplace keeps the first row per code, so of two templates with one code the lower
    // template_id gives the name.
    Statement s = db_.prepare("SELECT code, name FROM message_templates ORDER BY template_id");
    while (s.step()) names.try_emplace(s.text(0), s.text(1));
  }
  // The comparison with '' yields 0 or 1 and sorts first, which puts messages without a request
  // time at the end; message_id settles ties.
  Statement s = db_.prepare(std::string("SELECT ") + Message::table().columnList() +
                            " FROM messages WHERE patient_id = ? ORDER BY requested_at = '', requested_at DESC, "
                            "message_id DESC");
  s.bind(1, patientId);
  std::vector<PatientMessage> out;
  for (Message& m : rows::readAll<Message>(s)) {
    auto it = names.find(m.templateCode);
    // Must be worked out before m is moved into the result, because the fallback reads
    // m.templateCode.
    std::string name = it != names.end() ? it->second : m.templateCode;
    out.push_back({std::move(m), std::move(name)});
  }
  return out;
}

}  // namespace morvanta::communications
