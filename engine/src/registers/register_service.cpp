/*
 * Works out which recorded diagnoses still call for an immediate IDSR notification, and records
 * the notification or set-aside that answers each one. The task list is not stored: every call
 * derives it from the control plane's conditions, the diagnoses in the record and the latest
 * handling of each patient and condition. A caller passes one of those tasks back to be notified
 * or set aside, which appends a single event; the task drops out once the handling shows in the
 * IDSR tables. The permission check, patient lookups and local-day helpers here also serve the
 * service's other registers.
 */
#include "registers/register_service.h"

#include <algorithm>
#include <chrono>
#include <tuple>
#include <unordered_map>

#include "clinical/clinical_rows.h"
#include "clinical/diagnosis_codes.h"
#include "clock/clock.h"
#include "control_plane/role_grants.h"
#include "core/json.h"
#include "core/text.h"
#include "registry/patient_rows.h"
#include "visits/local_day.h"
#include "wards/ward_rows.h"

namespace morvanta::inline registers {
namespace {

constexpr const char* kNotOnMachineName = "A patient not yet on this machine";
// A notification or set-aside covers diagnoses up to 14 days after it.
constexpr std::chrono::seconds kIdsrCover{1'209'600};

// Keeps the condition's row beside the codes parsed out of its JSON text, so the text is parsed
// once per listing and not once per diagnosis.
struct ImmediateCondition {
  NotifiableConditionRow row;
  std::vector<std::string> codes;
};

// Turns a parse failure into none, so that one broken condition row costs that condition alone and
// not the whole task list.
std::optional<Json> parsedOrNone(const std::string& text) {
  try {
    return parseJson(text);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Lets idsrTasks pass over a record with an unreadable time where parseTime would throw and end
// the listing.
std::optional<Instant> instantOrNone(std::string_view text) {
  try {
    return parseTime(text);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Compares keys only; a label such as "By phone" is not accepted in place of "phone".
bool hasKey(const RegisterService::Vocabulary& vocabulary, const std::string& key) {
  return std::any_of(vocabulary.begin(), vocabulary.end(), [&](const auto& entry) { return entry.first == key; });
}

// Lets a map keyed by text be searched with a view of one.
struct TextHash {
  using is_transparent = void;
  // A string and a view of the same text must hash alike for the lookup to work, which the
  // standard library guarantees for this hash.
  std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

// Only text of no length counts as not given; spaces are not trimmed here.
std::optional<std::string> nullWhenEmpty(const std::optional<std::string>& text) {
  return text && !text->empty() ? text : std::nullopt;
}

}  // namespace

bool codeMatches(std::string_view recorded, const std::vector<std::string>& listed) {
  return codeKeyMatches(upperCase(trimWhiteSpaceView(recorded)), listed);
}

bool codeKeyMatches(std::string_view x, const std::vector<std::string>& listed) {
  for (const std::string& l : listed) {
    if (x == l) return true;
    // Under "A00" both "A00.1" and "A001" match, the second because the listed code has three
    // characters. Under "J18.9" the code "J18.91" does not match, since the character after the
    // prefix is not a dot. The size test comes first so that the index stays in range.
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

// "other" is the one reason for which setAside also demands a note.
const RegisterService::Vocabulary& RegisterService::setAsideReasons() {
  static const Vocabulary v = {{"diagnosis_revised", "The diagnosis was revised"},
                               {"already_notified", "Already notified elsewhere"},
                               {"other", "Other"}};
  return v;
}

// The database, event store, control plane and registry are held by reference or pointer and not
// owned, so they must outlive the service.
RegisterService::RegisterService(EngineDatabase& db, EventStore& events, ControlPlane& controlPlane,
                                 PatientRegistry& registry, UlidGenerator ids, Now correctedNow, int utcOffsetMinutes)
    : db_(db),
      events_(&events),
      controlPlane_(controlPlane),
      registry_(&registry),
      ids_(std::move(ids)),
      now_(std::move(correctedNow)),
      utcOffsetMinutes_(utcOffsetMinutes) {}

RegisterService::RegisterService(EngineDatabase& db, ControlPlane& controlPlane, Now correctedNow,
                                 int utcOffsetMinutes)
    : db_(db),
      events_(nullptr),
      controlPlane_(controlPlane),
      registry_(nullptr),
      now_(std::move(correctedNow)),
      utcOffsetMinutes_(utcOffsetMinutes) {}

// --- Shared helpers ---

void RegisterService::require(const Actor& actor, const std::string& permissionKey, const std::string& verbPhrase) {
  // The screens offer the registers to a role holding "registers.*"; the
  // action must then be allowed too.
  requireActorGrant<RegisterRefused>(controlPlane_, actor, {permissionKey}, verbPhrase);
}

std::optional<Patient> RegisterService::patient(const std::string& patientId) {
  return registeredPatientRow(db_, patientId);
}

std::unordered_map<std::string, RegisterService::Named> RegisterService::patientsOf(
    const std::vector<std::string>& patientIds) {
  std::unordered_map<std::string, Named> out;
  if (patientIds.empty()) return out;
  // An id named twice is looked up twice: cheaper than sorting them all out.
  Json ids = Json::array();
  for (const std::string& id : patientIds) ids.push_back(id);
  // Each id looked up by the key; the name joined here, not by SQLite, which
  // would allocate for every row.
  Statement s = db_.prepare(
      "SELECT p.patient_id, p.surname, p.other_names, p.hospital_number, p.sex "
      "FROM json_each(?) AS j CROSS JOIN patients AS p ON p.patient_id = j.value WHERE p.registered_at <> ''");
  // The ids travel as one JSON array, so a single parameter serves any number of them. CROSS JOIN
  // keeps SQLite from reordering the join: it walks the array and looks up each patient, not the
  // reverse.
  s.bind(1, dumpJson(ids));
  out.reserve(patientIds.size());
  while (s.step()) {
    // An id named twice comes back as two rows; the second finds its entry already there and is
    // skipped.
    const auto [it, added] = out.try_emplace(s.text(0));
    if (!added) continue;
    // The views are copied into the entry before the next step moves the statement to another row.
    const std::string_view surname = s.textView(1);
    const std::string_view others = s.textView(2);
    Named& n = it->second;
    n.name.reserve(surname.size() + 2 + others.size());
    n.name.append(surname).append(", ").append(others);
    n.hospitalNumber = s.text(3);
    n.sex = s.text(4);
  }
  return out;
}

std::optional<std::string> RegisterService::ulidOrNull(const std::string& text) {
  static constexpr std::string_view kCrockford = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
  // Twenty-six characters of five bits make 130, but a ULID has 128 bits, so the first character
  // cannot go above 7. Lower-case letters are refused too.
  if (text.size() != 26 || text[0] < '0' || text[0] > '7') return std::nullopt;
  for (const char c : text) {
    if (kCrockford.find(c) == std::string_view::npos) return std::nullopt;
  }
  return text;
}

// parseTime throws on text it cannot read, and that is passed on to the caller.
std::string RegisterService::localDay(const std::string& time) const {
  return localDayOf(parseTime(time), utcOffsetMinutes_);
}

// The local day can differ from the UTC one: with an offset of 60 minutes, 23:30 UTC already
// belongs to the next day.
std::string RegisterService::localToday() const { return localDayOf(now_(), utcOffsetMinutes_); }

// --- IDSR ---

std::vector<IdsrTask> RegisterService::idsrTasks() {
  // The steps depend on their order: conditions fix the slots, the walk over diagnoses creates the
  // patients, handlings are then matched to those patients, and only after that can the earliest
  // uncovered diagnosis be picked.
  std::vector<ImmediateCondition> conditions;
  for (NotifiableConditionRow& row : controlPlane_.notifiableConditions()) {
    if (row.reporting != "immediate") continue;
    const std::optional<Json> codes = parsedOrNone(row.icd10Codes);
    if (!codes || !codes->is_array()) continue;  // broken data: the condition is skipped
    // The codes were parsed before this line because the row is moved from here.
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

  // A condition's slot is the first kept condition with its code: the key
  // of a task is the patient and the condition's code.
  std::vector<std::size_t> slotOf(conditions.size());
  for (std::size_t i = 0; i < conditions.size(); ++i) {
    // Conditions coded X, Y, X get slots 0, 1, 0. The third keeps its own code list for matching,
    // but its diagnoses and handlings land in slot 0.
    slotOf[i] = i;
    for (std::size_t j = 0; j < i; ++j) {
      if (conditions[j].row.code == conditions[i].row.code) {
        slotOf[i] = j;
        break;
      }
    }
  }
  // Slots lie in one flat vector: slot s of patient p is at p * width + s. With three conditions,
  // slot 1 of patient 2 is at 7.
  const std::size_t width = conditions.size();

  // The diagnoses read, and per patient and slot the ones that fall under
  // it: a task is the earliest of them that the latest handling leaves
  // uncovered, found without sorting every diagnosis read.
  struct Diagnosis {
    std::string at;
    std::string sourceId;
    std::int64_t position = 0;
    std::string code;
    std::string term;
  };
  struct Slot {
    std::vector<std::pair<std::size_t, std::size_t>> diagnoses;  // (diagnosis, condition)
    std::optional<Instant> handled;
  };
  std::vector<Diagnosis> diagnoses;
  std::unordered_map<std::string, std::size_t, TextHash, std::equal_to<>> patientIndex;
  // Each view points at a key inside patientIndex. An unordered_map keeps its nodes in place when
  // it rehashes, so the views hold as long as no entry is erased.
  std::vector<std::string_view> patientOf;
  std::vector<Slot> slots;

  // Notes, problems and discharge summaries in one walk of the codes' ranges.
  visitDiagnosisCodesUnder(db_, {"note", "problem", "discharge"}, listed, [&](const DiagnosisCodeView& r) {
    std::size_t patient = 0;
    bool kept = false;
    for (std::size_t c = 0; c < width; ++c) {
      if (!codeKeyMatches(r.codeKey, conditions[c].codes)) continue;
      // A diagnosis is stored once, at the first condition it matches, and a patient gets slots
      // only when a first diagnosis is kept. Further conditions reuse both.
      if (!kept) {
        diagnoses.push_back({std::string(r.at), std::string(r.sourceId), r.position, std::string(r.code),
                             std::string(r.term)});
        auto it = patientIndex.find(r.patientId);
        if (it == patientIndex.end()) {
          it = patientIndex.emplace(std::string(r.patientId), patientOf.size()).first;
          patientOf.push_back(it->first);
          slots.resize(slots.size() + width);
        }
        patient = it->second;
        kept = true;
      }
      // Under two conditions of one code, the first names the task.
      auto& under = slots[patient * width + slotOf[c]].diagnoses;
      // The diagnosis in hand is the last one stored, so comparing with the slot's last entry is
      // enough to catch a second match. The condition with the lower index stays.
      if (under.empty() || under.back().first != diagnoses.size() - 1) under.emplace_back(diagnoses.size() - 1, c);
    }
  });

  // Only the latest handling of a patient and condition can cover a
  // diagnosis, and only for a patient with one of the diagnoses read.
  const auto handledAt = [&](Statement s) {
    while (s.step()) {
      const auto p = patientIndex.find(s.textView(0));
      if (p == patientIndex.end()) continue;
      const std::string_view code = s.textView(1);
      const auto c = std::find_if(conditions.begin(), conditions.end(),
                                  [&](const ImmediateCondition& k) { return k.row.code == code; });
      if (c == conditions.end()) continue;
      // A handling whose time cannot be read covers nothing.
      if (const std::optional<Instant> at = instantOrNone(s.textView(2))) {
        std::optional<Instant>& h = slots[p->second * width + slotOf[c - conditions.begin()]].handled;
        if (!h || *h < *at) h = *at;
      }
    }
  };
  // Both kinds of handling feed the same field, where the later time wins whichever table it came
  // from. This must follow the walk above, because handlings of patients not yet indexed are
  // dropped.
  handledAt(db_.prepare("SELECT patient_id, condition_code, notified_at FROM idsr_cases"));
  handledAt(db_.prepare("SELECT patient_id, condition_code, set_aside_at FROM idsr_set_asides"));

  // Equal times fall to the source id, so every device lists the same task;
  // one diagnosis under two conditions gives them in code order.
  struct Found {
    std::size_t diagnosis;
    std::size_t condition;
    std::size_t patient;
  };
  // The position separates diagnoses that share a time and a source, and the condition index comes
  // last.
  const auto before = [&](const Found& a, const Found& b) {
    const Diagnosis& x = diagnoses[a.diagnosis];
    const Diagnosis& y = diagnoses[b.diagnosis];
    return std::tie(x.at, x.sourceId, x.position, a.condition) < std::tie(y.at, y.sourceId, y.position, b.condition);
  };
  std::vector<std::optional<Instant>> times(diagnoses.size());
  // Marks times already tried, which an empty optional alone could not tell from times that failed
  // to parse. A diagnosis under several conditions is thus parsed once.
  std::vector<bool> timed(diagnoses.size(), false);
  std::vector<Found> found;
  for (std::size_t p = 0; p < patientOf.size(); ++p) {
    for (std::size_t c = 0; c < width; ++c) {
      const Slot& slot = slots[p * width + c];
      std::optional<Found> first;
      for (const auto& [d, condition] : slot.diagnoses) {
        const Found f{d, condition, p};
        // The cheap comparison comes first, so a diagnosis that could not replace the present
        // choice never has its time parsed.
        if (first && !before(f, *first)) continue;
        if (!timed[d]) {
          times[d] = instantOrNone(diagnoses[d].at);
          timed[d] = true;
        }
        if (!times[d]) continue;  // a time that does not parse: the record is skipped
        // A handling on 1 March at 10:00 covers every earlier diagnosis and those up to 15 March
        // at 10:00 inclusive; one a minute later raises a new task.
        if (slot.handled && *slot.handled >= *times[d] - kIdsrCover) continue;
        first = f;
      }
      if (first) found.push_back(*first);
    }
  }
  // The picks were found patient by patient, so the order by diagnosis time has to be made across
  // all of them here.
  std::sort(found.begin(), found.end(), before);
  std::vector<IdsrTask> tasks;
  tasks.reserve(found.size());
  for (const Found& f : found) {
    const Diagnosis& d = diagnoses[f.diagnosis];
    tasks.push_back({std::string(patientOf[f.patient]), kNotOnMachineName, std::nullopt, conditions[f.condition].row,
                     d.code, d.term, d.at, d.sourceId});
  }
  std::vector<std::string> patientIds;
  patientIds.reserve(tasks.size());
  for (const IdsrTask& t : tasks) patientIds.push_back(t.patientId);
  const std::unordered_map<std::string, Named> named = patientsOf(patientIds);
  for (IdsrTask& t : tasks) {
    if (const auto it = named.find(t.patientId); it != named.end()) {
      t.patientName = it->second.name;
      t.hospitalNumber = it->second.hospitalNumber;
    }
  }
  return tasks;
}

std::vector<IdsrCase> RegisterService::idsrCases() {
  // Read in table order and ordered here by pointer: SQLite's sorter would
  // copy every row whole, which costs more than the read.
  const rows::Table<IdsrCase>& t = IdsrCase::table();
  std::vector<IdsrCase> read;
  {
    // Sized first, so that no case is moved as the list grows.
    Statement count = db_.prepare("SELECT count(*) FROM idsr_cases");
    if (count.step()) read.reserve(static_cast<std::size_t>(count.int64(0)));
  }
  Statement s = db_.prepare(t.select());
  while (s.step()) t.readInto(read.emplace_back(), s);
  // Pointers are taken only once the list is complete, since growing it could move the cases they
  // point to.
  std::vector<IdsrCase*> order;
  order.reserve(read.size());
  for (IdsrCase& c : read) order.push_back(&c);
  // Newest first by the text of the time; at equal times the higher case id comes first, so the
  // order does not hang on the table's.
  std::sort(order.begin(), order.end(), [](const IdsrCase* a, const IdsrCase* b) {
    const int at = a->notifiedAt.compare(b->notifiedAt);
    return at != 0 ? at > 0 : a->caseId > b->caseId;
  });
  std::vector<IdsrCase> out;
  out.reserve(read.size());
  // Each case is pointed to once, so moving it out leaves no later reader with an emptied one.
  for (IdsrCase* c : order) out.push_back(std::move(*c));
  return out;
}

EventEnvelope RegisterService::notifyCase(const IdsrTask& task, const Actor& actor, const std::string& method,
                                          const std::optional<std::string>& note,
                                          const std::optional<std::string>& notifiedTo,
                                          const std::optional<std::string>& onsetOn) {
  require(actor, kNotifyKey, "notify cases");
  if (!hasKey(notificationMethods(), method)) {
    throw RegisterRefused("Say how the case was notified.", {{"method", "Choose one."}});
  }
  // A blank name counts as none given, and the officer from the control plane then takes its
  // place. If that is missing or blank too, the call is refused.
  std::optional<std::string> whom = clipTrimmedOrNone(notifiedTo, 160);
  if (!whom) {
    if (const std::optional<IdsrOfficerRow> officer = controlPlane_.idsrOfficer()) whom = clipTrimmedOrNone(officer->name, 160);
  }
  if (!whom) {
    throw RegisterRefused("Say whom the case was notified to; no officer is set under Setup.",
                          {{"notified_to", "Required."}});
  }
  const std::optional<std::string> onset = nullWhenEmpty(onsetOn);
  // The day must parse before it is compared, since the comparison with today is one of text.
  // Today is the local day, not the UTC one.
  if (onset && (!parseDay(*onset) || *onset > localToday())) {
    throw RegisterRefused("Give the day the illness began, today or earlier.", {{"onset_on", "A date."}});
  }
  const std::string caseId = ids_.next();
  NewEvent e{"idsr.case_notified", "idsr_case", caseId, Json::object(), {}, std::nullopt, std::nullopt, std::nullopt};
  // notified_at is the corrected clock's time at this call. The code is tidied, so " a00.1" goes
  // out as "A00.1", and a source that is not a ULID is sent as null.
  e.payload = {{"case_id", caseId},
               {"patient_id", task.patientId},
               {"condition_code", task.condition.code},
               {"icd10_code", upperCase(trimWhiteSpaceView(task.code))},
               {"source_event_id", textOrNull(ulidOrNull(task.source))},
               {"onset_on", textOrNull(onset)},
               {"notified_to", *whom},
               {"method", method},
               {"notified_at", formatTime(now_())},
               {"note", textOrNull(clipTrimmedOrNone(note, 500))},
               {"notified_by", actor.userId}};
  return events().append({e}, actor).front();
}

EventEnvelope RegisterService::setAside(const IdsrTask& task, const Actor& actor,
                                        const std::optional<std::string>& note, const std::string& reason) {
  // Setting aside needs the same permission as notifying, as either one settles the task.
  require(actor, kNotifyKey, "notify cases");
  if (!hasKey(setAsideReasons(), reason)) {
    throw RegisterRefused("Say why the case is not notified.", {{"reason", "Choose one."}});
  }
  // A note of spaces alone does not satisfy this, because it is trimmed before the test.
  if (reason == "other" && !clipTrimmedOrNone(note, 500)) {
    throw RegisterRefused("Say why the case is not notified.", {{"note", "Say why."}});
  }
  const std::string setAsideId = ids_.next();
  // Keyed by the patient: the projector stamps the time from the event.
  NewEvent e{"idsr.case_set_aside", "idsr", task.patientId, Json::object(), {}, std::nullopt, std::nullopt,
             std::nullopt};
  // The condition code is what ties this back to the task: idsrTasks matches handlings by patient
  // and condition code, not by the ICD-10 code or the source.
  e.payload = {{"set_aside_id", setAsideId},
               {"patient_id", task.patientId},
               {"condition_code", task.condition.code},
               {"icd10_code", upperCase(trimWhiteSpaceView(task.code))},
               {"source_event_id", textOrNull(ulidOrNull(task.source))},
               {"reason", reason},
               {"note", textOrNull(clipTrimmedOrNone(note, 500))},
               {"set_aside_by", actor.userId}};
  return events().append({e}, actor).front();
}

}  // namespace morvanta::registers
