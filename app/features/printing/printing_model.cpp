/*
 * Turns prepared documents into plain preview text, and failures of a printing step into the error
 * a screen shows.
 */
#include "features/printing/printing_model.h"

#include <variant>

#include "billing/billing_refused.h"
#include "clinical/clinical_service.h"
#include "printing/barcodes.h"
#include "printing/template.h"

namespace morvanta::inline printing {

std::string pageText(const PrintPage& page) {
  std::string out;
  // A flag and not out.empty(), so an empty first text keeps its line: "" and "Total" give
  // "\nTotal".
  bool first = true;
  for (const PrintOp& op : page.ops) {
    const auto* text = std::get_if<PrintTextOp>(&op);
    if (!text) continue;
    if (!first) out += "\n";
    out += text->text;
    first = false;
  }
  return out;
}

std::string PreparedDocument::previewText() const {
  if (rendered.engine == TemplateEngine::EscPos) return rendered.text;
  std::string out;
  for (std::size_t i = 0; i < rendered.pages.size(); ++i) {
    // Pages "A" and "B" give "A\n\nB".
    if (i > 0) out += "\n\n";
    out += pageText(rendered.pages[i]);
  }
  return out;
}

PrintingError printingErrorOf(std::exception_ptr failure) {
  // A refusal of one of these types is returned as it is, without the general prefix used below.
  if (auto refused = refusalOf<PrintRefused, BillingRefused, ClinicalRefused, BarcodeRefused>(failure,
                                                                                             StateErrors::passOn)) {
    return *refused;
  }
  try {
    std::rethrow_exception(failure);
  } catch (const TemplateError& e) {
    std::string text = e.message();
    if (e.line()) text += " (line " + std::to_string(*e.line()) + ")";
    return PrintingError{text};
  } catch (const std::logic_error&) {
    // Must stand before the std::exception handler, which would otherwise catch it as its base
    // class and show a programming error as a sentence.
    throw;
  } catch (const std::exception& e) {
    return PrintingError{std::string("The document could not be printed: ") + e.what()};
  } catch (...) {
    return PrintingError{"The document could not be printed: an unknown failure."};
  }
}

}  // namespace morvanta::printing
