#pragma once

// The messages part of the window: its model, made when first needed, for
// the patient profile's messages panel (the area has no module page).
#include <memory>

#include "features/shell/app_area.h"

namespace morvanta::inline messages {

class EngineMessagesModel;

class MessagesArea final : public LazyModelArea<EngineMessagesModel> {
 public:
  using LazyModelArea::LazyModelArea;
  ~MessagesArea() override;
  void addProfileTabs(ProfileModels& models, AppShell& shell) override;
};

std::unique_ptr<AppArea> wireMessages(const WindowParts& parts);

}  // namespace morvanta::messages
