#pragma once

// What the printing pieces pass between them.

#include <string>
#include <vector>

#include "core/errors.h"
#include "core/types.h"
#include "printing/print_page.h"

namespace morvanta {

// The one refusal of printing: a sentence for the user, no field map.
class PrintRefused : public Refused {
 public:
  explicit PrintRefused(const std::string& message) : Refused(message) {}
};

// A printer fed laid-out pages: one job of a document's pages.
class PagePrinter {
 public:
  virtual ~PagePrinter() = default;
  // Raises PrintRefused.
  virtual void printPages(const std::vector<PrintPage>& pages, const std::string& printer, const std::string& title) = 0;
};

}  // namespace morvanta
