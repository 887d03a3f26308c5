#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/types.h"
#include "documents/documents.h"
#include "events/event_envelope.h"

namespace morvanta {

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
};

// What a push returns. Both lists keep the order in which their entries
// were decided.
struct PushResult {
  std::vector<std::pair<std::string, std::string>> accepted;  // event id, server time
  std::vector<std::pair<std::string, std::string>> rejected;  // event id, reject code
  std::map<std::string, std::int64_t> watermarks;

  static PushResult fromJson(const Json& answer);
};

}  // namespace morvanta
