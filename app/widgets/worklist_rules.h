#pragma once

// What a department's worklist screen decides, free of the toolkit: the
// count a tab or figure shows, the colour of a figure that warns, the tint
// of a row and the buttons a row offers. The laboratory and radiology
// worklists share them.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/facility_branding.h"

namespace morvanta::inline ui {

// Whether the signed-in staff member holds a permission key.
using Grants = std::function<bool(std::string_view key)>;

// One tab of a department's worklist: the worklist filter it shows, its
// label and whether the label carries the count.
template <class Tab>
struct DepartmentTab {
  Tab tab;
  std::string filter;
  std::string label;
  bool counted = true;
};
// The tab's entry; the first for a value the list lacks.
template <class Tab>
const DepartmentTab<Tab>& tabIn(const std::vector<DepartmentTab<Tab>>& tabs, Tab tab) {
  for (const DepartmentTab<Tab>& t : tabs) {
    if (t.tab == tab) return t;
  }
  return tabs.front();
}
template <class Tab>
std::optional<Tab> tabOfFilter(const std::vector<DepartmentTab<Tab>>& tabs, std::string_view filter) {
  for (const DepartmentTab<Tab>& t : tabs) {
    if (t.filter == filter) return t.tab;
  }
  return std::nullopt;
}

// The count of the filter's key, 0 when the map lacks it.
std::int64_t countOf(const std::map<std::string, std::int64_t>& counts, const std::string& filter);
// "<label> (<n>)" for a counted tab, the label alone for one that is not.
std::string tabLabel(std::string_view label, const std::map<std::string, std::int64_t>& counts,
                     const std::string& filter, bool counted);
// A figure that warns: its colour while anything waits, else green.
Argb warningColour(std::int64_t count, Argb colour);

// Red while a critical result waits for its acknowledgement, else amber for
// an urgent request still to be started, else none; the colour is laid on
// at 5%.
std::optional<Argb> rowTint(bool awaitingAcknowledgement, bool urgentAndWaiting);

// The colour laid over white at the opacity, as one solid colour.
Argb overWhite(Argb colour, double opacity);

// What an outside laboratory or imaging centre charges, in kobo: blank is
// nothing owed; none for a text that is not an amount in naira.
std::optional<std::int64_t> referralCost(std::string_view typed);

// One button of a row.
struct RowAction {
  enum class Kind { primary, text, danger };
  std::string does;   // what the screen runs: "collect", "view", ...
  std::string label;
  std::string key;    // "<area>.<does>.<request id>"
  Kind kind = Kind::text;
  bool operator==(const RowAction&) const = default;
};

}  // namespace morvanta::ui
