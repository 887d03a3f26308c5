/*
 * Feeds the consultation screen with a patient's imaging requests and builds the report card for
 * one of them. requestsOf must run first: it keeps the full items and staff names in read_, and
 * card finds its item there by request id instead of asking the engine again.
 */
#include "features/radiology/imaging_result_source.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>

#include <memory>

#include "features/radiology/engine_radiology_model.h"
#include "features/radiology/radiology_components.h"
#include "features/radiology/radiology_dialogs.h"
#include "support/plain_widgets.h"

namespace morvanta::inline radiology {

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
  // An id that the last read did not bring gives a plain label, not a null widget, so the caller
  // has something to place.
  const ImagingRequestItem* found = read_.find(request.requestId);
  if (kind != "imaging" || !found) return plainLabel("That study is not on this device yet.");
  EngineRadiologyModel& model = model_;
  std::function<void()> acknowledge;
  // The action is made before the card it must find, so it shares a slot that is filled once the
  // card exists. The slot does not own the card: after a reload has deleted it, the slot reads
  // null and the active window is used.
  auto shownOn = std::make_shared<QPointer<QWidget>>();
  if (acknowledged) {
    // Over the card's window, not the card: a reload while the dialog is
    // open replaces the card.
    acknowledge = [&model, item = *found, acknowledged, shownOn] {
      QWidget* over = *shownOn ? (*shownOn)->window() : QApplication::activeWindow();
      showImagingAcknowledgeDialog(over, item, model, [acknowledged](bool done) {
        // The screen is told only when the acknowledgement went through, not when the dialog was
        // dismissed.
        if (done) acknowledged();
      });
    };
  }
  auto* card = new ImagingReportCard(*found, read_.names(), std::move(acknowledge),
                                     [&model](const std::string& sha256) { return model.attachmentBytes(sha256); });
  *shownOn = card;
  return card;
}

}  // namespace morvanta::radiology
