#pragma once

// What the consultation screen takes from areas that are not its own: the
// printing of its clinical documents, and the patient's laboratory and
// imaging requests with their cards. A part that is missing on this device
// is given as none; without results the panels show their empty texts.

#include <functional>
#include <string>
#include <vector>

#include "features/consulting/consultation_rules.h"

class QWidget;

namespace morvanta {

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

}  // namespace morvanta
