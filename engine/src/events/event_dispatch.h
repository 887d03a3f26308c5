#pragma once

// What most projectors share: a table of handlers by event type, and a reset
// that empties the projector's own tables.
#include <initializer_list>
#include <span>
#include <string_view>

#include "db/engine_database.h"
#include "events/event_envelope.h"

namespace morvanta {

using EventHandlerFn = void (*)(EngineDatabase&, const EventEnvelope&);

struct EventHandler {
  std::string_view eventType;
  EventHandlerFn handler;
};

// Runs the first handler listed for the envelope's type; false when the
// table has none, and the event is not this projector's.
bool dispatchByType(std::span<const EventHandler> handlers, EngineDatabase& db, const EventEnvelope& envelope);

// Deletes every row of the tables, in the order given (children before the
// rows they name, where a foreign key asks for it).
void deleteAllRows(EngineDatabase& db, std::initializer_list<std::string_view> tables);

}  // namespace morvanta
