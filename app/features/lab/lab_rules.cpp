#include "features/lab/lab_rules.h"

#include <array>
#include <cctype>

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
  return joinedFacts(parts);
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

// --- The dialogs ---

std::string componentKey(const LabComponent& component) {
  return component.componentId.empty() ? component.name : component.componentId;
}

std::string resultHeading(const LabRequestItem& item, bool withAccession) {
  std::string line = item.request.test + " · " + item.patientName;
  if (withAccession && item.specimen && !item.specimen->accessionNumber.empty()) {
    line += " · " + item.specimen->accessionNumber;
  }
  return line;
}

std::string patientFacts(const LabRequestItem& item, std::string_view today) {
  std::vector<std::string> parts;
  if (item.sex && !item.sex->empty()) parts.push_back(*item.sex);
  if (const std::optional<std::int64_t> days = ageInDays(item.dateOfBirth, today)) {
    parts.push_back(std::to_string(*days / 365) + " years");
  }
  if (!item.requestedByName.empty()) parts.push_back("ordered by " + item.requestedByName);
  if (item.request.notes && !item.request.notes->empty()) parts.push_back(*item.request.notes);
  return joinedFacts(parts);
}

std::map<std::string, std::string> prefillOf(const LabRequestItem& item) {
  std::map<std::string, std::string> out;
  for (const LabLine& line : item.lines()) {
    out.emplace(line.componentId && !line.componentId->empty() ? *line.componentId : line.name, line.value);
  }
  return out;
}

std::vector<LabLine> abnormalLines(const LabRequestItem& item) {
  std::vector<LabLine> out;
  for (const LabLine& line : item.lines()) {
    if (line.flag != LabFlag::normal && line.flag != LabFlag::none) out.push_back(line);
  }
  return out;
}

std::optional<std::int64_t> referralCost(std::string_view typed) {
  std::string text(typed);
  const auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
  while (!text.empty() && blank(static_cast<unsigned char>(text.back()))) text.pop_back();
  std::size_t first = 0;
  while (first < text.size() && blank(static_cast<unsigned char>(text[first]))) ++first;
  return parseNaira(first == text.size() ? std::string_view("0") : std::string_view(text).substr(first));
}

bool namesAnyOf(const std::map<std::string, std::string>& named, const std::vector<std::string>& fields) {
  for (const std::string& field : fields) {
    if (named.contains(field)) return true;
  }
  return false;
}

}  // namespace morvanta
