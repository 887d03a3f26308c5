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

namespace morvanta::inline maternity {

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
  std::string pregnancyId = {};
  std::string patientId = {};
  std::string visitId = {};
  std::optional<std::string> lmp = std::nullopt;
  std::string edd = {};
  std::string eddSource = {};  // "scan" or "lmp"
  std::int64_t gravida = 1;
  std::int64_t para = 0;
  std::int64_t abortions = 0;
  std::int64_t livingChildren = 0;
  std::optional<std::string> bloodGroup = std::nullopt;
  std::optional<std::string> genotype = std::nullopt;
  std::string hivStatus = {};
  std::string hbsagStatus = {};
  std::optional<std::int64_t> heightCm = std::nullopt;
  std::set<std::string> risks = {};
  std::optional<std::string> riskNote = std::nullopt;
  std::optional<std::string> chargeId = std::nullopt;
  std::optional<std::string> chargeEventId = std::nullopt;
  std::string bookedBy = {};
};
NewEvent pregnancyBookedEvent(const PregnancyBookedFacts& f);

// "maternity.antenatal_visit_recorded": no causation, no correlation.
struct AntenatalVisitFacts {
  std::string contactId = {};
  std::string pregnancyId = {};
  std::string patientId = {};
  std::int64_t gestationWeeks = 0;
  std::optional<std::int64_t> weightG = std::nullopt;
  std::optional<std::int64_t> systolic = std::nullopt;
  std::optional<std::int64_t> diastolic = std::nullopt;
  std::optional<std::int64_t> fundalHeightCm = std::nullopt;
  std::optional<std::int64_t> fetalHeartRate = std::nullopt;
  std::optional<std::string> presentation = std::nullopt;
  std::optional<bool> oedema = std::nullopt;
  std::optional<std::string> urineProtein = std::nullopt;
  std::optional<std::string> urineGlucose = std::nullopt;
  std::optional<std::string> haemoglobin = std::nullopt;
  std::optional<std::string> complaints = std::nullopt;
  std::set<std::string> risks = {};
  std::optional<std::string> plan = std::nullopt;
  std::string nextContactOn = {};
  std::string recordedBy = {};
};
NewEvent antenatalVisitEvent(const AntenatalVisitFacts& f);

// "maternity.partograph_recorded": no causation, no correlation. The lines
// are those over every entry of the pregnancy, this one included.
struct PartographFacts {
  std::string entryId = {};
  std::string pregnancyId = {};
  std::string patientId = {};
  std::optional<std::string> admissionId = std::nullopt;
  Instant at = {};
  std::optional<std::int64_t> cervixCm = std::nullopt;
  std::optional<std::int64_t> descentFifths = std::nullopt;
  std::optional<std::int64_t> contractionsPer10 = std::nullopt;
  std::optional<std::int64_t> contractionSeconds = std::nullopt;
  std::optional<std::int64_t> fetalHeartRate = std::nullopt;
  std::optional<std::string> liquor = std::nullopt;
  std::optional<std::int64_t> moulding = std::nullopt;
  std::optional<std::int64_t> pulse = std::nullopt;
  std::optional<std::int64_t> systolic = std::nullopt;
  std::optional<std::int64_t> diastolic = std::nullopt;
  std::optional<std::int64_t> temperatureTenths = std::nullopt;
  std::optional<std::string> oxytocin = std::nullopt;
  std::optional<std::string> drugs = std::nullopt;
  std::optional<Instant> activeSince = std::nullopt;
  bool alertCrossed = false;
  bool actionCrossed = false;
  std::string recordedBy = {};
};
NewEvent partographEvent(const PartographFacts& f);

// A baby of a delivery, with the patient id it was registered under when
// born alive.
struct DeliveredBaby {
  std::optional<std::string> babyPatientId = std::nullopt;
  Baby baby = {};
};

// "maternity.delivered": caused by the package charge's
// "billing.charge_raised" when one was raised, correlated with the visit.
// "pph" joins the complications at 500 ml or more.
struct DeliveredFacts {
  std::string deliveryId = {};
  std::string pregnancyId = {};
  std::string patientId = {};
  std::string visitId = {};
  Instant deliveredAt = {};
  std::string mode = {};
  std::vector<DeliveredBaby> babies = {};  // in the order given
  std::optional<std::string> placenta = std::nullopt;
  std::int64_t bloodLossMl = 0;
  std::string perineum = {};
  std::set<std::string> complications = {};
  std::optional<std::string> complicationNote = std::nullopt;
  std::optional<std::string> chargeId = std::nullopt;
  std::optional<std::string> chargeEventId = std::nullopt;
  std::string recordedBy = {};  // also the one attendant
};
NewEvent deliveredEvent(const DeliveredFacts& f);

// "maternity.postnatal_visit_recorded": no causation, no correlation.
struct PostnatalVisitFacts {
  std::string contactId = {};
  std::string pregnancyId = {};
  std::string patientId = {};
  std::int64_t daysAfter = 0;  // written as 0 when below
  std::optional<std::int64_t> systolic = std::nullopt;
  std::optional<std::int64_t> diastolic = std::nullopt;
  std::optional<std::int64_t> temperatureTenths = std::nullopt;
  std::optional<std::string> uterus = std::nullopt;
  std::optional<std::string> lochia = std::nullopt;
  std::optional<std::string> perineumOrWound = std::nullopt;
  std::optional<std::string> breastfeeding = std::nullopt;
  std::optional<std::string> familyPlanning = std::nullopt;
  std::optional<std::int64_t> babyWeightG = std::nullopt;
  std::optional<std::string> babyNotes = std::nullopt;
  std::optional<std::string> notes = std::nullopt;
  std::optional<std::string> nextContactOn = std::nullopt;
  std::string recordedBy = {};
};
NewEvent postnatalVisitEvent(const PostnatalVisitFacts& f);

// "maternity.pregnancy_closed": no causation, no correlation.
struct PregnancyClosedFacts {
  std::string pregnancyId = {};
  std::string patientId = {};
  std::string reason = {};  // a key of closeReasonLabels
  std::optional<std::string> note = std::nullopt;
  std::string closedBy = {};
};
NewEvent pregnancyClosedEvent(const PregnancyClosedFacts& f);

}  // namespace morvanta::maternity
