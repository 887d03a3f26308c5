#pragma once

// A thermal printer installed as a queue: the finished ESC/POS bytes as one
// raw job through libcups, and the list of the queues this machine knows.

#include <string>
#include <vector>

#include "printing/cups_calls.h"
#include "printing/raw_backends.h"

namespace morvanta {

class CupsRawJob final : public PrintBackend {
 public:
  explicit CupsRawJob(CupsCalls& cups = libcups()) : cups_(cups) {}

  // One job named "Morvanta document", one raw document, one write. The
  // calls are synchronous; raises PrintRefused.
  Task<void> printRaw(Bytes bytes, std::string printer) override;

 private:
  CupsCalls& cups_;
};

// Every queue's name once (instances are not printers of their own), sorted
// by UTF-16 code units, so capitals come first. Empty when there are none.
std::vector<std::string> cupsPrinterNames(CupsCalls& cups = libcups());

}  // namespace morvanta
