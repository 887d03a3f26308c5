#pragma once

// An ordinary printer fed drawn pages: the laid-out pages become one PDF, sent
// to the queue as one job through libcups.

#include "printing/cups_calls.h"
#include "printing/pdf_writer.h"
#include "printing/print_types.h"

namespace morvanta {

class CupsPageJob final : public PagePrinter {
 public:
  explicit CupsPageJob(CupsCalls& cups = libcups()) : cups_(cups) {}

  // The job is named by the title, else "Morvanta document". Raises PrintRefused.
  void printPages(const std::vector<PrintPage>& pages, const std::string& printer, const std::string& title,
                  const PdfMeasurer& fonts) override;

 private:
  CupsCalls& cups_;
};

}  // namespace morvanta
