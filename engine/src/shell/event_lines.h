#pragma once

// A logged event as a person reads it in a drill-down: what happened and to
// whom, how much, who did it and when, in words; the raw type and id stay in
// the detail for whoever has to trace it.
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "events/event_envelope.h"
#include "shell/drill_down.h"

namespace morvanta::inline control_plane {
class ControlPlane;
}  // namespace morvanta::control_plane

namespace morvanta::inline ledger {
class Ledger;
}  // namespace morvanta::ledger

namespace morvanta::inline registry {
class PatientRegistry;
}  // namespace morvanta::registry

namespace morvanta {

class EngineHost;

// "Patient registered", "Cash lodged", "Charge raised".
std::string eventTypeInWords(std::string_view eventType);

class EventLines {
 public:
  // Any of them may be missing (a closed database): the line then says what
  // the event itself holds.
  EventLines(PatientRegistry* patients, Ledger* ledger, ControlPlane* controlPlane, std::string deviceId);

  // Title: what happened, the patient and number, the amount. Detail: by
  // whom and on which device, a journal's debit and credit lines, then the
  // event's type and id. Time: its time of record.
  DrillEntry entryOf(const EventEnvelope& event);

 private:
  std::string patient(const std::string& patientId);
  std::string user(const std::string& userId);
  std::string account(const std::string& code);

  PatientRegistry* patients_;
  Ledger* ledger_;
  ControlPlane* controlPlane_;
  std::string deviceId_;
  std::map<std::string, std::string> patientNames_;
  std::optional<std::map<std::string, std::string>> users_;
  std::optional<std::map<std::string, std::string>> accounts_;
};

// Over the open engine's registry, ledger and staff; with none of them while
// it is closed.
EventLines eventLinesOf(EngineHost& host);

}  // namespace morvanta
