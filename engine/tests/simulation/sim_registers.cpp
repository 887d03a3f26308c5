// The registers: the portal now and then names the notifiable conditions,
// the officer and the surveillance staff (never before the devices are
// installed, so that the seeds' earlier histories stay as they were);
// devices notify or set aside the IDSR tasks they list, so that two devices
// apart may notify one task, and mark returns submitted. Some writes are refused (a member not on the device yet, a
// doctor without the key, a method or reason not known, a day to come).
#include <string>
#include <vector>

#include "sim_sources.h"

namespace morvanta::sim {
namespace {

const std::vector<std::string> kIdsrStaff = {"USR-DSNO-1", "USR-DSNO-2", "USR-DSNO-NEW", "USR-DOC-1"};
const std::vector<std::string> kIdsrMethods = {"phone", "form", "sms", "email", "dhis2", "pigeon"};
const std::vector<std::string> kIdsrReasons = {"diagnosis_revised", "already_notified", "other", "unknown"};

Actor idsrActor(Rng& rng) { return Actor{rng.pick(kIdsrStaff), "Staff"}; }

std::optional<std::string> idsrMaybe(Rng& rng, int percent, const std::string& text) {
  return rng.percent(percent) ? std::optional<std::string>(text) : std::nullopt;
}

bool idsrNotify(World& world, SimDevice& device, Rng& rng) {
  if (!rng.percent(25)) return false;
  const std::vector<IdsrTask> tasks = device.registers().idsrTasks();
  if (tasks.empty()) return false;
  const IdsrTask& task = tasks[rng.below(tasks.size())];
  const std::string today = device.registers().localToday();
  return attempt(world, [&] {
    return device.registers().notifyCase(task, idsrActor(rng), rng.pick(kIdsrMethods),
                                         idsrMaybe(rng, 40, "Seen at GOPD"), idsrMaybe(rng, 50, "LGA DSNO"),
                                         rng.percent(50) ? std::optional(today) : std::nullopt);
  });
}

bool idsrSetAside(World& world, SimDevice& device, Rng& rng) {
  if (!rng.percent(10)) return false;
  const std::vector<IdsrTask> tasks = device.registers().idsrTasks();
  if (tasks.empty()) return false;
  const IdsrTask& task = tasks[rng.below(tasks.size())];
  return attempt(world, [&] {
    return device.registers().setAside(task, idsrActor(rng), idsrMaybe(rng, 60, "Revised to J06.9"),
                                       rng.pick(kIdsrReasons));
  });
}

bool returnSubmit(World& world, SimDevice& device, Rng& rng) {
  if (!rng.percent(5)) return false;
  const std::vector<StatutoryReturn> lines = device.registers().calendar();
  const StatutoryReturn& line = lines[rng.below(lines.size())];
  const std::string today = device.registers().localToday();
  return attempt(world, [&] {
    return device.registers().submit(line.report, rng.percent(95) ? line.period : "2026-9", idsrActor(rng),
                                     idsrMaybe(rng, 70, "REF-" + line.period), rng.percent(95) ? today : "2099-01-01");
  });
}

// --- The portal ---

void idsrSetUp(World& world, Rng& rng) {
  world.portal("catalog.notifiable_conditions_set", "catalog", "idsr",
               {{"conditions", Json::array({{{"condition_id", "NC-MAL"},
                                             {"code", "MALARIA"},
                                             {"name", "Malaria"},
                                             {"icd10_codes", Json::array({"B54"})},
                                             {"reporting", "immediate"},
                                             {"active", rng.percent(95)}},
                                            {{"condition_id", "NC-ARI"},
                                             {"code", "ARI"},
                                             {"name", "Respiratory infection"},
                                             {"icd10_codes", Json::array({"J06"})},
                                             {"reporting", rng.percent(50) ? "weekly" : "immediate"},
                                             {"active", true}}})},
                {"officer_name", rng.percent(80) ? Json("Dr Ngozi Eze") : Json(nullptr)}});
  world.portal("role.upserted", "role", "ROLE-DSNO",
               {{"role_id", "ROLE-DSNO"},
                {"name", "Surveillance"},
                {"permissions", rng.percent(50) ? Json::array({"registers.idsr.notify", "registers.submit"})
                                                : Json::array({"registers.*"})},
                {"is_system", false}});
  for (const std::string userId : {"USR-DSNO-1", "USR-DSNO-2"}) {
    world.portal("staff.user_upserted", "staff", userId,
                 {{"user_id", userId},
                  {"name", "Member " + userId.substr(4)},
                  {"email", userId + "@sim.example"},
                  {"status", "active"},
                  {"facility_ids", Json::array({kFacility})},
                  {"role_ids", Json::array({"ROLE-DSNO"})}});
  }
}

void idsrChange(World& world, Rng& rng) {
  if (rng.percent(10)) idsrSetUp(world, rng);
}

}  // namespace

std::vector<EventSource> registerSources() {
  const CapabilitySet desks = {Capability::consulting, Capability::ward, Capability::reception};
  return {
      {"idsr case notified", 0, desks, idsrNotify},
      {"idsr case set aside", 0, desks, idsrSetAside},
      {"return submitted", 0, {Capability::reception}, returnSubmit},
  };
}

std::vector<PortalSource> registerPortalSources() { return {{"registers", 0, idsrChange}}; }

}  // namespace morvanta::sim
