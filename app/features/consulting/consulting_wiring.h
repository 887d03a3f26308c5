#pragma once

// Consulting's part of the window: the clinical model, the consulting queue
// and the consultation.
#include <functional>
#include <memory>

#include "features/shell/app_area.h"

namespace morvanta {

class EngineConsultingModel;
class ClinicalPrinting;
class EngineReceptionModel;
class PrintingModel;
class ResultSource;

class ConsultingArea final : public AppArea {
 public:
  explicit ConsultingArea(EngineHost& host);
  ~ConsultingArea() override;
  EngineConsultingModel& model() { return *model_; }
  // The consultation's documents through the print preview; none on a
  // device that does not print.
  ClinicalPrinting* printing() { return printing_.get(); }
  void setPrinting(std::unique_ptr<ClinicalPrinting> printing);

 private:
  std::unique_ptr<EngineConsultingModel> model_;
  std::unique_ptr<ClinicalPrinting> printing_;
};

// What the consultation takes from the other areas, asked for when it opens:
// reception's model, the departments' results and the printing.
struct ConsultingNeeds {
  std::function<EngineReceptionModel&()> reception;
  std::function<ResultSource*()> results;
  std::function<PrintingModel*()> printing;
};

std::unique_ptr<ConsultingArea> wireConsulting(const WindowParts& parts, ScreenRegistry& screens,
                                               ConsultingNeeds needs);

}  // namespace morvanta
