// Recording on a card: a dose given, a dose withheld, growth measured.
#include <algorithm>
#include <regex>

#include "billing/billing_refused.h"
#include "core/json.h"
#include "core/text.h"
#include "immunisation/immunisation_service.h"
#include "visits/visit_for.h"

namespace morvanta::inline immunisation {
namespace {

// Matches the stored key, not the label shown to people: "oral" is found, "By mouth" is not.
bool hasKey(const std::vector<std::pair<std::string, std::string>>& vocabulary, const std::string& key) {
  return std::any_of(vocabulary.begin(), vocabulary.end(), [&](const auto& entry) { return entry.first == key; });
}

// An id that is present but empty counts as absent, so an empty drug or service id on a schedule
// item neither restricts the batch nor raises a charge.
bool named(const std::optional<std::string>& id) { return id && !id->empty(); }

// A present 0 stays the number 0; only an absent value becomes null.
Json wholeOrNull(std::optional<std::int64_t> value) { return value ? Json(*value) : Json(nullptr); }

// The first item with the id wins. None found gives nullopt, which give and withhold each turn
// into a refusal.
std::optional<ScheduleItem> itemById(ControlPlane& controlPlane, const std::string& itemId) {
  for (ScheduleItem& item : controlPlane.immunisationSchedule(true)) {
    if (item.itemId == itemId) return std::move(item);
  }
  return std::nullopt;
}

// Fills only the type, aggregate and payload; give adds the correlation id itself when it has a
// visit.
NewEvent immunisationEvent(const std::string& type, const std::string& aggregateType, const std::string& aggregateId,
                           Json payload) {
  NewEvent e;
  e.eventType = type;
  e.aggregateType = aggregateType;
  e.aggregateId = aggregateId;
  e.payload = std::move(payload);
  return e;
}

}  // namespace

// The first of each pair is the key that give checks a schedule item's route against and that goes
// into the event; the second is its wording.
const std::vector<std::pair<std::string, std::string>>& vaccineRoutes() {
  static const std::vector<std::pair<std::string, std::string>> routes = {{"oral", "By mouth"},
                                                                          {"intradermal", "Intradermal"},
                                                                          {"intramuscular", "Intramuscular"},
                                                                          {"subcutaneous", "Subcutaneous"},
                                                                          {"intranasal", "Intranasal"}};
  return routes;
}

// The keys withhold accepts. "other" is the one that also demands a note.
const std::vector<std::pair<std::string, std::string>>& withholdReasons() {
  static const std::vector<std::pair<std::string, std::string>> reasons = {{"unwell", "Unwell today"},
                                                                           {"contraindicated", "Contraindicated"},
                                                                           {"refused", "Parent or patient refused"},
                                                                           {"no_stock", "No vaccine in stock"},
                                                                           {"other", "Other"}};
  return reasons;
}

// Records one dose from the schedule. All refusals about the patient, item, route, earlier doses,
// pregnancy and batch come first, before anything is written. Then one transaction opens the
// visit, raises the charge and appends the dose event, and the envelopes come back in that order.
std::vector<EventEnvelope> ImmunisationService::give(const std::string& patientId, const Actor& actor,
                                                     const std::optional<std::string>& batchId,
                                                     const std::optional<std::string>& batchNumber,
                                                     const std::optional<std::string>& issueId,
                                                     const std::string& itemId, const std::optional<std::string>& note,
                                                     const std::optional<std::string>& site) {
  require(actor, "immunisation.record", "give vaccines");
  const std::optional<Patient> row = registry_.row(patientId);
  if (!row || !row->registered()) {
    throw ImmunisationRefused("That patient is not on this machine yet. Sync, then try again.");
  }
  const std::optional<ScheduleItem> found = itemById(controlPlane_, itemId);
  if (!found) throw ImmunisationRefused("That dose is not on the schedule on this machine. Sync, then try again.");
  const ScheduleItem& item = *found;
  // The code is 1 to 20 capitals, digits or hyphens: "BCG-1" passes, "bcg" does not. Code, name
  // and label are checked even though they come from the schedule, because all three are copied
  // into the event.
  static const std::regex kCode("^[A-Z0-9-]{1,20}$");
  if (!std::regex_match(item.vaccineCode, kCode) || item.vaccineName.empty() || item.doseLabel.empty()) {
    throw ImmunisationRefused("Choose the dose from the schedule, or give the vaccine, its code and which dose it is.",
                              {{"vaccine", "Choose one."}});
  }
  if (!hasKey(vaccineRoutes(), item.route)) {
    throw ImmunisationRefused("Choose how the vaccine is given.", {{"route", "Choose one."}});
  }
  const PatientSummary patient = PatientSummary::fromRow(*row);
  const std::string today = localToday();
  // The card joins the schedule with what is already recorded for the patient. It answers two
  // questions below: whether this item has been given, and which pregnancy is booked.
  const ImmunisationCard c = card(patient, schedule(), factsOf(patient), today);
  // An item is given once per card. An entry without a dose, still due or withheld, does not block
  // it.
  for (const ScheduledDose& entry : c.doses) {
    if (entry.item->itemId == item.itemId && entry.dose) {
      throw ImmunisationRefused(item.vaccineName + ", " + item.doseLabel + ", was given on " +
                                localDay(entry.dose->givenAt) + ".");
    }
  }
  std::optional<std::string> pregnancyId;
  // Only an antenatal item takes the card's pregnancy id; for any other group the event's
  // pregnancy_id stays null, even if a pregnancy is booked.
  if (item.group == "antenatal") {
    if (!c.pregnancyId) {
      throw ImmunisationRefused("A pregnancy's dose is given to a woman whose pregnancy is booked. Book it first.");
    }
    pregnancyId = c.pregnancyId;
  }

  std::optional<std::string> drugId = named(item.drugId) ? item.drugId : std::nullopt;
  // The number as typed is used only when neither an issue nor a batch is named; npos sets no
  // length limit. A chosen batch replaces it below.
  std::optional<std::string> number = clipTrimmedOrNone(batchNumber, std::string::npos);
  std::optional<std::string> expiresOn;
  // Either id alone enters this block, but a batch is found only with both, so an issue without a
  // batch, or a batch without an issue, is refused. With neither, the dose is recorded with the
  // typed number and no expiry.
  if (issueId || batchId) {
    const std::optional<VaccineSession> s = issueId ? session(*issueId) : std::nullopt;
    const SessionBatch* batch = nullptr;
    if (s && batchId) {
      for (const SessionBatch& b : s->batches) {
        if (b.batchId == *batchId) {
          batch = &b;
          break;
        }
      }
    }
    if (batch == nullptr) {
      throw ImmunisationRefused("That batch was not issued to this session. Choose one from the list.",
                                {{"batch", "Choose one."}});
    }
    // The comparison is strict, so a batch can still be given on its expiry day itself.
    if (batch->expiresOn < today) {
      throw ImmunisationRefused(
          "Batch " + batch->batchNumber + " expired on " + batch->expiresOn + ". Do not give it; use another.",
          {{"batch", "Expired."}});
    }
    // Checked only when the schedule item names a drug. If it names none, any batch of the session
    // passes and the dose takes that batch's drug.
    if (drugId && batch->drugId != *drugId) {
      throw ImmunisationRefused("Batch " + batch->batchNumber + " is not the vaccine for this dose.",
                                {{"batch", "Another vaccine."}});
    }
    // From here the batch is the source for drug, number and expiry, so the event cannot pair a
    // batch id with a number typed by hand.
    drugId = batch->drugId;
    number = batch->batchNumber;
    expiresOn = batch->expiresOn;
  }
  // A site passed in wins over the schedule's, even when trimming leaves nothing of it. Either is
  // cut to 60.
  const std::optional<std::string> doseSite = site ? clipTrimmedOrNone(site, 60) : clipTrimmedOrNone(item.site, 60);

  // One transaction: a dose that cannot be recorded takes its visit and its
  // charge back with it, so a retry bills once.
  return db_.transaction([&] {
    std::vector<EventEnvelope> out;
    std::optional<std::string> visitId;
    std::optional<std::string> chargeId;
    // An item without a service is free of billing: no visit is opened, and visit_id and charge_id
    // are null in the event.
    if (named(item.serviceId)) {
      BillingVisit visit = visitFor(db_, events(), ids_, VisitOpening{"immunisation", "IMM", deviceId_}, patientId,
                                    std::nullopt, actor);
      out = std::move(visit.events);
      visitId = visit.visitId;
      // Only a billing refusal is swallowed. The visit and its events are then kept, with
      // charge_id null; any other exception leaves the lambda and fails the whole recording.
      try {
        RaisedCharge raised = billing().raiseChargeFor(actor, item.vaccineName + ", " + item.doseLabel, patientId,
                                                      *item.serviceId, visit.tariffScheduleId, visit.visitId);
        chargeId = raised.chargeId;
        out.insert(out.end(), raised.events.begin(), raised.events.end());
      } catch (const BillingRefused&) {
        // Recorded without a charge.
      }
    }
    // The vaccine's code, name and label are copied from the schedule item, so the recorded dose
    // does not depend on later schedule changes. The fresh dose_id is the key the projector stores
    // the row under.
    NewEvent e = immunisationEvent(
        "immunisation.dose_given", "immunisation", patientId,
        Json{{"dose_id", ids_.next()},
             {"patient_id", patientId},
             {"item_id", item.itemId},
             {"vaccine_code", item.vaccineCode},
             {"vaccine_name", item.vaccineName},
             {"dose_label", item.doseLabel},
             {"given_at", formatTime(now_())},
             {"issue_id", textOrNull(issueId)},
             {"batch_id", textOrNull(batchId)},
             {"drug_id", textOrNull(drugId)},
             {"batch_number", textOrNull(number)},
             {"expires_on", textOrNull(expiresOn)},
             {"route", item.route},
             {"site", textOrNull(doseSite)},
             {"visit_id", textOrNull(visitId)},
             {"charge_id", textOrNull(chargeId)},
             {"pregnancy_id", textOrNull(pregnancyId)},
             {"note", textOrNull(clipTrimmedOrNone(note, 300))},
             {"given_by", actor.userId}});
    // Ties the dose to the visit opened above; it stays empty when the item has no service.
    e.correlationId = visitId;
    // Appended last, because the payload needs the visit and charge ids made before it.
    for (EventEnvelope& env : events().append({e}, actor)) out.push_back(std::move(env));
    return out;
  });
}

// Records that a scheduled dose was not given, and why. It writes a single event and touches
// neither billing nor stock, and the item stays open on the schedule for a later give.
EventEnvelope ImmunisationService::withhold(const std::string& patientId, const Actor& actor,
                                            const std::string& itemId, const std::optional<std::string>& note,
                                            const std::string& reason) {
  require(actor, "immunisation.record", "record vaccines");
  if (!hasKey(withholdReasons(), reason)) {
    throw ImmunisationRefused("Choose why the dose is not given.", {{"reason", "Choose one."}});
  }
  // A note of nothing but blanks counts as missing here. For the other reasons the note is
  // optional.
  if (reason == "other" && (!note || isBlank(*note))) {
    throw ImmunisationRefused("Say why the dose is not given.", {{"note", "Say why."}});
  }
  // Looked up so that the vaccine code in the event comes from the schedule rather than from the
  // caller.
  const std::optional<ScheduleItem> item = itemById(controlPlane_, itemId);
  if (!item) throw ImmunisationRefused("That dose is not on the schedule on this machine.");
  return events()
      .append({immunisationEvent("immunisation.dose_withheld", "immunisation", patientId,
                                 Json{{"withheld_id", ids_.next()},
                                      {"patient_id", patientId},
                                      {"item_id", item->itemId},
                                      {"vaccine_code", item->vaccineCode},
                                      {"reason", reason},
                                      {"note", textOrNull(clipTrimmedOrNone(note, 300))},
                                      {"withheld_by", actor.userId}})},
              actor)
      .front();
}

// Records one set of body measurements as a single event. Values arrive as whole grams and
// millimetres, while the refusals speak of the kilograms and centimetres people enter. Everything
// is checked before the append, so one bad value keeps the whole set out.
EventEnvelope ImmunisationService::recordGrowth(const std::string& patientId, const Actor& actor,
                                                std::optional<std::int64_t> headMm,
                                                std::optional<std::int64_t> lengthMm,
                                                const std::optional<std::string>& lengthPosition,
                                                std::optional<std::int64_t> muacMm, std::optional<bool> oedema,
                                                std::optional<std::int64_t> weightG) {
  require(actor, "immunisation.record", "record growth");
  // Oedema or a length position alone is not enough. A 0 counts as entered and is then refused by
  // the ranges below.
  if (!weightG && !lengthMm && !muacMm && !headMm) throw ImmunisationRefused("Enter at least one measurement.");
  struct Range {
    std::optional<std::int64_t> value;
    std::int64_t low, high;
    const char* sentence;
    const char* field;
    const char* hint;
  };
  // Limits are in the stored units: 7.4 kg arrives as 7400 and lies within 300 to 150000, and an
  // arm of 13.5 cm arrives as 135 and lies within 50 to 500.
  const Range ranges[] = {
      {weightG, 300, 150000, "Enter the weight in kilograms, such as 7.4.", "weight", "In kg."},
      {lengthMm, 300, 2200, "Enter the length or height in centimetres, such as 68.5.", "length", "In cm."},
      {muacMm, 50, 500, "Enter the arm circumference in centimetres, such as 13.5.", "muac", "In cm."},
      {headMm, 200, 700, "Enter the head circumference in centimetres, such as 44.0.", "head", "In cm."}};
  for (const Range& r : ranges) {
    // Both limits are allowed, so 300 g passes and 299 g does not. Absent values are skipped, and
    // the first failure in table order is the only one reported.
    if (r.value && (*r.value < r.low || *r.value > r.high)) throw ImmunisationRefused(r.sentence, {{r.field, r.hint}});
  }
  // The length position is kept only along with a length. Oedema that was not answered stays null,
  // which the projector keeps apart from false.
  return events()
      .append({immunisationEvent("immunisation.growth_measured", "immunisation", patientId,
                                 Json{{"measurement_id", ids_.next()},
                                      {"patient_id", patientId},
                                      {"measured_at", formatTime(now_())},
                                      {"weight_g", wholeOrNull(weightG)},
                                      {"length_mm", wholeOrNull(lengthMm)},
                                      {"length_position", lengthMm ? textOrNull(lengthPosition) : Json(nullptr)},
                                      {"muac_mm", wholeOrNull(muacMm)},
                                      {"head_mm", wholeOrNull(headMm)},
                                      {"oedema", oedema ? Json(*oedema) : Json(nullptr)},
                                      {"visit_id", nullptr},
                                      {"measured_by", actor.userId}})},
              actor)
      .front();
}

}  // namespace morvanta::immunisation
