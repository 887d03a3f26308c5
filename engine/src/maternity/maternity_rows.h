#pragma once

// Rows of the maternity tables, each declared by its row type (see
// db/table_rows.h), and the pregnancy look-ups other areas share. A pregnancy whose bookedAt is
// empty is a placeholder: events about it came before its booking, and every
// reader treats it as not on this device.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "db/database.h"
#include "db/table_rows.h"

namespace morvanta::inline maternity {

struct Pregnancy {
  std::string pregnancyId;
  std::string patientId;
  std::optional<std::string> visitId;
  std::optional<std::string> lmp;
  std::string edd;
  std::string eddSource = "lmp";
  std::int64_t gravida = 1;
  std::int64_t para = 0;
  std::int64_t abortions = 0;
  std::int64_t livingChildren = 0;
  std::optional<std::string> bloodGroup;
  std::optional<std::string> genotype;
  std::string hivStatus = "unknown";
  std::string hbsagStatus = "unknown";
  std::optional<std::int64_t> heightCm;
  std::string bookingRisks = "[]";
  std::string risks = "[]";
  std::optional<std::string> riskNote;
  std::optional<std::string> chargeId;
  std::string bookedBy;
  std::string bookedAt;
  std::string status = "open";  // "open", "delivered" or "closed"
  std::optional<std::string> deliveryId;
  std::optional<std::string> deliveredAt;
  std::optional<std::string> lastContactAt;
  std::optional<std::string> nextContactOn;
  std::optional<std::string> closedAt;
  std::optional<std::string> closeReason;
  std::optional<std::string> closedEventId;
  bool operator==(const Pregnancy&) const = default;

  bool placeholder() const { return bookedAt.empty(); }

  static const rows::Table<Pregnancy>& table();
};

struct AntenatalContact {
  std::string contactId;
  std::string pregnancyId;
  std::string patientId;
  std::optional<std::string> visitId;
  std::int64_t gestationWeeks = 0;
  std::optional<std::int64_t> weightG;
  std::optional<std::int64_t> systolic;
  std::optional<std::int64_t> diastolic;
  std::optional<std::int64_t> fundalHeightCm;
  std::optional<std::int64_t> fetalHeartRate;
  std::optional<std::string> presentation;
  std::optional<bool> oedema;
  std::optional<std::string> urineProtein;
  std::optional<std::string> urineGlucose;
  std::optional<std::string> haemoglobin;
  std::optional<std::string> complaints;
  std::string risks = "[]";
  std::optional<std::string> plan;
  std::optional<std::string> nextContactOn;
  std::string recordedBy;
  std::string recordedAt;
  bool operator==(const AntenatalContact&) const = default;

  static const rows::Table<AntenatalContact>& table();
};

struct PartographEntry {
  std::string entryId;
  std::string pregnancyId;
  std::string patientId;
  std::optional<std::string> admissionId;
  std::string at;
  std::optional<std::int64_t> cervixCm;
  std::optional<std::int64_t> descentFifths;
  std::optional<std::int64_t> contractionsPer10;
  std::optional<std::int64_t> contractionSeconds;
  std::optional<std::int64_t> fetalHeartRate;
  std::optional<std::string> liquor;
  std::optional<std::int64_t> moulding;
  std::optional<std::int64_t> pulse;
  std::optional<std::int64_t> systolic;
  std::optional<std::int64_t> diastolic;
  std::optional<std::int64_t> temperatureTenths;
  std::optional<std::string> oxytocin;
  std::optional<std::string> drugs;
  std::optional<std::string> activeSince;
  bool alertCrossed = false;
  bool actionCrossed = false;
  std::string recordedBy;
  bool operator==(const PartographEntry&) const = default;

  static const rows::Table<PartographEntry>& table();
};

struct Delivery {
  std::string deliveryId;
  std::string pregnancyId;
  std::string patientId;
  std::optional<std::string> admissionId;
  std::string deliveredAt;
  std::string mode;
  std::string babies;  // a JSON list of objects, as the event carried it
  std::optional<std::string> placenta;
  std::int64_t bloodLossMl = 0;
  std::string perineum;
  std::string complications = "[]";
  std::optional<std::string> complicationNote;
  std::optional<std::string> chargeId;
  std::string attendedBy;  // a JSON list of user ids
  std::string recordedBy;
  std::string eventId;
  bool operator==(const Delivery&) const = default;

  static const rows::Table<Delivery>& table();
};

struct PostnatalContact {
  std::string contactId;
  std::string pregnancyId;
  std::string patientId;
  std::optional<std::string> visitId;
  std::int64_t daysAfter = 0;
  std::optional<std::int64_t> systolic;
  std::optional<std::int64_t> diastolic;
  std::optional<std::int64_t> temperatureTenths;
  std::optional<std::string> uterus;
  std::optional<std::string> lochia;
  std::optional<std::string> perineumOrWound;
  std::optional<std::string> breastfeeding;
  std::optional<std::string> familyPlanning;
  std::optional<std::int64_t> babyWeightG;
  std::optional<std::string> babyNotes;
  std::optional<std::string> notes;
  std::optional<std::string> nextContactOn;
  std::string recordedBy;
  std::string recordedAt;
  bool operator==(const PostnatalContact&) const = default;

  static const rows::Table<PostnatalContact>& table();
};

// One baby of a delivery as stored, from the delivery's `babies`.
struct DeliveryBaby {
  std::string deliveryId;
  std::int64_t position = 0;
  std::optional<std::string> babyPatientId;
  std::string sex;
  std::int64_t weightG = 0;
  std::string outcome;
  bool operator==(const DeliveryBaby&) const = default;

  static const rows::Table<DeliveryBaby>& table();
};

// The delivery as stored; none when not on this device.
std::optional<Delivery> deliveryRow(Database& db, const std::string& deliveryId);
// Every delivery stored, newest first; at equal times the greater id first.
std::vector<Delivery> deliveriesNewestFirst(Database& db);

// One baby of a delivery, as the maternity projector keeps it from the
// delivery's `babies`: the list's object elements in order, from 0.
struct BabyRow {
  Delivery delivery;
  std::int64_t position = 0;
  std::optional<std::string> babyPatientId;  // none for anything but a non-empty text
  std::string sex;                           // empty when not recorded
  std::int64_t weightGrams = 0;              // whole grams; 0 when missing or past 64 bits
  std::string outcome;                       // "live" when not recorded
  // Surname, ", " and other names of a patient registered on this device;
  // none for a placeholder row or a patient not here.
  std::optional<std::string> motherName;
  std::optional<std::string> babyName;
};
// The delivery's baby rows rewritten from its stored `babies`; none when the
// list does not read.
void keepDeliveryBabies(Database& db, const std::string& deliveryId);
// Every baby of every delivery: deliveries newest first (equal times by
// delivery id, the greater first), each delivery's babies in order, with the
// mother's and the baby's names read in the same pass.
std::vector<BabyRow> babiesNewestFirst(Database& db);
// The same rows handed to `each` one at a time, in the same order; `each`
// may move from the row's fields.
void forEachBabyNewestFirst(Database& db, const std::function<void(BabyRow&)>& each);
// How many baby rows are stored.
std::size_t babyRowCount(Database& db);
// The first row `babiesNewestFirst` gives for the baby registered as
// `babyPatientId`, read on its own: its delivery's id and its outcome.
struct BabyOfDelivery {
  std::string deliveryId;
  std::string outcome;
};
std::optional<BabyOfDelivery> newestRowOfBaby(Database& db, const std::string& babyPatientId);
// The woman's latest open booked pregnancy: the newest booking, at equal
// times the greater id.
std::optional<Pregnancy> latestOpenPregnancy(Database& db, const std::string& patientId);
// The women with an open booked pregnancy, each once, by patient id.
std::vector<std::string> patientsWithOpenPregnancy(Database& db);
// The same women, each with her latest open booked pregnancy as
// latestOpenPregnancy finds it, from one read.
struct OpenPregnancy {
  std::string patientId;
  std::string pregnancyId;
  std::string bookedAt;
  bool operator==(const OpenPregnancy&) const = default;
};
std::vector<OpenPregnancy> latestOpenPregnancies(Database& db);

}  // namespace morvanta::maternity
