/*
 * Turns laboratory rows into what the screens show: colours, labels, fact lines, tabs, row actions
 * and the choices offered when collecting. The functions work from their arguments and change
 * nothing; the only data kept here are constant tables. The request's status string decides its
 * colour, its actions and whether a scan can open work on it. Optional values that are missing or
 * empty are mostly left out of a line, so that no separator stands beside a gap.
 */
#include "features/lab/lab_rules.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "clock/clock.h"
#include "core/format.h"
#include "printing/document_models.h"
#include "shell/shell_text.h"
#include "shell/status_colours.h"
#include "widgets/component_rules.h"

namespace morvanta::inline lab {

Argb labStatusColour(std::string_view status) {
  // The size is written out, so a new status needs both a row and a larger number; a size above
  // the row count would leave blank entries at the end.
  static constexpr std::array<StatusColour, 8> kColours = {{
      {"requested", status::blue},
      {"recollect", status::red},
      {"collected", status::purple},
      {"in_progress", status::purple},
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
    // Leaves the switch for the slate below, which also serves a value outside the named flags.
    // With no default case, a compiler that checks switches can point out a newly added flag.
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

// A numeric "3.1" with unit "mmol/L" and a high flag becomes "3.1 mmol/L", monospaced and bold but
// not red; red is kept for critical flags. The unit of a line that is not numeric is not shown.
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

// Uses the same condition as rangeItalic in lineLook, so it is true exactly when some line's range
// is set in italics. The two must change together. A line without a range does not count.
bool hasUnconfirmedRange(const std::vector<LabLine>& lines) {
  for (const LabLine& line : lines) {
    if (line.range && !line.rangeReviewed) return true;
  }
  return false;
}

// Both halves are needed: an ordinary result that awaits no acknowledgement would otherwise count
// as an acknowledged critical one.
bool acknowledgedCritical(const LabRequestItem& item) {
  return item.request.critical && !item.awaitingAcknowledgement();
}

// The parts keep a fixed order: ordered, released, verified, where it was done. The release and
// verification parts need a released result, while the provider is added with or without one.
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

// A released result is a correction when it names the result it amends. The line appears even when
// no reason was recorded.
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
  // prefillOf builds its keys by the same rule, id first and name when there is no id. If the two
  // differed, an earlier value would not be found for its component.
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
  // An unknown age drops the part. Whole years come from dividing by 365 and discarding the rest,
  // so 800 days gives 2 and 300 days gives 0.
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
    // emplace keeps the first value when two lines share a key.
    out.emplace(line.componentId && !line.componentId->empty() ? *line.componentId : line.name, line.value);
  }
  return out;
}

std::vector<LabLine> abnormalLines(const LabRequestItem& item) {
  std::vector<LabLine> out;
  for (const LabLine& line : item.lines()) {
    // The same test as bold in lineLook: a line without a flag is not treated as abnormal.
    if (line.flag != LabFlag::normal && line.flag != LabFlag::none) out.push_back(line);
  }
  return out;
}

bool namesAnyOf(const std::map<std::string, std::string>& named, const std::vector<std::string>& fields) {
  for (const std::string& field : fields) {
    if (named.contains(field)) return true;
  }
  return false;
}


// --- The screen ---

const std::vector<LabTabInfo>& labTabs() {
  // Built once and kept for the whole run, so labTabInfo can hand out a reference into it.
  static const std::vector<LabTabInfo> kTabs = {
      {LabTab::toCollect, "to_collect", "To collect"},  {LabTab::inLab, "in_lab", "In the lab"},
      {LabTab::toVerify, "to_verify", "To verify"},     {LabTab::released, "released", "Released today"},
      {LabTab::critical, "critical", "Critical"},       {LabTab::all, "all", "All", false},
  };
  return kTabs;
}

const LabTabInfo& labTabInfo(LabTab tab) { return tabIn(labTabs(), tab); }

std::optional<LabTab> labTabOf(std::string_view filter) { return tabOfFilter(labTabs(), filter); }

std::string labEmptyText(LabTab tab) {
  if (tab == LabTab::toCollect) {
    return "Nothing waiting. A test appears here as soon as the doctor orders it and the machines sync.";
  }
  if (tab == LabTab::critical) return "No critical result is waiting to be acknowledged.";
  return "Nothing here.";
}

// The status selects the group of actions and the grants thin it out, so a row can end up with
// none. A status not named here, such as "cancelled", gets no actions at all.
std::vector<RowAction> labRowActions(const LabRequestItem& item, const Grants& allows) {
  using Kind = RowAction::Kind;
  const std::string& status = item.request.status;
  const std::string id = item.request.requestId;
  const bool enter = allows("laboratory.result.enter");
  const bool collect = allows("laboratory.specimen.collect");
  const bool verify = allows("laboratory.result.verify");
  std::vector<RowAction> out;
  // The row's id is built from the stem, not from the action: stem "view" on request "42" gives
  // "lab.view.42" even where the action is "verify".
  auto add = [&](const char* does, const char* label, const std::string& stem, Kind kind) {
    out.push_back({does, label, "lab." + stem + "." + id, kind});
  };
  if (status == "requested" || status == "recollect") {
    if (collect) add("collect", "Collect", "collect", Kind::primary);
    if (enter) add("refer", "Send out", "refer", Kind::text);
  } else if (status == "collected" || status == "in_progress" || status == "referred") {
    if (status == "collected" && enter) add("start", "Start", "start", Kind::text);
    if (enter) add("result", "Enter result", "result", Kind::primary);
    // An existing referral removes this action, so a test is not offered for sending out twice.
    if (enter && !item.referral) add("refer", "Send out", "refer", Kind::text);
    if (status != "referred" && collect) add("reject", "Reject specimen", "reject", Kind::text);
  } else if (status == "resulted") {
    if (verify) {
      add("verify", "Verify and release", "verify", Kind::primary);
    } else {
      // Without the verify grant the same action is offered under another label and id, so the
      // result can still be opened.
      add("verify", "View", "view", Kind::primary);
    }
    if (enter) add("reenter", "Enter again", "reenter", Kind::text);
  } else if (status == "released") {
    if (item.awaitingAcknowledgement() && allows("laboratory.result.critical_ack")) {
      add("ack", "Acknowledge", "ack", Kind::danger);
    }
    add("view", "View", "view", Kind::text);
    add("print", "Print", "print", Kind::text);
    // Correcting a released result takes the verify grant; the enter grant alone is not enough.
    if (verify) add("amend", "Correct", "amend", Kind::text);
  }
  return out;
}

// Covers the stages from collection up to release. Requested, recollect, released and cancelled
// tests answer false.
bool workableByScan(const LabRequestItem& item) {
  const std::string& s = item.request.status;
  return s == "collected" || s == "in_progress" || s == "resulted" || s == "referred";
}

std::string noSpecimenText(std::string_view accession) {
  return "No specimen " + std::string(accession) + " on this machine. Check the label, or sync and try again.";
}

std::string requestedByLine(const LabRequestItem& item) {
  std::vector<std::string> parts{"by " + item.requestedByName};
  if (item.request.notes && !item.request.notes->empty()) parts.push_back(*item.request.notes);
  return joinedWith(parts, " · ");
}

// Walks the history from its end, leaving out the released result: r1, r2, r3 with r2 released
// gives r3, r1. A history of one gives nothing, even if that result is unreleased. With no
// released id known, all the entries are returned.
std::vector<LabResult> earlierResults(const std::vector<LabResult>& history, const LabRequestItem& item) {
  std::vector<LabResult> out;
  if (history.size() <= 1) return out;
  const std::optional<std::string> released =
      item.released ? std::optional(item.released->resultId) : item.request.releasedResultId;
  for (auto it = history.rbegin(); it != history.rend(); ++it) {
    if (!released || it->resultId != *released) out.push_back(*it);
  }
  return out;
}

std::string earlierResultLine(const LabResult& result, const std::map<std::string, std::string>& names) {
  std::string line = "Entered " + shownTime(result.enteredAt) + " by " +
                     staffName(names, result.enteredBy, "the laboratory");
  if (!result.releasedAt || result.releasedAt->empty()) line += " · not released";
  return line;
}

// --- Collecting ---

std::vector<LabRequestItem> collectCandidates(const LabRequestItem& pressed,
                                              const std::vector<LabRequestItem>& toCollect) {
  // Keeps the order of toCollect and only the pressed test's patient. The pressed test goes in
  // front if the list lacks it, so the answer is never empty and always includes it.
  std::vector<LabRequestItem> out;
  bool listed = false;
  for (const LabRequestItem& i : toCollect) {
    if (i.request.patientId != pressed.request.patientId) continue;
    listed = listed || i.request.requestId == pressed.request.requestId;
    out.push_back(i);
  }
  if (!listed) out.insert(out.begin(), pressed);
  return out;
}

// A test without a price counts as awaiting payment, just like an unpaid or partly paid one.
bool awaitsPayment(PaymentState state) {
  return state == PaymentState::notPriced || state == PaymentState::partPaid || state == PaymentState::unpaid;
}

bool anyAwaitsPayment(const std::vector<LabRequestItem>& candidates, const std::vector<std::string>& chosen) {
  for (const LabRequestItem& i : candidates) {
    // Ticks are matched by request id. An id that is not among the candidates has no effect, and
    // with nothing ticked the answer is false.
    const bool ticked = std::find(chosen.begin(), chosen.end(), i.request.requestId) != chosen.end();
    if (ticked && awaitsPayment(i.paymentState)) return true;
  }
  return false;
}

std::string startingSpecimen(const LabRequestItem& item) {
  // This is the kind named by the test's own entry, not the specimen already taken, which is
  // item.specimen.
  if (item.test && !item.test->specimen.empty()) return item.test->specimen;
  return "blood";
}

std::string collectPatientLine(const LabRequestItem& item) {
  std::string line = item.patientName;
  if (item.hospitalNumber && !item.hospitalNumber->empty()) line += " · " + *item.hospitalNumber;
  return line;
}

std::string collectTestLine(const LabRequestItem& item) {
  std::vector<std::string> parts;
  if (item.urgent()) parts.push_back("Urgent");
  if (item.test && item.test->container && !item.test->container->empty()) parts.push_back(*item.test->container);
  if (item.request.notes && !item.request.notes->empty()) parts.push_back(*item.request.notes);
  return joinedWith(parts, " · ");
}

std::vector<std::pair<std::string, std::string>> specimenChoices(const std::string& current) {
  std::vector<std::pair<std::string, std::string>> out;
  bool known = false;
  for (const std::string& kind : specimenKinds()) {
    out.emplace_back(kind, DocumentModels::specimenKindLabel(kind));
    known = known || kind == current;
  }
  // A current kind outside the standard list is added last with its own text as label, so a
  // selector filled from these pairs can still show it. An empty one adds nothing.
  if (!known && !current.empty()) out.emplace_back(current, current);
  return out;
}

}  // namespace morvanta::lab
