// What the simulated facility writes. Each area that projects events adds a
// source here (and the portal sources its catalogues need), so that its
// projector is run against every order and repetition the links produce.
#include <string>

#include "clock/clock.h"
#include "core/errors.h"
#include "sim_world.h"

namespace morvanta::sim {
namespace {

const std::vector<std::string> kServices = {"SVC-1", "SVC-2", "SVC-3", "SVC-4", "SVC-5", "SVC-6"};
const std::vector<std::string> kModules = {"consulting", "lab", "pharmacy", "radiology", "registry", "wards"};
const std::vector<std::string> kSchedules = {"TS-SELF", "TS-HMO"};
const std::vector<std::string> kPatients = {"PAT-1", "PAT-2", "PAT-3", "PAT-4", "PAT-5"};
const std::vector<std::string> kVisits = {"VIS-1", "VIS-2", "VIS-3"};
const std::vector<std::string> kRoles = {"ROLE-CASHIER", "ROLE-CLERK"};
const std::vector<std::string> kStaff = {"USR-1", "USR-2", "USR-3"};

Actor actorFrom(Rng& rng) {
  if (rng.percent(20)) return Actor::system();
  return Actor{rng.pick(kStaff), "Cashier"};
}

// The facility's local day, days before the world's now.
std::string localDay(const World& world, int daysBefore) {
  return formatTime(world.now() + std::chrono::minutes(60) - std::chrono::hours(24 * daysBefore)).substr(0, 10);
}

bool raiseCharge(World& world, SimDevice& device, Rng& rng) {
  std::optional<std::string> visit;
  if (rng.percent(60)) visit = rng.pick(kVisits);
  try {
    RaisedCharge raised = device.billing().raiseChargeFor(actorFrom(rng), std::nullopt, rng.pick(kPatients),
                                                          rng.pick(kServices), std::nullopt, visit, rng.between(1, 3));
    world.appended(raised.events);
    return true;
  } catch (const Refused&) {
    return false;
  }
}

bool cancelCharge(World& world, SimDevice& device, Rng& rng) {
  std::vector<std::string> open;
  Statement s = device.db().prepare("SELECT charge_id FROM charges WHERE status = 'open' ORDER BY charge_id");
  while (s.step()) open.push_back(s.text(0));
  s.reset();
  if (open.empty()) return false;
  try {
    world.appended(device.billing().cancelCharge(rng.pick(open), actorFrom(rng), "Entered in error"));
    return true;
  } catch (const Refused&) {
    return false;
  }
}

void serviceNamed(World& world, Rng& rng, const std::string& id, bool active) {
  const std::string module = rng.pick(kModules);
  world.portal("catalog.service_upserted", "service", id,
               {{"service_id", id},
                {"code", "C-" + id},
                {"name", "Service " + id.substr(4) + (rng.percent(50) ? "" : " (revised)")},
                {"department", module},
                {"module", module},
                {"pay_before_service", rng.percent(50)},
                {"active", active}});
}

void service(World& world, Rng& rng) { serviceNamed(world, rng, rng.pick(kServices), rng.percent(90)); }

void publish(World& world, Rng& rng, const std::string& schedule, const std::string& id, int daysBefore) {
  world.portal("catalog.tariff_published", "tariff", schedule + ":" + id,
               {{"schedule_id", schedule},
                {"service_id", id},
                {"price_kobo", rng.between(1, 400) * 2500},
                {"effective_from", localDay(world, daysBefore)}});
}

void tariff(World& world, Rng& rng) {
  publish(world, rng, rng.pick(kSchedules), rng.pick(kServices), static_cast<int>(rng.below(3)));
}

void scheduleNamed(World& world, const std::string& id) {
  world.portal("catalog.tariff_schedule_upserted", "tariff_schedule", id,
               {{"schedule_id", id},
                {"name", id == "TS-SELF" ? "Self-pay" : "Demo HMO"},
                {"kind", id == "TS-SELF" ? "self_pay" : "hmo"}});
}

void schedule(World& world, Rng& rng) { scheduleNamed(world, rng.pick(kSchedules)); }

// Every service priced on both schedules from a few days back.
void catalogue(World& world, Rng& rng) {
  for (const std::string& id : kSchedules) scheduleNamed(world, id);
  for (const std::string& id : kServices) {
    serviceNamed(world, rng, id, true);
    for (const std::string& schedule : kSchedules) publish(world, rng, schedule, id, 7);
  }
}

void settings(World& world, Rng& rng) {
  world.portal("facility.settings_changed", "facility", "facility",
               {{"settings",
                 {{"utc_offset_minutes", 60},
                  {"idle_lock_minutes", rng.between(2, 10)},
                  {"discount_authorisation_threshold_kobo", rng.between(1, 10) * 100000}}}});
}

void role(World& world, Rng& rng) {
  const std::string id = rng.pick(kRoles);
  world.portal("role.upserted", "role", id,
               {{"role_id", id},
                {"name", id == kRoles[0] ? "Cashier" : "Records clerk"},
                {"permissions", rng.percent(50) ? Json::array({"billing.*"}) : Json::array({"billing.*", "patients.view"})},
                {"is_system", false}});
}

void staff(World& world, Rng& rng) {
  const std::string id = rng.pick(kStaff);
  world.portal("staff.user_upserted", "staff", id,
               {{"user_id", id},
                {"name", "Member " + id.substr(4)},
                {"email", id + "@sim.example"},
                {"phone", "+2348030000" + std::to_string(100 + rng.below(900))},
                {"status", rng.percent(85) ? "active" : "disabled"},
                {"facility_ids", Json::array({kFacility})},
                {"role_ids", Json::array({rng.pick(kRoles)})}});
}

void periodLock(World& world, Rng& rng) {
  world.portal("ledger.period_locked", "ledger", "period",
               {{"locked_through", localDay(world, static_cast<int>(rng.between(2, 5)))}, {"locked_by", "USR-1"}});
}

}  // namespace

const std::vector<EventSource>& deviceSources() {
  static const std::vector<EventSource> kSources = {
      {"charge raised", 5, {Capability::reception, Capability::finance}, raiseCharge},
      {"charge cancelled", 2, {Capability::reception, Capability::finance}, cancelCharge},
  };
  return kSources;
}

const std::vector<PortalSource>& portalSources() {
  static const std::vector<PortalSource> kSources = {
      {"service", 4, service, catalogue},
      {"tariff", 5, tariff},
      {"tariff schedule", 1, schedule},
      {"settings", 1, settings, settings},
      {"role", 1, role, [](World& w, Rng& rng) { for (std::size_t i = 0; i < kRoles.size(); ++i) role(w, rng); }},
      {"staff", 2, staff, [](World& w, Rng& rng) { for (std::size_t i = 0; i < kStaff.size(); ++i) staff(w, rng); }},
      {"period lock", 1, periodLock},
  };
  return kSources;
}

}  // namespace morvanta::sim
