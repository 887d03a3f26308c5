// The hub's settlement of remote consultations: what the portal booked,
// cancelled and refunded becomes patients, visits, charges, receipts and
// refunds here. Nothing of its own is stored; every pass works out from the
// tables what is still to do (among the bookings the events since the last
// pass touched, and those that pass found with work), and the visits and
// refunds carry ids that every hub derives alike.
#include <sqlcipher/sqlite3.h>

#include <algorithm>

#include "clock/clock.h"
#include "control_plane/staff_text.h"
#include "core/json.h"
#include "core/money.h"
#include "db/database.h"
#include "ids/deterministic_id.h"
#include "registry/patient_rows.h"
#include "telemedicine/settlement_pass.h"
#include "telemedicine/telemedicine_service.h"
#include "visits/local_day.h"
#include "visits/visit_projector.h"

namespace morvanta::inline telemedicine {
namespace {

constexpr const char* kVisitPrefix = "morvanta-tele-visit";
constexpr const char* kRefundPrefix = "morvanta-tele-refund";

// The deterministic ids inside SQL, so that a pass reads only the bookings
// that may still have work: morvanta_tele_id(prefix, key).
void teleIdOfSql(sqlite3_context* context, int, sqlite3_value** argv) {
  const auto* prefix = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
  const auto* key = reinterpret_cast<const char*>(sqlite3_value_text(argv[1]));
  if (!prefix || !key) {
    sqlite3_result_null(context);
    return;
  }
  const std::string id = deterministicId(prefix, key);
  sqlite3_result_text(context, id.c_str(), static_cast<int>(id.size()), SQLITE_TRANSIENT);
}

void defineTeleIds(EngineDatabase& db) {
  sqlite3_create_function_v2(db.handle(), "morvanta_tele_id", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                             teleIdOfSql, nullptr, nullptr, nullptr);
}

// A member that is absent or null leaves the field empty; any other kind
// than text makes the record unreadable.
bool readTextMember(const Json& record, const char* key, std::optional<std::string>& into) {
  const Json* value = memberAt(record, key);
  if (!value) return true;
  if (!value->is_string()) return false;
  into = value->get<std::string>();
  return true;
}

// The portal's new-patient record as a registration form; none when it is
// no object or one of its fields is not text.
std::optional<RegistrationForm> teleFormOf(const std::string& newPatient) {
  Json record;
  try {
    record = parseJson(newPatient);
  } catch (const FormatError&) {
    return std::nullopt;
  }
  if (!record.is_object()) return std::nullopt;
  std::optional<std::string> surname, otherNames, dateOfBirth, sex, phone;
  if (!readTextMember(record, "surname", surname) || !readTextMember(record, "other_names", otherNames) ||
      !readTextMember(record, "date_of_birth", dateOfBirth) || !readTextMember(record, "sex", sex) ||
      !readTextMember(record, "phone", phone)) {
    return std::nullopt;
  }
  RegistrationForm form;
  form.surname = surname.value_or("");
  form.otherNames = otherNames.value_or("");
  form.dateOfBirth = dateOfBirth;
  form.sex = sex;
  form.nationality = "Nigerian";
  form.residentialAddress = "Not given: registered for a remote consultation";
  form.phone = phone.value_or("");
  const Json* consent = memberAt(record, "consent_communications");
  form.consent.communications = consent && consent->is_boolean() && consent->get<bool>();
  return form;
}

void appendAll(std::vector<EventEnvelope>& out, std::vector<EventEnvelope> more) {
  for (EventEnvelope& e : more) out.push_back(std::move(e));
}

}  // namespace

bool TelemedicineService::patientPresent(const std::string& patientId) { return patientRegistered(db_, patientId); }

std::vector<EventEnvelope> TelemedicineService::settle() {
  // A hub without reception or finance holds no receipts but its own: it
  // would receipt again what an earlier hub receipted and never see the two.
  const bool settles = hubEpoch_ && hubEpoch_() && registry_ && billing_ &&
                       (capabilities_.has(Capability::reception) || capabilities_.has(Capability::finance));
  // Off the hub nothing is settled, and the first pass on it looks at everything.
  if (!settles) {
    tail_.forget();
    return {};
  }
  const std::optional<SettlementTail::Touched> touched = tail_.advance(db_, events_.runner());
  std::vector<EventEnvelope> out;
  try {
    registerNewPatients(out, touched ? &*touched : nullptr);
    for (const TeleBooking& booking : bookingsWithWork(touched ? &*touched : nullptr)) {
      if (!patientPresent(booking.patientId)) continue;
      passOverOwnFailure([&] { settleBooking(booking, out); });
    }
  } catch (...) {
    tail_.forget();
    throw;
  }
  return out;
}

void TelemedicineService::registerNewPatients(std::vector<EventEnvelope>& out, const SettlementTail::Touched* touched) {
  // The verifications to look at: all, or the unfinished and the touched patients'.
  const std::string among =
      touched ? "FROM (SELECT value AS id FROM json_each(?1) UNION SELECT event_id FROM tele_verifications WHERE "
                "patient_id IN (SELECT value FROM json_each(?2))) c CROSS JOIN tele_verifications v ON v.event_id = c.id "
              : "FROM tele_verifications v ";
  Statement s = db_.prepare("SELECT " + TeleVerification::table().columnList("v") + " " + among +
                            "WHERE v.new_patient IS NOT NULL AND v.patient_id <> '' AND NOT EXISTS (SELECT 1 FROM "
                            "patients p WHERE p.patient_id = v.patient_id AND p.registered_at <> '') "
                            "ORDER BY v.verified_at, v.event_id");
  if (touched) s.bindAll(Json(unfinishedVerifications_).dump(), Json(touched->patients).dump());
  const std::vector<TeleVerification> verifications = rows::readAll<TeleVerification>(s);
  unfinishedVerifications_.clear();
  for (const TeleVerification& v : verifications) unfinishedVerifications_.insert(v.eventId);
  for (const TeleVerification& v : verifications) {
    // A second verification of the same patient, registered a moment ago.
    if (patientPresent(v.patientId)) continue;
    const std::optional<RegistrationForm> form = teleFormOf(*v.newPatient);
    if (!form) continue;
    passOverOwnFailure([&] {
      RegistrationExtras extras;
      extras.patientId = v.patientId;
      out.push_back(registry_->registerPatient(*form, Actor::system(), extras).event);
    });
  }
}

// Every booking but those whose every step is done for certain: the
// receipts are matched on the reference as it stands, so a reference with
// blanks around it is always read and judged on its trimmed form below.
std::vector<TeleBooking> TelemedicineService::bookingsWithWork(const SettlementTail::Touched* touched) {
  // Once for the service's life: a redefinition would make every statement
  // that uses it prepare again.
  if (!idsInSql_) {
    defineTeleIds(db_);
    idsInSql_ = true;
  }
  const std::string receipts =
      "FROM receipts r WHERE r.patient_id = b.patient_id AND r.reference = b.payment_reference "
      "AND r.method = 'paystack' AND r.issued_at <> ''";
  // The bookings to look at: all, or the unfinished, the touched and the touched patients'.
  const std::string among =
      touched ? "FROM (SELECT value AS id FROM json_each(?1) UNION SELECT value FROM json_each(?2) UNION SELECT "
                "booking_id FROM tele_bookings WHERE patient_id IN (SELECT value FROM json_each(?3))) c CROSS JOIN "
                "tele_bookings b ON b.booking_id = c.id "
              : "FROM tele_bookings b ";
  Statement s = db_.prepare(
      "SELECT " + TeleBooking::table().columnList("b") + " " + among + "WHERE b.booked_at <> '' AND ("
      "(SELECT (COUNT(*) = 0 AND b.paid_kobo > 0) OR TOTAL(r.status = 'issued') > 1 " + receipts + ") "
      "OR (b.cancelled_at IS NOT NULL AND EXISTS (SELECT 1 FROM visits v WHERE v.visit_id = "
      "morvanta_tele_id('" + kVisitPrefix + "', b.booking_id) AND v.opened_at <> '' AND v.status NOT IN "
      "('completed', 'admitted', 'referred', 'cancelled', 'in_consultation'))) "
      "OR (b.refunded_at IS NOT NULL AND NOT EXISTS (SELECT 1 FROM refunds f WHERE f.refund_id = "
      "morvanta_tele_id('" + kRefundPrefix + "', b.booking_id)))) "
      "ORDER BY b.booked_at, b.booking_id");
  if (touched) {
    s.bindAll(Json(unfinishedBookings_).dump(), Json(touched->bookings).dump(), Json(touched->patients).dump());
  }
  std::vector<TeleBooking> out = rows::readAll<TeleBooking>(s);
  unfinishedBookings_.clear();
  for (const TeleBooking& b : out) unfinishedBookings_.insert(b.bookingId);
  return out;
}

void TelemedicineService::settleBooking(const TeleBooking& booking, std::vector<EventEnvelope>& out) {
  receiptStep(booking, out);
  doubleReceiptStep(booking, out);
  cancellationStep(booking, out);
  refundStep(booking, out);
}

std::vector<Receipt> TelemedicineService::receiptsOf(const TeleBooking& booking) {
  const std::string reference = staff_text::trimmed(booking.paymentReference);
  std::vector<Receipt> out;
  for (Receipt& r : billing_->receiptsOf(booking.patientId)) {
    if (r.method == "paystack" && r.reference == reference) out.push_back(std::move(r));
  }
  std::sort(out.begin(), out.end(), [](const Receipt& x, const Receipt& y) { return x.receiptId < y.receiptId; });
  return out;
}

void TelemedicineService::receiptStep(const TeleBooking& b, std::vector<EventEnvelope>& out) {
  const std::string reference = staff_text::trimmed(b.paymentReference);
  if (b.paidKobo <= 0 || reference.empty() || !receiptsOf(b).empty()) return;
  std::string description = "Remote consultation";
  if (const std::optional<StaffUser> doctor = controlPlane_.user(b.doctorUserId)) description += " with " + doctor->name;
  std::optional<Instant> startsAt;
  try {
    startsAt = parseTime(b.startsAt);
  } catch (const FormatError&) {
  }
  if (startsAt) description += ", " + localDayOf(*startsAt, 60);

  const std::string visitId = visitIdFor(b.bookingId);
  const Actor system = Actor::system();
  std::vector<EventEnvelope> written = db_.transaction([&] {
    std::vector<EventEnvelope> events;
    if (!visits_.visit(visitId)) {
      OpenVisitRequest request;
      request.patientId = b.patientId;
      request.departmentCode = "TELE";
      request.type = "telemedicine";
      request.queue = false;
      request.visitId = visitId;
      appendAll(events, visits_.open(request, system).events);
    }
    RaisedCharge charge =
        billing_->raiseChargeFor(system, description, b.patientId, b.serviceId, std::nullopt, visitId);
    appendAll(events, std::move(charge.events));
    const std::int64_t allocated = std::min(multiplyAmount(charge.priceKobo, charge.quantity), b.paidKobo);
    PaymentOptions options;
    options.allocations = allocated > 0 ? std::vector<Allocation>{{charge.chargeId, allocated}}
                                        : std::vector<Allocation>{};
    options.visitId = visitId;
    appendAll(events, billing_->takePayment(b.patientId, system, b.paidKobo, "paystack", reference, options).events);
    return events;
  });
  appendAll(out, std::move(written));
}

void TelemedicineService::doubleReceiptStep(const TeleBooking& b, std::vector<EventEnvelope>& out) {
  std::vector<Receipt> issued = receiptsOf(b);
  std::erase_if(issued, [](const Receipt& r) { return r.status != "issued"; });
  const Actor system = Actor::system();
  for (std::size_t i = 1; i < issued.size(); ++i) {
    std::vector<EventEnvelope> written = db_.transaction([&] {
      std::vector<std::string> charges;
      for (const ReceiptAllocation& a : billing_->allocationsOf(issued[i].receiptId)) charges.push_back(a.chargeId);
      std::vector<EventEnvelope> events = billing_->voidReceiptNow(
          issued[i].receiptId, system, "system",
          "Receipted twice for one Paystack payment by a hub that had been replaced");
      // The charge goes even when another payment also went to it: that
      // money is the patient's credit again, rather than both charges and
      // both receipts standing for good.
      for (const std::string& chargeId : charges) {
        const std::optional<Charge> charge = billing_->charge(chargeId);
        if (!charge || charge->status != "open") continue;
        appendAll(events,
                  billing_->cancelCharge(chargeId, system,
                                         "Charged twice for one remote consultation by a hub that had been replaced", true));
      }
      return events;
    });
    appendAll(out, std::move(written));
  }
}

void TelemedicineService::cancellationStep(const TeleBooking& b, std::vector<EventEnvelope>& out) {
  if (!b.cancelledAt) return;
  const std::string visitId = visitIdFor(b.bookingId);
  const std::optional<Visit> visit = visits_.visit(visitId);
  if (!visit || VisitProjector::isTerminalVisit(visit->status) || visit->status == "in_consultation") return;
  std::string reason = "Remote consultation cancelled by ";
  reason += b.cancelledBy == "hospital" ? "the hospital" : "the patient";
  const std::string why = staff_text::trimmed(b.cancelReason.value_or(""));
  if (!why.empty()) reason += ": " + why;
  out.push_back(visits_.cancel(visitId, Actor::system(), reason));
}

void TelemedicineService::refundStep(const TeleBooking& b, std::vector<EventEnvelope>& out) {
  if (!b.refundedAt) return;
  const std::string refundId = refundIdFor(b.bookingId);
  {
    Statement s = db_.prepare("SELECT 1 FROM refunds WHERE refund_id = ?");
    s.bind(1, refundId);
    if (s.step()) return;
  }
  std::vector<Receipt> receipts = receiptsOf(b);
  const auto first = std::find_if(receipts.begin(), receipts.end(), [](const Receipt& r) { return r.status == "issued"; });
  if (first == receipts.end()) return;
  std::string reason = "Remote consultation cancelled";
  const std::string reference = staff_text::trimmed(b.refundReference.value_or(""));
  if (!reference.empty()) reason += ", Paystack refund " + reference;
  const Actor system = Actor::system();
  std::vector<EventEnvelope> written = db_.transaction([&] {
    std::vector<EventEnvelope> events;
    for (const ReceiptAllocation& a : billing_->allocationsOf(first->receiptId)) {
      const std::optional<Charge> charge = billing_->charge(a.chargeId);
      if (!charge || charge->status != "open") continue;
      appendAll(events, billing_->cancelCharge(a.chargeId, system, "Remote consultation cancelled and refunded", true));
    }
    const std::int64_t amount =
        std::min(b.refundKobo.value_or(b.paidKobo), billing_->account(b.patientId).unallocatedKobo);
    if (amount > 0) {
      appendAll(events, billing_->refundNow(b.patientId, system, amount, "system", "paystack", reason,
                                            first->receiptId, refundId));
    }
    return events;
  });
  appendAll(out, std::move(written));
}

}  // namespace morvanta::telemedicine
