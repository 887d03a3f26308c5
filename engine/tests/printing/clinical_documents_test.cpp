// The prescription, discharge summary, referral letter, medical report,
// operation note, notification of birth, certificate of cause of death and
// printed report, from records their areas made.
#include "clinical_documents_kit.h"

namespace morvanta::test {
namespace {

// Fills the five note sections in order: complaint, history, examination, assessment, plan. The
// history is two spaces, which counts as blank, so one such note prints four sections and not
// five. The section counts in the tests of a stay rest on that.
NoteSections malariaNote(const std::string& plan = "Oral artemether") {
  return NoteSections{"Fever for three days", "  ", "Temp 38.9", "Malaria", plan};
}

// The value is divided by per and rounded once to one decimal, with halves going up towards
// positive infinity. So 72450 over 1000 is 72.45 and gives 72.5, while -72.45 gives -72.4. 72449
// must give 72.4: rounding first to 72.45 and then again would wrongly reach 72.5. A small
// negative such as -0.04 prints 0.0, without a minus sign.
TEST(OneDecimal, WholeNumbersHalfUpOnTheExactValue) {
  const struct {
    std::int64_t value, per;
    const char* text;
  } cases[] = {{371, 10, "37.1"},    {72450, 1000, "72.5"}, {72449, 1000, "72.4"}, {72500, 1000, "72.5"},
               {999950, 1000, "1000.0"}, {0, 1000, "0.0"},  {-15, 10, "-1.5"},     {-72450, 1000, "-72.4"},
               {-40, 1000, "0.0"}};
  for (const auto& c : cases) EXPECT_EQ(DocumentModels::oneDecimal(c.value, c.per), c.text) << c.value;
}

// A type without a label is printed exactly as stored, so an unknown value such as walk_in still
// shows on the document instead of a blank.
TEST(VisitTypeLabel, LabelledOrAsStored) {
  const std::pair<const char*, const char*> cases[] = {
      {"follow_up", "Follow-up"}, {"lab_only", "Laboratory only"}, {"telemedicine", "Telemedicine"}, {"walk_in", "walk_in"}};
  for (const auto& [type, label] : cases) EXPECT_EQ(DocumentModels::visitTypeLabel(type), label) << type;
}

// One visit carries all the data, and the three visit documents are then built from it. This shows
// that they agree with one another on sections and diagnoses, and that each takes its own part of
// the orders.
TEST_F(ClinicalDocumentsTest, TheVisitsDocumentsFromItsNotesOrdersAndSummary) {
  // Sulfa is recorded before Penicillin and is the more severe, yet Penicillin is expected first
  // below. The printed order therefore follows neither the order of recording nor the severity.
  clinical.recordAllergy("P-1", kClinician, {"Sulfa", "severe", "Rash"});
  clinical.recordAllergy("P-1", kClinician, {"Penicillin", "mild"});
  clinical.recordMedication("P-1", kClinician, {"Amlodipine", "5 mg", "daily"});
  // No dose is given, so the summary prints the bare name, next to "Amlodipine 5 mg" for the one
  // with a dose. The frequency is left out of the summary in both cases.
  clinical.recordMedication("P-1", kClinician, {"Vitamin C"});
  // No term is given, so the problem prints with the code's own term, "Essential hypertension".
  // The amended note below calls the same code "Hypertension", and the diagnoses list keeps that
  // wording: the two lists take their terms from different places.
  clinical.addProblem("P-1", kClinician, {"I10", std::nullopt});
  // Temperature is held in tenths of a degree and weight in grams: 371 prints as 37.1 C and 72450
  // as 72.5 kg. The values 18, 98 and 1650 are stored too but have no place in the printed summary
  // line.
  clinical.recordVitals("V-1", kClinician, std::nullopt, VitalSigns{140, 90, 88, 371, 18, 98, 72450, 1650});
  // Two notes list B54: the first occurrence's term stands. The later one is amended by another doctor.
  note("V-1", {{"B54", "Malaria, clinical", true}, {"J06.9", "", false}}, malariaNote(), kClinician, "  Seen with mother ");
  // Puts the second note 20 minutes after the first, so that which occurrence of B54 comes first
  // is not in doubt.
  m.clock.advance(std::chrono::minutes(20));
  const std::string later = note("V-1", {{"B54", "Unspecified malaria", false}}, malariaNote("Review"));
  // 23:30 UTC is 00:30 on 6 March at the facility's offset of 60 minutes. The amendment and
  // everything built after it therefore carry the next day's date.
  m.clock.set(parseTime("2026-03-05T23:30:00.000Z"));
  // The amendment replaces the second note's content as a whole. Its plan "Review" and its other
  // first sections are absent from the expected sections, and I10 joins the diagnoses from here.
  clinical.amendNote(later, kSecondDoctor, {{"B54", "Unspecified malaria", false}, {"I10", "Hypertension", false}},
                     std::nullopt, "Blood pressure missed", NoteSections{"", "Hypertensive", "", "Malaria; HTN", "Add amlodipine"});
  // The numbers in the detail are turned into text when printed: duration_days 3 becomes "3 days"
  // and quantity 6 becomes "6".
  prescribe("V-1", {{"drug", "Artemether"}, {"dose", "80 mg"}, {"frequency", "bd"}, {"route", "oral"},
                    {"duration_days", 3}, {"quantity", 6}, {"instructions", "After food"}});
  // A prescription with nothing but a drug. Its missing values must print as empty strings under
  // the same keys as a full item, not as absent keys.
  prescribe("V-1", {{"drug", "Paracetamol"}});
  // Raised and then cancelled, so that Zinc must be missing from both the prescription's items and
  // the discharge summary's medications.
  const RaisedOrder cancelled = clinical.raiseOrder("V-1", kClinician, {"prescription", "routine", {{"drug", "Zinc"}}});
  clinical.cancelOrder(cancelled.events.front().payload()["order_id"], kClinician, "Not needed");
  clinical.raiseOrder("V-1", kClinician, {"follow_up", "routine", {{"on", "2026-03-19"}, {"reason", "BP check"}}});
  // Two referrals on one visit. The letter has room for one, and its recipient and reason must
  // both come from the same order, the later one.
  clinical.raiseOrder("V-1", kClinician, {"referral", "routine", {{"to", "Cardiology"}, {"reason", "First"}}});
  clinical.raiseOrder("V-1", kClinician, {"referral", "routine", {{"to", "LUTH Cardiology"}, {"reason", "Resistant BP"}}});
  // The override is written straight into the stored order detail, and the LIKE keeps it to the
  // Artemether order. It prints as substance, dash, reason: "Sulfa - No alternative". Paracetamol
  // keeps an empty override.
  sql("UPDATE orders SET detail = json_set(detail, '$.allergy_override', json_object('substance', 'Sulfa', 'reason', "
      "'No alternative')) WHERE detail LIKE '%Artemether%'");

  const DocumentModel rx = docs.prescription("V-1", "U-CASH");
  expectDocument(rx, "prescription", "visit", "V-1", "Prescription");
  const Json& p = rx.fields;
  EXPECT_EQ(p["patient.name"], "Ada Okafor");
  EXPECT_EQ(p["prescription.date"], "2026-03-06");  // 23:30 UTC is the next day at the facility
  // The prescription's date is the day of building, and the visit's date is the day it was opened.
  // The two differ here because the clock has been moved on.
  EXPECT_EQ(p["visit.date"], "2026-03-04");
  EXPECT_EQ(p["visit.department"], "GOPD");
  // Codes are gathered over both notes in the order they first occur, each code once: B54 and
  // J06.9 from the first note, then I10 from the amended one. J06.9 was noted with an empty term
  // and gets the term that belongs to its code.
  EXPECT_EQ(p["diagnoses"], (Json{{{"code", "B54"}, {"term", "Malaria, clinical"}},
                                  {{"code", "J06.9"}, {"term", "Acute upper respiratory infection"}},
                                  {{"code", "I10"}, {"term", "Hypertension"}}}));
  EXPECT_EQ(p["allergies"], (Json{{{"substance", "Penicillin"}, {"severity", "mild"}},
                                  {{"substance", "Sulfa"}, {"severity", "severe"}}}));
  EXPECT_EQ(p["items"], (Json{{{"drug", "Artemether"}, {"dose", "80 mg"}, {"frequency", "bd"}, {"route", "oral"},
                               {"duration", "3 days"}, {"quantity", "6"}, {"instructions", "After food"},
                               {"override", "Sulfa - No alternative"}},
                              {{"drug", "Paracetamol"}, {"dose", ""}, {"frequency", ""}, {"route", ""}, {"duration", ""},
                               {"quantity", ""}, {"instructions", ""}, {"override", ""}}}));
  // The amendment's author and council number sign.
  EXPECT_EQ(p["clinician.name"], "Dr Tunde Bello");
  // The amending doctor's own number is printed, not that of the doctor who opened the notes. Name
  // and number must come from the same person.
  EXPECT_EQ(p["clinician.mdcn"], "777");

  const Json d = docs.dischargeSummary("V-1", "U-CASH").fields;
  EXPECT_EQ(d["visit.type"], "Outpatient");
  EXPECT_EQ(d["visit.opened_on"], "2026-03-04");
  // An open visit has no closing day, so this is an empty string while the outcome reads "open".
  EXPECT_EQ(d["visit.ended_on"], "");
  EXPECT_EQ(d["visit.outcome"], "open");
  // The sections of both notes follow one another in the order written, so a heading may occur
  // twice. Blank sections are dropped and the free text is trimmed: "  Seen with mother " loses
  // its outer spaces. The amendment's reason comes last, with the facility's day of the amendment
  // in front.
  EXPECT_EQ(d["sections"], (Json{{{"heading", "Presenting complaint"}, {"text", "Fever for three days"}},
                                 {{"heading", "Examination"}, {"text", "Temp 38.9"}},
                                 {{"heading", "Assessment"}, {"text", "Malaria"}},
                                 {{"heading", "Plan"}, {"text", "Oral artemether"}},
                                 {{"heading", "Notes"}, {"text", "Seen with mother"}},
                                 {{"heading", "History"}, {"text", "Hypertensive"}},
                                 {{"heading", "Assessment"}, {"text", "Malaria; HTN"}},
                                 {{"heading", "Plan"}, {"text", "Add amlodipine"}},
                                 {{"heading", "Amended"}, {"text", "2026-03-06: Blood pressure missed"}}}));
  // The same two orders as on the prescription, cut down to four fields. Route, quantity,
  // instructions and override are not part of the discharge list.
  EXPECT_EQ(d["medications"], (Json{{{"drug", "Artemether"}, {"dose", "80 mg"}, {"frequency", "bd"}, {"duration", "3 days"}},
                                    {{"drug", "Paracetamol"}, {"dose", ""}, {"frequency", ""}, {"duration", ""}}}));
  EXPECT_EQ(d["follow_ups"], (Json{{{"on", "2026-03-19"}, {"reason", "BP check"}}}));
  EXPECT_EQ(d["summary.allergies"], "Penicillin (mild), Sulfa (severe)");
  EXPECT_EQ(d["summary.medications"], "Amlodipine 5 mg, Vitamin C");
  // B54 was not added as a problem by hand. It comes from the first note, where its flag is true,
  // while J06.9 with the flag false stays out.
  EXPECT_EQ(d["summary.problems"], "B54 Malaria, clinical, I10 Essential hypertension");
  EXPECT_EQ(d["summary.vitals"], "BP 140/90, pulse 88, temperature 37.1 C, weight 72.5 kg");

  const Json r = docs.referralLetter("V-1", "U-CASH").fields;
  EXPECT_EQ(r["letter.to"], "LUTH Cardiology");  // the latest referral
  EXPECT_EQ(r["letter.reason"], "Resistant BP");
  EXPECT_EQ(r["letter.date"], "2026-03-06");
  EXPECT_EQ(r["visit.date"], "2026-03-04");
  // Compared with the values of the other two documents instead of written out again. A change to
  // how sections or diagnoses are gathered must keep the documents in step, or this fails.
  EXPECT_EQ(r["sections"], d["sections"]);
  EXPECT_EQ(r["diagnoses"], p["diagnoses"]);
}

// With nothing recorded, lists are empty arrays and texts are empty or a set phrase. No key is
// missing and the build is not refused.
TEST_F(ClinicalDocumentsTest, AVisitWithoutNotesOrdersOrSummary) {
  // Only the systolic reading, 120, and the temperature, 365 in tenths of a degree, are given. The
  // other readings are absent, not zero, and leave no trace in the summary.
  clinical.recordVitals("V-1", kClinician, std::nullopt, VitalSigns{120, std::nullopt, std::nullopt, 365, std::nullopt, std::nullopt, std::nullopt, std::nullopt});
  const Json p = docs.prescription("V-1", "U-CASH").fields;
  EXPECT_EQ(p["diagnoses"], Json::array());
  EXPECT_EQ(p["items"], Json::array());
  EXPECT_EQ(p["allergies"], Json::array());
  // Without a note there is nobody to sign, so a general title stands in for the name and the
  // council number stays empty.
  EXPECT_EQ(p["clinician.name"], "Attending clinician");
  EXPECT_EQ(p["clinician.mdcn"], "");
  const Json r = docs.referralLetter("V-1", "U-CASH").fields;
  EXPECT_EQ(r["sections"], Json::array());
  EXPECT_EQ(r["letter.to"], "");
  // The wording differs by list: allergies and medications say "none recorded", problems say just
  // "none".
  EXPECT_EQ(r["summary.allergies"], "none recorded");
  EXPECT_EQ(r["summary.medications"], "none recorded");
  EXPECT_EQ(r["summary.problems"], "none");
  // A systolic without a diastolic reading prints no blood pressure.
  EXPECT_EQ(r["summary.vitals"], "temperature 36.5 C");
}

// The note's own number wins over the user's as soon as it is present, even when it is empty. Null
// on the note falls through to the user's record, and null on both prints nothing.
TEST_F(ClinicalDocumentsTest, TheCouncilNumberFromTheFirstSourcePresent) {
  // One note serves every case. The loop rewrites its stored number and the author's staff record,
  // so the cases differ in those two values alone.
  const std::string id = note("V-1", {{"B54", "", true}}, malariaNote());
  const struct {
    const char* noteNumber;  // null: absent
    const char* userNumber;
    const char* printed;
  } cases[] = {{nullptr, "mdcn: 12345", "12345"}, {"", "mdcn: 12345", ""}, {" MDCN-0042 ", "mdcn: 12345", "0042"},
               {"MDCN", "mdcn: 12345", ""},       {nullptr, nullptr, ""}, {"MLSCN/9", nullptr, "MLSCN/9"}};
  // A leading MDCN in either case goes, together with the separator and spaces after it: "
  // MDCN-0042 " becomes "0042", with its leading zeros kept. "MDCN" alone leaves an empty string
  // and does not fall back to 12345. A number with another prefix, "MLSCN/9", stays whole.
  for (const auto& c : cases) {
    // Binding an empty optional stores SQL NULL, which is how the absent case differs from the
    // empty string in the next one.
    m.db->prepare("UPDATE clinical_notes SET mdcn_number = ? WHERE note_id = ?")
        .bindAll(c.noteNumber ? std::optional<std::string>(c.noteNumber) : std::nullopt, id)
        .run();
    portalStaff(m, kClinician.userId, "Dr Chika Obi", {},
                c.userNumber ? std::optional<std::string>(c.userNumber) : std::nullopt);
    EXPECT_EQ(docs.prescription("V-1", "U-CASH").fields["clinician.mdcn"], c.printed)
        << (c.noteNumber ? c.noteNumber : "absent");
  }
}

// The two times lie on either side of the facility's midnight: 22:59 UTC is 23:59 on the same day,
// 23:30 UTC is 00:30 on the next. Taking the first ten characters of the stored time would fail
// the first case.
TEST_F(ClinicalDocumentsTest, DaysCutFromStoredTimesAreTheFacilitysDays) {
  // At an offset of 60 minutes 23:00 UTC is already the next day.
  const std::pair<const char*, const char*> cases[] = {{"2026-03-05T23:30:00.000Z", "2026-03-06"},
                                                       {"2026-03-05T22:59:00.000Z", "2026-03-05"}};
  for (const auto& [openedAt, day] : cases) {
    // Writes the same visit again with another opening time, so each of the four documents must
    // read the new time on each turn.
    visitRow("V-1", "P-1", "outpatient", openedAt);
    EXPECT_EQ(docs.prescription("V-1", "U-CASH").fields["visit.date"], day) << openedAt;
    EXPECT_EQ(docs.dischargeSummary("V-1", "U-CASH").fields["visit.opened_on"], day) << openedAt;
    EXPECT_EQ(docs.referralLetter("V-1", "U-CASH").fields["visit.date"], day) << openedAt;
    EXPECT_EQ(docs.medicalReport("P-1", "U-CASH").fields["visits"][0]["date"], day) << openedAt;
  }
}

// One way for a stay to end, with the outcome text expected on the summary. The discharge holds
// just what differs between cases; the loop adds the ids and times.
struct StayCase {
  const char* name;
  Json discharge;  // null: still on the ward
  const char* outcome;
};

// An admission visit draws on the stay as well as on the notes. The ward gives the type and
// department, and the discharge gives the outcome, the closing day and, if it has a summary,
// further texts.
TEST_F(ClinicalDocumentsTest, TheDischargeSummaryOfAStay) {
  // The ward's name is looked up from this catalogue record by its id. Without it the summary
  // falls back to the general wording checked at the end.
  m.fromPortal("catalog.ward_upserted", "W-1", {{"ward_id", "W-1"}, {"code", "FMW"}, {"name", "Female medical ward"}});
  // Mixes good values with ones of the wrong form. The 7 among the diagnoses is passed over, the
  // treatment is trimmed, and neither the number given as medicines nor the blank follow-up adds a
  // section.
  const Json withDiagnoses = {{"diagnoses", {{{"icd10_code", "B50.9"}, {"term", "Falciparum malaria"}}, 7}},
                              {"treatment", " IV artesunate for 3 days "}, {"condition", "Well"}, {"medicines", 12},
                              {"follow_up", "  "}};
  // The detail behind an outcome is optional: a referral without a destination prints "Referred"
  // and not "Referred to" with nothing after it.
  const StayCase cases[] = {
      {"still on the ward", nullptr, "Still on the ward"},
      {"home", {{"outcome", "home"}, {"summary", withDiagnoses}}, "Discharged home"},
      {"referred nowhere", {{"outcome", "referred"}}, "Referred"},
      {"referred", {{"outcome", "referred"}, {"referred_to", "LUTH"}}, "Referred to LUTH"},
      {"died", {{"outcome", "died"}, {"cause_of_death", "Cerebral malaria"}}, "Died: Cerebral malaria"},
      {"unknown", {{"outcome", "vanished"}}, "Still on the ward"}};
  // Numbers the visits and admissions by position in the table, so each case has its own pair. The
  // checks after the loop use V-ADM2 and count on it being the "home" case: putting a case before
  // that one would break them.
  int n = 0;
  std::string visitId, admissionId;
  for (const StayCase& c : cases) {
    visitId = "V-ADM" + std::to_string(++n);
    admissionId = "A-" + std::to_string(n);
    // Opened at 23:30 UTC on 2 March, which is 3 March at the facility. The discharge at 23:10 UTC
    // on 5 March likewise counts as the 6th. Both expected days below depend on this shift.
    visitRow(visitId, "P-1", "admission", "2026-03-02T23:30:00.000Z");
    note(visitId, {{"B54", "Severe malaria", true}}, malariaNote("IV artesunate"));
    record("admission.admitted", "admission", admissionId,
           {{"admission_id", admissionId}, {"admission_number", "ADM-26-0007"}, {"visit_id", visitId},
            {"patient_id", "P-1"}, {"ward_id", "W-1"}, {"bed_id", "B-1"}, {"reason", "Severe malaria"},
            {"admitted_at", "2026-03-02T23:40:00.000Z"}});
    // A null discharge records no event at all, which is what leaves the patient on the ward.
    if (!c.discharge.is_null()) {
      // Works on a copy because the table is const. The update adds the ids, time and author to
      // the case's own keys, which do not clash with them.
      Json p = c.discharge;
      p.update(Json{{"admission_id", admissionId}, {"visit_id", visitId}, {"patient_id", "P-1"},
                    {"discharged_at", "2026-03-05T23:10:00.000Z"}, {"discharged_by", "U-DOC"}});
      record("admission.discharged", "admission", admissionId, p);
    }
    const Json f = docs.dischargeSummary(visitId, "U-CASH").fields;
    EXPECT_EQ(f["visit.outcome"], c.outcome) << c.name;
    EXPECT_EQ(f["visit.type"], "Admission to Female medical ward (ADM-26-0007)") << c.name;
    EXPECT_EQ(f["visit.department"], "Female medical ward") << c.name;
    EXPECT_EQ(f["visit.opened_on"], "2026-03-03") << c.name;
    EXPECT_EQ(f["visit.ended_on"], c.discharge.is_null() ? "" : "2026-03-06") << c.name;
    // The name is a plain char pointer, so it is made a string first: comparing it directly with
    // the literal would compare addresses, not text.
    if (std::string(c.name) == "home") {
      // The summary's diagnoses replace the notes', and its texts follow the notes' sections.
      EXPECT_EQ(f["diagnoses"], (Json{{{"code", "B50.9"}, {"term", "Falciparum malaria"}}}));
      const Json& s = f["sections"];
      // Four sections from the note plus treatment and condition make six. This has to be an
      // ASSERT, since the lines after it index 4 and 5, and reading past the end of a const Json
      // array is undefined.
      ASSERT_EQ(s.size(), 6u);
      EXPECT_EQ(s[4], (Json{{"heading", "Treatment on the ward"}, {"text", "IV artesunate for 3 days"}}));
      EXPECT_EQ(s[5], (Json{{"heading", "Condition at discharge"}, {"text", "Well"}}));
    } else {
      // These discharges carry no summary, so the note's diagnosis stands and just the note's four
      // sections print.
      EXPECT_EQ(f["diagnoses"], (Json{{{"code", "B54"}, {"term", "Severe malaria"}}})) << c.name;
      EXPECT_EQ(f["sections"].size(), 4u) << c.name;
    }
  }
  // A summary of another form than an object reads as empty; the rest prints.
  sql("UPDATE admissions SET summary = '[1]'");
  EXPECT_EQ(docs.dischargeSummary("V-ADM2", "U-CASH").fields["sections"].size(), 4u);
  // Text that cannot be parsed must not stop the document. The outcome is stored apart from the
  // summary and still prints.
  sql("UPDATE admissions SET summary = 'not json'");
  EXPECT_EQ(docs.dischargeSummary("V-ADM2", "U-CASH").fields["visit.outcome"], "Discharged home");
  // A ward not on this device.
  sql("UPDATE admissions SET ward_id = 'W-GONE', admission_number = ''");
  const Json f = docs.dischargeSummary("V-ADM2", "U-CASH").fields;
  EXPECT_EQ(f["visit.type"], "Admission");
  EXPECT_EQ(f["visit.department"], "Wards");
}

// The report covers a patient, not a visit. It takes one row per visit, newest first, and stops at
// twenty however many there are.
TEST_F(ClinicalDocumentsTest, TheMedicalReportOfTheTwentyLatestVisits) {
  // Clears the visits set up beforehand, so that the 25 made here are the only ones the count can
  // see.
  sql("DELETE FROM visits");
  for (int i = 1; i <= 25; ++i) {
    // Both buffers have room to spare: "V-25" needs 5 bytes with its end mark, and the time needs
    // 25 of the 32.
    char id[8], at[32];
    std::snprintf(id, sizeof id, "V-%02d", i);
    std::snprintf(at, sizeof at, "2026-02-%02dT09:00:00.000Z", i);
    // The latest visit gets a type without a label and no note, so the first row shows both the
    // type as stored and empty note columns.
    visitRow(id, "P-1", i == 25 ? "walk_in" : "follow_up", at);
  }
  note("V-23", {{"B54", "Malaria", true}}, malariaNote("Rest"));
  // Another device's note may list a code twice: both print here.
  sql(R"(UPDATE clinical_notes SET diagnoses = '[{"icd10_code": "B54", "term": "Malaria"}, 5, )"
      R"({"icd10_code": "B54", "term": "Malaria again"}]' WHERE visit_id = 'V-23')");
  // Two notes on one visit by different doctors. The row for the visit takes its diagnoses,
  // assessment and plan from the second one, and nothing of "URTI" or "Fluids" may remain.
  note("V-24", {{"J06.9", "URTI", false}}, malariaNote("Fluids"), kSecondDoctor);
  // Written without naming an author, so it falls to the first doctor. That makes the signature at
  // the end of the test tell the two notes apart.
  note("V-24", {{"I10", "", false}}, NoteSections{"", "", "", "Hypertension", "Amlodipine"});
  sql("UPDATE visits SET status = 'cancelled' WHERE visit_id = 'V-24'");
  // Makes this problem later than those that came from the notes, so that it must be the first of
  // the newest-first list.
  m.clock.advance(std::chrono::minutes(1));
  const auto resolvable = clinical.addProblem("P-1", kClinician, {"K40.9", std::nullopt});
  clinical.resolveProblem(resolvable.payload()["problem_id"], kClinician, "Repaired");

  const DocumentModel report = docs.medicalReport("P-1", "U-CASH");
  expectDocument(report, "medical_report", "patient", "P-1", "Medical report");
  const Json& f = report.fields;
  ASSERT_EQ(f["visits"].size(), 20u);
  EXPECT_EQ(f["visits"][0], (Json{{"date", "2026-02-25"}, {"type", "walk_in"}, {"department", "GOPD"},
                                  {"diagnoses", ""}, {"assessment", ""}, {"plan", ""}}));
  // The cancelled visit counts; its last note is the one shown.
  EXPECT_EQ(f["visits"][1], (Json{{"date", "2026-02-24"}, {"type", "Follow-up"}, {"department", "GOPD"},
                                  {"diagnoses", "I10 Essential hypertension"}, {"assessment", "Hypertension"},
                                  {"plan", "Amlodipine"}}));
  // The bare 5 in the stored list is skipped, and the rest are joined with a semicolon. Unlike the
  // diagnoses of a prescription, a repeated code is not folded into its first occurrence.
  EXPECT_EQ(f["visits"][2]["diagnoses"], "B54 Malaria; B54 Malaria again");
  // Index 0 is 25 February, so index 19 is the 6th. The visits of 1 to 5 February fall outside the
  // twenty.
  EXPECT_EQ(f["visits"][19]["date"], "2026-02-06");
  // Every problem, the resolved one too, newest first; the summary holds the active ones.
  ASSERT_GE(f["problems"].size(), 2u);
  EXPECT_EQ(f["problems"][0], (Json{{"code", "K40.9"}, {"term", "Inguinal hernia"}, {"noted_on", "2026-03-05"},
                                    {"status", "resolved"}}));
  // The search must find nothing: K40.9 is resolved, so it is listed among the problems but kept
  // out of the summary line.
  EXPECT_EQ(f["summary.problems"].get<std::string>().find("K40.9"), std::string::npos);
  // The latest note of the latest visit with notes signs: written by the first doctor.
  EXPECT_EQ(f["clinician.name"], "Dr Chika Obi");
  // The visit of 25 February has no note, so the signature comes from the visit before it, by the
  // author of its second note.
  EXPECT_EQ(f["clinician.mdcn"], "12345");
}

// One change to the stored rows, with the field it touches and the value that must then print.
struct OperationCase {
  const char* name;
  const char* sql;
  const char* key;
  Json printed;
};

// The note brings together the booking, the operation note, the consumables and the staff and
// catalogue records. The booking gives the planned procedure, and the note gives what was done.
TEST_F(ClinicalDocumentsTest, TheOperationNoteOfTheFirstNoteWritten) {
  m.fromPortal("catalog.theatre_upserted", "TH-1", {{"theatre_id", "TH-1"}, {"name", "Main theatre"}});
  m.fromPortal("catalog.drug_upserted", "D-MESH",
               {{"drug_id", "D-MESH"}, {"service_id", "SVC-PCM"}, {"generic_name", "Prolene mesh"}, {"strength", "15 cm"}});
  // The number has a slash after its prefix and is expected as 55501, so the prefix rule used for
  // notes holds for the surgeon too.
  portalStaff(m, "U-SURG", "Dr Ife Adeyemi", {}, "MDCN/55501");
  portalStaff(m, "U-ANA", "Dr Sola Uche", {});
  // Holds no start time. Until one is stored, the printed date of the operation is the scheduled
  // time and the start is empty.
  const Json booking = {{"case_id", "K-1"}, {"patient_id", "P-1"}, {"visit_id", "V-1"}, {"procedure_id", "PR-1"},
                        {"procedure_name", "Hernia repair"}, {"side", "bilateral"}, {"urgency", "urgent"},
                        {"theatre_id", "TH-1"}, {"scheduled_for", "2026-03-05T09:00:00.000Z"}, {"surgeon_id", "U-SURG"},
                        {"anaesthetist_id", "U-ANA"}, {"anaesthesia_planned", "spinal"},
                        {"consents_required", Json::array()}, {"booked_by", "U-DOC"}};
  EXPECT_EQ(refused([&] { docs.operationNote("K-1", "U-CASH"); }), "That operation note is not on this device yet.");
  record("theatre.case_booked", "theatre", "K-1", booking);
  // The booking alone is not enough. Until a note is written the refusal is the same as for a case
  // that does not exist.
  EXPECT_EQ(refused([&] { docs.operationNote("K-1", "U-CASH"); }), "That operation note is not on this device yet.");
  // Records an operation note for the same case, varying just the id, the text and the blood loss.
  // Those two values show which of several notes was printed.
  const auto noted = [&](const std::string& id, const std::string& performed, std::int64_t bloodLoss) {
    record("theatre.operation_noted", "theatre", "K-1",
           {{"note_id", id}, {"case_id", "K-1"}, {"surgeon_id", "U-SURG"}, {"assistants", {"Dr Obi", "Nurse Eze"}},
            {"anaesthesia_given", "combined_spinal_epidural"}, {"procedure_performed", performed},
            {"findings", "Indirect sacs"}, {"blood_loss_ml", bloodLoss}, {"post_op_instructions", "Walk tomorrow"},
            {"ended_at", "2026-03-05T10:55:00.000Z"}, {"extra_charge_ids", Json::array()}},
           Actor{"U-SURG", "surgeon"});
  };
  // A loss of zero is a real reading and must print as "0 ml", not as an empty field.
  noted("ON-1", "Bilateral mesh repair", 0);
  m.clock.advance(std::chrono::minutes(5));
  // A second note on the same case must not displace the first: "Written again" and 300 ml appear
  // nowhere in the expected values.
  noted("ON-2", "Written again", 300);
  // The second line names a drug that is not in the catalogue and has no batch, expiry or implant
  // flag. It still prints, with a set phrase for the name and blanks for the rest, so that nothing
  // used is lost from the note.
  record("theatre.consumables_used", "theatre", "K-1",
         {{"usage_id", "U-1"}, {"case_id", "K-1"}, {"patient_id", "P-1"}, {"store_id", "ST-TH"},
          {"lines", {{{"drug_id", "D-MESH"}, {"batch_number", "M-22"}, {"expires_on", "2028-01-31"}, {"quantity", 2},
                      {"implant", true}},
                     {{"drug_id", "D-GONE"}, {"quantity", 1}}}},
          {"used_by", "U-NURSE"}});

  const DocumentModel model = docs.operationNote("K-1", "U-CASH");
  expectDocument(model, "operation_note", "theatre_case", "K-1", "Operation note");
  const Json& f = model.fields;
  // Stored codes are turned into words, such as bilateral into "both sides". Specimens and
  // complications, which the note does not mention, read "None", while a missing start time stays
  // blank.
  const std::pair<const char*, Json> expected[] = {
      {"operation.procedure", "Hernia repair"},       {"operation.side", "both sides"},
      {"operation.urgency", "Urgent"},                {"operation.performed", "Bilateral mesh repair"},
      {"operation.theatre", "Main theatre"},          {"operation.date", "2026-03-05T09:00:00.000Z"},
      {"operation.started_at", ""},
      {"operation.anaesthesia", "Combined spinal-epidural"}, {"team.surgeon", "Dr Ife Adeyemi"},
      {"team.assistants", "Dr Obi, Nurse Eze"},       {"team.anaesthetist", "Dr Sola Uche"},
      {"note.blood_loss", "0 ml"},                    {"note.specimens", "None"},
      {"note.complications", "None"},                 {"note.date", "2026-03-05"},
      {"surgeon.name", "Dr Ife Adeyemi"},             {"surgeon.mdcn", "55501"}};
  for (const auto& [key, value] : expected) EXPECT_EQ(f[key], value) << key;
  ASSERT_EQ(f["consumables"].size(), 2u);
  EXPECT_EQ(f["consumables"][0]["batch"], "M-22");
  EXPECT_EQ(f["consumables"][0]["quantity"], "2");
  EXPECT_EQ(f["consumables"][0]["implant"], "implant");
  EXPECT_EQ(f["consumables"][1], (Json{{"name", "An item not on this device"}, {"batch", ""}, {"expires", ""},
                                       {"quantity", "1"}, {"implant", ""}}));

  // Stored values of another form: the value is passed over and the rest prints.
  const OperationCase cases[] = {
      {"assistants an object", "UPDATE operation_notes SET assistants = '{}'", "team.assistants", ""},
      {"lines not json", "UPDATE theatre_consumables SET lines = 'not json'", "consumables", Json::array()},
      {"lines of numbers", "UPDATE theatre_consumables SET lines = '[1, 2]'", "consumables", Json::array()},
      {"a quantity in words", R"(UPDATE theatre_consumables SET lines = '[{"quantity": "1 pack", "implant": "yes"}]')",
       "consumables",
       Json{{{"name", "An item not on this device"}, {"batch", ""}, {"expires", ""}, {"quantity", "1 pack"},
             {"implant", ""}}}},
      {"other side and urgency", "UPDATE theatre_cases SET side = 'not_applicable', urgency = 'soon'",
       "operation.side", ""},
      {"no anaesthetist", "UPDATE theatre_cases SET anaesthetist_id = NULL", "team.anaesthetist", "None"},
      {"started", "UPDATE theatre_cases SET started_at = '2026-03-05T09:20:00.000Z'", "operation.date",
       "2026-03-05T09:20:00.000Z"},
      {"its start", "UPDATE theatre_cases SET started_at = '2026-03-05T09:20:00.000Z'", "operation.started_at",
       "2026-03-05T09:20:00.000Z"},
      {"surgeon not here", "UPDATE operation_notes SET surgeon_id = 'U-GONE'", "surgeon.name", "The surgeon"}};
  // The changes are not undone between cases, so each builds on the ones before it. A new case
  // must not rely on a value that an earlier one has overwritten.
  for (const OperationCase& c : cases) {
    sql(c.sql);
    const Json now = docs.operationNote("K-1", "U-CASH").fields;
    EXPECT_EQ(now[c.key], c.printed) << c.name;
    // Checked on every turn: one bad value must blank its own field and not the document.
    EXPECT_EQ(now["operation.procedure"], "Hernia repair") << c.name;
  }
  // Still in force from the case that set side and urgency. The unknown side printed as blank, but
  // an unknown urgency prints as stored.
  EXPECT_EQ(docs.operationNote("K-1", "U-CASH").fields["operation.urgency"], "soon");
}

// The babies are the raw stored text, so that a case can hold lists of the wrong form or no JSON
// at all.
struct BirthCase {
  const char* name;
  const char* babies;
  const char* type;
  const char* weight;
};

// The notification leads to a delivery, and from there to the child and the mother. The records
// are added one at a time in that order, so each refusal shows the next link that is missing.
TEST_F(ClinicalDocumentsTest, TheNotificationOfABirth) {
  person("P-BABY2", "Eze", "Baby", "2026-03-04", "male", "MVH/26/00052");
  portalStaff(m, "U-REC", "Bisi Records", {});
  // Builds the document again at each step and returns the message it was refused with. It is used
  // while records are still missing.
  const auto refusal = [&] { return refused([&] { docs.birthNotification("BN-1", "U-CASH"); }); };
  EXPECT_EQ(refusal(), "That notification is not on this device yet.");
  record("register.birth_notified", "register", "BN-1",
         {{"notification_id", "BN-1"}, {"delivery_id", "DL-1"}, {"baby_patient_id", "P-BABY2"},
          {"child_names", "Chidi Emeka"}, {"father_name", "Obinna Eze"}, {"informant_name", "Obinna Eze"},
          {"informant_relationship", "father"}, {"notified_by", "U-REC"}},
         Actor{"U-REC", "records"});
  EXPECT_EQ(refusal(), "That delivery is not on this device yet.");
  // Twins, with the notified child second in the list. Its position gives "the second of 2", and
  // its own entry gives the weight of 2650 g, not the first baby's 3100.
  Json delivery = {{"delivery_id", "DL-1"}, {"pregnancy_id", "PG-1"}, {"patient_id", "P-MUM"},
                   {"delivered_at", "2026-03-04T22:15:00.000Z"}, {"mode", "caesarean"},
                   {"babies", {{{"baby_patient_id", "P-BABY1"}, {"weight_g", 3100}},
                               {{"baby_patient_id", "P-BABY2"}, {"weight_g", 2650}}}},
                   {"blood_loss_ml", 600}, {"perineum", "intact"}, {"attended_by", {"U-MID"}}, {"recorded_by", "U-MID"}};
  record("maternity.delivered", "pregnancy", "PG-1", delivery, Actor{"U-MID", "midwife"});
  // The child, then the mother.
  sql("UPDATE birth_notifications SET baby_patient_id = 'P-LATER'");
  EXPECT_EQ(refusal(), "That patient is not on this device yet. Wait for the registration to sync, then print.");
  // The child is registered again, so the refusal that remains is due to the mother alone.
  // Registering her on the next line clears it.
  sql("UPDATE birth_notifications SET baby_patient_id = 'P-BABY2'");
  EXPECT_EQ(refusal(), "That patient is not on this device yet. Wait for the registration to sync, then print.");
  person("P-MUM", "Eze", "Chiamaka", "1994-06-10", "female", "MVH/26/00050");

  record("register.birth_certificate_issued", "register", "BN-1",
         {{"notification_id", "BN-1"}, {"certificate_number", "NPC-1"}, {"issued_on", "2026-03-06"}});
  // Sets the second certificate a minute after the first, so that NPC-2 is clearly the later one
  // and must be the number and day printed.
  m.clock.advance(std::chrono::minutes(1));
  record("register.birth_certificate_issued", "register", "BN-1",
         {{"notification_id", "BN-1"}, {"certificate_number", "NPC-2"}, {"issued_on", "2026-03-07"}});

  const DocumentModel model = docs.birthNotification("BN-1", "U-CASH");
  expectDocument(model, "birth_notification", "patient", "P-BABY2", "Notification of birth");
  const Json& f = model.fields;
  // The child's given names come from the notification and are joined with the registered family
  // name. The mother's age counts full years: born on 10 June 1994, she has not had her birthday
  // by March 2026, so 2026 less 1994 gives 32, less one is 31.
  const std::pair<const char*, const char*> expected[] = {
      {"notification.date", "2026-03-05"},  {"notification.by", "Bisi Records"},
      {"child.name", "Chidi Emeka Eze"},   {"child.hospital_number", "MVH/26/00052"},
      {"child.born_at", "2026-03-04T22:15:00.000Z"}, {"child.weight", "2650 g"},
      {"birth.type", "Multiple, the second of 2"},    {"birth.mode", "Caesarean section"},
      {"mother.name", "Chiamaka Eze"},     {"mother.age", "31 years"},
      {"mother.state_of_origin", "Lagos"}, {"mother.nationality", "Nigerian"},
      {"father.name", "Obinna Eze"},       {"father.occupation", ""},
      {"informant.relationship", "father"}, {"informant.phone", ""},
      {"certificate.number", "NPC-2"},      {"certificate.issued_on", "2026-03-07"}};
  for (const auto& [key, value] : expected) EXPECT_EQ(f[key], value) << key;
  // The notification names no place, so the place of birth is the facility itself.
  EXPECT_EQ(f["birth.place"], f["facility.name"]);

  // Entries that are not objects do not count as babies, so "[1, 2, 3]" reads as a single birth,
  // as does text that is not JSON. Empty objects do count towards the total. A weight stored as
  // text still prints, and a missing one leaves the field blank.
  const BirthCase cases[] = {
      {"single", R"([{"baby_patient_id": "P-BABY2"}])", "Single", ""},
      {"not in the list", R"([{"baby_patient_id": "P-X"}, {"baby_patient_id": "P-Y"}])", "Multiple, the first of 2", ""},
      {"eighth of eight", R"([{}, {}, {}, {}, {}, {}, {}, {"baby_patient_id": "P-BABY2", "weight_g": "900"}])",
       "Multiple, the sixth of 8", "900 g"},
      {"numbers", "[1, 2, 3]", "Single", ""},
      {"not json", "not json", "Single", ""}};
  for (const BirthCase& c : cases) {
    // Changes the stored list of the one delivery there is. The child's name comes from elsewhere
    // and has to survive every form of it.
    m.db->prepare("UPDATE deliveries SET babies = ?").bind(1, std::string(c.babies)).run();
    const Json now = docs.birthNotification("BN-1", "U-CASH").fields;
    EXPECT_EQ(now["birth.type"], c.type) << c.name;
    EXPECT_EQ(now["child.weight"], c.weight) << c.name;
    EXPECT_EQ(now["child.name"], "Chidi Emeka Eze") << c.name;
  }
  // Without child names the registered other names print; a date of birth that does not parse gives no age.
  sql("UPDATE birth_notifications SET child_names = NULL, notified_by = 'U-GONE'");
  sql("UPDATE patients SET date_of_birth = 'about 1994' WHERE patient_id = 'P-MUM'");
  const Json plain = docs.birthNotification("BN-1", "U-CASH").fields;
  EXPECT_EQ(plain["child.name"], "Baby Eze");
  EXPECT_EQ(plain["mother.age"], "");
  EXPECT_EQ(plain["notification.by"], "Records officer");
}

// The certificate has its own order for the causes and its own wording for place, manner and
// pregnancy. Who signs is read from the staff record of the certifier.
TEST_F(ClinicalDocumentsTest, TheCertificateOfCauseOfDeath) {
  EXPECT_EQ(refused([&] { docs.deathCertificate("DC-1", "U-CASH"); }), "That certificate is not on this device yet.");
  // 23:45 UTC is already 6 March at the facility, which is the certificate's expected date.
  m.clock.set(parseTime("2026-03-05T23:45:00.000Z"));
  record("register.death_certified", "register", "DC-1",
         {{"certificate_id", "DC-1"}, {"patient_id", "P-1"}, {"died_at", "2026-03-05T23:20:00.000Z"},
          {"place", "ward"}, {"manner", "pending_investigation"}, {"pregnancy", "within_42_days"},
          {"causes", {{{"line", "ii"}, {"term", "Diabetes"}, {"icd10_code", "E11"}},
                      {{"line", "x"}, {"term", "Unlisted"}},
                      {{"line", "a"}, {"term", "Septic shock"}, {"icd10_code", "R57.2"}, {"interval", "2 days"}},
                      7,
                      {{"line", "b"}, {"term", "Pneumonia"}, {"interval", 5}}}},
          {"mccd_number", "MCCD-0091"}, {"certified_by", "U-DOC"}});
  const DocumentModel model = docs.deathCertificate("DC-1", "U-CASH");
  expectDocument(model, "death_certificate", "patient", "P-1", "Medical certificate of cause of death");
  const Json& f = model.fields;
  EXPECT_EQ(f["patient.name"], "Ada Okafor");
  // Stored in the order ii, x, a, 7, b, but printed as I (a), I (b), II. A cause with an unknown
  // line is kept at the end with a blank line label, and the bare 7 is dropped. The interval
  // stored as the number 5 prints as text.
  EXPECT_EQ(f["causes"], (Json{{{"line", "I (a)"}, {"term", "Septic shock"}, {"code", "R57.2"}, {"interval", "2 days"}},
                               {{"line", "I (b)"}, {"term", "Pneumonia"}, {"code", ""}, {"interval", "5"}},
                               {{"line", "II"}, {"term", "Diabetes"}, {"code", "E11"}, {"interval", ""}},
                               {{"line", ""}, {"term", "Unlisted"}, {"code", ""}, {"interval", ""}}}));
  EXPECT_EQ(f["death.place"], "On a ward");
  EXPECT_EQ(f["death.manner"], "Pending investigation");
  EXPECT_EQ(f["death.pregnancy"], "Within 42 days of a pregnancy");
  EXPECT_EQ(f["certificate.mccd_number"], "MCCD-0091");
  EXPECT_EQ(f["certificate.date"], "2026-03-06");
  EXPECT_EQ(f["certifier.name"], "Dr Chika Obi");
  EXPECT_EQ(f["certifier.mdcn"], "12345");

  // A place without a label prints as stored, and causes held as an object instead of a list give
  // an empty list.
  sql("UPDATE death_certificates SET place = 'home', manner = 'natural', causes = '{}', mccd_number = NULL");
  // Saves the same doctor again without a council number, so the number must disappear from the
  // certificate while the name stays.
  portalStaff(m, kClinician.userId, "Dr Chika Obi", {});
  const Json other = docs.deathCertificate("DC-1", "U-CASH").fields;
  EXPECT_EQ(other["death.place"], "home");
  EXPECT_EQ(other["death.manner"], "Natural");
  EXPECT_EQ(other["causes"], Json::array());
  EXPECT_EQ(other["certificate.mccd_number"], "");
  EXPECT_EQ(other["certifier.mdcn"], "");
  // Both the patient and the certifier are now unknown. A missing patient refuses the document,
  // whereas a missing certifier, once the patient is back, just prints a general title.
  sql("UPDATE death_certificates SET certified_by = 'U-GONE', patient_id = 'P-LATER'");
  EXPECT_EQ(refused([&] { docs.deathCertificate("DC-1", "U-CASH"); }),
            "That patient is not on this device yet. Wait for the registration to sync, then print.");
  sql("UPDATE death_certificates SET patient_id = 'P-1'");
  EXPECT_EQ(docs.deathCertificate("DC-1", "U-CASH").fields["certifier.name"], "The certifying doctor");
}

ReportCell cell(const char* text) { return ReportCell{std::string(text), {}}; }
// The overload for amounts. A literal 0 would fit both overloads equally, as a null pointer or as
// a number, and would not compile, so a zero amount is passed as std::int64_t{0}.
ReportCell cell(std::int64_t amount) { return ReportCell{amount, {}}; }

// The report is handed over already worked out. The document lays out the titles, figures and
// tables of that result and formats the cells, without reading records of its own.
TEST_F(ClinicalDocumentsTest, TheReportPrintsTheResultItIsGiven) {
  const ReportColumn what{"what", "What", ReportColumnType::text};
  const ReportColumn amount{"amount", "Amount", ReportColumnType::money};
  ReportResult result;
  result.name = "takings";
  result.title = "Daily takings";
  result.description = "Receipts by method.";
  result.parameters = {{"From", "2026-03-05"}, {"Series", "receipt"}};
  result.period = "5 Mar 2026";
  result.figures = {ReportFigure{"count", "Receipts", 9, ReportColumnType::count, {}, "9 receipts"}};
  // Three tables for three cases: rows with totals, totals without any rows, and rows without
  // totals.
  result.tables = {
      ReportTable{"methods", "By method", {what, amount},
                  {ReportRow{"cash", {cell("Cash"), cell(900000)}}},
                  std::vector<ReportCell>{cell("Total"), cell(900000)},
                  "Nothing taken."},
      ReportTable{"voids", "Voids", {what, amount}, {},
                  std::vector<ReportCell>{cell("Total"), cell(std::int64_t{0})}, "No voids."},
      ReportTable{"lodged", "Lodged", {{"at", "At", ReportColumnType::datetime}},
                  {ReportRow{"L-1", {cell("2026-03-05T12:38:00.000Z")}}}, std::nullopt, ""}};
  // Offset used for time cells: 12:38 UTC plus 60 minutes prints as 1:38 PM.
  result.utcOffsetMinutes = 60;
  result.notes = {"Figures as at printing."};

  const DocumentModel model = docs.report(result, "U-CASH");
  // A report is not about one record, so its subject type and id are both empty.
  expectDocument(model, "report", "", "", "Daily takings");
  const Json& f = model.fields;
  EXPECT_EQ(f["document.title"], "Daily takings");
  EXPECT_EQ(f["report.parameters"], "From: 2026-03-05 \u00B7 Series: receipt");
  // Compared with the shared formatter's own output, so the printed figure cannot drift from it.
  // The cell check below does the same with formatCell.
  EXPECT_EQ(f["figures"][0]["value"], formatFigure(result.figures[0]));
  const Json& methods = f["tables"][0];
  // Money columns are set to the right and text columns to the left. Each cell repeats its
  // column's setting.
  EXPECT_EQ(methods["columns"], (Json{{{"label", "What"}, {"right", false}}, {{"label", "Amount"}, {"right", true}}}));
  EXPECT_EQ(methods["rows"][0]["cells"][1],
            (Json{{"value", formatCell(result.tables[0].rows[0].cells[1], amount, 60)}, {"right", true}}));
  EXPECT_EQ(methods["totals"].size(), 2u);
  EXPECT_EQ(f["tables"][1]["rows"], Json::array());
  // Totals were given for this table, but with no rows they are left out and the message for an
  // empty table is printed instead.
  EXPECT_EQ(f["tables"][1]["totals"], Json::array());
  EXPECT_EQ(f["tables"][1]["empty"], "No voids.");
  // A time prints in the facility's clock, as the screen showed it.
  EXPECT_EQ(f["tables"][2]["rows"][0]["cells"][0]["value"], "5 Mar 2026, 1:38 PM");
  EXPECT_EQ(f["notes"], (Json{{{"text", "Figures as at printing."}}}));
}

// The checks run from the visit to the patient to the clinical records, and the first that fails
// gives the message. Swapping two of them would change what the user is told.
TEST_F(ClinicalDocumentsTest, RefusalsComeInOrderAndChangeNothing) {
  // Counted before anything is built, so the comparison at the end covers every refused call.
  const std::int64_t events = m.scalar("SELECT COUNT(*) FROM events");
  // Built without the clinical, theatre and register parts. The last two then give the same
  // refusal as a record that is not there, while the missing clinical part has a message of its
  // own.
  DocumentModels noClinical{m.controlPlane, m.billing, registry, m.clock, "DEV-A", &blobs, &visits};
  const std::string visitMissing = "That visit is not on this device yet.";
  const std::string patientMissing = "That patient is not on this device yet. Wait for the registration to sync, then print.";
  const std::string noConsultation = "The consultation is not on this device.";
  // An empty opening time marks a visit row that is just a placeholder. It is refused as though
  // the visit did not exist.
  visitRow("V-EARLY", "P-1", "outpatient", "");
  // The visit exists but its patient does not, which separates the patient check from both the
  // visit check before it and the clinical check after it.
  visitRow("V-ORPHAN", "P-LATER", "outpatient", "2026-03-04T08:00:00.000Z");
  const struct {
    const char* name;
    std::function<void()> build;
    std::string refusal;
  } cases[] = {
      {"no visit", [&] { docs.prescription("V-NONE", "U-CASH"); }, visitMissing},
      {"a placeholder visit", [&] { docs.dischargeSummary("V-EARLY", "U-CASH"); }, visitMissing},
      {"no visit before no clinical", [&] { noClinical.referralLetter("V-NONE", "U-CASH"); }, visitMissing},
      {"no patient before no clinical", [&] { noClinical.prescription("V-ORPHAN", "U-CASH"); }, patientMissing},
      {"no clinical: prescription", [&] { noClinical.prescription("V-1", "U-CASH"); }, noConsultation},
      {"no clinical: discharge", [&] { noClinical.dischargeSummary("V-1", "U-CASH"); }, noConsultation},
      {"no clinical: referral", [&] { noClinical.referralLetter("V-1", "U-CASH"); }, noConsultation},
      {"report: patient first", [&] { noClinical.medicalReport("P-LATER", "U-CASH"); }, patientMissing},
      {"no clinical: report", [&] { noClinical.medicalReport("P-1", "U-CASH"); }, noConsultation},
      {"no theatre", [&] { noClinical.operationNote("K-1", "U-CASH"); }, "That operation note is not on this device yet."},
      {"no registers: birth", [&] { noClinical.birthNotification("BN-1", "U-CASH"); },
       "That notification is not on this device yet."},
      {"no registers: death", [&] { noClinical.deathCertificate("DC-1", "U-CASH"); },
       "That certificate is not on this device yet."}};
  for (const auto& c : cases) EXPECT_EQ(refused(c.build), c.refusal) << c.name;
  // Refused builds must leave no event behind and nothing counted as printed.
  EXPECT_EQ(m.scalar("SELECT COUNT(*) FROM events"), events);
  EXPECT_EQ(printed(), 0);
}

}  // namespace
}  // namespace morvanta::test
