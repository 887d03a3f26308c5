#pragma once

// The feedback module's part of the window: its model, made when first
// needed, and its screen.
#include <memory>

#include "features/shell/screen_registry.h"

namespace morvanta {

class EngineFeedbackModel;

class FeedbackArea final : public AppArea {
 public:
  explicit FeedbackArea(EngineHost& host);
  ~FeedbackArea() override;
  EngineFeedbackModel& model();

 private:
  EngineHost& host_;
  std::unique_ptr<EngineFeedbackModel> model_;
};

std::unique_ptr<FeedbackArea> wireFeedback(const WindowParts& parts, ScreenRegistry& screens);

}  // namespace morvanta
