#include "features/messages/messages_wiring.h"

#include "features/messages/engine_messages_model.h"

namespace morvanta {

MessagesArea::~MessagesArea() = default;

std::unique_ptr<MessagesArea> wireMessages(const WindowParts& parts) { return std::make_unique<MessagesArea>(parts); }

}  // namespace morvanta
