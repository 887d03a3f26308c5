#pragma once

// The sentences a print queue's refusals are shown in: the queues are CUPS's,
// and the sentences say so.

#include <cstddef>
#include <string>

namespace morvanta {

enum class QueueRefusal {
  PageOpen,    // the page job could not open the printer
  RawOpen,     // the raw job could not open the printer
  Job,         // the queue refused the job
  Page,        // the queue refused a page of a page job
  RawPage,     // the queue refused the raw job's page
  ShortWrite,  // the queue took fewer bytes than were sent
};

struct QueueRefusalFacts {
  std::string name;
  long code = 0;
  std::size_t written = 0;
  std::size_t total = 0;
};

std::string queueRefusal(QueueRefusal kind, const QueueRefusalFacts& facts);

}  // namespace morvanta
