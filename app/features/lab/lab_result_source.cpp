/*
 * Reads a patient's laboratory rows from the model, keeps them with the staff names in read_, and
 * builds the card for one row on demand. A card is made from what read_ holds, so requestsOf has
 * to run first; a request not found there gets a short text instead.
 */
#include "features/lab/lab_result_source.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>

#include <memory>

#include "features/lab/engine_lab_model.h"
#include "features/lab/lab_components.h"
#include "features/lab/lab_dialogs.h"
#include "support/plain_widgets.h"

namespace morvanta::inline lab {

ResultRequest resultRequestOf(const LabRequestItem& item) {
  return resultRequestOfRow(item.request, item.request.releasedResultId);
}

std::vector<ResultRequest> LabResultSource::requestsOf(const std::string& kind, const std::string& patientId) {
  if (kind != "lab") return {};
  return read_.keep(model_.requestsOf(patientId), model_.staffNames(),
                    [](const LabRequestItem& item) { return resultRequestOf(item); });
}

QWidget* LabResultSource::card(const std::string& kind, const ResultRequest& request,
                               std::function<void()> acknowledged) {
  const LabRequestItem* found = read_.find(request.requestId);
  if (kind != "lab" || !found) return plainLabel("That test is not on this device yet.");
  std::function<void()> acknowledge;
  // Shared and filled last, because the card's constructor needs the callback that reads it. The
  // guarded pointer turns null once the card is deleted, and the dialog then opens over the active
  // window.
  auto shownOn = std::make_shared<QPointer<QWidget>>();
  if (acknowledged) {
    // Over the card's window, not the card: a reload while the dialog is
    // open replaces the card.
    acknowledge = [this, item = *found, acknowledged, shownOn] {
      QWidget* over = *shownOn ? (*shownOn)->window() : QApplication::activeWindow();
      showAcknowledgeDialog(over, item, model_, [acknowledged](bool done) {
        if (done) acknowledged();
      });
    };
  }
  auto* card = new ReleasedResultCard(*found, read_.names(), std::move(acknowledge));
  *shownOn = card;
  return card;
}

}  // namespace morvanta::lab
