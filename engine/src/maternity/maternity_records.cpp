// Recording on a booked pregnancy: antenatal contacts, the partograph, the
// delivery with its babies, postnatal contacts and the closing.
#include <algorithm>
#include <chrono>
#include <optional>
#include <vector>

#include "clock/clock.h"
#include "maternity/maternity_service.h"
#include "visits/local_day.h"

namespace morvanta::inline maternity {
namespace {

// Twins and triplets pass easily; a seventh baby makes deliver refuse the whole record before
// anything is written.
constexpr std::size_t kMostBabies = 6;
// Both weights are accepted at their ends: 200 g and 7000 g pass checkBaby, 199 and 7001 do not. A
// weight typed in kilograms, such as 3, falls below the range.
constexpr std::int64_t kLightestBabyG = 200;
constexpr std::int64_t kHeaviestBabyG = 7000;
constexpr std::int64_t kMostBloodLossMl = 10000;
// Used whenever pregnancy() finds nothing. That covers a missing row and also a placeholder row:
// items() skips rows whose booked_at is empty, so a pregnancy known only from its later events
// counts as not here until its booking arrives.
constexpr const char* kNotHere = "That pregnancy is not on this machine yet. Sync, then try again.";

// The match is exact, so a key that differs in case or spacing is refused. The keys go into
// events, the labels are only for reading.
bool labelledKey(const MaternityLabels& labels, const std::string& key) {
  return std::any_of(labels.begin(), labels.end(), [&](const auto& entry) { return entry.first == key; });
}

bool listedKey(const std::vector<std::string>& keys, const std::string& key) {
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// One or two digits, then at most a point and one digit: "9", "11.2".
bool haemoglobinReads(const std::string& text) {
  // Without a point, find gives npos and substr takes the whole text, so "9" is checked as it
  // stands.
  const std::size_t point = text.find('.');
  const std::string whole = text.substr(0, point);
  if (whole.empty() || whole.size() > 2 || !std::all_of(whole.begin(), whole.end(), isDigit)) return false;
  if (point == std::string::npos) return true;
  // "11.2" has its point at 2 and size 4, which is 2 + 2. "11." (size 3) and "11.25" (size 5) both
  // fail. The size is compared first, so the character after the point is there when it is read.
  return text.size() == point + 2 && isDigit(text[point + 1]);
}

// A time another device stored, when it reads.
std::optional<Instant> readTime(const std::string& text) {
  // Callers treat an empty result as an entry to leave out or a count to skip, so one bad stored
  // time does not block new records on the pregnancy.
  try {
    return parseTime(text);
  } catch (const FormatError&) {
    return std::nullopt;
  }
}

// A given next contact must be a real day after today.
void requireLaterDay(const std::string& day, const std::string& today) {
  // The text compare works as a date compare because both sides are YYYY-MM-DD: "2024-10-02" sorts
  // after "2024-09-30". parseDay has to come first, since other text could also sort after today.
  // Today itself is refused.
  if (!parseDay(day) || !(day > today)) {
    throw MaternityRefused("The next contact must be after today.", {{"next_contact_on", "A later date."}});
  }
}

// An unknown key comes back as its own label, so the caller has text to show in every case.
std::string labelOf(const MaternityLabels& labels, const std::string& key) {
  for (const auto& [k, label] : labels) {
    if (k == key) return label;
  }
  return key;
}

// What a body in labour can show; a reading outside is a slip of the keys.
struct PartographBound {
  // A pointer to member: the row names the field, and recordPartograph reads it from the
  // examination in hand with x.*b.value. A new bounded reading needs only a new row.
  std::optional<std::int64_t> PartographExamination::* value;
  std::int64_t low;
  std::int64_t high;
  const char* key;
  const char* sentence;
  const char* fieldMessage;
};

const std::vector<PartographBound>& partographBounds() {
  using X = PartographExamination;
  static const std::vector<PartographBound> k = {
      {&X::cervixCm, 0, 10, "cervix_cm", "The cervix is between 0 and 10 cm.", "0 to 10."},
      {&X::descentFifths, 0, 5, "descent_fifths", "Descent is between 0 and 5 fifths.", "0 to 5."},
      {&X::contractionsPer10, 0, 10, "contractions_per_10", "Contractions in 10 minutes are between 0 and 10.",
       "0 to 10."},
      {&X::contractionSeconds, 0, 180, "contraction_seconds", "A contraction lasts between 0 and 180 seconds.",
       "0 to 180."},
      {&X::fetalHeartRate, 50, 240, "fetal_heart_rate", "The fetal heart rate is between 50 and 240 bpm.",
       "50 to 240."},
      {&X::moulding, 0, 3, "moulding", "Moulding is between 0 and 3.", "0 to 3."},
      {&X::pulse, 30, 220, "pulse", "The pulse is between 30 and 220 bpm.", "30 to 220."},
      {&X::systolic, 50, 300, "systolic", "The systolic pressure is between 50 and 300 mmHg.", "50 to 300."},
      {&X::diastolic, 20, 200, "diastolic", "The diastolic pressure is between 20 and 200 mmHg.", "20 to 200."},
      {&X::temperatureTenths, 300, 430, "temperature_tenths", "The temperature is between 30.0 and 43.0 °C.",
       "30 to 43."},
  };
  return k;
}

// Stops at the first thing wrong with the baby. Each refusal is filed under the one field
// "babies", so the message does not say which baby it was.
void checkBaby(const Baby& b) {
  const auto refuse = [](const char* sentence, const char* field) {
    throw MaternityRefused(sentence, {{"babies", field}});
  };
  if (!listedKey(babySexes(), b.sex)) refuse("Choose each baby's sex.", "Sex.");
  if (b.weightG < kLightestBabyG || b.weightG > kHeaviestBabyG) {
    refuse("Enter each baby's weight in grams, such as 3200.", "Weight in grams.");
  }
  if (!listedKey(babyOutcomes(), b.outcome)) refuse("Choose each baby's outcome.", "Outcome.");
  // A score that was not taken passes; only a given one has to be 0 to 10.
  for (const std::optional<std::int64_t>& apgar : {b.apgar1, b.apgar5}) {
    if (apgar && (*apgar < 0 || *apgar > 10)) refuse("An Apgar score is between 0 and 10.", "Apgar 0 to 10.");
  }
}

// An empty result means no charge: deliver then records the birth with no charge id. That happens
// when there is no services row, or when the service for this mode is unset or empty.
std::optional<std::string> packageFor(const std::optional<MaternityServicesRow>& row, const std::string& mode) {
  if (!row) return std::nullopt;
  // Caesarean and the two assisted modes have their own service; every other mode takes
  // svdServiceId, so a mode added to the labels is charged as svd until it is given a branch here.
  const std::optional<std::string>& id = mode == "caesarean" ? row->caesareanServiceId
                                         : mode == "assisted_vacuum" || mode == "assisted_forceps"
                                             ? row->assistedServiceId
                                             : row->svdServiceId;
  if (!id || id->empty()) return std::nullopt;
  return id;
}

// Exactly what a live-born baby is registered with; everything else is
// left for the front desk to complete.
RegistrationForm babyForm(const Patient& mother, const Baby& baby, std::size_t position, std::size_t babies,
                          const std::string& bornOn) {
  // With no space in the other names, find gives npos and the whole text is used: "Ada Grace" and
  // "Ada" both give "Ada".
  const std::string firstWord = mother.otherNames.substr(0, mother.otherNames.find(' '));
  RegistrationForm form;
  form.surname = mother.surname;
  // The position counts all babies of the birth, not only those registered. If the first of twins
  // is not live-born, the second is still registered as "Baby 2 of Ada".
  form.otherNames =
      babies == 1 ? "Baby of " + firstWord : "Baby " + std::to_string(position) + " of " + firstWord;
  form.dateOfBirth = bornOn;
  // Registration is given "other" for an indeterminate sex. The delivery event keeps the value as
  // it was entered.
  form.sex = baby.sex == "indeterminate" ? "other" : baby.sex;
  form.nationality = "Nigerian";
  form.residentialAddress = mother.address;
  form.phone = mother.phone;
  form.consent = ConsentFlags{false, false};
  form.nextOfKin = NextOfKin{mother.otherNames + " " + mother.surname, "Mother", mother.phone, std::nullopt};
  return form;
}

}  // namespace

// The gate for antenatal contacts, the partograph and the delivery, which all need a pregnancy
// still open. It reads through pregnancy(), which is strict: a due date that does not parse throws
// FormatError there, so callers may count from p.edd without checking it again.
PregnancyItem MaternityService::open(const std::string& pregnancyId) {
  std::optional<PregnancyItem> item = pregnancy(pregnancyId);
  if (!item) throw MaternityRefused(kNotHere);
  if (item->pregnancy.status == "closed") throw MaternityRefused("This pregnancy's record is closed.");
  if (item->pregnancy.status == "delivered") {
    throw MaternityRefused("This baby has been delivered. Record postnatal care instead.");
  }
  return std::move(*item);
}

// Every check runs before the single append, so a refused form leaves no event behind. The
// pregnancy's own row is not touched here; its risks and next contact are derived when the event
// is projected.
EventEnvelope MaternityService::recordContact(const std::string& pregnancyId, const Actor& actor,
                                              const AntenatalContactForm& f) {
  requirePermission(actor);
  const Pregnancy p = open(pregnancyId).pregnancy;
  for (const std::string& r : f.risks) {
    if (!labelledKey(maternityRiskLabels(), r)) throw MaternityRefused("Choose the risks from the list.");
  }
  // The same hb is checked and then put in the event, so what is stored is what was checked.
  const std::optional<std::string> hb = blank(f.haemoglobin);
  if (hb && !haemoglobinReads(*hb)) {
    throw MaternityRefused("Enter the haemoglobin in g/dL, such as 11.2.", {{"haemoglobin", "Such as 11.2."}});
  }
  // True when exactly one of the two is present. Both missing is allowed.
  if (f.systolic.has_value() != f.diastolic.has_value()) {
    throw MaternityRefused("Enter both blood pressure readings, or neither.", {{"bp", "Both readings."}});
  }
  const std::string today = localToday();
  const std::int64_t weeks = gestationWeeks(p.edd, today);
  const std::optional<std::string> given = blank(f.nextContactOn);
  // Without a given date the next contact comes from the contact schedule, counted from the weeks
  // reached today. The schedule is read only in that case, and its answer must pass the same
  // later-day check as a typed date.
  const std::string next = given ? *given : nextContact(contactWeeks(), p.edd, weeks, today);
  requireLaterDay(next, today);
  // The risks pass through a set, so a key ticked twice reaches the event once.
  return events_
      .append({antenatalVisitEvent(AntenatalVisitFacts{
                  .contactId = ids_.next(),
                  .pregnancyId = pregnancyId,
                  .patientId = p.patientId,
                  .gestationWeeks = weeks,
                  .weightG = f.weightG,
                  .systolic = f.systolic,
                  .diastolic = f.diastolic,
                  .fundalHeightCm = f.fundalHeightCm,
                  .fetalHeartRate = f.fetalHeartRate,
                  .presentation = f.presentation,
                  .oedema = f.oedema,
                  .urineProtein = f.urineProtein,
                  .urineGlucose = f.urineGlucose,
                  .haemoglobin = hb,
                  .complaints = f.complaints,
                  .risks = std::set<std::string>(f.risks.begin(), f.risks.end()),
                  .plan = f.plan,
                  .nextContactOn = next,
                  .recordedBy = actor.userId})},
              actor)
      .front();
}

// Turns a wall clock time of today into an instant. No clock means now. Since the day is always
// today's local day, "23:50" given at 00:10 lies ahead of now and is refused.
Instant MaternityService::examinedAt(const std::optional<std::string>& clock) const {
  const Instant now = now_();
  if (!clock) return now;
  const std::string& t = *clock;
  // The order of the tests matters: the length is settled before any index is read, and the digits
  // before stoi, which would throw on other text. "9:05" fails on length, "24:00" on the hour.
  const bool reads = t.size() == 5 && t[2] == ':' && isDigit(t[0]) && isDigit(t[1]) && isDigit(t[3]) &&
                     isDigit(t[4]) && std::stoi(t.substr(0, 2)) < 24 && std::stoi(t.substr(3, 2)) < 60;
  if (!reads) throw MaternityRefused("Give the time of the examination as HH:MM, such as 14:30.", {{"at", "HH:MM."}});
  // Local midnight is first taken as if it were UTC, then the offset is taken off with the
  // minutes. At an offset of 60, "14:30" becomes 14 h plus 30 - 60 minutes, which is 13:30 UTC;
  // "00:15" rightly falls on the UTC day before.
  const Instant at = Instant(*parseDay(localToday())) + std::chrono::hours(std::stoi(t.substr(0, 2))) +
                     std::chrono::minutes(std::stoi(t.substr(3, 2)) - utcOffsetMinutes_);
  if (at > now) throw MaternityRefused("The examination cannot be after now.", {{"at", "Not after now."}});
  return at;
}

// The alert and action lines are worked out here, over all stored entries plus the new one, and
// travel in the event. The projector stores them as they come, so a later entry does not change
// the lines kept on earlier ones.
EventEnvelope MaternityService::recordPartograph(const std::string& pregnancyId, const Actor& actor,
                                                 const PartographExamination& x) {
  requirePermission(actor);
  const Pregnancy p = open(pregnancyId).pregnancy;
  for (const PartographBound& b : partographBounds()) {
    // A reading that was not taken is skipped; only given values are held to their bounds.
    const std::optional<std::int64_t>& v = x.*b.value;
    if (v && (*v < b.low || *v > b.high)) throw MaternityRefused(b.sentence, {{b.key, b.fieldMessage}});
  }
  const Instant at = examinedAt(blank(x.examinedAt));
  // Ordered by time, then entry id, so back() is the latest entry. The event below takes its
  // admission id from that entry, or none when this is the first.
  const std::vector<PartographEntry> earlier = partographOf(pregnancyId);
  std::vector<PartographPoint> points;
  points.reserve(earlier.size() + 1);
  // An entry whose time does not read is left out, as the chart leaves it out.
  for (const PartographEntry& e : earlier) {
    if (const std::optional<Instant> when = readTime(e.at)) points.push_back({*when, e.cervixCm});
  }
  // The new point goes last in the list, though its time may be earlier than a stored entry's when
  // the examination is written up late.
  points.push_back({at, x.cervixCm});
  const PartographLines lines = partographLines(std::move(points));
  return events_
      .append({partographEvent(PartographFacts{
                  .entryId = ids_.next(),
                  .pregnancyId = pregnancyId,
                  .patientId = p.patientId,
                  .admissionId = earlier.empty() ? std::nullopt : earlier.back().admissionId,
                  .at = at,
                  .cervixCm = x.cervixCm,
                  .descentFifths = x.descentFifths,
                  .contractionsPer10 = x.contractionsPer10,
                  .contractionSeconds = x.contractionSeconds,
                  .fetalHeartRate = x.fetalHeartRate,
                  .liquor = x.liquor,
                  .moulding = x.moulding,
                  .pulse = x.pulse,
                  .systolic = x.systolic,
                  .diastolic = x.diastolic,
                  .temperatureTenths = x.temperatureTenths,
                  .oxytocin = x.oxytocin,
                  .drugs = x.drugs,
                  .activeSince = lines.activeSince,
                  .alertCrossed = lines.alertCrossed,
                  .actionCrossed = lines.actionCrossed,
                  .recordedBy = actor.userId})},
              actor)
      .front();
}

// Checks everything it can before the transaction opens. Inside, the order is fixed by the ids:
// the visit is needed by the charge, and the charge and the registered babies are named in the
// delivery event, which therefore comes last.
Delivered MaternityService::deliver(const std::string& pregnancyId, const Actor& actor, const DeliveryRecord& d) {
  requirePermission(actor);
  const Pregnancy p = open(pregnancyId).pregnancy;
  if (!labelledKey(deliveryModeLabels(), d.mode)) {
    throw MaternityRefused("Choose how the baby was delivered.", {{"mode", "Choose one."}});
  }
  if (d.babies.empty() || d.babies.size() > kMostBabies) {
    throw MaternityRefused("Record each baby born.", {{"babies", "At least one."}});
  }
  // All babies are checked before the first is registered.
  for (const Baby& b : d.babies) checkBaby(b);
  if (d.bloodLossMl < 0 || d.bloodLossMl > kMostBloodLossMl) {
    throw MaternityRefused("Enter the blood loss in millilitres.", {{"blood_loss_ml", "In ml."}});
  }
  // The birth often goes on the record after the mother and baby are cared
  // for: its time, and the baby's date of birth, are when it happened.
  const std::optional<Instant> born = happenedAt(d.bornAt, now_());
  if (!born) throw MaternityRefused(kLaterThanNow, {{"delivered_at", "Not later than now."}});
  const Instant at = *born;
  // "pph" at 500 ml or more joins the complications as the event is built.
  const std::optional<Patient> mother = registry_.row(p.patientId);
  // Needed for the babies' forms, which copy her surname, address and phone. It is required even
  // when no baby is live-born.
  if (!mother || !mother->registered()) {
    throw MaternityRefused("The mother's record is not on this machine yet. Sync, then try again.");
  }
  const std::optional<std::string> package = packageFor(controlPlane_.maternityServices(), d.mode);

  // One transaction, so that a failure part way does not leave a charge or a registered baby
  // without its delivery event.
  return db_.transaction([&] {
    // The event carries this visit's id, the one the charge is raised on, rather than the
    // booking's p.visitId.
    const BillingVisit visit = visitFor(p.patientId, p.visitId, actor);
    std::optional<RaisedCharge> raised;
    if (package) raised = charge(visit, p.patientId, *package, labelOf(deliveryModeLabels(), d.mode), actor);
    // The local day, not the UTC one: at an offset of 60, a birth at 23:30 UTC on 1 March gives a
    // date of birth of 2 March.
    const std::string bornOn = localDayOf(at, utcOffsetMinutes_);
    Delivered out{{}, raised.has_value()};
    std::vector<DeliveredBaby> babies;
    babies.reserve(d.babies.size());
    for (std::size_t i = 0; i < d.babies.size(); ++i) {
      const Baby& b = d.babies[i];
      DeliveredBaby entry{std::nullopt, b};
      // Only a live-born baby becomes a patient. The others stay in the event's list, in the order
      // entered, with no patient id.
      if (b.outcome == "live") {
        entry.babyPatientId =
            registry_.registerPatient(babyForm(*mother, b, i + 1, d.babies.size(), bornOn), actor).patientId;
        out.babyPatientIds.push_back(*entry.babyPatientId);
      }
      // The entry is moved from here, so its patient id has to be copied to the result above
      // first.
      babies.push_back(std::move(entry));
    }
    events_.append({deliveredEvent(DeliveredFacts{
                       .deliveryId = ids_.next(),
                       .pregnancyId = pregnancyId,
                       .patientId = p.patientId,
                       .visitId = visit.visitId,
                       .deliveredAt = at,
                       .mode = d.mode,
                       .babies = std::move(babies),
                       .placenta = d.placenta,
                       .bloodLossMl = d.bloodLossMl,
                       .perineum = d.perineum,
                       .complications = d.complications,
                       .complicationNote = d.complicationNote,
                       .chargeId = raised ? std::optional<std::string>(raised->chargeId) : std::nullopt,
                       .chargeEventId = raised ? std::optional<std::string>(raised->events.front().eventId())
                                               : std::nullopt,
                       .recordedBy = actor.userId})},
                   actor);
    return out;
  });
}

// Does not go through open(), which refuses a delivered pregnancy. This one requires it.
EventEnvelope MaternityService::recordPostnatal(const std::string& pregnancyId, const Actor& actor,
                                                const PostnatalContactForm& f) {
  requirePermission(actor);
  const std::optional<PregnancyItem> item = pregnancy(pregnancyId);
  if (!item) throw MaternityRefused(kNotHere);
  // A reference into item, so item has to stay alive and unmoved to the end of the method.
  const Pregnancy& p = item->pregnancy;
  // Status and delivery time are both needed: the days since the birth are counted from
  // deliveredAt.
  if (p.status != "delivered" || !p.deliveredAt || p.deliveredAt->empty()) {
    throw MaternityRefused("Record the delivery first; postnatal care follows it.");
  }
  const std::string today = localToday();
  // A delivery time that does not read counts no days since: the contact is
  // still recorded.
  const std::optional<Instant> deliveredAt = readTime(*p.deliveredAt);
  const std::optional<std::chrono::sys_days> deliveredOn =
      deliveredAt ? parseDay(localDayOf(*deliveredAt, utcOffsetMinutes_)) : std::nullopt;
  // Counts calendar days, not spans of 24 hours: a birth at 23:50 and a contact at 08:00 the next
  // morning are 1 day apart.
  const std::int64_t daysAfter = deliveredOn ? (*parseDay(today) - *deliveredOn).count() : 0;
  // No date is worked out from a schedule here. A contact without one leaves the delivered
  // pregnancy with no next contact once it is the latest postnatal one.
  const std::optional<std::string> next = blank(f.nextContactOn);
  if (next) requireLaterDay(*next, today);
  // A birth dated after this machine's today would count as -1 or less; the event then carries 0.
  return events_
      .append({postnatalVisitEvent(PostnatalVisitFacts{.contactId = ids_.next(),
                                                       .pregnancyId = pregnancyId,
                                                       .patientId = p.patientId,
                                                       .daysAfter = std::max<std::int64_t>(daysAfter, 0),
                                                       .systolic = f.systolic,
                                                       .diastolic = f.diastolic,
                                                       .temperatureTenths = f.temperatureTenths,
                                                       .uterus = f.uterus,
                                                       .lochia = f.lochia,
                                                       .perineumOrWound = f.perineumOrWound,
                                                       .breastfeeding = f.breastfeeding,
                                                       .familyPlanning = f.familyPlanning,
                                                       .babyWeightG = f.babyWeightG,
                                                       .babyNotes = f.babyNotes,
                                                       .notes = f.notes,
                                                       .nextContactOn = next,
                                                       .recordedBy = actor.userId})},
              actor)
      .front();
}

// Ends an open or a delivered pregnancy. The reason has to fit the status, so the checks on it
// come after the status is read.
EventEnvelope MaternityService::close(const std::string& pregnancyId, const Actor& actor, const std::string& reason,
                                      const std::optional<std::string>& note) {
  requirePermission(actor);
  const std::optional<PregnancyItem> item = pregnancy(pregnancyId);
  if (!item) throw MaternityRefused(kNotHere);
  const Pregnancy& p = item->pregnancy;
  if (p.status == "closed") throw MaternityRefused("This pregnancy's record is already closed.");
  if (!labelledKey(closeReasonLabels(), reason)) {
    throw MaternityRefused("Choose why the record ends.", {{"reason", "Choose one."}});
  }
  if (reason == "postnatal_complete" && p.status != "delivered") {
    throw MaternityRefused("Postnatal care follows a delivery. Choose another reason.", {{"reason", "Not delivered."}});
  }
  // Closed was refused above, so a status other than open means delivered here.
  if (reason == "booked_in_error" && p.status != "open") {
    throw MaternityRefused("A delivered pregnancy was not booked in error. Choose another reason.",
                           {{"reason", "Delivered."}});
  }
  if (reason == "other" && !blank(note)) throw MaternityRefused("Say why the record ends.", {{"note", "Say why."}});
  // Cancelling the charge and closing the record belong together: neither should stand if the
  // other fails.
  return db_.transaction([&] {
    // A booking made in error owes nothing: its package charge goes with it.
    if (reason == "booked_in_error" && p.chargeId) {
      const std::optional<Charge> c = billing_.charge(*p.chargeId);
      // Refused rather than closed, because a charge this machine does not hold cannot be
      // cancelled and would stay owed.
      if (!c) throw MaternityRefused("The antenatal package charge is not on this machine yet. Sync, then try again.");
      // Only an open charge is cancelled. One in any other state is left as it is, and the closing
      // still goes ahead.
      if (c->status == "open") billing_.cancelCharge(*p.chargeId, actor, "Pregnancy booked in error");
    }
    // The note and who closed it live only in this event, where closingOf reads them back. If
    // another machine closes the same pregnancy, the closing with the smaller event id stands.
    return events_
        .append({pregnancyClosedEvent(PregnancyClosedFacts{
                    .pregnancyId = pregnancyId, .patientId = p.patientId, .reason = reason, .note = note,
                    .closedBy = actor.userId})},
                actor)
        .front();
  });
}

}  // namespace morvanta::maternity
