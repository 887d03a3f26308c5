#pragma once

#include "features/printing/engine_printing_model.h"
#include "features/reception/reception_ports.h"

namespace morvanta::inline printing {

// The reception queue's printing, through the printing model. A ticket
// prints while the queue carries on: its failure is told in a passing
// message over the window in front.
class EngineQueuePrinting final : public QueuePrinting {
 public:
  explicit EngineQueuePrinting(EnginePrintingModel& model) : model_(model) {}

  bool ticketOnSend() override { return model_.ticketWanted(); }
  bool hasReceiptPrinter() override { return model_.receiptPrinterSet(); }
  void printQueueTicket(const std::string& entryId) override;
  void previewQueueList(QWidget* parent, const std::optional<std::string>& department,
                        const std::string& subtitle) override;

 private:
  EnginePrintingModel& model_;
};

}  // namespace morvanta::printing
