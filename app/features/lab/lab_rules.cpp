#include "features/lab/lab_rules.h"

#include <array>

#include "clock/clock.h"
#include "core/format.h"
#include "shell/status_colours.h"
#include "widgets/component_rules.h"

namespace morvanta {

Argb labStatusColour(std::string_view status) {
  static constexpr std::array<StatusColour, 8> kColours = {{
      {"requested", status::blue},
      {"recollect", status::red},
      {"collected", lab_palette::purple},
      {"in_progress", lab_palette::purple},
      {"referred", status::amber},
      {"resulted", status::amber},
      {"released", status::green},
      {"cancelled", status::slate},
  }};
  return statusColourIn(kColours, status);
}

Argb flagColour(LabFlag flag) {
  switch (flag) {
    case LabFlag::criticalLow:
    case LabFlag::criticalHigh:
      return status::red;
    case LabFlag::low:
    case LabFlag::high:
    case LabFlag::abnormal:
      return status::amber;
    case LabFlag::normal:
      return status::green;
    case LabFlag::none:
      break;
  }
  return status::slate;
}

std::string flagLabel(LabFlag flag) {
  switch (flag) {
    case LabFlag::normal:
      return "Normal";
    case LabFlag::low:
      return "Low";
    case LabFlag::high:
      return "High";
    case LabFlag::criticalLow:
      return "Critical low";
    case LabFlag::criticalHigh:
      return "Critical high";
    case LabFlag::abnormal:
      return "Abnormal";
    case LabFlag::none:
      break;
  }
  return {};
}

LineLook lineLook(const LabLine& line) {
  LineLook look;
  const bool numeric = line.resultType == "numeric";
  look.value = line.value;
  if (numeric && line.unit && !line.unit->empty()) look.value += " " + *line.unit;
  look.monospaced = numeric;
  look.bold = line.flag != LabFlag::normal && line.flag != LabFlag::none;
  look.red = isCritical(line.flag);
  look.rangeItalic = line.range.has_value() && !line.rangeReviewed;
  return look;
}

bool hasUnconfirmedRange(const std::vector<LabLine>& lines) {
  for (const LabLine& line : lines) {
    if (line.range && !line.rangeReviewed) return true;
  }
  return false;
}

std::string shownTime(const std::optional<std::string>& stored) {
  if (!stored || stored->empty()) return {};
  try {
    return formatDateTime(parseTime(*stored));
  } catch (const std::exception&) {
    return {};
  }
}

std::string staffName(const std::map<std::string, std::string>& names, const std::optional<std::string>& userId,
                      std::string_view fallback) {
  if (userId) {
    if (auto it = names.find(*userId); it != names.end()) return it->second;
  }
  return std::string(fallback);
}

bool acknowledgedCritical(const LabRequestItem& item) {
  return item.request.critical && !item.awaitingAcknowledgement();
}

std::string resultFacts(const LabRequestItem& item, const std::map<std::string, std::string>& names) {
  std::vector<std::string> parts;
  parts.push_back("Ordered " + shownTime(item.request.requestedAt) + " by " + item.requestedByName);
  if (item.released) {
    if (item.released->releasedAt && !item.released->releasedAt->empty()) {
      parts.push_back("released " + shownTime(item.released->releasedAt));
    }
    if (item.released->verifiedBy) {
      std::string verified = "verified by " + staffName(names, item.released->verifiedBy, "the laboratory");
      const std::optional<std::string>& number = item.released->registrationNumber;
      if (number && !number->empty()) verified += " (" + *number + ")";
      parts.push_back(std::move(verified));
    }
  }
  if (item.providerName) parts.push_back("done at " + *item.providerName);
  std::string line;
  for (const std::string& part : parts) line += (line.empty() ? "" : " · ") + part;
  return line;
}

std::optional<std::string> correctionLine(const LabRequestItem& item) {
  if (!item.released || !item.released->amendsResultId) return std::nullopt;
  return "Corrected: " + item.released->amendReason.value_or("");
}

std::optional<std::string> acknowledgementLine(const LabRequestItem& item) {
  const std::optional<std::string>& note = item.request.criticalAckNote;
  // An acknowledgement of an earlier release says nothing of this one.
  if (!note || note->empty() || item.awaitingAcknowledgement()) return std::nullopt;
  return "Acknowledged: " + *note;
}

}  // namespace morvanta
