// What the wards write: admissions into few beds (so that two devices cut
// apart fill one bed twice), moves, discharges and clearances at the
// cashier, ward deposits, the nursing record of doses, notes and fluids, and
// the hub's bed-night pass. Every write goes through the ward service.
#include <string>

#include "clock/clock.h"
#include "sim_sources.h"
#include "wards/ward_vocabulary.h"

namespace morvanta::sim {
namespace {

// Drives random ward work on one device at a time: an action looks for candidates in that device's
// own data, draws a request from the seeded stream and hands it to a service, returning false when
// it had nothing to write. A stay must be discharged before the cashier's clearance can find it,
// while an admission may pick up an order or a deposit made earlier. The portal functions author
// the beds, prices, role and nurses that these actions rely on. World runs that set-up first, then
// chooses among the actions by weight.
const std::vector<std::string> kWards = {"WARD-1", "WARD-2"};
const std::vector<std::string> kNurses = {"USR-NUR-1", "USR-NUR-2"};

// Mostly a nurse; now and then the device itself, or someone from the desk
// whose role allows no ward work.
Actor wardActorFrom(Rng& rng) {
  // The second draw is made only when the first fails, so of 100 actors about 10 are the system, 9
  // come from actorFrom and 81 are ward nurses.
  if (rng.percent(10)) return Actor::system();
  if (rng.percent(10)) return actorFrom(rng);
  return Actor{rng.pick(kNurses), "Nurse"};
}

// Leaves an optional field out of some requests. The text is an ordinary argument, so a draw made
// to build it is spent even when the text is then dropped.
std::optional<std::string> sometimes(Rng& rng, int percent, const std::string& text) {
  if (!rng.percent(percent)) return std::nullopt;
  return text;
}

// Callers pick from this list by a random draw, so the ORDER BY is needed for one seed to choose
// the same stay again.
std::vector<std::string> staysIn(SimDevice& device, const std::string& status) {
  return idsWhere(device,
                  "SELECT admission_id FROM admissions WHERE admitted_at <> '' AND status = ? ORDER BY admission_id",
                  status);
}

// A bed of either ward as the device knows them, free or not.
std::optional<CatalogBed> bedFrom(SimDevice& device, Rng& rng) {
  const std::vector<CatalogBed> beds = device.controlPlane().bedsOf(rng.pick(kWards));
  if (beds.empty()) return std::nullopt;
  return rng.pick(beds);
}

// Patient and bed are drawn independently, and whether the bed is free or the patient already has
// a stay is not looked at here but left to the ward service.
bool admitPatient(World& world, SimDevice& device, Rng& rng) {
  const std::vector<std::string> patients = registeredPatients(device);
  const std::optional<CatalogBed> bed = bedFrom(device, rng);
  if (patients.empty() || !bed) return false;
  AdmitRequest r{.patientId = rng.pick(patients), .wardId = bed->wardId, .bedId = bed->bedId, .reason = "Observation"};
  if (rng.percent(50)) {
    // The loop does not stop at a match, so of two waiting orders for this patient the one listed
    // later is used.
    for (const WaitingAdmission& w : device.wards().waiting()) {
      if (w.order.patientId == r.patientId) r.orderId = w.order.orderId;
    }
  }
  if (rng.percent(60)) {
    const std::vector<AdmissionDeposit> deposits = device.wards().depositsFor(r.patientId);
    if (!deposits.empty()) r.depositId = deposits.front().depositId;
  }
  r.overrideReason = sometimes(rng, 70, "Brought in as an emergency");
  // Taken before the write, because an admission can add more than one event: if the newest own
  // sequence is 41, those from 42 on are handed back.
  const std::int64_t before = device.events().ownMaxSeq();
  return attempt(world, [&] {
    device.wards().admit(wardActorFrom(rng), r);
    return ownEventsSince(device, before);  // the stay's visit and its admission
  });
}

bool orderAdmission(World& world, SimDevice& device, Rng& rng) {
  const std::vector<std::string> visits = openVisits(device);
  if (visits.empty()) return false;
  return attempt(world, [&] {
    return device.clinical()
        .raiseOrder(rng.pick(visits), Actor{"USR-DOC-1", "Doctor"},
                    OrderRequest{"admission", "routine", Json{{"reason", "Severe malaria"}, {"ward", "General"}}})
        .events;
  });
}

// The target may be in the other ward, or be the very bed the stay already has. About one move in
// ten gives a blank reason.
bool moveBed(World& world, SimDevice& device, Rng& rng) {
  const std::vector<std::string> open = staysIn(device, "open");
  const std::optional<CatalogBed> bed = bedFrom(device, rng);
  if (open.empty() || !bed) return false;
  return attempt(world, [&] {
    return device.wards().transfer(rng.pick(open), wardActorFrom(rng), rng.percent(90) ? "Nearer the station" : " ",
                                   bed->bedId, bed->wardId);
  });
}

bool dischargeStay(World& world, SimDevice& device, Rng& rng) {
  const std::vector<std::string> open = staysIn(device, "open");
  if (open.empty()) return false;
  // Referral and cause of death are drawn without regard to the outcome, so a discharge can lack
  // the one its outcome calls for or carry one it has no use for.
  DischargeRequest r{.outcome = rng.pick(dischargeOutcomes()).first,
                     .referredTo = sometimes(rng, 80, "Lagos University Teaching Hospital"),
                     .causeOfDeath = sometimes(rng, 80, "Cerebral malaria")};
  // Of 100 discharges about 30 carry no diagnosis, 49 one with its code and 21 one with the words
  // alone.
  if (rng.percent(70)) r.diagnoses.push_back({sometimes(rng, 70, "B54"), "Malaria"});
  r.treatment = sometimes(rng, 60, "IV artesunate");
  r.followUp = sometimes(rng, 40, "Clinic in two weeks");
  return attempt(world, [&] { return device.wards().discharge(rng.pick(open), wardActorFrom(rng), r); });
}

// At the cashier: the stay's nights charged, then the patient let go.
bool clearStay(World& world, SimDevice& device, Rng& rng) {
  // Read from this device's copy, so a device that has not yet received a discharge cannot clear
  // that stay.
  const std::vector<std::string> discharged = staysIn(device, "discharged");
  if (discharged.empty()) return false;
  return attempt(world, [&] {
    return device.wards().clear(rng.pick(discharged), wardActorFrom(rng), sometimes(rng, 60, "Family will pay"));
  });
}

bool wardDeposit(World& world, SimDevice& device, Rng& rng) {
  const std::vector<std::string> patients = registeredPatients(device);
  if (patients.empty()) return false;
  return attempt(world, [&] {
    // Drawn once because the method and the reference must agree: cash goes without a reference,
    // pos carries one.
    const bool cash = rng.percent(60);
    return device.wards()
        .takeDeposit(rng.pick(patients), Actor{rng.pick(kNurses), "Cashier"}, rng.between(1, 10) * 100000,
                     cash ? "cash" : "pos", cash ? std::nullopt : std::optional<std::string>("POS-9"), rng.pick(kWards))
        .events;
  });
}

bool prescribe(World& world, SimDevice& device, Rng& rng) {
  // The join leaves out a stay whose visit is completed, or has no opening time on this device,
  // even while the admission is still open.
  const std::vector<std::string> visits = idsWhere(
      device, "SELECT a.visit_id FROM admissions a JOIN visits v ON v.visit_id = a.visit_id WHERE a.status = 'open' "
              "AND v.opened_at <> '' AND v.completed_at IS NULL ORDER BY a.visit_id");
  if (visits.empty()) return false;
  static const std::vector<std::string> kFrequencies = {"tds", "q6h", "bd", "stat", "prn"};
  return attempt(world, [&] {
    return device.clinical()
        .raiseOrder(rng.pick(visits), Actor{"USR-DOC-2", "Doctor"},
                    OrderRequest{"prescription", "routine",
                                 Json{{"drug", rng.percent(50) ? "Artesunate" : "Ceftriaxone"},
                                      {"dose", "120 mg"},
                                      {"frequency", rng.pick(kFrequencies)}}})
        .events;
  });
}

// A due time from the stay's chart, or none; given, or not with a reason
// (now and then one that is not a reason).
bool chartDose(World& world, SimDevice& device, Rng& rng) {
  // No status is asked for, so doses are also charted on stays that are no longer open.
  const std::vector<std::string> stays = idsWhere(
      device, "SELECT admission_id FROM admissions WHERE admitted_at <> '' ORDER BY admission_id");
  if (stays.empty()) return false;
  const std::string stay = rng.pick(stays);
  const std::vector<ChartLine> chart = device.wards().drugChart(stay);
  if (chart.empty()) return false;
  const ChartLine& line = rng.pick(chart);
  std::optional<Instant> due;
  if (!line.due.empty() && rng.percent(70)) due = rng.pick(line.due).at;
  static const std::vector<std::string> kReasons = {"refused", "held", "other", "patient_away", "asleep"};
  const bool given = rng.percent(70);
  const std::optional<Instant> at = givenTime(device, rng);
  return attempt(world, [&] {
    // The reason is drawn without regard to `given`, so a dose that was given can carry one and a
    // dose that was not can lack it.
    return device.wards().chartDose(stay, wardActorFrom(rng), due, given, sometimes(rng, 50, "Checked by two nurses"),
                                    line.prescription.prescriptionId, sometimes(rng, 90, rng.pick(kReasons)), at);
  });
}

bool writeNursingNote(World& world, SimDevice& device, Rng& rng) {
  const std::vector<std::string> stays = staysIn(device, rng.percent(80) ? "open" : "discharged");
  if (stays.empty()) return false;
  static const std::vector<std::string> kKinds = {"note", "handover", "care_plan", "Handover"};
  const std::optional<std::string> shift =
      rng.percent(70) ? std::optional<std::string>(rng.pick(nursingShifts()).first) : std::nullopt;
  return attempt(world, [&] {
    return device.wards().writeNote(rng.pick(stays), wardActorFrom(rng), rng.pick(kKinds), shift,
                                    rng.percent(90) ? "Comfortable, observations stable" : "  ");
  });
}

bool recordFluid(World& world, SimDevice& device, Rng& rng) {
  const std::vector<std::string> stays = staysIn(device, "open");
  if (stays.empty()) return false;
  const std::string direction = rng.percent(50) ? "intake" : "output";
  // An intake always gets intake routes, since the fallback is the same list. Half the entries are
  // outputs and one in ten of those draws from the intake list, so about 5 in 100 are mismatched.
  const CodeLabels& routes = fluidRoutes(rng.percent(90) ? direction : "intake");
  const std::optional<Instant> at = givenTime(device, rng);
  return attempt(world, [&] {
    return device.wards().recordFluid(rng.pick(stays), wardActorFrom(rng), direction,
                                      sometimes(rng, 50, "Normal saline"), rng.pick(routes).first,
                                      rng.percent(95) ? rng.between(50, 1500) : 0, at);
  });
}

// The hub's pass, as the host runs it after a sync pass; nothing elsewhere.
bool bedNights(World& world, SimDevice& device, Rng&) {
  // Reporting the events to the world makes World::check look for each of them on the cloud. Only
  // a Refused counts as a pass that did nothing; another exception leaves this function, and
  // World::run records the step as failed. A pass that charges nothing returns false and is
  // counted with the refused writes.
  try {
    const std::vector<EventEnvelope> charged = device.wards().accrue();
    world.appended(charged);
    return !charged.empty();
  } catch (const Refused&) {
    return false;
  }
}

// --- The portal ---

void wardBeds(World& world, Rng& rng, const std::string& wardId, const std::string& name, std::int64_t deposit) {
  Json beds = Json::array();
  for (int b = 1; b <= 3; ++b) {
    const std::string id = wardId + "-B" + std::to_string(b);
    // Beds 1 and 2 are always in use and cost no draw; bed 3, such as WARD-1-B3, is in use about
    // 70 times in 100.
    beds.push_back({{"bed_id", id}, {"label", "Bed " + std::to_string(b)}, {"in_use", b < 3 || rng.percent(70)}});
  }
  world.portal("catalog.ward_upserted", "catalog", wardId,
               {{"ward_id", wardId}, {"code", wardId}, {"name", name}, {"kind", "general"},
                {"bed_service_id", "SVC-BED"}, {"deposit_kobo", deposit}, {"review_hours", 12}, {"active", true},
                {"beds", beds}});
}

// The bed night priced, the two wards of three beds, the ward's role and its nurses.
void wardCatalogue(World& world, Rng& rng) {
  // The order follows the references: the service comes before the tariffs and wards that name it,
  // the role before the nurses who hold it.
  world.portal("catalog.service_upserted", "service", "SVC-BED",
               {{"service_id", "SVC-BED"}, {"code", "C-BED"}, {"name", "Bed night"}, {"department", "wards"},
                {"module", "wards"}, {"pay_before_service", false}, {"active", true}});
  for (const char* schedule : {"TS-SELF", "TS-HMO"}) {
    world.portal("catalog.tariff_published", "tariff", std::string(schedule) + ":SVC-BED",
                 {{"schedule_id", schedule}, {"service_id", "SVC-BED"}, {"price_kobo", rng.between(4, 12) * 50000},
                  {"effective_from", "2026-02-01"}});
  }
  wardBeds(world, rng, kWards[0], "General Ward", 0);
  wardBeds(world, rng, kWards[1], "Children's Ward", 300000);
  world.portal("role.upserted", "role", "ROLE-WARD",
               {{"role_id", "ROLE-WARD"}, {"name", "Ward"}, {"permissions", Json::array({"wards.*"})},
                {"is_system", false}});
  for (const std::string& id : kNurses) {
    // substr(8) drops "USR-NUR-", so USR-NUR-1 is named Nurse 1; ids with a prefix of another
    // length need another number.
    world.portal("staff.user_upserted", "staff", id,
                 {{"user_id", id}, {"name", "Nurse " + id.substr(8)}, {"email", id + "@sim.example"},
                  {"status", "active"}, {"facility_ids", Json::array({kFacility})},
                  {"role_ids", Json::array({"ROLE-WARD"})}});
  }
}

// A ward's beds changed: the third in use or not, its deposit changed.
void wardChanged(World& world, Rng& rng) {
  const std::string wardId = rng.pick(kWards);
  // The event carries the whole ward, so the name has to match the one in wardCatalogue or the
  // ward is renamed. The deposit becomes 0, 100000, 200000 or 300000 kobo.
  wardBeds(world, rng, wardId, wardId == kWards[0] ? "General Ward" : "Children's Ward", rng.between(0, 3) * 100000);
}

}  // namespace

// A device needs at least one of a row's capabilities, so a station with reception alone runs only
// the two cashier rows of this list. The weights share one total with the other sources a device
// can run, so changing one shifts what a given seed produces.
std::vector<EventSource> wardSources() {
  const CapabilitySet ward = {Capability::ward};
  const CapabilitySet cashier = {Capability::reception, Capability::finance};
  return {
      {"admission ordered", 3, {Capability::consulting}, orderAdmission},
      {"patient admitted", 10, ward, admitPatient},
      {"bed move", 5, ward, moveBed},
      {"discharged", 5, ward, dischargeStay},
      {"cleared to leave", 4, cashier, clearStay},
      {"ward deposit", 3, cashier, wardDeposit},
      {"ward prescription", 4, {Capability::consulting}, prescribe},
      {"dose charted", 6, ward, chartDose},
      {"nursing note", 4, ward, writeNursingNote},
      {"fluid recorded", 4, ward, recordFluid},
      {"bed-night pass", 3, ward, bedNights},
  };
}

std::vector<PortalSource> wardPortalSources() {
  // Weight 0 keeps the catalogue out of the weighted draw, but World::step still calls such a
  // source once per append or portal step, and the empty function makes that call harmless. The
  // catalogue itself is authored by the set-up function.
  return {{"ward catalogue", 0, [](World&, Rng&) {}, wardCatalogue}, {"ward changed", 1, wardChanged}};
}

}  // namespace morvanta::sim
