/*
 * Moves text between the registration screen's editors and a RegistrationForm, and words the form
 * for the review, the messages and the duplicates panel. setRegistrationField writes a key and
 * registrationFieldValue reads it back; both look first in the same two key-to-member functions
 * and then treat dates, ages, lists and next of kin by hand, so a new key of that second kind
 * needs a branch in both. Validation messages carry keys that stepKeys ties to a step, which is
 * how a failed check finds its page. The form is passed in on each call and no state is kept in
 * between.
 */
#include "features/patients/registration_rules.h"

#include <charconv>

#include "registry/patient_text.h"

namespace morvanta::inline patients {

namespace {

// The outer index is the step, 0 to kReviewStep, in the order of kRegistrationSteps. These are the
// keys of messages, not of editors: the kin's name is "next_of_kin.name" here but "nok_name" in
// setRegistrationField. The review's list is empty, so it owns no message.
const std::vector<std::vector<std::string>>& stepKeys() {
  static const std::vector<std::vector<std::string>> keys = {
      {"surname", "other_names", "date_of_birth", "estimated_age", "sex", "marital_status", "residential_address",
       "phone", "phone_alternate", "email"},
      {"blood_group", "genotype", "allergies"},
      {"next_of_kin.name", "next_of_kin.relationship", "next_of_kin.phone"},
      {"nin", "consent"},
      {},
  };
  return keys;
}

std::string trim(const std::string& text) { return trimmedOrNone(text).value_or(""); }
bool blank(const std::string& text) { return !trimmedOrNone(text); }
// Only wholly blank text becomes none; other text is kept as typed, outer spaces included.
std::optional<std::string> noneWhenBlank(const std::string& text) {
  return blank(text) ? std::nullopt : std::optional(text);
}

// Empty parts take their separator with them: {"Lagos", ""} with " / " gives "Lagos". When no part
// has text the result is empty, which reviewRows turns into "Not given".
std::string joined(const std::vector<std::string>& parts, const std::string& with) {
  std::string out;
  for (const std::string& p : parts) {
    if (p.empty()) continue;
    if (!out.empty()) out += with;
    out += p;
  }
  return out;
}

std::string orEmpty(const std::optional<std::string>& text) { return text.value_or(""); }

// Changes an ASCII first letter only; other bytes stay as they are.
std::string capitalised(std::string text) {
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
  return text;
}

// The next of kin after one of its four texts changed; none once all are blank.
std::optional<NextOfKin> withNextOfKin(const std::optional<NextOfKin>& current, const std::string& key,
                                       const std::string& text) {
  // Starts from the present kin so that changing one text keeps the other three. A key that
  // matches none of the four leaves them as they were.
  NextOfKin next = current.value_or(NextOfKin{});
  if (key == "nok_name") next.name = text;
  if (key == "nok_relationship") next.relationship = text;
  if (key == "nok_phone") next.phone = text;
  if (key == "nok_address") next.address = noneWhenBlank(text);
  // Without this, typing a name and deleting it again would leave a next of kin with nothing in
  // it.
  if (blank(next.name) && blank(next.relationship) && blank(next.phone) && (!next.address || blank(*next.address))) {
    return std::nullopt;
  }
  return next;
}

// The pointer leads into the form passed in and is good only as long as that form lives. Null
// means the key is not one of these, and callers go on to their other cases.
std::optional<std::string>* optionalField(RegistrationForm& f, const std::string& key) {
  if (key == "occupation") return &f.occupation;
  if (key == "nationality") return &f.nationality;
  if (key == "state_of_origin") return &f.stateOfOrigin;
  if (key == "lga") return &f.lga;
  if (key == "religion") return &f.religion;
  if (key == "preferred_language") return &f.preferredLanguage;
  if (key == "correspondence_address") return &f.correspondenceAddress;
  if (key == "phone_alternate") return &f.phoneAlternate;
  if (key == "email") return &f.email;
  if (key == "disability") return &f.disability;
  if (key == "nin") return &f.nin;
  if (key == "nhia_enrollee_number") return &f.nhiaEnrolleeNumber;
  if (key == "hmo_scheme_id") return &f.hmoSchemeId;
  if (key == "hmo_enrollee_number") return &f.hmoEnrolleeNumber;
  if (key == "previous_hospital_number") return &f.previousHospitalNumber;
  return nullptr;
}

// The fields that are plain strings: a blank one is held as typed text, not as none.
std::string* textField(RegistrationForm& f, const std::string& key) {
  if (key == "surname") return &f.surname;
  if (key == "other_names") return &f.otherNames;
  if (key == "phone") return &f.phone;
  if (key == "residential_address") return &f.residentialAddress;
  return nullptr;
}

}  // namespace

// A step outside the table owns nothing, so callers need not check the range first.
bool stepOwns(int step, const std::string& key) {
  if (step < 0 || step >= static_cast<int>(stepKeys().size())) return false;
  for (const std::string& k : stepKeys()[static_cast<std::size_t>(step)]) {
    // The size test comes first so that reading the character after the prefix stays in range.
    // That character must be a dot: "allergies.0" belongs to "allergies", but "phone_alternate" is
    // not taken as part of "phone".
    if (key == k || (key.size() > k.size() && key.compare(0, k.size(), k) == 0 && key[k.size()] == '.')) return true;
  }
  return false;
}

std::optional<int> firstStepWithErrors(const FieldMessageList& messages) {
  if (messages.empty()) return std::nullopt;
  // Steps are the outer loop, so the earliest step wins whatever the order of the messages: "nin"
  // followed by "surname" gives 0, not 3.
  for (int step = 0; step <= kReviewStep; ++step) {
    for (const auto& [key, message] : messages) {
      if (stepOwns(step, key)) return step;
    }
  }
  return 0;
}

// Keeps the order of the messages. A key that no step owns appears in no step's list, though
// firstStepWithErrors still answers 0 for it.
FieldMessageList messagesOfStep(const FieldMessageList& messages, int step) {
  FieldMessageList out;
  for (const auto& entry : messages) {
    if (stepOwns(step, entry.first)) out.push_back(entry);
  }
  return out;
}

FieldMessageList validateRegistration(const RegistrationForm& form, bool treatmentConsent, Instant now) {
  FieldMessageList out = form.validate(now).entries();
  // The tick is passed separately from the form, so its message is added here. Its key belongs to
  // step 3, where firstStepWithErrors leads when nothing earlier is wrong.
  if (!treatmentConsent) out.emplace_back("consent", kConsentRequired);
  return out;
}

// "\r\n" cuts twice, and the blank piece between is dropped: "asthma;; gout\r\n" gives "asthma"
// and "gout". The separators are ASCII, so cutting byte by byte cannot split a UTF-8 character.
std::vector<std::string> splitList(const std::string& text) {
  std::vector<std::string> out;
  std::string piece;
  auto flush = [&] {
    if (!blank(piece)) out.push_back(trim(piece));
    piece.clear();
  };
  for (char c : text) {
    if (c == ',' || c == ';' || c == '\n' || c == '\r') {
      flush();
    } else {
      piece += c;
    }
  }
  // The last piece has no separator after it and would be lost without this call.
  flush();
  return out;
}

bool setRegistrationField(RegistrationForm& form, const std::string& key, const std::string& text, bool sameAddress) {
  if (std::string* field = textField(form, key)) {
    *field = text;
    // Unticked, the correspondence address keeps its own text. The true result tells the caller
    // that a second field changed with this one.
    if (key == "residential_address" && sameAddress) {
      form.correspondenceAddress = noneWhenBlank(text);
      return true;
    }
    return false;
  }
  if (key == "date_of_birth") {
    form.dateOfBirth = noneWhenBlank(text);
    // A birth date and an estimated age exclude each other, and the last one typed wins. Clearing
    // the date does not touch the age. The date's text is stored unchecked.
    if (!blank(text)) form.estimatedAge.reset();
    return false;
  }
  if (key == "estimated_age") {
    const std::string t = trim(text);
    std::int64_t years = 0;
    auto [end, err] = std::from_chars(t.data(), t.data() + t.size(), years);
    // The number must use up the whole text: "45" sets 45 and drops the birth date, while "45y",
    // blank text or a number too large for 64 bits clears the age and leaves the birth date alone.
    if (!t.empty() && err == std::errc() && end == t.data() + t.size()) {
      form.estimatedAge = years;
      form.dateOfBirth.reset();
    } else {
      form.estimatedAge.reset();
    }
    return false;
  }
  if (key == "chronic_conditions") {
    form.chronicConditions = splitList(text);
    return false;
  }
  if (key == "current_medications") {
    form.currentMedications = splitList(text);
    return false;
  }
  if (key.starts_with("nok_")) {
    form.nextOfKin = withNextOfKin(form.nextOfKin, key, text);
    return false;
  }
  // A key unknown here as well changes nothing and raises no error.
  if (std::optional<std::string>* field = optionalField(form, key)) *field = noneWhenBlank(text);
  return false;
}

std::string registrationFieldValue(const RegistrationForm& form, const std::string& key) {
  // The lookups need a form they may change, so they work on a copy; the text is returned by value
  // because the copy ends with the call.
  RegistrationForm copy = form;
  if (std::string* field = textField(copy, key)) return *field;
  if (std::optional<std::string>* field = optionalField(copy, key)) return orEmpty(*field);
  if (key == "date_of_birth") return orEmpty(form.dateOfBirth);
  if (key == "estimated_age") return form.estimatedAge ? std::to_string(*form.estimatedAge) : "";
  // Lists come back in one style: "asthma;gout" typed reads back as "asthma, gout", so a refilled
  // editor may differ from what was typed.
  if (key == "chronic_conditions") return joined(form.chronicConditions, ", ");
  if (key == "current_medications") return joined(form.currentMedications, ", ");
  if (form.nextOfKin) {
    if (key == "nok_name") return form.nextOfKin->name;
    if (key == "nok_relationship") return form.nextOfKin->relationship;
    if (key == "nok_phone") return form.nextOfKin->phone;
    if (key == "nok_address") return orEmpty(form.nextOfKin->address);
  }
  return "";
}

std::vector<std::pair<std::string, std::string>> reviewRows(const RegistrationForm& form, bool treatmentConsent,
                                                            Instant now) {
  const auto yesNo = [](bool b) { return std::string(b ? "yes" : "no"); };
  std::string birth;
  if (form.dateOfBirth) {
    birth = *form.dateOfBirth;
    // When no age can be worked out, the date stands alone as typed. An estimated age is looked at
    // only when there is no birth date.
    if (std::optional<int> age = ageFrom(*form.dateOfBirth, now)) birth += " (" + std::to_string(*age) + " years)";
  } else if (form.estimatedAge) {
    birth = "About " + std::to_string(*form.estimatedAge) + " years (estimated)";
  }
  std::string phone = form.phone;
  // A number that cannot be normalised is shown as typed, so the clerk still sees what was
  // entered.
  if (std::optional<std::string> stored = normalisePhone(form.phone)) phone = displayPhone(stored);
  std::vector<std::string> allergies;
  for (const Allergy& a : form.allergies) {
    // Builds, for example, "Penicillin (severe, rash)", or "Penicillin (severe)" without a
    // reaction.
    std::string line = a.substance + " (" + a.severity;
    if (a.reaction) line += ", " + *a.reaction;
    allergies.push_back(line + ")");
  }
  std::string kin;
  if (form.nextOfKin) kin = form.nextOfKin->name + " (" + form.nextOfKin->relationship + "), " + form.nextOfKin->phone;
  std::string maritalStatus = orEmpty(form.maritalStatus);
  for (char& c : maritalStatus) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }

  // The rows appear in this order. The outer trim on the name removes the joining space when one
  // part is missing: no other names and "Obi" gives "Obi", not " Obi".
  std::vector<std::pair<std::string, std::string>> rows = {
      {"Hospital number", "Auto-generate on save"},
      {"Name", trim(trim(form.otherNames) + " " + trim(form.surname))},
      {"Date of birth", birth},
      {"Sex", capitalised(orEmpty(form.sex))},
      {"Marital status", maritalStatus},
      {"Phone", phone},
      {"Email", orEmpty(form.email)},
      {"Residential address", form.residentialAddress},
      {"Occupation", orEmpty(form.occupation)},
      {"State of origin / LGA", joined({orEmpty(form.stateOfOrigin), orEmpty(form.lga)}, " / ")},
      {"Blood group / genotype", joined({orEmpty(form.bloodGroup), orEmpty(form.genotype)}, " / ")},
      {"Allergies", joined(allergies, "; ")},
      {"Chronic conditions", joined(form.chronicConditions, ", ")},
      {"Current medications", joined(form.currentMedications, ", ")},
      {"Next of kin", kin},
      {"NIN / NHIA / HMO",
       joined({orEmpty(form.nin), orEmpty(form.nhiaEnrolleeNumber), orEmpty(form.hmoEnrolleeNumber)}, " / ")},
      {"Consent", "Treatment records: " + yesNo(treatmentConsent) + "; communications: " +
                      yesNo(form.consent.communications) + "; claims sharing: " + yesNo(form.consent.claimsSharing)},
      {"Photo", form.photoBlob ? "Attached" : "None"},
  };
  // Runs after the rows are built, so the values above can simply be left empty.
  for (auto& row : rows) {
    if (row.second.empty()) row.second = "Not given";
  }
  return rows;
}

// The name score is read from the evidence's JSON form and must be a number there; 87 reads "name
// 87%". Phone and birth date are mentioned only when they match.
std::string duplicateDetail(const DuplicateCandidate& candidate) {
  const PatientSummary& s = candidate.summary;
  std::string line = s.hospitalNumber + " · " + s.dateOfBirth + " · " + displayPhone(s.phone) + " · name " +
                     std::to_string(candidate.evidence.toJson()["name_score"].get<std::int64_t>()) + "%";
  if (candidate.evidence.phoneMatch) line += ", same phone";
  if (candidate.evidence.dobMatch) line += ", same birth date";
  return line;
}

std::string registeredMessage(const RegistrationForm& form, const RegisteredPatient& patient) {
  std::string text = trim(form.otherNames) + " " + trim(form.surname) + " registered as " + patient.hospitalNumber;
  // The bracket goes before the full stop, which is added last in both cases.
  if (patient.provisional) text += " (provisional number; the hub will assign the final number)";
  return text + ".";
}

}  // namespace morvanta::patients
