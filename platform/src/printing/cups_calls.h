#pragma once

// The calls of libcups the print queues make, behind one interface so that a
// test can stand in for the queue and record what was asked of it.

#include <optional>
#include <string>
#include <vector>

#include "core/types.h"

namespace morvanta {

class CupsCalls {
 public:
  virtual ~CupsCalls() = default;
  // cupsGetNamedDest: whether the queue is known.
  virtual bool hasDestination(const std::string& name) = 0;
  // cupsCreateJob: the job id, 0 when refused.
  virtual int createJob(const std::string& name, const std::string& title) = 0;
  // cupsStartDocument as the job's only document.
  virtual bool startDocument(const std::string& name, int job, const std::string& document,
                             const std::string& format) = 0;
  // cupsWriteRequestData.
  virtual bool writeData(const Bytes& bytes) = 0;
  // cupsFinishDocument: whether the queue took the document.
  virtual bool finishDocument(const std::string& name) = 0;
  // cupsCancelJob2.
  virtual void cancelJob(const std::string& name, int job) = 0;
  // cupsLastError.
  virtual int lastError() = 0;
  // cupsGetDests2: every destination with its instance name, if any.
  struct Destination {
    std::string name;
    std::string instance;
  };
  virtual std::vector<Destination> destinations() = 0;
  // cupsGetDestMediaDefault: the paper the queue prints on unless told
  // otherwise, in points; none when the queue names none.
  struct Paper {
    double width;
    double height;
  };
  virtual std::optional<Paper> defaultPaper(const std::string&) { return std::nullopt; }
};

// The real library, on the server the environment names (CUPS_SERVER, else
// the system's).
CupsCalls& libcups();

}  // namespace morvanta
