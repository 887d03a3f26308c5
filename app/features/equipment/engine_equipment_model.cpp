#include "features/equipment/engine_equipment_model.h"

#include "clock/clock.h"
#include "host/engine_services.h"

namespace morvanta::inline equipment {

EngineEquipmentModel::EngineEquipmentModel(EngineHost& host, QObject* parent)
    : QObject(parent), host_(host), changes_(host, this, [this] { emit changed(); }) {}

EngineEquipmentModel::~EngineEquipmentModel() = default;

std::vector<EquipmentEntry> EngineEquipmentModel::entries() {
  return service() ? service()->entries() : std::vector<EquipmentEntry>{};
}

std::vector<EquipmentDue> EngineEquipmentModel::due() {
  return service() ? service()->due(now()) : std::vector<EquipmentDue>{};
}

std::vector<FridgeDay> EngineEquipmentModel::fridgesToday() {
  return service() ? service()->fridgesToday() : std::vector<FridgeDay>{};
}

template <class F>
auto EngineEquipmentModel::write(F&& call) {
  EquipmentService& s = openService<EquipmentRefused>(service());
  const Actor who = signedInActor<EquipmentRefused>(host_);
  return writeAndRefresh(host_, s, who, std::forward<F>(call));
}

EventEnvelope EngineEquipmentModel::recordService(const std::string& equipmentId, std::optional<std::int64_t> costKobo,
                                                  const std::string& doneBy, std::chrono::sys_days doneOn,
                                                  const std::string& kind, const std::string& note) {
  return write([&](EquipmentService& s, const Actor& a) {
    return s.recordService(equipmentId, a, costKobo, doneBy, doneOn, kind, note);
  });
}

EquipmentBreakdownReport EngineEquipmentModel::reportBreakdown(const std::string& equipmentId,
                                                               const std::string& severity, const std::string& what) {
  return write([&](EquipmentService& s, const Actor& a) { return s.reportBreakdown(equipmentId, a, severity, what); });
}

EventEnvelope EngineEquipmentModel::recordTemperature(const std::string& equipmentId, const std::string& actionTaken,
                                                      std::int64_t tenthsC) {
  return write(
      [&](EquipmentService& s, const Actor& a) { return s.recordTemperature(equipmentId, actionTaken, a, tenthsC); });
}

EventEnvelope EngineEquipmentModel::restore(const std::string& equipmentId, const std::string& note) {
  return write([&](EquipmentService& s, const Actor& a) { return s.restore(equipmentId, a, note); });
}

}  // namespace morvanta::equipment
