// What the theatre writes: bookings of two procedures into two theatres,
// with the hernia repair's package charged on the patient's visit (or a new
// procedure visit), moves, cancellations that take an unpaid package with
// them, and starts; then checklists, anaesthesia records, what is drawn from
// the main theatre's store, operation notes charging what lies beyond the
// package, and recovery. Every write goes through the theatre service; the
// pharmacy keeps the store stocked and the cashiers' payment sources pay
// some packages.
#include <chrono>
#include <map>
#include <tuple>
#include <string>

#include "clock/clock.h"
#include "sim_sources.h"

namespace morvanta::sim {
namespace {

const std::vector<std::string> kProcedures = {"PROC-HERNIA", "PROC-LIPOMA"};
const std::vector<std::string> kTheatres = {"TH-MAIN", "TH-MINOR"};
const std::vector<std::string> kTheatreStaff = {"USR-SURG-1", "USR-SCRUB-1"};
const std::string kTheatreStore = "ST-THEATRE";
// Sutures in the hernia repair's package, gauze priced for self-pay only
// (an HMO visit leaves it uncharged), and a mesh implant with no price.
const std::vector<std::string> kTheatreDrugs = {"DRUG-SUTURE", "DRUG-GAUZE", "DRUG-MESH"};

// Mostly the theatre's staff; now and then the device itself, or someone
// from the desk whose role allows no theatre work.
Actor theatreActorFrom(Rng& rng) {
  if (rng.percent(10)) return Actor::system();
  if (rng.percent(10)) return actorFrom(rng);
  return Actor{rng.pick(kTheatreStaff), "Theatre"};
}

std::vector<std::string> casesIn(SimDevice& device, const std::string& status) {
  return idsWhere(device, "SELECT case_id FROM theatre_cases WHERE booked_at <> '' AND status = ? ORDER BY case_id",
                  status);
}

// Mostly to come, now and then two days gone (which a booking refuses).
Instant whenFrom(SimDevice& device, Rng& rng) {
  const Instant now = device.clock().correctedNow();
  if (rng.percent(10)) return now - std::chrono::hours(48);
  return now + std::chrono::minutes(rng.between(30, 60 * 24 * 3));
}

bool bookOperation(World& world, SimDevice& device, Rng& rng) {
  const std::vector<std::string> patients = registeredPatients(device);
  if (patients.empty()) return false;
  OperationBooking r{.patientId = rng.pick(patients),
                     .procedureId = rng.pick(kProcedures),
                     .side = rng.percent(50) ? "left" : "not_applicable",
                     .urgency = rng.percent(80) ? "elective" : "urgent",
                     .theatreId = rng.pick(kTheatres),
                     .scheduledFor = whenFrom(device, rng),
                     .surgeonId = "USR-SURG-1",
                     .anaesthetistId = rng.percent(80) ? std::optional<std::string>("USR-ANA-1") : std::nullopt,
                     .anaesthesiaPlanned = rng.percent(70) ? "general" : "local",
                     .consents = {"surgery", "anaesthesia"},
                     .note = rng.percent(30) ? std::optional<std::string>("Fasted from midnight") : std::nullopt};
  return attempt(world, [&] { return device.theatre().book(theatreActorFrom(rng), r); });
}

bool moveOperation(World& world, SimDevice& device, Rng& rng) {
  const std::vector<std::string> cases = casesIn(device, "booked");
  if (cases.empty()) return false;
  return attempt(world, [&] {
    return device.theatre().reschedule(rng.pick(cases), theatreActorFrom(rng), rng.percent(90) ? "List overran" : " ",
                                       whenFrom(device, rng), rng.pick(kTheatres));
  });
}

bool cancelOperation(World& world, SimDevice& device, Rng& rng) {
  const std::vector<std::string> cases = casesIn(device, "booked");
  if (cases.empty()) return false;
  return attempt(world,
                 [&] { return device.theatre().cancel(rng.pick(cases), theatreActorFrom(rng), "Patient unfit").events; });
}

bool startOperation(World& world, SimDevice& device, Rng& rng) {
  const std::vector<std::string> cases = casesIn(device, "booked");
  if (cases.empty()) return false;
  const std::optional<Instant> at = givenTime(device, rng);
  return attempt(world, [&] { return device.theatre().start(rng.pick(cases), theatreActorFrom(rng), at); });
}

// Cases not cancelled, or only those started.
std::vector<std::string> casesOpen(SimDevice& device) {
  return idsWhere(device,
                  "SELECT case_id FROM theatre_cases WHERE booked_at <> '' AND status <> ? ORDER BY case_id",
                  std::string("cancelled"));
}

// A delivery into the theatre's store when it runs low there.
bool stockTheatreStore(World& world, SimDevice& device, Rng& rng) {
  if (!rng.percent(30)) return false;
  const std::string drug = rng.pick(kTheatreDrugs);
  std::int64_t held = 0;
  for (const StoreBatch& b : device.theatre().storeLevels(kTheatreStore)) {
    if (b.drugId == drug) held += b.quantity;
  }
  if (held >= 15) return false;
  const std::string expires =
      formatTime(device.clock().correctedNow() + std::chrono::hours(24 * rng.between(1, 200))).substr(0, 10);
  return attempt(world, [&] {
    return device.pharmacy().receive(Actor::system(), kTheatreStore, std::nullopt, std::nullopt, std::nullopt,
                                     {{drug, "TL-" + std::to_string(rng.between(10, 99)), expires, rng.between(5, 20),
                                       500}});
  });
}

// A stage with most or all of its items ticked, in any order, so that the
// refusals of an incomplete or early stage are met too; now and then a stage
// that is none, or an item of another stage.
bool recordChecklist(World& world, SimDevice& device, Rng& rng) {
  if (!rng.percent(30)) return false;
  const std::vector<std::string> cases = casesOpen(device);
  if (cases.empty()) return false;
  const auto& stages = checklistStages();
  const std::string stage = rng.percent(5) ? "sign_off" : stages[rng.below(stages.size())].first;
  std::map<std::string, bool> items;
  if (stage != "sign_off") {
    for (const auto& [key, label] : checklistItems(stage)) items[key] = rng.percent(95);
  }
  if (rng.percent(5)) items["team_introduced"] = true;
  return attempt(world, [&] {
    return device.theatre().recordChecklist(rng.pick(cases), theatreActorFrom(rng), items,
                                            rng.percent(20) ? std::optional<std::string>("Site marked left") : std::nullopt,
                                            stage);
  });
}

// Now and then an ASA grade of 7 or a pulse out of range.
bool recordAnaesthesia(World& world, SimDevice& device, Rng& rng) {
  if (!rng.percent(20)) return false;
  const std::vector<std::string> cases = casesIn(device, "in_theatre");
  if (cases.empty()) return false;
  const Instant now = device.clock().correctedNow();
  std::vector<AgentEntry> agents = {{now - std::chrono::minutes(20), "Propofol", "200 mg", std::string("IV")}};
  if (rng.percent(50)) agents.push_back({now - std::chrono::minutes(15), "Fentanyl", "100 mcg", std::nullopt});
  std::vector<VitalSignSet> vitals;
  for (std::int64_t i = rng.between(1, 3); i > 0; --i) {
    vitals.push_back({now - std::chrono::minutes(5 * i), rng.percent(5) ? 300 : rng.between(55, 110),
                      rng.between(95, 150), rng.between(60, 95), rng.between(92, 100)});
  }
  return attempt(world, [&] {
    return device.theatre().recordAnaesthesia(rng.pick(cases), theatreActorFrom(rng), agents, std::nullopt,
                                              rng.percent(5) ? 7 : rng.between(1, 4),
                                              std::nullopt, rng.percent(70) ? "general" : "spinal", vitals);
  });
}

// Sutures and gauze first expiry first, now and then the mesh from a batch
// of the store (or without one, which is refused). Two devices drawing on
// the same batches may take the store below zero.
bool useConsumables(World& world, SimDevice& device, Rng& rng) {
  if (!rng.percent(60)) return false;
  std::vector<std::string> cases = casesIn(device, "in_theatre");
  for (const std::string& c : casesIn(device, "booked")) cases.push_back(c);
  if (cases.empty()) return false;
  std::vector<ConsumableLine> lines = {{kTheatreDrugs[0], rng.between(1, 4)}};
  if (rng.percent(50)) lines.push_back({kTheatreDrugs[1], rng.between(1, 3)});
  if (rng.percent(20)) {
    std::optional<std::string> batch;
    for (const StoreBatch& b : device.theatre().storeLevels(kTheatreStore)) {
      if (b.drugId == kTheatreDrugs[2] && !rng.percent(10)) batch = b.batchId;
    }
    lines.push_back({kTheatreDrugs[2], 1, batch, true});
  }
  return attempt(world, [&] { return device.theatre().useConsumables(rng.pick(cases), theatreActorFrom(rng), lines); });
}

// Now and then a blood loss below nothing, which is refused.
bool noteOperation(World& world, SimDevice& device, Rng& rng) {
  if (!rng.percent(15)) return false;
  const std::vector<std::string> cases = casesIn(device, "in_theatre");
  if (cases.empty()) return false;
  const std::optional<Instant> endedAt = givenTime(device, rng);
  return attempt(world, [&] {
    return device.theatre()
        .noteOperation(rng.pick(cases), theatreActorFrom(rng), rng.percent(70) ? "general" : "spinal",
                       {"Dr Assist", rng.percent(50) ? " " : "Nurse Scrub"}, rng.percent(5) ? -1 : rng.between(0, 800),
                       std::nullopt, std::string("Indirect inguinal hernia"), std::string("Walk tomorrow"),
                       std::string("Mesh repair"), std::nullopt, endedAt)
        .events;
  });
}

// On arrival, then on leaving a little later; now and then a leaving time
// before the arrival.
bool recordRecovery(World& world, SimDevice& device, Rng& rng) {
  if (!rng.percent(25)) return false;
  std::vector<std::string> cases = casesIn(device, "done");
  for (const std::string& c : casesIn(device, "in_theatre")) cases.push_back(c);
  if (cases.empty()) return false;
  const Instant now = device.clock().correctedNow();
  std::optional<Instant> leftAt;
  if (rng.percent(50)) leftAt = now - std::chrono::minutes(rng.percent(10) ? 60 * 24 : rng.between(0, 10));
  const std::optional<Instant> arrivedAt = givenTime(device, rng);
  return attempt(world, [&] {
    return device.theatre().recordRecovery(rng.pick(cases), theatreActorFrom(rng),
                                           std::string(leftAt ? "Awake, comfortable" : "Drowsy"),
                                           rng.percent(80) ? "ward" : "home", leftAt, arrivedAt);
  });
}

// --- The portal ---

void procedure(World& world, const std::string& id, const std::string& name, const Json& service,
               bool needsAnaesthetist, Json package = Json::array()) {
  world.portal("catalog.procedure_upserted", "catalog", id,
               {{"procedure_id", id}, {"code", id}, {"name", name}, {"service_id", service}, {"category", "major"},
                {"needs_anaesthetist", needsAnaesthetist}, {"default_consumables", std::move(package)},
                {"active", true}});
}

// The hernia repair's package priced, the two procedures and theatres, the
// theatre's role and its staff.
void theatreCatalogue(World& world, Rng& rng) {
  world.portal("catalog.service_upserted", "service", "SVC-HERNIA",
               {{"service_id", "SVC-HERNIA"}, {"code", "C-HERNIA"}, {"name", "Hernia repair package"},
                {"department", "theatre"}, {"module", "theatre"}, {"pay_before_service", false}, {"active", true}});
  for (const char* schedule : {"TS-SELF", "TS-HMO"}) {
    world.portal("catalog.tariff_published", "tariff", std::string(schedule) + ":SVC-HERNIA",
                 {{"schedule_id", schedule}, {"service_id", "SVC-HERNIA"}, {"price_kobo", rng.between(4, 9) * 1000000},
                  {"effective_from", "2026-02-01"}});
  }
  procedure(world, kProcedures[0], "Hernia repair", "SVC-HERNIA", true,
            Json::array({{{"drug_id", kTheatreDrugs[0]}, {"quantity", 2}}}));
  procedure(world, kProcedures[1], "Lipoma excision", nullptr, false);
  world.portal("catalog.store_upserted", "catalog", kTheatreStore,
               {{"store_id", kTheatreStore}, {"name", "Theatre store"}, {"kind", "theatre"}, {"active", true}});
  world.portal("catalog.theatre_upserted", "catalog", kTheatres[0],
               {{"theatre_id", kTheatres[0]}, {"name", "Main theatre"}, {"kind", "theatre"}, {"store_id", kTheatreStore},
                {"active", true}});
  // Fixed prices: the catalogue's draws of the seeds stay as they were.
  for (const auto& [drug, service, price] :
       {std::tuple{kTheatreDrugs[0], "SVC-SUTURE", 150000}, std::tuple{kTheatreDrugs[1], "SVC-GAUZE", 20000},
        std::tuple{kTheatreDrugs[2], "SVC-MESH", 0}}) {
    world.portal("catalog.service_upserted", "service", service,
                 {{"service_id", service}, {"code", service}, {"name", drug.substr(5)}, {"department", "theatre"},
                  {"module", "theatre"}, {"pay_before_service", false}, {"active", true}});
    for (const char* schedule : {"TS-SELF", "TS-HMO"}) {
      if (price == 0 || (drug == kTheatreDrugs[1] && std::string(schedule) == "TS-HMO")) continue;
      world.portal("catalog.tariff_published", "tariff", std::string(schedule) + ":" + service,
                   {{"schedule_id", schedule}, {"service_id", service}, {"price_kobo", price},
                    {"effective_from", "2026-01-01"}});
    }
    world.portal("catalog.drug_upserted", "catalog", drug,
                 {{"drug_id", drug}, {"service_id", service}, {"generic_name", drug.substr(5)}, {"strength", nullptr},
                  {"form", "consumable"}, {"unit", "piece"}, {"controlled", false}});
  }
  world.portal("catalog.theatre_upserted", "catalog", kTheatres[1],
               {{"theatre_id", kTheatres[1]}, {"name", "Minor theatre"}, {"kind", "treatment_room"}, {"active", true}});
  world.portal("role.upserted", "role", "ROLE-THEATRE",
               {{"role_id", "ROLE-THEATRE"}, {"name", "Theatre"}, {"permissions", Json::array({"theatre.*"})},
                {"is_system", false}});
  for (const std::string& id : {std::string("USR-SURG-1"), std::string("USR-SCRUB-1"), std::string("USR-ANA-1")}) {
    world.portal("staff.user_upserted", "staff", id,
                 {{"user_id", id}, {"name", "Theatre " + id.substr(4)}, {"email", id + "@sim.example"},
                  {"status", "active"}, {"facility_ids", Json::array({kFacility})},
                  {"role_ids", Json::array({"ROLE-THEATRE"})}});
  }
}

// The minor theatre closed or opened again.
void theatreChanged(World& world, Rng& rng) {
  world.portal("catalog.theatre_upserted", "catalog", kTheatres[1],
               {{"theatre_id", kTheatres[1]}, {"name", "Minor theatre"}, {"kind", "treatment_room"},
                {"active", rng.percent(70)}});
}

}  // namespace

std::vector<EventSource> theatreSources() {
  const CapabilitySet theatre = {Capability::theatre};
  return {
      {"operation booked", 5, theatre, bookOperation},
      {"operation moved", 2, theatre, moveOperation},
      {"operation cancelled", 2, theatre, cancelOperation},
      {"operation started", 2, theatre, startOperation},
      // Of no weight: each writes now and then from a stream of its own, so
      // that the seeds' other histories stay as they were.
      {"theatre store stocked", 0, {Capability::pharmacy}, stockTheatreStore},
      {"checklist recorded", 0, theatre, recordChecklist},
      {"anaesthesia recorded", 0, theatre, recordAnaesthesia},
      {"consumables used", 0, theatre, useConsumables},
      {"operation noted", 0, theatre, noteOperation},
      {"recovery recorded", 0, theatre, recordRecovery},
  };
}

std::vector<PortalSource> theatrePortalSources() {
  return {{"theatre catalogue", 0, [](World&, Rng&) {}, theatreCatalogue}, {"theatre changed", 1, theatreChanged}};
}

}  // namespace morvanta::sim
