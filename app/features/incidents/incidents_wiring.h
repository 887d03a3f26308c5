#pragma once

// The incidents module's part of the window: its model, made when first
// needed, and its screen.
#include <functional>
#include <memory>

#include "features/shell/app_area.h"

class QWidget;

namespace morvanta::inline incidents {

class EngineIncidentsModel;

class IncidentsArea final : public LazyModelArea<EngineIncidentsModel> {
 public:
  using LazyModelArea::LazyModelArea;
  ~IncidentsArea() override;
  void addScreens(ScreenRegistry& screens) override;
  // The anonymous kiosk for incidents and feedback, offered on every device,
  // leaving through `exit` or when left idle as long as the device's lock
  // waits.
  bool offersKiosk(std::string_view name) override;
  QWidget* kiosk(std::string_view name, std::function<void()> exit) override;
};

std::unique_ptr<AppArea> wireIncidents(const WindowParts& parts);

}  // namespace morvanta::incidents
