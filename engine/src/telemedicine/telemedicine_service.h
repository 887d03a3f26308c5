#pragma once

// Remote consultations as the consulting screens see them: today's list,
// the meeting link a doctor pastes, and the attendance mark that also closes
// the consultation's visit. Bookings come from the patient portal by sync;
// this device only adds links and marks.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "control_plane/control_plane.h"
#include "core/errors.h"
#include "db/engine_database.h"
#include "events/event_store.h"
#include "registry/patient_rows.h"
#include "telemedicine/tele_rows.h"
#include "visits/visit_rows.h"
#include "visits/visit_service.h"

namespace morvanta {

class TelemedicineRefused : public Refused {
 public:
  explicit TelemedicineRefused(const std::string& message, Fields fields = {})
      : Refused(message, std::move(fields)) {}
};

struct Teleconsultation {
  TeleBooking booking;
  std::optional<TeleLink> link;                  // the latest set
  std::optional<TeleAttendanceData> attendance;  // the first mark
  std::optional<Patient> patient;                // none until registered here
  std::optional<Visit> visit;                    // none until the hub opens it

  // "cancelled", else the mark's outcome, else "booked".
  std::string status() const;
  bool operator==(const Teleconsultation&) const = default;
};

class TelemedicineService {
 public:
  using TimeFunction = std::function<Instant()>;

  static constexpr const char* kExampleLink = "https://meet.example.org/abc-defg-hij";

  TelemedicineService(EngineDatabase& db, EventStore& events, ControlPlane& controlPlane, VisitService& visits,
                      TimeFunction correctedNow);

  // Today's bookings at the portal's fixed offset of one hour, cancelled
  // ones included, by start then booking id.
  std::vector<Teleconsultation> day();
  std::optional<Teleconsultation> consultation(const std::string& bookingId);
  EventEnvelope setLink(const std::string& bookingId, const std::string& link, const Actor& actor);
  // The mark, then the visit's completion when the visit was still open.
  std::vector<EventEnvelope> markAttended(const std::string& bookingId, const std::string& outcome,
                                          const Actor& actor);

  // The same ids on every hub that settles the booking.
  static std::string visitIdFor(std::string_view bookingId);
  static std::string refundIdFor(std::string_view bookingId);
  // "Done", "Did not attend"; any other outcome as it is.
  static std::string outcomeLabel(std::string_view outcome);

 private:
  Teleconsultation build(TeleBooking booking);
  TeleBooking bookingToActOn(const std::string& bookingId, const Actor& actor);

  EngineDatabase& db_;
  EventStore& events_;
  ControlPlane& controlPlane_;
  VisitService& visits_;
  TimeFunction now_;
};

}  // namespace morvanta
