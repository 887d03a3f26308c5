#pragma once

// Maternity's engine service: booking a pregnancy with its antenatal package
// charge, the steps every maternity write shares (the permission, the local
// day, the blank rule and text limits, the visit to bill against and the
// package charge), and the read side: the clinic, labour and postnatal
// worklists, a woman's pregnancies and one pregnancy's records. It reads the
// maternity tables and appends events; the maternity projector folds them.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "billing/billing_service.h"
#include "control_plane/control_plane.h"
#include "core/errors.h"
#include "db/engine_database.h"
#include "events/event_store.h"
#include "ids/ulid.h"
#include "maternity/maternity_events.h"
#include "maternity/maternity_rows.h"
#include "maternity/maternity_rules.h"
#include "registry/patient_registry.h"
#include "visits/visit_for.h"

namespace morvanta::inline maternity {

class MaternityRefused : public Refused {
 public:
  explicit MaternityRefused(const std::string& message, Fields fields = {}) : Refused(message, std::move(fields)) {}
};

// What a booking gives: blank texts count as none, days are "YYYY-MM-DD".
struct PregnancyBooking {
  std::optional<std::string> lmp = std::nullopt;
  std::optional<std::string> scanEdd = std::nullopt;
  std::int64_t gravida = 1;
  std::int64_t para = 0;
  std::int64_t abortions = 0;
  std::int64_t livingChildren = 0;
  std::optional<std::string> bloodGroup = std::nullopt;
  std::optional<std::string> genotype = std::nullopt;
  std::optional<std::string> riskNote = std::nullopt;
  std::string hivStatus = "unknown";
  std::string hbsagStatus = "unknown";
  std::optional<std::int64_t> heightCm = std::nullopt;
  std::vector<std::string> risks = {};  // keys of maternityRiskLabels
};

struct Booked {
  std::string pregnancyId;
  std::string edd;
  bool charged = false;
};

// One pregnancy as the lists show it. The figures that need a date that
// does not read (the EDD, the date of birth) are left out.
struct PregnancyItem {
  Pregnancy pregnancy;
  std::string name;  // "Surname, Other names", or that she is not on this machine
  std::optional<std::string> hospitalNumber;
  std::optional<std::int64_t> ageYears;
  std::optional<std::int64_t> gestationWeeks;  // open pregnancies only
  std::optional<std::string> nextContactOn;
  bool missedContact = false;  // open, and more than 7 days past the next contact
  std::vector<std::string> risks;
  bool open() const { return pregnancy.status == "open"; }
};

// An antenatal contact as the contact dialog hands it over.
struct AntenatalContactForm {
  std::optional<std::int64_t> weightG = std::nullopt;
  std::optional<std::int64_t> systolic = std::nullopt;
  std::optional<std::int64_t> diastolic = std::nullopt;
  std::optional<std::int64_t> fundalHeightCm = std::nullopt;
  std::optional<std::int64_t> fetalHeartRate = std::nullopt;
  std::optional<std::string> presentation = std::nullopt;
  std::optional<std::string> urineProtein = std::nullopt;
  std::optional<std::string> urineGlucose = std::nullopt;
  std::optional<std::string> haemoglobin = std::nullopt;  // g/dL as typed
  std::optional<std::string> complaints = std::nullopt;
  std::optional<std::string> plan = std::nullopt;
  std::optional<std::string> nextContactOn = std::nullopt;  // none: the schedule's
  std::optional<bool> oedema = std::nullopt;
  std::vector<std::string> risks = {};  // keys of maternityRiskLabels, as kept
};

// One examination in labour, each reading within what a body can show.
struct PartographExamination {
  // When it was done, "HH:MM" on the facility's clock today; none: now.
  std::optional<std::string> examinedAt = std::nullopt;
  std::optional<std::int64_t> cervixCm = std::nullopt;
  std::optional<std::int64_t> descentFifths = std::nullopt;
  std::optional<std::int64_t> contractionsPer10 = std::nullopt;
  std::optional<std::int64_t> contractionSeconds = std::nullopt;
  std::optional<std::int64_t> fetalHeartRate = std::nullopt;
  std::optional<std::int64_t> moulding = std::nullopt;
  std::optional<std::int64_t> pulse = std::nullopt;
  std::optional<std::int64_t> systolic = std::nullopt;
  std::optional<std::int64_t> diastolic = std::nullopt;
  std::optional<std::int64_t> temperatureTenths = std::nullopt;
  std::optional<std::string> liquor = std::nullopt;
  std::optional<std::string> oxytocin = std::nullopt;
  std::optional<std::string> drugs = std::nullopt;
};

// A birth as the delivery dialog hands it over; its time is the moment it
// is recorded.
struct DeliveryRecord {
  std::string mode;  // a key of deliveryModeLabels
  // When the baby was born, or the first of several; none: now. Never
  // later than now.
  std::optional<Instant> bornAt = std::nullopt;
  std::vector<Baby> babies = {};
  std::optional<std::string> placenta = std::nullopt;
  std::int64_t bloodLossMl = 0;
  std::string perineum = {};
  std::set<std::string> complications = {};
  std::optional<std::string> complicationNote = std::nullopt;
};

struct Delivered {
  std::vector<std::string> babyPatientIds;  // the live babies, in the order given
  bool charged = false;
};

struct PostnatalContactForm {
  std::optional<std::int64_t> systolic = std::nullopt;
  std::optional<std::int64_t> diastolic = std::nullopt;
  std::optional<std::int64_t> temperatureTenths = std::nullopt;
  std::optional<std::int64_t> babyWeightG = std::nullopt;
  std::optional<std::string> uterus = std::nullopt;
  std::optional<std::string> lochia = std::nullopt;
  std::optional<std::string> perineumOrWound = std::nullopt;
  std::optional<std::string> breastfeeding = std::nullopt;
  std::optional<std::string> familyPlanning = std::nullopt;
  std::optional<std::string> babyNotes = std::nullopt;
  std::optional<std::string> notes = std::nullopt;
  std::optional<std::string> nextContactOn = std::nullopt;
};

class MaternityService {
 public:
  using Now = std::function<Instant()>;

  static constexpr const char* kPermission = "wards.maternal.record";
  static constexpr const char* kMissingPatientName = "A patient not yet on this machine";

  MaternityService(EngineDatabase& db, EventStore& events, ControlPlane& controlPlane, BillingService& billing,
                   PatientRegistry& registry, UlidGenerator ids, Now correctedNow, std::string deviceId,
                   int utcOffsetMinutes = 60);

  void setUtcOffsetMinutes(int minutes) { utcOffsetMinutes_ = minutes; }
  int utcOffsetMinutes() const { return utcOffsetMinutes_; }

  // --- Writing ---

  Booked book(const std::string& patientId, const Actor& actor, const PregnancyBooking& booking);
  // Only while the pregnancy is open. The measurements are stored as given:
  // the dialog proposes the suggested risks, and those passed are recorded.
  EventEnvelope recordContact(const std::string& pregnancyId, const Actor& actor, const AntenatalContactForm& form);
  // The flags are worked out from this machine's entries and the new one,
  // and stay as recorded when other devices' entries arrive later.
  EventEnvelope recordPartograph(const std::string& pregnancyId, const Actor& actor,
                                 const PartographExamination& exam);
  // The visit, the package charge, each live baby's registration and the
  // delivery commit together; a registry refusal undoes them all and is
  // raised unchanged.
  Delivered deliver(const std::string& pregnancyId, const Actor& actor, const DeliveryRecord& delivery);
  EventEnvelope recordPostnatal(const std::string& pregnancyId, const Actor& actor, const PostnatalContactForm& form);
  EventEnvelope close(const std::string& pregnancyId, const Actor& actor, const std::string& reason,
                      const std::optional<std::string>& note);

  // --- The steps every write shares ---

  // Passes for the system, and for a member whose roles grant the key or
  // its module's ".*" (the rule the screens offer by); the member's status
  // is not looked at. Refusals carry no field messages.
  void requirePermission(const Actor& actor);
  // The pregnancy when it may still be recorded on: on this machine, and
  // neither closed nor delivered.
  PregnancyItem open(const std::string& pregnancyId);
  // Today at the facility's offset, "YYYY-MM-DD".
  std::string localToday() const;
  // The moment of "HH:MM" today on the facility's clock, or now for none;
  // a time that does not read, or one still to come, is refused.
  Instant examinedAt(const std::optional<std::string>& clock) const;
  // Whole years from the birth to the day; none when either does not read.
  static std::optional<std::int64_t> age(std::string_view dateOfBirth, std::string_view day);
  // The same on a day already read, for a list that asks it of every row.
  static std::optional<std::int64_t> age(std::string_view dateOfBirth, std::chrono::sys_days day);
  // None when absent or blank, else trimmed.
  static std::optional<std::string> blank(const std::optional<std::string>& text);
  // The given visit, else the patient's newest open one, else a new
  // "antenatal" visit in "ANC"; inside the caller's transaction.
  BillingVisit visitFor(const std::string& patientId, const std::optional<std::string>& visitId, const Actor& actor);
  // The package charge on the visit, or none when billing refuses it (which
  // it does before writing anything); any other failure passes through.
  std::optional<RaisedCharge> charge(const BillingVisit& visit, const std::string& patientId,
                                     const std::string& serviceId, const std::string& description, const Actor& actor);
  // The facility's contact weeks (the default without a maternity row).
  std::vector<std::int64_t> contactWeeks();

  // --- Reads ---

  // Newest booking first, then the greater id.
  std::vector<PregnancyItem> pregnanciesOf(const std::string& patientId);
  // Her newest pregnancy that is not closed.
  std::optional<PregnancyItem> currentOf(const std::string& patientId);
  // None for a pregnancy not here or only a placeholder. A stored EDD or
  // date of birth that does not read raises FormatError.
  std::optional<PregnancyItem> pregnancy(const std::string& pregnancyId);
  // Open pregnancies by next contact, those without one last, then by id.
  std::vector<PregnancyItem> clinic();
  // The clinic list narrowed to a partograph entry in the last 24 hours.
  std::vector<PregnancyItem> inLabour();
  // Delivered pregnancies by next contact, as the clinic.
  std::vector<PregnancyItem> postnatal();
  std::vector<AntenatalContact> contactsOf(const std::string& pregnancyId);  // oldest first
  std::vector<PartographEntry> partographOf(const std::string& pregnancyId);  // earliest first
  std::optional<Delivery> deliveryOf(const std::string& pregnancyId);         // the earliest
  std::vector<PostnatalContact> postnatalOf(const std::string& pregnancyId);  // oldest first
  // Who closed the record and the note they typed, from the closing kept on
  // this machine; none while it is open or its closing is not here.
  struct Closing {
    std::string closedBy;
    std::optional<std::string> note;
  };
  std::optional<Closing> closingOf(const std::string& pregnancyId);
  static std::vector<Baby> babiesOf(const Delivery& delivery) { return babiesFrom(delivery.babies); }
  static std::vector<std::optional<std::string>> babyIdsOf(const Delivery& delivery) {
    return babyIdsFrom(delivery.babies);
  }
  // The next contact of an open pregnancy not seen since booking, counted
  // from the booking's local day; none when the booking time or the EDD
  // does not read.
  std::optional<std::string> afterBooking(const Pregnancy& p, const std::vector<std::int64_t>& weeks) const;

 private:
  // `strict`: a date that does not read raises, as one pregnancy's record
  // wants; else that row's dependent figures are left out. `index`: the
  // partial index that holds a worklist's rows whole in its order, named
  // because the planner, knowing no row counts, would rather take the
  // status index, look each row up in the table and sort them.
  std::vector<PregnancyItem> items(const std::string& where, const std::vector<std::string>& params,
                                   bool newestFirst, bool strict = false, std::string_view index = {});

  EngineDatabase& db_;
  EventStore& events_;
  ControlPlane& controlPlane_;
  BillingService& billing_;
  PatientRegistry& registry_;
  UlidGenerator ids_;
  Now now_;
  std::string deviceId_;
  int utcOffsetMinutes_;
};

}  // namespace morvanta::maternity
