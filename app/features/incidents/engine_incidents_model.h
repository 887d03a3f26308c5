#pragma once

// The incidents screen's, the report dialog's and the kiosk's one way into
// the engine. It holds nothing but the host: every call finds the incident
// service at the moment it is made. The open list answers empty while the
// database is closed and one's own lists while nobody is signed in (that
// first); the writes refuse, the closed database before nobody signed in.
// The anonymous report and the look-up by code never read the session.
#include <QObject>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine_link/host_changes.h"
#include "governance/incident_service.h"
#include "host/engine_host.h"
#include "support/field_refusal.h"

namespace morvanta::inline incidents {

using IncidentsError = FieldRefusal;
template <class T>
using IncidentsOutcome = FieldRefusalOutcome<T>;

template <class F>
auto runIncidents(F&& call) {
  return runRefusing<IncidentRefused>(std::forward<F>(call));
}

class EngineIncidentsModel : public QObject {
  Q_OBJECT
 public:
  explicit EngineIncidentsModel(EngineHost& host, QObject* parent = nullptr);
  ~EngineIncidentsModel() override;
  EngineIncidentsModel(const EngineIncidentsModel&) = delete;
  EngineIncidentsModel& operator=(const EngineIncidentsModel&) = delete;

  std::vector<IncidentFile> open();
  std::vector<IncidentFile> mine();
  std::vector<OwnedAction> myActions();
  EventEnvelope markDone(const std::string& actionId);
  EventEnvelope report(const IncidentReport& report);
  // The receipt code, "XXXX-XXXX-XXXX".
  std::string reportAnonymously(const IncidentReport& report);
  std::optional<IncidentFile> byReceipt(const std::string& code);
  Instant now() const { return host_.clock().correctedNow(); }
  // The staff on this machine by user id, for the reporters and owners shown.
  std::map<std::string, std::string> staffNames();
  // "Surname, Other names · hospital number" of a patient registered here.
  std::optional<std::string> patientLabel(const std::string& patientId);

 signals:
  void changed();

 private:
  IncidentService* service() const { return host_.services().incidents.get(); }

  EngineHost& host_;
  HostChanges changes_;
};

}  // namespace morvanta::incidents
