#include "registers/register_service.h"

#include <algorithm>
#include <chrono>
#include <unordered_map>
#include <unordered_set>

#include "clinical/clinical_rows.h"
#include "clock/clock.h"
#include "control_plane/role_grants.h"
#include "core/json.h"
#include "core/text.h"
#include "visits/local_day.h"
#include "wards/ward_rows.h"

namespace morvanta {
namespace {

constexpr const char* kStaffNotHereSentence = "That member of staff is not on this machine yet. Sync, then try again.";
constexpr const char* kNotOnMachineName = "A patient not yet on this machine";
// A notification or set-aside covers diagnoses up to 14 days after it.
constexpr std::chrono::seconds kIdsrCover{1'209'600};

struct DiagnosisRecord {
  std::string at;
  std::string code;
  std::string patientId;
  std::string source;
  std::string term;
};

struct ImmediateCondition {
  NotifiableConditionRow row;
  std::vector<std::string> codes;
};

std::string memberText(const Json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The list's object elements as records; anything not JSON or not a list gives none.
void diagnosesFrom(const Json& list, const std::string& at, const std::string& patientId, const std::string& source,
                   std::vector<DiagnosisRecord>& out) {
  if (!list.is_array()) return;
  for (const Json& d : list) {
    if (d.is_object()) out.push_back({at, memberText(d, "icd10_code"), patientId, source, memberText(d, "term")});
  }
}

std::optional<Json> parsedOrNone(const std::string& text) {
  try {
    return parseJson(text);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<Instant> instantOrNone(const std::string& text) {
  try {
    return parseTime(text);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

bool hasKey(const RegisterService::Vocabulary& vocabulary, const std::string& key) {
  return std::any_of(vocabulary.begin(), vocabulary.end(), [&](const auto& entry) { return entry.first == key; });
}

std::optional<std::string> nullWhenEmpty(const std::optional<std::string>& text) {
  return text && !text->empty() ? text : std::nullopt;
}

}  // namespace

bool codeMatches(std::string_view recorded, const std::vector<std::string>& listed) {
  const std::string x = upperCase(trimWhiteSpaceView(recorded));
  for (const std::string& l : listed) {
    if (x == l) return true;
    if (x.size() > l.size() && x.compare(0, l.size(), l) == 0 && (x[l.size()] == '.' || l.size() == 3)) return true;
  }
  return false;
}

const RegisterService::Vocabulary& RegisterService::notificationMethods() {
  static const Vocabulary v = {{"phone", "By phone"},
                               {"form", "Case form"},
                               {"sms", "By SMS"},
                               {"email", "By email"},
                               {"dhis2", "Through DHIS2"}};
  return v;
}

const RegisterService::Vocabulary& RegisterService::setAsideReasons() {
  static const Vocabulary v = {{"diagnosis_revised", "The diagnosis was revised"},
                               {"already_notified", "Already notified elsewhere"},
                               {"other", "Other"}};
  return v;
}

RegisterService::RegisterService(EngineDatabase& db, EventStore& events, ControlPlane& controlPlane, UlidGenerator ids,
                                 Now correctedNow, int utcOffsetMinutes)
    : db_(db),
      events_(events),
      controlPlane_(controlPlane),
      ids_(std::move(ids)),
      now_(std::move(correctedNow)),
      utcOffsetMinutes_(utcOffsetMinutes) {}

// --- Shared helpers ---

void RegisterService::require(const Actor& actor, const std::string& permissionKey, const std::string& verbPhrase) {
  if (actor.userId == "system") return;
  const std::optional<StaffUser> user = controlPlane_.user(actor.userId);
  if (!user) throw RegisterRefused(kStaffNotHereSentence);
  // The screens offer the registers to a role holding "registers.*"; the
  // action must then be allowed too.
  if (!rolesGrant(controlPlane_, *user, permissionKey)) {
    throw RegisterRefused(user->name + " cannot " + verbPhrase + " (" + permissionKey + ").");
  }
}

std::optional<Patient> RegisterService::patient(const std::string& patientId) {
  Statement s = db_.prepare(std::string("SELECT ") + Patient::kColumns + " FROM patients WHERE patient_id = ?");
  s.bind(1, patientId);
  if (!s.step()) return std::nullopt;
  Patient row = Patient::read(s);
  if (row.registeredAt.empty()) return std::nullopt;
  return row;
}

std::unordered_map<std::string, RegisterService::Named> RegisterService::patientsOf(
    const std::vector<std::string>& patientIds) {
  std::unordered_map<std::string, Named> out;
  if (patientIds.empty()) return out;
  Json ids = Json::array();
  for (const std::string& id : patientIds) ids.push_back(id);
  Statement s = db_.prepare(
      "SELECT patient_id, surname || ', ' || other_names, hospital_number, sex FROM patients "
      "WHERE registered_at <> '' AND patient_id IN (SELECT value FROM json_each(?))");
  s.bind(1, dumpJson(ids));
  out.reserve(patientIds.size());
  while (s.step()) out.emplace(s.text(0), Named{s.text(1), s.text(2), s.text(3)});
  return out;
}

std::optional<std::string> RegisterService::clip(const std::optional<std::string>& text, std::size_t most) {
  if (!text) return std::nullopt;
  const std::string_view trimmed = trimWhiteSpaceView(*text);
  if (trimmed.empty()) return std::nullopt;
  return leadingCodePoints(trimmed, most);
}

std::optional<std::string> RegisterService::ulidOrNull(const std::string& text) {
  static constexpr std::string_view kCrockford = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
  if (text.size() != 26 || text[0] < '0' || text[0] > '7') return std::nullopt;
  for (const char c : text) {
    if (kCrockford.find(c) == std::string_view::npos) return std::nullopt;
  }
  return text;
}

std::string RegisterService::localDay(const std::string& time) const {
  return localDayOf(parseTime(time), utcOffsetMinutes_);
}

std::string RegisterService::localToday() const { return localDayOf(now_(), utcOffsetMinutes_); }

// --- IDSR ---

std::vector<IdsrTask> RegisterService::idsrTasks() {
  std::vector<ImmediateCondition> conditions;
  for (NotifiableConditionRow& row : controlPlane_.notifiableConditions()) {
    if (row.reporting != "immediate") continue;
    const std::optional<Json> codes = parsedOrNone(row.icd10Codes);
    if (!codes || !codes->is_array()) continue;  // broken data: the condition is skipped
    ImmediateCondition c{std::move(row), {}};
    for (const Json& code : *codes) {
      if (code.is_string()) c.codes.push_back(code.get<std::string>());
    }
    conditions.push_back(std::move(c));
  }
  if (conditions.empty()) return {};
  // Only rows that may hold a listed code are read; the rule below judges them.
  std::vector<std::string> listed;
  for (const ImmediateCondition& c : conditions) listed.insert(listed.end(), c.codes.begin(), c.codes.end());

  std::vector<DiagnosisRecord> records;
  for (const NoteDiagnoses& n : writtenNoteDiagnoses(db_, listed)) {
    if (const std::optional<Json> list = parsedOrNone(n.diagnoses)) {
      diagnosesFrom(*list, n.writtenAt, n.patientId, n.noteId, records);
    }
  }
  for (ProblemCode& p : addedProblemCodes(db_, listed)) {
    records.push_back({std::move(p.addedAt), std::move(p.icd10Code), std::move(p.patientId), std::move(p.problemId),
                       std::move(p.term)});
  }
  for (const DischargeSummary& a : dischargeSummaries(db_, listed)) {
    const std::optional<Json> summary = parsedOrNone(a.summary);
    if (!summary || !summary->is_object()) continue;
    if (const auto it = summary->find("diagnoses"); it != summary->end()) {
      diagnosesFrom(*it, a.dischargedAt, a.patientId, a.admissionId, records);
    }
  }

  std::unordered_map<std::string, std::vector<Instant>> handled;
  const auto handledAt = [&](Statement s) {
    while (s.step()) {
      if (const std::optional<Instant> at = instantOrNone(s.text(2))) handled[s.text(0) + "|" + s.text(1)].push_back(*at);
    }
  };
  handledAt(db_.prepare("SELECT patient_id, condition_code, notified_at FROM idsr_cases"));
  handledAt(db_.prepare("SELECT patient_id, condition_code, set_aside_at FROM idsr_set_asides"));

  // Equal times fall to the source id, so every device lists the same task.
  std::sort(records.begin(), records.end(), [](const DiagnosisRecord& a, const DiagnosisRecord& b) {
    return a.at != b.at ? a.at < b.at : a.source < b.source;
  });

  std::vector<IdsrTask> tasks;
  std::unordered_set<std::string> tasked;
  for (const DiagnosisRecord& r : records) {
    std::optional<Instant> at;
    for (const ImmediateCondition& c : conditions) {
      if (!codeMatches(r.code, c.codes)) continue;
      std::string key = r.patientId + "|" + c.row.code;
      if (tasked.contains(key)) continue;
      if (!at) at = instantOrNone(r.at);
      if (!at) break;  // a time that does not parse: the record is skipped
      const Instant cutoff = *at - kIdsrCover;
      if (const auto h = handled.find(key);
          h != handled.end() && std::any_of(h->second.begin(), h->second.end(), [&](Instant t) { return t >= cutoff; })) {
        continue;
      }
      const std::optional<Patient> p = patient(r.patientId);
      tasks.push_back({r.patientId, p ? p->surname + ", " + p->otherNames : std::string(kNotOnMachineName),
                       p ? std::optional<std::string>(p->hospitalNumber) : std::nullopt, c.row, r.code, r.term, r.at,
                       r.source});
      tasked.insert(std::move(key));
    }
  }
  return tasks;
}

std::vector<IdsrCase> RegisterService::idsrCases() {
  Statement s = db_.prepare(IdsrCase::table().select() + " ORDER BY notified_at DESC, case_id DESC");
  return rows::readAll<IdsrCase>(s);
}

EventEnvelope RegisterService::notifyCase(const IdsrTask& task, const Actor& actor, const std::string& method,
                                          const std::optional<std::string>& note,
                                          const std::optional<std::string>& notifiedTo,
                                          const std::optional<std::string>& onsetOn) {
  require(actor, kNotifyKey, "notify cases");
  if (!hasKey(notificationMethods(), method)) {
    throw RegisterRefused("Say how the case was notified.", {{"method", "Choose one."}});
  }
  std::optional<std::string> whom = clip(notifiedTo, 160);
  if (!whom) {
    if (const std::optional<IdsrOfficerRow> officer = controlPlane_.idsrOfficer()) whom = clip(officer->name, 160);
  }
  if (!whom) {
    throw RegisterRefused("Say whom the case was notified to; no officer is set under Setup.",
                          {{"notified_to", "Required."}});
  }
  const std::optional<std::string> onset = nullWhenEmpty(onsetOn);
  if (onset && (!parseDay(*onset) || *onset > localToday())) {
    throw RegisterRefused("Give the day the illness began, today or earlier.", {{"onset_on", "A date."}});
  }
  const std::string caseId = ids_.next();
  NewEvent e{"idsr.case_notified", "idsr_case", caseId, Json::object(), {}, std::nullopt, std::nullopt, std::nullopt};
  e.payload = {{"case_id", caseId},
               {"patient_id", task.patientId},
               {"condition_code", task.condition.code},
               {"icd10_code", upperCase(trimWhiteSpaceView(task.code))},
               {"source_event_id", textOrNull(ulidOrNull(task.source))},
               {"onset_on", textOrNull(onset)},
               {"notified_to", *whom},
               {"method", method},
               {"notified_at", formatTime(now_())},
               {"note", textOrNull(clip(note, 500))},
               {"notified_by", actor.userId}};
  return events_.append({e}, actor).front();
}

EventEnvelope RegisterService::setAside(const IdsrTask& task, const Actor& actor,
                                        const std::optional<std::string>& note, const std::string& reason) {
  require(actor, kNotifyKey, "notify cases");
  if (!hasKey(setAsideReasons(), reason)) {
    throw RegisterRefused("Say why the case is not notified.", {{"reason", "Choose one."}});
  }
  if (reason == "other" && !clip(note, 500)) {
    throw RegisterRefused("Say why the case is not notified.", {{"note", "Say why."}});
  }
  const std::string setAsideId = ids_.next();
  // Keyed by the patient: the projector stamps the time from the event.
  NewEvent e{"idsr.case_set_aside", "idsr", task.patientId, Json::object(), {}, std::nullopt, std::nullopt,
             std::nullopt};
  e.payload = {{"set_aside_id", setAsideId},
               {"patient_id", task.patientId},
               {"condition_code", task.condition.code},
               {"icd10_code", upperCase(trimWhiteSpaceView(task.code))},
               {"source_event_id", textOrNull(ulidOrNull(task.source))},
               {"reason", reason},
               {"note", textOrNull(clip(note, 500))},
               {"set_aside_by", actor.userId}};
  return events_.append({e}, actor).front();
}

}  // namespace morvanta
