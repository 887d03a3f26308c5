#pragma once

// What the printing pieces pass between them: one document's data, the
// printer roles and kinds, the printer chosen for a role, and the refusal.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/types.h"
#include "printing/pdf_writer.h"
#include "printing/print_page.h"

namespace morvanta::inline printing {

// The one refusal of printing: a sentence for the user, no field map.
class PrintRefused : public Refused {
 public:
  explicit PrintRefused(const std::string& message) : Refused(message) {}
};

// The data of one document, as a document model gathers it.
struct DocumentModel {
  std::string documentType;  // "receipt_thermal", "queue_ticket", ...
  Json fields = Json::object();  // the template context
  std::shared_ptr<const PrintImages> images = std::make_shared<const PrintImages>();
  std::string subjectType;  // "receipt", "patient", ...; empty without a single subject
  std::string subjectId;
  std::string title;
};

enum class PrinterRole { Receipt, Document, Label };
constexpr PrinterRole kPrinterRoles[] = {PrinterRole::Receipt, PrinterRole::Document, PrinterRole::Label};
// "receipt", "document", "label".
std::string roleName(PrinterRole role);

enum class PrinterKind { EscPosNetwork, EscPosSpooler, Windows };
// "escpos_network", "escpos_spooler", "windows": the kind as it is stored.
std::string kindText(PrinterKind kind);
// The kind as a person reads it on this platform: "thermal, network",
// "thermal, CUPS RAW", "CUPS, pages".
std::string kindShown(PrinterKind kind);

struct PrinterConfig {
  std::string name;  // an address for the network kind, else the queue's name
  PrinterKind kind = PrinterKind::Windows;
  std::int64_t columns = 48;

  // The name, and for a thermal printer how it is reached.
  std::string label() const;
  // {"kind", "name", "columns"} in that order.
  Json toJson() const;
  // Nothing for a value that is not an object or has no name.
  static std::optional<PrinterConfig> fromJson(const Json& value);

  bool operator==(const PrinterConfig&) const = default;
};

// A printer fed laid-out pages: one job of a document's pages, drawn in the
// faces they were measured with.
class PagePrinter {
 public:
  virtual ~PagePrinter() = default;
  // Raises PrintRefused.
  virtual void printPages(const std::vector<PrintPage>& pages, const std::string& printer, const std::string& title,
                          const PdfMeasurer& fonts) = 0;
};

}  // namespace morvanta::printing
