// The clinical record kept while an operation is prepared and performed: a
// stage of the safety checklist and an anaesthesia record, each one event.
#include <algorithm>
#include <iterator>

#include "clock/clock.h"
#include "core/json.h"
#include "core/text.h"
#include "theatre/theatre_service.h"

namespace morvanta::inline theatre {
namespace {

// Both limits are inclusive: a record with 40 agents and 200 sets of vitals is accepted, while 41
// agents or 201 sets are refused before anything is appended.
constexpr std::size_t kMostAgents = 40;
constexpr std::size_t kMostVitals = 200;

// A missing value counts as within range, so callers can test optional measurements without
// unwrapping them. Both ends are inclusive: for 20 to 250, a pulse of 250 passes and 251 does not.
bool within(const std::optional<std::int64_t>& value, std::int64_t low, std::int64_t high) {
  return !value || (*value >= low && *value <= high);
}

// Keeps a measurement that was not taken apart from a measured zero: the first becomes JSON null,
// the second the number 0.
Json optionalNumber(const std::optional<std::int64_t>& value) { return value ? Json(*value) : Json(nullptr); }

}  // namespace

// Checks run from the cheapest question to the full one: permission, a case that can take records,
// a known stage, known items, the stage before, then the ticks. A refusal at any of them leaves
// the record untouched, because the single append comes last.
EventEnvelope TheatreService::recordChecklist(const std::string& caseId, const Actor& actor,
                                              const std::map<std::string, bool>& items,
                                              const std::optional<std::string>& note, const std::string& stage) {
  require(actor, {"theatre.nursing.record", "theatre.note.write"}, "keep the theatre checklists");
  // Uses `active` rather than `open`, so a checklist can still be recorded on a case whose status
  // is already done; a cancelled one is refused.
  const CaseItem item = active(caseId);
  if (!isCodeIn(checklistStages(), stage)) throw TheatreRefused("Choose the stage of the checklist.");
  const CodeLabels& stageItems = checklistItems(stage);
  // An unknown key is refused rather than dropped. The loop further down walks the stage's own
  // items and would otherwise pass over it without telling the user.
  for (const auto& [key, ticked] : items) {
    if (!isCodeIn(stageItems, key)) {
      throw TheatreRefused("Tick items of the " + labelIn(checklistStages(), stage) + " checklist only.");
    }
  }
  // A safety checklist is signed in its order and in full: a stage stands
  // only on a complete stage before it, and names what is still unticked.
  const CodeLabels& stages = checklistStages();
  // The stage was checked against this same list above, so the search finds it. The first stage
  // has no predecessor, and the comparison with `begin` keeps `std::prev` from stepping off the
  // front of the list.
  const auto at = std::find_if(stages.begin(), stages.end(), [&](const auto& s) { return s.first == stage; });
  if (at != stages.begin() && !item.complete(std::prev(at)->first)) {
    throw TheatreRefused("Record the " + std::prev(at)->second + " checklist first.");
  }
  // Built from the stage's items, not from what the caller sent, so an item left out counts as
  // unticked. With items a and b and only a sent as true, the result is a true and b false, and
  // the refusal names b by its label.
  Json ticks = Json::object();
  std::string unticked;
  for (const auto& [key, label] : stageItems) {
    const auto given = items.find(key);
    ticks[key] = given != items.end() && given->second;
    // The separator is added from the second label on, so two missing items read as "First;
    // Second".
    if (!ticks[key].get<bool>()) unticked += (unticked.empty() ? "" : "; ") + label;
  }
  // Past this check each value in `ticks` is true, so the event carries a full list of ticks for
  // the stage.
  if (!unticked.empty()) {
    throw TheatreRefused("Tick every item of the " + labelIn(stages, stage) +
                             " checklist before recording it. Still to tick: " + unticked + ".",
                         {{"items", "Tick every item."}});
  }
  const TheatreCase& c = item.theatreCase;
  return appendOnCase(c, "theatre.checklist_recorded",
                      Json{{"checklist_id", ids_.next()},
                           {"case_id", c.caseId},
                           {"stage", stage},
                           {"items", std::move(ticks)},
                           {"note", textOrNull(clipTrimmedOrNone(note, kTextMost))},
                           {"recorded_by", actor.userId}},
                      actor);
}

// Each call appends a separate record with its own id, so a long operation can be covered by
// several records. The input is checked in full before the JSON lists are built.
EventEnvelope TheatreService::recordAnaesthesia(const std::string& caseId, const Actor& actor,
                                                const std::vector<AgentEntry>& agents,
                                                const std::optional<std::string>& airway, std::int64_t asa,
                                                const std::optional<std::string>& notes, const std::string& technique,
                                                const std::vector<VitalSignSet>& vitals) {
  require(actor, {"theatre.note.write"}, "write the anaesthesia record");
  const CaseItem item = active(caseId);
  if (asa < 1 || asa > 6) throw TheatreRefused("Give the ASA grade, 1 to 6.", {{"asa", "1 to 6."}});
  if (!isCodeIn(anaesthesiaTechniques(), technique)) {
    throw TheatreRefused("Choose the technique.", {{"technique", "Choose one."}});
  }
  // The list built below dereferences the trimmed drug and dose without testing them, and relies
  // on blank ones being refused here.
  for (const AgentEntry& a : agents) {
    if (isBlank(a.drug) || isBlank(a.dose)) {
      throw TheatreRefused("Give each agent its drug and dose.", {{"agents", "Drug and dose."}});
    }
  }
  if (agents.size() > kMostAgents || vitals.size() > kMostVitals) {
    throw TheatreRefused("Too many entries for one record. Start another record.");
  }
  for (const VitalSignSet& v : vitals) {
    // A diastolic value alone is not enough: a set holding only diastolic 80 is refused, while one
    // holding only a saturation is accepted.
    if (!v.pulse && !v.systolic && !v.spo2) {
      throw TheatreRefused("Give each set of vitals at least a pulse, a blood pressure or a saturation.",
                           {{"vitals", "At least one."}});
    }
    // Absent measurements pass, so only what was entered is judged. A saturation of 100 is
    // accepted and 101 refused; a pulse of 20 is accepted and 19 refused.
    if (!within(v.pulse, 20, 250) || !within(v.systolic, 30, 300) || !within(v.spo2, 30, 100)) {
      throw TheatreRefused("A pulse, pressure or saturation is out of range. Check it.", {{"vitals", "Out of range."}});
    }
  }

  // Agents keep the order they were entered in; they are not sorted by time.
  Json agentList = Json::array();
  for (const AgentEntry& a : agents) {
    agentList.push_back(Json{{"at", formatTime(a.at)},
                             {"drug", *clipTrimmedOrNone(a.drug, 120)},
                             {"dose", *clipTrimmedOrNone(a.dose, 60)},
                             {"route", textOrNull(clipTrimmedOrNone(a.route, 40))}});
  }
  Json vitalList = Json::array();
  for (const VitalSignSet& v : vitals) {
    // Each set is written with the same five keys, a missing measurement as null, so a reader need
    // not test whether a key exists.
    vitalList.push_back(Json{{"at", formatTime(v.at)},
                             {"pulse", optionalNumber(v.pulse)},
                             {"systolic", optionalNumber(v.systolic)},
                             {"diastolic", optionalNumber(v.diastolic)},
                             {"spo2", optionalNumber(v.spo2)}});
  }
  const TheatreCase& c = item.theatreCase;
  // The acting user is stored as the anaesthetist, whoever was named for the case at booking.
  return appendOnCase(c, "theatre.anaesthesia_recorded",
                      Json{{"record_id", ids_.next()},
                           {"case_id", c.caseId},
                           {"anaesthetist_id", actor.userId},
                           {"asa_grade", asa},
                           {"technique", technique},
                           {"airway", textOrNull(clipTrimmedOrNone(airway, 200))},
                           {"agents", std::move(agentList)},
                           {"vitals", std::move(vitalList)},
                           {"notes", textOrNull(clipTrimmedOrNone(notes, 2000))}},
                      actor);
}

}  // namespace morvanta::theatre
