/*
 * Turns ward records and typed text into the words, colours, chips, counts and requests of the
 * ward screens, without touching a widget. The current time, staff names and permissions come in
 * as arguments, so the same input gives the same result, and the only thing kept between calls is
 * the fixed choice lists. Typed text goes through checks that hand back either a value or a
 * `WardsError` under a field's key. Display lines are mostly built as a list of parts that
 * `joinedDot` joins, with `readTime`, `whenShown` and `staffIn` standing in for what does not read
 * or is not known.
 */
#include "features/wards/ward_rules.h"

#include <algorithm>
#include <chrono>
#include <variant>

#include "core/format.h"
#include "shell/status_colours.h"
#include "support/stored_time.h"
#include "core/text.h"
#include "wards/ward_vocabulary.h"
#include "widgets/component_rules.h"

namespace morvanta::inline wards {

std::string wardChartTabText(WardChartTab tab) {
  switch (tab) {
    case WardChartTab::drugs:
      return "WardChartTab.drugs";
    case WardChartTab::notes:
      return "WardChartTab.notes";
    case WardChartTab::fluids:
      return "WardChartTab.fluids";
  }
  // The switch has no default, so a compiler can point out a tab added later; this return covers a
  // value outside the enumerators.
  return "WardChartTab.drugs";
}

const WardChoices& noteShiftChoices() {
  // Built once, on the first call, by copying the vocabulary's shifts behind the empty choice.
  // Later calls return the same list, so the reference stays valid.
  static const WardChoices kShifts = [] {
    WardChoices out = {{"", "\u2014"}};
    out.insert(out.end(), nursingShifts().begin(), nursingShifts().end());
    return out;
  }();
  return kShifts;
}

const WardChoices& fluidDirectionChoices() {
  // `fluidEntryLine` spells out these two labels again for charted entries; a change of wording
  // has to be made in both places.
  static const WardChoices kDirections = {{"intake", "Intake"}, {"output", "Output"}};
  return kDirections;
}

const WardChoices& depositMethodChoices() {
  static const WardChoices kMethods = {{"cash", "Cash"}, {"pos", "POS"}, {"transfer", "Bank transfer"}};
  return kMethods;
}

std::set<std::string> keysOnShow(const std::map<std::string, bool>& routed) {
  std::set<std::string> out;
  for (const auto& [key, shown] : routed) {
    if (shown) out.insert(key);
  }
  return out;
}

// Only presence is tested: an id that is set but empty counts as chosen. The refusal is keyed
// "bed" even when it is the ward that is missing.
std::optional<WardsError> bedPrecheck(const std::optional<std::string>& wardId,
                                           const std::optional<std::string>& bedId) {
  if (wardId && bedId) return std::nullopt;
  return WardsError{"Choose the ward and a free bed.", {{"bed", "Choose the ward and a free bed."}}};
}

std::string depositWardText(const CatalogWard& ward) {
  if (ward.depositKobo <= 0) return ward.name;
  return ward.name + " (asks " + formatNaira(ward.depositKobo) + ")";
}

std::optional<std::string> depositPrefill(const std::string& amountText, std::int64_t askedKobo) {
  if (askedKobo <= 0 || !trimWhiteSpace(amountText).empty()) return std::nullopt;
  // Integer division drops the odd kobo: 5,000,050 kobo gives "50000". The text is plain digits,
  // with no currency sign or separators. Spaces alone count as a blank amount, so they are
  // replaced too.
  return std::to_string(askedKobo / 100);
}

// Exactly one of the two members is set. Text that does not parse, zero and a negative amount all
// end in the same refusal.
DepositAmount depositAmountOf(const std::string& amountText) {
  const std::optional<std::int64_t> kobo = parseNaira(amountText);
  if (kobo && *kobo > 0) return {kobo, std::nullopt};
  return {std::nullopt, WardsError{"Enter the amount in naira.", {{"amount", "Enter the amount in naira."}}}};
}

DischargeRequest dischargeRequestOf(const std::string& outcome, const std::map<std::string, std::string>& typed) {
  // A key missing from the map and a text of blanks both become none, so the request never carries
  // an empty string.
  const auto t = [&](const std::string& key) -> std::optional<std::string> {
    const auto it = typed.find(key);
    if (it == typed.end()) return std::nullopt;
    std::string s = trimWhiteSpace(it->second);
    if (s.empty()) return std::nullopt;
    return s;
  };
  // Designated initialisers must follow the order in which `DischargeRequest` declares its
  // members. The outcome is passed on as it came, unchecked.
  DischargeRequest r{.outcome = outcome,
                     .referredTo = t("referred_to"),
                     .causeOfDeath = t("cause_of_death"),
                     .treatment = t("treatment"),
                     .condition = t("condition"),
                     .medicines = t("medicines"),
                     .followUp = t("follow_up")};
  // The term decides: a code typed without one is dropped along with it and `diagnoses` stays
  // empty. At most one diagnosis is sent.
  if (std::optional<std::string> term = t("diagnosis")) {
    r.diagnoses.push_back(DischargeDiagnosis{.icd10Code = t("code"), .term = *term});
  }
  return r;
}

bool clearanceExempt(const std::string& outcome) { return outcome == "died" || outcome == "absconded"; }

// A single kobo owed is enough. With 5,000 kobo owed, "home" needs a reason while "died" and
// "absconded" do not; with 0 owed no outcome does.
bool clearanceNeedsReason(std::int64_t owedKobo, const std::string& outcome) {
  return owedKobo >= 1 && !clearanceExempt(outcome);
}

std::string owedText(std::int64_t owedKobo) {
  if (owedKobo < 1) return "Nothing is owed.";
  return "Still owed: " + formatNaira(owedKobo);
}

std::string doseFactsText(const Prescription& prescription) {
  return joinedFacts({prescription.dose.value_or(""), prescription.frequency.value_or(""),
                      prescription.route.value_or("")});
}

std::string doseTimeText(const std::optional<Instant>& due) {
  if (!due) return "Given as needed, now";
  return "The " + formatClock(*due) + " dose";
}

FluidVolume fluidVolumeOf(const std::string& typed) {
  // No range is checked here: whatever `wholeTyped` accepts is passed on as the volume.
  if (const std::optional<std::int64_t> ml = wholeTyped(typed)) return {ml, std::nullopt};
  return {std::nullopt,
          WardsError{"Enter the volume in millilitres.", {{"volume", "Enter the volume in millilitres."}}}};
}

// --- The ward chart ---

namespace {

// An id missing from the map reads as "staff", so the line still forms a sentence.
std::string staffIn(const std::map<std::string, std::string>& staff, const std::string& id) {
  const auto found = staff.find(id);
  return found != staff.end() ? found->second : "staff";
}

// `parseTime` throws on text it cannot read; turning that into none lets callers leave out the
// part or fall back instead of losing the whole line.
std::optional<Instant> readTime(const std::string& stored) {
  try {
    return parseTime(stored);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// A stored time as date and clock; "—" when it is empty.
std::string whenShown(const std::string& stored) {
  const std::string shown = storedTime(stored, formatDateTime);
  return shown.empty() ? "\u2014" : shown;
}

// Empty parts are skipped together with their separator, so callers may add a value that could be
// blank without testing it: {"A", "", "B"} gives "A · B".
std::string joinedDot(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& p : parts) {
    if (p.empty()) continue;
    out += (out.empty() ? "" : " · ") + p;
  }
  return out;
}

std::string isoMillis(Instant at) { return formatTime(at); }

}  // namespace

std::int64_t dayOfStay(const Admission& admission, Instant now) {
  const std::optional<Instant> admitted = readTime(admission.admittedAt);
  if (!admitted) return 1;
  // Counts full 24-hour periods, not calendar dates: admitted at 23:00, a patient is still on day
  // 1 at 22:00 the next evening (23 / 24 = 0) and reaches day 2 at 23:00. An admission time ahead
  // of `now` is held at day 1.
  const auto days = std::chrono::duration_cast<std::chrono::hours>(now - *admitted).count() / 24;
  return (days < 0 ? 0 : days) + 1;
}

std::vector<PillLook> stayPills(const AdmissionItem& item, Instant now) {
  std::vector<PillLook> out;
  const std::string& status = item.admission.status;
  if (status == "open") out.push_back({"Day " + std::to_string(dayOfStay(item.admission, now)), status::blue});
  if (item.awaitingClearance()) out.push_back({"Discharged, not yet cleared", status::purple});
  if (status == "cleared") out.push_back({"Left the hospital", status::green});
  // Tested apart from the status, so this pill can stand beside one of the others.
  if (item.reviewDue) out.push_back({"Review due", status::amber, true});
  return out;
}

// "1 night charged", "3 nights charged".
static std::string nightsChargedText(std::int64_t nights) {
  return std::to_string(nights) + (nights == 1 ? " night charged" : " nights charged");
}

std::string stayLine(const AdmissionItem& item, const std::map<std::string, std::string>& staff) {
  const Admission& a = item.admission;
  std::vector<std::string> parts{"Admitted " + whenShown(a.admittedAt) + " by " + staffIn(staff, a.admittedBy)};
  if (!a.reason.empty()) parts.push_back(a.reason);
  parts.push_back(nightsChargedText(item.nightsCharged));
  if (a.depositOverrideReason) parts.push_back("admitted without the deposit: " + *a.depositOverrideReason);
  if (a.dischargedAt) {
    const std::string outcome = a.outcome.value_or("");
    // An outcome code the vocabulary does not know still shows the discharge, under the general
    // word.
    const std::string label = isCodeIn(dischargeOutcomes(), outcome) ? labelIn(dischargeOutcomes(), outcome) : "Discharged";
    parts.push_back(label + " " + whenShown(*a.dischargedAt));
  }
  return joinedDot(parts);
}

std::string bedMoveLine(const BedMove& move, const std::map<std::string, std::string>& staff) {
  const AdmissionMove& m = move.move;
  std::vector<std::string> parts{whenShown(m.at)};
  // Every kind other than "admitted" is worded as a move, and only a move shows its reason.
  if (m.kind == "admitted") {
    parts.push_back("Admitted to " + move.to);
  } else {
    parts.push_back(move.from.empty() ? "Moved to " + move.to : "Moved from " + move.from + " to " + move.to);
    if (m.reason) parts.push_back(*m.reason);
  }
  parts.push_back(staffIn(staff, m.movedBy));
  return joinedDot(parts);
}

std::string drugChartTabLabel(const std::vector<ChartLine>& lines) {
  std::int64_t missed = 0;
  // Gaps are summed over all lines: two on one drug and one on another show as 3.
  for (const ChartLine& l : lines) missed += l.gaps();
  return missed < 1 ? "Drug chart" : "Drug chart (" + std::to_string(missed) + " missed)";
}

std::string chartLineTitle(const Prescription& prescription) {
  const std::string facts = doseFactsText(prescription);
  return facts.empty() ? prescription.drug : prescription.drug + "  " + facts;
}

bool chartsByHand(const ChartLine& line) {
  return std::holds_alternative<AsNeeded>(line.schedule) || std::holds_alternative<AsWritten>(line.schedule);
}

DoseChip dueChip(const ChartLine& line, const DueDose& dose, Instant now, bool open, bool mayAdminister,
                 const std::map<std::string, std::string>& staff) {
  DoseChip chip;
  // The prescription and the dose's time together tell apart the chips of one drug and those of
  // different drugs at the same hour.
  chip.key = "chart.dose." + line.prescription.prescriptionId + "." + isoMillis(dose.at);
  std::string state;
  // The order of the tests matters: a record outranks the missed flag, and the missed flag
  // outranks the clock. A dose due exactly at `now` is "Due now".
  if (!dose.record) {
    if (dose.missed) {
      state = "Missed";
      chip.tone = ChipTone::missed;
    } else if (dose.at > now) {
      state = "Due";
      chip.tone = ChipTone::due;
    } else {
      state = "Due now";
      chip.tone = ChipTone::dueNow;
    }
    // Only a dose without a record can be tapped, from one hour ahead: at 13:00 the 14:00 dose can
    // be charted and the 14:01 dose cannot. There is no lower limit, so a missed dose whose time
    // has passed stays open to charting.
    chip.tappable = open && mayAdminister && dose.at <= now + std::chrono::seconds(3600);
  } else if (!dose.record->given) {
    const std::string reason = dose.record->reasonNotGiven.value_or("");
    // A reason that is absent or not in the vocabulary falls back to the general wording.
    state = isCodeIn(doseNotGivenReasons(), reason) ? labelIn(doseNotGivenReasons(), reason) : "Not given";
    chip.tone = ChipTone::notGiven;
  } else {
    state = "Given";
    chip.tone = ChipTone::given;
  }
  chip.text = formatShortDate(dose.at) + " " + formatClock(dose.at) + " · " + state;
  if (dose.record) chip.text += " by " + staffIn(staff, dose.record->givenBy);
  return chip;
}

// Shows a record by its own time and id rather than a scheduled dose's. The tone is the same
// whether the dose was given or not, so only the words tell, and the chip is never tappable.
DoseChip extraChip(const DoseRecord& record, const std::map<std::string, std::string>& staff) {
  DoseChip chip;
  chip.tone = ChipTone::record;
  std::string state = "given";
  if (!record.given) {
    const std::string reason = record.reasonNotGiven.value_or("");
    state = isCodeIn(doseNotGivenReasons(), reason) ? labelIn(doseNotGivenReasons(), reason) : "not given";
  }
  chip.text = whenShown(record.at) + " · " + state + " by " + staffIn(staff, record.givenBy);
  chip.key = "chart.extra." + record.administrationId;
  return chip;
}

std::string nursingNoteLine(const NursingNote& note, const std::map<std::string, std::string>& staff) {
  // A kind other than these two reads as "note".
  const std::string kind = note.kind == "handover" ? "handover" : note.kind == "care_plan" ? "care plan" : "note";
  std::string out = whenShown(note.writtenAt) + " · " + staffIn(staff, note.writtenBy) + " · " + kind;
  if (note.shift && !note.shift->empty()) out += " · " + *note.shift + " shift";
  return out;
}

std::string fluidBalanceText(const FluidBalance& balance) {
  const std::int64_t net = balance.intakeMl - balance.outputMl;
  // `std::to_string` writes a minus but no plus, so the plus is added for zero and above: 1,500 in
  // and 1,200 out gives "+300 ml".
  return "Balance " + std::string(net >= 0 ? "+" : "") + std::to_string(net) + " ml";
}

std::string fluidEntryLine(const FluidEntry& e, const std::map<std::string, std::string>& staff) {
  // The words the fluid dialog offered; a route it does not offer (from a
  // newer device) shows its key in plain words.
  std::string route = e.route;
  // The route is looked up among those of the entry's own direction, so a route belonging only to
  // the other direction takes the plain-words path.
  if (isCodeIn(fluidRoutes(e.direction), route)) {
    route = labelIn(fluidRoutes(e.direction), route);
  } else {
    std::replace(route.begin(), route.end(), '_', ' ');
  }
  // A direction other than the two known ones is shown as it is stored.
  const std::string direction = e.direction == "intake" ? "Intake" : e.direction == "output" ? "Output" : e.direction;
  std::string out =
      whenShown(e.recordedAt) + " · " + direction + " · " + route + " · " + std::to_string(e.volumeMl) + " ml";
  if (e.fluid && !e.fluid->empty()) out += " · " + *e.fluid;
  return out + " · " + staffIn(staff, e.recordedBy);
}

// --- The admissions cashier ---

std::string cashierStayLine(const AdmissionItem& item) {
  const Admission& a = item.admission;
  // A stay without a ward adds an empty part, which `joinedDot` leaves out.
  std::vector<std::string> parts{a.admissionNumber, item.ward ? item.ward->name : std::string()};
  if (const std::optional<Instant> at = readTime(a.admittedAt)) parts.push_back("admitted " + formatShortDate(*at));
  if (a.dischargedAt) {
    if (const std::optional<Instant> at = readTime(*a.dischargedAt)) {
      parts.push_back("discharged " + formatShortDate(*at) + ", " + formatClock(*at));
    }
  }
  const std::string outcome = a.outcome.value_or("");
  // Unlike `stayLine`, an unknown outcome adds nothing here, as the discharge time already has its
  // own part.
  if (isCodeIn(dischargeOutcomes(), outcome)) parts.push_back(labelIn(dischargeOutcomes(), outcome));
  parts.push_back(nightsChargedText(item.nightsCharged));
  return joinedDot(parts);
}

// --- The bed board ---

BedLook bedLook(const BedView& bed) {
  // The empty bed must be ruled out first, since `front()` below needs an occupant. Two occupants
  // outrank a review that is due, so such a bed shows red even when one of them is overdue.
  if (bed.occupants.empty()) return {status::green, "Free", false};
  if (bed.occupants.size() > 1) return {status::red, "Two patients: move one", true};
  if (bed.occupants.front().reviewDue) return {status::amber, "Review due", true};
  return {status::blue, "", true};
}

BoardCounts boardCounts(const std::vector<WardBoard>& boards) {
  BoardCounts c;
  for (const WardBoard& b : boards) {
    c.beds += b.beds.size();
    c.inUse += b.occupied();
    for (const BedView& bed : b.beds) {
      // Counts patients, not beds: a bed holding two overdue occupants adds 2.
      for (const AdmissionItem& o : bed.occupants) c.overdue += o.reviewDue ? 1 : 0;
    }
  }
  return c;
}

std::string waitingLine(const WaitingAdmission& w) {
  std::vector<std::string> parts{w.hospitalNumber.value_or(""), w.reason};
  // The ward is tested before the "to " is added; otherwise an empty name would leave a bare "to"
  // that `joinedDot` could not drop.
  if (w.ward && !w.ward->empty()) parts.push_back("to " + *w.ward);
  if (const std::optional<Instant> at = readTime(w.order.raisedAt)) {
    parts.push_back("ordered " + formatShortDate(*at) + ", " + formatClock(*at));
  }
  return joinedDot(parts);
}

std::string clearanceLine(const AdmissionItem& item) {
  const Admission& a = item.admission;
  std::vector<std::string> parts{a.admissionNumber};
  if (a.dischargedAt) {
    // A discharge time that does not read leaves out its part, and the number and outcome still
    // show.
    if (const std::optional<Instant> at = readTime(*a.dischargedAt)) {
      parts.push_back("discharged " + formatShortDate(*at) + ", " + formatClock(*at));
    }
  }
  const std::string outcome = a.outcome.value_or("");
  if (isCodeIn(dischargeOutcomes(), outcome)) parts.push_back(labelIn(dischargeOutcomes(), outcome));
  return joinedDot(parts);
}

std::string admittedSentence(const Admitted& admitted) {
  if (admitted.provisional) {
    return "Admitted as " + admitted.number + ". The number is this machine's own until it syncs.";
  }
  return "Admitted as " + admitted.number + ".";
}

}  // namespace morvanta::wards
