/*
 * Routes an event to its handler by scanning a projector's table in order, and empties projection
 * tables.
 */
#include "events/event_dispatch.h"

#include <string>

namespace morvanta {

bool dispatchByType(std::span<const EventHandler> handlers, EngineDatabase& db, const EventEnvelope& envelope) {
  const std::string& type = envelope.eventType();
  for (const EventHandler& h : handlers) {
    if (h.eventType == type) {
      h.handler(db, envelope);
      return true;
    }
  }
  return false;
}

void deleteAllRows(EngineDatabase& db, std::initializer_list<std::string_view> tables) {
  // A table name cannot be a bound parameter, so it is joined into the text as given.
  for (std::string_view table : tables) db.exec("DELETE FROM " + std::string(table));
}

}  // namespace morvanta
