#pragma once

// What every printing screen holds: the printing model's operations, the
// prepared document a preview shows and prints, and runPrinting, which turns
// a printing step's failure into the sentence the screen shows.

#include <QObject>

#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/task.h"
#include "printing/print_service.h"
#include "printing/print_types.h"
#include "reports/report_types.h"
#include "support/field_error.h"

namespace morvanta {
class EngineLoop;
}  // namespace morvanta

namespace morvanta::inline printing {

struct PreparedDocument {
  DocumentModel model;
  RenderedDocument rendered;

  // The thermal text as it prints, or every page's text with a blank line
  // between pages.
  std::string previewText() const;
};

// A page's text operations in drawing order, one a line.
std::string pageText(const PrintPage& page);

using PrintingError = FieldError;

struct PrinterChoice {
  PrinterConfig config;
  // False only for a queue the machine no longer lists.
  bool present = true;
  bool operator==(const PrinterChoice&) const = default;
};
using PrinterChoices = std::map<PrinterRole, std::optional<PrinterChoice>>;

// What a print gave: the printer used and, when the document printed but its
// print could not be recorded, why.
struct PrintOutcome {
  PrinterConfig printer;
  std::optional<std::string> recordFailure;
};

template <class T>
struct PrintingResult {
  std::optional<PrintingError> error;
  std::optional<T> value;
};
template <>
struct PrintingResult<void> {
  std::optional<PrintingError> error;
};

// The sentence for a failure of a printing step; a programming error
// (std::logic_error) is not one and passes on.
PrintingError printingErrorOf(std::exception_ptr failure);

// Runs the step; its value, or the error to show.
template <class T>
Task<PrintingResult<T>> runPrinting(std::function<Task<T>()> step) {
  PrintingResult<T> out;
  std::exception_ptr failure;
  try {
    if constexpr (std::is_void_v<T>) {
      co_await step();
    } else {
      out.value.emplace(co_await step());
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) out.error = printingErrorOf(failure);
  co_return out;
}

using PrepareStep = std::function<Task<PreparedDocument>()>;

// The app's one way into printing. Every operation but availablePrinters
// refuses while the engine is closed. changed() follows the engine host's
// notifications.
class PrintingModel : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

  // Where the printing steps run.
  virtual EngineLoop& loop() = 0;

  virtual Task<PreparedDocument> prepareReceipt(std::string receiptId) = 0;
  virtual Task<PreparedDocument> prepareCashUp() = 0;
  virtual Task<PreparedDocument> prepareStatement(std::string patientId) = 0;
  virtual Task<PreparedDocument> prepareQueueTicket(std::string entryId) = 0;
  // Every department when none.
  virtual Task<PreparedDocument> prepareQueueList(std::optional<std::string> departmentCode) = 0;
  virtual Task<PreparedDocument> preparePatientCard(std::string patientId) = 0;
  virtual Task<PreparedDocument> prepareLabReport(std::string requestId) = 0;
  virtual Task<PreparedDocument> prepareSpecimenLabel(std::string specimenId) = 0;
  virtual Task<PreparedDocument> prepareRadiologyReport(std::string requestId) = 0;
  virtual Task<PreparedDocument> preparePrescription(std::string visitId) = 0;
  virtual Task<PreparedDocument> prepareDischargeSummary(std::string visitId) = 0;
  virtual Task<PreparedDocument> prepareReferralLetter(std::string visitId) = 0;
  virtual Task<PreparedDocument> prepareMedicalReport(std::string patientId) = 0;
  virtual Task<PreparedDocument> prepareOperationNote(std::string caseId) = 0;
  virtual Task<PreparedDocument> prepareBirthNotification(std::string notificationId) = 0;
  virtual Task<PreparedDocument> prepareDeathCertificate(std::string certificateId) = 0;
  // A result the report engine produced, printed as it stands.
  virtual Task<PreparedDocument> prepareReport(ReportResult result) = 0;

  virtual Task<PrintOutcome> printDocument(PreparedDocument document) = 0;
  virtual Task<PreparedDocument> testPrint(PrinterRole role) = 0;
  virtual Task<PrinterChoices> printers() = 0;
  virtual Task<std::vector<std::string>> availablePrinters() = 0;
  virtual Task<void> setPrinter(PrinterRole role, std::optional<PrinterConfig> printer) = 0;
  virtual Task<bool> hasReceiptPrinter() = 0;
  virtual Task<bool> ticketOnSend() = 0;

 signals:
  void changed();
};

}  // namespace morvanta::printing
