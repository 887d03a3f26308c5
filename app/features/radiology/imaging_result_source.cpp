#include "features/radiology/imaging_result_source.h"

#include <QLabel>

#include "features/radiology/engine_radiology_model.h"
#include "features/radiology/radiology_components.h"
#include "support/plain_widgets.h"

namespace morvanta {

ResultRequest resultRequestOf(const ImagingRequestItem& item) {
  return resultRequestOfRow(item.request, item.request.releasedReportId);
}

std::vector<ResultRequest> ImagingResultSource::requestsOf(const std::string& kind, const std::string& patientId) {
  if (kind != "imaging") return {};
  return read_.keep(model_.requestsOf(patientId), model_.staffNames(),
                    [](const ImagingRequestItem& item) { return resultRequestOf(item); });
}

QWidget* ImagingResultSource::card(const std::string& kind, const ResultRequest& request,
                                   std::function<void()> acknowledged) {
  (void)acknowledged;  // this panel's imaging cards offer no acknowledgement
  const ImagingRequestItem* found = read_.find(request.requestId);
  if (kind != "imaging" || !found) return plainLabel("That study is not on this device yet.");
  EngineRadiologyModel& model = model_;
  return new ImagingReportCard(*found, read_.names(), {},
                               [&model](const std::string& sha256) { return model.attachmentBytes(sha256); });
}

}  // namespace morvanta
