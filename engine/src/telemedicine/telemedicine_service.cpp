/*
 * Answers the staff's side of remote consultations: the day's list, a single consultation, setting
 * the meeting link and marking attendance. Reads start from a booking row, and build() adds the
 * link, the mark, the patient and the visit. Writes first pass bookingToActOn(), then append an
 * event, and the tables change through the projector rather than here. The visit is found by an id
 * derived from the booking, the same one settlement opens it under.
 */
#include "telemedicine/telemedicine_service.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>

#include "clock/clock.h"
#include "control_plane/role_grants.h"
#include "core/text.h"
#include "events/single_event.h"
#include "ids/deterministic_id.h"
#include "registry/patient_rows.h"
#include "visits/visit_projector.h"

namespace morvanta::inline telemedicine {
namespace {

// The portal's day runs on UTC+1, and day() cuts its list by it.
constexpr std::chrono::minutes kPortalOffset{60};
constexpr const char* kNotHere = "That consultation is not on this machine. Sync, then try again.";

// "https://" and then 3 to 500 characters, none of them white space.
bool isMeetingLink(std::string_view link) {
  constexpr std::string_view kScheme = "https://";
  if (link.substr(0, kScheme.size()) != kScheme) return false;
  const std::string_view rest = link.substr(kScheme.size());
  bool blank = false;
  forEachCodePoint(rest, [&](char32_t c, std::string_view) { blank = blank || isWhiteSpace(c); });
  const std::size_t characters = codePointCount(rest);
  return !blank && characters >= 3 && characters <= 500;
}

// An unreadable time becomes none, so the caller can leave out its time check instead of failing.
std::optional<Instant> timeIn(const std::string& text) {
  try {
    return parseTime(text);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

// A cancellation outweighs an attendance mark. Otherwise the mark's raw outcome is the status,
// such as "no_show"; outcomeLabel() gives the words for people.
std::string Teleconsultation::status() const {
  if (booking.cancelledAt) return "cancelled";
  if (attendance) return attendance->outcome;
  return "booked";
}

// The services are borrowed and must outlive this object. The registry, the billing and the hub
// epoch may be missing; settle() checks for them before it uses them.
TelemedicineService::TelemedicineService(EngineDatabase& db, EventStore& events, ControlPlane& controlPlane,
                                         VisitService& visits, TimeFunction correctedNow, PatientRegistry* registry,
                                         BillingService* billing, HubEpoch hubEpoch, CapabilitySet capabilities)
    : db_(db),
      events_(events),
      controlPlane_(controlPlane),
      visits_(visits),
      now_(std::move(correctedNow)),
      registry_(registry),
      billing_(billing),
      hubEpoch_(std::move(hubEpoch)),
      capabilities_(capabilities) {}

// The prefix must stay equal to kVisitPrefix in the settlement, whose SQL looks visits up by the
// same derived id. With another prefix, visits already opened would no longer be found. The refund
// id below is tied to kRefundPrefix in the same way.
std::string TelemedicineService::visitIdFor(std::string_view bookingId) {
  return deterministicId("morvanta-tele-visit", bookingId);
}

std::string TelemedicineService::refundIdFor(std::string_view bookingId) {
  return deterministicId("morvanta-tele-refund", bookingId);
}

std::string TelemedicineService::outcomeLabel(std::string_view outcome) {
  if (outcome == "done") return "Done";
  if (outcome == "no_show") return "Did not attend";
  return std::string(outcome);
}

Teleconsultation TelemedicineService::build(TeleBooking booking) {
  Teleconsultation c;
  {
    // The newest link wins, so a corrected link replaces the one before it.
    Statement s = db_.prepare(TeleLink::table().select() +
                              " WHERE booking_id = ? ORDER BY set_at DESC, event_id DESC LIMIT 1");
    s.bind(1, booking.bookingId);
    if (s.step()) c.link = TeleLink::table().read(s);
  }
  {
    // Here the earliest mark wins, unlike the link: a later one from another machine does not
    // change the outcome.
    Statement s = db_.prepare(TeleAttendanceData::table().select() +
                              " WHERE booking_id = ? ORDER BY marked_at, event_id LIMIT 1");
    s.bind(1, booking.bookingId);
    if (s.step()) c.attendance = TeleAttendanceData::table().read(s);
  }
  c.patient = registeredPatientRow(db_, booking.patientId);
  c.visit = visits_.visit(visitIdFor(booking.bookingId));
  // Moved last, because the lookups above still read the booking's ids.
  c.booking = std::move(booking);
  return c;
}

std::vector<Teleconsultation> TelemedicineService::day() {
  using namespace std::chrono;
  // The clock is shifted into portal time before it is cut to a day, and the offset is taken off
  // again for the bounds. At 23:30 UTC on 4 March it is 00:30 on the 5th, so the list runs from
  // 23:00 UTC on the 4th to 23:00 UTC on the 5th, the end excluded.
  const auto local = floor<days>(now_() + kPortalOffset);
  const Instant start = time_point_cast<microseconds>(sys_days(local) - kPortalOffset);
  const Instant end = start + hours(24);
  // starts_at is compared as text, which follows time order only while the stored values have the
  // form formatTime() writes. Placeholders are left out by their empty booked_at.
  Statement s = db_.prepare(TeleBooking::table().select() +
                            " WHERE booked_at <> '' AND starts_at >= ? AND starts_at < ? "
                            "ORDER BY starts_at, booking_id");
  s.bindAll(formatTime(start), formatTime(end));
  std::vector<TeleBooking> bookings = rows::readAll<TeleBooking>(s);
  std::vector<Teleconsultation> out;
  out.reserve(bookings.size());
  for (TeleBooking& b : bookings) out.push_back(build(std::move(b)));
  return out;
}

std::optional<Teleconsultation> TelemedicineService::consultation(const std::string& bookingId) {
  std::optional<TeleBooking> booking = rows::find<TeleBooking>(db_, bookingId);
  // A placeholder counts as not found, since its patient, doctor and times are still empty.
  if (!booking || booking->bookedAt.empty()) return std::nullopt;
  return build(std::move(*booking));
}

// The checks shared by the writes, in order: the booking is here, the actor is its doctor or holds
// telemedicine.manage, and it is not cancelled. The role is looked up only for someone other than
// the doctor.
TeleBooking TelemedicineService::bookingToActOn(const std::string& bookingId, const Actor& actor) {
  std::optional<TeleBooking> booking = rows::find<TeleBooking>(db_, bookingId);
  if (!booking || booking->bookedAt.empty()) throw TelemedicineRefused(kNotHere);
  if (actor.userId != booking->doctorUserId) {
    const std::optional<StaffUser> user = controlPlane_.user(actor.userId);
    if (!user || !rolesGrant(controlPlane_, *user, "telemedicine.manage")) {
      throw TelemedicineRefused("Only the doctor of this consultation, or those who run telemedicine, can do this.");
    }
  }
  if (booking->cancelledAt) throw TelemedicineRefused("This consultation was cancelled.");
  return *booking;
}

EventEnvelope TelemedicineService::setLink(const std::string& bookingId, const std::string& link,
                                           const Actor& actor) {
  // Called for its refusals alone; the booking it returns is not needed.
  bookingToActOn(bookingId, actor);
  // Trimmed before the check, so blanks pasted around a link do no harm, while one inside it is
  // refused.
  const std::string url = trimWhiteSpace(link);
  if (!isMeetingLink(url)) {
    throw TelemedicineRefused(
        std::string("Paste the meeting link, starting https://, for example ") + kExampleLink + ".",
        {{"url", "Paste a link starting https://."}});
  }
  return appendSingle(events_, actor, "telemedicine.link_set", "telemedicine", bookingId,
                      Json{{"booking_id", bookingId}, {"url", url}, {"set_by", actor.userId}});
}

std::vector<EventEnvelope> TelemedicineService::markAttended(const std::string& bookingId, const std::string& outcome,
                                                             const Actor& actor) {
  if (outcome != "done" && outcome != "no_show") {
    throw TelemedicineRefused("A consultation is marked done or did not attend.");
  }
  const Teleconsultation c = build(bookingToActOn(bookingId, actor));
  // One mark per consultation: a second is refused even with the same outcome.
  if (c.attendance) {
    std::string label = outcomeLabel(c.attendance->outcome);
    std::transform(label.begin(), label.end(), label.begin(), [](unsigned char ch) { return std::tolower(ch); });
    throw TelemedicineRefused("This consultation is already marked " + label + ".");
  }
  // Only an absence has to wait for the start; done may be marked earlier. At the very start time
  // the mark is accepted, and when the start cannot be read the check is left out.
  if (outcome == "no_show") {
    const std::optional<Instant> startsAt = timeIn(c.booking.startsAt);
    if (startsAt && now_() < *startsAt) {
      throw TelemedicineRefused(
          "The consultation has not begun yet. Mark it did not attend once its time has passed.");
    }
  }
  const std::string visitId = visitIdFor(bookingId);
  // The mark and the end of the visit go into one transaction, so that a failure to complete the
  // visit does not leave the mark standing alone.
  return db_.transaction([&] {
    std::vector<EventEnvelope> out;
    out.push_back(appendSingle(events_, actor, "telemedicine.attended", "telemedicine", bookingId,
                               Json{{"booking_id", bookingId}, {"outcome", outcome}, {"marked_by", actor.userId}},
                               std::nullopt, visitId));
    // There may be no visit yet, as settlement opens it when it receipts the payment; then only
    // the mark is written. A visit already ended is left as it is.
    if (c.visit && !VisitProjector::isTerminalVisit(c.visit->status)) {
      out.push_back(visits_.complete(visitId, actor, outcome == "done" ? "completed" : "left"));
    }
    return out;
  });
}

}  // namespace morvanta::telemedicine
