#pragma once

// Asking for an SMS to a patient from one of the facility's templates. No
// device sends anything: the request goes to the cloud by sync, and the
// cloud's outcomes come back into the tables this service reads.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "communications/message_rows.h"
#include "control_plane/control_plane.h"
#include "core/errors.h"
#include "db/engine_database.h"
#include "events/event_envelope.h"
#include "events/event_store.h"
#include "ids/ulid.h"

namespace morvanta::inline communications {

// One sentence for the user, no field messages.
class CommunicationRefused : public Refused {
 public:
  explicit CommunicationRefused(const std::string& message) : Refused(message) {}
};

struct PatientMessage {
  Message message;
  std::string templateName;  // the template code when no template here has it
  bool operator==(const PatientMessage&) const = default;
};

// The values a template's body names in braces ("amount" fills "{amount}"),
// in the order staff gave them.
using MessageValues = std::vector<std::pair<std::string, std::string>>;

class CommunicationService {
 public:
  static constexpr std::size_t kValueMost = 200;  // UTF-16 units

  CommunicationService(EngineDatabase& db, EventStore& events, ControlPlane& controlPlane, UlidGenerator ids);

  // Appends one "communication.requested" after the staff, template and
  // patient checks, in that order; the first that fails refuses. Two
  // templates of one code raise StateError.
  EventEnvelope request(const std::string& patientId, const Actor& actor, const std::string& templateCode,
                        const MessageValues& values);
  // Why the patient cannot be messaged now, or none.
  std::optional<std::string> whyNot(const std::string& patientId);
  // Active templates for patients that staff send by hand, by name.
  std::vector<MessageTemplate> handTemplates();
  // Newest request first; messages whose request has not arrived last.
  std::vector<PatientMessage> messagesOf(const std::string& patientId);

  // The kept values: keys of 1 to 30 of "a"-"z" and "_", values trimmed,
  // empties dropped, each cut to kValueMost.
  static MessageValues cleanValues(const MessageValues& values);

 private:
  void require(const Actor& actor);

  EngineDatabase& db_;
  EventStore& events_;
  ControlPlane& controlPlane_;
  UlidGenerator ids_;
};

}  // namespace morvanta::communications
