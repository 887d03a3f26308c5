/*
 * Builds the events of a message's life at chosen clock times on one fixed day and reads the
 * resulting row back. MessageEvents only makes events; the test hands them to the device in
 * whatever order it wants to try, then calls messageRow. Left to their defaults, the times run
 * from the template at 08:00 through request, hold, sending and failure to the opt-out at 10:00.
 */
#pragma once

// The portal's templates, the cloud's outcomes and STOP replies and a
// station's requests as other machines write them, received on a device
// with every projector, and the message rows read back.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "communications/message_rows.h"
#include "receiving_device.h"

namespace morvanta::test {

inline const std::vector<std::string> kMessageTables = {"message_templates", "messages", "message_opt_outs"};

// Takes hours and minutes only: "09:20" becomes "2026-03-04T09:20:00.000Z".
inline std::string messageTime(const std::string& clock) { return "2026-03-04T" + clock + ":00.000Z"; }

inline const Actor kCloud{"portal", "admin"};

struct MessageEvents {
  // Held by reference, so the device must outlive this object.
  ReceivingDevice& d;

  // Events are the cloud's unless another actor is passed; only the request does so, as the
  // nurse's.
  EventEnvelope on(const std::string& type, const std::string& aggregateId, Json payload, const std::string& clock,
                   const Actor& actor = kCloud) {
    return d.event(type, aggregateId, std::move(payload), messageTime(clock), actor);
  }
  EventEnvelope templateUpserted(const std::string& id, Json payload, const std::string& clock = "08:00") {
    return on("catalog.message_template_upserted", id, std::move(payload), clock);
  }
  // Naming another patient lets a test send a second request for the same message and see its
  // fields overwritten.
  EventEnvelope requested(const std::string& messageId, const std::string& clock = "09:00",
                          const std::string& patientId = "P-1") {
    return on("communication.requested", messageId,
              {{"message_id", messageId}, {"channel", "sms"}, {"template_code", "balance_due"},
               {"recipient_type", "patient"}, {"patient_id", patientId}, {"user_id", nullptr}, {"phone", nullptr},
               {"values", {{"amount", "N5,000"}}}, {"subject_type", nullptr}, {"subject_id", nullptr},
               {"automatic", false}, {"requested_by", "U-NURSE"}},
              clock, Actor{"U-NURSE", "nurse"});
  }
  EventEnvelope held(const std::string& messageId, const std::string& reason, const std::string& clock = "09:10") {
    return on("communication.held", messageId, {{"message_id", messageId}, {"reason", reason}}, clock);
  }
  EventEnvelope sent(const std::string& messageId, Json payload = Json::object(), const std::string& clock = "09:20") {
    // The message id always overrides the payload's, while the body is filled in only when its key
    // is absent, so a test can supply its own.
    payload["message_id"] = messageId;
    if (!payload.contains("body")) payload["body"] = "You owe N5,000.";
    return on("communication.sent", messageId, std::move(payload), clock);
  }
  EventEnvelope failed(const std::string& messageId, Json payload = Json::object(),
                       const std::string& clock = "09:30") {
    payload["message_id"] = messageId;
    if (!payload.contains("reason")) payload["reason"] = "unreachable";
    return on("communication.failed", messageId, std::move(payload), clock);
  }
  EventEnvelope optedOut(const std::string& id, Json payload, const std::string& clock = "10:00") {
    return on("communication.opted_out", id, std::move(payload), clock);
  }
};

// Empty when no row exists, for instance after the only event for that message was refused.
inline std::optional<Message> messageRow(ReceivingDevice& on, const std::string& id) {
  return rows::find<Message>(*on.engine.db, id);
}

}  // namespace morvanta::test
