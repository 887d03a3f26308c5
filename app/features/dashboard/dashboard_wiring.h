#pragma once

// The dashboard's part of the window: its screen over the shell model, with
// the card an area brings it (the reports' daily brief).
#include <memory>
#include <optional>

#include "features/shell/app_area.h"

namespace morvanta {
struct DayFigures;
}  // namespace morvanta

namespace morvanta::inline dashboard {

class DashboardArea final : public AppArea {
 public:
  explicit DashboardArea(const WindowParts& parts);
  ~DashboardArea() override;
  void addScreens(ScreenRegistry& screens) override;

 private:
  WindowParts parts_;
  // What the brief last reported, kept for the window: a rebuilt dashboard
  // shows it at once.
  std::shared_ptr<std::optional<DayFigures>> kept_;
};

std::unique_ptr<AppArea> wireDashboard(const WindowParts& parts);

}  // namespace morvanta::dashboard
