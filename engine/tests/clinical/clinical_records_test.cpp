/*
 * Exercises the writing side of the clinical service: allergies, medications, problems, vitals and
 * documents. Each call either returns the stored event or throws a refusal whose text the user
 * sees, and the tests check both, along with the rows that the list queries read back. Text is
 * trimmed before it is compared or stored, and blank optional text becomes null. Ending an entry
 * needs a reason and keeps the row, so lists can show it as history.
 */
#include <gtest/gtest.h>

#include "clinical_fixture.h"

namespace morvanta::test {
namespace {

struct RecordsTest : ClinicalTest {
  // The base set-up must run first, since the rows added here go into the device it prepares.
  // P-UNREG is a patient row that the service treats as not yet registered, and V-DONE is a visit
  // that no longer takes vitals.
  void SetUp() override {
    ClinicalTest::SetUp();
    m.patient("P-UNREG", "active", std::nullopt, false);
    m.visit("V-DONE", "P-1", std::nullopt, "completed");
  }
  std::int64_t clinicalEvents() { return m.scalar("SELECT COUNT(*) FROM events WHERE event_type LIKE 'clinical.%'"); }
  // Rows the patient projector writes from a registration.
  void fromRegistration() {
    // Neither row gets an id of its own, which is why the events that end them later carry null
    // for allergy_id and medication_id.
    PatientAllergy a;
    a.patientId = "P-1";
    a.substance = "Sulfa";
    a.severity = "severe";
    a.recordedAt = "2026-03-01T08:00:00.000Z";
    a.source = "registration";
    rows::upsert(*m.db, a);
    PatientMedication med;
    med.patientId = "P-1";
    med.medication = "Metformin";
    med.recordedAt = "2026-03-01T08:00:00.000Z";
    med.source = "registration";
    rows::upsert(*m.db, med);
  }
};

TEST_F(RecordsTest, RefusesWhatTheUserMustFix) {
  // Builds one entry of each kind that has already ended, plus an active B54, so that the cases
  // below can hit the "already" refusals. V-2 is an open visit, which leaves the empty readings as
  // the only reason to refuse there.
  m.visit("V-2", "P-1");
  clinical.recordAllergy("P-1", kDoctor, {"Penicillin", "mild"});
  clinical.resolveAllergy("P-1", kDoctor, {"Penicillin", "Outgrown"});
  clinical.recordMedication("P-1", kDoctor, {"Amlodipine"});
  clinical.stopMedication("P-1", kDoctor, {"Amlodipine", "Side effects"});
  const std::string resolved = clinical.addProblem("P-1", kDoctor, {"J06.9"}).aggregateId();
  clinical.resolveProblem(resolved, kDoctor, "Better");
  clinical.addProblem("P-1", kDoctor, {"B54"});
  // Has an id, a patient and a status but no code, term or dates. The service must answer as if
  // the problem were absent, even though its status says resolved.
  Problem placeholder;
  placeholder.problemId = "PR-PH";
  placeholder.patientId = "P-1";
  placeholder.status = "resolved";
  rows::upsert(*m.db, placeholder);
  VitalSigns pulse80;
  pulse80.pulse = 80;
  // Taken after the set-up calls, which log clinical events themselves; from here on the number
  // must not move.
  const std::int64_t before = clinicalEvents();
  // Not empty, so the document cases are refused for the fault they name and not for an empty
  // file.
  const Bytes pdf(10, 0x25);

  const std::string unregistered = "That patient is not on this device yet. Wait for the registration to sync, then try again.";
  struct Case {
    std::string name;
    // Runs later, inside the loop. The lambdas capture locals by reference, so those locals must
    // outlive the table.
    std::function<void()> call;
    std::string expected;
  };
  // The order of checks shows here. Penicillin, Amlodipine and the J06.9 problem have already
  // ended, yet a blank reason is reported first; with a reason given, the same entries answer
  // "already". Codes are trimmed and put in capitals before the lookup, so " zz9 " is reported as
  // ZZ9 and "b54 " collides with the active B54. That message shows the term on record, not the
  // one just typed. A date needs both the exact shape and a real day: 2026-3-01 fails the first,
  // 2025-02-30 the second.
  const std::vector<Case> cases = {
      {"allergy without substance", [&] { clinical.recordAllergy("P-1", kDoctor, {"  ", "mild"}); },
       "Name the substance. [substance: Name the substance.]"},
      {"capitalised severity", [&] { clinical.recordAllergy("P-1", kDoctor, {"Latex", "Mild"}); },
       "\"Mild\" is not a severity. [severity: Choose mild, moderate or severe.]"},
      {"allergy of an unregistered patient", [&] { clinical.recordAllergy("P-UNREG", kDoctor, {"Latex", "mild"}); },
       unregistered},
      {"allergy resolved without reason", [&] { clinical.resolveAllergy("P-1", kDoctor, {"Penicillin", " "}); },
       "Give the reason the allergy is no longer current. [reason: Give a reason.]"},
      {"unknown allergy", [&] { clinical.resolveAllergy("P-1", kDoctor, {"Latex", "Gone"}); },
       "That allergy is not on the record on this device."},
      {"allergy resolved twice", [&] { clinical.resolveAllergy("P-1", kDoctor, {"Penicillin", "Gone"}); },
       "That allergy is already resolved."},
      {"medication without drug", [&] { clinical.recordMedication("P-1", kDoctor, {" "}); },
       "Name the drug. [drug: Name the drug.]"},
      {"one-digit month", [&] { clinical.recordMedication("P-1", kDoctor, {"Aspirin", {}, {}, {}, "2026-3-01"}); },
       "Enter the start date as a date. [started_on: YYYY-MM-DD.]"},
      {"a day that does not exist",
       [&] { clinical.recordMedication("P-1", kDoctor, {"Aspirin", {}, {}, {}, "2025-02-30"}); },
       "Enter the start date as a date. [started_on: YYYY-MM-DD.]"},
      {"medication of an unregistered patient", [&] { clinical.recordMedication("P-UNREG", kDoctor, {"Aspirin"}); },
       unregistered},
      {"medication stopped without reason", [&] { clinical.stopMedication("P-1", kDoctor, {"Amlodipine", ""}); },
       "Give the reason the medication was stopped. [reason: Give a reason.]"},
      {"unknown medication", [&] { clinical.stopMedication("P-1", kDoctor, {"Aspirin", "Done"}); },
       "That medication is not on the record on this device."},
      {"medication stopped twice", [&] { clinical.stopMedication("P-1", kDoctor, {"Amlodipine", "Done"}); },
       "That medication is already stopped."},
      {"problem of an unregistered patient", [&] { clinical.addProblem("P-UNREG", kDoctor, {"B54"}); }, unregistered},
      {"code not in the catalogue", [&] { clinical.addProblem("P-1", kDoctor, {" zz9 "}); },
       "ZZ9 is not in the ICD-10 subset on this device. [icd10_code: Choose a code from the search.]"},
      {"already an active problem", [&] { clinical.addProblem("P-1", kDoctor, {"b54 ", "Another term"}); },
       "B54 Unspecified malaria is already an active problem."},
      {"problem resolved without reason", [&] { clinical.resolveProblem(resolved, kDoctor, " "); },
       "Give the reason the problem is resolved. [reason: Give a reason.]"},
      {"problem placeholder", [&] { clinical.resolveProblem("PR-PH", kDoctor, "Done"); },
       "That problem is not on this device yet."},
      {"problem resolved twice", [&] { clinical.resolveProblem(resolved, kDoctor, "Done"); },
       "That problem is already resolved."},
      {"vitals without readings", [&] { clinical.recordVitals("V-2", kDoctor, "note", VitalSigns{}); },
       "Enter at least one reading. [vitals: Enter a reading.]"},
      {"vitals on a missing visit", [&] { clinical.recordVitals("V-NOPE", kDoctor, {}, pulse80); },
       "That visit is not on this device yet."},
      {"vitals on a completed visit", [&] { clinical.recordVitals("V-DONE", kDoctor, {}, pulse80); },
       "This visit is already completed."},
      {"kind of document", [&] { clinical.attachDocument("P-1", kDoctor, {pdf, "scan", "application/pdf", "Consent"}); },
       "\"scan\" is not a kind of document."},
      {"untitled document", [&] { clinical.attachDocument("P-1", kDoctor, {pdf, "consent", "application/pdf", " "}); },
       "Give the document a title. [title: Give a title.]"},
      {"empty file", [&] { clinical.attachDocument("P-1", kDoctor, {{}, "consent", "application/pdf", "Consent"}); },
       "The file is empty."},
      {"document of an unregistered patient",
       [&] { clinical.attachDocument("P-UNREG", kDoctor, {pdf, "consent", "application/pdf", "Consent"}); },
       unregistered},
  };
  // The loop goes on after a mismatch, and the name tells which case failed.
  for (const Case& c : cases) EXPECT_EQ(refusal(c.call), c.expected) << c.name;
  EXPECT_EQ(clinicalEvents(), before);
  // The two are the resolved J06.9 and the active B54.
  EXPECT_EQ(clinical.problemsOf("P-1").size(), 2u);  // never the placeholder
}

TEST_F(RecordsTest, AllergiesAreKeptByTheirExactText) {
  // The outer spaces go but the capital stays, so this entry and the lower-case one below are two
  // separate allergies. The visit id becomes the event's correlation id.
  const EventEnvelope recorded = clinical.recordAllergy("P-1", kDoctor, {" Penicillin ", "moderate", "Rash", "V-1"});
  EXPECT_EQ(recorded.correlationId(), "V-1");
  clinical.recordAllergy("P-1", kDoctor, {"penicillin", "mild", "  "});
  EXPECT_EQ(m.scalar("SELECT COUNT(*) FROM patient_allergies WHERE reaction IS NULL AND substance = 'penicillin'"), 1);

  // After trimming, this matches only the lower-case entry; the capitalised one must stay active
  // with its reaction.
  clinical.resolveAllergy("P-1", kDoctor, {"penicillin ", " Retested "});
  const std::vector<PatientAllergy> active = clinical.allergiesOf("P-1");
  ASSERT_EQ(active.size(), 1u);
  EXPECT_EQ(active[0].substance, "Penicillin");
  EXPECT_EQ(active[0].reaction, "Rash");
  // Passing false adds the resolved entries, which are left out by default.
  const std::vector<PatientAllergy> all = clinical.allergiesOf("P-1", false);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[1].resolvedReason, "Retested");
}

TEST_F(RecordsTest, EndingARegistrationRowGoesOnThePatientAndKeepsItsSource) {
  fromRegistration();
  const EventEnvelope allergy = clinical.resolveAllergy("P-1", kDoctor, {"Sulfa", "Tolerated"});
  const EventEnvelope medication = clinical.stopMedication("P-1", kDoctor, {" Metformin", "Diet controlled"});
  // These rows came from the registration, so the events that end them belong to the patient
  // aggregate.
  for (const EventEnvelope* e : {&allergy, &medication}) {
    EXPECT_EQ(e->aggregateType(), "patient");
    EXPECT_EQ(e->aggregateId(), "P-1");
  }
  EXPECT_EQ(allergy.payload()["allergy_id"], nullptr);
  EXPECT_EQ(medication.payload()["medication_id"], nullptr);
  EXPECT_EQ(medication.payload()["drug"], "Metformin");
  // Resolving fills in the end of the row but must not relabel it as a consultation entry.
  EXPECT_EQ(clinical.allergiesOf("P-1", false).at(0).source, "registration");
  EXPECT_TRUE(clinical.medicationsOf("P-1").empty());
  // The row is still there with a stop time; it has only left the current list.
  EXPECT_EQ(m.scalar("SELECT COUNT(*) FROM patient_medications WHERE source = 'registration' "
                     "AND stopped_at IS NOT NULL"),
            1);
}

TEST_F(RecordsTest, MedicationsStoreTheirTextsTrimmedOrNull) {
  // The first value is the drug, the second the dose, the third the frequency and the fifth the
  // start date. An empty frequency is stored as null.
  const Json p =
      clinical.recordMedication("P-1", kDoctor, {" Amlodipine ", " 5 mg ", "", "oral", "2026-01-15"}).payload();
  EXPECT_EQ(p["drug"], "Amlodipine");
  EXPECT_EQ(p["dose"], "5 mg");
  EXPECT_EQ(p["frequency"], nullptr);
  EXPECT_EQ(p["started_on"], "2026-01-15");
  // A start date of spaces counts as not given, so it passes where a malformed date is refused.
  EXPECT_EQ(clinical.recordMedication("P-1", kDoctor, {"Aspirin", {}, {}, {}, "  "}).payload()["started_on"], nullptr);
  const std::vector<PatientMedication> current = clinical.medicationsOf("P-1");
  ASSERT_EQ(current.size(), 2u);
  EXPECT_EQ(current[0].medication, "Amlodipine");
  EXPECT_EQ(current[0].startedOn, "2026-01-15");
}

TEST_F(RecordsTest, AResolvedProblemCanBeAddedAgain) {
  // The blank term falls back to the catalogue's wording for B54.
  const EventEnvelope added = clinical.addProblem("P-1", kDoctor, {" b54 ", " "});
  EXPECT_EQ(added.payload()["icd10_code"], "B54");
  EXPECT_EQ(added.payload()["term"], "Unspecified malaria");
  EXPECT_EQ(added.payload()["from_note_id"], nullptr);
  EXPECT_EQ(added.causationId(), std::nullopt);
  const EventEnvelope resolved = clinical.resolveProblem(added.aggregateId(), kDoctor, " Cured ");
  // Holds the day alone, taken from the device clock, without a time.
  EXPECT_EQ(resolved.payload()["resolved_on"], "2026-03-04");
  // Gives the second entry a later time, so that newest first has one possible answer.
  m.clock.advance(std::chrono::minutes(1));
  clinical.addProblem("P-1", kDoctor, {"B54", "Malaria, again"});

  const std::vector<Problem> problems = clinical.problemsOf("P-1");
  // Adding the code again makes a new problem and leaves the resolved one as it was. Unlike
  // allergiesOf, problemsOf lists resolved entries by default, and true narrows it to active ones.
  ASSERT_EQ(problems.size(), 2u);
  EXPECT_EQ(problems[0].term, "Malaria, again");  // newest first
  EXPECT_EQ(problems[1].status, "resolved");
  EXPECT_EQ(clinical.problemsOf("P-1", true).size(), 1u);
}

TEST_F(RecordsTest, VitalsCarryOnlyTheReadingsTaken) {
  VitalSigns weighed;
  weighed.weightG = 72500;
  const EventEnvelope e = clinical.recordVitals("V-1", kDoctor, "  ", weighed);
  EXPECT_EQ(e.aggregateType(), "visit");
  // Whole-object equality proves that readings not taken are left out, not sent as null or zero.
  // Weight is kept in whole grams, so 72.5 kg is 72500.
  EXPECT_EQ(e.payload()["vitals"], (Json{{"weight_g", 72500}}));
  EXPECT_EQ(e.payload()["notes"], nullptr);
  EXPECT_EQ(e.payload()["patient_id"], "P-1");
  EXPECT_EQ(m.scalar("SELECT weight_g FROM vitals WHERE source = 'consultation'"), 72500);
}

TEST_F(RecordsTest, DocumentsUpTo25MiBAreStoredAndLargerOnesRefused) {
  // Exactly kMaxBytes must be accepted; the second file is one byte longer and must not be.
  const Bytes limit(BlobStore::kMaxBytes, 0x41);
  const EventEnvelope e = clinical.attachDocument("P-1", kDoctor, {limit, "external_result", "image/png", " X-ray "});
  ASSERT_EQ(e.blobRefs().size(), 1u);
  // The payload and the event's blob list must name the same blob, since the content is read back
  // through that reference.
  EXPECT_EQ(e.payload()["blob"], e.blobRefs()[0]);
  EXPECT_EQ(e.payload()["title"], "X-ray");
  EXPECT_EQ(e.payload()["visit_id"], nullptr);
  EXPECT_EQ(d.blobs.read(e.blobRefs()[0])->size(), BlobStore::kMaxBytes);
  const std::vector<PatientDocument> documents = clinical.documentsOf("P-1");
  ASSERT_EQ(documents.size(), 1u);
  EXPECT_EQ(documents[0].mediaType, "image/png");

  const Bytes over(BlobStore::kMaxBytes + 1, 0x42);
  EXPECT_EQ(refusal([&] { clinical.attachDocument("P-1", kDoctor, {over, "other", "image/png", "Too big"}); }),
            "The file is larger than 25 MB; choose a smaller file.");
  // The oversized file is refused before anything is kept, so neither a blob nor a document row is
  // added.
  EXPECT_EQ(m.scalar("SELECT COUNT(*) FROM blobs"), 1);
  EXPECT_EQ(clinical.documentsOf("P-1").size(), 1u);
}

TEST(ClinicalServiceWithoutBlobs, CannotAttach) {
  ClinicalDevice d;
  d.m.patient("P-1");
  // Shares the device's database, store and clock, but passes null where the blob store goes.
  ClinicalService bare{*d.m.db, *d.m.store, d.visits, d.m.billing, d.m.controlPlane, UlidGenerator(),
                       [&] { return d.m.clock.correctedNow(); }, nullptr};
  // A file, kind, type and title that would otherwise be accepted, so only the absent store can
  // cause the refusal.
  const Bytes one(1, 0x01);
  try {
    bare.attachDocument("P-1", kDoctor, {one, "consent", "application/pdf", "Consent"});
    FAIL() << "attached without a blob store";
  } catch (const ClinicalRefused& r) {
    EXPECT_STREQ(r.what(), "This device has no blob store; documents cannot be attached here.");
  }
}

}  // namespace
}  // namespace morvanta::test
