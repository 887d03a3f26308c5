#include "features/lab/lab_result_source.h"

#include <QLabel>

#include "features/lab/engine_lab_model.h"
#include "features/lab/lab_components.h"
#include "support/plain_widgets.h"

namespace morvanta {

ResultRequest resultRequestOf(const LabRequestItem& item) {
  const LabRequest& r = item.request;
  ResultRequest out;
  out.requestId = r.requestId;
  out.visitId = r.visitId;
  out.requestedAt = r.requestedAt;
  out.critical = r.critical;
  out.criticalAckAt = r.criticalAckAt;
  out.cancelledAt = r.cancelledAt;
  out.released = r.releasedResultId.has_value();
  out.releasedAt = r.releasedAt;
  return out;
}

std::vector<ResultRequest> LabResultSource::requestsOf(const std::string& kind, const std::string& patientId) {
  if (kind != "lab") return {};
  items_.clear();
  std::vector<LabRequestItem> items = model_.requestsOf(patientId);
  names_ = model_.staffNames();
  std::vector<ResultRequest> out;
  out.reserve(items.size());
  for (LabRequestItem& item : items) {
    out.push_back(resultRequestOf(item));
    items_.emplace(item.request.requestId, std::move(item));
  }
  return out;
}

QWidget* LabResultSource::card(const std::string& kind, const ResultRequest& request,
                               std::function<void()> acknowledged) {
  (void)acknowledged;
  auto it = items_.find(request.requestId);
  if (kind != "lab" || it == items_.end()) return plainLabel("That test is not on this device yet.");
  return new ReleasedResultCard(it->second, names_);
}

}  // namespace morvanta
