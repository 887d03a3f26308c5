// Admission into a free bed, and the checks every ward operation shares.
#include "wards/ward_service.h"

#include "clinical/clinical_rows.h"
#include "clock/clock.h"
#include "control_plane/role_grants.h"
#include "core/format.h"
#include "core/json.h"
#include "core/text.h"
#include "registry/patient_rows.h"
#include "visits/visit_rows.h"

namespace morvanta::inline wards {
namespace {

// The column name is spliced into the SQL, so it must be a literal from the code, as "bed_id" and
// "patient_id" are below; only the value is bound. A row with an empty admitted_at is a
// placeholder and holds neither a bed nor a patient. A discharged stay no longer counts either,
// even while it awaits clearance.
bool hasOpenAdmission(EngineDatabase& db, const char* column, const std::string& value) {
  Statement s = db.prepare(std::string("SELECT 1 FROM admissions WHERE ") + column +
                           " = ? AND status = 'open' AND admitted_at <> '' LIMIT 1");
  s.bind(1, value);
  return s.step();
}

}  // namespace

// The database, event store, number store and control plane are kept by reference and billing by
// pointer, so the owner must keep them alive as long as the service.
WardService::WardService(EngineDatabase& db, EventStore& events, NumberBlockStore& numbers,
                         ControlPlane& controlPlane, UlidGenerator ids, Now correctedNow, std::string deviceId,
                         BillingService* billing, HubEpoch hubEpoch, CapabilitySet capabilities)
    : db_(db),
      events_(events),
      numbers_(numbers),
      controlPlane_(controlPlane),
      ids_(std::move(ids)),
      now_(std::move(correctedNow)),
      deviceId_(std::move(deviceId)),
      billing_(billing),
      hubEpoch_(std::move(hubEpoch)),
      capabilities_(capabilities) {}

// --- Shared helpers ---

void WardService::requirePermission(const std::string& userId, std::string_view permissionKey,
                                    const std::string& field, std::string_view verbPhrase) {
  if (userId == "system") return;
  requireRoleGrant<WardRefused>(controlPlane_, userId, permissionKey, verbPhrase, field);
}

// The checks run from ward to bed to occupancy because each later message uses a name found by an
// earlier step. A bed of another ward is refused just like an unknown bed.
CatalogBed WardService::freeBed(const std::string& wardId, const std::string& bedId) {
  const std::optional<CatalogWard> ward = controlPlane_.ward(wardId);
  if (!ward) throw WardRefused("That ward is not on this machine yet. Sync, then try again.", {{"ward", "Choose a ward."}});
  if (!ward->active) throw WardRefused(ward->name + " is no longer in use.", {{"ward", "Choose another ward."}});
  const std::optional<CatalogBed> bed = controlPlane_.bed(bedId);
  if (!bed || bed->wardId != wardId) throw WardRefused("Choose a bed of " + ward->name + ".", {{"bed", "Choose a bed."}});
  if (!bed->inUse) throw WardRefused(bed->label + " is out of use.", {{"bed", "Choose another bed."}});
  if (hasOpenAdmission(db_, "bed_id", bed->bedId)) {
    throw WardRefused(bed->label + " of " + ward->name + " is taken.", {{"bed", "Choose a free bed."}});
  }
  return *bed;
}

Instant WardService::when() const { return now_(); }

BillingService& WardService::requireBilling() {
  // Billing may be null by design, so operations that need it go through here and get a refusal
  // instead of dereferencing a null pointer.
  if (billing_ == nullptr) throw WardRefused("Money is handled on a machine with billing, such as the cashier's.");
  return *billing_;
}

// --- Admission ---

std::int64_t WardService::depositAsked(const std::string& wardId, bool covered) {
  if (covered) return 0;
  const std::optional<CatalogWard> ward = controlPlane_.ward(wardId);
  // An admission never gets the 0 of an unknown ward, because freeBed has already refused that
  // ward by then.
  return ward ? ward->depositKobo : 0;
}

std::optional<ClinicalOrder> WardService::admissionOrder(const std::optional<std::string>& orderId) {
  // A blank id, such as an empty form field, counts as no order.
  if (!orderId || isBlank(*orderId)) return std::nullopt;
  std::optional<ClinicalOrder> order = rows::find<ClinicalOrder>(db_, trimWhiteSpace(*orderId));
  // An order without a raised time is only a placeholder. Dropping it here keeps its unfilled
  // fields out of the cover, the clinician and the causation of an admission.
  if (order && order->raisedAt.empty()) order.reset();
  return order;
}

// Without an order, or when its visit is not found, the result is an uncovered patient with
// neither id set, who is then asked the ward's full deposit.
WardService::Cover WardService::coverOf(const std::optional<ClinicalOrder>& order) {
  Cover c;
  if (order) {
    if (const std::optional<Visit> visit = rows::find<Visit>(db_, order->visitId)) {
      c.scheduleId = visit->tariffScheduleId;
      c.schemeId = visit->hmoSchemeId;
    }
  }
  c.covered = c.schemeId.has_value();
  // A scheme on the visit is enough by itself; the schedule's kind decides only when there is
  // none. A visit with no scheme but a schedule of kind "nhia" is covered, while one whose
  // schedule is of another kind or cannot be found is not.
  if (!c.covered && c.scheduleId) {
    const std::optional<TariffSchedule> schedule = controlPlane_.tariffSchedule(*c.scheduleId);
    c.covered = schedule && (schedule->kind == "hmo" || schedule->kind == "nhia");
  }
  return c;
}

// It goes through the same helpers as admit, so the amount shown beforehand and the amount asked
// follow one rule.
std::int64_t WardService::depositAskedFor(const std::string& wardId, const std::optional<std::string>& orderId) {
  return depositAsked(wardId, coverOf(admissionOrder(orderId)).covered);
}

std::vector<AdmissionDeposit> WardService::depositsFor(const std::string& patientId) {
  // An admission uses up its deposit whatever its status, so a deposit named by a discharged or
  // cleared stay is not offered again.
  Statement s = db_.prepare(AdmissionDeposit::table().select() + " d WHERE patient_id = ? AND NOT EXISTS (SELECT 1 FROM admissions a "
                            "WHERE a.patient_id = d.patient_id AND a.deposit_id = d.deposit_id) "
                            "ORDER BY taken_at DESC, deposit_id DESC");
  s.bind(1, patientId);
  std::vector<AdmissionDeposit> out;
  while (s.step()) out.push_back(AdmissionDeposit::table().read(s));
  return out;
}

// Every check comes before the transaction, so a refusal uses no admission number and appends no
// event. Inside it, the stay gets a new visit of its own, and the order's visit only lends its
// cover.
Admitted WardService::admit(const Actor& actor, const AdmitRequest& request) {
  requirePermission(actor.userId, "wards.admit", "ward", "admit a patient");
  const std::string reason = trimWhiteSpace(request.reason);
  if (reason.empty()) throw WardRefused("Give the reason for the admission.", {{"reason", "Give a reason."}});
  const std::optional<Patient> patient = registeredPatientRow(db_, request.patientId);
  if (!patient) throw WardRefused("That patient is not on this machine yet. Sync, then try again.");
  if (patient->status == "merged") {
    throw WardRefused("This record was merged into " + patient->mergedInto.value_or("") +
                      ". Admit the surviving record.");
  }
  // A patient has at most one open stay; a change of bed goes through transfer.
  if (hasOpenAdmission(db_, "patient_id", patient->patientId)) {
    throw WardRefused(patient->surname + ", " + patient->otherNames + " is already on a ward. Transfer them instead.");
  }
  const CatalogBed bed = freeBed(request.wardId, request.bedId);
  const Instant admittedAt = when();

  // The cover comes only from the visit the order was raised on. An order
  // not here yet (or only a placeholder) is an admission without one.
  const std::optional<ClinicalOrder> order = admissionOrder(request.orderId);
  // Another patient's order would lend this one its visit's cover and take
  // the order off the waiting list.
  if (order && order->patientId != patient->patientId) throw WardRefused("That admission order is for another patient.");
  const Cover cover = coverOf(order);
  const std::optional<std::string>& scheduleId = cover.scheduleId;
  const std::optional<std::string>& schemeId = cover.schemeId;
  const bool covered = cover.covered;

  // For a ward asking 5000000 kobo, a covered patient gives 0 and skips the block below, so a
  // deposit id or override reason sent anyway is ignored and both are recorded as null. An
  // uncovered patient must bring one or the other.
  const std::int64_t asked = depositAsked(request.wardId, covered);
  std::optional<std::string> depositId, overrideReason;
  if (asked > 0) {
    const std::string chosen = trimWhiteSpace(request.depositId.value_or(""));
    // A named deposit wins: the override reason is looked at only when the deposit id is missing
    // or blank.
    if (chosen.empty()) {
      overrideReason = clipTrimmedOrNone(request.overrideReason, kOverrideReasonMost);
      if (!overrideReason) {
        throw WardRefused("This ward asks a deposit of " + formatNairaShort(asked) +
                              ". Send the patient to the cashier to pay it, or give the reason for admitting without "
                              "it; the reason is kept on the admission.",
                          {{"override_reason", "Give the reason, or take the deposit first."}});
      }
      // Waiving the deposit needs a second permission besides "wards.admit". It is checked after
      // the reason, so a request with neither is first told about the deposit.
      requirePermission(actor.userId, "wards.deposit.override", "override_reason", "admit without the deposit");
    } else {
      bool available = false;
      // Searching only this patient's unused deposits refuses an unknown id, another patient's
      // deposit and one already named by an admission in the same way.
      for (const AdmissionDeposit& d : depositsFor(patient->patientId)) available = available || d.depositId == chosen;
      if (!available) {
        throw WardRefused(
            "That deposit is not on this machine, or another admission already names it. Sync, or choose another.",
            {{"deposit", "Choose the deposit."}});
      }
      depositId = chosen;
    }
  }

  // The number and both events belong to one transaction, so that a failure at the second append
  // does not leave a visit opened without its admission.
  return db_.transaction([&] {
    const std::string admissionId = ids_.next();
    const std::string visitId = ids_.next();
    const Reserved number = numbers_.reserve("admission");
    NewEvent opened;
    opened.eventType = "visit.opened";
    opened.aggregateType = "visit";
    opened.aggregateId = visitId;
    // Causation runs from the order's raising to the opened visit to the admission, and starts at
    // the visit when there is no order. Both events carry the new visit's id as correlation.
    opened.causationId = order ? std::optional<std::string>(order->raisedEventId) : std::nullopt;
    opened.correlationId = visitId;
    opened.payload = Json{{"visit_id", visitId},
                          {"patient_id", patient->patientId},
                          {"type", "admission"},
                          {"tariff_schedule_id", textOrNull(scheduleId)},
                          {"hmo_scheme_id", textOrNull(schemeId)},
                          {"hmo_enrollee_number", nullptr},
                          {"department_code", "IPD"},
                          {"opened_at_device", deviceId_}};
    // The opening is appended by itself first because the admission event needs its event id as
    // the cause.
    const EventEnvelope opening = events_.append({std::move(opened)}, actor).front();

    NewEvent admitted;
    admitted.eventType = "admission.admitted";
    admitted.aggregateType = "admission";
    admitted.aggregateId = admissionId;
    admitted.causationId = opening.eventId();
    admitted.correlationId = visitId;
    // The clinician who raised the order becomes the attending one; an order raised by the system
    // names nobody.
    const std::optional<std::string> clinician =
        order && order->raisedBy != "system" ? std::optional<std::string>(order->raisedBy) : std::nullopt;
    // The cover and deposit are written as they stood at admission. deposit_kobo is the amount
    // asked, not paid: after an override it keeps the full figure while deposit_id is null.
    admitted.payload = Json{{"admission_id", admissionId},
                            {"admission_number", number.number},
                            {"visit_id", visitId},
                            {"patient_id", patient->patientId},
                            {"ward_id", request.wardId},
                            {"bed_id", bed.bedId},
                            {"order_id", order ? Json(order->orderId) : Json(nullptr)},
                            {"reason", leadingCodePoints(reason, kReasonMost)},
                            {"attending_clinician_id", textOrNull(clinician)},
                            {"tariff_schedule_id", textOrNull(scheduleId)},
                            {"hmo_scheme_id", textOrNull(schemeId)},
                            {"covered", covered},
                            {"deposit_kobo", asked},
                            {"deposit_id", textOrNull(depositId)},
                            {"deposit_override_reason", textOrNull(overrideReason)},
                            {"admitted_at", formatTime(admittedAt)},
                            {"admitted_by", actor.userId}};
    events_.append({std::move(admitted)}, actor);
    return Admitted{number.number, number.provisional};
  });
}

}  // namespace morvanta::wards
