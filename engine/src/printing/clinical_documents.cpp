// The clinical and statutory documents: the prescription, discharge summary
// and referral letter of a visit, the medical report of a patient, the
// operation note of a theatre case, the notification of birth, the medical
// certificate of cause of death, and the printed form of a report result.
#include <algorithm>
#include <array>
#include <map>
#include <set>

#include "clinical/clinical_projector.h"
#include "clinical/clinical_service.h"
#include "core/json.h"
#include "core/text.h"
#include "maternity/maternity_rows.h"
#include "printing/document_models.h"
#include "registers/registers_rows.h"
#include "registry/patient_text.h"
#include "reports/report_types.h"
#include "theatre/theatre_service.h"
#include "visits/local_day.h"
#include "wards/ward_service.h"
#include "wards/ward_vocabulary.h"

namespace morvanta::inline printing {
namespace {

constexpr const char* kConsultationNotHere = "The consultation is not on this device.";

using Labels = CodeLabels;

// The label of a stored code; a code without one as stored, or `otherwise`.
std::string labelOf(const Labels& labels, std::string_view code, const std::optional<std::string>& otherwise = std::nullopt) {
  // The first matching pair wins. Callers choose what an unknown code prints as: passing "" leaves
  // the field blank, as for the side of an operation, while passing nothing shows the raw code, so
  // a visit type that is not listed still appears.
  for (const auto& [stored, printed] : labels) {
    if (stored == code) return std::string(printed);
  }
  return otherwise.value_or(std::string(code));
}

// A member as text ("" when absent or null); another device wrote it, so
// any JSON value reads.
std::string textIn(const Json& object, std::string_view key) { return textAt(object, key).value_or(""); }

// Stored JSON of another device: what does not parse reads as null.
Json storedJson(std::string_view text) {
  // Empty text is taken as null without a parse. Only FormatError is caught, so an exception of
  // another kind still reaches the caller.
  if (text.empty()) return Json();
  try {
    return parseJson(text);
  } catch (const FormatError&) {
    return Json();
  }
}

// The object elements of a stored list, in order; none when it is no list.
std::vector<Json> storedObjects(std::string_view text) {
  std::vector<Json> out;
  const Json list = storedJson(text);
  if (!list.is_array()) return out;
  for (const Json& element : list) {
    // Elements that are not objects are dropped, so callers can read members without checking each
    // one. Positions in the result count only the elements kept.
    if (element.is_object()) out.push_back(element);
  }
  return out;
}

// A note's fields as they now stand: the current amendment's where it has one.
struct NoteNow {
  // A reference into the NoteWithHistory passed to the constructor, which must therefore outlive
  // this object. The amendment is a copy.
  const ClinicalNote& note;
  std::optional<NoteAmendment> amendment;

  explicit NoteNow(const NoteWithHistory& n) : note(n.note), amendment(n.current()) {}
  const std::string& field(std::string ClinicalNote::*ofNote, std::string NoteAmendment::*ofAmendment) const {
    // An amendment stands in for the note field by field, even where its text is empty. There is
    // no falling back to the original wording for these fields.
    return amendment ? (*amendment).*ofAmendment : note.*ofNote;
  }
  std::optional<std::string> freeText() const {
    // Free text follows another rule than the other fields: an amendment that has none leaves the
    // original's in force, so a null there does not remove it.
    return amendment && amendment->freeText ? amendment->freeText : note.freeText;
  }
  const std::string& diagnosesText() const { return field(&ClinicalNote::diagnoses, &NoteAmendment::diagnoses); }
  // The note's diagnoses in stored order; a text that is no list holds none.
  std::vector<Diagnosis> diagnoses() const {
    std::vector<Diagnosis> out;
    std::vector<Json> stored;
    // Diagnoses that fail to parse leave the list empty, so one bad note does not stop the whole
    // document from printing.
    try {
      stored = ClinicalProjector::diagnosesOf(diagnosesText());
    } catch (const FormatError&) {
    }
    for (const Json& d : stored) out.push_back(Diagnosis::fromJson(d));
    return out;
  }
};

// Pairs a printed heading with the matching member of the note and of its amendment, so one loop
// can read whichever is current through NoteNow::field.
struct Section {
  const char* heading;
  std::string ClinicalNote::*ofNote;
  std::string NoteAmendment::*ofAmendment;
};
// The order here is the order of printing within a note.
constexpr std::array<Section, 5> kNoteSections{{
    {"Presenting complaint", &ClinicalNote::presentingComplaint, &NoteAmendment::presentingComplaint},
    {"History", &ClinicalNote::history, &NoteAmendment::history},
    {"Examination", &ClinicalNote::examination, &NoteAmendment::examination},
    {"Assessment", &ClinicalNote::assessment, &NoteAmendment::assessment},
    {"Plan", &ClinicalNote::plan, &NoteAmendment::plan},
}};

Json headed(std::string heading, std::string text) { return Json{{"heading", std::move(heading)}, {"text", std::move(text)}}; }

// The unit is added only to a value that is there, so an order with no duration prints blank and
// not a bare " days".
std::string durationOf(const Json& detail) {
  const std::optional<std::string> days = textAt(detail, "duration_days");
  return days ? *days + " days" : "";
}

// The raised orders of a kind, oldest raised first, each with its detail.
std::vector<Json> raisedDetails(const std::vector<ClinicalOrder>& orders, std::string_view kind) {
  std::vector<Json> out;
  for (const ClinicalOrder& o : orders) {
    // Only orders still in status "raised" reach a document. Nothing is sorted here: the result
    // keeps the order of `orders`, and referralLetter depends on that when it takes the last one.
    if (o.kind == kind && o.status == "raised") out.push_back(ClinicalService::detailOf(o));
  }
  return out;
}

std::string joinedTexts(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  // The separator goes before each part but the first. Empty parts are kept, so callers leave them
  // out beforehand.
  for (std::size_t i = 0; i < parts.size(); ++i) out += (i > 0 ? std::string(separator) : "") + parts[i];
  return out;
}

// A missing number, or one councilNumber gives no value for, prints as an empty string.
std::string councilDigits(const std::optional<std::string>& stored) {
  return ControlPlane::councilNumber(stored).value_or("");
}

constexpr std::array<std::string_view, 5> kCauseLines = {"a", "b", "c", "d", "ii"};

// A line that is not listed gets rank 5, one past "ii", because find then returns the end of the
// array.
std::size_t causeRank(std::string_view line) {
  return static_cast<std::size_t>(std::find(kCauseLines.begin(), kCauseLines.end(), line) - kCauseLines.begin());
}

// A report row's cells by column; a missing cell prints as an empty one.
Json cellsOf(const std::vector<ReportCell>& cells, const std::vector<ReportColumn>& columns, int utcOffsetMinutes) {
  Json out = Json::array();
  // The columns set the length of the row, not the cells: surplus cells are left out and a short
  // row is filled up, so each printed row matches the headings.
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const ReportCell cell = i < cells.size() ? cells[i] : ReportCell{};
    out.push_back({{"value", formatCell(cell, columns[i], utcOffsetMinutes)}, {"right", isNumeric(columns[i].type)}});
  }
  return out;
}

}  // namespace

std::string DocumentModels::visitTypeLabel(std::string_view type) {
  return labelOf({{"outpatient", "Outpatient"},
                  {"emergency", "Emergency"},
                  {"antenatal", "Antenatal"},
                  {"admission", "Admission"},
                  {"follow_up", "Follow-up"},
                  {"procedure", "Procedure"},
                  {"immunisation", "Immunisation"},
                  {"lab_only", "Laboratory only"},
                  {"pharmacy_only", "Pharmacy only"},
                  {"telemedicine", "Telemedicine"}},
                 type);
}

// Formats value / per with one decimal in whole-number arithmetic, so no binary rounding creeps
// in. `per` must be positive. 36650 per 1000 gives 36 and a rest of 650, and prints as 36.7.
std::string DocumentModels::oneDecimal(std::int64_t value, std::int64_t per) {
  // The whole part and a remainder in [0, per), then half up on the remainder.
  std::int64_t whole = value / per;
  // C++ division cuts towards zero and gives a negative rest for a negative value. The adjustment
  // below moves it into range: -15 per 10 goes from -1 and -5 to -2 and 5, and prints as -1.5.
  std::int64_t rest = value % per;
  if (rest < 0) {
    rest += per;
    --whole;
  }
  std::int64_t tenths = (20 * rest + per) / (2 * per);
  // Rounding can fill up the tenths: 2960 per 1000 gives ten of them, which must carry into the
  // whole part to print 3.0 and not 2.10.
  if (tenths == 10) {
    tenths = 0;
    ++whole;
  }
  // Below zero the tenths count down from the whole part above.
  if (whole < 0 && tenths > 0) return "-" + std::to_string(-(whole + 1)) + "." + std::to_string(10 - tenths);
  // Also reached by a negative value with no tenths, such as -20 per 10, where the whole part
  // already carries its sign and prints -2.0.
  return std::to_string(whole) + "." + std::to_string(tenths);
}

// Uses the corrected clock and the facility's offset, so the printed day follows neither the raw
// device clock nor the UTC day.
std::string DocumentModels::today() const { return localDayOf(clock_.correctedNow(), utcOffsetMinutes_); }

Visit DocumentModels::visit(const std::string& visitId) {
  // A missing visit service and an unknown visit end in the same refusal. The move below depends
  // on refuse not returning.
  std::optional<Visit> found = visits_ ? visits_->visit(visitId) : std::nullopt;
  if (!found) refuse("That visit is not on this device yet.");
  return std::move(*found);
}

ClinicalService& DocumentModels::clinical() {
  // Documents that need clinical records get the service through here, so the null check and its
  // message are in one place.
  if (clinical_ == nullptr) refuse(kConsultationNotHere);
  return *clinical_;
}

// Lists each code once across the notes of a visit. The first note to use a code supplies its
// term, so a later note with other wording for the same code changes nothing.
Json DocumentModels::diagnoses(const std::vector<NoteWithHistory>& notes) {
  Json out = Json::array();
  std::set<std::string> seen;
  for (const NoteWithHistory& n : notes) {
    for (const Diagnosis& d : NoteNow(n).diagnoses()) {
      if (seen.insert(d.code).second) out.push_back({{"code", d.code}, {"term", d.term}});
    }
  }
  return out;
}

Json DocumentModels::clinicianFields(const std::vector<NoteWithHistory>& notes) {
  std::optional<StaffUser> clinician;
  std::optional<std::string> number;
  // The last note decides who signs. With no notes at all, the name falls back to "Attending
  // clinician" and the number stays blank.
  if (!notes.empty()) {
    const NoteNow last(notes.back());
    // Whoever made the current amendment is named ahead of the writer, since the printed text is
    // the amended one.
    clinician = controlPlane_.user(last.amendment ? last.amendment->amendedBy : last.note.writtenBy);
    // Only an absent number falls through to the next source.
    number = last.amendment ? last.amendment->mdcnNumber : std::nullopt;
    if (!number) number = last.note.mdcnNumber;
    if (!number && clinician) number = clinician->mdcnNumber;
  }
  return Json{{"clinician.name", clinician ? clinician->name : "Attending clinician"},
              {"clinician.mdcn", councilDigits(number)}};
}

// Builds one-line texts under "summary." keys, apart from the lists that some documents also
// print. Refuses through clinical() when that service is absent.
Json DocumentModels::summaryFields(const std::string& patientId) {
  const ClinicalSummary summary = clinical().clinicalSummary(patientId);
  std::vector<std::string> allergies, medications, problems, vitals;
  for (const PatientAllergy& a : summary.allergies) allergies.push_back(a.substance + " (" + a.severity + ")");
  for (const PatientMedication& m : summary.medications) {
    medications.push_back(m.medication + (m.dose ? " " + *m.dose : ""));
  }
  for (const Problem& p : summary.problems) problems.push_back(p.icd10Code + " " + p.term);
  if (const std::optional<Vital>& v = summary.lastVital) {
    // Blood pressure is printed only when both readings are there; the other measurements each
    // stand alone.
    if (v->systolic && v->diastolic) {
      vitals.push_back("BP " + std::to_string(*v->systolic) + "/" + std::to_string(*v->diastolic));
    }
    if (v->pulse) vitals.push_back("pulse " + std::to_string(*v->pulse));
    // Stored as whole tenths of a degree and whole grams: 372 prints as 37.2 C, and 64250 as 64.3
    // kg.
    if (v->temperatureTenths) vitals.push_back("temperature " + oneDecimal(*v->temperatureTenths, 10) + " C");
    if (v->weightG) vitals.push_back("weight " + oneDecimal(*v->weightG, 1000) + " kg");
  }
  // Empty lists are spelled out so a reader can tell them from a field left unfilled. Vitals alone
  // stay blank when nothing was measured.
  return Json{{"summary.allergies", allergies.empty() ? "none recorded" : joinedTexts(allergies, ", ")},
              {"summary.medications", medications.empty() ? "none recorded" : joinedTexts(medications, ", ")},
              {"summary.problems", problems.empty() ? "none" : joinedTexts(problems, ", ")},
              {"summary.vitals", joinedTexts(vitals, ", ")}};
}

// Goes note by note, giving the filled sections of each in the order of kNoteSections, then its
// free text, then its amendment. Headings can therefore repeat when a visit has several notes.
Json DocumentModels::sections(const std::vector<NoteWithHistory>& notes) const {
  Json out = Json::array();
  for (const NoteWithHistory& n : notes) {
    const NoteNow now(n);
    for (const Section& s : kNoteSections) {
      std::string text = trimWhiteSpace(now.field(s.ofNote, s.ofAmendment));
      // Blank sections are left out, so no heading is printed over nothing.
      if (!text.empty()) out.push_back(headed(s.heading, std::move(text)));
    }
    if (const std::optional<std::string> free = now.freeText(); free && !isBlank(*free)) {
      out.push_back(headed("Notes", trimWhiteSpace(*free)));
    }
    // The sections above already show the amended wording, so this entry tells the reader when it
    // was changed and why.
    if (now.amendment) {
      out.push_back(headed("Amended", facilityDay(now.amendment->amendedAt) + ": " + now.amendment->reason));
    }
  }
  return out;
}

// Returns only the keys a ward stay knows better than the visit. dischargeSummary lays them over
// its own fields, so a key left out here keeps the visit's value.
Json DocumentModels::stayFields(const Admission& admission, const std::vector<NoteWithHistory>& notes) {
  const std::optional<CatalogWard> ward = controlPlane_.ward(admission.wardId);
  Json summary = storedJson(admission.summary.value_or(""));
  // A stored summary that is missing, unreadable or not an object becomes an empty one, so the
  // lookups below find nothing and the rest of the stay still prints.
  if (!summary.is_object()) summary = Json::object();

  Json stayDiagnoses = Json::array();
  if (const Json* listed = memberAt(summary, "diagnoses"); listed != nullptr && listed->is_array()) {
    for (const Json& d : *listed) {
      if (d.is_object()) stayDiagnoses.push_back({{"code", textIn(d, "icd10_code")}, {"term", textIn(d, "term")}});
    }
  }
  const std::string outcome = admission.outcome.value_or("");
  // Stands while the admission has no outcome. The matching line below replaces it once one is
  // recorded.
  std::string outcomeText = "Still on the ward";
  if (outcome == "home") outcomeText = "Discharged home";
  if (outcome == "referred") outcomeText = "Referred" + (admission.referredTo ? " to " + *admission.referredTo : "");
  if (outcome == "against_advice") outcomeText = "Left against medical advice";
  if (outcome == "absconded") outcomeText = "Absconded";
  if (outcome == "died") outcomeText = "Died" + (admission.causeOfDeath ? ": " + *admission.causeOfDeath : "");

  Json stay = Json::object();
  // The parts join up as "Admission to", the ward name and the admission number in brackets. An
  // unknown ward or an empty number drops its part along with the words around it.
  stay["visit.type"] = "Admission" + (ward ? " to " + ward->name : "") +
                       (admission.admissionNumber.empty() ? "" : " (" + admission.admissionNumber + ")");
  stay["visit.department"] = ward ? ward->name : "Wards";
  stay["visit.opened_on"] = facilityDay(admission.admittedAt);
  stay["visit.ended_on"] = facilityDay(admission.dischargedAt.value_or(""));
  stay["visit.outcome"] = outcomeText;
  // Set only when the ward summary lists some. An empty array here would otherwise wipe out the
  // diagnoses taken from the notes.
  if (!stayDiagnoses.empty()) stay["diagnoses"] = std::move(stayDiagnoses);
  // The notes' sections are built again here because this key replaces the visit's whole list. The
  // ward's own sections then follow them.
  Json stayed = sections(notes);
  const std::pair<const char*, const char*> summarySections[] = {{"Treatment on the ward", "treatment"},
                                                                 {"Condition at discharge", "condition"},
                                                                 {"Medicines to take home", "medicines"},
                                                                 {"Follow-up", "follow_up"}};
  for (const auto& [heading, key] : summarySections) {
    // A value of another form than a text is passed over.
    const Json* value = memberAt(summary, key);
    if (value != nullptr && value->is_string() && !isBlank(value->get<std::string>())) {
      stayed.push_back(headed(heading, trimWhiteSpace(value->get<std::string>())));
    }
  }
  stay["sections"] = std::move(stayed);
  return stay;
}

// Collects the raised prescriptions of one visit with the patient's allergies beside them. The
// lookups come first, so an unknown visit or an absent clinical service is refused before any
// fields are built.
DocumentModel DocumentModels::prescription(const std::string& visitId, const std::string& by) {
  const Visit visit = this->visit(visitId);
  const PatientRecord patient = this->patient(visit.patientId);
  ClinicalService& clinical = this->clinical();
  const std::vector<Json> orders = raisedDetails(clinical.ordersOfVisit(visitId), "prescription");
  const std::vector<NoteWithHistory> notes = clinical.notesOfVisit(visitId);
  const ClinicalSummary summary = clinical.clinicalSummary(visit.patientId);

  Json allergies = Json::array();
  for (const PatientAllergy& a : summary.allergies) allergies.push_back({{"substance", a.substance}, {"severity", a.severity}});
  Json items = Json::array();
  for (const Json& d : orders) {
    const Json* override = memberAt(d, "allergy_override");
    // The override note is filled in only from a stored object, and then reads as the substance, a
    // dash and the reason. In other cases it is blank.
    const bool overridden = override != nullptr && override->is_object();
    items.push_back({{"drug", textIn(d, "drug")},
                     {"dose", textIn(d, "dose")},
                     {"frequency", textIn(d, "frequency")},
                     {"route", textIn(d, "route")},
                     {"duration", durationOf(d)},
                     {"quantity", textIn(d, "quantity")},
                     {"instructions", textIn(d, "instructions")},
                     {"override", overridden ? textIn(*override, "substance") + " - " + textIn(*override, "reason") : ""}});
  }

  const std::string title = "Prescription";
  CommonFields common = this->common(by, title);
  Json f = std::move(common.fields);
  // update replaces keys that are already there, so the order of these calls decides which value
  // stands when two sources share a key.
  f.update(patientFields(patient));
  f["prescription.date"] = today();
  f["visit.date"] = facilityDay(visit.openedAt);
  f["visit.department"] = visit.departmentCode;
  f["diagnoses"] = diagnoses(notes);
  f["allergies"] = std::move(allergies);
  f["items"] = std::move(items);
  f.update(clinicianFields(notes));
  return modelOf("prescription", std::move(f), std::move(common.images), "visit", visitId, title);
}

// Starts from the visit's own fields and, for an admission, covers them with those of the ward
// stay.
DocumentModel DocumentModels::dischargeSummary(const std::string& visitId, const std::string& by) {
  const Visit visit = this->visit(visitId);
  const PatientRecord patient = this->patient(visit.patientId);
  ClinicalService& clinical = this->clinical();
  const std::vector<NoteWithHistory> notes = clinical.notesOfVisit(visitId);
  const std::vector<ClinicalOrder> orders = clinical.ordersOfVisit(visitId);
  // Stays an empty object unless the visit is an admission, the ward service is present and it
  // knows the admission. Merging it is then without effect and the visit's values stand.
  Json stay = Json::object();
  if (visit.type == "admission" && wards_ != nullptr) {
    if (const std::optional<Admission> admission = wards_->admissionOfVisit(visitId)) stay = stayFields(*admission, notes);
  }

  Json medications = Json::array();
  for (const Json& d : raisedDetails(orders, "prescription")) {
    medications.push_back({{"drug", textIn(d, "drug")},
                           {"dose", textIn(d, "dose")},
                           {"frequency", textIn(d, "frequency")},
                           {"duration", durationOf(d)}});
  }
  Json followUps = Json::array();
  // Follow-ups come from raised orders of that kind, apart from the "Follow-up" text of a ward
  // summary, which is printed as a section.
  for (const Json& d : raisedDetails(orders, "follow_up")) followUps.push_back({{"on", textIn(d, "on")}, {"reason", textIn(d, "reason")}});

  const std::string title = "Discharge summary";
  CommonFields common = this->common(by, title);
  Json f = std::move(common.fields);
  f.update(patientFields(patient));
  f["letter.date"] = today();
  f["visit.type"] = visitTypeLabel(visit.type);
  f["visit.department"] = visit.departmentCode;
  f["visit.opened_on"] = facilityDay(visit.openedAt);
  f["visit.ended_on"] = facilityDay(visit.completedAt.value_or(""));
  // A visit with no outcome yet shows its status instead, so the field is not blank on an open
  // visit.
  f["visit.outcome"] = visit.outcome.value_or(visit.status);
  f["sections"] = sections(notes);
  f["diagnoses"] = diagnoses(notes);
  f["medications"] = std::move(medications);
  f["follow_ups"] = std::move(followUps);
  f.update(summaryFields(visit.patientId));
  f.update(clinicianFields(notes));
  // Has to be the last update: it replaces the visit type, department, dates, outcome and sections
  // set above. Done earlier, the visit's values would overwrite the ward's.
  f.update(stay);
  return modelOf("discharge_summary", std::move(f), std::move(common.images), "visit", visitId, title);
}

DocumentModel DocumentModels::referralLetter(const std::string& visitId, const std::string& by) {
  const Visit visit = this->visit(visitId);
  const PatientRecord patient = this->patient(visit.patientId);
  ClinicalService& clinical = this->clinical();
  const std::vector<NoteWithHistory> notes = clinical.notesOfVisit(visitId);
  const std::vector<Json> referrals = raisedDetails(clinical.ordersOfVisit(visitId), "referral");
  // Several raised referrals give the last one. With none the letter is still made, with the
  // addressee and reason blank, since textIn reads a missing member as "".
  const Json referral = referrals.empty() ? Json::object() : referrals.back();

  const std::string title = "Referral letter";
  CommonFields common = this->common(by, title);
  Json f = std::move(common.fields);
  f.update(patientFields(patient));
  f["letter.date"] = today();
  f["letter.to"] = textIn(referral, "to");
  f["letter.reason"] = textIn(referral, "reason");
  f["visit.date"] = facilityDay(visit.openedAt);
  f["visit.department"] = visit.departmentCode;
  f["sections"] = sections(notes);
  f["diagnoses"] = diagnoses(notes);
  f.update(summaryFields(visit.patientId));
  f.update(clinicianFields(notes));
  return modelOf("referral_letter", std::move(f), std::move(common.images), "visit", visitId, title);
}

// Covers the patient and not one visit: a summary, problems, allergies, medicines and an entry for
// each visit taken in. Without a visit service the list of visits is empty and the rest still
// prints.
DocumentModel DocumentModels::medicalReport(const std::string& patientId, const std::string& by) {
  const PatientRecord patient = this->patient(patientId);
  ClinicalService& clinical = this->clinical();
  const ClinicalSummary summary = clinical.clinicalSummary(patientId);
  const std::vector<Problem> problems = clinical.problemsOf(patientId);
  std::vector<Visit> visits = visits_ ? visits_->visitsOf(patientId) : std::vector<Visit>{};
  // Keeps the first 20 in the order visitsOf gives, so that order decides which visits are
  // dropped.
  if (visits.size() > 20) visits.resize(20);

  Json entries = Json::array();
  std::vector<NoteWithHistory> clinicianNote;
  for (const Visit& v : visits) {
    const std::vector<NoteWithHistory> notes = clinical.notesOfVisit(v.visitId);
    std::vector<std::string> coded;
    std::string assessment, plan;
    if (!notes.empty()) {
      // Only the last note of each visit is used, as amended. A visit with no notes still gets its
      // entry, with these columns blank.
      const NoteNow last(notes.back());
      for (const Diagnosis& d : last.diagnoses()) coded.push_back(d.code + " " + d.term);
      assessment = last.field(&ClinicalNote::assessment, &NoteAmendment::assessment);
      plan = last.field(&ClinicalNote::plan, &NoteAmendment::plan);
      // Keeps a copy of the last note from the first visit in the list that has any, since `notes`
      // ends with each pass. clinicianFields later takes the signing name and number from it.
      if (clinicianNote.empty()) clinicianNote.push_back(notes.back());
    }
    entries.push_back({{"date", facilityDay(v.openedAt)},
                       {"type", visitTypeLabel(v.type)},
                       {"department", v.departmentCode},
                       {"diagnoses", joinedTexts(coded, "; ")},
                       {"assessment", assessment},
                       {"plan", plan}});
  }
  Json problemRows = Json::array();
  for (const Problem& p : problems) {
    problemRows.push_back({{"code", p.icd10Code}, {"term", p.term}, {"noted_on", p.notedOn}, {"status", p.status}});
  }
  Json allergies = Json::array();
  for (const PatientAllergy& a : summary.allergies) {
    allergies.push_back({{"substance", a.substance}, {"reaction", a.reaction.value_or("")}, {"severity", a.severity}});
  }
  Json medications = Json::array();
  for (const PatientMedication& m : summary.medications) {
    medications.push_back({{"drug", m.medication}, {"dose", m.dose.value_or("")}, {"frequency", m.frequency.value_or("")}});
  }

  const std::string title = "Medical report";
  CommonFields common = this->common(by, title);
  Json f = std::move(common.fields);
  f.update(patientFields(patient));
  f["report.date"] = today();
  // These are the "summary." texts; the full lists under "problems", "allergies" and "medications"
  // go in beside them and replace nothing.
  f.update(summaryFields(patientId));
  f["problems"] = std::move(problemRows);
  f["allergies"] = std::move(allergies);
  f["medications"] = std::move(medications);
  f["visits"] = std::move(entries);
  f.update(clinicianFields(clinicianNote));
  return modelOf("medical_report", std::move(f), std::move(common.images), "patient", patientId, title);
}

DocumentModel DocumentModels::operationNote(const std::string& caseId, const std::string& by) {
  const std::optional<CaseItem> item = theatre_ ? theatre_->caseItem(caseId) : std::nullopt;
  // Needs a real case with its note written. A placeholder case is refused like an unknown one,
  // and so is a request made with no theatre service.
  if (!item || item->theatreCase.placeholder() || !item->operationNote) {
    refuse("That operation note is not on this device yet.");
  }
  const TheatreCase& c = item->theatreCase;
  const OperationNote& note = *item->operationNote;
  const PatientRecord patient = this->patient(c.patientId);
  const std::optional<StaffUser> surgeon = controlPlane_.user(note.surgeonId);
  const std::optional<StaffUser> anaesthetist =
      c.anaesthetistId ? controlPlane_.user(*c.anaesthetistId) : std::optional<StaffUser>();
  const std::optional<CatalogTheatre> theatre = controlPlane_.theatre(c.theatreId);

  Json consumables = Json::array();
  for (const TheatreConsumable& used : item->consumables) {
    // Each consumable record holds a JSON list of its own, so one record can print several rows,
    // or none when the list cannot be read.
    for (const Json& line : storedObjects(used.lines)) {
      const std::optional<CatalogDrug> drug = controlPlane_.drug(textIn(line, "drug_id"));
      const Json* implant = memberAt(line, "implant");
      consumables.push_back({{"name", drug ? ControlPlane::drugLabel(*drug) : "An item not on this device"},
                             {"batch", textIn(line, "batch_number")},
                             {"expires", textIn(line, "expires_on")},
                             {"quantity", textIn(line, "quantity")},
                             {"implant", implant != nullptr && implant->is_boolean() && implant->get<bool>() ? "implant" : ""}});
    }
  }
  std::vector<std::string> assistants;
  if (const Json listed = storedJson(note.assistants); listed.is_array()) {
    for (const Json& a : listed) {
      // Null entries are skipped. A value that is not a string is printed as its JSON text, so the
      // number 12 reads as "12" and does not raise an error.
      if (!a.is_null()) assistants.push_back(a.is_string() ? a.get<std::string>() : a.dump());
    }
  }
  const std::string surgeonName = surgeon ? surgeon->name : "The surgeon";

  const std::string title = "Operation note";
  CommonFields common = this->common(by, title);
  Json f = std::move(common.fields);
  f.update(patientFields(patient));
  f["operation.procedure"] = c.procedureName;
  // The "" makes any side other than these three print blank, where the urgency below would show
  // its stored code.
  f["operation.side"] = labelOf({{"left", "left"}, {"right", "right"}, {"bilateral", "both sides"}}, c.side, "");
  f["operation.urgency"] = labelOf(operationUrgencies(), c.urgency);
  // What was done comes from the note, while operation.procedure above comes from the case, so the
  // two can differ.
  f["operation.performed"] = note.procedurePerformed;
  f["operation.theatre"] = theatre ? theatre->name : "";
  // Falls back to the scheduled time when no start was recorded. started_at below stays blank in
  // that case, so a planned time is not shown as a real one.
  f["operation.date"] = c.startedAt.value_or(c.scheduledFor);
  f["operation.started_at"] = c.startedAt.value_or("");
  f["operation.ended_at"] = note.endedAt;
  f["operation.anaesthesia"] = labelOf(anaesthesiaTechniques(), note.anaesthesiaGiven);
  f["team.surgeon"] = surgeonName;
  f["team.assistants"] = joinedTexts(assistants, ", ");
  f["team.anaesthetist"] = anaesthetist ? anaesthetist->name : "None";
  f["note.findings"] = note.findings;
  f["note.blood_loss"] = std::to_string(note.bloodLossMl) + " ml";
  f["note.specimens"] = note.specimens.value_or("None");
  f["note.complications"] = note.complications.value_or("None");
  f["note.instructions"] = note.postOpInstructions;
  f["note.date"] = facilityDay(note.writtenAt);
  f["consumables"] = std::move(consumables);
  f["surgeon.name"] = surgeonName;
  f["surgeon.mdcn"] = surgeon ? councilDigits(surgeon->mdcnNumber) : "";
  return modelOf("operation_note", std::move(f), std::move(common.images), "theatre_case", caseId, title);
}

DocumentModel DocumentModels::birthNotification(const std::string& notificationId, const std::string& by) {
  const std::optional<BirthNotification> notification =
      registers_ ? birthNotificationRow(*registers_, notificationId) : std::nullopt;
  if (!notification) refuse("That notification is not on this device yet.");
  // registers_ can be used without a check from here on: a null one leaves the notification empty,
  // which was refused just above.
  const std::optional<Delivery> delivery = deliveryRow(*registers_, notification->deliveryId);
  if (!delivery) refuse("That delivery is not on this device yet.");
  const PatientRecord child = this->patient(notification->babyPatientId);
  const PatientRecord mother = this->patient(delivery->patientId);

  const std::vector<Json> babies = storedObjects(delivery->babies);
  std::size_t position = 0;
  // Finds the notified child in the delivery's list. If it is not there the position stays 0 and
  // the object empty, so the weight prints blank.
  Json baby = Json::object();
  for (std::size_t i = 0; i < babies.size(); ++i) {
    if (textAt(babies[i], "baby_patient_id") == notification->babyPatientId) {
      position = i;
      baby = babies[i];
      break;
    }
  }
  const std::vector<BirthCertificate> certificates = birthCertificatesOf(*registers_, notificationId);
  // Takes the first certificate as the latest, which depends on the order birthCertificatesOf
  // returns. The pointer is into `certificates`, so that vector must stay unchanged while it is
  // used.
  const BirthCertificate* latest = certificates.empty() ? nullptr : &certificates.front();
  const std::optional<StaffUser> notifier = controlPlane_.user(notification->notifiedBy);
  // Her age on the day of printing.
  const std::optional<int> age = ageFrom(mother.patient.dateOfBirth, clock_.correctedNow());
  constexpr std::array<const char*, 6> ordinals = {"first", "second", "third", "fourth", "fifth", "sixth"};
  const std::optional<std::string> weight = textAt(baby, "weight_g");
  const Patient& c = child.patient;
  const Patient& m = mother.patient;

  const std::string title = "Notification of birth";
  CommonFields common = this->common(by, title);
  Json f = std::move(common.fields);
  f["notification.date"] = facilityDay(notification->notifiedAt);
  f["notification.by"] = notifier ? notifier->name : "Records officer";
  // Names given on the notification come before those on the child's record. Trimming removes the
  // leading space when there are no other names.
  f["child.name"] = trimWhiteSpace(notification->childNames.value_or(c.otherNames) + " " + c.surname);
  f["child.hospital_number"] = c.hospitalNumber;
  f["child.sex"] = c.sex;
  f["child.born_at"] = delivery->deliveredAt;
  f["child.weight"] = weight ? *weight + " g" : "";
  // Copied out first, so that no reference into f is held while the new key is added to it.
  const Json facilityName = f["facility.name"];
  f["birth.place"] = facilityName;
  // A list holding no baby at all still notifies the one child.
  f["birth.type"] = babies.size() <= 1 ? "Single"
                                       : "Multiple, the " + std::string(ordinals[std::min<std::size_t>(position, 5)]) +
                                             " of " + std::to_string(babies.size());
  f["birth.mode"] = labelOf({{"svd", "Normal delivery"},
                             {"assisted_vacuum", "Vacuum delivery"},
                             {"assisted_forceps", "Forceps delivery"},
                             {"caesarean", "Caesarean section"},
                             {"breech_vaginal", "Vaginal breech delivery"}},
                            delivery->mode);
  f["mother.name"] = trimWhiteSpace(m.otherNames + " " + m.surname);
  f["mother.hospital_number"] = m.hospitalNumber;
  // An age below zero is shown as 0 years, and an unknown one as blank.
  f["mother.age"] = age ? std::to_string(std::max(*age, 0)) + " years" : "";
  f["mother.address"] = m.address;
  f["mother.state_of_origin"] = m.stateOfOrigin.value_or("");
  f["mother.nationality"] = m.nationality.value_or("");
  f["father.name"] = notification->fatherName.value_or("");
  f["father.occupation"] = notification->fatherOccupation.value_or("");
  f["informant.name"] = notification->informantName;
  f["informant.relationship"] = notification->informantRelationship;
  f["informant.phone"] = notification->informantPhone.value_or("");
  // Both certificate fields stay blank until a certificate is recorded, so the notification can be
  // printed before then.
  f["certificate.number"] = latest ? latest->certificateNumber : "";
  f["certificate.issued_on"] = latest ? latest->issuedOn : "";
  // Filed under the baby's patient id and not the notification's.
  return modelOf("birth_notification", std::move(f), std::move(common.images), "patient", notification->babyPatientId,
                 title);
}

DocumentModel DocumentModels::deathCertificate(const std::string& certificateId, const std::string& by) {
  const std::optional<DeathCertificate> certificate =
      registers_ ? deathCertificateRow(*registers_, certificateId) : std::nullopt;
  if (!certificate) refuse("That certificate is not on this device yet.");
  const PatientRecord deceased = this->patient(certificate->patientId);
  const std::optional<StaffUser> certifier = controlPlane_.user(certificate->certifiedBy);

  // Part I from the immediate cause down, then Part II; a line of no known
  // code last, in the order stored.
  std::vector<Json> stored = storedObjects(certificate->causes);
  // The sort is stable, so causes on the same line keep their stored order. Lines stored as ii, a,
  // x, b come out as a, b, ii, x.
  std::stable_sort(stored.begin(), stored.end(), [](const Json& a, const Json& b) {
    return causeRank(textIn(a, "line")) < causeRank(textIn(b, "line"));
  });
  Json causes = Json::array();
  for (const Json& cause : stored) {
    // The "" leaves the label blank for an unknown line, but its term, code and interval still
    // print, so no stored cause is lost.
    causes.push_back({{"line", labelOf({{"a", "I (a)"}, {"b", "I (b)"}, {"c", "I (c)"}, {"d", "I (d)"}, {"ii", "II"}},
                                       textIn(cause, "line"), "")},
                      {"term", textIn(cause, "term")},
                      {"code", textIn(cause, "icd10_code")},
                      {"interval", textIn(cause, "interval")}});
  }

  const std::string title = "Medical certificate of cause of death";
  CommonFields common = this->common(by, title);
  Json f = std::move(common.fields);
  f.update(patientFields(deceased));
  f["death.at"] = certificate->diedAt;
  // A place missing from this list prints as its stored code, as do the manner and pregnancy
  // fields below.
  f["death.place"] = labelOf({{"ward", "On a ward"},
                              {"emergency", "In the emergency room"},
                              {"labour_ward", "On the labour ward"},
                              {"dead_on_arrival", "Dead on arrival"},
                              {"other", "Elsewhere"}},
                             certificate->place);
  f["death.manner"] = labelOf({{"natural", "Natural"},
                               {"accident", "Accident"},
                               {"suicide", "Suicide"},
                               {"homicide", "Homicide"},
                               {"undetermined", "Undetermined"},
                               {"pending_investigation", "Pending investigation"}},
                              certificate->manner);
  f["death.pregnancy"] = labelOf({{"not_applicable", "Not applicable"},
                                  {"no", "Not pregnant"},
                                  {"pregnant", "Pregnant at death"},
                                  {"within_42_days", "Within 42 days of a pregnancy"}},
                                 certificate->pregnancy);
  f["causes"] = std::move(causes);
  f["certificate.mccd_number"] = certificate->mccdNumber.value_or("");
  f["certificate.date"] = facilityDay(certificate->certifiedAt);
  // A certifier who is not found leaves a general title and a blank number, and the certificate
  // can still be printed.
  f["certifier.name"] = certifier ? certifier->name : "The certifying doctor";
  f["certifier.mdcn"] = certifier ? councilDigits(certifier->mdcnNumber) : "";
  return modelOf("death_certificate", std::move(f), std::move(common.images), "patient", certificate->patientId, title);
}

// Turns a finished result into fields for printing. Values are formatted to text here, with the
// offset stored in the result and not the one this object holds.
DocumentModel DocumentModels::report(const ReportResult& result, const std::string& by) {
  std::vector<std::string> parameters;
  for (const auto& [name, value] : result.parameters) parameters.push_back(name + ": " + value);
  Json figures = Json::array();
  for (const ReportFigure& figure : result.figures) {
    figures.push_back(
        {{"key", figure.key}, {"label", figure.label}, {"value", formatFigure(figure)}, {"note", figure.note}});
  }
  Json tables = Json::array();
  for (const ReportTable& table : result.tables) {
    Json columns = Json::array();
    for (const ReportColumn& column : table.columns) {
      // Headings and cells take `right` from the same isNumeric test on the column type, so a
      // heading lines up with the values under it.
      columns.push_back({{"label", column.label}, {"right", isNumeric(column.type)}});
    }
    Json rows = Json::array();
    for (const ReportRow& row : table.rows) rows.push_back({{"cells", cellsOf(row.cells, table.columns, result.utcOffsetMinutes)}});
    // An empty array means no totals. They are left out for a table without rows even when the
    // result carries some, so no totals appear under an empty table.
    Json totals = table.rows.empty() || !table.totals ? Json::array() : cellsOf(*table.totals, table.columns, result.utcOffsetMinutes);
    tables.push_back({{"key", table.key},
                      {"title", table.title},
                      {"empty", table.empty},
                      {"columns", std::move(columns)},
                      {"rows", std::move(rows)},
                      {"totals", std::move(totals)}});
  }
  Json notes = Json::array();
  for (const std::string& note : result.notes) notes.push_back({{"text", note}});

  CommonFields common = this->common(by, result.title);
  Json f = std::move(common.fields);
  f["report.name"] = result.name;
  f["report.title"] = result.title;
  f["report.description"] = result.description;
  f["report.period"] = result.period;
  f["report.parameters"] = joinedTexts(parameters, " \u00B7 ");
  f["figures"] = std::move(figures);
  f["tables"] = std::move(tables);
  f["notes"] = std::move(notes);
  // The two empty strings stand where other documents give a record type and id, since a report
  // belongs to no single record.
  return modelOf("report", std::move(f), std::move(common.images), "", "", result.title);
}

}  // namespace morvanta::printing
