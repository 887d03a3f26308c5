/*
 * Builds the maternity events from plain fact structs. Each builder fills a payload and hands it
 * to onPregnancy, which files the event under the pregnancy's id. Small helpers decide how an
 * absent number, flag or text and a set of keys are written, so the same kind of value looks alike
 * in every payload. Booking and delivery also set the causation and correlation links afterwards;
 * the other builders leave them as a new event has them. Nothing is stored or checked against the
 * records here, so ids, dates and derived flags must be right when the facts come in.
 */
#include "maternity/maternity_events.h"

#include "clock/clock.h"
#include "core/json.h"
#include "core/text.h"

namespace morvanta::inline maternity {
namespace {

namespace limit = maternity_limits;

// A measured 0 stays 0 and only a missing value becomes null, so readers can tell the two apart.
// The flag helper below keeps false apart from null in the same way.
Json numberOrNull(const std::optional<std::int64_t>& n) { return n ? Json(*n) : Json(nullptr); }
Json flagOrNull(const std::optional<bool>& b) { return b ? Json(*b) : Json(nullptr); }
// The blank rule, then the limit when there is one.
Json blankOrNull(const std::optional<std::string>& text, std::size_t most = std::string::npos) {
  // Without a limit the default is the largest size there is, so the text is trimmed but not cut.
  // A text of spaces only becomes null, and "  ok  " becomes "ok".
  return textOrNull(clipTrimmedOrNone(text, most));
}
// The set already iterates in sorted order without duplicates, so equal sets give equal lists
// whatever order the keys were added in. No keys gives an empty list, not null.
Json sortedKeys(const std::set<std::string>& keys) {
  Json out = Json::array();
  for (const std::string& k : keys) out.push_back(k);
  return out;
}

// The payload is taken by value and moved in, so a caller can pass a temporary without a copy. The
// links are not set here: a builder that has them adds them to the returned event.
NewEvent onPregnancy(const char* type, const std::string& pregnancyId, Json payload) {
  NewEvent e;
  e.eventType = type;
  e.aggregateType = "pregnancy";
  e.aggregateId = pregnancyId;
  e.payload = std::move(payload);
  return e;
}

}  // namespace

// The due date, its source and the two test statuses are plain strings and go in as they are, so
// an empty one stays an empty text. The optional texts pass through the blank rule and can become
// null.
NewEvent pregnancyBookedEvent(const PregnancyBookedFacts& f) {
  NewEvent e = onPregnancy("maternity.pregnancy_booked", f.pregnancyId,
                           Json{{"pregnancy_id", f.pregnancyId},
                                {"patient_id", f.patientId},
                                {"visit_id", f.visitId},
                                {"lmp", blankOrNull(f.lmp)},
                                {"edd", f.edd},
                                {"edd_source", f.eddSource},
                                {"gravida", f.gravida},
                                {"para", f.para},
                                {"abortions", f.abortions},
                                {"living_children", f.livingChildren},
                                {"blood_group", blankOrNull(f.bloodGroup)},
                                {"genotype", blankOrNull(f.genotype)},
                                {"hiv_status", f.hivStatus},
                                {"hbsag_status", f.hbsagStatus},
                                {"height_cm", numberOrNull(f.heightCm)},
                                {"risks", sortedKeys(f.risks)},
                                {"risk_note", blankOrNull(f.riskNote, limit::kRiskNote)},
                                {"charge_id", textOrNull(f.chargeId)},
                                {"booked_by", f.bookedBy}});
  // The charge's id goes into the payload and its event id into the envelope. Nothing here ties
  // the two together, so the caller has to take both from the same charge, or leave both out.
  e.causationId = f.chargeEventId;
  e.correlationId = f.visitId;
  return e;
}

// The contact is tied to the pregnancy only: visit_id is written as null so that the key is still
// present. The week of gestation and the next contact day are worked out by the caller and written
// unchanged.
NewEvent antenatalVisitEvent(const AntenatalVisitFacts& f) {
  return onPregnancy("maternity.antenatal_visit_recorded", f.pregnancyId,
                     Json{{"contact_id", f.contactId},
                          {"pregnancy_id", f.pregnancyId},
                          {"patient_id", f.patientId},
                          {"visit_id", nullptr},
                          {"gestation_weeks", f.gestationWeeks},
                          {"weight_g", numberOrNull(f.weightG)},
                          {"systolic", numberOrNull(f.systolic)},
                          {"diastolic", numberOrNull(f.diastolic)},
                          {"fundal_height_cm", numberOrNull(f.fundalHeightCm)},
                          {"fetal_heart_rate", numberOrNull(f.fetalHeartRate)},
                          {"presentation", blankOrNull(f.presentation)},
                          {"oedema", flagOrNull(f.oedema)},
                          {"urine_protein", blankOrNull(f.urineProtein)},
                          {"urine_glucose", blankOrNull(f.urineGlucose)},
                          {"haemoglobin", blankOrNull(f.haemoglobin)},
                          {"complaints", blankOrNull(f.complaints, limit::kComplaints)},
                          {"risks", sortedKeys(f.risks)},
                          {"plan", blankOrNull(f.plan, limit::kPlan)},
                          {"next_contact_on", f.nextContactOn},
                          {"recorded_by", f.recordedBy}});
}

// The start of the active phase and the two crossed flags are copied from the facts, not worked
// out from this entry's cervix. The caller has to compute them with this entry counted in, or the
// event will disagree with the chart. Liquor is only trimmed, while oxytocin and drugs are also
// cut to their limits.
NewEvent partographEvent(const PartographFacts& f) {
  return onPregnancy("maternity.partograph_recorded", f.pregnancyId,
                     Json{{"entry_id", f.entryId},
                          {"pregnancy_id", f.pregnancyId},
                          {"patient_id", f.patientId},
                          {"admission_id", textOrNull(f.admissionId)},
                          {"at", formatTime(f.at)},
                          {"cervix_cm", numberOrNull(f.cervixCm)},
                          {"descent_fifths", numberOrNull(f.descentFifths)},
                          {"contractions_per_10", numberOrNull(f.contractionsPer10)},
                          {"contraction_seconds", numberOrNull(f.contractionSeconds)},
                          {"fetal_heart_rate", numberOrNull(f.fetalHeartRate)},
                          {"liquor", blankOrNull(f.liquor)},
                          {"moulding", numberOrNull(f.moulding)},
                          {"pulse", numberOrNull(f.pulse)},
                          {"systolic", numberOrNull(f.systolic)},
                          {"diastolic", numberOrNull(f.diastolic)},
                          {"temperature_tenths", numberOrNull(f.temperatureTenths)},
                          {"oxytocin", blankOrNull(f.oxytocin, limit::kOxytocin)},
                          {"drugs", blankOrNull(f.drugs, limit::kDrugs)},
                          {"active_since", f.activeSince ? Json(formatTime(*f.activeSince)) : Json(nullptr)},
                          {"alert_crossed", f.alertCrossed},
                          {"action_crossed", f.actionCrossed},
                          {"recorded_by", f.recordedBy}});
}

NewEvent deliveredEvent(const DeliveredFacts& f) {
  // The list keeps the order of the facts, since a baby without a patient id has nothing else here
  // to tell it from a twin.
  Json babies = Json::array();
  for (const DeliveredBaby& b : f.babies) {
    babies.push_back(Json{{"baby_patient_id", textOrNull(b.babyPatientId)},
                          {"sex", b.baby.sex},
                          {"weight_g", b.baby.weightG},
                          {"apgar_1", numberOrNull(b.baby.apgar1)},
                          {"apgar_5", numberOrNull(b.baby.apgar5)},
                          {"outcome", b.baby.outcome},
                          {"resuscitated", b.baby.resuscitated}});
  }
  // The facts are const, so the key is added to a copy. A loss of 499 ml adds nothing and 500 ml
  // adds "pph"; if the caller had already given it, the set still holds it once. This has to come
  // before the payload is built, because sortedKeys reads the copy there.
  std::set<std::string> complications = f.complications;
  if (f.bloodLossMl >= 500) complications.insert("pph");
  NewEvent e = onPregnancy("maternity.delivered", f.pregnancyId,
                           Json{{"delivery_id", f.deliveryId},
                                {"pregnancy_id", f.pregnancyId},
                                {"patient_id", f.patientId},
                                {"admission_id", nullptr},
                                {"delivered_at", formatTime(f.deliveredAt)},
                                {"mode", f.mode},
                                {"babies", std::move(babies)},
                                {"placenta", blankOrNull(f.placenta)},
                                {"blood_loss_ml", f.bloodLossMl},
                                {"perineum", f.perineum},
                                {"complications", sortedKeys(complications)},
                                {"complication_note", blankOrNull(f.complicationNote, limit::kComplicationNote)},
                                {"charge_id", textOrNull(f.chargeId)},
                                {"attended_by", Json::array({f.recordedBy})},
                                {"recorded_by", f.recordedBy}});
  // As with booking, the cause stays empty when no charge was raised, but the visit is linked
  // either way. The visit id appears in the envelope only, not in the payload.
  e.causationId = f.chargeEventId;
  e.correlationId = f.visitId;
  return e;
}

// A visit dated before the delivery gives a negative day count, which is written as 0: -1 becomes
// 0, while 3 stays 3. The next contact day skips the trimming that the clinical texts get, so it
// must arrive either absent or already clean.
NewEvent postnatalVisitEvent(const PostnatalVisitFacts& f) {
  return onPregnancy("maternity.postnatal_visit_recorded", f.pregnancyId,
                     Json{{"contact_id", f.contactId},
                          {"pregnancy_id", f.pregnancyId},
                          {"patient_id", f.patientId},
                          {"visit_id", nullptr},
                          {"days_after", f.daysAfter < 0 ? 0 : f.daysAfter},
                          {"systolic", numberOrNull(f.systolic)},
                          {"diastolic", numberOrNull(f.diastolic)},
                          {"temperature_tenths", numberOrNull(f.temperatureTenths)},
                          {"uterus", blankOrNull(f.uterus)},
                          {"lochia", blankOrNull(f.lochia)},
                          {"perineum_or_wound", blankOrNull(f.perineumOrWound, limit::kPerineumOrWound)},
                          {"breastfeeding", blankOrNull(f.breastfeeding)},
                          {"family_planning", blankOrNull(f.familyPlanning, limit::kFamilyPlanning)},
                          {"baby_weight_g", numberOrNull(f.babyWeightG)},
                          {"baby_notes", blankOrNull(f.babyNotes, limit::kBabyNotes)},
                          {"notes", blankOrNull(f.notes, limit::kNotes)},
                          {"next_contact_on", textOrNull(f.nextContactOn)},
                          {"recorded_by", f.recordedBy}});
}

// The reason is written exactly as given and is not looked up here, so an unknown key would go
// into the event unnoticed. Only the note is trimmed and cut, and a blank one becomes null.
NewEvent pregnancyClosedEvent(const PregnancyClosedFacts& f) {
  return onPregnancy("maternity.pregnancy_closed", f.pregnancyId,
                     Json{{"pregnancy_id", f.pregnancyId},
                          {"patient_id", f.patientId},
                          {"reason", f.reason},
                          {"note", blankOrNull(f.note, limit::kCloseNote)},
                          {"closed_by", f.closedBy}});
}

}  // namespace morvanta::maternity
