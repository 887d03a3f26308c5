#pragma once

// The facility's side of the patient portal: answering the appointment
// requests patients make there, and putting verified results on a patient's
// own page. What the portal sends arrives by sync; every answer and share is
// one event the portal reads back.
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "billing/billing_service.h"
#include "capabilities/capability.h"
#include "control_plane/control_plane.h"
#include "core/errors.h"
#include "db/engine_database.h"
#include "events/event_store.h"
#include "portal/portal_rows.h"
#include "telemedicine/settlement_tail.h"
#include "registry/patient_rows.h"

namespace morvanta::inline portal {

class PortalRefused : public Refused {
 public:
  explicit PortalRefused(const std::string& message, Fields fields = {}) : Refused(message, std::move(fields)) {}
};

struct PortalRequest {
  AppointmentRequest request;
  std::optional<AppointmentRequestAnswer> answer;  // the earliest
  std::optional<Patient> patient;                  // none until registered here
};

class PatientPortalService {
 public:
  using HubEpoch = std::function<std::optional<std::int64_t>()>;

  static constexpr std::size_t kNoteMost = 500;

  // Settlement needs billing and the hub epoch; without either (or on a hub
  // without reception or finance, which holds no receipts but its own) it
  // settles nothing.
  PatientPortalService(EngineDatabase& db, EventStore& events, ControlPlane& controlPlane,
                       BillingService* billing = nullptr, HubEpoch hubEpoch = {}, CapabilitySet capabilities = {});

  // --- Appointment requests ---

  // The unanswered ones, by request time then id.
  std::vector<PortalRequest> openRequests();
  // `outcome` "booked" (with the appointment) or "declined" (with a note).
  EventEnvelope answer(const std::string& requestId, const Actor& actor, const std::string& outcome,
                       const std::optional<std::string>& appointmentId = std::nullopt,
                       const std::optional<std::string>& note = std::nullopt);
  // "booked" with the patient's latest scheduled or confirmed appointment
  // booked since the request.
  EventEnvelope answerWithLatestBooking(const std::string& requestId, const Actor& actor);

  // --- Results on the patient's page ---

  // "lab:<request id>" and "imaging:<request id>" of every share.
  std::set<std::string> sharedFor(const std::string& patientId);
  std::optional<ResultShare> shareOf(const std::string& kind, const std::string& requestId);
  // `kind` "lab" or "imaging".
  EventEnvelope shareResult(const std::string& kind, const std::string& requestId, const Actor& actor,
                            const std::optional<std::string>& note = std::nullopt);

  // --- Online payments ---

  // One pass of the hub's settlement: each payment of the portal gets one
  // issued receipt (a deposit for a top-up, else a payment billing spreads
  // over what is owed); a second hub's receipts of it are voided. The
  // events appended.
  std::vector<EventEnvelope> settle();

 private:
  // The payments that may still have work, by arrival then id: among all,
  // or among what `touched` and the last pass's unfinished name.
  std::vector<OnlinePayment> paymentsWithWork(const SettlementTail::Touched* touched);
  void settlePayment(const OnlinePayment& payment, std::vector<EventEnvelope>& out);
  void may(const Actor& actor, const std::string& permissionKey, const std::string& verbPhrase);

  EngineDatabase& db_;
  EventStore& events_;
  ControlPlane& controlPlane_;
  BillingService* billing_;
  HubEpoch hubEpoch_;
  CapabilitySet capabilities_;
  // Where the last pass left off, and the payments it found with work: those
  // are looked at again, finished or not, as a full pass would.
  SettlementTail tail_;
  std::set<std::string> unfinishedPayments_;
};

}  // namespace morvanta::portal
