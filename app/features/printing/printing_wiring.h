#pragma once

// Printing's part of the window: the one printing model every screen that
// prints shares, and the queue's tickets and lists through it. It has no
// screen of its own (the printers are set on the System screen).
#include <memory>

#include "features/shell/app_area.h"

namespace morvanta::inline printing {

class EnginePrintingModel;
class EngineQueuePrinting;

class PrintingArea final : public AppArea {
 public:
  explicit PrintingArea(const WindowParts& parts);
  ~PrintingArea() override;
  EnginePrintingModel& model() { return *model_; }
  EngineQueuePrinting& queue() { return *queue_; }
  void addProfileTabs(ProfileModels& models, AppShell& shell) override;

 private:
  std::unique_ptr<EnginePrintingModel> model_;
  std::unique_ptr<EngineQueuePrinting> queue_;
};

std::unique_ptr<AppArea> wirePrinting(const WindowParts& parts);

// The window's printing model; none in a window without printing.
EnginePrintingModel* windowPrinting(const AreaDirectory& areas);

}  // namespace morvanta::printing
