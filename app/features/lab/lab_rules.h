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

#include "navigation/shell_modules.h"
#include "host/facility_branding.h"
#include "shell/status_colours.h"
#include "lab/lab_component.h"
#include "lab/lab_flags.h"
#include "lab/lab_service.h"
#include "widgets/worklist_rules.h"

namespace morvanta::inline lab {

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
// Whether a refusal's fields name one of those the form is showing.
bool namesAnyOf(const std::map<std::string, std::string>& named, const std::vector<std::string>& fields);

// --- The screen ---

using LabTabInfo = DepartmentTab<LabTab>;
// The six tabs in their order.
const std::vector<LabTabInfo>& labTabs();
const LabTabInfo& labTabInfo(LabTab tab);
std::optional<LabTab> labTabOf(std::string_view filter);
// What the empty list of the tab says.
std::string labEmptyText(LabTab tab);

// The buttons of the request's row, in order, as its status and the staff
// member's permissions allow.
std::vector<RowAction> labRowActions(const LabRequestItem& item, const Grants& allows);
// The statuses a scanned specimen's request can be worked on in.
bool workableByScan(const LabRequestItem& item);
// "No specimen <text> on this machine. Check the label, or sync and try again."
std::string noSpecimenText(std::string_view accession);
// "by <requester>" and the notes, joined.
std::string requestedByLine(const LabRequestItem& item);

// The results of the history other than the released one, newest first;
// none when the history holds a single result.
std::vector<LabResult> earlierResults(const std::vector<LabResult>& history, const LabRequestItem& item);
// "Entered <date>, <time> by <name>", " · not released" when it never was.
std::string earlierResultLine(const LabResult& result, const std::map<std::string, std::string>& names);

// --- Collecting ---

// The patient's requests waiting for a specimen, in the list's order. The
// pressed request is always among them, first when the list lacks it (a
// list cut at its limit, or one loaded before the request arrived).
std::vector<LabRequestItem> collectCandidates(const LabRequestItem& pressed,
                                              const std::vector<LabRequestItem>& toCollect);
// Not priced, part-paid or unpaid: the cashier comes first.
bool awaitsPayment(PaymentState state);
bool anyAwaitsPayment(const std::vector<LabRequestItem>& candidates, const std::vector<std::string>& chosen);
// The catalogue's kind of specimen, "blood" when it names none.
std::string startingSpecimen(const LabRequestItem& item);
// "<name> · <hospital number>".
std::string collectPatientLine(const LabRequestItem& item);
// "Urgent", the container and the notes, each when present, joined.
std::string collectTestLine(const LabRequestItem& item);
// The kinds offered, with their labels; a kind outside them (one the
// catalogue names) comes last under its own name, so the engine can refuse it.
std::vector<std::pair<std::string, std::string>> specimenChoices(const std::string& current);

}  // namespace morvanta::lab
