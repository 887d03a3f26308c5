/*
 * Feeds patient events, made as if by another device, through the normal receive path and reads
 * the resulting patient rows and lists back from the database. The early tests take one rule at a
 * time: what a registration writes, what an earlier event keeps, and what an update may change.
 * Later ones deliver the same events in differing orders and expect one outcome, decided by the
 * times of record and not by arrival. The last test compares rows built event by event with those
 * a rebuild leaves. Clinical events take part because both kinds write the medication and allergy
 * tables.
 */
#include "registry/patient_projector.h"

#include <gtest/gtest.h>

#include "registry_fixture.h"
#include "replay_kit.h"

namespace morvanta {
namespace {

using test::RegistryDevice;
using test::validForm;

// An hour apart and in ascending order. The expected dumps spell the same instants out as text, so
// changing one here means changing those strings too.
constexpr const char* kT1 = "2026-03-04T06:00:00.000Z";
constexpr const char* kT2 = "2026-03-04T07:00:00.000Z";
constexpr const char* kT3 = "2026-03-04T08:00:00.000Z";

// The payload carries kT2 whatever time the event itself is given. The row's registeredAt follows
// the event: a registration sent at kT1 is expected to read kT1 although its payload says kT2.
Json registration(const std::string& id, const std::string& number, const RegistrationForm& form = validForm()) {
  return form.toPayload(id, number, "DEV-B", parseTime(kT2));
}

// An age replaces the exact date, so the registration carries an estimated date of birth and its
// flag.
Json estimated(const std::string& id) {
  RegistrationForm f = validForm();
  f.dateOfBirth.reset();
  f.estimatedAge = 40;
  return registration(id, "ABC/26/00001", f);
}

struct PatientProjectorTest : ::testing::Test {
  RegistryDevice d;
  // The aggregate is fixed to P-1 even where the payload names other patients, as the merge events
  // do. Tests that need another aggregate call d.receive themselves.
  void send(const std::string& type, Json payload, const std::string& at = kT1, std::vector<std::string> blobs = {}) {
    d.receive({d.outside(type, "P-1", std::move(payload), at, std::move(blobs))});
  }
  // Needs an earlier event to have written P-1, since the result is dereferenced without a check.
  // Unlike get, registry.row also returns a placeholder, and several tests depend on that.
  Patient row() { return *d.registry.row("P-1"); }
  std::string dump(const std::string& table) { return test::dumpTables(*d.engine.db, {table}); }
};

TEST_F(PatientProjectorTest, RegistrationOntoNoRowWritesTheRowAndItsLists) {
  RegistrationForm f = validForm(" Ọkafor ", "Ngozi  Ada");
  // Of two entries for one substance the first is kept whole, so Penicillin stays severe and
  // without a reaction. The entry with a blank substance is dropped.
  f.allergies = {{"Penicillin", std::nullopt, "severe"}, {"Penicillin", "Rash", "mild"}, {"", std::nullopt, "mild"}};
  // Entries are trimmed before they are compared, and the comparison minds case: " Asthma " and
  // "Asthma" become one row, "asthma" remains a second, and the empty entry goes.
  f.chronicConditions = {" Asthma ", "Asthma", "asthma", ""};
  f.currentMedications = {"Salbutamol"};
  f.nextOfKin = NextOfKin{"Emeka", "Brother", "08030001111", "Lagos"};
  Json p = registration("P-1", "ABC/26/00001", f);
  p["allergies"].push_back({{"substance", "Latex"}});  // no severity
  send("patient.registered", p, kT2);

  Patient r = row();
  EXPECT_EQ(r.hospitalNumber, "ABC/26/00001");
  // The surname keeps its accent and loses just the outer spaces. The two keys are the folded form
  // that searches compare, in which the double space inside "Ngozi  Ada" has shrunk to one.
  EXPECT_EQ(r.surname, "Ọkafor");
  EXPECT_EQ(r.surnameKey, "okafor");
  EXPECT_EQ(r.nameKey, "okafor ngozi ada");
  EXPECT_EQ(r.dateOfBirth, "1990-01-05");
  EXPECT_FALSE(r.dobIsEstimate);
  EXPECT_EQ(r.sex, "female");
  EXPECT_EQ(r.phone, "+2348031234567");
  EXPECT_EQ(r.nationality, "Nigerian");
  EXPECT_FALSE(r.email);
  EXPECT_EQ(r.status, "active");
  EXPECT_EQ(r.registeredAtDevice, "DEV-B");
  EXPECT_EQ(r.registeredAt, kT2);
  EXPECT_EQ(r.updatedAt, kT2);
  // Latex was sent without a severity and is stored as mild. The rows carry the source
  // "registration", which later separates them from rows that the clinical record made.
  EXPECT_EQ(dump("patient_allergies"),
            "[patient_allergies]\n"
            "P-1|Latex|<null>|mild|2026-03-04T07:00:00.000Z|<null>|<null>|registration|<null>|<null>|<null>|\n"
            "P-1|Penicillin|<null>|severe|2026-03-04T07:00:00.000Z|<null>|<null>|registration|<null>|<null>|<null>|\n");
  EXPECT_EQ(dump("patient_conditions"),
            "[patient_conditions]\nP-1|Asthma|2026-03-04T07:00:00.000Z|\nP-1|asthma|2026-03-04T07:00:00.000Z|\n");
  EXPECT_EQ(dump("patient_next_of_kin"),
            "[patient_next_of_kin]\nP-1|Emeka|Brother|+2348030001111|Lagos|2026-03-04T07:00:00.000Z|\n");
  EXPECT_EQ(dump("patient_consents"), "[patient_consents]\nP-1|1|0|0|2026-03-04T07:00:00.000Z|\n");
  EXPECT_EQ(dump("patient_medications"),
            "[patient_medications]\nP-1|Salbutamol|2026-03-04T07:00:00.000Z|<null>|<null>|<null>|<null>|<null>|<null>|"
            "<null>|registration|<null>|<null>|\n");
}

// An update for an unknown patient creates a placeholder row. The registration that follows fills
// in what is still open and leaves alone what an earlier event has named.
TEST_F(PatientProjectorTest, RegistrationOntoAPlaceholderKeepsWhatCameFirst) {
  send("patient.updated",
       {{"patient_id", "P-1"}, {"changes", {{"surname", "Eze"}, {"chronic_conditions", Json::array({"Sickle cell"})}}}},
       kT1);
  Patient placeholder = row();
  // The empty registeredAt marks the row as a placeholder. While it is empty, get and count leave
  // the patient out, though the row is there; sex holds "other" until a registration supplies it.
  EXPECT_EQ(placeholder.registeredAt, "");
  EXPECT_EQ(placeholder.sex, "other");
  EXPECT_EQ(placeholder.surname, "Eze");
  EXPECT_FALSE(d.registry.get("P-1"));
  EXPECT_EQ(d.registry.count("all"), 0);

  send("patient.merged", {{"survivor_id", "P-2"}, {"merged_id", "P-1"}}, kT1);
  RegistrationForm f = validForm();
  f.chronicConditions = {"Asthma"};
  f.email = "a@b.ng";
  send("patient.registered", registration("P-1", "ABC/26/00001", f), kT2);
  Patient r = row();
  EXPECT_EQ(r.surname, "Eze");
  EXPECT_EQ(r.surnameKey, "eze");
  // The key is rebuilt from the mixed row: surname from the earlier update, other names from the
  // registration. Taking it from the registration's payload would make the patient searchable as
  // Okafor.
  EXPECT_EQ(r.nameKey, "eze ngozi");
  EXPECT_EQ(r.sex, "female");
  EXPECT_EQ(r.email, "a@b.ng");
  EXPECT_EQ(r.status, "merged");
  EXPECT_EQ(r.mergedInto, "P-2");
  EXPECT_EQ(r.registeredAt, kT2);
  // A list named by an earlier event is kept as a whole and not joined with the registration's, so
  // Asthma is not added beside Sickle cell.
  EXPECT_EQ(dump("patient_conditions"), "[patient_conditions]\nP-1|Sickle cell|2026-03-04T06:00:00.000Z|\n");
  EXPECT_TRUE(d.registry.get("P-1"));
}

TEST_F(PatientProjectorTest, AnEstimatedDateOfBirthStaysEstimatedAfterAPlaceholder) {
  // A photo first: the placeholder has no date of birth, so the
  // registration's flag holds.
  send("patient.photo_set", {{"photo_blob", std::string(64, 'b')}}, kT1);
  send("patient.registered", estimated("P-1"), kT2);
  EXPECT_TRUE(row().dobIsEstimate);
  EXPECT_EQ(row().photoBlob, std::string(64, 'b'));

  // An update that set an exact date first keeps its date and flag.
  d.receive({d.outside("patient.updated", "P-2",
                       {{"changes", {{"date_of_birth", "1985-06-01"}, {"dob_is_estimate", false}}}}, kT1)});
  // The date and its flag belong together: the event that supplied the date decides whether it is
  // an estimate. Taking the flag alone from this registration would mark the exact 1985 date as
  // estimated. The payload of the update before it names no patient, so the aggregate id does.
  d.receive({d.outside("patient.registered", "P-2", estimated("P-2"), kT2)});
  EXPECT_EQ(d.registry.row("P-2")->dateOfBirth, "1985-06-01");
  EXPECT_FALSE(d.registry.row("P-2")->dobIsEstimate);
}

// The consent arrives first but is dated kT3, after the registration's kT2. The registration
// brings a consent of its own, 1|0|0 for the default form, which must not replace the patient's
// choice. The text "yes" is not the boolean true and is stored as 0.
TEST_F(PatientProjectorTest, APortalConsentBeforeTheRegistrationIsKept) {
  send("patient.consent_recorded",
       {{"consent", {{"treatment_records", true}, {"communications", true}, {"claims_sharing", "yes"}}}}, kT3);
  EXPECT_EQ(row().registeredAt, "");
  send("patient.registered", registration("P-1", "ABC/26/00001"), kT2);
  EXPECT_EQ(dump("patient_consents"), "[patient_consents]\nP-1|1|1|0|2026-03-04T08:00:00.000Z|\n");
  // Not a map: nothing changes.
  send("patient.consent_recorded", {{"consent", "all"}}, kT1);
  EXPECT_EQ(dump("patient_consents"), "[patient_consents]\nP-1|1|1|0|2026-03-04T08:00:00.000Z|\n");
}

// When one patient is registered twice, the lower hospital number wins, and its time and device
// come with it: 00009 loses to 00005, then 00002 replaces 00005. The smallest number does not
// depend on arrival order, so devices agree in the end. The surname and updatedAt stay those of
// the first registration.
TEST_F(PatientProjectorTest, ASecondRegistrationSettlesOnTheLowerNumber) {
  send("patient.registered", registration("P-1", "ABC/26/00005"), kT1);
  RegistrationForm other = validForm("Other");
  send("patient.registered", registration("P-1", "ABC/26/00009", other), kT2);
  EXPECT_EQ(row().hospitalNumber, "ABC/26/00005");
  EXPECT_EQ(row().registeredAt, kT1);
  d.receive({d.outside("patient.registered", "P-1", other.toPayload("P-1", "ABC/26/00002", "DEV-C", parseTime(kT3)), kT3)});
  Patient r = row();
  EXPECT_EQ(r.hospitalNumber, "ABC/26/00002");
  EXPECT_EQ(r.registeredAt, kT3);
  EXPECT_EQ(r.registeredAtDevice, "DEV-C");
  EXPECT_EQ(r.surname, "Okafor");
  EXPECT_EQ(r.updatedAt, kT1);
}

TEST_F(PatientProjectorTest, UpdatesWriteWhatTheyName) {
  RegistrationForm f = validForm();
  f.email = "old@x.ng";
  f.allergies = {{"Latex", std::nullopt, "mild"}};
  f.nextOfKin = NextOfKin{"Emeka", "Brother", "08030001111", std::nullopt};
  send("patient.registered", registration("P-1", "ABC/26/00001", f), kT1);
  // Null has a meaning for each field: it clears the email and removes the next of kin, but leaves
  // the surname and the allergy list as they were. The hospital number and the status cannot be
  // set by an update, since registrations and merges decide them.
  send("patient.updated",
       {{"changes", {{"email", nullptr}, {"surname", nullptr}, {"other_names", "Ada"}, {"allergies", nullptr},
                     {"next_of_kin", nullptr}, {"hospital_number", "X"}, {"status", "merged"}}}},
       kT2);
  Patient r = row();
  EXPECT_FALSE(r.email);
  EXPECT_EQ(r.surname, "Okafor");
  // Changing one half of the name rebuilds the whole key, with the surname taken from the row.
  EXPECT_EQ(r.nameKey, "okafor ada");
  EXPECT_EQ(r.hospitalNumber, "ABC/26/00001");
  EXPECT_EQ(r.status, "active");
  EXPECT_EQ(r.updatedAt, kT2);
  EXPECT_EQ(d.scalar("SELECT COUNT(*) FROM patient_allergies"), 1);
  EXPECT_EQ(d.scalar("SELECT COUNT(*) FROM patient_next_of_kin"), 0);
  // "changes" that is no map does nothing at all.
  send("patient.updated", {{"changes", "surname=Eze"}}, kT3);
  EXPECT_EQ(row().updatedAt, kT2);
}

// The medication and allergy tables have two writers. The desk's list may add rows and drop the
// registration's own, but it must not undo a stop, take over a consultation's row or reset the
// time at which an entry was first recorded.
TEST_F(PatientProjectorTest, ListsKeepTheirFirstTimesAndTheClinicalRecordsRows) {
  RegistrationForm f = validForm();
  f.chronicConditions = {"Asthma"};
  f.currentMedications = {"Metformin"};
  f.allergies = {{"Latex", std::nullopt, "mild"}};
  send("patient.registered", registration("P-1", "ABC/26/00001", f), kT1);
  // The clinical record stops the registration's drug and records its own.
  d.engine.db->exec(
      "UPDATE patient_medications SET stopped_at = '2026-03-04T06:30:00.000Z', stop_reason = 'side effects', "
      "clinical_updated_at = '2026-03-04T06:30:00.000Z', clinical_event_id = 'EV-STOP'; "
      "INSERT INTO patient_medications (patient_id, medication, recorded_at, source) "
      "VALUES ('P-1', 'Insulin', '2026-03-04T06:40:00.000Z', 'consultation'); "
      "INSERT INTO patient_allergies (patient_id, substance, severity, recorded_at, source) "
      "VALUES ('P-1', 'Peanut', 'severe', '2026-03-04T06:40:00.000Z', 'consultation')");
  // Asthma is still listed and keeps 06:00, while Diabetes is new and gets 07:00. Metformin keeps
  // its stop. Latex came from the registration and is no longer listed, so it goes. Peanut is the
  // consultation's row and stays severe although the list says mild.
  send("patient.updated",
       {{"changes",
         {{"chronic_conditions", Json::array({" Asthma ", "Diabetes"})},
          {"current_medications", Json::array({"Metformin", "Insulin"})},
          {"allergies", Json::array({{{"substance", "Peanut"}, {"severity", "mild"}}})}}}},
       kT2);
  EXPECT_EQ(dump("patient_conditions"),
            "[patient_conditions]\nP-1|Asthma|2026-03-04T06:00:00.000Z|\nP-1|Diabetes|2026-03-04T07:00:00.000Z|\n");
  EXPECT_EQ(dump("patient_medications"),
            "[patient_medications]\n"
            "P-1|Insulin|2026-03-04T06:40:00.000Z|<null>|<null>|<null>|<null>|<null>|<null>|<null>|consultation|<null>|"
            "<null>|\n"
            "P-1|Metformin|2026-03-04T06:00:00.000Z|<null>|<null>|<null>|<null>|<null>|2026-03-04T06:30:00.000Z|side "
            "effects|registration|2026-03-04T06:30:00.000Z|EV-STOP|\n");
  EXPECT_EQ(dump("patient_allergies"),
            "[patient_allergies]\nP-1|Peanut|<null>|severe|2026-03-04T06:40:00.000Z|<null>|<null>|consultation|<null>|"
            "<null>|<null>|\n");

  // A reset leaves the clinical record's own rows.
  d.engine.db->transaction([&] { PatientProjector().reset(*d.engine.db); });
  // The consultation's rows have to survive because the patient events could not bring them back.
  // Metformin and the patient row itself are gone, since replaying those events writes them again.
  EXPECT_EQ(d.scalar("SELECT COUNT(*) FROM patients"), 0);
  EXPECT_EQ(d.textOf("SELECT group_concat(medication) FROM patient_medications"), "Insulin");
  EXPECT_EQ(d.textOf("SELECT group_concat(substance) FROM patient_allergies"), "Peanut");
}

// A registration with a drug and an allergy, the clinician's stop and
// resolution of them, and when `listDropsThem` the desk's later list without
// them: received in every order, then the rows read back.
std::pair<std::string, std::string> endingsInEveryOrder(RegistryDevice& d, bool listDropsThem) {
  RegistrationForm f = validForm();
  f.currentMedications = {"Metformin"};
  f.allergies = {{"Latex", std::nullopt, "severe"}};
  // Both endings carry a null id and name the drug or substance by its text. That is how they find
  // the registration's row, or leave one for it to take over when they arrive first.
  std::vector<EventEnvelope> events = {
      d.outside("patient.registered", "P-1", registration("P-1", "ABC/26/00001", f), kT1),
      d.outside("clinical.medication_stopped", "P-1",
                {{"patient_id", "P-1"}, {"medication_id", nullptr}, {"drug", "Metformin"}, {"reason", "Side effects"}},
                kT2),
      d.outside("clinical.allergy_resolved", "P-1",
                {{"patient_id", "P-1"}, {"allergy_id", nullptr}, {"substance", "Latex"}, {"reason", "Tolerated"}}, kT2),
  };
  // The later list is empty, which is different from null: an empty list drops the registration's
  // entries, while null would leave them.
  if (listDropsThem) {
    events.push_back(d.outside("patient.updated", "P-1",
                               {{"changes", {{"current_medications", Json::array()}, {"allergies", Json::array()}}}},
                               kT3));
  }
  test::expectSameInEveryOrder({*d.engine.db, *d.engine.runner, *d.engine.store, {"patients", "clinical"}}, events,
                               {"patient_allergies", "patient_medications"},
                               {"patient_allergies.recorded_at", "patient_medications.recorded_at"});
  // In SQL a || with a NULL part gives NULL, so the expected text can come just from a row that
  // has its ending, its severity and its source. A list that wiped the reason would fail here and
  // not yield a partial text.
  return {d.textOf("SELECT stop_reason || '/' || source FROM patient_medications"),
          d.textOf("SELECT resolved_reason || '/' || severity || '/' || source FROM patient_allergies")};
}

// A drug the clinician stopped stays stopped when the desk's list drops it,
// whether the stop or the list comes first.
TEST_F(PatientProjectorTest, AStopOnTheRegistrationsDrugOutlivesTheListThatDropsIt) {
  // The list has removed the registration's claim on the rows, so what remains is the clinician's
  // record, with the source "consultation". Severity reads mild because the resolution names none
  // and the registration's "severe" went with its entry.
  EXPECT_EQ(endingsInEveryOrder(d, true),
            std::make_pair(std::string("Side effects/consultation"), std::string("Tolerated/mild/consultation")));
}

// A resolution or stop that comes before the registration whose list it ends
// leaves a placeholder, which the list takes over, keeping the ending, as
// where the registration came first.
TEST_F(PatientProjectorTest, AnEndingBeforeTheRegistrationEndsTheRegistrationsRow) {
  // With no later list the rows still belong to the registration, so the source is "registration"
  // and the severity is the form's "severe", even where the ending arrived first and its
  // placeholder had neither.
  EXPECT_EQ(endingsInEveryOrder(d, false),
            std::make_pair(std::string("Side effects/registration"), std::string("Tolerated/severe/registration")));
}

TEST_F(PatientProjectorTest, MergesAndPhotosThatNameNothingChangeNothing) {
  send("patient.registered", registration("P-1", "ABC/26/00001"), kT1);
  // The payload names no photo, so the event's attached blob is used. With neither, as in the
  // later event at kT3, the photo is cleared.
  send("patient.photo_set", {}, kT2, {std::string(64, 'c')});
  EXPECT_EQ(row().photoBlob, std::string(64, 'c'));
  // A patient merged into itself, a merge without a merged patient and an undo without a restored
  // one are ignored. The time still at kT2 shows that the row was not touched, and the count of
  // one that no placeholder was made for P-2.
  send("patient.merged", {{"survivor_id", "P-1"}, {"merged_id", "P-1"}}, kT3);
  send("patient.merged", {{"survivor_id", "P-2"}}, kT3);
  send("patient.unmerged", {{"survivor_id", "P-2"}}, kT3);
  EXPECT_EQ(row().updatedAt, kT2);
  EXPECT_EQ(d.scalar("SELECT COUNT(*) FROM patients"), 1);
  send("patient.photo_set", {}, kT3);
  EXPECT_FALSE(row().photoBlob);
  send("patient.merged", {{"survivor_id", "P-2"}, {"merged_id", "P-1"}}, kT3);
  EXPECT_EQ(row().mergedInto, "P-2");
  // The undo carries the same time as the merge it follows and still takes effect. It clears both
  // halves of the merge, the status and the pointer to the survivor.
  send("patient.unmerged", {{"restored_id", "P-1"}}, kT3);
  EXPECT_EQ(row().status, "active");
  EXPECT_FALSE(row().mergedInto);
}

TEST_F(PatientProjectorTest, EveryOrderAndAReplayGiveTheSameRecord) {
  // The registration is estimated and the consent the patient's own later
  // choice.
  std::vector<EventEnvelope> events = {
      d.outside("patient.registered", "P-1", estimated("P-1"), kT1),
      d.outside("patient.updated", "P-1", {{"changes", {{"surname", "Eze"}, {"occupation", "Trader"}}}}, kT2),
      d.outside("patient.photo_set", "P-1", {{"photo_blob", std::string(64, 'd')}}, kT2),
      d.outside("patient.merged", "P-2", {{"survivor_id", "P-2"}, {"merged_id", "P-1"}}, kT3),
      d.outside("patient.consent_recorded", "P-1",
                {{"consent", {{"treatment_records", true}, {"communications", true}, {"claims_sharing", true}}}}, kT3),
  };
  // Five events can arrive in 120 orders. In many of them the registration comes after a change,
  // so the rules for placeholders have to give the same row as the rules for updates. The merge
  // stands under P-2 but alters P-1, the patient its payload names as merged.
  test::expectSameInEveryOrder({*d.engine.db, *d.engine.runner, *d.engine.store, {"patients"}}, events,
                               {"patients", "patient_consents", "patient_next_of_kin", "patient_conditions",
                                "patient_allergies", "patient_medications"},
                               {"patients.updated_at"});
  Patient r = row();
  EXPECT_TRUE(r.dobIsEstimate);
  EXPECT_EQ(r.surname, "Eze");
  EXPECT_EQ(r.status, "merged");
  EXPECT_EQ(dump("patient_consents"), "[patient_consents]\nP-1|1|1|1|2026-03-04T08:00:00.000Z|\n");
}

// Two desks correct the same field, or one merges while another undoes it:
// the later time of record decides wherever the events arrive first.
TEST_F(PatientProjectorTest, TheLaterOfTwoCompetingChangesWinsInEveryOrder) {
  // Two contests run at once: kT3 against kT2 for the phone and the estimate flag, and the undo at
  // kT3 against the merge at kT2. An undo that arrives before its merge has to be remembered by
  // its time, or the older merge would close the record again.
  std::vector<EventEnvelope> events = {
      d.outside("patient.registered", "P-1", registration("P-1", "ABC/26/00001"), kT1),
      d.outside("patient.updated", "P-1", {{"changes", {{"phone", "+2348030000002"}, {"dob_is_estimate", true}}}}, kT3),
      d.outside("patient.updated", "P-1", {{"changes", {{"phone", "+2348030000001"}, {"dob_is_estimate", false}}}}, kT2),
      d.outside("patient.merged", "P-2", {{"survivor_id", "P-2"}, {"merged_id", "P-1"}}, kT2),
      d.outside("patient.unmerged", "P-2", {{"survivor_id", "P-2"}, {"restored_id", "P-1"}}, kT3),
  };
  test::expectSameInEveryOrder({*d.engine.db, *d.engine.runner, *d.engine.store, {"patients"}}, events,
                               {"patients", "patient_consents", "patient_next_of_kin", "patient_conditions",
                                "patient_allergies", "patient_medications"});
  Patient r = row();
  EXPECT_EQ(r.phone, "+2348030000002");
  EXPECT_TRUE(r.dobIsEstimate);
  EXPECT_EQ(r.status, "active");
  // The row's time is that of the latest change that counted, so an older event arriving last must
  // not set it back to kT2.
  EXPECT_EQ(r.updatedAt, kT3);
}

}  // namespace
}  // namespace morvanta

namespace morvanta {
namespace {

// A rebuild folds each patient once, after the whole log, from the events it
// kept as they passed or, past the bound it keeps to, from the log read back:
// either way it must leave every patient table, the search's keys and the
// rows' order (the search keys name rows by rowid) as receiving the same
// events one at a time does. Lists replaced, a next of kin removed, a consent
// before its registration and a patient the clinical record holds rows of
// are folded among them.
void foldingOncePerPatient(std::size_t eventsKept) {
  // The patients projector is exchanged before the device is built, because the device takes
  // ownership of the list. The replacement keeps its position among the others and differs just in
  // the number of events it may hold.
  std::vector<std::unique_ptr<Projector>> projectors = engineProjectors();
  for (auto& p : projectors) {
    if (p->name() == "patients") p = std::make_unique<PatientProjector>(eventsKept);
  }
  RegistryDevice d("ABC", std::move(projectors));
  // The leading zero keeps the time valid and its text in order: minute 7 gives "06:07" and minute
  // 12 gives "06:12". The form suits minutes 0 to 59.
  const auto at = [](int minute) {
    return "2026-03-04T06:" + std::string(minute < 10 ? "0" : "") + std::to_string(minute) + ":00.000Z";
  };
  RegistrationForm eze = validForm("Eze", "Chidi");
  eze.allergies = {{"Penicillin", std::nullopt, "severe"}};
  Json p4update = {{"patient_id", "P-4"}, {"changes", {{"phone", "0809 000 0004"}}}};
  // Used for both P-5 and P-6, so one form covers lists replaced by a later update, a next of kin
  // removed, and a drug list that meets an earlier clinical stop.
  RegistrationForm musa = validForm("Musa", "Bisi");
  musa.allergies = {{"Latex", "Rash", "moderate"}, {"Sulfa", std::nullopt, "mild"}};
  musa.chronicConditions = {"Asthma", "Sickle cell"};
  musa.currentMedications = {"Salbutamol"};
  musa.nextOfKin = NextOfKin{"Emeka Musa", "Brother", "0803 000 0009", "3 Broad Street"};
  musa.consent.communications = true;
  const std::vector<EventEnvelope> events = {
      d.outside("patient.updated", "P-3", {{"changes", {{"occupation", "Trader"}}}}, at(1)),
      d.outside("patient.registered", "P-1", registration("P-1", "ABC/26/00009"), at(2)),
      d.outside("patient.registered", "P-2", eze.toPayload("P-2", "ABC/26/00002", "DEV-B", parseTime(at(3))), at(3)),
      d.outside("patient.registered", "P-3", registration("P-3", "ABC/26/00003"), at(4)),
      d.outside("patient.registered", "P-4", registration("P-4", "ABC/26/00004"), at(5)),
      d.outside("patient.registered", "P-1", registration("P-1", "ABC/26/00001"), at(6)),
      d.outside("patient.updated", "P-1",
                {{"changes", {{"surname", "Bello"}, {"phone", "0803 000 0001"}, {"chronic_conditions", {"Asthma"}}}}},
                at(7)),
      d.outside("patient.merged", "P-1", {{"survivor_id", "P-1"}, {"merged_id", "P-2"}}, at(8)),
      d.outside("patient.merged", "P-1", {{"survivor_id", "P-1"}, {"merged_id", "P-3"}}, at(9)),
      d.outside("patient.unmerged", "P-1", {{"survivor_id", "P-1"}, {"restored_id", "P-3"}}, at(10)),
      d.outside("patient.photo_set", "P-3", {{"photo_blob", std::string(64, 'e')}}, at(11)),
      d.outside("patient.consent_recorded", "P-4",
                {{"consent", {{"treatment_records", true}, {"communications", false}, {"claims_sharing", true}}}},
                at(12)),
      // Named by its payload alone, under another patient's aggregate.
      d.outside("patient.updated", "P-9", p4update, at(13)),
      d.outside("patient.consent_recorded", "P-5",
                {{"consent", {{"treatment_records", true}, {"communications", true}, {"claims_sharing", true}}}},
                at(14)),
      d.outside("patient.registered", "P-5", musa.toPayload("P-5", "ABC/26/00005", "DEV-B", parseTime(at(15))),
                at(15)),
      d.outside("patient.updated", "P-5",
                {{"changes",
                  {{"allergies", Json::array({{{"substance", "Latex"}, {"severity", "severe"}},
                                              {{"substance", "Latex"}, {"severity", "mild"}},
                                              {{"substance", "Peanut"}}})},
                   {"chronic_conditions", Json::array({" Sickle cell ", "", "Sickle cell", "Diabetes"})},
                   {"current_medications", Json::array({"Salbutamol", "Hydroxyurea"})}}}},
                at(16)),
      d.outside("patient.updated", "P-5", {{"changes", {{"next_of_kin", nullptr}, {"allergies", nullptr}}}}, at(17)),
      // The clinical record's own row of a patient, made before the registration.
      d.outside("clinical.medication_stopped", "P-6",
                {{"patient_id", "P-6"}, {"medication_id", nullptr}, {"drug", "Metformin"}, {"reason", "Side effects"}},
                at(18)),
      d.outside("patient.registered", "P-6", musa.toPayload("P-6", "ABC/26/00006", "DEV-B", parseTime(at(19))),
                at(19)),
      d.outside("patient.updated", "P-6", {{"changes", {{"current_medications", Json::array({"Metformin"})}}}},
                at(20)),
  };
  // Received singly, so the live rows come from twenty separate foldings. Passing the events
  // together would weaken the comparison with a rebuild, which folds a patient's events in one go.
  for (const EventEnvelope& e : events) d.receive({e});
  const std::vector<std::string> tables = {"patients",           "patient_next_of_kin", "patient_conditions",
                                           "patient_consents",   "patient_allergies",   "patient_medications",
                                           "patient_name_grams", "patient_digit_keys"};
  const auto dump = [&] {
    std::string rows;
    Statement s = d.engine.db->prepareOnce("SELECT rowid, patient_id FROM patients ORDER BY rowid");
    while (s.step()) rows += s.text(0) + " " + s.text(1) + "\n";
    return rows + test::dumpTables(*d.engine.db, tables);
  };
  // Taken before the rebuild, as the state that it has to reproduce. The checks that follow make
  // sure that this state holds the intended cases; two dumps that both lacked them would also be
  // equal.
  const std::string live = dump();
  // An update stores the phone as it was written, whereas the registration form turns it into the
  // +234 form. The value also proves that the payload's P-4 was followed and not the aggregate
  // P-9.
  EXPECT_EQ(d.textOf("SELECT phone FROM patients WHERE patient_id = 'P-4'"), "0809 000 0004");
  EXPECT_EQ(d.textOf("SELECT status FROM patients WHERE patient_id = 'P-2'"), "merged");
  EXPECT_EQ(d.textOf("SELECT hospital_number FROM patients WHERE patient_id = 'P-1'"), "ABC/26/00001");
  EXPECT_GT(d.scalar("SELECT COUNT(*) FROM patient_name_grams"), 20);

  // Minute 16 replaced Latex and Sulfa by Latex and Peanut. The null at minute 17 left that list
  // alone, yet the same event's null removed the next of kin.
  EXPECT_EQ(d.textOf("SELECT group_concat(substance) FROM patient_allergies WHERE patient_id = 'P-5'"),
            "Latex,Peanut");
  EXPECT_EQ(d.scalar("SELECT COUNT(*) FROM patient_next_of_kin WHERE patient_id = 'P-5'"), 0);
  // The list at minute 20 names Metformin again after the stop at minute 18. Being listed does not
  // restart the drug, so the reason must still be there.
  EXPECT_EQ(d.textOf("SELECT stop_reason FROM patient_medications WHERE patient_id = 'P-6'"), "Side effects");

  // Without its cursor the projector has no recorded place in the log, so the rebuild has to fold
  // the patients from the start.
  d.engine.db->exec("DELETE FROM projection_cursors WHERE projector = 'patients'");
  EXPECT_EQ(d.engine.runner->rebuild(), 2);
  EXPECT_EQ(dump(), live);
}

TEST(PatientProjectorRebuild, FoldingOncePerPatientLeavesWhatEveryEventLeft) {
  // The log holds twenty events. A bound of 100000 keeps them in memory, while a bound of 3 is
  // soon passed and sends the rebuild back to the log, so both ways are run. The trace names the
  // bound in a failure, since the checks sit in a shared function.
  for (const std::size_t kept : {std::size_t{100000}, std::size_t{3}}) {
    SCOPED_TRACE(kept);
    foldingOncePerPatient(kept);
  }
}

}  // namespace
}  // namespace morvanta
