#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/types.h"
#include "events/event_envelope.h"

namespace morvanta {

// Brings an event's payload from the schema version it was written in to the
// latest version of its type, by the steps of an upcaster document:
//   {"latest": {type: version}, "upcasters": {type: {"v": [steps]}}}
// Steps under version v turn a payload of v into one of v + 1.
class Upcasters {
 public:
  static Upcasters fromJson(const Json& document);
  // The document built into this release (parsed once).
  static const Upcasters& builtIn();

  std::int64_t latestVersion(std::string_view eventType) const;
  Json payloadAt(std::string_view eventType, std::int64_t version, const Json& payload) const;
  // Runs the steps over a copy of the payload; the input is never changed.
  static Json apply(const Json& payload, const Json& steps);

  EventEnvelope current(const EventEnvelope& envelope) const;
  // The upcast copy when the envelope is behind, else nothing (no copy made).
  std::optional<EventEnvelope> upcastIfBehind(const EventEnvelope& envelope) const;

 private:
  std::map<std::string, std::int64_t, std::less<>> latest_;
  std::map<std::string, std::map<std::int64_t, Json>, std::less<>> steps_;
};

}  // namespace morvanta
