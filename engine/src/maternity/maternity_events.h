#pragma once

// The six maternity events as the service writes them, each built whole:
// payload keys in their fixed order, an absent value written as null, texts
// trimmed (blank is null) and cut to their limits in UTF-16 units, key
// lists sorted, and the envelope's links. Aggregate "pregnancy" throughout.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/types.h"
#include "events/event_store.h"
#include "maternity/maternity_rules.h"

namespace morvanta {

// A text's limit in every maternity payload that has one.
namespace maternity_limits {
constexpr std::size_t kRiskNote = 500;
constexpr std::size_t kComplaints = 1000;
constexpr std::size_t kPlan = 2000;
constexpr std::size_t kOxytocin = 60;
constexpr std::size_t kDrugs = 500;
constexpr std::size_t kComplicationNote = 1000;
constexpr std::size_t kPerineumOrWound = 200;
constexpr std::size_t kFamilyPlanning = 200;
constexpr std::size_t kBabyNotes = 1000;
constexpr std::size_t kNotes = 1000;
constexpr std::size_t kCloseNote = 500;
}  // namespace maternity_limits

// "maternity.pregnancy_booked": caused by the package charge's
// "billing.charge_raised" when one was raised, correlated with the visit.
struct PregnancyBookedFacts {
  std::string pregnancyId;
  std::string patientId;
  std::string visitId;
  std::optional<std::string> lmp;
  std::string edd;
  std::string eddSource;  // "scan" or "lmp"
  std::int64_t gravida = 1;
  std::int64_t para = 0;
  std::int64_t abortions = 0;
  std::int64_t livingChildren = 0;
  std::optional<std::string> bloodGroup;
  std::optional<std::string> genotype;
  std::string hivStatus;
  std::string hbsagStatus;
  std::optional<std::int64_t> heightCm;
  std::set<std::string> risks;
  std::optional<std::string> riskNote;
  std::optional<std::string> chargeId;
  std::optional<std::string> chargeEventId;
  std::string bookedBy;
};
NewEvent pregnancyBookedEvent(const PregnancyBookedFacts& f);

// "maternity.antenatal_visit_recorded": no causation, no correlation.
struct AntenatalVisitFacts {
  std::string contactId;
  std::string pregnancyId;
  std::string patientId;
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
  std::set<std::string> risks;
  std::optional<std::string> plan;
  std::string nextContactOn;
  std::string recordedBy;
};
NewEvent antenatalVisitEvent(const AntenatalVisitFacts& f);

// "maternity.partograph_recorded": no causation, no correlation. The lines
// are those over every entry of the pregnancy, this one included.
struct PartographFacts {
  std::string entryId;
  std::string pregnancyId;
  std::string patientId;
  std::optional<std::string> admissionId;
  Instant at;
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
  std::optional<Instant> activeSince;
  bool alertCrossed = false;
  bool actionCrossed = false;
  std::string recordedBy;
};
NewEvent partographEvent(const PartographFacts& f);

// A baby of a delivery, with the patient id it was registered under when
// born alive.
struct DeliveredBaby {
  std::optional<std::string> babyPatientId;
  Baby baby;
};

// "maternity.delivered": caused by the package charge's
// "billing.charge_raised" when one was raised, correlated with the visit.
// "pph" joins the complications at 500 ml or more.
struct DeliveredFacts {
  std::string deliveryId;
  std::string pregnancyId;
  std::string patientId;
  std::string visitId;
  Instant deliveredAt;
  std::string mode;
  std::vector<DeliveredBaby> babies;  // in the order given
  std::optional<std::string> placenta;
  std::int64_t bloodLossMl = 0;
  std::string perineum;
  std::set<std::string> complications;
  std::optional<std::string> complicationNote;
  std::optional<std::string> chargeId;
  std::optional<std::string> chargeEventId;
  std::string recordedBy;  // also the one attendant
};
NewEvent deliveredEvent(const DeliveredFacts& f);

// "maternity.postnatal_visit_recorded": no causation, no correlation.
struct PostnatalVisitFacts {
  std::string contactId;
  std::string pregnancyId;
  std::string patientId;
  std::int64_t daysAfter = 0;  // written as 0 when below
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
};
NewEvent postnatalVisitEvent(const PostnatalVisitFacts& f);

// "maternity.pregnancy_closed": no causation, no correlation.
struct PregnancyClosedFacts {
  std::string pregnancyId;
  std::string patientId;
  std::string reason;  // a key of closeReasonLabels
  std::optional<std::string> note;
  std::string closedBy;
};
NewEvent pregnancyClosedEvent(const PregnancyClosedFacts& f);

}  // namespace morvanta
