#pragma once

// The feedback module's part of the window: its model, made when first
// needed, and its screen.
#include <memory>

#include "features/shell/app_area.h"

namespace morvanta::inline feedback {

class EngineFeedbackModel;

class FeedbackArea final : public LazyModelArea<EngineFeedbackModel> {
 public:
  using LazyModelArea::LazyModelArea;
  ~FeedbackArea() override;
  void addScreens(ScreenRegistry& screens) override;
};

std::unique_ptr<AppArea> wireFeedback(const WindowParts& parts);

}  // namespace morvanta::feedback
