// The birth register: every baby of every delivery on the device, with the
// notifications made for it and the certificate recorded last.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <string_view>
#include <vector>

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

// For sizing a list before it is filled.
std::size_t rowCount(Database& db, const std::string& table) {
  Statement s = db.prepare("SELECT count(*) FROM " + table);
  return s.step() ? static_cast<std::size_t>(s.int64(0)) : 0;
}

constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

// The rows of one list found by a text of each row: each distinct text keeps
// the position of the first row that has it, in a table of twice as many
// slots as rows probed in turn. A read's few thousand look-ups each touch one
// slot and one row, where a map of their own nodes and keys would allocate
// for every row.
template <class Row>
class FirstRowByText {
 public:
  FirstRowByText(const std::vector<Row>& rows, const std::string Row::*text) : rows_(rows), text_(text) {
    std::size_t size = 16;
    while (size < rows.size() * 2) size *= 2;
    slots_.assign(size, Slot{});
    mask_ = size - 1;
  }
  // The first row before `at` with the same text, or `at` itself when it is
  // the first.
  std::uint32_t add(std::uint32_t at) {
    const std::string_view key = rows_[at].*text_;
    const std::size_t hash = std::hash<std::string_view>{}(key);
    for (std::size_t i = hash & mask_;; i = (i + 1) & mask_) {
      Slot& slot = slots_[i];
      if (slot.row == kNone) {
        slot = {hash, at};
        return at;
      }
      if (slot.hash == hash && rows_[slot.row].*text_ == key) return slot.row;
    }
  }
  std::uint32_t find(std::string_view key) const {
    const std::size_t hash = std::hash<std::string_view>{}(key);
    for (std::size_t i = hash & mask_;; i = (i + 1) & mask_) {
      const Slot& slot = slots_[i];
      if (slot.row == kNone) return kNone;
      if (slot.hash == hash && rows_[slot.row].*text_ == key) return slot.row;
    }
  }

 private:
  struct Slot {
    std::size_t hash = 0;
    std::uint32_t row = kNone;
  };
  const std::vector<Row>& rows_;
  const std::string Row::*text_;
  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
};

}  // namespace

std::vector<BirthEntry> RegisterService::births() {
  // Every notification in table order; those of one baby are chained from
  // the first, in table order, and ordered among themselves once all are in
  // rather than by SQLite's sorter over every row.
  std::vector<BirthNotification> notes;
  notes.reserve(rowCount(db_, "birth_notifications"));
  {
    const rows::Table<BirthNotification>& t = BirthNotification::table();
    Statement s = db_.prepare(t.select());
    while (s.step()) t.readInto(notes.emplace_back(), s);
  }
  // Per baby, found by its first notification: its notifications chained
  // in table order, and how many of the listed babies name it (the last of
  // them takes the notifications rather than a copy). A chain of more than
  // one is put in order when it is taken.
  std::vector<std::uint32_t> nextNote(notes.size(), kNone);
  std::vector<std::uint32_t> lastNote(notes.size(), kNone);  // per first notification of a baby
  std::vector<int> uses(notes.size(), 0);                    // the same
  FirstRowByText<BirthNotification> byBaby(notes, &BirthNotification::babyPatientId);
  for (std::uint32_t i = 0; i < notes.size(); ++i) {
    const std::uint32_t first = byBaby.add(i);
    if (first != i) nextNote[lastNote[first]] = i;
    lastNote[first] = i;
  }
  const auto notifiedBefore = [&notes](std::uint32_t a, std::uint32_t b) {
    const BirthNotification& x = notes[a];
    const BirthNotification& y = notes[b];
    return x.notifiedAt != y.notifiedAt ? x.notifiedAt < y.notifiedAt : x.notificationId < y.notificationId;
  };

  // Per notification, the certificate recorded last; a certificate of a
  // notification not on this machine names no one's.
  std::vector<BirthCertificate> certificates;
  certificates.reserve(rowCount(db_, "birth_certificates"));
  std::vector<std::uint32_t> lastCertificate(notes.size(), kNone);
  {
    FirstRowByText<BirthNotification> byId(notes, &BirthNotification::notificationId);
    for (std::uint32_t i = 0; i < notes.size(); ++i) byId.add(i);
    const rows::Table<BirthCertificate>& t = BirthCertificate::table();
    Statement s = db_.prepare(t.select());
    BirthCertificate c;
    while (s.step()) {
      t.readInto(c, s);
      const std::uint32_t note = byId.find(c.notificationId);
      if (note == kNone) continue;
      std::uint32_t& last = lastCertificate[note];
      if (last == kNone) {
        last = static_cast<std::uint32_t>(certificates.size());
        certificates.push_back(std::move(c));
      } else if (recordedBefore(certificates[last], c)) {
        certificates[last] = std::move(c);
      }
    }
  }

  // Each baby taken straight from its row in the list's order; its
  // notifications once every listed baby is known.
  std::vector<BirthEntry> out;
  out.reserve(babyRowCount(db_));
  std::vector<std::uint32_t> notifiedOf;  // per entry, its baby's first notification, or none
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
    std::uint32_t n = kNone;
    if (e.babyPatientId) {
      e.babyName = std::move(b.babyName);
      if (const std::uint32_t first = byBaby.find(*e.babyPatientId); first != kNone) {
        n = first;
        ++uses[first];
      }
    }
    notifiedOf.push_back(n);
  });

  std::vector<std::uint32_t> chain;  // one baby's notifications in their order
  for (std::size_t i = 0; i < out.size(); ++i) {
    const std::uint32_t first = notifiedOf[i];
    if (first == kNone) continue;
    chain.clear();
    for (std::uint32_t note = first; note != kNone; note = nextNote[note]) chain.push_back(note);
    if (chain.size() > 1) std::sort(chain.begin(), chain.end(), notifiedBefore);
    BirthEntry& e = out[i];
    // The notifications and certificate of a baby only one entry names are
    // moved into it; otherwise copied, and moved into the last.
    const bool last = --uses[first] == 0;
    const BirthCertificate* latest = nullptr;
    std::uint32_t latestAt = kNone;
    e.notifications.reserve(chain.size());
    for (const std::uint32_t note : chain) {
      if (const std::uint32_t c = lastCertificate[note];
          c != kNone && (!latest || recordedBefore(*latest, certificates[c]))) {
        latest = &certificates[c];
        latestAt = c;
      }
      if (last) {
        e.notifications.push_back(std::move(notes[note]));
      } else {
        e.notifications.push_back(notes[note]);
      }
    }
    if (latestAt != kNone) {
      if (last) {
        e.certificate = std::move(certificates[latestAt]);
      } else {
        e.certificate = certificates[latestAt];
      }
    }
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
  // The baby as the register lists it first, read alone rather than with the whole register.
  const std::optional<BabyOfDelivery> entry = newestRowOfBaby(db_, babyPatientId);
  if (!entry) throw RegisterRefused("That baby's delivery is not on this machine yet. Sync, then try again.");
  if (entry->outcome != "live") throw RegisterRefused("A stillbirth is not notified as a birth.");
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
               {"delivery_id", entry->deliveryId},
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
    EventEnvelope notified = events().append({e}, actor).front();
    // The names given to the registrar become the baby's own in place of
    // the "Baby of ..." the delivery registered; a name someone has already
    // given the record stays.
    const std::optional<Patient> baby = registry().row(babyPatientId);
    if (names && baby && baby->otherNames.starts_with(kUnnamedBaby)) {
      registry().update(babyPatientId, Json{{"other_names", *names}}, actor, std::string("Named at the birth notification"));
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
  return events().append({e}, actor).front();
}

}  // namespace morvanta::registers
