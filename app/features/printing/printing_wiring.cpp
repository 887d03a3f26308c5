/*
 * Builds a window's one printing model from its host and loop, puts the queue's printing on top of
 * it, and lends the model out through the profile models and the area directory.
 */
#include "features/printing/printing_wiring.h"

#include "features/patients/patient_profile_screen.h"
#include "features/printing/engine_printing_model.h"
#include "features/printing/queue_printing.h"

namespace morvanta::inline printing {

// The queue keeps a reference to the model, so the model is built first and, as members go in
// reverse order, destroyed last.
PrintingArea::PrintingArea(const WindowParts& parts)
    : model_(std::make_unique<EnginePrintingModel>(parts.host, parts.loop)),
      queue_(std::make_unique<EngineQueuePrinting>(*model_)) {}

PrintingArea::~PrintingArea() = default;

void PrintingArea::addProfileTabs(ProfileModels& models, AppShell&) { models.printing = model_.get(); }

std::unique_ptr<AppArea> wirePrinting(const WindowParts& parts) { return std::make_unique<PrintingArea>(parts); }

EnginePrintingModel* windowPrinting(const AreaDirectory& areas) {
  PrintingArea* printing = areas.find<PrintingArea>();
  return printing ? &printing->model() : nullptr;
}

}  // namespace morvanta::printing
