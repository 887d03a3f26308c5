/*
 * Prepares documents for preview, prints them and keeps the printer of each role, working through
 * services taken from the host. The prepare methods each hand a small builder to prepare(), which
 * makes the document model, looks up the printer for that kind of document and renders for it.
 * Printing takes a prepared document but passes on just its model, so the service renders afresh
 * for the printer it uses. A closed database or a missing sign-in comes out as a thrown
 * PrintRefused. Changes on the host are passed on as changed().
 */
#include "features/printing/engine_printing_model.h"

#include <algorithm>

#include "engine_link/host_changes.h"
#include "host/engine_host.h"
#include "printing/cups_raw_job.h"

namespace morvanta::inline printing {
namespace {

// Marked noreturn, so the callers can dereference the pointer or session right after their check
// without a return path of their own.
[[noreturn]] void refuse(const char* message) { throw PrintRefused(message); }

}  // namespace

// The name must match exactly. With machine queues "Front" and "Lab", a queue printer named "Ward"
// is absent, but it counts as present when the list is empty. A network printer is judged by its
// kind, before its name is looked at.
bool printerPresent(const PrinterConfig& printer, const std::vector<std::string>& machinePrinters) {
  if (printer.kind == PrinterKind::EscPosNetwork || machinePrinters.empty()) return true;
  return std::find(machinePrinters.begin(), machinePrinters.end(), printer.name) != machinePrinters.end();
}

EnginePrintingModel::EnginePrintingModel(EngineHost& host, EngineLoop& loop, PrinterList printerList, QObject* parent)
    : PrintingModel(parent), host_(host), loop_(loop), printerList_(std::move(printerList)) {
  // An empty std::function would throw when called, so the default goes in here and later calls
  // need no check.
  if (!printerList_) printerList_ = [] { return cupsPrinterNames(); };
  changes_ = std::make_unique<HostChanges>(host_, this, [this] { emit changed(); });
}

// Defined here because the header only forward-declares HostChanges, and the unique_ptr needs the
// complete type to destroy it.
EnginePrintingModel::~EnginePrintingModel() = default;

// The reference is good for the call at hand: fetch it again rather than store it, since the host
// may drop the service when the engine closes.
PrintService& EnginePrintingModel::service() {
  PrintService* service = host_.services().printing.get();
  if (!service) refuse(kClosed);
  return *service;
}

DocumentModels& EnginePrintingModel::models() {
  DocumentModels* models = host_.services().documentModels.get();
  if (!models) refuse(kClosed);
  return *models;
}

std::string EnginePrintingModel::by() const {
  const std::optional<Session> session = host_.session();
  return session ? session->userId() : "system";
}

// Unlike by(), this has no "system" fallback: a print must be put to a signed-in person, so it
// refuses with kSignIn.
Actor EnginePrintingModel::actor() const {
  const std::optional<Session> session = host_.session();
  if (!session) refuse(kSignIn);
  return session->actor();
}

// The model comes first because its documentType decides the role, and the role decides the
// printer. With no printer for that role, renderFor gets an empty optional. A failure in any step
// throws out of here, so no half-prepared document is returned.
PreparedDocument EnginePrintingModel::prepare(const Build& build) {
  DocumentModel model = build(models(), by());
  PrintService& printing = service();
  // The columns of the document's own role: a receipt is previewed as its
  // receipt printer prints it, whatever the fallback would print on.
  const std::optional<PrinterConfig> printer = printing.printerFor(PrintService::roleFor(model.documentType));
  RenderedDocument rendered = printing.renderFor(model, printer);
  // Moved only now, after renderFor has read the model.
  return PreparedDocument{std::move(model), std::move(rendered)};
}

// The id is taken by value so that it lives in the coroutine frame, whatever the caller does with
// its own string. The builder runs to its end inside prepare(), so the references it receives need
// not outlast the call.
Task<PreparedDocument> EnginePrintingModel::prepareReceipt(std::string receiptId) {
  co_return prepare([id = std::move(receiptId)](DocumentModels& m, const std::string& by) {
    return m.receipt(id, by);
  });
}

Task<PreparedDocument> EnginePrintingModel::prepareCashUp() {
  co_return prepare([](DocumentModels& m, const std::string& by) { return m.cashUp(by); });
}

Task<PreparedDocument> EnginePrintingModel::prepareStatement(std::string patientId) {
  co_return prepare([id = std::move(patientId)](DocumentModels& m, const std::string& by) {
    return m.statement(id, by);
  });
}

Task<PreparedDocument> EnginePrintingModel::prepareQueueTicket(std::string entryId) {
  co_return prepare([id = std::move(entryId)](DocumentModels& m, const std::string& by) {
    return m.queueTicket(id, by);
  });
}

// An absent department code is handed on as it is, not turned into an empty string.
Task<PreparedDocument> EnginePrintingModel::prepareQueueList(std::optional<std::string> departmentCode) {
  co_return prepare([code = std::move(departmentCode)](DocumentModels& m, const std::string& by) {
    return m.queueList(code, by);
  });
}

Task<PreparedDocument> EnginePrintingModel::preparePatientCard(std::string patientId) {
  co_return prepare([id = std::move(patientId)](DocumentModels& m, const std::string& by) {
    return m.patientCard(id, by);
  });
}

Task<PreparedDocument> EnginePrintingModel::prepareLabReport(std::string requestId) {
  co_return prepare([id = std::move(requestId)](DocumentModels& m, const std::string& by) {
    return m.labReport(id, by);
  });
}

Task<PreparedDocument> EnginePrintingModel::prepareSpecimenLabel(std::string specimenId) {
  co_return prepare([id = std::move(specimenId)](DocumentModels& m, const std::string& by) {
    return m.specimenLabel(id, by);
  });
}

Task<PreparedDocument> EnginePrintingModel::prepareRadiologyReport(std::string requestId) {
  co_return prepare([id = std::move(requestId)](DocumentModels& m, const std::string& by) {
    return m.radiologyReport(id, by);
  });
}

Task<PreparedDocument> EnginePrintingModel::preparePrescription(std::string visitId) {
  co_return prepare([id = std::move(visitId)](DocumentModels& m, const std::string& by) { return m.prescription(id, by); });
}

Task<PreparedDocument> EnginePrintingModel::prepareDischargeSummary(std::string visitId) {
  co_return prepare([id = std::move(visitId)](DocumentModels& m, const std::string& by) { return m.dischargeSummary(id, by); });
}

Task<PreparedDocument> EnginePrintingModel::prepareReferralLetter(std::string visitId) {
  co_return prepare([id = std::move(visitId)](DocumentModels& m, const std::string& by) { return m.referralLetter(id, by); });
}

Task<PreparedDocument> EnginePrintingModel::prepareMedicalReport(std::string patientId) {
  co_return prepare([id = std::move(patientId)](DocumentModels& m, const std::string& by) { return m.medicalReport(id, by); });
}

Task<PreparedDocument> EnginePrintingModel::prepareOperationNote(std::string caseId) {
  co_return prepare([id = std::move(caseId)](DocumentModels& m, const std::string& by) { return m.operationNote(id, by); });
}

Task<PreparedDocument> EnginePrintingModel::prepareBirthNotification(std::string notificationId) {
  co_return prepare([id = std::move(notificationId)](DocumentModels& m, const std::string& by) { return m.birthNotification(id, by); });
}

Task<PreparedDocument> EnginePrintingModel::prepareDeathCertificate(std::string certificateId) {
  co_return prepare([id = std::move(certificateId)](DocumentModels& m, const std::string& by) { return m.deathCertificate(id, by); });
}

// The whole result is moved into the builder. Build is a std::function, which needs a copyable
// callable, so ReportResult has to stay copyable.
Task<PreparedDocument> EnginePrintingModel::prepareReport(ReportResult result) {
  co_return prepare([result = std::move(result)](DocumentModels& m, const std::string& by) { return m.report(result, by); });
}

// The service and the actor are both fetched before the wait, so a closed database or a missing
// sign-in refuses before the print is started. A failure to record does not throw: it travels in
// the outcome, because the paper is already out.
Task<PrintOutcome> EnginePrintingModel::printDocument(PreparedDocument document) {
  PrintService& printing = service();
  const Actor who = actor();
  // Rendered again for the printer actually used, which may be the fallback.
  PrintResult result = co_await printing.print(std::move(document.model), who);
  host_.refreshSyncState();
  co_return PrintOutcome{std::move(result.printer), std::move(result.recordFailure)};
}

Task<PreparedDocument> EnginePrintingModel::testPrint(PrinterRole role) {
  PrintService& printing = service();
  const Actor who = actor();
  PrintResult result = co_await printing.testPrint(role, who);
  // The models are fetched after the wait, and the page is built from the printer that was really
  // used. The last argument is false for a Windows printer and true for the other kinds.
  DocumentModel model = models().testPage(roleName(role), by(), result.printer.name,
                                          result.printer.kind != PrinterKind::Windows);
  co_return PreparedDocument{std::move(model), std::move(result.document)};
}

Task<PrinterChoices> EnginePrintingModel::printers() {
  PrintService& printing = service();
  // Read once before the loop, so all roles are judged against the same list of queues.
  const std::vector<std::string> machine = printerList_();
  PrinterChoices out;
  for (const auto& [role, config] : printing.printers()) {
    // A role without a printer still gets an entry, holding none. That keeps "not set" apart from
    // "set, but no longer on this machine", which is a choice whose presence flag is false.
    out[role] = config ? std::optional<PrinterChoice>(PrinterChoice{*config, printerPresent(*config, machine)})
                       : std::nullopt;
  }
  co_return out;
}

Task<std::vector<std::string>> EnginePrintingModel::availablePrinters() { co_return printerList_(); }

Task<void> EnginePrintingModel::setPrinter(PrinterRole role, std::optional<PrinterConfig> printer) {
  // If this throws, the listeners below are not told, so no screen rebuilds for a change that did
  // not happen.
  service().setPrinter(role, printer);
  // Every screen that shows printers rebuilds; the sync state is untouched.
  host_.notifyListeners();
  co_return;
}

// Either role is enough: a label printer with no receipt printer also answers true.
bool EnginePrintingModel::receiptPrinterSet() {
  PrintService& printing = service();
  return printing.printerFor(PrinterRole::Receipt).has_value() || printing.printerFor(PrinterRole::Label).has_value();
}

bool EnginePrintingModel::ticketWanted() { return service().ticketOnSend(); }

// Wraps the synchronous answer, so the two cannot differ.
Task<bool> EnginePrintingModel::hasReceiptPrinter() { co_return receiptPrinterSet(); }

Task<bool> EnginePrintingModel::ticketOnSend() { co_return ticketWanted(); }

}  // namespace morvanta::printing
