// The birth register: every baby of every delivery, newest delivery first,
// with its notifications and the certificate recorded last; notifying a
// live-born baby and recording its certificate, refused in order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "register_service_kit.h"

namespace morvanta {
namespace {

using test::RegisterDevice;
using test::registerRefusal;

// The id is what counts: it must belong to a staff record allowed to record births, and it returns
// as notified_by and recorded_by in the payloads.
const Actor kMidwife{"U-DOC", "doctor"};

// Flattens an entry to one line so that a whole register can be compared at once, with "-" for a
// missing sex, baby id or name. A full line reads "DL-1/0 male 3250g live P-B1 Eze, Ada | Okafor,
// Ada", the mother coming after the bar.
std::string entryLine(const BirthEntry& e) {
  return e.delivery.deliveryId + "/" + std::to_string(e.babyIndex) + " " + (e.sex.empty() ? "-" : e.sex) + " " +
         std::to_string(e.weightGrams) + "g " + e.outcome + " " + e.babyPatientId.value_or("-") + " " +
         e.babyName.value_or("-") + " | " + e.motherName;
}

std::vector<std::string> registerLines(RegisterService& registers) {
  std::vector<std::string> out;
  for (const BirthEntry& e : registers.births()) out.push_back(entryLine(e));
  return out;
}

// Reads the register afresh on each call and returns a copy of the first entry for the baby, so a
// caller sees the state at that moment and has to ask again after a write. An entry without a baby
// id never matches. When nothing matches it throws, which fails the test with the id in the
// message.
BirthEntry entryOf(RegisterService& registers, const std::string& babyId) {
  for (BirthEntry& e : registers.births()) {
    if (e.babyPatientId == babyId) return e;
  }
  throw std::logic_error("no entry " + babyId);
}

// Notifies with only the required informant details and leaves the rest out. The returned event's
// aggregate id is the new notification's id, which the certificate calls need.
EventEnvelope notify(RegisterDevice& d, const std::string& babyId) {
  return d.registers.notifyBirth(babyId, kMidwife, std::nullopt, std::nullopt, std::nullopt, "Ngozi Eze", "mother",
                                 std::nullopt);
}

TEST(RegisterBirths, EveryBabyOfEveryDeliveryNewestFirst) {
  RegisterDevice d;
  // P-B2 and P-GONE are never registered, so the register has to list a baby and a mother it has
  // no patient record for.
  d.patient("P-M");
  d.patient("P-B1", true, "male", "Eze");
  d.patient("P-B3", false);  // a placeholder: named by an event, not registered here
  d.delivered("DL-1", "P-M", "2026-01-10T10:00:00.000Z", Json::array());
  // Signed events carry no fractions; a stored row may, and a number past 64 bits.
  d.m.db
      ->prepare("UPDATE deliveries SET babies = ? WHERE delivery_id = 'DL-1'")
      .bind(1, R"([{"baby_patient_id": "P-B1", "sex": "male", "weight_g": 3250.7, "outcome": "live"}, "not a baby",
                   {"baby_patient_id": "P-B2", "weight_g": 1e300},
                   {"baby_patient_id": null, "weight_g": -2.5, "outcome": "fresh_stillbirth"}])")
      .run();
  keepDeliveryBabies(*d.m.db, "DL-1");  // as the maternity projector does
  // The weight is the text "2900" rather than a number, and is expected to read as 0 grams.
  d.delivered("DL-2", "P-GONE", "2026-01-11T10:00:00.000Z",
              Json::array({{{"baby_patient_id", "P-B3"}, {"sex", "female"}, {"weight_g", "2900"}}}));
  // Equal times: the greater delivery id first.
  d.delivered("DL-3", "P-M", "2026-01-11T10:00:00.000Z", Json::array({{{"outcome", "early_neonatal_death"}}}));
  // None of the three elements is an object, so this delivery adds no line to the register even
  // though its list is not empty.
  d.delivered("DL-4", "P-M", "2026-01-12T10:00:00.000Z", Json::array({"x", 5, nullptr}));
  d.delivered("DL-5", "P-M", "2026-01-12T11:00:00.000Z", Json::array());
  // A row whose babies is not a list lists none.
  d.m.db->exec("UPDATE deliveries SET babies = 'twins' WHERE delivery_id = 'DL-5'");
  // The update above bypasses the projector, so the kept babies have to be derived again before
  // the register is read.
  keepDeliveryBabies(*d.m.db, "DL-5");

  // Weights lose their fraction towards zero: 3250.7 gives 3250 and -2.5 gives -2, while 1e300
  // does not fit and gives 0. The element "not a baby" is skipped without using up an index, so
  // P-B2 is DL-1/1 although it stands third in the stored list. DL-4 and DL-5 are the newest
  // deliveries but have no babies to show.
  EXPECT_EQ(registerLines(d.registers), (std::vector<std::string>{
                                            "DL-3/0 - 0g early_neonatal_death - - | Okafor, Ada",
                                            "DL-2/0 female 0g live P-B3 - | A patient not yet on this machine",
                                            "DL-1/0 male 3250g live P-B1 Eze, Ada | Okafor, Ada",
                                            "DL-1/1 - 0g live P-B2 - | Okafor, Ada",
                                            "DL-1/2 - -2g fresh_stillbirth - - | Okafor, Ada",
                                        }));
  const std::vector<BirthEntry> entries = d.registers.births();
  // A baby who died soon after birth counts as not live, the same as a stillbirth.
  EXPECT_FALSE(entries[0].live());
  EXPECT_TRUE(entries[3].live());  // no recorded outcome counts as live
  EXPECT_EQ(entries[2].delivery.patientId, "P-M");
}

TEST(RegisterBirths, NotificationsOldestFirstAndTheCertificateRecordedLast) {
  RegisterDevice d;
  d.patient("P-M");
  d.patient("P-B1");
  d.delivered("DL-1", "P-M", "2026-01-10T10:00:00.000Z", Json::array({{{"baby_patient_id", "P-B1"}}}));
  const std::string first = notify(d, "P-B1").aggregateId();
  // Moves the clock on so that the two notifications have different times; their order in the
  // entry is checked below.
  d.at("2026-01-14T11:00:00.000Z");
  const std::string second = notify(d, "P-B1").aggregateId();
  EXPECT_EQ(entryOf(d.registers, "P-B1").certificate, std::nullopt);

  // The later of two certificates stands, whichever notification it names.
  d.at("2026-01-14T12:00:00.000Z");
  // The certificates are recorded in the opposite order to the notifications: the newer
  // notification gets the earlier certificate. If the register simply took the last notification's
  // certificate it would show LAG/1 instead of LAG/2.
  d.registers.recordBirthCertificate(second, kMidwife, "LAG/1", "2026-01-14");
  d.at("2026-01-14T13:00:00.000Z");
  d.registers.recordBirthCertificate(first, kMidwife, "LAG/2", "2026-01-14");
  const BirthEntry e = entryOf(d.registers, "P-B1");
  // An ASSERT, because the next lines index both elements.
  ASSERT_EQ(e.notifications.size(), 2U);
  EXPECT_EQ(e.notifications[0].notificationId, first);
  EXPECT_EQ(e.notifications[1].notificationId, second);
  EXPECT_EQ(e.certificate->certificateNumber, "LAG/2");
}

// Two devices record a certificate for one notification at the same recorded
// time; whichever order they arrive in, every device shows the same one.
TEST(RegisterBirths, EqualRecordedTimesShowTheSameCertificateEverywhere) {
  // Neither device's clock is moved, so the two certificates recorded below carry the same time.
  RegisterDevice b("DEV-B");
  RegisterDevice e("DEV-E");
  b.patient("P-B1");
  const EventEnvelope delivery =
      b.delivered("DL-1", "P-M", "2026-01-10T10:00:00.000Z", Json::array({{{"baby_patient_id", "P-B1"}}}));
  const EventEnvelope notified = notify(b, "P-B1");
  // Device E needs the delivery and the notification first; a certificate for a notification it
  // does not hold would be refused.
  e.m.receive({delivery, notified});
  // Each device records its own certificate without having received the other's, as two machines
  // would when out of touch.
  const EventEnvelope fromB = b.registers.recordBirthCertificate(notified.aggregateId(), kMidwife, "B/1", "2026-01-14");
  const EventEnvelope fromE = e.registers.recordBirthCertificate(notified.aggregateId(), kMidwife, "E/1", "2026-01-14");
  // With equal times the greater event id wins. The test does not choose the ids, so the expected
  // number is worked out from them on each run.
  const std::string later = fromB.eventId() > fromE.eventId() ? "B/1" : "E/1";
  for (const bool bFirst : {true, false}) {
    // A new device for each order, so the second round does not start with both certificates
    // already stored.
    RegisterDevice c("DEV-C");
    c.m.receive({delivery, notified});
    // One at a time, so that each lands in the order given.
    for (const EventEnvelope& x : bFirst ? std::vector<EventEnvelope>{fromB, fromE}
                                         : std::vector<EventEnvelope>{fromE, fromB}) {
      c.m.receive({x});
    }
    // Guards the premise: if the recorded times differed, the later one would win and the tie
    // would not be tested at all.
    ASSERT_EQ(c.m.scalar("SELECT COUNT(DISTINCT recorded_at) FROM birth_certificates"), 1);
    EXPECT_EQ(entryOf(c.registers, "P-B1").certificate->certificateNumber, later) << bFirst;
  }
}

// The cases follow the order of the checks: the person, the permission, the delivery, the outcome,
// the informant's name, then the relationship.
TEST(RegisterNotifyBirth, RefusalsComeInOrderAndNoneWrites) {
  RegisterDevice d;
  // P-LIVE has no recorded outcome and so counts as live. The last two babies have a blank id and
  // no id at all; they are there so that a blank id passed to notifyBirth has something it could
  // wrongly match.
  d.delivered("DL-1", "P-M", "2026-01-10T10:00:00.000Z",
              Json::array({{{"baby_patient_id", "P-LIVE"}},
                           {{"baby_patient_id", "P-FSB"}, {"outcome", "fresh_stillbirth"}},
                           {{"baby_patient_id", "P-END"}, {"outcome", "early_neonatal_death"}},
                           {{"baby_patient_id", ""}},
                           {{"outcome", "live"}}}));
  struct Case {
    Actor actor;
    std::string baby;
    std::string informant;
    std::string relationship;
    std::string refusal;
  };
  const Actor clerk{"U-CLERK", "clerk"};
  const std::string notHere = "That baby's delivery is not on this machine yet. Sync, then try again.";
  const std::string stillbirth = "A stillbirth is not notified as a birth.";
  // Rows for the earlier checks also leave the informant blank, so they show that the earlier
  // refusal wins. The clerk and the unknown person both name P-LIVE, a baby that could otherwise
  // be notified.
  const std::vector<Case> cases = {
      {{"U-GONE", "x"}, "P-LIVE", "", "", "That member of staff is not on this machine yet. Sync, then try again."},
      {clerk, "P-LIVE", "", "", "Sade Musa cannot record births (registers.birth.record)."},
      {kMidwife, "P-NONE", "", "", notHere},
      {kMidwife, "", "", "", notHere},  // a baby without a patient id is matched by none
      {kMidwife, "P-FSB", "", "", stillbirth},
      {kMidwife, "P-END", "", "", stillbirth},
      {kMidwife, "P-LIVE", " \t ", "",
       "Give the informant's name: the person telling the registrar of the birth. [informant_name: Required.]"},
      {kMidwife, "P-LIVE", "Ngozi Eze", "  ",
       "Say how the informant is related to the child. [informant_relationship: Required.]"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(registerRefusal([&] {
                d.registers.notifyBirth(c.baby, c.actor, std::nullopt, std::nullopt, std::nullopt, c.informant,
                                        c.relationship, std::nullopt);
              }),
              c.refusal)
        << c.baby;
  }
  // Counted after all the cases, so a single event written by any refused call would fail here.
  EXPECT_EQ(d.m.scalar("SELECT COUNT(*) FROM events WHERE event_type = 'register.birth_notified'"), 0);

  // Text is trimmed before it is clipped. The informant's name is a space and 130 letters:
  // trimming first leaves 130, clipped to the expected 120, whereas clipping first would leave
  // only 119. The relationship goes from 70 to 60, and the father's name and the phone, both
  // blank, become null.
  const EventEnvelope e = d.registers.notifyBirth("P-LIVE", kMidwife, std::string(130, 'c'), "  ", " Obi Eze ",
                                                  " " + std::string(130, 'i'), std::string(70, 'r'), " ");
  EXPECT_EQ(e.eventType(), "register.birth_notified");
  EXPECT_EQ(e.aggregateType(), "birth_notification");
  const Json p = d.payload("register.birth_notified");
  // Compares the whole payload, so an added or missing key fails as well as a wrong value. The
  // delivery id was not passed in; it is found from the baby.
  EXPECT_EQ(p, (Json{{"notification_id", e.aggregateId()},
                     {"delivery_id", "DL-1"},
                     {"baby_patient_id", "P-LIVE"},
                     {"child_names", std::string(120, 'c')},
                     {"father_name", nullptr},
                     {"father_occupation", "Obi Eze"},
                     {"informant_name", std::string(120, 'i')},
                     {"informant_relationship", std::string(60, 'r')},
                     {"informant_phone", nullptr},
                     {"notified_by", "U-DOC"}}));
  // A baby may be notified again; both are listed.
  notify(d, "P-LIVE");
  EXPECT_EQ(entryOf(d.registers, "P-LIVE").notifications.size(), 2U);
}

// A baby two deliveries name (a record written twice on two devices) is
// notified from the delivery the register lists first: the newest.
TEST(RegisterNotifyBirth, ABabyTwoDeliveriesNameIsTakenFromTheNewest) {
  // The two babies have opposite histories: P-X is live in the old delivery and stillborn in the
  // new one, P-Y the other way round. Refusing P-X and accepting P-Y therefore both show that the
  // newest delivery decides.
  RegisterDevice d;
  d.delivered("DL-OLD", "P-M", "2026-01-05T10:00:00.000Z",
              Json::array({{{"baby_patient_id", "P-X"}}, {{"baby_patient_id", "P-Y"}, {"outcome", "fresh_stillbirth"}}}));
  d.delivered("DL-NEW", "P-M", "2026-01-10T10:00:00.000Z",
              Json::array({{{"baby_patient_id", "P-X"}, {"outcome", "macerated_stillbirth"}}, {{"baby_patient_id", "P-Y"}}}));
  EXPECT_EQ(registerRefusal([&] { notify(d, "P-X"); }), "A stillbirth is not notified as a birth.");
  notify(d, "P-Y");
  EXPECT_EQ(d.payload("register.birth_notified")["delivery_id"], "DL-NEW");
  EXPECT_EQ(entryOf(d.registers, "P-Y").delivery.deliveryId, "DL-NEW");
}

// The names given to the registrar replace the "Baby of ..." the delivery
// registered, so the register and the baby's record say what the print says;
// a record someone has named already keeps its name.
TEST(RegisterNotifyBirth, TheChildsNamesGoOnTheBabysRecordInPlaceOfBabyOf) {
  RegisterDevice d;
  d.patient("P-M");
  for (const auto& [id, names] : {std::pair{"P-ONE", "Baby of Ada"}, std::pair{"P-TWO", "Baby 2 of Ada"},
                                  std::pair{"P-NAMED", "Ifeoma"}}) {
    // Registered by an event with chosen names, because the outcome depends on whether the
    // existing name still has the "Baby of" or "Baby 2 of" form.
    d.record("patient.registered", "patient", id,
             {{"patient_id", id}, {"hospital_number", std::string("MVH/") + id}, {"surname", "Okafor"},
              {"other_names", names}, {"sex", "male"}, {"date_of_birth", "2026-01-10"}});
  }
  d.delivered("DL-1", "P-M", "2026-01-10T10:00:00.000Z",
              Json::array({{{"baby_patient_id", "P-ONE"}}, {{"baby_patient_id", "P-TWO"}},
                           {{"baby_patient_id", "P-NAMED"}}}));
  struct Case {
    std::string baby;
    std::optional<std::string> childNames;
    std::string name;  // in the register afterwards
  };
  // The order matters for P-ONE, which is notified twice: without names it stays "Baby of Ada",
  // and the second notification then finds that name still there to replace. P-TWO's 130 letters
  // are clipped to 120 on the record, as in the notification.
  const std::vector<Case> cases = {
      {"P-ONE", std::nullopt, "Okafor, Baby of Ada"},
      {"P-ONE", " Chinedu Emeka ", "Okafor, Chinedu Emeka"},
      {"P-TWO", std::string(130, 'c'), "Okafor, " + std::string(120, 'c')},
      {"P-NAMED", "Chioma", "Okafor, Ifeoma"},
  };
  std::int64_t updates = 0;
  for (const Case& c : cases) {
    d.registers.notifyBirth(c.baby, kMidwife, c.childNames, std::nullopt, std::nullopt, "Ngozi Eze", "mother",
                            std::nullopt);
    EXPECT_EQ(entryOf(d.registers, c.baby).babyName, c.name) << c.baby;
    // These endings mark the two cases where the record keeps its name: no names were given, or
    // the baby already had one. No patient.updated event belongs to them, so there is no new
    // payload to check.
    if (c.name.ends_with("Ada") || c.name.ends_with("Ifeoma")) continue;
    ++updates;
    const Json p = d.payload("patient.updated");
    EXPECT_EQ(p["patient_id"], c.baby);
    EXPECT_EQ(p["reason"], "Named at the birth notification");
  }
  // Two of the four cases change a name, so exactly two events are expected. An update written for
  // an unchanged record would make the count too high.
  EXPECT_EQ(d.m.scalar("SELECT COUNT(*) FROM events WHERE event_type = 'patient.updated'"), updates);
}

TEST(RegisterBirthCertificate, RefusalsComeInOrderAndTheNumberIsClipped) {
  RegisterDevice d;  // today is 2026-01-14 at UTC+1
  d.delivered("DL-1", "P-M", "2026-01-10T10:00:00.000Z", Json::array({{{"baby_patient_id", "P-B1"}}}));
  const std::string notification = notify(d, "P-B1").aggregateId();
  struct Case {
    Actor actor;
    std::string notification;
    std::string number;
    std::string day;
    std::string refusal;
  };
  const Actor clerk{"U-CLERK", "clerk"};
  const std::string badDay = "Give the day it was issued, today or earlier. [issued_on: A date.]";
  // The first two rows use a notification id that does not exist and blank fields, yet the person
  // and the permission are what get refused. Of the days, 2026-01-15 is one day past the device's
  // today, and 2026-1-14 is today written without the leading zero.
  const std::vector<Case> cases = {
      {{"U-GONE", "x"}, "x", "", "", "That member of staff is not on this machine yet. Sync, then try again."},
      {clerk, "x", "", "", "Sade Musa cannot record births (registers.birth.record)."},
      {kMidwife, "BN-NONE", "", "", "That notification is not on this machine yet."},
      {kMidwife, notification, "   ", "", "Give the certificate's number. [certificate_number: Required.]"},
      {kMidwife, notification, "LAG/1", "2026-01-15", badDay},
      {kMidwife, notification, "LAG/1", "2026-1-14", badDay},
      {kMidwife, notification, "LAG/1", "2026-02-30", badDay},
      {kMidwife, notification, "LAG/1", "", badDay},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(registerRefusal([&] { d.registers.recordBirthCertificate(c.notification, c.actor, c.number, c.day); }),
              c.refusal)
        << c.day;
  }
  // No refused call may have left a certificate behind; the successful one comes only after this
  // count.
  EXPECT_EQ(d.m.scalar("SELECT COUNT(*) FROM events WHERE event_type = 'register.birth_certificate_issued'"), 0);

  // The day is the device's today, the latest one accepted. The number loses its leading space
  // before it is clipped, so all 40 characters kept are from the 50 given.
  const EventEnvelope e = d.registers.recordBirthCertificate(notification, kMidwife, " " + std::string(50, 'N'),
                                                             "2026-01-14");
  EXPECT_EQ(e.aggregateType(), "birth_notification");
  // The certificate is an event on the notification it answers and gets no aggregate of its own.
  EXPECT_EQ(e.aggregateId(), notification);
  // Only the notification was passed in, so the baby's id has to be looked up from it.
  EXPECT_EQ(d.payload("register.birth_certificate_issued"), (Json{{"notification_id", notification},
                                                                  {"baby_patient_id", "P-B1"},
                                                                  {"certificate_number", std::string(40, 'N')},
                                                                  {"issued_on", "2026-01-14"},
                                                                  {"recorded_by", "U-DOC"}}));
  // The register shows the clipped number, the same as the one in the event.
  EXPECT_EQ(entryOf(d.registers, "P-B1").certificate->certificateNumber, std::string(40, 'N'));
}

}  // namespace
}  // namespace morvanta
