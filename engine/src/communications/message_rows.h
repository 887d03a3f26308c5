#pragma once

// Rows of the three message tables. Only the communications projector
// writes them. A message whose `requestedAt` is empty is one whose outcome
// arrived before its request.
#include <cstdint>
#include <optional>
#include <string>

#include "db/table_rows.h"

namespace morvanta::inline communications {

struct MessageTemplate {
  std::string templateId;
  std::string code;
  std::string name;
  std::string audience;  // "patient", or a template for staff
  std::string body;
  bool automatic = false;
  bool active = true;
  std::string updatedAt;
  bool operator==(const MessageTemplate&) const = default;
  static const rows::Table<MessageTemplate>& table();
};

struct Message {
  std::string messageId;
  std::optional<std::string> patientId;
  std::optional<std::string> userId;
  std::string templateCode;
  bool automatic = false;
  std::string requestedAt;
  std::string requestedBy;
  std::string state = "waiting";  // "waiting", "held", "sent" or "failed"
  std::optional<std::string> reason;
  std::optional<std::string> body;
  std::optional<std::int64_t> pages;
  std::int64_t costKobo = 0;
  std::optional<std::string> settledAt;
  bool operator==(const Message&) const = default;
  static const rows::Table<Message>& table();
};

struct MessageOptOut {
  std::string optOutId;
  std::string phone;
  std::optional<std::string> patientId;
  std::string receivedAt;
  bool operator==(const MessageOptOut&) const = default;
  static const rows::Table<MessageOptOut>& table();
};

}  // namespace morvanta::communications
