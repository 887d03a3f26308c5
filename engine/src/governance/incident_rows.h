#pragma once

// Rows of the four incident tables. Only the incidents projector writes
// them. An incident whose `reportedAt` is empty, or an action whose
// `ownerUserId` is empty, is a placeholder made by an event that named it
// before the event that describes it arrived.
#include <optional>
#include <string>

#include "db/table_rows.h"

namespace morvanta::inline governance {

struct Incident {
  std::string incidentId;
  std::string category;
  std::string severity;
  std::string occurredAt;
  std::string location;
  std::string description;
  std::optional<std::string> immediateAction;
  std::optional<std::string> patientId;
  bool anonymous = false;
  std::optional<std::string> receiptSha256;
  std::string reportedBy;
  std::string reportedAt;
  std::optional<std::string> rootCause;
  std::optional<std::string> closedAt;
  std::optional<std::string> outcome;
  bool operator==(const Incident&) const = default;
  static const rows::Table<Incident>& table();

  bool placeholder() const { return reportedAt.empty(); }
};

struct IncidentAction {
  std::string actionId;
  std::string incidentId;
  std::string description;
  std::string ownerUserId;
  std::string dueOn;
  std::optional<std::string> doneAt;
  std::optional<std::string> doneBy;
  std::optional<std::string> doneNote;
  bool operator==(const IncidentAction&) const = default;
  static const rows::Table<IncidentAction>& table();

  bool placeholder() const { return ownerUserId.empty(); }
};

// Every mark seen, so that the earliest stands whatever the order of arrival.
struct IncidentActionMark {
  std::string eventId;
  std::string actionId;
  std::string doneAt;
  std::string doneBy;
  std::optional<std::string> note;
  bool operator==(const IncidentActionMark&) const = default;
  static const rows::Table<IncidentActionMark>& table();
};

struct IncidentNote {
  std::string noteId;
  std::string incidentId;
  std::string text;
  bool toReporter = false;
  std::string notedBy;
  std::string notedAt;
  bool operator==(const IncidentNote&) const = default;
  static const rows::Table<IncidentNote>& table();
};

}  // namespace morvanta::governance
