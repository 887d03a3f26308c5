#pragma once

// The consultation screen's laboratory results: the patient's requests from
// the laboratory model, each shown as its result card.

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "features/consulting/consultation_ports.h"
#include "lab/lab_service.h"

namespace morvanta::inline lab {

class EngineLabModel;

// The request as the results panel sorts and shares it.
ResultRequest resultRequestOf(const LabRequestItem& item);

// Answers the "lab" kind; other kinds have no requests here.
class LabResultSource final : public ResultSource {
 public:
  explicit LabResultSource(EngineLabModel& model) : model_(model) {}
  std::vector<ResultRequest> requestsOf(const std::string& kind, const std::string& patientId) override;
  QWidget* card(const std::string& kind, const ResultRequest& request, std::function<void()> acknowledged) override;

 private:
  EngineLabModel& model_;
  ReadRequests<LabRequestItem> read_;
};

}  // namespace morvanta::lab
