/*
 * Sends finished bytes to a queue as one raw job, and lists the queue names. Once a job exists,
 * each failing step asks the queue to cancel it before PrintRefused is thrown.
 */
#include "printing/cups_raw_job.h"

#include <algorithm>

#include "core/text.h"
#include "printing/print_types.h"
#include "printing/printer_messages.h"

namespace morvanta {

// This is a coroutine, so both arguments are taken by value: its frame then owns them for as long
// as the body needs them.
Task<void> CupsRawJob::printRaw(Bytes bytes, std::string printer) {
  if (bytes.empty()) throw PrintRefused("Nothing was rendered for this document.");
  if (!cups_.hasDestination(printer)) {
    throw PrintRefused(queueRefusal(QueueRefusal::RawOpen, {printer, cups_.lastError()}));
  }
  const int job = cups_.createJob(printer, "Morvanta document");
  if (job == 0) throw PrintRefused(queueRefusal(QueueRefusal::Job, {printer, cups_.lastError()}));
  if (!cups_.startDocument(printer, job, "Morvanta document", "application/vnd.cups-raw")) {
    // Read before cancelJob, which is a libcups call too and can replace the last error.
    const long code = cups_.lastError();
    cups_.cancelJob(printer, job);
    throw PrintRefused(queueRefusal(QueueRefusal::RawPage, {printer, code}));
  }
  const bool written = cups_.writeData(bytes);
  // Finished whatever the write gave, to end the request.
  const bool finished = cups_.finishDocument(printer);
  if (!written) {
    cups_.cancelJob(printer, job);
    // writeData tells only success or failure, so the written count is given as 0: for 512 bytes
    // the text says "Only 0 of 512 bytes".
    throw PrintRefused(queueRefusal(QueueRefusal::ShortWrite, {printer, 0, 0, bytes.size()}));
  }
  if (!finished) {
    const long code = cups_.lastError();
    cups_.cancelJob(printer, job);
    throw PrintRefused(queueRefusal(QueueRefusal::RawPage, {printer, code}));
  }
  co_return;
}

std::vector<std::string> cupsPrinterNames(CupsCalls& cups) {
  std::vector<std::string> names;
  for (const CupsCalls::Destination& d : cups.destinations()) {
    if (!d.name.empty()) names.push_back(d.name);
  }
  std::sort(names.begin(), names.end(),
            [](const std::string& a, const std::string& b) { return toUtf16(a) < toUtf16(b); });
  // unique drops only neighbouring duplicates, so it relies on the sort above.
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

}  // namespace morvanta
