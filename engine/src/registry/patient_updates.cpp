// Corrections of a registered patient, and merging a duplicate into the
// record that survives (and undoing it).
#include <array>
#include <string_view>

#include "core/errors.h"
#include "core/json.h"
#include "core/text.h"
#include "crypto/canonical_json.h"
#include "registry/patient_registry.h"
#include "registry/registration_form.h"

namespace morvanta::inline registry {
namespace {

// The keys update will not let a change leave blank. For these a blank stays an empty text instead
// of turning into null, and the check near the end of update refuses both.
constexpr std::array<std::string_view, 4> kRequired = {"surname", "other_names", "residential_address", "phone"};

bool isRequired(std::string_view key) {
  for (std::string_view r : kRequired) {
    if (r == key) return true;
  }
  return false;
}

// A value written as text: a text as it is, anything else in its JSON form;
// none when missing or null.
std::optional<std::string> asText(const Json& map, std::string_view key) {
  auto it = map.find(key);
  if (it == map.end() || it->is_null()) return std::nullopt;
  if (it->is_string()) return it->get<std::string>();
  return dumpJson(*it);
}

// The next of kin as the record keeps it; refused when its phone does not
// normalise.
Json rebuiltNextOfKin(const Json& given) {
  // asText lets a phone held as a JSON number be read like a typed one.
  const std::optional<std::string> phone = normalisePhone(asText(given, "phone"));
  if (!phone) {
    throw RegistryRefused("Enter a Nigerian phone number for the next of kin.",
                          {{"next_of_kin.phone", "Enter a Nigerian phone number."}});
  }
  // Only these four keys are carried over, the same four asPayload writes, so an extra key in the
  // given map can neither be stored nor count as a change. A missing name or relationship becomes
  // an empty text and is not refused here.
  Json kin = Json::object();
  kin["name"] = trimWhiteSpace(asText(given, "name").value_or(""));
  kin["relationship"] = trimWhiteSpace(asText(given, "relationship").value_or(""));
  kin["phone"] = *phone;
  kin["address"] = textOrNull(trimmedOrNone(asText(given, "address")));
  return kin;
}

// Gives two JSON values one comparable spelling; update compares the current and the given value
// through it.
std::string canonicalText(const Json& value) {
  const Bytes bytes = CanonicalJson::encode(value);
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace

// Lays the stored record out under the keys a registration payload uses, so that update can
// compare field by field. It also decides what may be corrected: update refuses a key that is not
// here, which keeps the patient id and the hospital number out of its reach. A new correctable
// field must be added here first.
Json PatientRegistry::asPayload(const PatientRecord& record) {
  const Patient& p = record.patient;
  Json out = Json::object();
  out["surname"] = p.surname;
  out["other_names"] = p.otherNames;
  out["date_of_birth"] = p.dateOfBirth;
  // The row keeps a date and the estimate flag but no age, so this is null for every record, and a
  // number given for it counts as a change.
  out["estimated_age"] = nullptr;
  out["dob_is_estimate"] = p.dobIsEstimate;
  out["sex"] = p.sex;
  out["marital_status"] = textOrNull(p.maritalStatus);
  out["occupation"] = textOrNull(p.occupation);
  out["nationality"] = textOrNull(p.nationality);
  out["state_of_origin"] = textOrNull(p.stateOfOrigin);
  out["lga"] = textOrNull(p.lga);
  out["religion"] = textOrNull(p.religion);
  out["preferred_language"] = textOrNull(p.preferredLanguage);
  out["residential_address"] = p.address;
  out["correspondence_address"] = textOrNull(p.correspondenceAddress);
  out["phone"] = p.phone;
  out["phone_alternate"] = textOrNull(p.phoneAlternate);
  out["email"] = textOrNull(p.email);
  out["blood_group"] = textOrNull(p.bloodGroup);
  out["genotype"] = textOrNull(p.genotype);
  Json allergies = Json::array();
  for (const PatientAllergy& a : record.allergies) {
    Json item = Json::object();
    item["substance"] = a.substance;
    item["reaction"] = textOrNull(a.reaction);
    item["severity"] = a.severity;
    allergies.push_back(std::move(item));
  }
  out["allergies"] = std::move(allergies);
  Json conditions = Json::array();
  for (const PatientCondition& c : record.conditions) conditions.push_back(c.condition);
  out["chronic_conditions"] = std::move(conditions);
  Json medications = Json::array();
  for (const PatientMedication& m : record.medications) medications.push_back(m.medication);
  out["current_medications"] = std::move(medications);
  out["disability"] = textOrNull(p.disability);
  out["nin"] = textOrNull(p.nin);
  out["nhia_enrollee_number"] = textOrNull(p.nhiaEnrolleeNumber);
  out["hmo_scheme_id"] = textOrNull(p.hmoSchemeId);
  out["hmo_enrollee_number"] = textOrNull(p.hmoEnrolleeNumber);
  out["previous_hospital_number"] = textOrNull(p.previousHospitalNumber);
  if (record.nextOfKin) {
    Json kin = Json::object();
    kin["name"] = record.nextOfKin->name;
    kin["relationship"] = record.nextOfKin->relationship;
    kin["phone"] = record.nextOfKin->phone;
    kin["address"] = textOrNull(record.nextOfKin->address);
    out["next_of_kin"] = std::move(kin);
  } else {
    // The key is written even without a next of kin; otherwise update would take "next_of_kin" for
    // an unknown field.
    out["next_of_kin"] = nullptr;
  }
  return out;
}

// Brings each given value to its stored form, keeps those that differ from the record, and appends
// one event holding just these. Gives none, and writes nothing, when nothing differs. Any refusal
// is thrown before the append, so a set of changes is taken whole or not at all.
std::optional<EventEnvelope> PatientRegistry::update(const std::string& patientId, const Json& changes,
                                                     const Actor& actor, const std::optional<std::string>& reason) {
  const std::optional<PatientRecord> record = get(patientId);
  if (!record) throw RegistryRefused("That patient is not on this device.");
  const Json current = asPayload(*record);

  Json changed = Json::object();
  if (changes.is_object()) {
    for (const auto& [key, given] : changes.items()) {
      Json value = given;
      if (value.is_string()) {
        std::string trimmed = trimWhiteSpace(value.get<std::string>());
        // A blank optional field becomes null, which is how asPayload shows an unset one, so
        // blanking an empty field is no change.
        value = trimmed.empty() && !isRequired(key) ? Json(nullptr) : Json(std::move(trimmed));
      }
      // Normalised before the comparison: "0803 123 4567" against a stored "+2348031234567" is no
      // change. An empty text is let through, for the required check below to refuse if the field
      // is "phone".
      if ((key == "phone" || key == "phone_alternate") && value.is_string() && !value.get<std::string>().empty()) {
        const std::optional<std::string> phone = normalisePhone(value.get<std::string>());
        if (!phone) {
          throw RegistryRefused("Enter a Nigerian phone number, for example 0803 123 4567.",
                                {{key, "Enter a Nigerian phone number."}});
        }
        value = *phone;
      }
      if (key == "next_of_kin" && value.is_object()) value = rebuiltNextOfKin(value);
      auto now = current.find(key);
      if (now == current.end()) throw RegistryRefused("\"" + key + "\" is not a field of the patient record.");
      // Canonical texts, so that a map's key order is never a change.
      if (canonicalText(*now) != canonicalText(value)) changed[key] = std::move(value);
    }
  }
  // Also reached when the changes are not a map at all, which counts as nothing to change.
  if (changed.empty()) return std::nullopt;

  // A stored date left as it was is never judged; a blank clears it.
  if (auto dob = changed.find("date_of_birth"); dob != changed.end() && dob->is_string()) {
    if (std::optional<std::string> problem = dateOfBirthProblem(dob->get<std::string>(), now_(), utcOffsetMinutes_)) {
      throw RegistryRefused(*problem, {{"date_of_birth", *problem}});
    }
  }

  // Looks at changed fields only, so a record that already holds a blank address can still have
  // its surname corrected.
  for (std::string_view key : kRequired) {
    auto it = changed.find(key);
    if (it == changed.end()) continue;
    // Null comes from a JSON null in the changes, the empty text from a blank that was typed.
    if (it->is_null() || (it->is_string() && it->get<std::string>().empty())) {
      throw RegistryRefused(std::string(key) + " cannot be blank.", {{std::string(key), "This field is required."}});
    }
  }

  NewEvent event;
  event.eventType = "patient.updated";
  event.aggregateType = "patient";
  event.aggregateId = patientId;
  event.payload["patient_id"] = patientId;
  event.payload["changes"] = std::move(changed);
  event.payload["reason"] = textOrNull(trimmedOrNone(reason));
  return events().append({event}, actor).front();
}

// Checks that both records are here and neither is merged already, then appends one event under
// the survivor's id. The event carries the evidence for the match as the two rows stand at this
// moment.
EventEnvelope PatientRegistry::merge(const Actor& actor, const std::string& mergedId, const std::string& reason,
                                     const std::string& survivorId) {
  if (mergedId == survivorId) throw RegistryRefused("A record cannot be merged into itself.");
  if (isBlank(reason)) throw RegistryRefused("Give a reason for the merge.", {{"reason", "Give a reason."}});
  const std::optional<Patient> survivor = row(survivorId);
  const std::optional<Patient> merged = row(mergedId);
  // Must come before the status checks, which read through both optionals.
  if (!survivor || !merged) throw RegistryRefused("Both records must be on this device before they can be merged.");
  // Refusing a merged survivor keeps merges from forming a chain, where one record points to
  // another that itself points on.
  if (survivor->status == "merged") {
    throw RegistryRefused(survivor->hospitalNumber +
                          " has itself been merged into another record; merge into that one instead.");
  }
  if (merged->status == "merged") {
    throw RegistryRefused(merged->hospitalNumber + " is already merged into another record.");
  }

  const MatchEvidence evidence =
      matchEvidence(MatchRecordA{survivor->surname, survivor->otherNames, survivor->phone, survivor->dateOfBirth},
                    MatchRecordB{merged->surname, merged->otherNames, merged->phone, merged->phoneAlternate,
                                 merged->dateOfBirth});

  // A merge again after an undo is a new merge: its key names the undo, so
  // it does not collide with the first merge, while a second click still
  // writes once. The key names this device too, as the ledger's do: two
  // devices that merge the same pair apart write two merges, and every
  // device must be able to hold both (a key is unique in every log, and one
  // that held only its own would leave a gap in the other's numbers).
  std::string key = "patient.merged:" + survivorId + ":" + mergedId;
  std::optional<std::string> lastUndo;
  // Undos are found under the survivor because unmerge files its event there. The loop overwrites,
  // so the last matching undo listed is the one that counts.
  for (const EventEnvelope& e : events().byAggregate("patient", survivorId)) {
    if (e.eventType() == "patient.unmerged" && asText(e.payload(), "restored_id") == mergedId) {
      lastUndo = e.eventId();
    }
  }
  if (lastUndo) key += ":" + *lastUndo;
  // For survivor S, merged M and device D the key is "patient.merged:S:M:D"; after an undo with
  // event id U it is "patient.merged:S:M:U:D".
  key += ":" + deviceId_;

  NewEvent event;
  event.eventType = "patient.merged";
  event.aggregateType = "patient";
  event.aggregateId = survivorId;
  event.payload["survivor_id"] = survivorId;
  event.payload["merged_id"] = mergedId;
  event.payload["evidence"] = evidence.toJson();
  event.payload["reason"] = trimWhiteSpace(reason);
  event.idempotencyKey = std::move(key);
  return events().append({event}, actor).front();
}

// Appends the undo under the survivor's id, where merge looks for it when it builds the key of a
// later merge.
EventEnvelope PatientRegistry::unmerge(const Actor& actor, const std::string& reason, const std::string& restoredId,
                                       const std::string& survivorId) {
  if (isBlank(reason)) throw RegistryRefused("Give a reason for undoing the merge.", {{"reason", "Give a reason."}});
  const std::optional<Patient> restored = row(restoredId);
  if (!restored) throw RegistryRefused("That record is not on this device.");
  // The pair must match: a record merged into another survivor is refused here, not only one that
  // is not merged.
  if (restored->status != "merged" || restored->mergedInto != survivorId) {
    throw RegistryRefused(restored->hospitalNumber + " is not merged into that record.");
  }
  // Links the undo to the merge it reverses. After several merges of the same pair the last one
  // listed is taken; if none is found the event is still written, without a cause.
  std::optional<std::string> cause;
  for (const EventEnvelope& e : events().byAggregate("patient", survivorId)) {
    if (e.eventType() == "patient.merged" && asText(e.payload(), "merged_id") == restoredId) cause = e.eventId();
  }

  NewEvent event;
  event.eventType = "patient.unmerged";
  event.aggregateType = "patient";
  event.aggregateId = survivorId;
  event.payload["survivor_id"] = survivorId;
  event.payload["restored_id"] = restoredId;
  event.payload["reason"] = trimWhiteSpace(reason);
  event.causationId = cause;
  return events().append({event}, actor).front();
}

}  // namespace morvanta::registry
