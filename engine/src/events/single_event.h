#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/types.h"
#include "events/event_store.h"

namespace morvanta {

// Appends one event on its own, its id as the idempotency key.
EventEnvelope appendSingle(EventStore& store, const Actor& actor, const std::string& type,
                           const std::string& aggregateType, const std::string& aggregateId, Json payload,
                           std::optional<std::string> causationId = std::nullopt,
                           std::optional<std::string> correlationId = std::nullopt,
                           std::vector<std::string> blobRefs = {});

}  // namespace morvanta
