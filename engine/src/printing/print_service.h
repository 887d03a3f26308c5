#pragma once

// The spine of printing: a document model rendered with its template (the
// facility's published one, else the built-in default) and sent to the
// printer this device has chosen for the document's role.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "billing/billing_service.h"
#include "clock/clock.h"
#include "control_plane/control_plane.h"
#include "core/task.h"
#include "db/engine_database.h"
#include "printing/document_models.h"
#include "printing/pdf_writer.h"
#include "printing/print_page.h"
#include "printing/print_types.h"
#include "printing/raw_backends.h"
#include "printing/template.h"
#include "sync/blob_store.h"

namespace morvanta::inline printing {

struct RenderedDocument {
  TemplateEngine engine = TemplateEngine::EscPos;
  std::string title;
  Bytes bytes;                  // ESC/POS only
  std::vector<PrintPage> pages;  // pages only
  std::string text;             // the ESC/POS mirror, or the page document's plain text
  std::vector<PrintedBarcode> barcodes;  // ESC/POS only: the symbols the mirror stands in for
};

struct PrintResult {
  RenderedDocument document;
  PrinterConfig printer;
  // The document printed, but its print could not be recorded: why. The
  // cashier must not print it again for that.
  std::optional<std::string> recordFailure;
};

struct ChosenTemplate {
  TemplateEngine engine;
  std::string source;
  std::optional<std::int64_t> version;  // none for a built-in default
};

// Published template bytes as text: UTF-8 when they are valid UTF-8 (a BOM
// dropped), else one character per byte.
std::string templateText(const Bytes& bytes);

class PrintService {
 public:
  // The network printer's back-end, and the machine's print queues: raw
  // jobs and page jobs. A device without queues leaves those two null.
  struct Backends {
    PrintBackend& network;
    PrintBackend* spooler = nullptr;
    PagePrinter* pages = nullptr;
  };

  PrintService(EngineDatabase& db, ControlPlane& controlPlane, BillingService& billing, DocumentModels& models,
               const Clock& clock, BlobStore* blobs, Backends backends, const PdfMeasurer& measurer)
      : db_(db),
        controlPlane_(controlPlane),
        billing_(billing),
        models_(models),
        clock_(clock),
        blobs_(blobs),
        backends_(backends),
        measurer_(measurer) {}

  Task<PrintResult> print(DocumentModel model, Actor actor);
  RenderedDocument render(const DocumentModel& model, std::int64_t columns);
  // As the printer prints it: a page printer takes a thermal document's page
  // form where it has one, so that a receipt on paper is laid out as a table.
  RenderedDocument renderFor(const DocumentModel& model, const std::optional<PrinterConfig>& printer);
  Task<PrintResult> testPrint(PrinterRole role, Actor actor);

  std::map<PrinterRole, std::optional<PrinterConfig>> printers();
  void setPrinter(PrinterRole role, const std::optional<PrinterConfig>& printer);
  std::optional<PrinterConfig> printerFor(PrinterRole role);
  std::optional<ChosenTemplate> templateFor(std::string_view documentType);
  bool ticketOnSend();

  static PrinterRole roleFor(std::string_view documentType);
  // The page document a thermal one prints as on a page printer; none for one
  // that has no page form.
  static std::optional<std::string_view> pageFormOf(std::string_view documentType);
  static std::string settingKey(PrinterRole role);
  // The 13 document types whose prints are recorded.
  static bool recorded(std::string_view documentType);

 private:
  Task<void> send(const RenderedDocument& document, const PrinterConfig& printer, const DocumentModel& model);
  std::vector<PrintPage> thermalPages(const RenderedDocument& document, const DocumentModel& model) const;
  // The chosen template parsed, or the refusal of one that does not parse.
  const Template& parsed(const std::string& documentType, const ChosenTemplate& chosen);

  EngineDatabase& db_;
  ControlPlane& controlPlane_;
  BillingService& billing_;
  DocumentModels& models_;
  const Clock& clock_;
  BlobStore* blobs_;
  Backends backends_;
  const PdfMeasurer& measurer_;
  // The last template parsed for each document type and the text it was
  // parsed from: the next print of that type reuses it while the chosen text
  // is the same, and a newly published one replaces it.
  struct ParsedTemplate {
    TemplateEngine engine;
    std::string source;
    Template tmpl;
  };
  std::map<std::string, ParsedTemplate, std::less<>> parsed_;
};

}  // namespace morvanta::printing
