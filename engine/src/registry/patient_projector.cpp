#include "registry/patient_projector.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <unordered_set>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

#include <sqlcipher/sqlite3.h>

#include "core/json.h"
#include "core/text.h"
#include "events/event_rows.h"
#include "registry/name_matching.h"
#include "registry/patient_rows.h"
#include "registry/patient_search_index.h"
#include "events/payload_readers.h"

namespace morvanta::inline registry {
namespace {

// --- Reading payloads ---

const Json* given(const Json& map, std::string_view key) {
  if (!map.is_object()) return nullptr;
  auto it = map.find(key);
  if (it == map.end() || it->is_null()) return nullptr;
  return &*it;
}

// A text as it is, any other value in its text form (a number in decimals),
// none when missing or null.
std::optional<std::string> textForm(const Json* value) {
  if (value == nullptr) return std::nullopt;
  if (value->is_string()) return value->get<std::string>();
  return dumpJson(*value);
}

std::optional<std::string> text(const Json& map, std::string_view key) { return textForm(given(map, key)); }

bool holdsTrue(const Json& map, std::string_view key) {
  const Json* v = given(map, key);
  return v != nullptr && v->is_boolean() && v->get<bool>();
}

// The value under the key, JSON null when it is missing.
const Json& valueAt(const Json& map, std::string_view key) {
  static const Json kNull = nullptr;
  if (!map.is_object()) return kNull;
  auto it = map.find(key);
  return it == map.end() ? kNull : *it;
}

bool has(const Json& map, std::string_view key) { return map.is_object() && map.contains(key); }

using payload::timeOf;

std::string patientIdOf(const EventEnvelope& e) { return text(e.payload(), "patient_id").value_or(e.aggregateId()); }

// --- Rows ---

// What a patient's earlier allergy or medication row holds that a new list
// keeps: its first time, and the clinical record's resolution or stop.
struct Earlier {
  std::string recordedAt;
  std::optional<std::string> closedAt, closedReason, clinicalUpdatedAt, clinicalEventId;
};

// The child rows as the steps below write them.
struct NextOfKinRow {
  std::string name, relationship, phone;
  std::optional<std::string> address;
  std::string updatedAt;
};
struct ConsentRow {
  bool treatmentRecords = false, communications = false, claimsSharing = false;
  std::string recordedAt;
};
// An allergy (substance, reaction, severity) or a medication (the drug).
struct ListRow {
  std::string key;
  std::optional<std::string> reaction;
  std::string severity;
  Earlier kept;  // its first time given
};
struct ConditionRow {
  std::string condition, recordedAt;
};

// A patient's child rows, held while a replay folds a patient of whom the
// tables hold no row: they are written once, at the end.
struct HeldLists {
  std::optional<NextOfKinRow> nextOfKin;
  std::vector<ConditionRow> conditions;
  std::vector<ListRow> allergies, medications;  // the registration's own
  std::optional<ConsentRow> consent;
};

// While a replay folds one patient's events, the patient's row is held here
// and written once when they are all applied: its events would otherwise
// read and write the wide row again each. Nothing else writes the row
// meanwhile, so it takes the rowid its first write would have given it.
struct HeldRow {
  std::optional<Patient> row;
  std::optional<HeldLists> lists;  // when the child rows are held too
};
thread_local HeldRow* held = nullptr;

HeldLists* heldLists() { return held != nullptr && held->lists ? &*held->lists : nullptr; }

std::optional<Patient> readRow(EngineDatabase& db, const std::string& id) {
  if (held != nullptr) return held->row;
  Statement s = db.prepare(std::string("SELECT ") + Patient::kColumns + " FROM patients WHERE patient_id = ?");
  s.bind(1, id);
  if (!s.step()) return std::nullopt;
  return Patient::read(s);
}

void writeRow(EngineDatabase& db, Patient row) {
  if (held != nullptr) held->row = std::move(row);
  else row.write(db);
}

// The row of a patient known only by id: what the placeholder insert below
// writes.
Patient placeholderOf(const std::string& id) {
  Patient placeholder;
  placeholder.patientId = id;
  placeholder.sex = "other";
  return placeholder;
}

// The placeholder of a patient whose registration has not been applied yet.
void ensureRow(EngineDatabase& db, const std::string& id, const std::string& at) {
  if (held != nullptr) {
    if (held->row) return;
    held->row = placeholderOf(id);
    held->row->updatedAt = at;
    return;
  }
  db.prepare(
        "INSERT INTO patients (patient_id, hospital_number, surname, other_names, surname_key, name_key, "
        "date_of_birth, dob_is_estimate, sex, address, phone, status, registered_at_device, registered_at, "
        "updated_at) VALUES (?, '', '', '', '', '', '', 0, 'other', '', '', 'active', '', '', ?) "
        "ON CONFLICT (patient_id) DO NOTHING")
      .bindAll(id, at)
      .run();
}

// Of the allergy and medication lists only the registration's own rows
// count: the clinical record's are not this projector's to weigh, and a
// replay meets them only after it.
bool empty(EngineDatabase& db, std::string_view table, const std::string& id) {
  if (const HeldLists* h = heldLists()) {
    if (table == "patient_next_of_kin") return !h->nextOfKin;
    if (table == "patient_conditions") return h->conditions.empty();
    if (table == "patient_allergies") return h->allergies.empty();
    if (table == "patient_medications") return h->medications.empty();
    return !h->consent;
  }
  const bool shared = table == "patient_allergies" || table == "patient_medications";
  // Table names come from this file, never from input.
  Statement s = db.prepare("SELECT 1 FROM " + std::string(table) + " WHERE patient_id = ?" +
                           (shared ? " AND source = 'registration'" : "") + " LIMIT 1");
  s.bind(1, id);
  return !s.step();
}

void setNames(Patient& row) {
  row.surnameKey = normaliseName(row.surname);
  row.nameKey = normaliseName(row.surname + " " + row.otherNames);
}

// The optional columns that registrations and updates fill from the key of
// the same name.
using OptionalColumn = std::optional<std::string> Patient::*;
struct NamedColumn {
  std::string_view key;
  OptionalColumn column;
};
const std::vector<NamedColumn>& optionalColumns() {
  static const std::vector<NamedColumn> kColumns = {
      {"marital_status", &Patient::maritalStatus},
      {"occupation", &Patient::occupation},
      {"nationality", &Patient::nationality},
      {"state_of_origin", &Patient::stateOfOrigin},
      {"lga", &Patient::lga},
      {"religion", &Patient::religion},
      {"preferred_language", &Patient::preferredLanguage},
      {"correspondence_address", &Patient::correspondenceAddress},
      {"phone_alternate", &Patient::phoneAlternate},
      {"email", &Patient::email},
      {"blood_group", &Patient::bloodGroup},
      {"genotype", &Patient::genotype},
      {"disability", &Patient::disability},
      {"nin", &Patient::nin},
      {"nhia_enrollee_number", &Patient::nhiaEnrolleeNumber},
      {"hmo_scheme_id", &Patient::hmoSchemeId},
      {"hmo_enrollee_number", &Patient::hmoEnrolleeNumber},
      {"previous_hospital_number", &Patient::previousHospitalNumber},
  };
  return kColumns;
}

// The required text columns and their keys; an update's null keeps them.
using RequiredColumn = std::string Patient::*;
struct RequiredText {
  std::string_view key;
  RequiredColumn column;
};
const std::vector<RequiredText>& requiredColumns() {
  static const std::vector<RequiredText> kColumns = {
      {"surname", &Patient::surname},
      {"other_names", &Patient::otherNames},
      {"date_of_birth", &Patient::dateOfBirth},
      {"residential_address", &Patient::address},
      {"phone", &Patient::phone},
  };
  return kColumns;
}

// --- Child tables ---

constexpr const char* kUpsertNextOfKin =
    "INSERT INTO patient_next_of_kin (patient_id, name, relationship, phone, address, updated_at) "
    "VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT (patient_id) DO UPDATE SET name = excluded.name, "
    "relationship = excluded.relationship, phone = excluded.phone, address = excluded.address, "
    "updated_at = excluded.updated_at";
constexpr const char* kInsertCondition =
    "INSERT INTO patient_conditions (patient_id, condition, recorded_at) VALUES (?, ?, ?)";
// A row the clinical record holds under the same substance or drug stays as
// it is, but for an ending's placeholder (no first time): that ending ends
// the registration's row, as it does where the registration came first.
constexpr const char* kUpsertAllergy =
    "INSERT INTO patient_allergies (patient_id, substance, reaction, severity, recorded_at, resolved_at, "
    "resolved_reason, clinical_updated_at, clinical_event_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?) "
    "ON CONFLICT (patient_id, substance) DO UPDATE SET reaction = excluded.reaction, "
    "severity = excluded.severity, recorded_at = excluded.recorded_at, allergy_id = NULL, "
    "source = 'registration' WHERE source = 'consultation' AND recorded_at = ''";
constexpr const char* kUpsertMedication =
    "INSERT INTO patient_medications (patient_id, medication, recorded_at, stopped_at, stop_reason, "
    "clinical_updated_at, clinical_event_id) VALUES (?, ?, ?, ?, ?, ?, ?) "
    "ON CONFLICT (patient_id, medication) DO UPDATE SET recorded_at = excluded.recorded_at, "
    "medication_id = NULL, dose = NULL, frequency = NULL, route = NULL, started_on = NULL, "
    "source = 'registration' WHERE source = 'consultation' AND recorded_at = ''";
constexpr const char* kUpsertConsent =
    "INSERT INTO patient_consents (patient_id, treatment_records, communications, claims_sharing, recorded_at) "
    "VALUES (?, ?, ?, ?, ?) ON CONFLICT (patient_id) DO UPDATE SET treatment_records = excluded.treatment_records, "
    "communications = excluded.communications, claims_sharing = excluded.claims_sharing, "
    "recorded_at = excluded.recorded_at";

// Each writes through a statement of its table's text above, which is reset
// after each row: one statement may serve many patients.
void writeNextOfKin(Statement& s, const std::string& id, const NextOfKinRow& r) {
  s.bindAll(id, r.name, r.relationship, r.phone, r.address, r.updatedAt).run();
  s.reset();
}
void writeConsent(Statement& s, const std::string& id, const ConsentRow& r) {
  s.bindAll(id, r.treatmentRecords, r.communications, r.claimsSharing, r.recordedAt).run();
  s.reset();
}
void writeConditions(Statement& s, const std::string& id, const std::vector<ConditionRow>& rows) {
  for (const ConditionRow& r : rows) {
    s.bindAll(id, r.condition, r.recordedAt).run();
    s.reset();
  }
}
void writeAllergies(Statement& s, const std::string& id, const std::vector<ListRow>& rows) {
  for (const ListRow& r : rows) {
    s.bindAll(id, r.key, r.reaction, r.severity, r.kept.recordedAt, r.kept.closedAt, r.kept.closedReason,
              r.kept.clinicalUpdatedAt, r.kept.clinicalEventId)
        .run();
    s.reset();
  }
}
void writeMedications(Statement& s, const std::string& id, const std::vector<ListRow>& rows) {
  for (const ListRow& r : rows) {
    s.bindAll(id, r.key, r.kept.recordedAt, r.kept.closedAt, r.kept.closedReason, r.kept.clinicalUpdatedAt,
              r.kept.clinicalEventId)
        .run();
    s.reset();
  }
}

void nextOfKin(EngineDatabase& db, const std::string& id, const Json& value, const std::string& at) {
  std::optional<NextOfKinRow> row;
  if (value.is_object()) {
    row = NextOfKinRow{text(value, "name").value_or(""), text(value, "relationship").value_or(""),
                       text(value, "phone").value_or(""), text(value, "address"), at};
  }
  if (HeldLists* h = heldLists()) h->nextOfKin = std::move(row);
  else if (row) {
    Statement s = db.prepare(kUpsertNextOfKin);
    writeNextOfKin(s, id, *row);
  }
  else db.prepare("DELETE FROM patient_next_of_kin WHERE patient_id = ?").bind(1, id).run();
}

// Every row of the patient, of either source, by its key; then the
// registration's own rows go, so that the list can be written again.
std::map<std::string, Earlier> clearRegistrationRows(EngineDatabase& db, std::string_view table,
                                                     std::string_view key, std::string_view closedAt,
                                                     std::string_view closedReason, const std::string& id) {
  // Names come from this file, never from input.
  const std::string from = " FROM " + std::string(table) + " WHERE patient_id = ?";
  std::map<std::string, Earlier> earlier;
  {
    Statement s = db.prepare("SELECT " + std::string(key) + ", recorded_at, " + std::string(closedAt) + ", " +
                             std::string(closedReason) + ", clinical_updated_at, clinical_event_id" + from);
    s.bind(1, id);
    while (s.step()) earlier[s.text(0)] = {s.text(1), s.optText(2), s.optText(3), s.optText(4), s.optText(5)};
  }
  db.prepare("DELETE" + from + " AND source = 'registration'").bind(1, id).run();
  return earlier;
}

// The same of held rows, which are the patient's only ones.
std::map<std::string, Earlier> earlierOf(const std::vector<ListRow>& rows) {
  std::map<std::string, Earlier> earlier;
  for (const ListRow& r : rows) earlier.emplace(r.key, r.kept);
  return earlier;
}

Earlier keptOr(const std::map<std::string, Earlier>& earlier, const std::string& key, const std::string& at) {
  auto it = earlier.find(key);
  Earlier kept = it != earlier.end() ? it->second : Earlier{at, {}, {}, {}, {}};
  if (kept.recordedAt.empty()) kept.recordedAt = at;
  return kept;
}

void allergies(EngineDatabase& db, const std::string& id, const Json& value, const std::string& at) {
  if (!value.is_array()) return;
  HeldLists* h = heldLists();
  const auto earlier = h != nullptr ? earlierOf(h->allergies)
                                    : clearRegistrationRows(db, "patient_allergies", "substance", "resolved_at",
                                                            "resolved_reason", id);
  std::vector<ListRow> rows;
  std::set<std::string> seen;
  for (const Json& item : value) {
    if (!item.is_object()) continue;
    std::optional<std::string> substance = text(item, "substance");
    if (!substance || substance->empty() || !seen.insert(*substance).second) continue;
    rows.push_back({*substance, text(item, "reaction"), text(item, "severity").value_or("mild"),
                    keptOr(earlier, *substance, at)});
  }
  if (h != nullptr) h->allergies = std::move(rows);
  else {
    Statement s = db.prepare(kUpsertAllergy);
    writeAllergies(s, id, rows);
  }
}

// Each element's text trimmed; empty ones and repeats dropped, in list order.
std::vector<std::string> items(const Json& value) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (const Json& element : value) {
    std::optional<std::string> t = textForm(element.is_null() ? nullptr : &element);
    if (!t) continue;
    std::string trimmed = trimWhiteSpace(*t);
    if (trimmed.empty() || !seen.insert(trimmed).second) continue;
    out.push_back(std::move(trimmed));
  }
  return out;
}

void conditions(EngineDatabase& db, const std::string& id, const Json& value, const std::string& at) {
  if (!value.is_array()) return;
  HeldLists* h = heldLists();
  std::map<std::string, std::string> earlier;
  if (h != nullptr) {
    for (const ConditionRow& r : h->conditions) earlier.emplace(r.condition, r.recordedAt);
  } else {
    Statement s = db.prepare("SELECT condition, recorded_at FROM patient_conditions WHERE patient_id = ?");
    s.bind(1, id);
    while (s.step()) earlier[s.text(0)] = s.text(1);
    s.reset();
    db.prepare("DELETE FROM patient_conditions WHERE patient_id = ?").bind(1, id).run();
  }
  std::vector<ConditionRow> rows;
  for (std::string& condition : items(value)) {
    auto before = earlier.find(condition);
    std::string recordedAt = before != earlier.end() ? before->second : at;
    rows.push_back({std::move(condition), std::move(recordedAt)});
  }
  if (h != nullptr) h->conditions = std::move(rows);
  else {
    Statement s = db.prepare(kInsertCondition);
    writeConditions(s, id, rows);
  }
}

void medications(EngineDatabase& db, const std::string& id, const Json& value, const std::string& at) {
  if (!value.is_array()) return;
  HeldLists* h = heldLists();
  const auto earlier = h != nullptr ? earlierOf(h->medications)
                                    : clearRegistrationRows(db, "patient_medications", "medication", "stopped_at",
                                                            "stop_reason", id);
  std::vector<ListRow> rows;
  for (std::string& medication : items(value)) {
    Earlier kept = keptOr(earlier, medication, at);
    rows.push_back({std::move(medication), std::nullopt, "", std::move(kept)});
  }
  if (h != nullptr) h->medications = std::move(rows);
  else {
    Statement s = db.prepare(kUpsertMedication);
    writeMedications(s, id, rows);
  }
}

void consent(EngineDatabase& db, const std::string& id, const Json& value, const std::string& at) {
  if (!value.is_object()) return;
  ConsentRow row{holdsTrue(value, "treatment_records"), holdsTrue(value, "communications"),
                 holdsTrue(value, "claims_sharing"), at};
  if (HeldLists* h = heldLists()) h->consent = std::move(row);
  else {
    Statement s = db.prepare(kUpsertConsent);
    writeConsent(s, id, row);
  }
}

// The statements of the child tables, held while the rows of many patients
// are written. They are not the cache's, which the writes of a patient whose
// rows are not held go on using meanwhile.
struct ListStatements {
  Statement nextOfKin, allergies, conditions, medications, consent;
  explicit ListStatements(EngineDatabase& db)
      : nextOfKin(db.prepareOnce(kUpsertNextOfKin)),
        allergies(db.prepareOnce(kUpsertAllergy)),
        conditions(db.prepareOnce(kInsertCondition)),
        medications(db.prepareOnce(kUpsertMedication)),
        consent(db.prepareOnce(kUpsertConsent)) {}
};

// The held child rows written.
void writeLists(ListStatements& s, const std::string& id, const HeldLists& lists) {
  if (lists.nextOfKin) writeNextOfKin(s.nextOfKin, id, *lists.nextOfKin);
  writeAllergies(s.allergies, id, lists.allergies);
  writeConditions(s.conditions, id, lists.conditions);
  writeMedications(s.medications, id, lists.medications);
  if (lists.consent) writeConsent(s.consent, id, *lists.consent);
}

// --- Events ---

void registered(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  const std::string id = patientIdOf(e);
  const std::string at = timeOf(e);
  const std::optional<Patient> before = readRow(db, id);
  const std::string device = text(p, "registered_at_device").value_or(e.deviceId());

  if (before && before->registered()) {
    // Two registrations of one id settle on the lower number everywhere.
    const std::string number = text(p, "hospital_number").value_or("");
    if (!number.empty() && number < before->hospitalNumber) {
      if (held != nullptr) {
        held->row->hospitalNumber = number;
        held->row->registeredAt = at;
        held->row->registeredAtDevice = device;
        return;
      }
      db.prepare("UPDATE patients SET hospital_number = ?, registered_at = ?, registered_at_device = ? "
                 "WHERE patient_id = ?")
          .bindAll(number, at, device, id)
          .run();
    }
    return;
  }

  Patient row = before.value_or(Patient{});
  row.patientId = id;
  auto keepOrTake = [&](std::string& column, std::string_view key) {
    if (column.empty()) column = text(p, key).value_or("");
  };
  keepOrTake(row.hospitalNumber, "hospital_number");
  for (const RequiredText& c : requiredColumns()) keepOrTake(row.*c.column, c.key);
  // A placeholder holds no date of birth of its own until an update gives
  // one, so until then its flag says nothing and the registration's counts.
  if (!before || before->dateOfBirth.empty()) row.dobIsEstimate = holdsTrue(p, "dob_is_estimate");
  if (!before || row.sex == "other") row.sex = text(p, "sex").value_or("other");
  for (const NamedColumn& c : optionalColumns()) {
    if (!(row.*c.column)) row.*c.column = text(p, c.key);
  }
  if (!row.photoBlob) row.photoBlob = text(p, "photo_blob");
  setNames(row);
  row.registeredAtDevice = device;
  row.registeredAt = at;
  row.updatedAt = before ? std::max(before->updatedAt, at) : at;
  writeRow(db, std::move(row));

  // What an event applied before the registration wrote wins.
  const bool fresh = !before;
  if (fresh || empty(db, "patient_next_of_kin", id)) nextOfKin(db, id, valueAt(p, "next_of_kin"), at);
  if (fresh || empty(db, "patient_allergies", id)) allergies(db, id, valueAt(p, "allergies"), at);
  if (fresh || empty(db, "patient_conditions", id)) conditions(db, id, valueAt(p, "chronic_conditions"), at);
  if (fresh || empty(db, "patient_medications", id)) medications(db, id, valueAt(p, "current_medications"), at);
  if (fresh || empty(db, "patient_consents", id)) consent(db, id, valueAt(p, "consent"), at);
}

void updated(EngineDatabase& db, const EventEnvelope& e) {
  const Json* changes = given(e.payload(), "changes");
  if (changes == nullptr || !changes->is_object()) return;
  const Json& c = *changes;
  const std::string id = patientIdOf(e);
  const std::string at = timeOf(e);
  ensureRow(db, id, at);
  Patient row = *readRow(db, id);

  row.updatedAt = at;
  for (const RequiredText& r : requiredColumns()) {
    if (has(c, r.key)) row.*r.column = text(c, r.key).value_or(row.*r.column);
  }
  if (has(c, "surname")) row.surnameKey = normaliseName(row.surname);
  if (has(c, "surname") || has(c, "other_names")) row.nameKey = normaliseName(row.surname + " " + row.otherNames);
  if (has(c, "dob_is_estimate")) row.dobIsEstimate = holdsTrue(c, "dob_is_estimate");
  if (has(c, "sex")) row.sex = text(c, "sex").value_or(row.sex);
  for (const NamedColumn& n : optionalColumns()) {
    if (has(c, n.key)) row.*n.column = text(c, n.key);
  }
  writeRow(db, std::move(row));

  if (has(c, "next_of_kin")) nextOfKin(db, id, valueAt(c, "next_of_kin"), at);
  if (has(c, "allergies")) allergies(db, id, valueAt(c, "allergies"), at);
  if (has(c, "chronic_conditions")) conditions(db, id, valueAt(c, "chronic_conditions"), at);
  if (has(c, "current_medications")) medications(db, id, valueAt(c, "current_medications"), at);
}

void photoSet(EngineDatabase& db, const EventEnvelope& e) {
  const std::string id = patientIdOf(e);
  const std::string at = timeOf(e);
  ensureRow(db, id, at);
  std::optional<std::string> photo = text(e.payload(), "photo_blob");
  if (!photo && !e.blobRefs().empty()) photo = e.blobRefs().front();
  if (held != nullptr) {
    held->row->photoBlob = photo;
    held->row->updatedAt = at;
    return;
  }
  db.prepare("UPDATE patients SET photo_blob = ?, updated_at = ? WHERE patient_id = ?").bindAll(photo, at, id).run();
}

void consentRecorded(EngineDatabase& db, const EventEnvelope& e) {
  const std::string id = patientIdOf(e);
  const std::string at = timeOf(e);
  // The placeholder tells the registration that follows that a consent is
  // already here, so its older one does not overwrite the patient's choice.
  ensureRow(db, id, at);
  consent(db, id, valueAt(e.payload(), "consent"), at);
}

void setStatus(EngineDatabase& db, const std::string& id, std::string_view status,
               const std::optional<std::string>& mergedInto, const std::string& at) {
  ensureRow(db, id, at);
  if (held != nullptr) {
    held->row->status = std::string(status);
    held->row->mergedInto = mergedInto;
    held->row->updatedAt = at;
    return;
  }
  db.prepare("UPDATE patients SET status = ?, merged_into = ?, updated_at = ? WHERE patient_id = ?")
      .bindAll(status, mergedInto, at, id)
      .run();
}

std::optional<std::string> mergedIdOf(const EventEnvelope& e) {
  const std::string survivor = text(e.payload(), "survivor_id").value_or(e.aggregateId());
  std::optional<std::string> id = text(e.payload(), "merged_id");
  if (id && *id == survivor) return std::nullopt;
  return id;
}

std::optional<std::string> restoredIdOf(const EventEnvelope& e) { return text(e.payload(), "restored_id"); }

void merged(EngineDatabase& db, const EventEnvelope& e) {
  const std::string survivor = text(e.payload(), "survivor_id").value_or(e.aggregateId());
  if (const std::optional<std::string> id = mergedIdOf(e)) setStatus(db, *id, "merged", survivor, timeOf(e));
}

void unmerged(EngineDatabase& db, const EventEnvelope& e) {
  if (const std::optional<std::string> id = restoredIdOf(e)) setStatus(db, *id, "active", std::nullopt, timeOf(e));
}

// The patient whose record the event changes; none when it names nobody.
std::optional<std::string> patientOf(const EventEnvelope& e) {
  const std::string& type = e.eventType();
  if (type == "patient.merged") return mergedIdOf(e);
  if (type == "patient.unmerged") return restoredIdOf(e);
  if (type == "patient.registered" || type == "patient.updated" || type == "patient.photo_set" ||
      type == "patient.consent_recorded") {
    return patientIdOf(e);
  }
  return std::nullopt;
}

// Every stored event that changes the patient's record, the one at hand
// among them, by time of record and then event id: the order in which they
// decide between each other on every device, whatever order they came in.
// The merges and undos of the log by the patient each names: read once for
// a whole replay.
using MergesByPatient = std::unordered_map<std::string, std::vector<EventEnvelope>>;

bool isMergeOrUndo(const EventEnvelope& e) {
  return e.eventType() == "patient.merged" || e.eventType() == "patient.unmerged";
}

MergesByPatient mergesByPatient(EngineDatabase& db) {
  MergesByPatient out;
  Statement s = db.prepare(std::string("SELECT ") + EventStoreRows::kColumns +
                           " FROM events WHERE event_type IN ('patient.merged', 'patient.unmerged')");
  while (s.step()) {
    EventEnvelope e = EventStoreRows::currentFromStatement(s);
    if (std::optional<std::string> id = patientOf(e)) out[*id].push_back(std::move(e));
  }
  return out;
}

// Whether the log's look-ups for the patient find the event: under the
// patient's aggregate, or as a merge or undo.
bool foundInLogFor(const EventEnvelope& e, const std::string& id) {
  return isMergeOrUndo(e) || (e.aggregateType() == "patient" && e.aggregateId() == id);
}

bool inRecordOrder(const EventEnvelope& a, const EventEnvelope& b) {
  return std::tie(a.timeOfRecord(), a.eventId()) < std::tie(b.timeOfRecord(), b.eventId());
}

// `atHand` joins what the log holds when given; `merges`, when given, stands
// for reading the log's merges and undos (a replay's, after the reset).
std::vector<EventEnvelope> eventsOf(EngineDatabase& db, const std::string& id, const EventEnvelope* atHand,
                                    const MergesByPatient* merges) {
  std::map<std::string, EventEnvelope> found;
  auto take = [&](Statement& s) {
    while (s.step()) {
      EventEnvelope e = EventStoreRows::currentFromStatement(s);
      if (patientOf(e) == id) found.emplace(e.eventId(), std::move(e));
    }
  };
  {
    Statement s = db.prepare(std::string("SELECT ") + EventStoreRows::kColumns +
                             " FROM events WHERE aggregate_type = 'patient' AND aggregate_id = ?");
    s.bind(1, id);
    take(s);
  }
  if (merges != nullptr) {
    if (auto it = merges->find(id); it != merges->end()) {
      for (const EventEnvelope& e : it->second) found.emplace(e.eventId(), e);
    }
  } else {
    // Merges and undos are kept under the survivor: few, found by their type.
    Statement s = db.prepare(std::string("SELECT ") + EventStoreRows::kColumns +
                             " FROM events WHERE event_type IN ('patient.merged', 'patient.unmerged')");
    take(s);
  }
  if (atHand != nullptr) found.insert_or_assign(atHand->eventId(), *atHand);
  std::vector<EventEnvelope> out;
  for (auto& [eventId, e] : found) out.push_back(std::move(e));
  std::stable_sort(out.begin(), out.end(), inRecordOrder);
  return out;
}

// What the clinical record decided on the registration's list rows, which
// the lists written again must keep. An ending's own placeholder counts too:
// a list may take it over.
struct ClinicalEnding {
  std::string key;
  std::optional<std::string> endedAt, reason, updatedAt, eventId;
};

std::vector<ClinicalEnding> endingsOf(EngineDatabase& db, std::string_view table, std::string_view key,
                                      std::string_view endedAt, std::string_view reason, const std::string& id) {
  // Names come from this file, never from input.
  Statement s = db.prepare("SELECT " + std::string(key) + ", " + std::string(endedAt) + ", " + std::string(reason) +
                           ", clinical_updated_at, clinical_event_id FROM " + std::string(table) +
                           " WHERE patient_id = ? AND clinical_event_id IS NOT NULL AND (source = 'registration' "
                           "OR (source = 'consultation' AND recorded_at = ''))");
  s.bind(1, id);
  std::vector<ClinicalEnding> out;
  while (s.step()) out.push_back({s.text(0), s.optText(1), s.optText(2), s.optText(3), s.optText(4)});
  return out;
}

// An ending stays on the list row it ended; when the list no longer holds
// the row, the row becomes what the ending alone makes of it, as where the
// ending is applied after the list.
void restoreEndings(EngineDatabase& db, std::string_view table, std::string_view key, std::string_view endedAt,
                    std::string_view reason, std::string_view placeholderColumns, std::string_view placeholderValues,
                    const std::string& id, const std::vector<ClinicalEnding>& endings) {
  // Names come from this file, never from input.
  const std::string t(table), k(key), ended(endedAt), why(reason);
  for (const ClinicalEnding& c : endings) {
    Statement held = db.prepare("SELECT 1 FROM " + t + " WHERE patient_id = ? AND " + k + " = ?");
    held.bindAll(id, c.key);
    if (held.step()) {
      db.prepare("UPDATE " + t + " SET " + ended + " = ?, " + why + " = ?, clinical_updated_at = ?, " +
                 "clinical_event_id = ? WHERE patient_id = ? AND " + k + " = ? AND source = 'registration'")
          .bindAll(c.endedAt, c.reason, c.updatedAt, c.eventId, id, c.key)
          .run();
      continue;
    }
    db.prepare("INSERT INTO " + t + " (patient_id, " + k + ", recorded_at, " + ended + ", " + why +
               ", source, clinical_updated_at, clinical_event_id" + std::string(placeholderColumns) +
               ") VALUES (?, ?, '', ?, ?, 'consultation', ?, ?" + std::string(placeholderValues) + ")")
        .bindAll(id, c.key, c.endedAt, c.reason, c.updatedAt, c.eventId)
        .run();
  }
}

void applyOne(EngineDatabase& db, const EventEnvelope& e) {
  const std::string& type = e.eventType();
  if (type == "patient.registered") registered(db, e);
  else if (type == "patient.updated") updated(db, e);
  else if (type == "patient.photo_set") photoSet(db, e);
  else if (type == "patient.consent_recorded") consentRecorded(db, e);
  else if (type == "patient.merged") merged(db, e);
  else if (type == "patient.unmerged") unmerged(db, e);
}

// The patient's record made again from all of its events, so that every
// device ends with the record their order gives. The row keeps its rowid,
// under which the search keeps its keys, which are put right once, at the
// end.
void refresh(EngineDatabase& db, const std::string& id, const EventEnvelope& atHand) {
  const std::optional<Patient> before = readRow(db, id);
  const std::vector<ClinicalEnding> allergyEndings =
      endingsOf(db, "patient_allergies", "substance", "resolved_at", "resolved_reason", id);
  const std::vector<ClinicalEnding> medicationEndings =
      endingsOf(db, "patient_medications", "medication", "stopped_at", "stop_reason", id);
  db.prepare("DELETE FROM patient_next_of_kin WHERE patient_id = ?").bind(1, id).run();
  db.prepare("DELETE FROM patient_conditions WHERE patient_id = ?").bind(1, id).run();
  db.prepare("DELETE FROM patient_consents WHERE patient_id = ?").bind(1, id).run();
  db.prepare("DELETE FROM patient_allergies WHERE patient_id = ? AND source = 'registration'").bind(1, id).run();
  db.prepare("DELETE FROM patient_medications WHERE patient_id = ? AND source = 'registration'").bind(1, id).run();
  if (before) placeholderOf(id).write(db);
  for (const EventEnvelope& e : eventsOf(db, id, &atHand, nullptr)) applyOne(db, e);
  restoreEndings(db, "patient_allergies", "substance", "resolved_at", "resolved_reason", ", severity", ", 'mild'", id,
                 allergyEndings);
  restoreEndings(db, "patient_medications", "medication", "stopped_at", "stop_reason", "", "", id, medicationEndings);
  reindexPatientForSearch(db, before, id);
}

// What a replay's fold writes beside the tables: the statements of the
// patients' upsert and of their child rows, held for all of them, and the
// search's keys, written once at the end.
struct ReplayWrites {
  Statement upsert;
  ListStatements lists;
  PatientSearchKeys keys;
};

// A patient's record made from its events after the reset, which left the
// patient no row, no ending and no rows of this projector's. The row is held
// until all of them are applied, and so are its child rows unless the
// clinical record's own rows of the patient are there to weigh.
void foldAfterReset(EngineDatabase& db, const std::string& id, const std::vector<EventEnvelope>& events,
                    bool holdLists, ReplayWrites& writes) {
  HeldRow row;
  if (holdLists) row.lists.emplace();
  held = &row;
  try {
    for (const EventEnvelope& e : events) applyOne(db, e);
  } catch (...) {
    held = nullptr;
    throw;
  }
  held = nullptr;
  if (row.row) {
    row.row->write(writes.upsert);
    // The row is new, so its write took a fresh rowid.
    writes.keys.add(sqlite3_last_insert_rowid(db.handle()), *row.row);
  }
  if (row.lists) writeLists(writes.lists, id, *row.lists);
}

// The fold at a replay's end finds the patients' rows by id alone, and the
// search reads none of these meanwhile.
constexpr std::string_view kReplayBuildsAfter[] = {
    "ix_patients_number",       "ix_patients_surname",         "ix_patients_phone",
    "ix_patients_dob",          "ix_patients_registered",      "ix_patients_status",
    "ix_patients_number_upper", "ix_patients_phone_alternate", "ix_patients_names"};

}  // namespace

// The patients a replay's events named, each once, in the order first named:
// the order in which a fold per event would have made their rows. With each,
// the events the log's look-ups find for it, kept as they pass while there
// are not too many, and the last event that named it when the look-ups would
// not find it.
struct PatientProjector::PutOff {
  struct Named {
    std::vector<EventEnvelope> listed;
    std::optional<EventEnvelope> lastUnlisted;
  };
  std::vector<std::string> order;
  std::unordered_map<std::string, Named> named;
  bool inHand = true;
  std::size_t kept = 0;
};

PatientProjector::PatientProjector() = default;
PatientProjector::PatientProjector(std::size_t eventsKeptAtMost) : eventsKeptAtMost_(eventsKeptAtMost) {}
PatientProjector::~PatientProjector() = default;

void PatientProjector::replayBegins(EngineDatabase& db) {
  putOff_ = std::make_unique<PutOff>();
  setAside_.drop(db, kReplayBuildsAfter);
}

void PatientProjector::replayEnds(EngineDatabase& db) {
  std::unique_ptr<PutOff> putOff = std::move(putOff_);
  if (!putOff) {
    setAside_.remake(db);
    return;
  }
  // All that the reset left of the lists is the clinical record's.
  std::unordered_set<std::string> withClinicalRows;
  {
    Statement s =
        db.prepare("SELECT patient_id FROM patient_allergies UNION SELECT patient_id FROM patient_medications");
    while (s.step()) withClinicalRows.insert(s.text(0));
  }
  std::optional<MergesByPatient> merges;
  if (!putOff->inHand) merges = mergesByPatient(db);
  ReplayWrites writes{db.prepare(Patient::upsertSql()), ListStatements(db), {}};
  for (const std::string& id : putOff->order) {
    PutOff::Named& named = putOff->named.at(id);
    std::vector<EventEnvelope> events;
    if (merges) {
      events = eventsOf(db, id, named.lastUnlisted ? &*named.lastUnlisted : nullptr, &*merges);
    } else {
      events = std::move(named.listed);
      if (named.lastUnlisted) events.push_back(std::move(*named.lastUnlisted));
      // The walk goes by time of record, so they are mostly in order already.
      if (!std::is_sorted(events.begin(), events.end(), inRecordOrder)) {
        std::stable_sort(events.begin(), events.end(), inRecordOrder);
      }
    }
    foldAfterReset(db, id, events, !withClinicalRows.contains(id), writes);
    named = {};
  }
  writes.keys.write(db);
  setAside_.remake(db);
}

void PatientProjector::reset(EngineDatabase& db) {
  putOff_.reset();
  setAside_.forget();
  db.exec(
      "DELETE FROM patients; DELETE FROM patient_next_of_kin; DELETE FROM patient_conditions; "
      "DELETE FROM patient_consents; DELETE FROM patient_allergies WHERE source = 'registration'; "
      "DELETE FROM patient_medications WHERE source = 'registration'");
  clearPatientSearch(db);
}

void PatientProjector::apply(EngineDatabase& db, const EventEnvelope& envelope) {
  if (putOff_) {
    take(db, EventEnvelope(envelope));
    return;
  }
  if (const std::optional<std::string> id = patientOf(envelope)) refresh(db, *id, envelope);
}

void PatientProjector::take(EngineDatabase& db, EventEnvelope&& envelope) {
  if (!putOff_) {
    apply(db, envelope);
    return;
  }
  const std::optional<std::string> id = patientOf(envelope);
  if (!id) return;
  auto [it, first] = putOff_->named.try_emplace(*id);
  if (first) putOff_->order.push_back(*id);
  PutOff::Named& named = it->second;
  if (!foundInLogFor(envelope, *id)) {
    named.lastUnlisted = std::move(envelope);
    return;
  }
  named.lastUnlisted.reset();
  if (!putOff_->inHand) return;
  // Past the bound the fold reads each patient's events back from the log.
  if (++putOff_->kept > eventsKeptAtMost_) {
    putOff_->inHand = false;
    for (auto& [patient, other] : putOff_->named) other.listed = {};
    return;
  }
  named.listed.push_back(std::move(envelope));
}

}  // namespace morvanta::registry
