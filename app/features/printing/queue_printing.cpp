/*
 * Prints a queue ticket in the background and shows the queue list in a preview, both through the
 * shared printing model. The ticket runs as a task on the model's loop, and its outcome comes back
 * to a callback that speaks up only on failure.
 */
#include "features/printing/queue_printing.h"

#include <QApplication>
#include <QPointer>

#include "engine_link/engine_loop.h"
#include "features/printing/print_preview.h"
#include "support/plain_widgets.h"
#include "widgets/kit.h"

namespace morvanta::inline printing {
namespace {

// The id is taken by value so that it lives in the coroutine while the preparation is awaited; the
// caller's string may be gone by then.
Task<void> printTicket(EnginePrintingModel& model, std::string entryId) {
  PreparedDocument ticket = co_await model.prepareQueueTicket(std::move(entryId));
  co_await model.printDocument(std::move(ticket));
}

}  // namespace

void EngineQueuePrinting::printQueueTicket(const std::string& entryId) {
  // Noted before the task starts, as another window may be in front when it ends. If this one
  // closes meanwhile, the pointer turns null and the failure is not shown.
  QPointer<QWidget> front(QApplication::activeWindow());
  EnginePrintingModel* model = &model_;
  const std::function<Task<void>()> step = [model, entryId] { return printTicket(*model, entryId); };
  model_.loop().spawn<PrintingResult<void>>(runPrinting<void>(step), [front](PrintingResult<void> outcome) {
    if (outcome.error && front) Snackbar::show(front, qs("The ticket did not print: " + outcome.error->message));
  });
}

void EngineQueuePrinting::previewQueueList(QWidget* parent, const std::optional<std::string>& department,
                                           const std::string& subtitle) {
  EnginePrintingModel* model = &model_;
  showPrintPreview(parent, model_, [model, department] { return model->prepareQueueList(department); },
                   qs(subtitle));
}

}  // namespace morvanta::printing
