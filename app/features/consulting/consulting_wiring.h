#pragma once

// Consulting's part of the window: the clinical model, the consulting queue
// and the consultation.
#include <functional>
#include <memory>

#include "features/shell/screen_registry.h"

namespace morvanta {

class EngineConsultingModel;
class EngineReceptionModel;
class ResultSource;

class ConsultingArea final : public AppArea {
 public:
  explicit ConsultingArea(EngineHost& host);
  ~ConsultingArea() override;
  EngineConsultingModel& model() { return *model_; }

 private:
  std::unique_ptr<EngineConsultingModel> model_;
};

// What the consultation takes from the other areas, asked for when it opens:
// reception's model and the departments' results.
struct ConsultingNeeds {
  std::function<EngineReceptionModel&()> reception;
  std::function<ResultSource*()> results;
};

std::unique_ptr<ConsultingArea> wireConsulting(const WindowParts& parts, ScreenRegistry& screens,
                                               ConsultingNeeds needs);

}  // namespace morvanta
