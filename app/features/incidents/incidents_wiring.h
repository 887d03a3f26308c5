#pragma once

// The incidents module's part of the window: its model, made when first
// needed, and its screen.
#include <functional>
#include <memory>

#include "features/shell/app_area.h"

class QWidget;

namespace morvanta {

class EngineFeedbackModel;
class EngineIncidentsModel;

class IncidentsArea final : public LazyModelArea<EngineIncidentsModel> {
 public:
  using LazyModelArea::LazyModelArea;
  ~IncidentsArea() override;
  // The anonymous kiosk for incidents and feedback, leaving through `exit`
  // or when left idle as long as the device's lock waits.
  QWidget* anonymousKiosk(EngineFeedbackModel& feedback, std::function<void()> exit);
};

std::unique_ptr<IncidentsArea> wireIncidents(const WindowParts& parts, ScreenRegistry& screens);

}  // namespace morvanta
