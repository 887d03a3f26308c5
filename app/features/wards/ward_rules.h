#pragma once

// What the ward dialogs after admission decide without a screen: their
// choices and texts, what they read from the fields and what they send.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "control_plane/control_plane.h"
#include "core/types.h"
#include "features/wards/wards_error.h"
#include "pharmacy/pharmacy_rows.h"
#include "wards/ward_service.h"
#include "wards/ward_times.h"
#include "widgets/component_rules.h"
#include "wards/ward_vocabulary.h"

namespace morvanta::inline wards {

// The tabs of the ward chart, in the order they are offered.
enum class WardChartTab { drugs, notes, fluids };
// "WardChartTab.drugs".
std::string wardChartTabText(WardChartTab tab);

// Value and label; the outcomes, kinds, routes and reasons are the ward
// vocabulary's own.
using WardChoices = CodeLabels;
// The shifts after "—", which is no shift and has an empty value.
const WardChoices& noteShiftChoices();
const WardChoices& fluidDirectionChoices();
const WardChoices& depositMethodChoices();

// The keys of `routed` whose fields are on show, for `WardsError::rest`.
std::set<std::string> keysOnShow(const std::map<std::string, bool>& routed);

// "30 Dec 2026, 1:09 PM · Admitted to General ward, GW-1 · Okeke, Chidi", or
// "Moved from ... to ..." with the reason given.
std::string bedMoveLine(const BedMove& move, const std::map<std::string, std::string>& staff);

// --- Bed move and admission ---
// "Choose the ward and a free bed." under Bed without both.
std::optional<WardsError> bedPrecheck(const std::optional<std::string>& wardId,
                                           const std::optional<std::string>& bedId);

// --- Ward deposit ---
// "General ward (asks ₦50,000.00)", the name alone when it asks nothing.
std::string depositWardText(const CatalogWard& ward);
// The ward's deposit in whole naira for a blank amount; none when the
// amount is typed already or the ward asks nothing.
std::optional<std::string> depositPrefill(const std::string& amountText, std::int64_t askedKobo);
// The amount in kobo, or the error under Amount.
struct DepositAmount {
  std::optional<std::int64_t> kobo;
  std::optional<WardsError> error;
};
DepositAmount depositAmountOf(const std::string& amountText);

// --- Discharge ---
// The texts typed, by key ("diagnosis", "code", "treatment", "condition",
// "medicines", "follow_up", "referred_to", "cause_of_death"), trimmed, a
// blank one none; no diagnosis without its term.
DischargeRequest dischargeRequestOf(const std::string& outcome, const std::map<std::string, std::string>& typed);

// --- Clearance ---
bool clearanceExempt(const std::string& outcome);
bool clearanceNeedsReason(std::int64_t owedKobo, const std::string& outcome);
// "Nothing is owed." below 1 kobo, else "Still owed: ₦…".
std::string owedText(std::int64_t owedKobo);

// --- Dose ---
// The dose, frequency and route that are given, joined with " · ".
std::string doseFactsText(const Prescription& prescription);
// "The 2:00 PM dose", or "Given as needed, now" without a due time.
std::string doseTimeText(const std::optional<Instant>& due);

// --- Fluid ---
// The typed volume as a whole number of millilitres, or the error under Volume.
struct FluidVolume {
  std::optional<std::int64_t> ml;
  std::optional<WardsError> error;
};
FluidVolume fluidVolumeOf(const std::string& typed);

// --- The ward chart ---

// Whole days since admission, the day of admission being day 1; 1 when the
// admission's time does not read.
std::int64_t dayOfStay(const Admission& admission, Instant now);
// The header's pills in order: text, colour and whether it carries a clock.
std::vector<PillLook> stayPills(const AdmissionItem& item, Instant now);
// "Admitted 7 Mar 2026, 2:05 PM by Ngozi Obi · Malaria · 1 night charged · …".
std::string stayLine(const AdmissionItem& item, const std::map<std::string, std::string>& staff);
// "Drug chart", or "Drug chart (3 missed)".
std::string drugChartTabLabel(const std::vector<ChartLine>& lines);
// The prescription's drug and, two blanks on, its dose, frequency and route.
std::string chartLineTitle(const Prescription& prescription);
// Whether the line's schedule has no set times: as needed or as written.
bool chartsByHand(const ChartLine& line);

// A dose's chip on the chart.
enum class ChipTone { missed, due, dueNow, notGiven, given, record };
struct DoseChip {
  std::string text;
  ChipTone tone = ChipTone::due;
  bool tappable = false;
  std::string key;
};
DoseChip dueChip(const ChartLine& line, const DueDose& dose, Instant now, bool open, bool mayAdminister,
                 const std::map<std::string, std::string>& staff);
DoseChip extraChip(const DoseRecord& record, const std::map<std::string, std::string>& staff);
// "7 Mar 2026, 2:05 PM · Ngozi Obi · care plan · night shift".
std::string nursingNoteLine(const NursingNote& note, const std::map<std::string, std::string>& staff);
// "+0 ml", "-300 ml".
std::string fluidBalanceText(const FluidBalance& balance);
std::string fluidEntryLine(const FluidEntry& entry, const std::map<std::string, std::string>& staff);

// --- The admissions cashier ---

// "ADM/26/0001 · General ward · admitted 7 Mar 2026 · discharged 9 Mar 2026, 10:00 AM · Discharged home · 2 nights charged".
std::string cashierStayLine(const AdmissionItem& item);

// --- The bed board ---

// A bed tile's look: its colour and the line under the occupant.
struct BedLook {
  Argb colour;
  std::string status;  // "Free", "Two patients: move one", "Review due" or ""
  bool opensChart = false;
};
BedLook bedLook(const BedView& bed);
// The board's figures: beds in use of all beds, and occupants overdue.
struct BoardCounts {
  std::size_t inUse = 0, beds = 0, overdue = 0;
};
BoardCounts boardCounts(const std::vector<WardBoard>& boards);
// "ADM/26/0001 · Malaria · to Male ward · ordered 7 Mar 2026, 2:05 PM", empty parts dropped.
std::string waitingLine(const WaitingAdmission& waiting);
std::string clearanceLine(const AdmissionItem& item);
// "Admitted as MVH-ADM-26-000001.", with the provisional number's warning.
std::string admittedSentence(const Admitted& admitted);

}  // namespace morvanta::wards
