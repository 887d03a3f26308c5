#pragma once

// What the laboratory's screens, cards and dialogs show, free of the
// toolkit: the colours of statuses and flags, how a result line is set, and
// the texts of the result card.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/facility_branding.h"
#include "shell/status_colours.h"
#include "lab/lab_component.h"
#include "lab/lab_flags.h"
#include "lab/lab_service.h"

namespace morvanta {

namespace lab_palette {
inline constexpr Argb purple = status::purple;
}  // namespace lab_palette

// The colour of a request status; slate for one it does not know. The
// words are labStatusLabel's.
Argb labStatusColour(std::string_view status);
Argb flagColour(LabFlag flag);
// "Normal", "Low", …; empty for none, which shows nothing.
std::string flagLabel(LabFlag flag);

// How one result line is set.
struct LineLook {
  std::string value;  // with the unit after a numeric value that has one
  bool monospaced = false;
  bool bold = false;
  bool red = false;
  bool rangeItalic = false;
  bool operator==(const LineLook&) const = default;
};
LineLook lineLook(const LabLine& line);
// A line whose range the laboratory has not yet reviewed brings the note.
bool hasUnconfirmedRange(const std::vector<LabLine>& lines);

// Critical, and the acknowledgement covers the release on show.
bool acknowledgedCritical(const LabRequestItem& item);
// "Ordered <time> by <requester> · released <time> · verified by <name>
// (<number>) · done at <laboratory>", each part only with its facts.
std::string resultFacts(const LabRequestItem& item, const std::map<std::string, std::string>& names);
// "Corrected: <reason>" when the released result corrects an earlier one.
std::optional<std::string> correctionLine(const LabRequestItem& item);
// "Acknowledged: <note>" while the acknowledgement with that note stands.
std::optional<std::string> acknowledgementLine(const LabRequestItem& item);

// --- The dialogs ---

// What a component's values and messages are kept under: its id, else its
// name.
std::string componentKey(const LabComponent& component);
// "<test> · <patient>", then " · <accession>" when a specimen was taken.
std::string resultHeading(const LabRequestItem& item, bool withAccession);
// "<sex> · <years> years · ordered by <requester> · <notes>", each part only
// when it has a value; the years are whole, from the age on `today`.
std::string patientFacts(const LabRequestItem& item, std::string_view today);
// The values to start from: the released result's lines, else the current
// one's, keyed as the components are.
std::map<std::string, std::string> prefillOf(const LabRequestItem& item);
// The released (else current) result's lines flagged neither normal nor none.
std::vector<LabLine> abnormalLines(const LabRequestItem& item);
// What the outside laboratory charges, in kobo: blank is nothing owed;
// none for a text that is not an amount in naira.
std::optional<std::int64_t> referralCost(std::string_view typed);
// Whether a refusal's fields name one of those the form is showing.
bool namesAnyOf(const std::map<std::string, std::string>& named, const std::vector<std::string>& fields);

}  // namespace morvanta
