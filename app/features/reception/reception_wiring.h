#pragma once

// Reception's part of the window: its model (with the portal's appointment
// requests), made when first needed, and the reception dashboard,
// appointments and the patient queue.
#include <memory>

#include "features/shell/app_area.h"

namespace morvanta::inline reception {

class EnginePortalRequests;
class EngineReceptionModel;

class ReceptionArea final : public AppArea {
 public:
  explicit ReceptionArea(const WindowParts& parts);
  ~ReceptionArea() override;
  EngineReceptionModel& model();
  // The screens take billing's answer to which visits still owe a self-pay
  // charge, and the queue's printing.
  void addScreens(ScreenRegistry& screens) override;

 private:
  WindowParts parts_;
  // Before the reception model that uses them.
  std::unique_ptr<EnginePortalRequests> portalRequests_;
  std::unique_ptr<EngineReceptionModel> model_;
};

std::unique_ptr<AppArea> wireReception(const WindowParts& parts);

}  // namespace morvanta::reception
