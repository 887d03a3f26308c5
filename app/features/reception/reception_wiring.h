#pragma once

// Reception's part of the window: its model (with the portal's appointment
// requests), made when first needed, and the reception dashboard,
// appointments and the patient queue.
#include <memory>

#include "features/reception/reception_ports.h"
#include "features/shell/app_area.h"

namespace morvanta {

class EnginePortalRequests;
class EngineReceptionModel;
class QueuePrinting;

class ReceptionArea final : public AppArea {
 public:
  explicit ReceptionArea(EngineHost& host);
  ~ReceptionArea() override;
  EngineReceptionModel& model();

 private:
  EngineHost& host_;
  // Before the reception model that uses them.
  std::unique_ptr<EnginePortalRequests> portalRequests_;
  std::unique_ptr<EngineReceptionModel> model_;
};

// What reception's screens take from the other areas: billing's answer to
// which visits still owe a self-pay charge, and the queue's printing.
struct ReceptionNeeds {
  UnpaidVisits unpaid;
  QueuePrinting* printing = nullptr;
};

std::unique_ptr<ReceptionArea> wireReception(const WindowParts& parts, ScreenRegistry& screens, ReceptionNeeds needs);

}  // namespace morvanta
