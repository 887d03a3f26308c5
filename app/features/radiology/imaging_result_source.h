#pragma once

// The consultation screen's imaging reports: the patient's requests from
// the radiology model, each shown as its report card with the study's
// pictures read through the model.

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "features/consulting/consultation_ports.h"
#include "radiology/radiology_service.h"

namespace morvanta::inline radiology {

class EngineRadiologyModel;

// The request as the imaging panel sorts and shares it.
ResultRequest resultRequestOf(const ImagingRequestItem& item);

// Answers the "imaging" kind; other kinds have no requests here.
class ImagingResultSource final : public ResultSource {
 public:
  explicit ImagingResultSource(EngineRadiologyModel& model) : model_(model) {}
  std::vector<ResultRequest> requestsOf(const std::string& kind, const std::string& patientId) override;
  QWidget* card(const std::string& kind, const ResultRequest& request, std::function<void()> acknowledged) override;

 private:
  EngineRadiologyModel& model_;
  ReadRequests<ImagingRequestItem> read_;
};

}  // namespace morvanta::radiology
