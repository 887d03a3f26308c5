#pragma once

// The facility's side of the patient portal: answering the appointment
// requests patients make there, and putting verified results on a patient's
// own page. What the portal sends arrives by sync; every answer and share is
// one event the portal reads back.
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "control_plane/control_plane.h"
#include "core/errors.h"
#include "db/engine_database.h"
#include "events/event_store.h"
#include "portal/portal_rows.h"
#include "registry/patient_rows.h"

namespace morvanta {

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
  static constexpr std::size_t kNoteMost = 500;

  PatientPortalService(EngineDatabase& db, EventStore& events, ControlPlane& controlPlane);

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

 private:
  void may(const Actor& actor, const std::string& permissionKey, const std::string& verbPhrase);

  EngineDatabase& db_;
  EventStore& events_;
  ControlPlane& controlPlane_;
};

}  // namespace morvanta
