// What the theatre writes: bookings of two procedures into two theatres,
// with the hernia repair's package charged on the patient's visit (or a new
// procedure visit), moves, cancellations that take an unpaid package with
// them, and starts. Every write goes through the theatre service; the
// cashiers' payment sources pay some packages.
#include <chrono>
#include <string>

#include "clock/clock.h"
#include "sim_sources.h"

namespace morvanta::sim {
namespace {

const std::vector<std::string> kProcedures = {"PROC-HERNIA", "PROC-LIPOMA"};
const std::vector<std::string> kTheatres = {"TH-MAIN", "TH-MINOR"};
const std::vector<std::string> kTheatreStaff = {"USR-SURG-1", "USR-SCRUB-1"};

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
  return attempt(world, [&] { return device.theatre().start(rng.pick(cases), theatreActorFrom(rng)); });
}

// --- The portal ---

void procedure(World& world, const std::string& id, const std::string& name, const Json& service,
               bool needsAnaesthetist) {
  world.portal("catalog.procedure_upserted", "catalog", id,
               {{"procedure_id", id}, {"code", id}, {"name", name}, {"service_id", service}, {"category", "major"},
                {"needs_anaesthetist", needsAnaesthetist}, {"default_consumables", Json::array()}, {"active", true}});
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
  procedure(world, kProcedures[0], "Hernia repair", "SVC-HERNIA", true);
  procedure(world, kProcedures[1], "Lipoma excision", nullptr, false);
  world.portal("catalog.theatre_upserted", "catalog", kTheatres[0],
               {{"theatre_id", kTheatres[0]}, {"name", "Main theatre"}, {"kind", "theatre"}, {"active", true}});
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
  };
}

std::vector<PortalSource> theatrePortalSources() {
  return {{"theatre catalogue", 0, [](World&, Rng&) {}, theatreCatalogue}, {"theatre changed", 1, theatreChanged}};
}

}  // namespace morvanta::sim
