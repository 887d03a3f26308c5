/*
 * Passes each CupsCalls call on to libcups over the default connection and turns its statuses into
 * plain results. A print runs createJob, startDocument, writeData and finishDocument in that
 * order, because the data goes into the request that startDocument opened on that shared
 * connection. Destinations and their details are copied into the program's own types before
 * libcups' memory is freed.
 */
#include "printing/cups_calls.h"

#include <cups/cups.h>

namespace morvanta {
namespace {

class LibCups final : public CupsCalls {
 public:
  bool hasDestination(const std::string& name) override {
    cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, name.c_str(), nullptr);
    if (dest == nullptr) return false;
    cupsFreeDests(1, dest);
    return true;
  }
  int createJob(const std::string& name, const std::string& title) override {
    return cupsCreateJob(CUPS_HTTP_DEFAULT, name.c_str(), title.c_str(), 0, nullptr);
  }
  bool startDocument(const std::string& name, int job, const std::string& document,
                     const std::string& format) override {
    // The final 1 marks this as the job's last document, so the queue does not wait for another.
    return cupsStartDocument(CUPS_HTTP_DEFAULT, name.c_str(), job, document.c_str(), format.c_str(), 1) ==
           HTTP_STATUS_CONTINUE;
  }
  bool writeData(const Bytes& bytes) override {
    return cupsWriteRequestData(CUPS_HTTP_DEFAULT, reinterpret_cast<const char*>(bytes.data()), bytes.size()) ==
           HTTP_STATUS_CONTINUE;
  }
  bool finishDocument(const std::string& name) override {
    // IPP's success statuses sit at the low end, so the range also takes successes with a remark,
    // such as ignored attributes.
    return cupsFinishDocument(CUPS_HTTP_DEFAULT, name.c_str()) <= IPP_STATUS_OK_EVENTS_COMPLETE;
  }
  // The 0 cancels the job without purging it.
  void cancelJob(const std::string& name, int job) override { cupsCancelJob2(CUPS_HTTP_DEFAULT, name.c_str(), job, 0); }
  int lastError() override { return static_cast<int>(cupsLastError()); }
  std::vector<Destination> destinations() override {
    cups_dest_t* dests = nullptr;
    const int count = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
    std::vector<Destination> out;
    for (int i = 0; i < count; ++i) {
      out.push_back(Destination{dests[i].name != nullptr ? dests[i].name : "",
                                dests[i].instance != nullptr ? dests[i].instance : ""});
    }
    cupsFreeDests(count, dests);
    return out;
  }
  std::optional<Paper> defaultPaper(const std::string& name) override {
    cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, name.c_str(), nullptr);
    if (dest == nullptr) return std::nullopt;
    std::optional<Paper> out;
    if (cups_dinfo_t* info = cupsCopyDestInfo(CUPS_HTTP_DEFAULT, dest)) {
      cups_size_t size{};
      // A4 is 21000 by 29700 in these units, which becomes about 595.28 by 841.89 points; a size
      // of zero counts as no paper.
      if (cupsGetDestMediaDefault(CUPS_HTTP_DEFAULT, dest, info, 0, &size) && size.width > 0 && size.length > 0) {
        // Hundredths of a millimetre.
        out = Paper{size.width * 72.0 / 2540, size.length * 72.0 / 2540};
      }
      cupsFreeDestInfo(info);
    }
    cupsFreeDests(1, dest);
    return out;
  }
};

}  // namespace

CupsCalls& libcups() {
  static LibCups calls;
  return calls;
}

}  // namespace morvanta
