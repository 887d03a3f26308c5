#pragma once

// What a test reads back from a refused call and from a list of events.
#include <functional>
#include <string>
#include <vector>

#include "events/event_envelope.h"

namespace morvanta::test {

// The refusal's sentence and its field hints, or "(no refusal)". Any other
// exception passes through, so a wrong kind of failure fails the test.
template <class RefusalType>
std::string refusalOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const RefusalType& r) {
    std::string out = r.what();
    for (const auto& [field, hint] : r.fields()) out += " [" + field + ": " + hint + "]";
    return out;
  }
  return "(no refusal)";
}

// The event types in order.
inline std::vector<std::string> typesOf(const std::vector<EventEnvelope>& events) {
  std::vector<std::string> out;
  out.reserve(events.size());
  for (const EventEnvelope& e : events) out.push_back(e.eventType());
  return out;
}

}  // namespace morvanta::test
