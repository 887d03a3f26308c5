#include "features/printing/printing_wiring.h"

#include "features/printing/engine_printing_model.h"
#include "features/printing/queue_printing.h"

namespace morvanta {

PrintingArea::PrintingArea(EngineHost& host, EngineLoop& loop)
    : model_(std::make_unique<EnginePrintingModel>(host, loop)),
      queue_(std::make_unique<EngineQueuePrinting>(*model_)) {}

PrintingArea::~PrintingArea() = default;

std::unique_ptr<PrintingArea> wirePrinting(const WindowParts& parts) {
  return std::make_unique<PrintingArea>(parts.host, parts.loop);
}

}  // namespace morvanta
