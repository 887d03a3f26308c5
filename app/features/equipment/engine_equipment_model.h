#pragma once

// The equipment screen's and its dialogs' one way into the engine. It holds
// nothing but the host: every call finds the equipment service at the moment
// it is made. The reads answer empty while the database is closed; the
// writes refuse, the closed database before nobody signed in, and act as the
// signed-in staff member.
#include <QObject>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine_link/host_changes.h"
#include "governance/equipment_service.h"
#include "host/engine_host.h"
#include "support/field_refusal.h"

namespace morvanta::inline equipment {

using EquipmentError = FieldRefusal;

template <class F>
auto runEquipment(F&& call) {
  return runRefusing<EquipmentRefused>(std::forward<F>(call));
}

class EngineEquipmentModel : public QObject {
  Q_OBJECT
 public:
  explicit EngineEquipmentModel(EngineHost& host, QObject* parent = nullptr);
  ~EngineEquipmentModel() override;
  EngineEquipmentModel(const EngineEquipmentModel&) = delete;
  EngineEquipmentModel& operator=(const EngineEquipmentModel&) = delete;

  std::vector<EquipmentEntry> entries();
  // What falls due within two weeks of the corrected time.
  std::vector<EquipmentDue> due();
  std::vector<FridgeDay> fridgesToday();

  EventEnvelope recordService(const std::string& equipmentId, std::optional<std::int64_t> costKobo,
                              const std::string& doneBy, std::chrono::sys_days doneOn, const std::string& kind,
                              const std::string& note);
  EquipmentBreakdownReport reportBreakdown(const std::string& equipmentId, const std::string& severity,
                                           const std::string& what);
  EventEnvelope recordTemperature(const std::string& equipmentId, const std::string& actionTaken,
                                  std::int64_t tenthsC);
  EventEnvelope restore(const std::string& equipmentId, const std::string& note);

  Instant now() const { return host_.clock().correctedNow(); }

 signals:
  void changed();

 private:
  EquipmentService* service() const { return host_.services().equipment.get(); }
  template <class F>
  auto write(F&& call);

  EngineHost& host_;
  HostChanges changes_;
};

}  // namespace morvanta::equipment
