#pragma once

// Consulting's part of the window: the clinical model, the consulting queue
// and the consultation, which reads reception's model, the departments'
// results and the printing from their areas when it opens.
#include <memory>

#include "features/shell/app_area.h"

namespace morvanta::inline consulting {

class EngineConsultingModel;
class ClinicalPrinting;
class ResultSource;
class ResultSourcesByKind;

class ConsultingArea final : public AppArea {
 public:
  explicit ConsultingArea(const WindowParts& parts);
  ~ConsultingArea() override;
  EngineConsultingModel& model() { return *model_; }
  // The consultation's documents through the print preview; none on a
  // device that does not print.
  ClinicalPrinting* printing() { return printing_.get(); }
  // The consultation's results: the laboratory's and radiology's.
  ResultSource* results();
  void addScreens(ScreenRegistry& screens) override;

 private:
  WindowParts parts_;
  std::unique_ptr<EngineConsultingModel> model_;
  std::unique_ptr<ClinicalPrinting> printing_;
  std::unique_ptr<ResultSourcesByKind> results_;
};

std::unique_ptr<AppArea> wireConsulting(const WindowParts& parts);

}  // namespace morvanta::consulting
