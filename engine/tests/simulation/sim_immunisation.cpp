// The immunisation clinic: the portal keeps the schedule (some doses priced,
// one on a service without a tariff, some free), two vaccines and the
// vaccine store; pharmacy devices receive vaccine stock, issue it to the
// day's sessions and take doses back; consulting and ward devices give doses
// from a session's batch or a vial, withhold doses and record growth. Each
// device gives the first dose a patient's card still lacks, so that two
// devices cut apart give the same dose twice.
#include <algorithm>
#include <chrono>
#include <string>

#include "clock/clock.h"
#include "registry/registration_form.h"
#include "sim_sources.h"

namespace morvanta::sim {
namespace {

const std::string kVaccineStore = "ST-VACCINE";
const std::vector<std::string> kVaccineDrugs = {"DRUG-BCG", "DRUG-OPV"};
const std::vector<std::string> kImmunisers = {"USR-IMM-1", "USR-IMM-2"};
const std::vector<std::string> kWithholdReasons = {"unwell", "contraindicated", "refused", "no_stock", "other"};

// Mostly a nurse of the clinic; now and then the device itself, or someone
// from the desk whose role allows no immunisation work.
Actor immuniserFrom(Rng& rng) {
  if (rng.percent(10)) return Actor::system();
  if (rng.percent(10)) return actorFrom(rng);
  return Actor{rng.pick(kImmunisers), "Nurse"};
}

std::string dayAfter(SimDevice& device, int days) {
  return formatTime(device.clock().correctedNow() + std::chrono::minutes(60) + std::chrono::hours(24 * days))
      .substr(0, 10);
}

// A delivery of one vaccine into the store when it runs low there: sessions
// have stock to draw on from the first.
bool receiveVaccines(World& world, SimDevice& device, Rng& rng) {
  if (!rng.percent(50)) return false;
  const std::string drug = rng.pick(kVaccineDrugs);
  std::int64_t held = 0;
  for (const BatchLevel& level : device.pharmacy().batchLevels(drug, kVaccineStore)) held += level.quantity;
  if (held >= 30) return false;
  return attempt(world, [&] {
    return device.pharmacy().receive(
        Actor::system(), kVaccineStore, std::nullopt, std::nullopt, std::nullopt,
        {{drug, "LOT-" + std::to_string(rng.between(100, 999)), dayAfter(device, static_cast<int>(rng.between(1, 200))),
          rng.between(20, 40), 150}});
  });
}

// One or two batches of the store; now and then one batch named twice, or
// more than the store holds, which the service refuses.
bool issueVaccines(World& world, SimDevice& device, Rng& rng) {
  if (!rng.percent(30)) return false;
  std::vector<BatchLevel> levels;
  for (BatchLevel& level : device.pharmacy().batchLevels(std::nullopt, kVaccineStore)) {
    if (level.quantity > 0) levels.push_back(std::move(level));
  }
  if (levels.empty()) return false;
  std::vector<VaccineRequestLine> lines;
  const int count = rng.percent(30) ? 2 : 1;
  for (int i = 0; i < count; ++i) {
    const BatchLevel& level = rng.pick(levels);
    const std::int64_t most = std::min<std::int64_t>(level.quantity, 10);
    lines.push_back({level.batch.batchId, rng.percent(10) ? level.quantity + 1 : rng.between(1, most)});
  }
  return attempt(world, [&] { return device.immunisation().issue(immuniserFrom(rng), lines, kVaccineStore); });
}

// Doses brought back from a session of any day; now and then one more than
// are left, or a line of none beside it.
bool takeVaccinesBack(World& world, SimDevice& device, Rng& rng) {
  if (!rng.percent(20)) return false;
  const std::vector<std::string> issues = idsWhere(device, "SELECT issue_id FROM vaccine_issues ORDER BY issue_id");
  if (issues.empty()) return false;
  const std::optional<VaccineSession> session = device.immunisation().session(rng.pick(issues));
  if (!session || session->batches.empty()) return false;
  const SessionBatch& batch = rng.pick(session->batches);
  const std::int64_t left = batch.left();
  std::vector<VaccineRequestLine> lines = {
      {batch.batchId, rng.percent(15) || left <= 0 ? left + 1 : rng.between(1, left)}};
  if (rng.percent(20)) lines.push_back({batch.batchId, 0});
  return attempt(world, [&] {
    return device.immunisation().takeBack(session->issue.issueId, immuniserFrom(rng), lines,
                                          rng.percent(50) ? std::optional<std::string>("Unused") : std::nullopt);
  });
}

// The clinic's children, whose cards list its doses, oldest id first; the
// desk's patients are adults.
std::vector<std::string> children(SimDevice& device) {
  return idsWhere(device,
                  "SELECT patient_id FROM patients WHERE registered_at <> '' AND surname = ? ORDER BY patient_id",
                  std::string(kClinicSurname));
}

// A few children registered at the clinic's devices, born in the last year.
bool registerChild(World& world, SimDevice& device, Rng& rng) {
  if (!rng.percent(30) || children(device).size() >= 6) return false;
  RegistrationForm form;
  form.surname = kClinicSurname;
  form.otherNames = rng.percent(50) ? "Baby Ada" : "Baby Tunde";
  form.dateOfBirth = dayAfter(device, -static_cast<int>(rng.between(0, 365)));
  form.sex = rng.percent(50) ? "female" : "male";
  form.residentialAddress = "12 Allen Avenue, Ikeja";
  form.phone = "+2348030000" + std::to_string(100 + rng.below(900));
  return attempt(world, [&] { return device.registry().registerPatient(form, Actor::system()).event; });
}

// The first dose the patient's card lacks here, from one of today's batches
// of its drug when there is one, else from a vial; now and then a dose
// already given, or a session's batch of another vaccine.
bool giveDose(World& world, SimDevice& device, Rng& rng) {
  if (!rng.percent(40)) return false;
  const std::vector<std::string> patients = children(device);
  if (patients.empty()) return false;
  // Few children, so that devices apart pick the same one.
  const std::string patient = patients[rng.below(std::min<std::size_t>(patients.size(), 4))];
  const std::optional<ImmunisationCard> card = device.immunisation().cardOf(patient);
  if (!card || card->doses.empty()) return false;
  const ScheduledDose* next = nullptr;
  for (const ScheduledDose& entry : card->doses) {
    if (!entry.dose) {
      next = &entry;
      break;
    }
  }
  if (next == nullptr || rng.percent(5)) next = &rng.pick(card->doses);
  const ScheduleItem& item = *next->item;
  std::optional<std::string> batchId;
  std::optional<std::string> issueId;
  std::optional<std::string> typed;
  const std::vector<BatchToGive> batches =
      device.immunisation().batchesToGive(rng.percent(10) ? std::nullopt : item.drugId);
  if (!batches.empty() && rng.percent(70)) {
    const BatchToGive& chosen = rng.pick(batches);
    batchId = chosen.batch.batchId;
    issueId = chosen.issueId;
  } else if (rng.percent(60)) {
    typed = " VIAL-" + std::to_string(rng.between(1, 99)) + " ";
  }
  return attempt(world, [&] {
    return device.immunisation().give(patient, immuniserFrom(rng), batchId, typed, issueId, item.itemId,
                                      rng.percent(20) ? std::optional<std::string>("Calm") : std::nullopt,
                                      rng.percent(20) ? std::optional<std::string>("Left thigh") : std::nullopt);
  });
}

bool withholdDose(World& world, SimDevice& device, Rng& rng) {
  if (!rng.percent(15)) return false;
  const std::vector<std::string> patients = registeredPatients(device);
  if (patients.empty()) return false;
  const std::string patient = rng.pick(patients);
  const std::vector<ScheduleItem> items = device.immunisation().schedule();
  if (items.empty()) return false;
  const std::string itemId = rng.percent(5) ? std::string("IMM-GONE") : rng.pick(items).itemId;
  const std::string reason = rng.percent(5) ? std::string("tired") : rng.pick(kWithholdReasons);
  return attempt(world, [&] {
    return device.immunisation().withhold(patient, immuniserFrom(rng), itemId,
                                          rng.percent(60) ? std::optional<std::string>("Fever") : std::nullopt, reason);
  });
}

// Now and then a weight out of range, which the service refuses.
bool measureGrowth(World& world, SimDevice& device, Rng& rng) {
  if (!rng.percent(15)) return false;
  const std::vector<std::string> patients = registeredPatients(device);
  if (patients.empty()) return false;
  const std::string patient = rng.pick(patients);
  using Whole = std::optional<std::int64_t>;
  const Whole weight = rng.percent(80) ? Whole(rng.percent(5) ? 299 : rng.between(2500, 20000)) : std::nullopt;
  const Whole length = rng.percent(60) ? Whole(rng.between(450, 1100)) : std::nullopt;
  const Whole muac = rng.percent(40) ? Whole(rng.between(110, 170)) : std::nullopt;
  const Whole head = rng.percent(40) ? Whole(rng.between(330, 500)) : std::nullopt;
  return attempt(world, [&] {
    return device.immunisation().recordGrowth(patient, immuniserFrom(rng), head, length,
                                              rng.percent(50) ? "lying" : "standing", muac,
                                              rng.percent(30) ? std::optional<bool>(rng.percent(10)) : std::nullopt,
                                              weight);
  });
}

// --- The portal ---

Json scheduleItem(const std::string& id, const std::string& code, const std::string& dose, const Json& drug,
                  const Json& service, const std::string& route, int position) {
  return {{"item_id", id},          {"vaccine_code", code},   {"vaccine_name", code + " vaccine"},
          {"dose_label", dose},     {"group", "child"},       {"due_age_days", position * 14},
          {"until_age_days", nullptr}, {"sex", "any"},        {"route", route},
          {"site", nullptr},        {"drug_id", drug},        {"service_id", service},
          {"position", position},   {"active", true}};
}

// The schedule: BCG priced, OPV free, hepatitis B on a service without a
// tariff; now and then the last item set inactive.
void immunisationSchedule(World& world, Rng& rng) {
  world.portal("catalog.immunisation_schedule_set", "catalog", "immunisation_schedule",
               {{"items", Json::array({scheduleItem("IMM-BCG", "BCG", "At birth", "DRUG-BCG", "SVC-IMM", "intradermal", 0),
                                       scheduleItem("IMM-OPV0", "OPV", "Dose 0", "DRUG-OPV", nullptr, "oral", 1),
                                       scheduleItem("IMM-HEPB0", "HEPB", "Dose 0", nullptr, "SVC-IMM-FREE",
                                                    "intramuscular", 2),
                                       [&] {
                                         Json last = scheduleItem("IMM-OPV1", "OPV", "Dose 1", "DRUG-OPV", "SVC-IMM",
                                                                  "oral", 3);
                                         last["active"] = rng.percent(80);
                                         return last;
                                       }()})}});
}

void immunisationCatalogue(World& world, Rng& rng) {
  for (const auto& [id, name] : {std::pair{"SVC-IMM", "Immunisation"}, std::pair{"SVC-IMM-FREE", "Free vaccine"}}) {
    world.portal("catalog.service_upserted", "catalog", id,
                 {{"service_id", id}, {"code", id}, {"name", name}, {"department", "immunisation"},
                  {"module", "immunisation"}, {"pay_before_service", false}, {"active", true}});
  }
  for (const char* schedule : {"TS-SELF", "TS-HMO"}) {
    world.portal("catalog.tariff_published", "tariff", std::string(schedule) + ":SVC-IMM",
                 {{"schedule_id", schedule}, {"service_id", "SVC-IMM"}, {"price_kobo", rng.between(2, 20) * 25000},
                  {"effective_from", "2026-01-01"}});
  }
  world.portal("catalog.store_upserted", "catalog", kVaccineStore,
               {{"store_id", kVaccineStore}, {"name", "Vaccine fridge"}, {"kind", "main"}, {"active", true}});
  for (const std::string& id : kVaccineDrugs) {
    world.portal("catalog.drug_upserted", "catalog", id,
                 {{"drug_id", id}, {"service_id", "SVC-3"}, {"generic_name", id.substr(5) + " vaccine"},
                  {"strength", "1 dose"}, {"form", "vial"}, {"unit", "dose"}, {"controlled", false}});
  }
  immunisationSchedule(world, rng);
  world.portal("role.upserted", "role", "ROLE-IMM",
               {{"role_id", "ROLE-IMM"}, {"name", "Immunisation"},
                {"permissions", Json::array({"immunisation.*"})}, {"is_system", false}});
  for (const std::string& id : kImmunisers) {
    world.portal("staff.user_upserted", "staff", id,
                 {{"user_id", id}, {"name", "Nurse " + id.substr(8)}, {"email", id + "@sim.example"},
                  {"status", "active"}, {"facility_ids", Json::array({kFacility})},
                  {"role_ids", Json::array({"ROLE-IMM"})}});
  }
}

// Now and then the schedule set again.
void scheduleChanged(World& world, Rng& rng) {
  if (rng.percent(5)) immunisationSchedule(world, rng);
}

}  // namespace

// Of no weight: each writes now and then from a stream of its own, so that
// the seeds' other histories stay as they were.
std::vector<EventSource> immunisationSources() {
  const CapabilitySet pharmacy = {Capability::pharmacy};
  const CapabilitySet clinic = {Capability::consulting, Capability::ward};
  return {
      {"vaccine stock received", 0, pharmacy, receiveVaccines},
      {"vaccines issued", 0, pharmacy, issueVaccines},
      {"vaccines taken back", 0, pharmacy, takeVaccinesBack},
      {"child registered", 0, clinic, registerChild},
      {"dose given", 0, clinic, giveDose},
      {"dose withheld", 0, clinic, withholdDose},
      {"growth measured", 0, clinic, measureGrowth},
  };
}

std::vector<PortalSource> immunisationPortalSources() {
  return {{"immunisation catalogue", 0, scheduleChanged, immunisationCatalogue}};
}

}  // namespace morvanta::sim
