#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/types.h"
#include "documents/documents.h"
#include "events/event_envelope.h"

namespace morvanta::inline sync {

// What a pull returns, from the hub, a peer or the cloud.
struct PullResult {
  std::vector<EventEnvelope> events;            // in feed order
  std::map<std::string, std::string> restamps;  // event id to server time
  std::map<std::string, std::int64_t> cursors;
  std::map<std::string, std::int64_t> watermarks;
  std::map<std::string, DeviceCertificate> certificates;
  bool more = false;

  // Reads a pull answer: absent members are empty, "more" is true only when
  // it is exactly true, and every certificate must be a "device_certificate"
  // (FormatError "not a device_certificate"). Other malformed members raise
  // TypeError.
  static PullResult fromJson(const Json& answer);
  // The pull answer: "events", "cursors", "watermarks", "certificates",
  // "more", "restamps".
  Json toJson() const;
};

// What a push returns. Both lists keep the order in which their entries
// were decided.
struct PushResult {
  std::vector<std::pair<std::string, std::string>> accepted;  // event id, server time
  std::vector<std::pair<std::string, std::string>> rejected;  // event id, reject code
  std::map<std::string, std::int64_t> watermarks;

  static PushResult fromJson(const Json& answer);
  // The push answer: "accepted", "rejected", "watermarks".
  Json toJson() const;
};

// The pull request's query. "since" is the caller's watermarks as JSON,
// UTF-8, then unpadded base64url; empty or absent is the empty map, and each
// number's whole part is taken. Anything but an object of numbers is a
// FormatError. "limit" is 200 when absent or not a whole number, then held
// to 1..200.
std::string encodeSince(const std::map<std::string, std::int64_t>& since);
std::map<std::string, std::int64_t> decodeSince(std::string_view text);
int pullLimit(std::optional<std::string_view> text);

}  // namespace morvanta::sync
