#pragma once

// Remote consultations as the consulting screens see them: today's list,
// the meeting link a doctor pastes, and the attendance mark that also closes
// the consultation's visit. Bookings come from the patient portal by sync;
// this device only adds links and marks.
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "billing/billing_service.h"
#include "capabilities/capability.h"
#include "control_plane/control_plane.h"
#include "core/errors.h"
#include "db/engine_database.h"
#include "events/event_store.h"
#include "registry/patient_registry.h"
#include "registry/patient_rows.h"
#include "telemedicine/settlement_tail.h"
#include "telemedicine/tele_rows.h"
#include "visits/visit_rows.h"
#include "visits/visit_service.h"

namespace morvanta::inline telemedicine {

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
  using HubEpoch = std::function<std::optional<std::int64_t>()>;

  static constexpr const char* kExampleLink = "https://meet.example.org/abc-defg-hij";

  // Settlement needs the registry, billing and the hub epoch; without any
  // of them (or on a hub without reception or finance, which holds no
  // receipts but its own) it settles nothing.
  TelemedicineService(EngineDatabase& db, EventStore& events, ControlPlane& controlPlane, VisitService& visits,
                      TimeFunction correctedNow, PatientRegistry* registry = nullptr,
                      BillingService* billing = nullptr, HubEpoch hubEpoch = {},
                      CapabilitySet capabilities = {});

  // Today's bookings at the portal's fixed offset of one hour, cancelled
  // ones included, by start then booking id.
  std::vector<Teleconsultation> day();
  std::optional<Teleconsultation> consultation(const std::string& bookingId);
  EventEnvelope setLink(const std::string& bookingId, const std::string& link, const Actor& actor);
  // The mark, then the visit's completion when the visit was still open.
  std::vector<EventEnvelope> markAttended(const std::string& bookingId, const std::string& outcome,
                                          const Actor& actor);

  // One pass of the hub's settlement of the portal's bookings: registers
  // the patients it verified as new, then for each booking opens the visit,
  // charges and receipts it, voids a second hub's receipt, cancels the
  // visit and refunds, as far as each is still to do. The events appended.
  std::vector<EventEnvelope> settle();

  // The same ids on every hub that settles the booking.
  static std::string visitIdFor(std::string_view bookingId);
  static std::string refundIdFor(std::string_view bookingId);
  // "Done", "Did not attend"; any other outcome as it is.
  static std::string outcomeLabel(std::string_view outcome);

 private:
  Teleconsultation build(TeleBooking booking);
  TeleBooking bookingToActOn(const std::string& bookingId, const Actor& actor);

  // The settlement's parts, each appending to `out` what it wrote.
  // Each reads among everything, or among what `touched` and the last
  // pass's unfinished name when there is a `touched`.
  void registerNewPatients(std::vector<EventEnvelope>& out, const SettlementTail::Touched* touched);
  std::vector<TeleBooking> bookingsWithWork(const SettlementTail::Touched* touched);
  void settleBooking(const TeleBooking& booking, std::vector<EventEnvelope>& out);
  std::vector<Receipt> receiptsOf(const TeleBooking& booking);
  void receiptStep(const TeleBooking& booking, std::vector<EventEnvelope>& out);
  void doubleReceiptStep(const TeleBooking& booking, std::vector<EventEnvelope>& out);
  void cancellationStep(const TeleBooking& booking, std::vector<EventEnvelope>& out);
  void refundStep(const TeleBooking& booking, std::vector<EventEnvelope>& out);
  bool patientPresent(const std::string& patientId);

  EngineDatabase& db_;
  EventStore& events_;
  ControlPlane& controlPlane_;
  VisitService& visits_;
  TimeFunction now_;
  PatientRegistry* registry_;
  BillingService* billing_;
  HubEpoch hubEpoch_;
  CapabilitySet capabilities_;
  bool idsInSql_ = false;  // morvanta_tele_id defined on the connection
  // Where the last pass left off, and what it found with work: those are
  // looked at again, finished or not, as a full pass would.
  SettlementTail tail_;
  std::set<std::string> unfinishedVerifications_;  // event ids
  std::set<std::string> unfinishedBookings_;
};

}  // namespace morvanta::telemedicine
