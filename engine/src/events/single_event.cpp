/*
 * Wraps one event in a list for the store's append and hands back the one envelope that results.
 */
#include "events/single_event.h"

namespace morvanta {

EventEnvelope appendSingle(EventStore& store, const Actor& actor, const std::string& type,
                           const std::string& aggregateType, const std::string& aggregateId, Json payload,
                           std::optional<std::string> causationId, std::optional<std::string> correlationId,
                           std::vector<std::string> blobRefs) {
  NewEvent e;
  e.eventType = type;
  e.aggregateType = aggregateType;
  e.aggregateId = aggregateId;
  e.payload = std::move(payload);
  e.blobRefs = std::move(blobRefs);
  e.causationId = std::move(causationId);
  e.correlationId = std::move(correlationId);
  // front() needs append to return a non-empty list, one envelope for the one event given; a
  // failure has to arrive as an exception.
  return std::move(store.append({std::move(e)}, actor).front());
}

}  // namespace morvanta
