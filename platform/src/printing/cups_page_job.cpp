#include "printing/cups_page_job.h"

#include "printing/page_renderer.h"
#include "printing/printer_messages.h"

namespace morvanta {

void CupsPageJob::printPages(const std::vector<PrintPage>& pages, const std::string& printer,
                             const std::string& title, const PdfMeasurer& fonts) {
  if (pages.empty()) throw PrintRefused("Nothing was laid out for this document.");
  if (!cups_.hasDestination(printer)) throw PrintRefused(queueRefusal(QueueRefusal::PageOpen, {printer}));
  // A page smaller than the queue's paper is drawn on that paper from its
  // top-left corner, upright and at its own size, as a page printer draws
  // it; left to the queue, a card would be turned and stretched to fit.
  std::optional<PdfSheet> sheet;
  if (const std::optional<CupsCalls::Paper> paper = cups_.defaultPaper(printer)) sheet = PdfSheet{paper->width, paper->height};
  const Bytes pdf = renderPdf(pages, fonts, sheet);
  const std::string name = title.empty() ? "Morvanta document" : title;
  const int job = cups_.createJob(printer, name);
  if (job == 0) throw PrintRefused(queueRefusal(QueueRefusal::Job, {printer, cups_.lastError()}));
  const auto refusePage = [&] {
    const long code = cups_.lastError();
    cups_.cancelJob(printer, job);
    throw PrintRefused(queueRefusal(QueueRefusal::Page, {printer, code}));
  };
  if (!cups_.startDocument(printer, job, name, "application/pdf")) refusePage();
  const bool written = cups_.writeData(pdf);
  // The document is finished even after a failed write, to end the request.
  const bool finished = cups_.finishDocument(printer);
  if (!written || !finished) refusePage();
}

}  // namespace morvanta
