// Equipment: the portal keeps the register (now and then retiring an item,
// setting a fridge's range before or after its item) and names the biomedical
// technician; any device records services, reports breakdowns (each with its
// incident) and restores what is down, some refused (a reporter not on the
// device yet, a member who does not maintain the equipment). Fridges are read
// anywhere, some readings out of range or past the thermometer's; whichever
// device is the hub writes the equipment down after its passes.
#include <chrono>
#include <string>

#include "clock/clock.h"
#include "sim_sources.h"

namespace morvanta::sim {
namespace {

const std::vector<std::string> kEquipmentIds = {"EQ-1", "EQ-2", "EQ-3", "EQ-4", "EQ-5"};
const std::vector<std::string> kEquipmentActors = {"USR-BIOMED", "USR-BIOMED", "USR-1", "USR-2", "USR-NEW"};
const std::vector<std::string> kBreakdownSeverities = {"low", "moderate", "high", "critical", "severe"};

std::vector<std::string> registered(SimDevice& device) {
  return idsWhere(device, "SELECT equipment_id FROM equipment_items ORDER BY equipment_id");
}

Actor equipmentActorFrom(Rng& rng) { return Actor{rng.pick(kEquipmentActors), "Staff"}; }

bool recordService(World& world, SimDevice& device, Rng& rng) {
  if (!rng.percent(40)) return false;
  const std::vector<std::string> held = registered(device);
  if (held.empty()) return false;
  const std::string id = rng.pick(held);
  const auto today = std::chrono::floor<std::chrono::days>(device.clock().correctedNow());
  // Now and then a day still to come, which the service refuses.
  const auto on = today + std::chrono::days(rng.percent(10) ? 1 : -static_cast<int>(rng.between(0, 60)));
  const std::optional<std::int64_t> cost =
      rng.percent(50) ? std::optional<std::int64_t>(rng.between(0, 500000)) : std::nullopt;
  return attempt(world, [&] {
    return device.equipment().recordService(id, equipmentActorFrom(rng), cost, rng.percent(95) ? "Biomed Ltd" : " ",
                                            on, rng.percent(70) ? "maintenance" : "calibration",
                                            rng.percent(50) ? "Checked" : "");
  });
}

bool reportBreakdown(World& world, SimDevice& device, Rng& rng) {
  if (!rng.percent(40)) return false;
  const std::vector<std::string> held = registered(device);
  if (held.empty()) return false;
  const std::string id = rng.pick(held);
  return attempt(world, [&] {
    EquipmentBreakdownReport r = device.equipment().reportBreakdown(
        id, equipmentActorFrom(rng), rng.pick(kBreakdownSeverities), rng.percent(95) ? "It stopped" : "");
    return std::vector<EventEnvelope>{std::move(r.incident), std::move(r.breakdown)};
  });
}

bool restore(World& world, SimDevice& device, Rng& rng) {
  if (!rng.percent(40)) return false;
  const std::vector<std::string> down = idsWhere(
      device,
      "SELECT DISTINCT equipment_id FROM equipment_breakdowns WHERE breakdown_id NOT IN "
      "(SELECT breakdown_id FROM equipment_restorations) ORDER BY equipment_id");
  if (down.empty()) return false;
  const std::string id = rng.pick(down);
  return attempt(world, [&] {
    return device.equipment().restore(id, equipmentActorFrom(rng), rng.percent(50) ? "Fixed" : "");
  });
}

bool readFridge(World& world, SimDevice& device, Rng& rng) {
  if (!rng.percent(40)) return false;
  const std::vector<std::string> fridges =
      idsWhere(device, "SELECT equipment_id FROM equipment_items WHERE kind = 'cold_chain' ORDER BY equipment_id");
  if (fridges.empty()) return false;
  const std::string id = rng.pick(fridges);
  const std::int64_t tenths = rng.between(-450, 650);
  return attempt(world, [&] {
    return device.equipment().recordTemperature(id, rng.percent(30) ? "Moved the vaccines" : "",
                                                equipmentActorFrom(rng), tenths);
  });
}

// The hub's monthly write-down, as the host runs it after a pass.
bool depreciate(World& world, SimDevice& device, Rng&) {
  try {
    const std::vector<EventEnvelope> written = device.equipment().depreciate();
    world.appended(written);
    return !written.empty();
  } catch (const Refused&) {
    return false;
  }
}

// --- The portal ---

void technician(World& world, Rng& rng) {
  world.portal("role.upserted", "role", "ROLE-BIOMED",
               {{"role_id", "ROLE-BIOMED"}, {"name", "Biomedical"},
                {"permissions", Json::array({rng.percent(50) ? "equipment.maintain" : "equipment.*"})},
                {"is_system", false}});
  world.portal("staff.user_upserted", "staff", "USR-BIOMED",
               {{"user_id", "USR-BIOMED"}, {"name", "Biomedical technician"}, {"email", "biomed@sim.example"},
                {"status", "active"}, {"facility_ids", Json::array({kFacility})},
                {"role_ids", Json::array({"ROLE-BIOMED"})}});
}

void registerChange(World& world, Rng& rng) {
  if (!rng.percent(50)) return;
  if (rng.percent(20)) {
    technician(world, rng);
    return;
  }
  const std::string id = rng.pick(kEquipmentIds);
  if (rng.percent(25)) {
    Json range = {{"equipment_id", id}, {"min_tenths_c", 20}};
    if (rng.percent(80)) range["max_tenths_c"] = rng.between(70, 90);
    world.portal("catalog.cold_chain_range_set", "catalog", id, range);
    return;
  }
  Json item = {{"equipment_id", id},
               {"tag", "TAG-" + id.substr(3)},
               {"name", "Item " + id},
               {"kind", rng.percent(30) ? "cold_chain" : "clinical"},
               {"location", "Ward " + std::to_string(rng.between(1, 3))},
               {"registered_on", "2024-01-0" + std::to_string(rng.between(1, 9))},
               {"maintenance_every_days", rng.between(30, 180)},
               {"status", rng.percent(10) ? "retired" : "in_use"}};
  if (rng.percent(50)) item["calibration_every_days"] = rng.between(90, 365);
  if (rng.percent(50)) item["cost_kobo"] = rng.between(100000, 90000000);
  if (rng.percent(70)) item["purchased_on"] = "2023-0" + std::to_string(rng.between(1, 9)) + "-15";
  world.portal("catalog.equipment_upserted", "catalog", id, item);
}

}  // namespace

// Of no weight: each writes now and then from a stream of its own, so that
// the seeds' other histories stay as they were.
std::vector<EventSource> equipmentSources() {
  return {
      {"equipment serviced", 0, {}, recordService},
      {"equipment broke down", 0, {}, reportBreakdown},
      {"equipment restored", 0, {}, restore},
      {"fridge read", 0, {}, readFridge},
      {"equipment depreciated", 0, {}, depreciate},
  };
}

std::vector<PortalSource> equipmentPortalSources() { return {{"equipment register", 0, registerChange}}; }

}  // namespace morvanta::sim
