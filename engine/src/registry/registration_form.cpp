/*
 * Holds the rules of the registration form: reading and writing a draft, checking it, and building
 * the payload of the registration. fromJson and toJson keep what was typed, so a half-filled draft
 * survives a round trip, and copyWith gives an edited copy. validate gathers a message for every
 * field that fails, and toPayload then trims and normalises. toPayload does not check anything
 * itself, so validate has to have passed first for the payload to be complete.
 */
#include "registry/registration_form.h"

#include <array>
#include <cstdio>
#include <ctime>
#include <string_view>

#include "core/errors.h"
#include "core/json.h"
#include "core/text.h"
#include "registry/patient_text.h"

namespace morvanta::inline registry {
namespace {

// These lists are what validate accepts. toPayload writes the chosen values untrimmed and
// unchanged, so the words here are also the words that get stored.
constexpr std::array<std::string_view, 3> kSexes{"male", "female", "other"};
constexpr std::array<std::string_view, 5> kMaritalStatuses{"single", "married", "divorced", "widowed", "separated"};
constexpr std::array<std::string_view, 8> kBloodGroups{"A+", "A-", "B+", "B-", "AB+", "AB-", "O+", "O-"};
constexpr std::array<std::string_view, 6> kGenotypes{"AA", "AS", "SS", "AC", "SC", "CC"};
constexpr std::array<std::string_view, 3> kSeverities{"mild", "moderate", "severe"};

template <std::size_t N>
bool oneOf(const std::array<std::string_view, N>& words, std::string_view value) {
  for (std::string_view w : words) {
    if (w == value) return true;
  }
  return false;
}

// The vocabularies are matched exactly, as held: "Male" is not "male".
template <std::size_t N>
bool givenAndNotOneOf(const std::array<std::string_view, N>& words, const std::optional<std::string>& value) {
  // None passes, since these fields are optional, but an empty text is a given value that is in no
  // list and so is refused.
  return value && !oneOf(words, *value);
}

bool blank(const std::optional<std::string>& text) { return !text || isBlank(*text); }

// Neither the at sign nor white space, one or more; an at sign; the same; a
// full stop; the same.
bool looksLikeEmail(std::string_view text) {
  // The byte position of the one at sign, npos until it is met; a second one ends the check.
  std::size_t at = std::string_view::npos;
  for (std::size_t pos = 0; pos < text.size();) {
    // Walks by code point, not by byte, so that white space written in several UTF-8 bytes is
    // noticed too.
    const DecodedCodePoint d = decodeUtf8At(text, pos);
    if (isWhiteSpace(d.codePoint) || d.codePoint == U'\uFEFF') return false;
    if (d.codePoint == '@') {
      if (at != std::string_view::npos) return false;
      at = pos;
    }
    pos += d.length;
  }
  if (at == std::string_view::npos || at == 0) return false;
  const std::string_view domain = text.substr(at + 1);
  // The shortest domain that can pass is "b.c". The search below starts at 1, which skips a
  // leading full stop: ".com" is refused, and so is "bc." because its stop is the last byte.
  if (domain.size() < 3) return false;
  // A full stop with something on either side of it.
  return domain.find('.', 1) != std::string_view::npos && domain.find('.', 1) < domain.size() - 1;
}

bool elevenDigits(std::string_view text) {
  if (text.size() != 11) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The workstation's local calendar day of an instant.
std::chrono::year_month_day localDay(Instant now) {
  // Rounds down, so that an instant before 1970 with a fraction of a second does not slip into the
  // next second.
  const std::time_t seconds =
      static_cast<std::time_t>(std::chrono::floor<std::chrono::seconds>(now).time_since_epoch().count());
  std::tm local{};
  // Fills the caller's own struct, where localtime would share one between threads. Its year
  // counts from 1900 and its month from 0, hence the additions below.
  localtime_r(&seconds, &local);
  return std::chrono::year_month_day{std::chrono::year(local.tm_year + 1900),
                                     std::chrono::month(static_cast<unsigned>(local.tm_mon + 1)),
                                     std::chrono::day(static_cast<unsigned>(local.tm_mday))};
}

Json trimmedOrNull(const std::optional<std::string>& text) { return textOrNull(trimmedOrNone(text)); }

// Blank entries are left out rather than written as null, so an entry's place in the payload can
// differ from its place in the form.
Json trimmedList(const std::vector<std::string>& entries) {
  Json list = Json::array();
  for (const std::string& e : entries) {
    std::string t = trimWhiteSpace(e);
    if (!t.empty()) list.push_back(std::move(t));
  }
  return list;
}

// Used when a draft has the wrong shape, as opposed to a field a person filled in wrongly, which
// validate reports. Because it never returns, callers may use the value after it without a further
// test.
[[noreturn]] void wrongKind(std::string_view key, std::string_view expected) {
  throw TypeError("The draft does not read as a registration form: \"" + std::string(key) + "\" is not " +
                  std::string(expected) + ".");
}

// A number 5 becomes "5", and a text stays without quotes.
std::string writtenAsText(const Json& value) { return value.is_string() ? value.get<std::string>() : dumpJson(value); }

// Missing or null gives an empty text; any other value is written as text.
std::string textOrEmpty(const Json& map, std::string_view key) {
  const Json* v = memberAt(map, key);
  return v ? writtenAsText(*v) : std::string();
}

// Stricter than textOrEmpty: a number under "email" is refused here, while one under "surname" is
// turned into text. Keeping none apart from an empty text lets toJson give back the same draft.
std::optional<std::string> textOrNone(const Json& map, std::string_view key) {
  const Json* v = memberAt(map, key);
  if (!v) return std::nullopt;
  if (!v->is_string()) wrongKind(key, "a text");
  return v->get<std::string>();
}

// Null means the list is missing or null, which callers treat as empty; otherwise the value is
// known to be an array.
const Json* listOrNone(const Json& map, std::string_view key) {
  const Json* v = memberAt(map, key);
  if (v && !v->is_array()) wrongKind(key, "a list");
  return v;
}

std::vector<std::string> textList(const Json& map, std::string_view key) {
  std::vector<std::string> out;
  if (const Json* list = listOrNone(map, key)) {
    for (const Json& e : *list) out.push_back(writtenAsText(e));
  }
  return out;
}

void requireMap(const Json& map, std::string_view what) {
  if (!map.is_object()) wrongKind(what, "a map");
}

// None leaves the field alone. T is deduced from both arguments, so for an optional field the
// change is an optional of an optional: the outer one says whether to change, and an inner none
// clears the field.
template <class T>
void change(T& field, const std::optional<T>& argument) {
  if (argument) field = *argument;
}

}  // namespace

// Keeps one message per key. A second message replaces the first but keeps its place, so entries
// stay in the order their keys were first set.
void FieldMessages::set(const std::string& key, const std::string& message) {
  for (auto& [k, m] : entries_) {
    if (k == key) {
      m = message;
      return;
    }
  }
  entries_.emplace_back(key, message);
}

std::optional<std::string> FieldMessages::find(const std::string& key) const {
  for (const auto& [k, m] : entries_) {
    if (k == key) return m;
  }
  return std::nullopt;
}

Json Allergy::toJson() const {
  return Json{{"substance", substance}, {"reaction", textOrNull(reaction)}, {"severity", severity}};
}

Allergy Allergy::fromJson(const Json& map) {
  requireMap(map, "allergies");
  Allergy a;
  a.substance = textOrEmpty(map, "substance");
  a.reaction = textOrNone(map, "reaction");
  // Without a severity in the draft, the one a new Allergy starts with stays.
  if (const Json* s = memberAt(map, "severity")) a.severity = writtenAsText(*s);
  return a;
}

Json NextOfKin::toJson() const {
  return Json{{"name", name}, {"relationship", relationship}, {"phone", phone}, {"address", textOrNull(address)}};
}

// The phone is taken as typed; validate judges it and toPayload normalises it.
NextOfKin NextOfKin::fromJson(const Json& map) {
  requireMap(map, "next_of_kin");
  return NextOfKin{textOrEmpty(map, "name"), textOrEmpty(map, "relationship"), textOrEmpty(map, "phone"),
                   textOrNone(map, "address")};
}

Json ConsentFlags::toJson() const {
  // Consent to treatment records is written as true whatever the form holds, and fromJson does not
  // read it back.
  return Json{{"treatment_records", true}, {"communications", communications}, {"claims_sharing", claimsSharing}};
}

// Never throws, unlike the other readers. Only a JSON true switches a consent on: a missing key, a
// 1 or the text "true" leaves it off, so an odd draft cannot grant one.
ConsentFlags ConsentFlags::fromJson(const Json& map) {
  if (!map.is_object()) return {};
  const auto on = [&](std::string_view key) {
    const auto it = map.find(key);
    return it != map.end() && it->is_boolean() && it->get<bool>();
  };
  return ConsentFlags{on("communications"), on("claims_sharing")};
}

// Gives the message to show, or none when the date is acceptable. Both validate and
// PatientRegistry::update use it, so a correction is held to the same rule as a registration.
std::optional<std::string> dateOfBirthProblem(std::string_view text, Instant now,
                                              std::optional<int> facilityOffsetMinutes) {
  // The date must name a real day: "2026-02-30" is refused like "1990-1-5".
  const auto day = readDay(trimWhiteSpaceView(text));
  if (!day) return "Enter the date of birth as day, month and year.";
  // The later of the two local days decides. With the workstation on UTC and the facility 60
  // minutes ahead, at 23:30 UTC on 1 March the facility already has 2 March, so a birth dated 2
  // March is accepted.
  if (*day > localDay(now)) {
    // A birth on the facility's day is no future birth on a workstation
    // whose zone lags the facility's.
    const bool facilityDayAllows =
        facilityOffsetMinutes &&
        std::chrono::sys_days(*day) <=
            std::chrono::floor<std::chrono::days>(now + std::chrono::minutes(*facilityOffsetMinutes));
    if (!facilityDayAllows) return "The date of birth cannot be in the future.";
  }
  return std::nullopt;
}

// Goes through all the fields instead of stopping at the first failure, so the form can mark them
// together. The keys are the payload's own, with a dot and a row number or name for the nested
// ones.
FieldMessages RegistrationForm::validate(Instant now, std::optional<int> facilityOffsetMinutes) const {
  FieldMessages m;
  if (isBlank(surname)) m.set("surname", "Enter the surname.");
  if (isBlank(otherNames)) m.set("other_names", "Enter the other names.");
  // A typed date takes precedence: when there is one, the estimated age is not looked at, just as
  // dobIsEstimate and effectiveDateOfBirth ignore it. The age counts only when the date is blank,
  // and 0 and 150 are both allowed.
  if (!blank(dateOfBirth)) {
    if (std::optional<std::string> problem = dateOfBirthProblem(*dateOfBirth, now, facilityOffsetMinutes)) m.set("date_of_birth", *problem);
  } else if (!estimatedAge) {
    m.set("date_of_birth", "Enter the date of birth, or an estimated age.");
  } else if (*estimatedAge < 0 || *estimatedAge > 150) {
    m.set("estimated_age", "Enter an age between 0 and 150.");
  }
  if (!sex || !oneOf(kSexes, *sex)) m.set("sex", "Choose the sex.");
  if (givenAndNotOneOf(kMaritalStatuses, maritalStatus)) m.set("marital_status", "Choose a marital status from the list.");
  if (isBlank(residentialAddress)) m.set("residential_address", "Enter the residential address.");
  if (!normalisePhone(phone)) m.set("phone", "Enter a Nigerian phone number, for example 0803 123 4567.");
  // Blank is fine here, but a text that is there and does not normalise is refused; toPayload
  // would otherwise turn it into none and lose what was typed.
  if (!blank(phoneAlternate) && !normalisePhone(phoneAlternate)) {
    m.set("phone_alternate", "Enter a Nigerian phone number, or leave it blank.");
  }
  if (!blank(email) && !looksLikeEmail(trimWhiteSpaceView(*email))) {
    m.set("email", "Enter an email address like amina.bello@example.com, or leave it blank.");
  }
  if (givenAndNotOneOf(kBloodGroups, bloodGroup)) m.set("blood_group", "Choose a blood group from the list.");
  if (givenAndNotOneOf(kGenotypes, genotype)) m.set("genotype", "Choose a genotype from the list.");
  for (std::size_t i = 0; i < allergies.size(); ++i) {
    // Rows are numbered from 0, so the first is "allergies.0". Both checks write under that one
    // key, so a row that fails both shows the severity message.
    const std::string key = "allergies." + std::to_string(i);
    if (isBlank(allergies[i].substance)) m.set(key, "Name the substance, or remove the row.");
    if (!oneOf(kSeverities, allergies[i].severity)) m.set(key, "Choose a severity.");
  }
  if (!blank(nin) && !elevenDigits(trimWhiteSpaceView(*nin))) m.set("nin", "A NIN is 11 digits.");
  // The next of kin as a whole is optional, but once given it needs a name, a relationship and a
  // phone. The address is not checked.
  if (nextOfKin) {
    if (isBlank(nextOfKin->name)) m.set("next_of_kin.name", "Enter the next of kin's name.");
    if (isBlank(nextOfKin->relationship)) m.set("next_of_kin.relationship", "Enter the relationship.");
    if (!normalisePhone(nextOfKin->phone)) {
      m.set("next_of_kin.phone", "Enter a Nigerian phone number for the next of kin.");
    }
  }
  return m;
}

// True also means that estimatedAge holds a value, which toPayload relies on when it reads the
// age.
bool RegistrationForm::dobIsEstimate() const { return blank(dateOfBirth) && estimatedAge.has_value(); }

// Turns an estimated age into 1 January of the year it points to: 34 at any time in 2024 gives
// "1990-01-01". The year is that of the UTC day. With neither a date nor an age it would give the
// current year, a case validate refuses beforehand.
std::string RegistrationForm::effectiveDateOfBirth(Instant now) const {
  if (!blank(dateOfBirth)) return trimWhiteSpace(*dateOfBirth);
  const std::chrono::year_month_day today{std::chrono::floor<std::chrono::days>(now)};
  const long long year = static_cast<int>(today.year()) - estimatedAge.value_or(0);
  // Large enough for any long long, at most 20 characters, with "-01-01" and the closing zero.
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04lld-01-01", year);
  return buffer;
}

// Free texts are trimmed and blank optional ones become null, phones take their "+234" form, and
// the email is put in lower case. The instant should be the one given to validate, as the year of
// an estimated birth depends on it.
Json RegistrationForm::toPayload(const std::string& patientId, const std::string& hospitalNumber,
                                 const std::string& deviceId, Instant now) const {
  Json allergyList = Json::array();
  for (const Allergy& a : allergies) {
    allergyList.push_back(
        Json{{"substance", trimWhiteSpace(a.substance)}, {"reaction", trimmedOrNull(a.reaction)}, {"severity", a.severity}});
  }
  Json kin = nullptr;
  if (nextOfKin) {
    // A phone that does not normalise is kept as typed here, whereas the patient's own phones are
    // written only in normalised form.
    kin = Json{{"name", trimWhiteSpace(nextOfKin->name)},
               {"relationship", trimWhiteSpace(nextOfKin->relationship)},
               {"phone", normalisePhone(nextOfKin->phone).value_or(nextOfKin->phone)},
               {"address", trimmedOrNull(nextOfKin->address)}};
  }
  const std::optional<std::string> mail = trimmedOrNone(email);
  return Json{
      {"patient_id", patientId},
      {"hospital_number", hospitalNumber},
      {"surname", trimWhiteSpace(surname)},
      {"other_names", trimWhiteSpace(otherNames)},
      {"date_of_birth", effectiveDateOfBirth(now)},
      {"estimated_age", dobIsEstimate() ? Json(*estimatedAge) : Json(nullptr)},
      {"dob_is_estimate", dobIsEstimate()},
      {"sex", textOrNull(sex)},
      {"marital_status", textOrNull(maritalStatus)},
      {"occupation", trimmedOrNull(occupation)},
      {"nationality", trimmedOrNull(nationality)},
      {"state_of_origin", trimmedOrNull(stateOfOrigin)},
      {"lga", trimmedOrNull(lga)},
      {"religion", trimmedOrNull(religion)},
      {"preferred_language", trimmedOrNull(preferredLanguage)},
      {"residential_address", trimWhiteSpace(residentialAddress)},
      {"correspondence_address", trimmedOrNull(correspondenceAddress)},
      {"phone", textOrNull(normalisePhone(phone))},
      {"phone_alternate", textOrNull(normalisePhone(phoneAlternate))},
      {"email", mail ? Json(lowerCase(*mail)) : Json(nullptr)},
      {"blood_group", textOrNull(bloodGroup)},
      {"genotype", textOrNull(genotype)},
      {"allergies", std::move(allergyList)},
      {"chronic_conditions", trimmedList(chronicConditions)},
      {"current_medications", trimmedList(currentMedications)},
      {"disability", trimmedOrNull(disability)},
      {"nin", trimmedOrNull(nin)},
      {"nhia_enrollee_number", trimmedOrNull(nhiaEnrolleeNumber)},
      {"hmo_scheme_id", trimmedOrNull(hmoSchemeId)},
      {"hmo_enrollee_number", trimmedOrNull(hmoEnrolleeNumber)},
      {"previous_hospital_number", trimmedOrNull(previousHospitalNumber)},
      {"consent", consent.toJson()},
      {"photo_blob", trimmedOrNull(photoBlob)},
      {"next_of_kin", std::move(kin)},
      {"registered_at_device", deviceId},
  };
}

// Writes the draft as typed, with no trimming or normalising, under the keys fromJson reads. A new
// field has to be added to both, or it is lost when a draft is saved and opened again; copyWith
// and toPayload list the fields as well.
Json RegistrationForm::toJson() const {
  Json allergyList = Json::array();
  for (const Allergy& a : allergies) allergyList.push_back(a.toJson());
  return Json{
      {"surname", surname},
      {"other_names", otherNames},
      {"date_of_birth", textOrNull(dateOfBirth)},
      {"estimated_age", estimatedAge ? Json(*estimatedAge) : Json(nullptr)},
      {"sex", textOrNull(sex)},
      {"marital_status", textOrNull(maritalStatus)},
      {"occupation", textOrNull(occupation)},
      {"nationality", textOrNull(nationality)},
      {"state_of_origin", textOrNull(stateOfOrigin)},
      {"lga", textOrNull(lga)},
      {"religion", textOrNull(religion)},
      {"preferred_language", textOrNull(preferredLanguage)},
      {"residential_address", residentialAddress},
      {"correspondence_address", textOrNull(correspondenceAddress)},
      {"phone", phone},
      {"phone_alternate", textOrNull(phoneAlternate)},
      {"email", textOrNull(email)},
      {"blood_group", textOrNull(bloodGroup)},
      {"genotype", textOrNull(genotype)},
      {"allergies", std::move(allergyList)},
      {"chronic_conditions", chronicConditions},
      {"current_medications", currentMedications},
      {"disability", textOrNull(disability)},
      {"nin", textOrNull(nin)},
      {"nhia_enrollee_number", textOrNull(nhiaEnrolleeNumber)},
      {"hmo_scheme_id", textOrNull(hmoSchemeId)},
      {"hmo_enrollee_number", textOrNull(hmoEnrolleeNumber)},
      {"previous_hospital_number", textOrNull(previousHospitalNumber)},
      {"consent", consent.toJson()},
      {"photo_blob", textOrNull(photoBlob)},
      {"next_of_kin", nextOfKin ? nextOfKin->toJson() : Json(nullptr)},
  };
}

// Throws on a value of the wrong kind but does not judge the content: a missing surname gives an
// empty text, which validate reports later.
RegistrationForm RegistrationForm::fromJson(const Json& map) {
  requireMap(map, "the draft");
  RegistrationForm f;
  f.surname = textOrEmpty(map, "surname");
  f.otherNames = textOrEmpty(map, "other_names");
  f.dateOfBirth = textOrNone(map, "date_of_birth");
  if (const Json* age = memberAt(map, "estimated_age")) {
    if (!age->is_number()) wrongKind("estimated_age", "a number");
    // A number with a fraction, such as 2.5, gives none and is refused. A negative or very large
    // age is let through for validate to judge.
    const std::optional<std::int64_t> years = wholeNumber(*age);
    if (!years) wrongKind("estimated_age", "a whole number of years");
    f.estimatedAge = years;
  }
  f.sex = textOrNone(map, "sex");
  f.maritalStatus = textOrNone(map, "marital_status");
  f.occupation = textOrNone(map, "occupation");
  f.nationality = textOrNone(map, "nationality");
  f.stateOfOrigin = textOrNone(map, "state_of_origin");
  f.lga = textOrNone(map, "lga");
  f.religion = textOrNone(map, "religion");
  f.preferredLanguage = textOrNone(map, "preferred_language");
  f.residentialAddress = textOrEmpty(map, "residential_address");
  f.correspondenceAddress = textOrNone(map, "correspondence_address");
  f.phone = textOrEmpty(map, "phone");
  f.phoneAlternate = textOrNone(map, "phone_alternate");
  f.email = textOrNone(map, "email");
  f.bloodGroup = textOrNone(map, "blood_group");
  f.genotype = textOrNone(map, "genotype");
  if (const Json* list = listOrNone(map, "allergies")) {
    // Every entry must be a map; a single one that is not refuses the whole draft.
    for (const Json& entry : *list) f.allergies.push_back(Allergy::fromJson(entry));
  }
  f.chronicConditions = textList(map, "chronic_conditions");
  f.currentMedications = textList(map, "current_medications");
  f.disability = textOrNone(map, "disability");
  f.nin = textOrNone(map, "nin");
  f.nhiaEnrolleeNumber = textOrNone(map, "nhia_enrollee_number");
  f.hmoSchemeId = textOrNone(map, "hmo_scheme_id");
  f.hmoEnrolleeNumber = textOrNone(map, "hmo_enrollee_number");
  f.previousHospitalNumber = textOrNone(map, "previous_hospital_number");
  if (const Json* c = memberAt(map, "consent")) f.consent = ConsentFlags::fromJson(*c);
  f.photoBlob = textOrNone(map, "photo_blob");
  // Anything but a map counts as no next of kin and is passed over without an error, unlike an
  // allergy entry.
  if (const Json* kin = memberAt(map, "next_of_kin"); kin && kin->is_object()) f.nextOfKin = NextOfKin::fromJson(*kin);
  return f;
}

// Leaves this form as it is and returns a copy with the given changes. A field missing from the
// list below would silently keep its old value.
RegistrationForm RegistrationForm::copyWith(const RegistrationChanges& c) const {
  RegistrationForm f = *this;
  change(f.surname, c.surname);
  change(f.otherNames, c.otherNames);
  change(f.dateOfBirth, c.dateOfBirth);
  change(f.estimatedAge, c.estimatedAge);
  change(f.sex, c.sex);
  change(f.maritalStatus, c.maritalStatus);
  change(f.occupation, c.occupation);
  change(f.nationality, c.nationality);
  change(f.stateOfOrigin, c.stateOfOrigin);
  change(f.lga, c.lga);
  change(f.religion, c.religion);
  change(f.preferredLanguage, c.preferredLanguage);
  change(f.residentialAddress, c.residentialAddress);
  change(f.correspondenceAddress, c.correspondenceAddress);
  change(f.phone, c.phone);
  change(f.phoneAlternate, c.phoneAlternate);
  change(f.email, c.email);
  change(f.bloodGroup, c.bloodGroup);
  change(f.genotype, c.genotype);
  // Lists are replaced whole, not merged: to add one allergy the caller passes the old ones along
  // with it.
  change(f.allergies, c.allergies);
  change(f.chronicConditions, c.chronicConditions);
  change(f.currentMedications, c.currentMedications);
  change(f.disability, c.disability);
  change(f.nin, c.nin);
  change(f.nhiaEnrolleeNumber, c.nhiaEnrolleeNumber);
  change(f.hmoSchemeId, c.hmoSchemeId);
  change(f.hmoEnrolleeNumber, c.hmoEnrolleeNumber);
  change(f.previousHospitalNumber, c.previousHospitalNumber);
  change(f.consent, c.consent);
  change(f.photoBlob, c.photoBlob);
  // Replaced whole as well. An outer value holding none removes the next of kin, while no value at
  // all keeps the present one.
  change(f.nextOfKin, c.nextOfKin);
  return f;
}

}  // namespace morvanta::registry
