/*
 * Turns records, statuses and permission results into the words and colours that widgets display.
 * The functions are free and keep no state, so a result depends on the arguments and on the
 * helpers called. Small private helpers do the shared text and store picking, and the public
 * functions build on them: a refusal sentence is completed by the device reason, and both default
 * stores come from one search. Missing or unknown input mostly yields a fallback, such as slate,
 * the raw status or an empty text, rather than an error.
 */
#include "widgets/component_rules.h"

#include <cctype>

#include "capabilities/permission.h"
#include "clock/clock.h"
#include "core/format.h"
#include "core/text.h"
#include "shell/status_colours.h"
#include "theming/theme.h"

namespace morvanta::inline ui {
namespace {

// The result points into the caller's text, so it must not outlive it. The cast matters because
// isspace is undefined for a negative char, which a UTF-8 byte can be.
std::string_view trimmedView(std::string_view text) {
  const auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// The first character of a text, whole even when it takes several bytes.
std::string firstCharacter(std::string_view text) {
  if (text.empty()) return {};
  const auto lead = static_cast<unsigned char>(text.front());
  // The lead byte of UTF-8 tells the length: 0xC3, which starts "é", gives 2. A stray continuation
  // byte counts as 1, and the min below keeps a cut-off sequence within the text.
  std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  std::string out(text.substr(0, std::min(length, text.size())));
  // Only a single byte is uppercased, so "m" becomes "M" while "é" stays lower case.
  if (out.size() == 1) out[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[0])));
  return out;
}

// The first store of the kind wins. Without one, the first store of the list stands in, so the
// result is none only for an empty list, and callers cannot assume the kind matches.
std::optional<std::string> firstOfKind(const std::vector<Store>& stores, std::string_view kind) {
  for (const Store& s : stores) {
    if (s.kind == kind) return s.storeId;
  }
  if (stores.empty()) return std::nullopt;
  return stores.front().storeId;
}

}  // namespace

Argb darkened(Argb colour) { return blendTowardBlack(colour, 0.35); }

std::string deviceRefusalReason(std::string_view key) {
  // The capabilities of which the device would need one, by their labels.
  std::vector<std::string_view> labels;
  const CapabilitySet needed = requiredCapabilities(key);
  for (Capability c : kAllCapabilities) {
    if (needed.has(c)) labels.push_back(labelOf(c));
  }
  std::string setUpFor;
  for (std::size_t i = 0; i < labels.size(); ++i) {
    // The last label is joined with "or", the earlier ones with commas: three labels read "A, B or
    // C", two read "A or B".
    if (i > 0) setUpFor += i + 1 == labels.size() ? " or " : ", ";
    setUpFor += labels[i];
  }
  // Starts in lower case because refusalText puts it after "is refused because ".
  std::string reason = "this device does not hold the capability for it. ";
  if (!setUpFor.empty()) reason += "Use a device set up for " + setUpFor + ", or ask";
  else reason += "Ask";
  return reason + " the facility manager to change this device's capabilities in the portal.";
}

std::string refusalText(std::string_view key, const EffectivePermissions& permissions) {
  std::string text = "The permission \"" + std::string(key) + "\" is refused because ";
  if (permissions.denialReason(key) == DenialReason::device) return text + deviceRefusalReason(key);
  // Any denial reason other than the device ends here, worded as a matter of role.
  return text + "your role does not include it. Ask the facility manager to change your role in the portal if you "
                "should have it.";
}

ChipLook statusChipLook(std::string_view status) {
  if (status == "active") return {"Active", status::green};
  if (status == "merged") return {"Merged", status::amber};
  return {std::string(status), status::slate};
}

Argb statusColourIn(std::span<const StatusColour> table, std::string_view value) {
  for (const StatusColour& row : table) {
    if (row.status == value) return row.colour;
  }
  return status::slate;
}

HeaderLabel headerLabel(std::string_view label, bool fixedWidth) {
  if (fixedWidth && label.starts_with(">")) return {std::string(label.substr(1)), true};
  return {std::string(label), false};
}

// Zero counts as not negative: with both colours given, -1 takes the negative one and 0 the other.
// The parameter does not hide the namespace in colour::ink, since lookup before "::" skips
// variables.
Argb amountColour(std::int64_t kobo, std::optional<Argb> colour, std::optional<Argb> negative) {
  if (kobo < 0 && negative) return *negative;
  return colour.value_or(colour::ink);
}

// An empty or blank name adds nothing, so the result may be one character or none.
std::string patientInitials(const PatientSummary& patient) {
  return firstCharacter(trimmedView(patient.otherNames)) + firstCharacter(trimmedView(patient.surname));
}

std::string ageAndSex(const PatientSummary& patient, std::chrono::year_month_day day) {
  std::string out;
  if (const std::optional<int> age = patient.ageAt(day)) {
    if (patient.dobIsEstimate) out += "~";
    out += std::to_string(*age);
  }
  return out + firstCharacter(patient.sex);
}

std::string ageLine(const PatientSummary& patient, std::chrono::year_month_day day) {
  const std::optional<int> age = patient.ageAt(day);
  if (!age) return "Date of birth not recorded";
  std::string line = std::to_string(*age) + (*age == 1 ? " year" : " years");
  if (patient.dobIsEstimate) return line + " (estimated)";
  return line + " (" + formatDateOnly(patient.dateOfBirth) + ")";
}

std::string storeName(const std::vector<Store>& stores, std::string_view storeId) {
  for (const Store& s : stores) {
    if (s.storeId == storeId) return s.name;
  }
  return "another store";
}

std::optional<std::string> defaultDispensary(const std::vector<Store>& stores) {
  return firstOfKind(stores, "dispensary");
}

std::optional<std::string> defaultMainStore(const std::vector<Store>& stores) { return firstOfKind(stores, "main"); }

Argb paymentColour(PaymentState state) {
  switch (state) {
    case PaymentState::paid:
    case PaymentState::covered:
    case PaymentState::free:
      return status::green;
    case PaymentState::payAfter:
      return status::blue;
    case PaymentState::partPaid:
      return status::amber;
    case PaymentState::unpaid:
      return status::red;
    case PaymentState::notPriced:
      // Leaves the switch for the slate below, which also catches a value outside the enumerators.
      break;
  }
  return status::slate;
}

std::string prescriptionStatusLabel(std::string_view status) {
  if (status == "issued") return "To price";
  if (status == "priced") return "Priced";
  if (status == "partly_dispensed") return "Part given";
  if (status == "dispensed") return "Given";
  if (status == "cancelled") return "Cancelled";
  return std::string(status);
}

std::string shownTime(const std::optional<std::string>& stored) {
  if (!stored || stored->empty()) return {};
  try {
    return formatDateTime(parseTime(*stored));
  } catch (const std::exception&) {
    // A stored time that fails to parse shows as blank instead of letting the exception reach the
    // screen.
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

std::string joinedFacts(const std::vector<std::string>& parts) {
  std::string line;
  for (const std::string& part : parts) {
    // The separator depends on the line so far, not on the index, so skipped parts leave no stray
    // dot: "A", "", "B" gives "A · B".
    if (!part.empty()) line += (line.empty() ? "" : " \u00B7 ") + part;
  }
  return line;
}

std::optional<std::int64_t> wholeTyped(std::string_view text) { return readSignedDigits(trimWhiteSpaceView(text)); }

}  // namespace morvanta::ui
