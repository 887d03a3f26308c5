#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "features/printing/printing_model.h"

namespace morvanta {
class EngineHost;
class HostChanges;
}  // namespace morvanta

namespace morvanta::inline printing {

// The printing model over the engine host: it takes the print service and
// the document models from the host at every call, so it keeps working
// across the engine closing and opening again. Preparing needs nobody
// signed in (the model is built for "system"); printing does.
class EnginePrintingModel final : public PrintingModel {
  Q_OBJECT
 public:
  static constexpr const char* kClosed = "The local database is not open. Check the System screen for the reason.";
  static constexpr const char* kSignIn = "Sign in before printing.";
  // The names of this machine's print queues.
  using PrinterList = std::function<std::vector<std::string>()>;

  // Without a list, the machine's own queues.
  EnginePrintingModel(EngineHost& host, EngineLoop& loop, PrinterList printerList = {}, QObject* parent = nullptr);
  ~EnginePrintingModel() override;

  EngineLoop& loop() override { return loop_; }

  Task<PreparedDocument> prepareReceipt(std::string receiptId) override;
  Task<PreparedDocument> prepareCashUp() override;
  Task<PreparedDocument> prepareStatement(std::string patientId) override;
  Task<PreparedDocument> prepareQueueTicket(std::string entryId) override;
  Task<PreparedDocument> prepareQueueList(std::optional<std::string> departmentCode) override;
  Task<PreparedDocument> preparePatientCard(std::string patientId) override;
  Task<PreparedDocument> prepareLabReport(std::string requestId) override;
  Task<PreparedDocument> prepareSpecimenLabel(std::string specimenId) override;
  Task<PreparedDocument> prepareRadiologyReport(std::string requestId) override;
  Task<PreparedDocument> preparePrescription(std::string visitId) override;
  Task<PreparedDocument> prepareDischargeSummary(std::string visitId) override;
  Task<PreparedDocument> prepareReferralLetter(std::string visitId) override;
  Task<PreparedDocument> prepareMedicalReport(std::string patientId) override;
  Task<PreparedDocument> prepareOperationNote(std::string caseId) override;
  Task<PreparedDocument> prepareBirthNotification(std::string notificationId) override;
  Task<PreparedDocument> prepareDeathCertificate(std::string certificateId) override;
  Task<PreparedDocument> prepareReport(ReportResult result) override;

  Task<PrintOutcome> printDocument(PreparedDocument document) override;
  Task<PreparedDocument> testPrint(PrinterRole role) override;
  Task<PrinterChoices> printers() override;
  Task<std::vector<std::string>> availablePrinters() override;
  Task<void> setPrinter(PrinterRole role, std::optional<PrinterConfig> printer) override;
  Task<bool> hasReceiptPrinter() override;
  Task<bool> ticketOnSend() override;

  // Who a document is prepared for: the signed-in user, else "system".
  std::string by() const;
  // The answers of hasReceiptPrinter and ticketOnSend, for a caller that
  // cannot wait; they refuse as those do.
  bool receiptPrinterSet();
  bool ticketWanted();

 private:
  using Build = std::function<DocumentModel(DocumentModels&, const std::string& by)>;
  // Synchronous throughout: the engine's reads and the rendering.
  PreparedDocument prepare(const Build& build);
  PrintService& service();
  DocumentModels& models();
  Actor actor() const;

  EngineHost& host_;
  EngineLoop& loop_;
  PrinterList printerList_;
  std::unique_ptr<HostChanges> changes_;
};

// Whether the machine still lists the printer: a network printer is always
// there, and so is every printer of a machine that lists none at all.
bool printerPresent(const PrinterConfig& printer, const std::vector<std::string>& machinePrinters);

}  // namespace morvanta::printing
