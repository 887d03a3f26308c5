#pragma once

// The engine service through which workstations report incidents, in a
// staff member's name or anonymously with a receipt code, mark corrective
// actions done and read incidents back. Reviews, root causes, actions, notes
// and closings come from the facility's portal.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "control_plane/control_plane.h"
#include "core/errors.h"
#include "db/engine_database.h"
#include "events/event_store.h"
#include "governance/incident_rows.h"
#include "ids/ulid.h"

namespace morvanta::inline governance {

class IncidentRefused : public Refused {
 public:
  explicit IncidentRefused(const std::string& message, Fields fields = {}) : Refused(message, std::move(fields)) {}
};

// A key and its label, in the order the report dialog lists them.
struct IncidentChoice {
  std::string key;
  std::string label;
};

// What the reporter fills in.
struct IncidentReport {
  std::string category;
  std::string description;
  std::string immediateAction;
  std::string location;
  Instant occurredAt;
  std::string severity;
};

// One incident as the screens show it: the row, its actions by due date and
// its notes meant for the reporter, oldest first.
struct IncidentFile {
  Incident incident;
  std::vector<IncidentAction> actions;
  std::vector<IncidentNote> notes;
  bool operator==(const IncidentFile&) const = default;

  // "closed", "actions", "ready", "new" or "investigating".
  std::string status() const;
};

struct AnonymousIncident {
  EventEnvelope event;
  std::string receipt;  // "XXXX-XXXX-XXXX", shown once
};

struct OwnedAction {
  IncidentAction action;
  std::optional<Incident> incident;  // none while its report is not on this device
};

class IncidentService {
 public:
  using Now = std::function<Instant()>;
  using RandomSource = UlidGenerator::RandomSource;

  static constexpr std::size_t kLocationMost = 100;
  static constexpr std::size_t kDescriptionMost = 2000;
  static constexpr std::size_t kImmediateActionMost = 1000;
  static constexpr const char* kManage = "staff.incidents.manage";

  IncidentService(EngineDatabase& db, EventStore& events, ControlPlane& controlPlane, UlidGenerator ids,
                  Now correctedNow, RandomSource random);

  static const std::vector<IncidentChoice>& kinds();
  static const std::vector<IncidentChoice>& severities();

  // Reports in the staff member's name; the "incident.reported" envelope.
  EventEnvelope report(const Actor& actor, const IncidentReport& report);
  // Reports under the anonymous actor; nobody need be signed in.
  AnonymousIncident reportAnonymously(const IncidentReport& report);
  // The owner, or a manager of incidents, marks an action done.
  EventEnvelope markDone(const std::string& actionId, const Actor& actor);

  // The user's own named reports, open and closed, newest first.
  std::vector<IncidentFile> mine(const std::string& userId);
  // The user's actions not yet done, by due date.
  std::vector<OwnedAction> myActions(const std::string& userId);
  // Every reported incident not closed, newest first.
  std::vector<IncidentFile> open();
  // The incident whose receipt the typed code is, or none.
  std::optional<IncidentFile> byReceipt(const std::string& typed);

  static std::string hashOf(std::string_view code);

 private:
  EventEnvelope append(const Actor& actor, const IncidentReport& report, const std::optional<std::string>& receipt);
  // The incidents `where` picks, in `order`, each with its actions and its
  // notes for the reporter read in one query apiece for the whole list.
  std::vector<IncidentFile> files(const std::string& where, const std::string& order,
                                  const std::vector<std::string>& params);

  EngineDatabase& db_;
  EventStore& events_;
  ControlPlane& controlPlane_;
  UlidGenerator ids_;
  Now now_;
  RandomSource random_;
};

}  // namespace morvanta::governance
