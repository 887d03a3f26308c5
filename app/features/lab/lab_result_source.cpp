#include "features/lab/lab_result_source.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>

#include <memory>

#include "features/lab/engine_lab_model.h"
#include "features/lab/lab_components.h"
#include "features/lab/lab_dialogs.h"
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
  auto it = items_.find(request.requestId);
  if (kind != "lab" || it == items_.end()) return plainLabel("That test is not on this device yet.");
  std::function<void()> acknowledge;
  auto shownOn = std::make_shared<QPointer<QWidget>>();
  if (acknowledged) {
    // Over the card's window, not the card: a reload while the dialog is
    // open replaces the card.
    acknowledge = [this, item = it->second, acknowledged, shownOn] {
      QWidget* over = *shownOn ? (*shownOn)->window() : QApplication::activeWindow();
      showAcknowledgeDialog(over, item, model_, [acknowledged](bool done) {
        if (done) acknowledged();
      });
    };
  }
  auto* card = new ReleasedResultCard(it->second, names_, std::move(acknowledge));
  *shownOn = card;
  return card;
}

}  // namespace morvanta
