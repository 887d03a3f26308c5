#pragma once

// What the shared components show, as plain decisions free of the toolkit.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "auth/effective_permissions.h"
#include "control_plane/control_plane.h"
#include "host/facility_branding.h"
#include "pharmacy/payment_state.h"
#include "registry/patient_summary.h"
#include "theming/colours.h"

namespace morvanta::inline ui {

// "The permission "<key>" is refused because " and the reason: the device's
// capabilities (naming those the key needs) or the staff member's role.
std::string refusalText(std::string_view key, const EffectivePermissions& permissions);
// The reason for a key that the device's capabilities refuse.
std::string deviceRefusalReason(std::string_view key);

struct ChipLook {
  std::string label;
  Argb colour;
  bool operator==(const ChipLook&) const = default;
};
// "active" and "merged" are named; anything else is shown as it is, in slate.
ChipLook statusChipLook(std::string_view status);

// One row of a screen's table of status colours.
struct StatusColour {
  std::string_view status;
  Argb colour;
};
// The colour the table gives the status; slate for one it does not name.
Argb statusColourIn(std::span<const StatusColour> table, std::string_view value);

// A table header label: a fixed-width column's label starting with ">" is
// right-aligned without the sign; anything else stays as given, left-aligned.
struct HeaderLabel {
  std::string text;
  bool rightAligned = false;
  bool operator==(const HeaderLabel&) const = default;
};
HeaderLabel headerLabel(std::string_view label, bool fixedWidth);

// The colour of an amount: the negative colour below zero when given, else
// the colour when given, else dark.
Argb amountColour(std::int64_t kobo, std::optional<Argb> colour, std::optional<Argb> negative);

std::string patientInitials(const PatientSummary& patient);
// "34M", "~2F", only "M" without a known age.
std::string ageAndSex(const PatientSummary& patient, std::chrono::year_month_day day);
// "34 years (7 Mar 1992)", "2 years (estimated)", "Date of birth not recorded".
std::string ageLine(const PatientSummary& patient, std::chrono::year_month_day day);

std::string storeName(const std::vector<Store>& stores, std::string_view storeId);
std::optional<std::string> defaultDispensary(const std::vector<Store>& stores);
std::optional<std::string> defaultMainStore(const std::vector<Store>& stores);
Argb paymentColour(PaymentState state);
std::string prescriptionStatusLabel(std::string_view status);

// A stored time as "7 Mar 2026, 2:05 PM"; empty when there is none or it
// does not read.
std::string shownTime(const std::optional<std::string>& stored);
// The staff member's name, else the fallback; never the raw id.
std::string staffName(const std::map<std::string, std::string>& names, const std::optional<std::string>& userId,
                      std::string_view fallback);
// The parts that have text, joined with " · ".
std::string joinedFacts(const std::vector<std::string>& parts);
// The trimmed text as a whole number (a leading sign allowed), or none: a
// decimal point or anything else is not one.
std::optional<std::int64_t> wholeTyped(std::string_view text);

// A pill as a rule decides it: its text, its colour, and whether it warns.
struct PillLook {
  std::string text;
  Argb colour = 0;
  bool warning = false;
  bool operator==(const PillLook&) const = default;
};

// The colour 35% of the way to black: a chip's or tag's text on its own tint.
Argb darkened(Argb colour);

}  // namespace morvanta::ui
