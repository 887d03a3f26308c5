#include "features/messages/messages_wiring.h"

#include "features/messages/engine_messages_model.h"

namespace morvanta {

MessagesArea::MessagesArea(EngineHost& host) : host_(host) {}

MessagesArea::~MessagesArea() = default;

EngineMessagesModel& MessagesArea::model() {
  if (!model_) model_ = std::make_unique<EngineMessagesModel>(host_);
  return *model_;
}

std::unique_ptr<MessagesArea> wireMessages(const WindowParts& parts) { return std::make_unique<MessagesArea>(parts.host); }

}  // namespace morvanta
