#pragma once

#include <QObject>

#include <map>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "features/reception/reception_ports.h"
#include "host/engine_host.h"
#include "shell/drill_down.h"
#include "visits/queue_department.h"
#include "visits/visit_service.h"
#include "wards/ward_service.h"

namespace morvanta {
class HostChanges;
}  // namespace morvanta

namespace morvanta::inline reception {

// Someone an appointment can be booked with.
struct Clinician {
  std::string userId;
  std::string name;
  bool operator==(const Clinician&) const = default;
};

// The one way the reception screens reach the engine. It holds the host and
// takes the visit service from it at every call, so it keeps working across
// the database closing and opening again. Reads answer empty while the
// database is closed; a write checks the database, then who is signed in,
// then asks the service, and after a success refreshes the host's sync
// state, which tells every listening screen. It checks no permissions: the
// screens offer what the signed-in staff member may do. One changed()
// follows the host's notifications, however many came before the UI
// thread got to it.
class EngineReceptionModel : public QObject {
  Q_OBJECT
 public:
  static constexpr const char* kClosed = "The local database is not open. Check the System screen for the reason.";
  static constexpr const char* kSignIn = "Sign in before changing the queue.";
  static constexpr const char* kSignInFirst = "Sign in first.";

  explicit EngineReceptionModel(EngineHost& host, PortalRequests* portal = nullptr, QObject* parent = nullptr);
  ~EngineReceptionModel() override;
  EngineReceptionModel(const EngineReceptionModel&) = delete;
  EngineReceptionModel& operator=(const EngineReceptionModel&) = delete;

  EngineHost& host() { return host_; }
  void setPortal(PortalRequests* portal) { portal_ = portal; }

  // --- Reads ---

  std::vector<Appointment> appointmentsOf(const std::string& patientId);
  // Newest opened first; placeholders are not listed.
  // The patient's stay on a ward, while one is open; none without the wards.
  std::optional<AdmissionItem> openStayOf(const std::string& patientId);
  std::vector<Visit> visitsOf(const std::string& patientId);
  // The queue entries of each visit given, in one read.
  std::map<std::string, std::vector<QueueEntry>> entriesOfVisits(const std::vector<std::string>& visitIds);
  std::vector<AppointmentRow> appointmentsOn(Instant day);
  std::vector<QueueRow> queue(const std::optional<std::string>& departmentCode);
  std::vector<QueueDepartment> departments() const;
  Instant now() const;
  std::vector<AppointmentRequestItem> appointmentRequests();
  std::vector<Clinician> clinicians();
  std::optional<PatientSummary> patient(const std::string& patientId);
  std::vector<PatientSummary> searchPatients(const std::string& text);
  std::vector<Slot> slotsOn(Instant day, const std::optional<std::string>& clinicianUserId,
                            const std::optional<std::string>& resource);
  bool triageEnabled() const;
  // Refused only while the database is closed.
  ReceptionDashboard dashboard();
  // The dashboard's read, as of now, on the connection it is given (the
  // screen runs it on the engine's background one). Refuses as dashboard()
  // does while the database is closed.
  std::function<ReceptionDashboard(EngineDatabase&)> dashboardReader();
  DrillDown drillFigure(const std::string& title, const ReceptionFigure& figure);
  DrillDown drillHistory(const std::string& title, const std::string& aggregateType, const std::string& aggregateId);

  // --- Writes ---

  OpenedVisit openVisit(const OpenVisitRequest& request);
  void triage(const std::string& visitId, TriageCategory category, const std::optional<std::string>& notes,
              const VitalSigns& vitals);
  void call(const std::string& entryId, const std::optional<std::string>& room);
  void inRoom(const std::string& entryId);
  void done(const std::string& entryId);
  void left(const std::string& entryId, const std::string& reason);
  TransferredEntry sendTo(const std::string& entryId, const std::string& departmentCode);
  void cancelVisit(const std::string& visitId, const std::string& reason);
  void book(const BookingRequest& request);
  void confirm(const std::string& appointmentId);
  OpenedVisit arrive(const std::string& appointmentId, const std::string& departmentCode);
  void reschedule(const std::string& appointmentId, const std::string& reason, Instant newStart);
  void cancelAppointment(const std::string& appointmentId, const std::string& reason);
  void markNoShow(const std::string& appointmentId);
  void answerRequestBooked(const std::string& requestId);
  void declineRequest(const std::string& requestId, const std::string& note);

 signals:
  void changed();

 private:
  VisitService& visits();
  Actor actor(const char* refusal = kSignIn) const;
  PortalRequests& portal();
  // The service call, then the refresh that tells the screens.
  template <class F>
  auto write(F call) -> decltype(call(std::declval<VisitService&>(), std::declval<const Actor&>()));

  EngineHost& host_;
  PortalRequests* portal_;
  std::unique_ptr<HostChanges> changes_;
};

}  // namespace morvanta::reception
