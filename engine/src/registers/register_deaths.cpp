// The death register: ward deaths and medical certificates of cause of
// death, one line per patient, and the certificate a doctor records.
#include <algorithm>
#include <chrono>
#include <map>
#include <unordered_map>

#include "clock/clock.h"
#include "core/json.h"
#include "core/text.h"
#include "registers/register_service.h"
#include "visits/visit_projector.h"

namespace morvanta::inline registers {
namespace {

// Stands in for the name on a line whose patient has no registered row here; deaths() and death()
// both fall back to it.
constexpr const char* kDeathPatientMissing = "A patient not yet on this machine";
// A clock a little behind the certifying doctor's watch is not refused.
constexpr std::chrono::seconds kDeathClockSlack{300};

// Matches the stored key, not the label beside it: "ward" is found among the death places, "On a
// ward" is not.
bool deathKeyIn(const RegisterService::Vocabulary& vocabulary, const std::string& key) {
  return std::any_of(vocabulary.begin(), vocabulary.end(), [&](const auto& entry) { return entry.first == key; });
}

// Plain range tests, so the locale plays no part. Lower case fails, which is why certifyDeath
// upper-cases a code before testing its form.
bool upperOrDigit(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
bool asciiDigit(char c) { return c >= '0' && c <= '9'; }

// A letter, two digits, and optionally "." and one to four digits or letters.
bool icd10Form(const std::string& code) {
  // The length is tested first because the three indexes after it rely on it.
  if (code.size() < 3 || code[0] < 'A' || code[0] > 'Z' || !asciiDigit(code[1]) || !asciiDigit(code[2])) return false;
  if (code.size() == 3) return true;
  // "J18" has already passed. Here "J18." fails for having nothing after the dot, "J18.9" goes on,
  // and "J18.12345" fails at nine characters. The lower bound of five also means the range from
  // index 4 is not empty.
  if (code[3] != '.' || code.size() < 5 || code.size() > 8) return false;
  return std::all_of(code.begin() + 4, code.end(), upperOrDigit);
}

// Certificates in certifying order: equal times (one push stamped by the hub
// within a millisecond) fall to the certificate id, so every device keeps the
// same one.
bool certifiedBefore(const DeathCertificate& a, const DeathCertificate& b) {
  return a.certifiedAt != b.certifiedAt ? a.certifiedAt < b.certifiedAt : a.certificateId < b.certificateId;
}

}  // namespace

// certifyDeath accepts these keys and writes the chosen one into the event. deaths() also uses the
// literal "ward" for a ward death without a certificate, so that key must stay in step with it.
const RegisterService::Vocabulary& RegisterService::deathPlaces() {
  static const Vocabulary v = {{"ward", "On a ward"},
                               {"emergency", "In the emergency room"},
                               {"labour_ward", "On the labour ward"},
                               {"dead_on_arrival", "Dead on arrival"},
                               {"other", "Elsewhere"}};
  return v;
}

const RegisterService::Vocabulary& RegisterService::deathManners() {
  static const Vocabulary v = {{"natural", "Natural"},
                               {"accident", "Accident"},
                               {"suicide", "Suicide"},
                               {"homicide", "Homicide"},
                               {"undetermined", "Undetermined"},
                               {"pending_investigation", "Pending investigation"}};
  return v;
}

// A female patient may take any of the four keys; certifyDeath holds everyone else to
// "not_applicable".
const RegisterService::Vocabulary& RegisterService::pregnancyStatuses() {
  static const Vocabulary v = {{"not_applicable", "Not applicable"},
                               {"no", "Not pregnant"},
                               {"pregnant", "Pregnant at death"},
                               {"within_42_days", "Within 42 days of a pregnancy"}};
  return v;
}

// The names are compared exactly, so "A" is refused where "a" passes. Only "a" is compulsory on a
// certificate.
const std::vector<std::string>& RegisterService::causeLines() {
  static const std::vector<std::string> v = {"a", "b", "c", "d", "ii"};
  return v;
}

std::vector<DeathEntry> RegisterService::deaths() {
  // Ward deaths are laid down as lines first, then certificates fill in the patients who have
  // none. The maps and lines hold pointers into the certificate and admission vectors, so neither
  // may grow or be reordered once the loops have begun.
  std::vector<DeathCertificate> certificates;
  {
    Statement s = db_.prepare(DeathCertificate::table().select());
    certificates = rows::readAll<DeathCertificate>(s);
  }
  // Both later walks over the certificates depend on this order. In the first the last write wins,
  // which leaves the latest certificate; in the second the first one met is the earliest.
  std::sort(certificates.begin(), certificates.end(), certifiedBefore);
  const std::vector<Admission> admissions = diedAdmissions(db_);

  // The last-certified certificate of each patient and of each admission.
  std::unordered_map<std::string, const DeathCertificate*> lastOfPatient, lastOfAdmission;
  for (const DeathCertificate& c : certificates) {
    lastOfPatient.insert_or_assign(c.patientId, &c);
    // A certificate that names no admission can be found through its patient only.
    if (c.admissionId) lastOfAdmission.insert_or_assign(*c.admissionId, &c);
  }

  struct Line {
    std::string diedAt;
    std::string place;
    const Admission* admission;
    const DeathCertificate* certificate;
  };
  // Admissions come by discharge time, so of two ward deaths of one patient
  // the later stands.
  std::map<std::string, Line> lines;
  for (const Admission& a : admissions) {
    const auto byPatient = lastOfPatient.find(a.patientId);
    const auto byAdmission = lastOfAdmission.find(a.admissionId);
    const DeathCertificate* c = byPatient == lastOfPatient.end() ? nullptr : byPatient->second;
    // The certificate is sought by patient and by admission, since the two may lead to different
    // ones, and the later-certified wins: 08:00 by patient and 09:00 by admission gives the 09:00
    // one.
    if (byAdmission != lastOfAdmission.end() && (!c || certifiedBefore(*c, *byAdmission->second))) {
      c = byAdmission->second;
    }
    // Without a certificate the discharge time serves as the time of death and the place is
    // "ward"; a certificate's own time and place take precedence over both.
    lines.insert_or_assign(a.patientId, Line{c ? c->diedAt : *a.dischargedAt, c ? c->place : "ward", &a, c});
  }
  for (const DeathCertificate& c : certificates) {
    // The first certificate met is the patient's earliest-certified one.
    if (!lines.contains(c.patientId)) {
      // The time and place come from the earliest certificate, while the certificate attached to
      // the line is the last one.
      lines.emplace(c.patientId, Line{c.diedAt, c.place, nullptr, lastOfPatient.at(c.patientId)});
    }
  }

  // Latest first; at one time of death the patient id decides, the same
  // everywhere. The lines are ordered before the entries, whose admissions
  // are costly to move about, are made.
  std::vector<std::pair<const std::string*, const Line*>> order;
  // Pointers to the keys and lines stay valid because a std::map keeps its nodes in place and
  // nothing is added to it after this.
  order.reserve(lines.size());
  for (const auto& [patientId, line] : lines) order.emplace_back(&patientId, &line);
  std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
    // Times are compared as text, so the order by time holds only while they share one format.
    return a.second->diedAt != b.second->diedAt ? a.second->diedAt > b.second->diedAt : *a.first < *b.first;
  });
  std::vector<std::string> ids;
  ids.reserve(lines.size());
  for (const auto& [patientId, line] : lines) ids.push_back(patientId);
  const std::unordered_map<std::string, Named> patients = patientsOf(ids);

  std::vector<DeathEntry> out;
  out.reserve(order.size());
  for (const auto& [patientId, line] : order) {
    DeathEntry e{*patientId, kDeathPatientMissing, std::nullopt, "", line->diedAt, line->place,
                 line->admission ? std::optional<Admission>(*line->admission) : std::nullopt,
                 line->certificate ? std::optional<DeathCertificate>(*line->certificate) : std::nullopt};
    if (const auto p = patients.find(*patientId); p != patients.end()) {
      e.patientName = p->second.name;
      e.hospitalNumber = p->second.hospitalNumber;
      e.sex = p->second.sex;
    }
    out.push_back(std::move(e));
  }
  return out;
}

DeathEntry RegisterService::death(const std::string& patientId, const std::string& diedAt, const std::string& place,
                                  const std::optional<Admission>& admission,
                                  const std::optional<DeathCertificate>& certificate) {
  // Only the patient is looked up here. The time, place, admission and certificate are taken as
  // given, so it is for the caller to pass ones that belong together.
  const std::optional<Patient> p = patient(patientId);
  return DeathEntry{patientId,
                    p ? p->surname + ", " + p->otherNames : std::string(kDeathPatientMissing),
                    p ? std::optional<std::string>(p->hospitalNumber) : std::nullopt,
                    p ? p->sex : std::string(),
                    diedAt,
                    place,
                    admission,
                    certificate};
}

EventEnvelope RegisterService::certifyDeath(const std::string& patientId, const Actor& actor,
                                            const std::optional<std::string>& admissionId,
                                            const std::vector<CauseLine>& causes, Instant diedAt,
                                            const std::string& manner, const std::string& place,
                                            const std::string& pregnancy,
                                            const std::optional<std::string>& mccdNumber) {
  // The checks below throw before an id is drawn or an event appended, so a refused call leaves
  // nothing behind.
  require(actor, kDeathKey, "certify deaths");
  const std::optional<Patient> p = patient(patientId);
  if (!p) throw RegisterRefused("That patient is not on this machine yet. Sync, then try again.");
  {
    // One death, one certificate: a second would make the register show
    // whichever came last.
    Statement held = db_.prepare("SELECT 1 FROM death_certificates WHERE patient_id = ? LIMIT 1");
    held.bind(1, patientId);
    if (held.step()) throw RegisterRefused("This patient's death is already certified.");
  }
  if (!deathKeyIn(deathPlaces(), place)) {
    throw RegisterRefused("Say where the patient died.", {{"place", "Choose one."}});
  }
  if (!deathKeyIn(deathManners(), manner)) {
    throw RegisterRefused("Choose the manner of death.", {{"manner", "Choose one."}});
  }
  if (!deathKeyIn(pregnancyStatuses(), pregnancy)) {
    throw RegisterRefused("Say whether a woman was pregnant.", {{"pregnancy", "Choose one."}});
  }
  // The test is for exactly "female": a patient with any other recorded sex, or an empty one, can
  // only take "not_applicable".
  if (p->sex != "female" && pregnancy != "not_applicable") {
    throw RegisterRefused("Pregnancy applies only to a woman.", {{"pregnancy", "Not applicable."}});
  }
  // The slack is five minutes: at 10:00:00 on the corrected clock a death at 10:05:00 is accepted
  // and one at 10:05:01 is refused.
  if (diedAt > now_() + kDeathClockSlack) {
    throw RegisterRefused("The time of death cannot be in the future.", {{"died_at", "Now or earlier."}});
  }
  if (std::none_of(causes.begin(), causes.end(), [](const CauseLine& c) { return c.line == "a"; })) {
    throw RegisterRefused("Give the immediate cause, line Ia.", {{"causes", "Line Ia is required."}});
  }
  Json lines = Json::array();
  for (const CauseLine& c : causes) {
    // Tidied before the form is tested, so " j18.9 " is accepted and recorded as "J18.9".
    const std::string code = upperCase(trimWhiteSpaceView(c.icd10Code));
    const std::optional<std::string> term = clipTrimmedOrNone(c.term, 200);
    if (std::find(causeLines().begin(), causeLines().end(), c.line) == causeLines().end() || !icd10Form(code) ||
        !term) {
      throw RegisterRefused("Code each cause in ICD-10, such as J18.9, with its words.",
                            {{"causes", "An ICD-10 code and words."}});
    }
    // Causes keep the order in which the caller gave them. A blank interval is recorded as null
    // and does not refuse the line.
    lines.push_back(
        {{"line", c.line}, {"icd10_code", code}, {"term", *term}, {"interval", textOrNull(clipTrimmedOrNone(c.interval, 40))}});
  }
  // The admission is optional, but one that is named must be held here.
  if (admissionId && !admissionRow(db_, *admissionId)) throw RegisterRefused("That admission is not on this machine.");
  // The one id serves both as the event's entity and as certificate_id in the payload.
  const std::string certificateId = ids_.next();
  NewEvent e{"register.death_certified", "death_certificate", certificateId, Json::object(), {}, std::nullopt,
             std::nullopt, std::nullopt};
  e.payload = {{"certificate_id", certificateId},
               {"patient_id", patientId},
               {"died_at", formatTime(diedAt)},
               {"place", place},
               {"admission_id", textOrNull(admissionId)},
               {"causes", std::move(lines)},
               {"manner", manner},
               {"pregnancy", pregnancy},
               {"mccd_number", textOrNull(clipTrimmedOrNone(mccdNumber, 40))},
               {"certified_by", actor.userId}};
  // The certificate and the visit endings share one transaction, so that a failure while ending
  // visits does not leave the certificate standing alone.
  return db_.transaction([&] {
    EventEnvelope certified = events().append({e}, actor).front();
    // A dead patient waits in no queue: the visits still open end with the
    // certificate. A stay on a ward ends with its discharge, which ends its
    // visit too.
    std::vector<NewEvent> endings;
    // Rows with an empty opened_at are passed over. The fixed order makes the endings follow the
    // order in which the visits were opened.
    Statement visits = db_.prepare(
        "SELECT visit_id, status FROM visits WHERE patient_id = ? AND opened_at <> '' AND completed_at IS NULL "
        "ORDER BY opened_at, visit_id");
    visits.bind(1, patientId);
    while (visits.step()) {
      const std::string status = visits.text(1);
      if (status == "admitted" || VisitProjector::isTerminalVisit(status)) continue;
      const std::string visitId = visits.text(0);
      // Each ending carries the certificate's event id, which is why the certificate has to be
      // appended first.
      endings.push_back(NewEvent{"visit.completed", "visit", visitId,
                                 Json{{"visit_id", visitId}, {"outcome", "completed"}}, {}, certified.eventId(),
                                 visitId, std::nullopt});
    }
    // The endings are gathered in full and the read is closed before they are appended, so no
    // cursor stands open on visits while the append runs.
    visits.reset();
    if (!endings.empty()) events().append(std::move(endings), actor);
    return certified;
  });
}

}  // namespace morvanta::registers
