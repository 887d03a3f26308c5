/*
 * Registers patients, reads them back singly or in lists, and keeps the drafts of unfinished
 * registrations. A registration goes out as an appended event; the patients table is only read
 * here, while draft rows are written directly. The reads of summaries and whole records pass over
 * rows without a registration time, whereas row and birthDatesOf also return placeholders. The two
 * batch reads share lookUpSummaries, which finds each distinct id once, and differ in how they lay
 * out its answer.
 */
#include "registry/patient_registry.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <utility>

#include "clock/clock.h"
#include "core/json.h"
#include "core/json_text.h"
#include "core/text.h"

namespace morvanta::inline registry {
namespace {

// Every registered row of one status, or of all: the placeholders are left
// out by their empty registration time, which `> ''` lets the index range
// over.
std::string registeredWhere(std::string_view status) {
  return status == "all" ? " WHERE registered_at > ''" : " WHERE status = ? AND registered_at > ''";
}

// Must test for "all" just as registeredWhere does: that text has no parameter to bind, the other
// has exactly one.
void bindStatus(Statement& s, std::string_view status) {
  if (status != "all") s.bind(1, status);
}

// Joins the names that are not blank: " Bello " and "Amina" give "Bello, Amina", and either one
// alone gives no comma.
std::string draftLabel(const RegistrationForm& form) {
  std::string label;
  for (const std::string& part : {trimWhiteSpace(form.surname), trimWhiteSpace(form.otherNames)}) {
    if (part.empty()) continue;
    label += (label.empty() ? "" : ", ") + part;
  }
  return label.empty() ? "Unnamed draft" : label;
}

// A patient's short view, as summaryAt reads it.
constexpr const char* kSummaryColumns =
    "p.patient_id, p.hospital_number, p.surname, p.other_names, p.date_of_birth, p.dob_is_estimate, p.sex, p.phone, "
    "p.status, p.merged_into, p.registered_at";
// How many columns that is: a column selected after them comes at this place.
constexpr int kSummaryColumnCount = 11;
// Into a summary already made, every field written.
void readSummaryInto(PatientSummary& p, const Statement& s) {
  // Columns 5 and 9 are left out because they are not plain text: a flag and an id that may be
  // NULL, both read below. The first pair names its type so that the bare braces after it can take
  // the same one.
  for (auto [field, column] : {std::pair{&p.patientId, 0}, {&p.hospitalNumber, 1}, {&p.surname, 2},
                               {&p.otherNames, 3}, {&p.dateOfBirth, 4}, {&p.sex, 6}, {&p.phone, 7}, {&p.status, 8},
                               {&p.registeredAt, 10}}) {
    field->assign(s.textView(column));
  }
  p.dobIsEstimate = s.int64(5) != 0;
  // A summary that is filled again would keep its earlier merge target without the reset.
  if (s.isNull(9)) {
    p.mergedInto.reset();
  } else {
    p.mergedInto.emplace(s.textView(9));
  }
}
PatientSummary summaryAt(const Statement& s) {
  PatientSummary p;
  readSummaryInto(p, s);
  return p;
}

// The row holds the form as JSON text and the time as text; both are parsed here.
Draft draftOf(const PatientDraft& row) {
  return Draft{row.draftId, row.label, RegistrationForm::fromJson(parseJson(row.form)), parseTime(row.savedAt)};
}

}  // namespace

PatientRegistry::PatientRegistry(EngineDatabase& db, EventStore& events, NumberBlockStore& numbers, UlidGenerator ids,
                                 TimeFunction correctedNow, std::string deviceId, int utcOffsetMinutes)
    : db_(db),
      events_(&events),
      numbers_(&numbers),
      ids_(std::move(ids)),
      now_(std::move(correctedNow)),
      deviceId_(std::move(deviceId)),
      utcOffsetMinutes_(utcOffsetMinutes) {}

// Leaves both writers null. registerPatient and saveDraft ask for the time before any statement of
// theirs runs, so the throwing clock stops them with nothing written.
PatientRegistry::PatientRegistry(EngineDatabase& db, int utcOffsetMinutes)
    : db_(db),
      events_(nullptr),
      numbers_(nullptr),
      now_([]() -> Instant { throw StateError("This registry only reads."); }),
      utcOffsetMinutes_(utcOffsetMinutes) {}

RegisteredPatient PatientRegistry::registerPatient(const RegistrationForm& form, const Actor& actor,
                                                   const RegistrationExtras& extras) {
  // Read once, so the form is checked against the same moment that its payload carries.
  const Instant now = now_();
  // The field messages come first, so the prefix refusal never hides them.
  const FieldMessages messages = form.validate(now, utcOffsetMinutes_);
  if (!messages.empty()) {
    throw RegistryRefused("Some fields need attention before this patient can be saved.", messages.toFields());
  }
  // A number of blanks alone counts as none typed, and the patient then gets one from the card
  // numbers.
  const std::string typed = upperCase(trimWhiteSpace(extras.hospitalNumber.value_or("")));
  // The prefix matters only when this device issues the number; with a typed one the registration
  // goes on without it.
  if (typed.empty() && isBlank(numbers().prefix())) {
    throw RegistryRefused(
        "This device has not learned the facility's number prefix yet. Sync once with the hub or the internet, "
        "then try again.");
  }
  // A placeholder row with this number does not refuse it, since byHospitalNumber sees only
  // registered patients.
  if (!typed.empty() && byHospitalNumber(typed)) {
    throw RegistryRefused(typed + " is already the hospital number of another record.",
                          {{"hospital_number", "That number is already in use."}});
  }

  // Taking the number, appending the event and deleting the draft stand or fall together: if the
  // append throws, the draft is still there to try again.
  return db_.transaction([&] {
    std::string number = typed;
    bool provisional = false;
    if (!typed.empty()) {
      // Only a number of this year can meet one the card blocks still issue;
      // recording an old register's numbers would push the blocks on for
      // nothing and could use them up.
      if (auto value = numbers().thisYearsValueOf(typed)) numbers().recordUsed(*value);
    } else {
      Reserved reserved = numbers().reserve("card");
      number = reserved.number;
      provisional = reserved.provisional;
    }
    // An empty id from the caller counts as not given.
    const std::string patientId =
        extras.patientId && !extras.patientId->empty() ? *extras.patientId : ids_.next();

    NewEvent event;
    event.eventType = "patient.registered";
    event.aggregateType = "patient";
    event.aggregateId = patientId;
    event.payload = form.toPayload(patientId, number, deviceId_, now);
    // The event also lists the photo's blob among its references. The payload must hold the key
    // "photo_blob" even without a photo, as null, because at() throws on a missing key.
    if (const Json& photo = event.payload.at("photo_blob"); !photo.is_null()) {
      event.blobRefs.push_back(photo.get<std::string>());
    }
    // One event goes in, so the first envelope that comes back is this registration's.
    std::vector<EventEnvelope> stored = events().append({event}, actor);

    if (extras.draftId) db_.prepare("DELETE FROM patient_drafts WHERE draft_id = ?").bind(1, *extras.draftId).run();
    return RegisteredPatient{patientId, number, provisional, std::move(stored.front())};
  });
}

std::optional<PatientSummary> PatientRegistry::byHospitalNumber(std::string_view number) {
  // registerPatient trims and upper-cases a typed number in the same way, so the wanted text needs
  // the same treatment to match it.
  const std::string wanted = upperCase(trimWhiteSpace(number));
  if (wanted.empty()) return std::nullopt;
  // Registrations on two devices may share a number: the first registered holds it.
  Statement s = db_.prepare(std::string("SELECT ") + Patient::kColumns +
                            " FROM patients WHERE hospital_number = ? AND registered_at > '' "
                            "ORDER BY registered_at, patient_id LIMIT 1");
  s.bind(1, wanted);
  if (!s.step()) return std::nullopt;
  return PatientSummary::fromRow(Patient::read(s));
}

std::optional<Patient> PatientRegistry::row(const std::string& patientId) { return patientRow(db_, patientId); }

// Gives nothing for an unknown id or a placeholder. A patient without next of kin or consent rows
// still comes back, with those parts absent.
std::optional<PatientRecord> PatientRegistry::get(const std::string& patientId) {
  std::optional<Patient> patient = row(patientId);
  if (!patient || !patient->registered()) return std::nullopt;
  // The values follow the order of PatientRecord's fields; the empty braces hold the place of the
  // conditions, which are read further down.
  PatientRecord record{std::move(*patient), std::nullopt, allergiesOf(db_, patientId), {}, medicationsOf(db_, patientId),
                       std::nullopt};
  {
    Statement s = db_.prepare(std::string("SELECT ") + PatientNextOfKinData::kColumns +
                              " FROM patient_next_of_kin WHERE patient_id = ?");
    s.bind(1, patientId);
    if (s.step()) record.nextOfKin = PatientNextOfKinData::read(s);
  }
  record.conditions = PatientCondition::of(db_, patientId);
  {
    Statement s = db_.prepare(std::string("SELECT ") + PatientConsent::kColumns +
                              " FROM patient_consents WHERE patient_id = ?");
    s.bind(1, patientId);
    if (s.step()) record.consent = PatientConsent::read(s);
  }
  return record;
}

// Registrations of the same time are ordered by surname key. A status that no row has gives an
// empty list, not an error.
std::vector<PatientSummary> PatientRegistry::list(std::string_view status) {
  Statement s = db_.prepare(std::string("SELECT ") + kSummaryColumns + " FROM patients p" + registeredWhere(status) +
                            " ORDER BY registered_at DESC, surname_key LIMIT " + std::to_string(kListLimit));
  bindStatus(s, status);
  std::vector<PatientSummary> out;
  while (s.step()) out.push_back(summaryAt(s));
  return out;
}

// Dates are compared as text, which for "YYYY-MM-DD" is also the order of days: "2019-12-31" sorts
// before "2020-01-01". The day passed in must therefore have that form.
std::vector<PatientSummary> PatientRegistry::activeBornFrom(const std::string& earliest) {
  Statement s = db_.prepare(std::string("SELECT ") + kSummaryColumns +
                            " FROM patients p WHERE p.date_of_birth >= ? AND p.registered_at <> '' "
                            "AND p.status = 'active'");
  s.bind(1, earliest);
  std::vector<PatientSummary> out;
  while (s.step()) readSummaryInto(out.emplace_back(), s);
  return out;
}

// Uses the filter of list but not its limit, so the count can be higher than the number of rows
// list returns.
std::int64_t PatientRegistry::count(std::string_view status) {
  Statement s = db_.prepare("SELECT COUNT(*) FROM patients" + registeredWhere(status));
  bindStatus(s, status);
  // COUNT(*) gives one row even when nothing matches, so there is no case of a missing row to
  // handle.
  s.step();
  return s.int64(0);
}

// Saving under an id that exists replaces that draft's label, form, time and saver. The caller
// must pass the returned id to the next save, or that save adds a second draft.
std::string PatientRegistry::saveDraft(const RegistrationForm& form, const std::optional<std::string>& draftId,
                                       const std::string& savedBy) {
  const std::string id = draftId.value_or(ids_.next());
  db_.prepare(
         "INSERT INTO patient_drafts (draft_id, label, form, saved_at, saved_by) VALUES (?, ?, ?, ?, ?) "
         "ON CONFLICT (draft_id) DO UPDATE SET label = excluded.label, form = excluded.form, "
         "saved_at = excluded.saved_at, saved_by = excluded.saved_by")
      .bindAll(id, draftLabel(form), dumpJson(form.toJson()), formatTime(now_()), savedBy)
      .run();
  return id;
}

std::optional<Draft> PatientRegistry::loadDraft(const std::string& draftId) {
  Statement s = db_.prepare(std::string("SELECT ") + PatientDraft::kColumns + " FROM patient_drafts WHERE draft_id = ?");
  s.bind(1, draftId);
  if (!s.step()) return std::nullopt;
  return draftOf(PatientDraft::read(s));
}

namespace {

// A JSON list of the texts, written out directly.
std::string jsonTexts(const std::vector<std::string>& texts, const std::vector<std::uint32_t>& which) {
  std::string out = "[";
  for (std::uint32_t i : which) {
    // Only the opening bracket has been written while the length is 1, so the first text gets no
    // comma.
    if (out.size() > 1) out += ',';
    appendJsonText(out, texts[i]);
  }
  out += ']';
  return out;
}

}  // namespace

// Three index lists tie the ids to their rows. For the ids B, A, B the sorted places are 1, 0, 2;
// the distinct ids first come at places 1 and 0, in id order; and the slots are 0, 1, 0, so B's
// row is 0 and A's is 1.
PatientRegistry::DistinctSummaries PatientRegistry::lookUpSummaries(const std::vector<std::string>& patientIds) {
  DistinctSummaries out;
  out.slot.assign(patientIds.size(), 0);
  if (patientIds.empty()) return out;
  // The ids are looked up in the index's own order, which costs a third less
  // than the order they come in: sorted here, each once, and each row put at
  // the place its id first comes.
  std::vector<std::uint32_t> byId(patientIds.size());
  for (std::uint32_t i = 0; i < byId.size(); ++i) byId[i] = i;
  std::sort(byId.begin(), byId.end(), [&](std::uint32_t a, std::uint32_t b) {
    const int c = patientIds[a].compare(patientIds[b]);
    // Equal ids are ordered by place, so the first of each run is the earliest place of that id.
    // The loop below relies on this when it picks the firsts.
    return c != 0 ? c < 0 : a < b;
  });
  std::vector<std::uint32_t> firsts;  // in id order
  firsts.reserve(byId.size());
  std::vector<std::uint32_t> firstOf(patientIds.size());  // the first place of each place's id
  for (std::size_t k = 0; k < byId.size(); ++k) {
    if (k == 0 || patientIds[byId[k]] != patientIds[byId[k - 1]]) firsts.push_back(byId[k]);
    firstOf[byId[k]] = firsts.back();
  }
  for (std::uint32_t i = 0, n = 0; i < out.slot.size(); ++i) {
    // An id's first place is never after i, so its slot has already been set when a repeat copies
    // it.
    out.slot[i] = firstOf[i] == i ? n++ : out.slot[firstOf[i]];
  }
  // SQLite keeps the left table of a CROSS JOIN as the outer loop, so the rows are looked up in
  // the order of the JSON list. The key of json_each is the position in that list.
  Statement s = db_.prepare(std::string("SELECT ") + kSummaryColumns +
                            ", w.key FROM json_each(?) w CROSS JOIN patients p ON p.patient_id = w.value "
                            "WHERE p.registered_at <> ''");
  s.bind(1, jsonTexts(patientIds, firsts));
  // Sized in advance because rows arrive in id order but are stored by first appearance. An id
  // without a registered row leaves its place blank and its found flag false.
  out.rows.resize(firsts.size());
  out.found.assign(firsts.size(), false);
  while (s.step()) {
    // From the position in the sorted list to the id's first place, and from there to its row.
    // With B, A, B, key 0 is A, first at place 1, whose slot is row 1.
    const std::uint32_t at = out.slot[firsts[static_cast<std::size_t>(s.int64(kSummaryColumnCount))]];
    readSummaryInto(out.rows[at], s);
    out.found[at] = true;
  }
  return out;
}

// The registration test belongs to the join condition: in a WHERE it would drop the caller's rows
// whose patient is not registered here, instead of leaving their names NULL. INDEXED BY makes
// SQLite fail the prepare if it cannot use that index.
Statement PatientRegistry::prepareWithNames(std::string_view columns, std::string_view from,
                                            std::string_view patientIdColumn, std::string_view rest) {
  std::string sql = "SELECT ";
  sql.append(columns)
      .append(", patient_row.surname, patient_row.other_names, patient_row.hospital_number, "
              "patient_row.date_of_birth FROM ")
      .append(from)
      .append(" LEFT JOIN patients patient_row INDEXED BY ix_patients_listed ON patient_row.patient_id = ")
      .append(patientIdColumn)
      .append(" AND patient_row.registered_at <> '' ")
      .append(rest);
  return db_.prepare(sql);
}

// `first` equals the number of columns the caller selected itself: after three of them, the names
// are at 3 to 6.
std::optional<PatientNameColumns> PatientRegistry::namesAt(const Statement& s, int first) {
  // The surname is never NULL in a row, so a NULL one is no row.
  const std::string_view surname = s.textView(first);
  if (surname.data() == nullptr) return std::nullopt;
  return PatientNameColumns{surname, s.textView(first + 1), s.textView(first + 2), s.textView(first + 3)};
}

std::vector<PatientSummary> PatientRegistry::summariesOf(const std::vector<std::string>& patientIds) {
  DistinctSummaries found = lookUpSummaries(patientIds);
  // The ids not registered here leave no gap.
  std::size_t kept = 0;
  // Closes the gaps in place: with rows X, none, Z, the last moves to place 1 and two are kept.
  // The order of first appearance survives.
  for (std::size_t i = 0; i < found.rows.size(); ++i) {
    if (!found.found[i]) continue;
    if (kept != i) found.rows[kept] = std::move(found.rows[i]);
    ++kept;
  }
  found.rows.resize(kept);
  // A member of a local is not moved on return by itself; without the move the whole list would be
  // copied.
  return std::move(found.rows);
}

std::vector<std::optional<PatientSummary>> PatientRegistry::summariesAt(const std::vector<std::string>& patientIds) {
  DistinctSummaries found = lookUpSummaries(patientIds);
  // Each row moves to its id's last place and is copied to the others.
  std::vector<std::size_t> lastUse(found.rows.size(), 0);
  // Later places overwrite earlier ones, so for B, A, B the last uses are 2 for B and 1 for A.
  for (std::size_t i = 0; i < patientIds.size(); ++i) lastUse[found.slot[i]] = i;
  std::vector<std::optional<PatientSummary>> out(patientIds.size());
  for (std::size_t i = 0; i < patientIds.size(); ++i) {
    const std::uint32_t at = found.slot[i];
    if (!found.found[at]) continue;
    // Moving any earlier would leave an emptied summary for the id's later places to copy.
    if (lastUse[at] == i) {
      out[i].emplace(std::move(found.rows[at]));
    } else {
      out[i].emplace(found.rows[at]);
    }
  }
  return out;
}

std::map<std::string, std::string> birthDatesOf(EngineDatabase& db, const std::vector<std::string>& patientIds) {
  constexpr std::size_t kBirthDateChunk = 500;
  std::vector<std::string> ids = patientIds;
  std::sort(ids.begin(), ids.end());
  // unique drops only neighbours that are equal, hence the sort before it.
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  std::map<std::string, std::string> out;
  // 1,200 distinct ids are read in three queries, of 500, 500 and 200.
  for (std::size_t at = 0; at < ids.size(); at += kBirthDateChunk) {
    Json chunk = Json::array();
    for (std::size_t i = at; i < std::min(ids.size(), at + kBirthDateChunk); ++i) chunk.push_back(ids[i]);
    Statement s = db.prepare(
        "SELECT patient_id, date_of_birth FROM patients WHERE patient_id IN (SELECT value FROM json_each(?))");
    s.bind(1, dumpJson(chunk));
    while (s.step()) out.emplace(s.text(0), s.optText(1).value_or(""));
  }
  return out;
}

// The rows are all read and the statement is closed before the first form is parsed. Drafts saved
// at the same time are ordered by id, so the list keeps a fixed order.
std::vector<Draft> PatientRegistry::listDrafts() {
  std::vector<PatientDraft> rows;
  {
    Statement s = db_.prepare(std::string("SELECT ") + PatientDraft::kColumns +
                              " FROM patient_drafts ORDER BY saved_at DESC, draft_id DESC");
    while (s.step()) rows.push_back(PatientDraft::read(s));
  }
  std::vector<Draft> out;
  for (const PatientDraft& row : rows) out.push_back(draftOf(row));
  return out;
}

}  // namespace morvanta::registry
