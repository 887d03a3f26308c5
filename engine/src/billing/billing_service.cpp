// The frame of the billing service: settings, money text, local days, the
// patient and visit look-ups and the authoriser rule.
#include "billing/billing_service.h"


#include "clock/clock.h"
#include "control_plane/facility_settings.h"
#include "control_plane/role_grants.h"
#include "control_plane/staff_text.h"
#include "registry/patient_rows.h"
#include "visits/local_day.h"

namespace morvanta::inline billing {

// Gives billing its groundwork: checks on amounts, local-day arithmetic, and look-ups that either
// return a usable row or throw BillingRefused with a message for staff. The UTC offset taken by
// applySettings drives the day calculations, so until settings arrive they run on the default of
// 60 minutes. The stores, ledger and control plane are held by reference and must outlive the
// service; the id generator, clock and device id are its own.
BillingService::BillingService(EngineDatabase& db, EventStore& events, NumberBlockStore& numberBlocks, Ledger& ledger,
                               ControlPlane& controlPlane, UlidGenerator ids, Now now, std::string deviceId)
    : db_(db),
      events_(events),
      numberBlocks_(numberBlocks),
      ledger_(ledger),
      controlPlane_(controlPlane),
      ids_(std::move(ids)),
      now_(std::move(now)),
      deviceId_(std::move(deviceId)) {}

// Each setting stands alone: one that is missing or unusable leaves its current value in place and
// does not stop the other.
void BillingService::applySettings(const Json& settings) {
  if (!settings.is_object()) return;
  std::optional<std::int64_t> threshold = wholeSetting(settings, "discount_authorisation_threshold_kobo");
  // Zero is accepted as a threshold; a negative one is ignored.
  if (threshold && *threshold >= 0) discountAuthorisationThresholdKobo_ = *threshold;
  if (const std::optional<int> offset = utcOffsetSetting(settings)) {
    utcOffsetMinutes_ = *offset;
    // The ledger keeps its own offset, so it is updated in the same step; otherwise the two could
    // disagree on which day a time belongs to.
    ledger_.setUtcOffsetMinutes(utcOffsetMinutes_);
  }
}

std::optional<std::string> BillingService::blank(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string t = staff_text::trimmed(*text);
  if (t.empty()) return std::nullopt;
  return t;
}

void BillingService::requireAmount(std::int64_t amountKobo) {
  if (amountKobo <= 0) throw BillingRefused("The amount must be more than zero.", {{"amount", "Enter an amount."}});
  requireBounded(amountKobo, "amount");
}

void BillingService::requireBounded(std::int64_t kobo, const std::string& field) {
  if (!withinAmountBound(kobo)) throw BillingRefused(kAmountTooLarge, {{field, kAmountTooLargeHint}});
}

// For reading calendar fields only. Passing the result to startOfLocalDay would add the offset
// twice: at 22:30 UTC with offset 60 it reads 23:30, which would then count as 00:30 of the next
// day.
Instant BillingService::localNow() const { return now_() + std::chrono::minutes(utcOffsetMinutes_); }

std::string BillingService::startOfLocalDay(Instant at) const {
  std::chrono::sys_days day = *parseDay(localDayOf(at, utcOffsetMinutes_));
  // Local midnight is read as if it were UTC, then moved back by the offset: with 60, the local
  // day 5 March begins at 23:00 UTC on 4 March.
  return formatTime(Instant(day) - std::chrono::minutes(utcOffsetMinutes_));
}

std::pair<std::string, std::string> BillingService::localDayBounds(Instant at) const {
  // The offset is fixed, so every local day lasts 24 hours and adding 24 always lands in the next
  // one.
  return {startOfLocalDay(at), startOfLocalDay(at + std::chrono::hours(24))};
}

BillingService::PatientRow BillingService::patient(std::string_view patientId) {
  std::optional<Patient> found = registeredPatientRow(db_, std::string(patientId));
  if (!found) {
    throw BillingRefused("That patient is not on this device yet. Wait for the registration to sync, then try again.");
  }
  // The fields are moved out of the found record, so the code below must read from row.
  PatientRow row{std::move(found->patientId), std::move(found->registeredAt), std::move(found->status),
                 std::move(found->mergedInto)};
  if (row.status == "merged") {
    throw BillingRefused("This record was merged into " + row.mergedInto.value_or("") +
                         ". Take the payment on the surviving record.");
  }
  return row;
}

BillingService::VisitRow BillingService::visit(std::string_view visitId) {
  Statement s = db_.prepare(
      "SELECT visit_id, patient_id, status, tariff_schedule_id, opened_at FROM visits WHERE visit_id = ?");
  s.bind(1, visitId);
  // A row without an opening time is refused just like a missing one.
  if (!s.step() || s.text(4).empty()) throw BillingRefused("That visit is not on this device yet.");
  return VisitRow{s.text(0), s.text(1), s.text(2), s.optText(3), s.text(4)};
}

bool BillingService::grants(const StaffUser& user, std::string_view permissionKey) {
  return rolesGrant(controlPlane_, user, permissionKey);
}

void BillingService::requireAuthoriser(std::string_view userId, std::string_view permissionKey,
                                       std::string_view what) {
  // An unknown user and an inactive one get the same refusal. No PIN is checked here.
  std::optional<StaffUser> user = controlPlane_.user(staff_text::trimmed(userId));
  if (!user || user->status != "active") {
    throw BillingRefused("The authoriser is not an active staff member on this device.",
                         {{"authorised_by", "Choose an active authoriser."}});
  }
  if (!grants(*user, permissionKey)) {
    throw BillingRefused(user->name + " cannot authorise " + std::string(what) + " (" + std::string(permissionKey) +
                             ").",
                         {{"authorised_by", "Choose someone whose role can authorise this."}});
  }
}

bool BillingService::systemAuthorised(std::string_view authoriser, const Actor& actor) {
  // Both sides must be "system", so a staff member who types that name as authoriser gets false.
  return staff_text::trimmed(authoriser) == "system" && actor.userId == "system";
}

std::vector<StaffUser> BillingService::authorisersFor(std::string_view permissionKey) {
  return staffGranted(controlPlane_, permissionKey);
}

}  // namespace morvanta::billing
