// The registers: the portal now and then names the notifiable conditions,
// the officer and the surveillance staff (never before the devices are
// installed, so that the seeds' earlier histories stay as they were);
// devices notify or set aside the IDSR tasks they list, so that two devices
// apart may notify one task, and mark returns submitted. Some writes are refused (a member not on the device yet, a
// doctor without the key, a method or reason not known, a day to come).
// Deliveries are made by hand, as the labour ward would record them; devices
// notify births and record their certificates, and certify the deaths they
// list, so that two devices apart may certify one death.
#include <chrono>
#include <string>
#include <vector>

#include "sim_sources.h"

namespace morvanta::sim {
namespace {

// Only the first two are written by idsrSetUp, with the role that carries the register
// permissions. The others stay in the draw so that some writes come from members this file gives
// no role. All writes here are signed from this list except handDelivery's, which names its actor
// itself.
const std::vector<std::string> kIdsrStaff = {"USR-DSNO-1", "USR-DSNO-2", "USR-DSNO-NEW", "USR-DOC-1"};
const std::vector<std::string> kIdsrMethods = {"phone", "form", "sms", "email", "dhis2", "pigeon"};
const std::vector<std::string> kIdsrReasons = {"diagnosis_revised", "already_notified", "other", "unknown"};

Actor idsrActor(Rng& rng) { return Actor{rng.pick(kIdsrStaff), "Staff"}; }

// The caller builds the text before the draw is made, so any number drawn for it is used up even
// when the result is nullopt. In deathCertify the certificate number moves the stream on whether
// or not it is kept.
std::optional<std::string> idsrMaybe(Rng& rng, int percent, const std::string& text) {
  return rng.percent(percent) ? std::optional<std::string>(text) : std::nullopt;
}

bool idsrNotify(World& world, SimDevice& device, Rng& rng) {
  // The source has no weight, so this gate alone sets its pace, at about one call in four. It
  // comes before the task list is read, so a skipped call costs one draw and no query.
  if (!rng.percent(25)) return false;
  const std::vector<IdsrTask> tasks = device.registers().idsrTasks();
  if (tasks.empty()) return false;
  // The reference points into tasks, which must stay unchanged until attempt has run the lambda.
  const IdsrTask& task = tasks[rng.below(tasks.size())];
  // The day comes from the device itself, because it is this device that judges whether a date is
  // still to come.
  const std::string today = device.registers().localToday();
  return attempt(world, [&] {
    return device.registers().notifyCase(task, idsrActor(rng), rng.pick(kIdsrMethods),
                                         idsrMaybe(rng, 40, "Seen at GOPD"), idsrMaybe(rng, 50, "LGA DSNO"),
                                         rng.percent(50) ? std::optional(today) : std::nullopt);
  });
}

// Draws from the same list as idsrNotify but less often, so most listed tasks that get an answer
// are notified rather than set aside.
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
    // The period and the date go wrong independently, about one time in twenty each, so roughly
    // 90% of calls (0.95 x 0.95) carry both as they should be. The reference keeps the calendar
    // line's period even when another period is submitted.
    return device.registers().submit(line.report, rng.percent(95) ? line.period : "2026-9", idsrActor(rng),
                                     idsrMaybe(rng, 70, "REF-" + line.period), rng.percent(95) ? today : "2099-01-01");
  });
}

// --- Births and deaths ---

const std::vector<std::string> kBabyOutcomes = {"live", "live", "live", "", "fresh_stillbirth", "early_neonatal_death"};
const std::vector<std::string> kDeathPlaceKeys = {"ward", "emergency", "labour_ward", "dead_on_arrival", "other",
                                                  "home"};
// One code is padded and in lower case. Codes go to certifyDeath just as they stand here, so any
// tidying is left to the register.
const std::vector<std::string> kCauseCodes = {"A41.9", " j18.9 ", "B54", "P21", "J1"};

// Appends the event directly instead of calling a service, so the payload built here has to have
// the shape that the registers read. These deliveries give birthNotify babies to work on.
bool handDelivery(World& world, SimDevice& device, Rng& rng) {
  if (!rng.percent(20)) return false;
  const std::vector<std::string> patients = registeredPatients(device);
  if (patients.empty()) return false;
  Json babies = Json::array();
  // The number of babies is drawn once, in the loop's initialiser. Drawing it in the condition
  // would change the limit on each pass and use up more of the stream.
  for (std::int64_t i = 0, n = rng.between(1, 2); i < n; ++i) {
    Json baby = {{"sex", rng.percent(50) ? "female" : "male"}};
    // A baby left without a patient id is still delivered, but birthNotify passes over it.
    if (rng.percent(85)) baby["baby_patient_id"] = rng.pick(patients);
    if (rng.percent(80)) baby["weight_g"] = rng.between(900, 4500);
    // An empty pick leaves the key out altogether instead of writing a blank outcome.
    if (const std::string& outcome = rng.pick(kBabyOutcomes); !outcome.empty()) baby["outcome"] = outcome;
    babies.push_back(std::move(baby));
  }
  // The device's id is part of the delivery id, so two devices apart that draw the same number
  // still write different deliveries. The pregnancy id is built from it, which gives each delivery
  // a pregnancy of its own.
  const std::string id = "DL-" + device.id() + "-" + std::to_string(rng.below(1'000'000'000));
  // Between five minutes and ten hours before the device's corrected time, so a delivery may fall
  // on the previous day.
  const std::string at = formatTime(device.clock().correctedNow() - std::chrono::minutes(rng.between(5, 600)));
  NewEvent e{"maternity.delivered", "pregnancy", "PG-" + id, Json::object(), {}, std::nullopt, std::nullopt,
             std::nullopt};
  // The babies are moved into the payload, so nothing may read them after this.
  e.payload = {{"delivery_id", id}, {"pregnancy_id", "PG-" + id}, {"patient_id", rng.pick(patients)},
               {"delivered_at", at}, {"mode", "svd"}, {"babies", std::move(babies)}};
  return attempt(world, [&] { return device.events().append({e}, Actor{"USR-DOC-1", "Staff"}); });
}

bool birthNotify(World& world, SimDevice& device, Rng& rng) {
  if (!rng.percent(30)) return false;
  std::vector<std::string> babies;
  for (const BirthEntry& b : device.registers().births()) {
    // Babies are notified by patient id, so entries without one are left out. Those already
    // notified stay in the draw, and a baby can gather several notifications.
    if (b.babyPatientId) babies.push_back(*b.babyPatientId);
  }
  if (babies.empty()) return false;
  // Must be read before the write: the new events are found as those after this number, and a
  // later reading would find none.
  const std::int64_t before = device.events().ownMaxSeq();
  return attempt(world, [&] {
    device.registers().notifyBirth(rng.percent(95) ? rng.pick(babies) : "P-UNKNOWN", idsrActor(rng),
                                   idsrMaybe(rng, 60, "Chidi"), idsrMaybe(rng, 50, "Obi Eze"),
                                   idsrMaybe(rng, 40, "Trader"), rng.percent(95) ? "Ngozi Eze" : " ", "mother",
                                   idsrMaybe(rng, 50, "+2348030000001"));
    return ownEventsSince(device, before);  // the notification, and the baby's names when it is named
  });
}

bool birthCertify(World& world, SimDevice& device, Rng& rng) {
  if (!rng.percent(25)) return false;
  // The fixed order matters, as the pick is by position: without it the same seed could choose
  // another notification. Notifications that already have a certificate are not filtered out.
  const std::vector<std::string> notified =
      idsWhere(device, "SELECT notification_id FROM birth_notifications ORDER BY notification_id");
  if (notified.empty()) return false;
  const std::string today = device.registers().localToday();
  return attempt(world, [&] {
    return device.registers().recordBirthCertificate(rng.pick(notified), idsrActor(rng),
                                                     "LAG/" + std::to_string(rng.below(100000)),
                                                     rng.percent(95) ? today : "2099-01-01");
  });
}

bool deathCertify(World& world, SimDevice& device, Rng& rng) {
  if (!rng.percent(30)) return false;
  // Mostly the deaths the device lists, so that two devices apart certify one.
  std::string patientId;
  // Stays empty for a patient drawn from the register and for a listed death that has no
  // admission.
  std::optional<std::string> admissionId;
  const std::vector<DeathEntry> deaths = device.registers().deaths();
  // With no deaths listed the percentage is not drawn at all, and the choice falls to any
  // registered patient, whether or not a death is recorded.
  if (!deaths.empty() && rng.percent(80)) {
    const DeathEntry& line = deaths[rng.below(deaths.size())];
    patientId = line.patientId;
    if (line.admission) admissionId = line.admission->admissionId;
  } else {
    const std::vector<std::string> patients = registeredPatients(device);
    if (patients.empty()) return false;
    patientId = rng.pick(patients);
  }
  // When the first line is "b", no "a" line stands before it, since the only other line that can
  // follow is "ii".
  std::vector<CauseLine> causes = {
      {rng.percent(95) ? "a" : "b", rng.pick(kCauseCodes), "Cause", idsrMaybe(rng, 50, "2 days")}};
  if (rng.percent(40)) causes.push_back({"ii", "E11.9", "Diabetes", std::nullopt});
  // A negative draw puts the death ahead of the device's time: -10 gives ten minutes from now,
  // while 900 gives fifteen hours ago. The time is drawn even for a listed death, whose own diedAt
  // is not used.
  const Instant diedAt = device.clock().correctedNow() - std::chrono::minutes(rng.between(-10, 900));
  return attempt(world, [&] {
    return device.registers().certifyDeath(patientId, idsrActor(rng), admissionId, causes, diedAt, "natural",
                                           rng.pick(kDeathPlaceKeys), rng.percent(90) ? "not_applicable" : "no",
                                           idsrMaybe(rng, 70, "MCCD-" + std::to_string(rng.below(10000))));
  });
}

// --- The portal ---

void idsrSetUp(World& world, Rng& rng) {
  // The ids are the same on each call, so a later call writes new versions of the same list, role
  // and staff. The draws may then switch malaria off, change how the second condition is reported
  // or leave out the officer.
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
  // The role either names its four permissions or holds the wildcard, and a later call may change
  // one for the other.
  world.portal("role.upserted", "role", "ROLE-DSNO",
               {{"role_id", "ROLE-DSNO"},
                {"name", "Surveillance"},
                {"permissions", rng.percent(50) ? Json::array({"registers.idsr.notify", "registers.submit",
                                                               "registers.birth.record", "registers.death.certify"})
                                                : Json::array({"registers.*"})},
                {"is_system", false}});
  // The loop variable is a std::string because the list holds plain character pointers, which have
  // no substr. Dropping the first four characters turns "USR-DSNO-1" into "Member DSNO-1".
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

// This is the only caller of idsrSetUp, so until the first hit, about one call in ten, the portal
// has written none of these conditions or staff.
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
      {"delivery recorded", 0, {Capability::ward}, handDelivery},
      {"birth notified", 0, desks, birthNotify},
      {"birth certificate recorded", 0, desks, birthCertify},
      {"death certified", 0, desks, deathCertify},
  };
}

// Writes the device's births and deaths as one line of text, in the order the registers list them.
// A dash stands for a missing value so that the fields keep their places: a baby notified once and
// not certified ends in "/0 1 -; " when its index is 0. Notifications show only as a count, so
// different ones in equal number read the same.
std::string registersOf(SimDevice& device) {
  std::string out;
  for (const BirthEntry& b : device.registers().births()) {
    out += b.delivery.deliveryId + "/" + std::to_string(b.babyIndex) + " " + std::to_string(b.notifications.size()) +
           " " + (b.certificate ? b.certificate->eventId : "-") + "; ";
  }
  for (const DeathEntry& d : device.registers().deaths()) {
    out += d.patientId + " " + d.diedAt + " " + d.place + " " + (d.admission ? d.admission->admissionId : "-") + " " +
           (d.certificate ? d.certificate->certificateId : "-") + "; ";
  }
  return out;
}

// No set-up function is given, unlike the message templates' source, so the first write waits for
// a draw in idsrChange.
std::vector<PortalSource> registerPortalSources() { return {{"registers", 0, idsrChange}}; }

}  // namespace morvanta::sim
