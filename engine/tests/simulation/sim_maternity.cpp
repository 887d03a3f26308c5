// The maternity ward: the portal prices the antenatal and delivery packages
// and names them in its maternity row, with the midwives' role; consulting
// and ward devices register a few women of their own, book their
// pregnancies, record antenatal contacts and the partograph, deliver them
// (now and then twins, now and then a stillbirth), record postnatal care and
// close the records. Each device works on the first pregnancies it
// holds, so that two devices cut apart deliver and close the same one.
#include <chrono>
#include <string>

#include "clock/clock.h"
#include "registry/registration_form.h"
#include "sim_sources.h"

namespace morvanta::sim {
namespace {

const std::vector<std::string> kMidwives = {"USR-MID-1", "USR-MID-2"};
const std::vector<std::string> kDeliveryModes = {"svd", "assisted_vacuum", "assisted_forceps", "caesarean",
                                                 "breech_vaginal"};
const std::vector<std::string> kStillOutcomes = {"fresh_stillbirth", "macerated_stillbirth", "early_neonatal_death"};

// Mostly a midwife; now and then the device itself, or someone from the
// desk whose role allows no maternity work.
Actor midwifeFrom(Rng& rng) {
  if (rng.percent(10)) return Actor::system();
  if (rng.percent(10)) return actorFrom(rng);
  return Actor{rng.pick(kMidwives), "Midwife"};
}

std::string facilityDayAfter(SimDevice& device, int days) {
  return formatTime(device.clock().correctedNow() + std::chrono::minutes(60) + std::chrono::hours(24 * days))
      .substr(0, 10);
}

using Whole = std::optional<std::int64_t>;
Whole sometimes(Rng& rng, int chance, std::int64_t lo, std::int64_t hi) {
  return rng.percent(chance) ? Whole(rng.between(lo, hi)) : std::nullopt;
}

std::vector<std::string> mothers(SimDevice& device) {
  return idsWhere(device,
                  "SELECT patient_id FROM patients WHERE registered_at <> '' AND surname = ? AND sex = 'female' "
                  "AND other_names NOT LIKE 'Baby %' ORDER BY patient_id",
                  std::string(kWardSurname));
}

// One of the first two, so that devices apart pick the same pregnancy.
std::optional<std::string> oneOfTheFirst(Rng& rng, const std::vector<PregnancyItem>& items) {
  if (items.empty()) return std::nullopt;
  return items[rng.below(std::min<std::size_t>(items.size(), 2))].pregnancy.pregnancyId;
}

bool registerMother(World& world, SimDevice& device, Rng& rng) {
  if (!rng.percent(40) || mothers(device).size() >= 4) return false;
  RegistrationForm form;
  form.surname = kWardSurname;
  form.otherNames = rng.percent(50) ? "Ada Grace" : "Bisi";
  form.dateOfBirth = facilityDayAfter(device, -static_cast<int>(rng.between(17 * 365, 40 * 365)));
  form.sex = "female";
  form.residentialAddress = "3 Awolowo Road, Ikoyi";
  form.phone = "+2348050000" + std::to_string(100 + rng.below(900));
  return attempt(world, [&] { return device.registry().registerPatient(form, Actor::system()).event; });
}

bool bookPregnancy(World& world, SimDevice& device, Rng& rng) {
  if (!rng.percent(50)) return false;
  const std::vector<std::string> women = mothers(device);
  if (women.empty()) return false;
  const std::string woman = rng.pick(women);
  PregnancyBooking b;
  // Now and then a last period after today, which the service refuses.
  b.lmp = facilityDayAfter(device, rng.percent(3) ? 5 : -static_cast<int>(rng.between(40, 260)));
  b.gravida = rng.between(1, 4);
  b.para = rng.between(0, b.gravida - 1);
  b.heightCm = sometimes(rng, 50, 140, 175);
  if (rng.percent(20)) b.risks = {"anaemia"};
  // Now and then the blood group and genotype, which her record takes when it has none.
  if (rng.percent(40)) b.bloodGroup = rng.percent(50) ? "O+" : "A-";
  if (rng.percent(40)) b.genotype = rng.percent(50) ? "AA" : "AS";
  const std::int64_t before = device.events().ownMaxSeq();
  return attempt(world, [&] {
    device.maternity().book(woman, midwifeFrom(rng), b);
    return ownEventsSince(device, before);  // the visit, the charge, the booking and her record's update
  });
}

// Now and then a haemoglobin that does not read, or one reading of the
// pressure alone, which the service refuses.
bool recordContact(World& world, SimDevice& device, Rng& rng) {
  if (!rng.percent(40)) return false;
  const std::optional<std::string> p = oneOfTheFirst(rng, device.maternity().clinic());
  if (!p) return false;
  AntenatalContactForm f;
  f.weightG = sometimes(rng, 80, 50000, 95000);
  f.systolic = sometimes(rng, 70, 95, 170);
  f.diastolic = f.systolic && !rng.percent(5) ? Whole(rng.between(60, 110)) : std::nullopt;
  f.fundalHeightCm = sometimes(rng, 50, 12, 40);
  if (rng.percent(40)) f.haemoglobin = rng.percent(5) ? "11.25" : std::to_string(rng.between(7, 14)) + ".5";
  if (rng.percent(30)) f.risks = {"pre_eclampsia"};
  if (rng.percent(20)) f.nextContactOn = facilityDayAfter(device, static_cast<int>(rng.between(0, 30)));
  return attempt(world, [&] { return device.maternity().recordContact(*p, midwifeFrom(rng), f); });
}

bool recordPartograph(World& world, SimDevice& device, Rng& rng) {
  if (!rng.percent(30)) return false;
  const std::optional<std::string> p = oneOfTheFirst(rng, device.maternity().clinic());
  if (!p) return false;
  PartographExamination x;
  x.cervixCm = rng.percent(5) ? Whole(11) : sometimes(rng, 90, 2, 10);
  // Now and then a fetal heart no baby has, which the service refuses.
  x.fetalHeartRate = rng.percent(3) ? Whole(400) : sometimes(rng, 80, 100, 165);
  x.contractionsPer10 = sometimes(rng, 60, 1, 5);
  x.descentFifths = sometimes(rng, 50, 0, 5);
  x.moulding = sometimes(rng, 30, 0, 3);
  x.temperatureTenths = sometimes(rng, 40, 362, 392);
  if (rng.percent(10)) x.drugs = "Magnesium sulphate 4 g IV";
  if (rng.percent(20)) x.oxytocin = "5 IU";
  return attempt(world, [&] { return device.maternity().recordPartograph(*p, midwifeFrom(rng), x); });
}

// One baby, now and then twins; now and then a stillbirth, or a weight
// below what a baby can weigh, which the service refuses.
bool deliver(World& world, SimDevice& device, Rng& rng) {
  if (!rng.percent(25)) return false;
  const std::optional<std::string> p = oneOfTheFirst(rng, device.maternity().clinic());
  if (!p) return false;
  DeliveryRecord d;
  d.mode = rng.pick(kDeliveryModes);
  const int count = rng.percent(15) ? 2 : 1;
  for (int i = 0; i < count; ++i) {
    Baby b;
    b.sex = rng.percent(50) ? "female" : rng.percent(95) ? "male" : "indeterminate";
    b.weightG = rng.percent(3) ? 150 : rng.between(1800, 4200);
    b.outcome = rng.percent(85) ? "live" : rng.pick(kStillOutcomes);
    b.apgar1 = b.outcome == "live" ? sometimes(rng, 80, 4, 9) : std::nullopt;
    b.apgar5 = b.apgar1 ? Whole(std::min<std::int64_t>(*b.apgar1 + 1, 10)) : std::nullopt;
    d.babies.push_back(b);
  }
  d.bloodLossMl = rng.between(100, 900);
  d.perineum = rng.percent(60) ? "intact" : "first_degree";
  // Mostly recorded as it happens, now and then hours later, and now and
  // then with a time still to come, which is refused.
  const Instant now = device.clock().correctedNow();
  if (rng.percent(40)) d.bornAt = now - std::chrono::minutes(rng.between(5, 600));
  if (rng.percent(3)) d.bornAt = now + std::chrono::minutes(30);
  const std::int64_t before = device.events().ownMaxSeq();
  return attempt(world, [&] {
    device.maternity().deliver(*p, midwifeFrom(rng), d);
    return ownEventsSince(device, before);  // the visit, the charge, the babies and the delivery
  });
}

bool recordPostnatal(World& world, SimDevice& device, Rng& rng) {
  if (!rng.percent(30)) return false;
  const std::optional<std::string> p = oneOfTheFirst(rng, device.maternity().postnatal());
  if (!p) return false;
  PostnatalContactForm f;
  f.systolic = sometimes(rng, 60, 95, 150);
  f.temperatureTenths = sometimes(rng, 50, 360, 385);
  if (rng.percent(40)) f.breastfeeding = "exclusive";
  if (rng.percent(20)) f.nextContactOn = facilityDayAfter(device, static_cast<int>(rng.between(0, 14)));
  return attempt(world, [&] { return device.maternity().recordPostnatal(*p, midwifeFrom(rng), f); });
}

// The oldest record not closed: a delivered one once postnatal care is
// done, an open one as ended early or booked in error; now and then "other"
// without a note, which the service refuses.
bool closePregnancy(World& world, SimDevice& device, Rng& rng) {
  if (!rng.percent(20)) return false;
  const std::vector<std::string> open =
      idsWhere(device,
               "SELECT pregnancy_id FROM pregnancies WHERE booked_at <> '' AND status <> 'closed' ORDER BY pregnancy_id");
  if (open.empty()) return false;
  const std::string id = open.front();
  const std::optional<PregnancyItem> p = device.maternity().pregnancy(id);
  if (!p) return false;
  const bool delivered = p->pregnancy.status == "delivered";
  // An open one booked in error takes its package charge with it.
  const std::string reason = delivered             ? "postnatal_complete"
                             : rng.percent(15)     ? "booked_in_error"
                             : rng.percent(70)     ? "miscarriage"
                                                   : "other";
  const std::optional<std::string> note =
      reason == "other" && rng.percent(80) ? std::optional<std::string>("Moved away") : std::nullopt;
  const std::int64_t before = device.events().ownMaxSeq();
  return attempt(world, [&] {
    device.maternity().close(id, midwifeFrom(rng), reason, note);
    return ownEventsSince(device, before);  // the charge's cancelling, when booked in error, and the closing
  });
}

// --- The portal ---

void maternityRow(World& world, Rng& rng) {
  world.portal("catalog.maternity_services_set", "catalog", "maternity",
               {{"anc_package_service_id", "SVC-MAT-ANC"},
                {"delivery_service_ids",
                 {{"svd", "SVC-MAT-SVD"}, {"assisted", rng.percent(80) ? Json("SVC-MAT-AVD") : Json(nullptr)},
                  {"caesarean", "SVC-MAT-CS"}}},
                {"contact_weeks", Json::array({12, 20, 26, 30, 34, 36, 38, 40})}});
}

// The packages, the assisted one without a tariff; the row naming them; the
// midwives.
void maternityCatalogue(World& world, Rng& rng) {
  for (const auto& [id, name] : {std::pair{"SVC-MAT-ANC", "Antenatal care package"},
                                 std::pair{"SVC-MAT-SVD", "Normal delivery package"},
                                 std::pair{"SVC-MAT-AVD", "Assisted delivery package"},
                                 std::pair{"SVC-MAT-CS", "Caesarean section package"}}) {
    world.portal("catalog.service_upserted", "catalog", id,
                 {{"service_id", id}, {"code", id}, {"name", name}, {"department", "maternity"},
                  {"module", "maternity"}, {"pay_before_service", false}, {"active", true}});
  }
  for (const char* service : {"SVC-MAT-ANC", "SVC-MAT-SVD", "SVC-MAT-CS"}) {
    world.portal("catalog.tariff_published", "tariff", std::string("TS-SELF:") + service,
                 {{"schedule_id", "TS-SELF"}, {"service_id", service}, {"price_kobo", rng.between(20, 200) * 50000},
                  {"effective_from", "2026-01-01"}});
  }
  maternityRow(world, rng);
  world.portal("role.upserted", "role", "ROLE-MID",
               {{"role_id", "ROLE-MID"}, {"name", "Midwife"},
                {"permissions", Json::array({"wards.maternal.record"})}, {"is_system", false}});
  for (const std::string& id : kMidwives) {
    world.portal("staff.user_upserted", "staff", id,
                 {{"user_id", id}, {"name", "Midwife " + id.substr(8)}, {"email", id + "@sim.example"},
                  {"status", "active"}, {"facility_ids", Json::array({kFacility})},
                  {"role_ids", Json::array({"ROLE-MID"})}});
  }
}

// Now and then the row set again, the assisted package in or out.
void maternityRowChanged(World& world, Rng& rng) {
  if (rng.percent(5)) maternityRow(world, rng);
}

}  // namespace

// Of no weight, as the immunisation clinic's.
std::vector<EventSource> maternitySources() {
  const CapabilitySet ward = {Capability::consulting, Capability::ward};
  return {
      {"mother registered", 0, ward, registerMother},
      {"pregnancy booked", 0, ward, bookPregnancy},
      {"antenatal contact", 0, ward, recordContact},
      {"partograph examination", 0, ward, recordPartograph},
      {"baby delivered", 0, ward, deliver},
      {"postnatal contact", 0, ward, recordPostnatal},
      {"pregnancy closed", 0, ward, closePregnancy},
  };
}

std::vector<PortalSource> maternityPortalSources() {
  return {{"maternity catalogue", 0, maternityRowChanged, maternityCatalogue}};
}

}  // namespace morvanta::sim
