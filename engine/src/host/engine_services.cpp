/*
 * Brings the engine up in two stages: open() makes the event store, control plane and sign-in over
 * the database, then build() has the areas add to the same object. So build() needs an object that
 * open() has filled.
 */
#include "host/engine_services.h"

#include "events/engine_opening.h"
#include "host/engine_area.h"
#include "host/engine_projectors.h"

namespace morvanta {

std::unique_ptr<EngineServices> EngineServices::open(const std::filesystem::path& file,
                                                     std::span<const std::uint8_t> key, DeviceContext device,
                                                     SystemClock& clock) {
  OpenedEngine opened = openEngine(file, key, engineProjectors(), [&clock] { return clock.correctedNow(); });
  auto services = std::make_unique<EngineServices>();
  services->runner = std::move(opened.runner);
  // Moving the database pointer below leaves the database itself in place, so this reference stays
  // good.
  services->events = std::make_shared<EventStore>(*opened.db, std::move(device), clock, *services->runner);
  services->eventCountAtOpening = opened.eventCount;
  services->database = std::move(opened.db);
  services->controlPlane = std::make_unique<ControlPlane>(*services->database);
  services->auth = std::make_unique<EngineLocalAuth>(clock, services->controlPlane.get(), *services->database,
                                                     *services->events);
  return services;
}

void EngineServices::build(const ServiceGround& ground) {
  const SystemClock* clock = &ground.clock;
  // Captures the clock's address, not the ground, so the function may outlive the ground.
  const AreaBuild with{ground, [clock] { return clock->correctedNow(); }, ground.certificate.deviceId()};
  for (const EngineArea* area : areasInBuildOrder(engineAreas())) area->build(*this, with);
}

BillingService::PinCheck EngineServices::pinCheck() {
  // Captures this object's pointer, so the check must not run once the services are dropped.
  return [this](std::string pin, std::string userId) { return auth->confirmPin(std::move(pin), std::move(userId)); };
}

std::optional<std::int64_t> EngineServices::hubEpochNow() const {
  // Failover is still null after open(), which gives none.
  if (!failover || failover->effectiveRole() != EffectiveRole::hub) return std::nullopt;
  return failover->epoch();
}

}  // namespace morvanta
