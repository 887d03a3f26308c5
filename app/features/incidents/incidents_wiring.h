#pragma once

// The incidents module's part of the window: its model, made when first
// needed, and its screen.
#include <memory>

#include "features/shell/screen_registry.h"

namespace morvanta {

class EngineIncidentsModel;

class IncidentsArea final : public AppArea {
 public:
  explicit IncidentsArea(EngineHost& host);
  ~IncidentsArea() override;
  EngineIncidentsModel& model();

 private:
  EngineHost& host_;
  std::unique_ptr<EngineIncidentsModel> model_;
};

std::unique_ptr<IncidentsArea> wireIncidents(const WindowParts& parts, ScreenRegistry& screens);

}  // namespace morvanta
