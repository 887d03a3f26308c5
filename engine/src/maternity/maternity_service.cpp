// Booking a pregnancy, and the steps every maternity write shares.
#include "maternity/maternity_service.h"

#include <chrono>

#include "billing/billing_refused.h"
#include "control_plane/role_grants.h"
#include "core/text.h"
#include "registry/patient_text.h"
#include "visits/local_day.h"

namespace morvanta::inline maternity {
namespace {

// A due date further back than this means a pregnancy past 44 weeks.
constexpr std::chrono::days kLongPastEdd{28};
// 308 days, the same limit as the one above seen from the LMP: 280 days to the EDD plus 28.
// Without a scan the EDD check refuses an older LMP first, so this bound matters for an LMP given
// beside a scan's date.
constexpr std::chrono::days kLongestSinceLmp{44 * 7};
// Applied only when the age is known: a date of birth that does not read lets the booking through.
// Exactly 10 passes.
constexpr std::int64_t kYoungestMother = 10;

// Matches the stored key exactly, never the label the screens show.
bool isRiskKey(const std::string& key) {
  for (const auto& [k, label] : maternityRiskLabels()) {
    if (k == key) return true;
  }
  return false;
}

}  // namespace

// The five services are kept as references, so they must outlive this object; the id generator,
// clock and device id are its own.
MaternityService::MaternityService(EngineDatabase& db, EventStore& events, ControlPlane& controlPlane,
                                   BillingService& billing, PatientRegistry& registry, UlidGenerator ids,
                                   Now correctedNow, std::string deviceId, int utcOffsetMinutes)
    : db_(db),
      events_(events),
      controlPlane_(controlPlane),
      billing_(billing),
      registry_(registry),
      ids_(std::move(ids)),
      now_(std::move(correctedNow)),
      deviceId_(std::move(deviceId)),
      utcOffsetMinutes_(utcOffsetMinutes) {}

// --- Shared steps ---

void MaternityService::requirePermission(const Actor& actor) {
  requireActorGrant<MaternityRefused>(controlPlane_, actor, {kPermission}, "record maternity care");
}

// Reads the clock afresh at each call, so a caller with several checks takes the day once, or they
// could fall on either side of midnight. At the default offset of 60 minutes, 23:30 UTC already
// belongs to the next day.
std::string MaternityService::localToday() const { return localDayOf(now_(), utcOffsetMinutes_); }

std::optional<std::int64_t> MaternityService::age(std::string_view dateOfBirth, std::string_view day) {
  const std::optional<std::chrono::sys_days> on = parseDay(day);
  if (!on) return std::nullopt;
  return age(dateOfBirth, *on);
}

// Both unreadable dates and an age that ageFrom cannot give come back as none, so callers must
// test the result before comparing it.
std::optional<std::int64_t> MaternityService::age(std::string_view dateOfBirth, std::chrono::sys_days day) {
  if (!parseDay(dateOfBirth)) return std::nullopt;
  const std::optional<int> years = ageFrom(dateOfBirth, std::chrono::year_month_day{day});
  if (!years) return std::nullopt;
  return *years;
}

std::optional<std::string> MaternityService::blank(const std::optional<std::string>& text) {
  if (!text || isBlank(*text)) return std::nullopt;
  return trimWhiteSpace(*text);
}

BillingVisit MaternityService::visitFor(const std::string& patientId, const std::optional<std::string>& visitId,
                                        const Actor& actor) {
  // The qualified name is needed: inside the class, plain visitFor finds this member and hides the
  // free function.
  return morvanta::visitFor(db_, events_, ids_, VisitOpening{"antenatal", "ANC", deviceId_}, patientId, visitId, actor);
}

std::optional<RaisedCharge> MaternityService::charge(const BillingVisit& visit, const std::string& patientId,
                                                     const std::string& serviceId, const std::string& description,
                                                     const Actor& actor) {
  // Only billing's refusal is swallowed. Any other exception leaves the method, and so also the
  // transaction that book runs it in.
  try {
    return billing_.raiseChargeFor(actor, description, patientId, serviceId, visit.tariffScheduleId, visit.visitId);
  } catch (const BillingRefused&) {
    // Recorded without a charge; the screen says nothing was charged.
    return std::nullopt;
  }
}

std::vector<std::int64_t> MaternityService::contactWeeks() { return contactWeeksOf(controlPlane_.maternityServices()); }

// --- Booking ---

Booked MaternityService::book(const std::string& patientId, const Actor& actor, const PregnancyBooking& b) {
  // Comes before the patient is read, so an actor without the grant learns nothing about her from
  // the later messages.
  requirePermission(actor);
  const std::optional<Patient> woman = registry_.row(patientId);
  if (!woman || !woman->registered()) {
    throw MaternityRefused("That patient is not on this machine yet. Sync, then try again.");
  }
  if (woman->sex != "female") throw MaternityRefused("Only a woman's pregnancy can be booked.");
  // Current means not closed, so a pregnancy already delivered still blocks a new booking until
  // someone closes it.
  if (currentOf(patientId)) {
    throw MaternityRefused(woman->surname + ", " + woman->otherNames +
                           " already has a pregnancy on record. Close it first if it has ended.");
  }
  const std::string today = localToday();
  if (const std::optional<std::int64_t> years = age(woman->dateOfBirth, today); years && *years < kYoungestMother) {
    throw MaternityRefused("She is under 10 years old. Check her date of birth before booking a pregnancy.");
  }
  // A date that does not read counts as none: the EDD is stored as given
  // and every list reads it.
  const std::optional<std::string> scan = blank(b.scanEdd);
  const std::optional<std::string> lmp = blank(b.lmp);
  std::optional<std::string> edd;
  // One unreadable date voids both: a good scan date beside an LMP of "last week" gives no EDD,
  // and the booking is refused below rather than going ahead on the scan alone.
  if ((!scan || parseDay(*scan)) && (!lmp || parseDay(*lmp))) {
    // The scan wins when both are given. From the LMP alone, 2024-01-01 gives 2024-10-07.
    edd = scan ? scan : lmp ? std::optional<std::string>(eddFromLmp(*lmp)) : std::nullopt;
  }
  // An LMP late in 9999 gives a due date past the calendar's last day: no
  // reader would take it back.
  if (edd && !parseDay(*edd)) edd.reset();
  if (!edd) {
    throw MaternityRefused("Give the first day of the last period, or the due date from a scan.",
                           {{"lmp", "Give the LMP or the scan date."}});
  }
  // The EDD can be dereferenced here because one that does not read was reset above. With today at
  // 2024-11-04, an EDD of 2024-10-07 is exactly 28 days back and passes; 2024-10-06 is refused.
  if (*parseDay(*edd) < *parseDay(today) - kLongPastEdd) {
    throw MaternityRefused("That due date is long past. Check the dates.", {{"lmp", "Check the date."}});
  }
  // The LMP is stored beside a scan's date, so it must be a real one too.
  if (const std::optional<std::chrono::sys_days> lmpDay = lmp ? parseDay(*lmp) : std::nullopt) {
    if (*lmpDay > *parseDay(today)) {
      throw MaternityRefused("The last period cannot start after today.", {{"lmp", "Not after today."}});
    }
    if (*lmpDay < *parseDay(today) - kLongestSinceLmp) {
      throw MaternityRefused("That last period is more than 44 weeks ago. Check the date.",
                             {{"lmp", "Check the date."}});
    }
  }
  // Gravida less this pregnancy and the losses is the most para can be. Gravida 3 with 1 loss
  // allows para 0 or 1. Gravida 1 with 1 loss leaves -1, so even para 0 is refused.
  if (b.gravida < 1 || b.para < 0 || b.abortions < 0 || b.para > b.gravida - 1 - b.abortions) {
    throw MaternityRefused("Gravida counts this pregnancy: births and losses before it must come to less than gravida.",
                           {{"gravida", "Check gravida, para and abortions."}});
  }
  for (const std::string& r : b.risks) {
    if (!isRiskKey(r)) throw MaternityRefused("Choose the risks from the list.");
  }
  // The set drops risks chosen twice. Those that age, height, HIV status and para raise are then
  // merged in, so they are recorded even when the caller left them out.
  std::set<std::string> risks(b.risks.begin(), b.risks.end());
  risks.merge(bookingRisks(age(woman->dateOfBirth, today), b.heightCm, b.hivStatus, b.para));
  const std::optional<MaternityServicesRow> services = controlPlane_.maternityServices();

  // The visit, the charge, the event and the change to her record are one unit: an exception from
  // a later step must not leave a visit or charge behind without its pregnancy. The refusals above
  // come first, so they write nothing.
  return db_.transaction([&] {
    const BillingVisit visit = visitFor(patientId, std::nullopt, actor);
    const std::string pregnancyId = ids_.next();
    std::optional<RaisedCharge> raised;
    // Without a services row, or with no antenatal service set in it, the booking goes ahead
    // uncharged.
    if (services && services->ancServiceId && !services->ancServiceId->empty()) {
      raised = charge(visit, patientId, *services->ancServiceId, "Antenatal care package", actor);
    }
    events_.append({pregnancyBookedEvent(PregnancyBookedFacts{
                       .pregnancyId = pregnancyId,
                       .patientId = patientId,
                       .visitId = visit.visitId,
                       .lmp = lmp,
                       .edd = *edd,
                       .eddSource = scan ? "scan" : "lmp",
                       .gravida = b.gravida,
                       .para = b.para,
                       .abortions = b.abortions,
                       .livingChildren = b.livingChildren,
                       .bloodGroup = b.bloodGroup,
                       .genotype = b.genotype,
                       .hivStatus = b.hivStatus,
                       .hbsagStatus = b.hbsagStatus,
                       .heightCm = b.heightCm,
                       .risks = risks,
                       .riskNote = b.riskNote,
                       .chargeId = raised ? std::optional<std::string>(raised->chargeId) : std::nullopt,
                       .chargeEventId = raised ? std::optional<std::string>(raised->events.front().eventId())
                                               : std::nullopt,
                       .bookedBy = actor.userId})},
                   actor);
    // A blood group or genotype typed at booking is hers, not the
    // pregnancy's: her record takes it where it has none, so the profile and
    // every print show it. One already on her record is never overwritten.
    Json known = Json::object();
    const std::optional<std::string> group = blank(b.bloodGroup);
    const std::optional<std::string> genotype = blank(b.genotype);
    // A blank value on her record counts as none and is filled. The comparison uses the row read
    // before the transaction began.
    if (group && !blank(woman->bloodGroup)) known["blood_group"] = *group;
    if (genotype && !blank(woman->genotype)) known["genotype"] = *genotype;
    // Skipped when there is nothing to add, so her record gets no empty update.
    if (!known.empty()) registry_.update(patientId, known, actor, std::string("Recorded at antenatal booking"));
    // The last value is false both when no service is set and when billing refused the charge.
    return Booked{pregnancyId, *edd, raised.has_value()};
  });
}

}  // namespace morvanta::maternity
