// The birth register: every baby of every delivery on the device, with the
// notifications made for it and the certificate recorded last.
#include <algorithm>
#include <unordered_map>

#include "core/json.h"
#include "core/text.h"
#include "registers/register_service.h"
#include "registry/patient_registry.h"
#include "visits/local_day.h"

namespace morvanta::inline registers {
namespace {

// How the delivery registers a live-born baby before it is named.
constexpr std::string_view kUnnamedBaby = "Baby ";

constexpr const char* kBirthMotherMissing = "A patient not yet on this machine";

// Recording times are stamped by the hub within one millisecond for a push's
// events; equal times fall to the event id, so every device shows the same one.
bool recordedBefore(const BirthCertificate& a, const BirthCertificate& b) {
  return a.recordedAt != b.recordedAt ? a.recordedAt < b.recordedAt : a.eventId < b.eventId;
}

// For sizing a map before it is filled.
std::size_t rowCount(Database& db, const std::string& table) {
  Statement s = db.prepare("SELECT count(*) FROM " + table);
  return s.step() ? static_cast<std::size_t>(s.int64(0)) : 0;
}

}  // namespace

std::vector<BirthEntry> RegisterService::births() {
  // Each baby's notifications, and how many of the listed babies name it:
  // the last of them takes the list rather than a copy.
  struct Notified {
    std::vector<BirthNotification> list;
    int uses = 0;
  };
  // Read in table order and ordered here, each baby's few among themselves,
  // rather than by SQLite's sorter over every row.
  std::unordered_map<std::string, Notified> notified;
  {
    const rows::Table<BirthNotification>& t = BirthNotification::table();
    notified.reserve(rowCount(db_, "birth_notifications"));
    Statement s = db_.prepare(t.select());
    while (s.step()) {
      BirthNotification n = t.read(s);
      std::string key = n.babyPatientId;
      notified[std::move(key)].list.push_back(std::move(n));
    }
  }
  for (auto& [baby, n] : notified) {
    std::sort(n.list.begin(), n.list.end(), [](const BirthNotification& a, const BirthNotification& b) {
      return a.notifiedAt != b.notifiedAt ? a.notifiedAt < b.notifiedAt : a.notificationId < b.notificationId;
    });
  }
  // Per notification, the certificate recorded last.
  std::unordered_map<std::string, BirthCertificate> lastCertificate;
  {
    const rows::Table<BirthCertificate>& t = BirthCertificate::table();
    lastCertificate.reserve(rowCount(db_, "birth_certificates"));
    Statement s = db_.prepare(t.select());
    while (s.step()) {
      BirthCertificate c = t.read(s);
      const auto it = lastCertificate.find(c.notificationId);
      if (it == lastCertificate.end()) {
        std::string key = c.notificationId;
        lastCertificate.emplace(std::move(key), std::move(c));
      } else if (recordedBefore(it->second, c)) {
        it->second = std::move(c);
      }
    }
  }

  // Each baby taken straight from its row in the list's order; its
  // notifications once every listed baby is known.
  std::vector<BirthEntry> out;
  out.reserve(babyRowCount(db_));
  std::vector<Notified*> notifiedOf;
  notifiedOf.reserve(out.capacity());
  forEachBabyNewestFirst(db_, [&](BabyRow& b) {
    BirthEntry& e = out.emplace_back();
    if (b.motherName) {
      e.motherName = std::move(*b.motherName);
    } else {
      e.motherName = kBirthMotherMissing;
    }
    e.delivery = std::move(b.delivery);
    e.babyIndex = b.position;
    e.sex = std::move(b.sex);
    e.weightGrams = b.weightGrams;
    e.outcome = std::move(b.outcome);
    e.babyPatientId = std::move(b.babyPatientId);
    Notified* n = nullptr;
    if (e.babyPatientId) {
      e.babyName = std::move(b.babyName);
      if (const auto it = notified.find(*e.babyPatientId); it != notified.end()) {
        n = &it->second;
        ++n->uses;
      }
    }
    notifiedOf.push_back(n);
  });

  for (std::size_t i = 0; i < out.size(); ++i) {
    Notified* n = notifiedOf[i];
    if (!n) continue;
    BirthEntry& e = out[i];
    e.notifications = --n->uses == 0 ? std::move(n->list) : n->list;
    const BirthCertificate* last = nullptr;
    for (const BirthNotification& note : e.notifications) {
      const auto c = lastCertificate.find(note.notificationId);
      if (c != lastCertificate.end() && (!last || recordedBefore(*last, c->second))) last = &c->second;
    }
    if (last) e.certificate = *last;
  }
  return out;
}

EventEnvelope RegisterService::notifyBirth(const std::string& babyPatientId, const Actor& actor,
                                           const std::optional<std::string>& childNames,
                                           const std::optional<std::string>& fatherName,
                                           const std::optional<std::string>& fatherOccupation,
                                           const std::string& informantName, const std::string& informantRelationship,
                                           const std::optional<std::string>& informantPhone) {
  require(actor, kBirthKey, "record births");
  const std::vector<BirthEntry> entries = births();
  const auto entry = std::find_if(entries.begin(), entries.end(),
                                  [&](const BirthEntry& e) { return e.babyPatientId == babyPatientId; });
  if (entry == entries.end()) {
    throw RegisterRefused("That baby's delivery is not on this machine yet. Sync, then try again.");
  }
  if (!entry->live()) throw RegisterRefused("A stillbirth is not notified as a birth.");
  const std::optional<std::string> informant = clipTrimmedOrNone(informantName, 120);
  if (!informant) {
    throw RegisterRefused("Give the informant's name: the person telling the registrar of the birth.",
                          {{"informant_name", "Required."}});
  }
  const std::optional<std::string> relationship = clipTrimmedOrNone(informantRelationship, 60);
  if (!relationship) {
    throw RegisterRefused("Say how the informant is related to the child.", {{"informant_relationship", "Required."}});
  }
  const std::string notificationId = ids_.next();
  NewEvent e{"register.birth_notified", "birth_notification", notificationId, Json::object(), {}, std::nullopt,
             std::nullopt, std::nullopt};
  e.payload = {{"notification_id", notificationId},
               {"delivery_id", entry->delivery.deliveryId},
               {"baby_patient_id", babyPatientId},
               {"child_names", textOrNull(clipTrimmedOrNone(childNames, 120))},
               {"father_name", textOrNull(clipTrimmedOrNone(fatherName, 120))},
               {"father_occupation", textOrNull(clipTrimmedOrNone(fatherOccupation, 80))},
               {"informant_name", *informant},
               {"informant_relationship", *relationship},
               {"informant_phone", textOrNull(clipTrimmedOrNone(informantPhone, 40))},
               {"notified_by", actor.userId}};
  const std::optional<std::string> names = clipTrimmedOrNone(childNames, 120);
  return db_.transaction([&] {
    EventEnvelope notified = events_.append({e}, actor).front();
    // The names given to the registrar become the baby's own in place of
    // the "Baby of ..." the delivery registered; a name someone has already
    // given the record stays.
    const std::optional<Patient> baby = registry_.row(babyPatientId);
    if (names && baby && baby->otherNames.starts_with(kUnnamedBaby)) {
      registry_.update(babyPatientId, Json{{"other_names", *names}}, actor, std::string("Named at the birth notification"));
    }
    return notified;
  });
}

EventEnvelope RegisterService::recordBirthCertificate(const std::string& notificationId, const Actor& actor,
                                                      const std::string& certificateNumber,
                                                      const std::string& issuedOn) {
  require(actor, kBirthKey, "record births");
  const std::optional<BirthNotification> notification = birthNotificationRow(db_, notificationId);
  if (!notification) throw RegisterRefused("That notification is not on this machine yet.");
  const std::optional<std::string> number = clipTrimmedOrNone(certificateNumber, 40);
  if (!number) throw RegisterRefused("Give the certificate's number.", {{"certificate_number", "Required."}});
  if (!parseDay(issuedOn) || issuedOn > localToday()) {
    throw RegisterRefused("Give the day it was issued, today or earlier.", {{"issued_on", "A date."}});
  }
  NewEvent e{"register.birth_certificate_issued", "birth_notification", notificationId, Json::object(), {},
             std::nullopt, std::nullopt, std::nullopt};
  e.payload = {{"notification_id", notificationId},
               {"baby_patient_id", notification->babyPatientId},
               {"certificate_number", *number},
               {"issued_on", issuedOn},
               {"recorded_by", actor.userId}};
  return events_.append({e}, actor).front();
}

}  // namespace morvanta::registers
