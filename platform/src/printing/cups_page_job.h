#pragma once

// An ordinary printer fed drawn pages: the laid-out pages become one PDF, sent
// to the queue as one job through libcups.

#include "printing/cups_calls.h"
#include "printing/pdf_writer.h"
#include "printing/print_types.h"

namespace morvanta {

class CupsPageJob final : public PagePrinter {
 public:
  explicit CupsPageJob(const PdfMeasurer& measurer, CupsCalls& cups = libcups()) : measurer_(measurer), cups_(cups) {}

  // The job is named by the title, else "Morvanta document". Raises PrintRefused.
  void printPages(const std::vector<PrintPage>& pages, const std::string& printer, const std::string& title) override;

 private:
  const PdfMeasurer& measurer_;
  CupsCalls& cups_;
};

}  // namespace morvanta
