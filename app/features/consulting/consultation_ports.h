#pragma once

// What the consultation screen takes from areas that are not its own: the
// printing of its clinical documents, and the patient's laboratory and
// imaging requests with their cards. A part that is missing on this device
// is given as none; without results the panels show their empty texts.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "features/consulting/consultation_rules.h"

class QWidget;

namespace morvanta::inline consulting {

class ClinicalPrinting {
 public:
  virtual ~ClinicalPrinting() = default;
  // Prepares the visit's document of that type ("prescription",
  // "discharge_summary", "referral_letter") and previews it with the
  // subtitle; the preview prints on request.
  virtual void preview(QWidget* parent, const std::string& documentType, const std::string& visitId,
                       const std::string& subtitle) = 0;
};

class ResultSource {
 public:
  virtual ~ResultSource() = default;
  // The patient's requests of every visit, "lab" or "imaging".
  virtual std::vector<ResultRequest> requestsOf(const std::string& kind, const std::string& patientId) = 0;
  // The card of one request. `acknowledged` is given only when the signed-in
  // member may acknowledge its critical result; the card calls it once the
  // acknowledgement is recorded.
  virtual QWidget* card(const std::string& kind, const ResultRequest& request,
                        std::function<void()> acknowledged) = 0;
};

// A department's request as the results panels read it; its row names the
// released result or report by `releasedId`.
template <class Row>
ResultRequest resultRequestOfRow(const Row& r, const std::optional<std::string>& releasedId) {
  ResultRequest out;
  out.requestId = r.requestId;
  out.visitId = r.visitId;
  out.requestedAt = r.requestedAt;
  out.critical = r.critical;
  out.criticalAckAt = r.criticalAckAt;
  out.cancelledAt = r.cancelledAt;
  out.released = releasedId.has_value();
  out.releasedAt = r.releasedAt;
  return out;
}

// What a department's source found at its last read, kept by request id
// with the staff names for the cards of that read.
template <class Item>
class ReadRequests {
 public:
  template <class ToRequest>
  std::vector<ResultRequest> keep(std::vector<Item> items, std::map<std::string, std::string> names,
                                  const ToRequest& toRequest) {
    items_.clear();
    names_ = std::move(names);
    std::vector<ResultRequest> out;
    out.reserve(items.size());
    for (Item& item : items) {
      out.push_back(toRequest(item));
      items_.emplace(out.back().requestId, std::move(item));
    }
    return out;
  }
  const Item* find(const std::string& requestId) const {
    const auto it = items_.find(requestId);
    return it == items_.end() ? nullptr : &it->second;
  }
  const std::map<std::string, std::string>& names() const { return names_; }

 private:
  std::map<std::string, Item> items_;
  std::map<std::string, std::string> names_;
};

// The results of several areas, each source answering the kind it holds:
// "lab" from the laboratory, "imaging" from radiology.
class ResultSourcesByKind final : public ResultSource {
 public:
  void add(const std::string& kind, ResultSource* source) { sources_[kind] = source; }
  std::vector<ResultRequest> requestsOf(const std::string& kind, const std::string& patientId) override {
    ResultSource* s = sourceOf(kind);
    return s ? s->requestsOf(kind, patientId) : std::vector<ResultRequest>{};
  }
  QWidget* card(const std::string& kind, const ResultRequest& request, std::function<void()> acknowledged) override {
    ResultSource* s = sourceOf(kind);
    return s ? s->card(kind, request, std::move(acknowledged)) : nullptr;
  }

 private:
  ResultSource* sourceOf(const std::string& kind) const {
    const auto it = sources_.find(kind);
    return it == sources_.end() ? nullptr : it->second;
  }
  std::map<std::string, ResultSource*> sources_;
};

}  // namespace morvanta::consulting
