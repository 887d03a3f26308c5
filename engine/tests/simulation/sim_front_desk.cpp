// What the front desk and the consulting rooms write: patients registered,
// corrected, merged and carded; visits opened, queued, called, sent on and
// ended; appointments booked and worked; triage; and the clinical record.
// Every write goes through the real service, which judges it: with few
// patients and devices cut apart, two desks often act on the same record.
#include <string>

#include "clock/clock.h"
#include "sim_sources.h"

namespace morvanta::sim {
namespace {

// Generates the writes of reception and the consulting rooms, and the portal changes that bear on
// them. A device function usually lists candidate ids from that device's own database, picks one
// through actOnOne and calls the service inside attempt, so a refusal comes back as false. Because
// the lists are local, a device that has not synced may act on a record already changed elsewhere.
// The portal functions find their targets in the cloud's log instead, through onCloud. Two tables
// at the end give the sources their weights, capabilities and first actions; frontDeskCatalogue
// supplies the prices, codes and doctors the services look up.
const std::vector<std::string> kSurnames = {"Okafor", "Bello", "Adeyemi", "Eze", "Musa", "Okafor "};
const std::vector<std::string> kOtherNames = {"Ada", "Chinedu Emeka", "Fatima", "Tunde", "Ngozi Amaka"};
// GOPD holds two of the four places, so its queue gets about half the traffic and two desks meet
// there more often.
const std::vector<std::string> kDepartments = {"GOPD", "GOPD", "PAED", "ANC"};
// These are the codes frontDeskCatalogue publishes. A code added here alone would be one the
// devices have not learned.
const std::vector<std::string> kIcd10 = {"B54", "I10", "J06.9", "E11.9"};
// frontDeskCatalogue sends a staff record for each id in this list and cuts off the first eight
// characters, "USR-DOC-", for the name, so a new id must keep that form.
const std::vector<std::string> kDoctors = {"USR-DOC-1", "USR-DOC-2"};
const std::vector<std::string> kSubstances = {"Penicillin", "Sulfa", "Peanuts"};
const std::vector<std::string> kDrugs = {"Amlodipine", "Metformin", "Paracetamol"};

Actor clerkFrom(Rng& rng) {
  static const std::vector<std::string> kClerks = {"USR-1", "USR-2", "USR-3"};
  return Actor{rng.pick(kClerks), "Records clerk"};
}

Actor doctorFrom(Rng& rng) { return Actor{rng.pick(kDoctors), "Doctor"}; }

// One of `ids` acted on through a service; false when there is none to act
// on or the service refuses.
template <typename Write>
bool actOnOne(World& world, Rng& rng, const std::vector<std::string>& ids, Write&& write) {
  // An empty list returns before any draw is used. The id is picked outside attempt, while the
  // write runs inside it, which is what lets a refusal thrown by the service, or by the write
  // itself, become a plain false.
  if (ids.empty()) return false;
  const std::string id = rng.pick(ids);
  return attempt(world, [&] { return write(id); });
}

std::optional<std::string> pickFrom(Rng& rng, const std::vector<std::string>& ids) {
  if (ids.empty()) return std::nullopt;
  return rng.pick(ids);
}

// A phone as people type it: its leading zero, now and then blanks.
std::string phoneFrom(Rng& rng) {
  // Starting from 1000000 keeps the number at seven digits, which the split into three and four
  // relies on: 2345678 becomes "08032345678" or "0803 234 5678".
  const std::string digits = std::to_string(1000000 + rng.below(9000000));
  return rng.percent(30) ? "0803 " + digits.substr(0, 3) + " " + digits.substr(3) : "0803" + digits;
}

std::vector<std::string> someOf(Rng& rng, const std::vector<std::string>& from) {
  std::vector<std::string> out;
  // One draw per item, in list order, so the result keeps that order, has no repeats unless the
  // list does, and may be empty. From three items, nothing is chosen about one time in three (0.7
  // cubed).
  for (const std::string& item : from) {
    if (rng.percent(30)) out.push_back(item);
  }
  return out;
}

RegistrationForm formFrom(Rng& rng) {
  RegistrationForm form;
  // The pool holds "Okafor" both plain and with a trailing blank, so the same surname can arrive
  // in two spellings.
  form.surname = rng.pick(kSurnames);
  form.otherNames = rng.pick(kOtherNames);
  if (rng.percent(80)) {
    // Years run from 1950 to 1999, months from 01 to 09 and days from 10 to 19, so the text is a
    // real date whatever is drawn. Draws of 7, 3 and 5 give "1957-04-15". The other branch sets an
    // age alone, so a form has a date of birth or an estimate, never both.
    form.dateOfBirth = "19" + std::to_string(50 + rng.below(50)) + "-0" + std::to_string(1 + rng.below(9)) + "-1" +
                       std::to_string(rng.below(10));
  } else {
    form.estimatedAge = rng.between(1, 90);
  }
  form.sex = rng.percent(50) ? "female" : "male";
  form.residentialAddress = rng.percent(50) ? "12 Allen Avenue, Ikeja" : "4 Broad Street, Lagos";
  form.phone = phoneFrom(rng);
  if (rng.percent(30)) form.occupation = "Trader";
  for (const std::string& s : someOf(rng, kSubstances)) form.allergies.push_back(Allergy{s, std::nullopt, "moderate"});
  form.chronicConditions = someOf(rng, {"Hypertension", "Asthma"});
  form.currentMedications = someOf(rng, kDrugs);
  if (rng.percent(40)) form.nextOfKin = NextOfKin{"Emeka Okafor", "Brother", phoneFrom(rng), std::nullopt};
  form.consent.communications = rng.percent(50);
  return form;
}

// --- The registry ---

// A number from the block, a provisional one when the blocks run short, or
// one typed from an old card (this year's, which the blocks may also issue,
// or an old register's).
bool registerPatient(World& world, SimDevice& device, Rng& rng) {
  // The form and the clerk are drawn before the path is chosen, so both ways of registering use
  // the same kind of input.
  const RegistrationForm form = formFrom(rng);
  const Actor actor = clerkFrom(rng);
  if (rng.percent(25)) {
    static const std::vector<std::string> kKinds = {"personal", "personal", "family", "family_member"};
    CardChoice choice{rng.pick(kKinds)};
    if (choice.kind == "family_member") {
      // Only families whose card this device already holds can be joined. With none, pickFrom
      // returns nothing and the choice goes to the service without a family, for it to judge.
      choice.familyId = pickFrom(rng, idsWhere(device,
                                               "SELECT DISTINCT family_id FROM patient_cards WHERE kind = "
                                               "'family' AND family_id IS NOT NULL ORDER BY family_id"));
    }
    return attempt(world, [&] { return device.cards().registerWithCard(form, choice, actor).events; });
  }
  RegistrationExtras extras;
  if (rng.percent(20)) {
    // Just forty numbers are possible in the current series, 10000 to 10039, so a typed number
    // soon meets one already given out, on this device or on one it has not heard from. The old
    // series spans 100 to 999.
    extras.hospitalNumber = rng.percent(50) ? "SIM/26/" + std::to_string(10000 + rng.below(40))
                                            : "OLD/19/" + std::to_string(100 + rng.below(900));
  }
  return attempt(world, [&] { return device.registry().registerPatient(form, actor, extras).event; });
}

bool updatePatient(World& world, SimDevice& device, Rng& rng) {
  // Fields are drawn independently, and a key left out is not part of the change. About one call
  // in nine draws none of them and sends an empty object, which is one way to reach the "Nothing
  // changed" case below.
  Json changes = Json::object();
  if (rng.percent(40)) changes["phone"] = phoneFrom(rng);
  if (rng.percent(30)) changes["occupation"] = rng.percent(50) ? "Teacher" : "  ";
  if (rng.percent(20)) changes["surname"] = rng.pick(kSurnames);
  if (rng.percent(20)) changes["residential_address"] = rng.percent(50) ? "7 Marina, Lagos" : "";
  if (rng.percent(20)) {
    // The null is sent as a value under the key, which is different from leaving next_of_kin out.
    changes["next_of_kin"] = rng.percent(70)
                                 ? Json{{"name", "Ngozi Eze"}, {"relationship", "Sister"}, {"phone", phoneFrom(rng)}}
                                 : Json(nullptr);
  }
  if (rng.percent(20)) {
    // The key is set even when someOf chooses nothing, so an update can carry an empty allergy
    // list.
    Json allergies = Json::array();
    for (const std::string& s : someOf(rng, kSubstances)) allergies.push_back({{"substance", s}, {"severity", "mild"}});
    changes["allergies"] = std::move(allergies);
  }
  if (rng.percent(15)) changes["chronic_conditions"] = someOf(rng, {"Hypertension", "Asthma", "Sickle cell"});
  if (rng.percent(15)) changes["current_medications"] = someOf(rng, kDrugs);
  if (rng.percent(10)) changes["dob_is_estimate"] = rng.percent(50);
  return actOnOne(world, rng, registeredPatients(device), [&](const std::string& patient) {
    std::optional<EventEnvelope> e =
        device.registry().update(patient, changes, clerkFrom(rng), std::optional<std::string>("Corrected at the desk"));
    // The registry answers with no event when the update changes nothing. Since attempt needs an
    // event to record, that answer is turned into a refusal.
    if (!e) throw RegistryRefused("Nothing changed.");
    return *e;
  });
}

bool mergePatients(World& world, SimDevice& device, Rng& rng) {
  const std::vector<std::string> patients = registeredPatients(device);
  // Two patients are needed, but the two picks are independent and can land on the same one. The
  // service then has to judge a merge of a patient into itself; with exactly two patients that is
  // about half the calls.
  if (patients.size() < 2) return false;
  const std::string merged = rng.pick(patients);
  const std::string survivor = rng.pick(patients);
  return attempt(world, [&] { return device.registry().merge(clerkFrom(rng), merged, "Same person", survivor); });
}

bool unmergePatient(World& world, SimDevice& device, Rng& rng) {
  std::vector<std::pair<std::string, std::string>> merged;
  // Undoing a merge needs the pair, so this reads both columns itself where idsWhere would give a
  // single id. Only merges this device has already applied are found.
  Statement s = device.db().prepare(
      "SELECT patient_id, merged_into FROM patients WHERE status = 'merged' "
      "AND registered_at <> '' ORDER BY patient_id");
  while (s.step()) merged.emplace_back(s.text(0), s.optText(1).value_or(""));
  if (merged.empty()) return false;
  const auto& [restored, survivor] = rng.pick(merged);
  // The two names are bound again as references because capturing structured bindings directly in
  // a lambda is not accepted by every compiler.
  return attempt(world,
                 [&, &restored = restored, &survivor = survivor] { return device.registry().unmerge(clerkFrom(rng), "Not the same person", restored, survivor); });
}

bool replaceCard(World& world, SimDevice& device, Rng& rng) {
  // DISTINCT keeps a patient with several card rows from being picked more often than one with a
  // single card.
  return actOnOne(world, rng, idsWhere(device, "SELECT DISTINCT patient_id FROM patient_cards ORDER BY patient_id"),
                  [&](const std::string& patient) { return device.cards().replace(patient, clerkFrom(rng)); });
}

// Declared early because firstPatient calls it, while its body sits with the other visit
// functions.
bool openVisit(World& world, SimDevice& device, Rng& rng);

// The day's first patient at each desk, registered and sent to a queue
// before any device has synced: a provisional number, a provisional ticket.
void firstPatient(World& world, SimDevice& device, Rng& rng) {
  // The order matters: openVisit picks among the patients this device has registered, so on an
  // empty device it finds someone only if the registration went through. Both results are dropped,
  // as a refusal here is allowed.
  registerPatient(world, device, rng);
  openVisit(world, device, rng);
}

// --- Visits and the queue ---

std::vector<std::string> openEntries(SimDevice& device, const std::string& statuses) {
  // The statuses are pasted straight into the IN list, so callers pass quoted SQL literals such as
  // "'waiting', 'called'". This is fit for fixed text in the code only.
  return idsWhere(device,
                  "SELECT entry_id FROM queue_entries WHERE entered_at "
                  "<> '' AND status IN (" +
                      statuses + ") ORDER BY entry_id");
}

bool openVisit(World& world, SimDevice& device, Rng& rng) {
  static const std::vector<std::string> kTypes = {"outpatient", "outpatient", "follow_up", "emergency", "antenatal"};
  static const std::vector<std::string> kPriorities = {"standard", "standard", "urgent", "emergency"};
  // Patients who already have an open visit are not filtered out, so a second opening for the same
  // person reaches the service. One visit in ten asks for no queue place, and the service may
  // return several events, which are recorded together.
  return actOnOne(world, rng, registeredPatients(device), [&](const std::string& patient) {
    return device.visits()
        .open(OpenVisitRequest{.patientId = patient,
                               .departmentCode = rng.pick(kDepartments),
                               .type = rng.pick(kTypes),
                               .priority = rng.pick(kPriorities),
                               .queue = rng.percent(90)},
              clerkFrom(rng))
        .events;
  });
}

bool cancelVisit(World& world, SimDevice& device, Rng& rng) {
  return actOnOne(world, rng, openVisits(device), [&](const std::string& visit) {
    return device.visits().cancel(visit, clerkFrom(rng), "Opened in error");
  });
}

bool completeVisit(World& world, SimDevice& device, Rng& rng) {
  // Repeating "completed" gives it half the places; the other two outcomes share the rest.
  static const std::vector<std::string> kOutcomes = {"completed", "completed", "left", "referred"};
  return actOnOne(world, rng, openVisits(device), [&](const std::string& visit) {
    return device.visits().complete(visit, clerkFrom(rng), rng.pick(kOutcomes));
  });
}

// The next in a department's queue, or a patient called by name.
bool callPatient(World& world, SimDevice& device, Rng& rng) {
  if (rng.percent(60)) {
    const std::string department = rng.pick(kDepartments);
    return attempt(world, [&] {
      std::optional<EventEnvelope> e = device.visits().callNext(department, doctorFrom(rng));
      // An empty queue gives no event, and throwing turns that into a refusal that attempt can
      // handle, as updatePatient does.
      if (!e) throw VisitRefused("Nobody is waiting.");
      return *e;
    });
  }
  // Entries already called are listed too, so a patient can be called a second time.
  return actOnOne(world, rng, openEntries(device, "'waiting', 'called'"), [&](const std::string& entry) {
    return device.visits().call(entry, doctorFrom(rng),
                                rng.percent(50) ? std::optional<std::string>("Room 2") : std::nullopt);
  });
}

bool sendOn(World& world, SimDevice& device, Rng& rng) {
  // Patients already in a room can be sent on as well. The new department is drawn without looking
  // at the present one, so it may be the same.
  return actOnOne(world, rng, openEntries(device, "'waiting', 'called', 'in_room'"), [&](const std::string& entry) {
    return device.visits().sendTo(entry, rng.pick(kDepartments), clerkFrom(rng)).events;
  });
}

bool inRoom(World& world, SimDevice& device, Rng& rng) {
  // A waiting entry may go straight into the room without having been called, so both statuses are
  // offered.
  return actOnOne(world, rng, openEntries(device, "'waiting', 'called'"),
                  [&](const std::string& entry) { return device.visits().inRoom(entry, doctorFrom(rng)); });
}

bool entryDone(World& world, SimDevice& device, Rng& rng) {
  // Waiting entries are left out: an entry is finished only after a call or after entering the
  // room.
  return actOnOne(world, rng, openEntries(device, "'called', 'in_room'"),
                  [&](const std::string& entry) { return device.visits().done(entry, doctorFrom(rng)); });
}

bool leftQueue(World& world, SimDevice& device, Rng& rng) {
  return actOnOne(world, rng, openEntries(device, "'waiting', 'called'"), [&](const std::string& entry) {
    return device.visits().left(entry, clerkFrom(rng), "Could not wait");
  });
}

bool triage(World& world, SimDevice& device, Rng& rng) {
  static const std::vector<TriageCategory> kCategories = {TriageCategory::standard, TriageCategory::urgent,
                                                          TriageCategory::emergency};
  VitalSigns vitals;
  vitals.systolic = rng.between(90, 190);
  vitals.diastolic = rng.between(60, 110);
  // Temperatures are whole tenths of a degree, so 360 to 405 means 36.0 to 40.5. The vitals are
  // drawn before a visit is looked for, so those draws are used even when no visit is open.
  if (rng.percent(60)) vitals.temperatureTenths = rng.between(360, 405);
  if (rng.percent(40)) vitals.pulse = rng.between(50, 140);
  return actOnOne(world, rng, openVisits(device), [&](const std::string& visit) {
    return device.visits().triage(visit, clerkFrom(rng), rng.pick(kCategories),
                                  rng.percent(30) ? std::optional<std::string>("Febrile") : std::nullopt, vitals);
  });
}

// --- Appointments ---

std::vector<std::string> openAppointments(SimDevice& device) {
  // Only scheduled and confirmed appointments count as open. The five functions that work an
  // appointment share this list, so on one device an arrival or a cancellation takes it away from
  // the others.
  return idsWhere(device,
                  "SELECT appointment_id FROM appointments WHERE "
                  "booked_at <> '' AND status IN ('scheduled', "
                  "'confirmed') ORDER BY appointment_id");
}

// Half of them past already, so that a no-show can be marked.
Instant startFrom(World& world, Rng& rng) { return world.now() + std::chrono::minutes(15 * rng.between(-16, 16)); }

bool book(World& world, SimDevice& device, Rng& rng) {
  // startFrom moves in quarter hours, up to 16 either way, so a booking starts between four hours
  // ago and four hours ahead. Nothing here checks the doctor's other bookings, which leaves
  // overlaps to the service.
  return actOnOne(world, rng, registeredPatients(device), [&](const std::string& patient) {
    return device.visits().book(
        BookingRequest{
            .patientId = patient,
            .startsAt = startFrom(world, rng),
            .durationMinutes = rng.percent(80) ? 15 : 30,
            .type = rng.percent(50) ? "Review" : "Antenatal visit",
            .clinicianUserId = rng.percent(50) ? std::optional<std::string>(rng.pick(kDoctors)) : std::nullopt},
        clerkFrom(rng));
  });
}

bool confirmAppointment(World& world, SimDevice& device, Rng& rng) {
  // The list includes appointments already confirmed, so a repeated confirmation is tried as well.
  return actOnOne(world, rng, openAppointments(device),
                  [&](const std::string& a) { return device.visits().confirm(a, clerkFrom(rng)); });
}

bool rescheduleAppointment(World& world, SimDevice& device, Rng& rng) {
  return actOnOne(world, rng, openAppointments(device), [&](const std::string& a) {
    // The new time comes from the same range as a booking, so an appointment may be moved into the
    // past.
    return device.visits().reschedule(a, clerkFrom(rng), "Clinician away", startFrom(world, rng));
  });
}

bool cancelAppointment(World& world, SimDevice& device, Rng& rng) {
  return actOnOne(world, rng, openAppointments(device), [&](const std::string& a) {
    return device.visits().cancelAppointment(a, clerkFrom(rng), "Patient travelled");
  });
}

bool arrive(World& world, SimDevice& device, Rng& rng) {
  return actOnOne(world, rng, openAppointments(device), [&](const std::string& a) {
    // The department is drawn on its own and need not suit the type of appointment.
    return device.visits().arrive(a, clerkFrom(rng), rng.pick(kDepartments)).events;
  });
}

bool noShow(World& world, SimDevice& device, Rng& rng) {
  // Start times are not checked, so appointments still ahead are tried too and the service
  // decides.
  return actOnOne(world, rng, openAppointments(device),
                  [&](const std::string& a) { return device.visits().markNoShow(a, clerkFrom(rng)); });
}

// --- The clinical record ---

std::vector<Diagnosis> diagnosesFrom(Rng& rng) {
  std::vector<Diagnosis> out;
  // Some 15% of lists are empty, and returning here also skips the later draws. Otherwise there
  // are one to three entries, and the second may repeat the first one's code.
  if (rng.percent(15)) return out;
  out.push_back(Diagnosis{rng.pick(kIcd10), "", rng.percent(70)});
  if (rng.percent(30)) out.push_back(Diagnosis{rng.pick(kIcd10), "", false});
  // Now and then a code the device has not learned.
  if (rng.percent(5)) out.push_back(Diagnosis{"Z99.9", "", false});
  return out;
}

NoteSections sectionsFrom(Rng& rng) {
  NoteSections s;
  s.presentingComplaint = rng.percent(80) ? "Fever for three days" : "";
  s.examination = rng.percent(50) ? "Temperature 38.2" : "";
  s.plan = rng.percent(60) ? "Review in a week" : "";
  return s;
}

bool writeNote(World& world, SimDevice& device, Rng& rng) {
  return actOnOne(world, rng, openVisits(device), [&](const std::string& visit) {
    // A note may bring further events with it, so the whole list is passed on for recording.
    return device.clinical()
        .writeNote(visit, doctorFrom(rng), diagnosesFrom(rng), std::nullopt, sectionsFrom(rng), std::nullopt)
        .events;
  });
}

bool amendNote(World& world, SimDevice& device, Rng& rng) {
  return actOnOne(world, rng,
                  idsWhere(device,
                           "SELECT note_id FROM clinical_notes WHERE "
                           "written_at <> '' ORDER BY note_id"),
                  [&](const std::string& note) {
                    // The diagnoses and sections are drawn afresh, without reading the note, so an
                    // amendment need not resemble what it amends. Any doctor may be drawn, not
                    // just the note's writer.
                    return device.clinical().amendNote(note, doctorFrom(rng), diagnosesFrom(rng), std::nullopt,
                                                       "Results came back", sectionsFrom(rng));
                  });
}

bool recordAllergy(World& world, SimDevice& device, Rng& rng) {
  static const std::vector<std::string> kSeverities = {"mild", "moderate", "severe"};
  // With three substances to draw from, the same allergy is often recorded twice for a patient,
  // perhaps with another severity or from two devices.
  return actOnOne(world, rng, registeredPatients(device), [&](const std::string& patient) {
    return device.clinical().recordAllergy(
        patient, doctorFrom(rng),
        AllergyEntry{rng.pick(kSubstances), rng.pick(kSeverities), std::nullopt, std::nullopt});
  });
}

bool resolveAllergy(World& world, SimDevice& device, Rng& rng) {
  // The substance is drawn without reading the patient's allergies, so some calls name one that
  // was never recorded; the service judges those. stopMedication works the same way with drugs.
  return actOnOne(world, rng, registeredPatients(device), [&](const std::string& patient) {
    return device.clinical().resolveAllergy(patient, doctorFrom(rng),
                                            AllergyResolution{rng.pick(kSubstances), "Tolerated a test dose"});
  });
}

bool recordMedication(World& world, SimDevice& device, Rng& rng) {
  return actOnOne(world, rng, registeredPatients(device), [&](const std::string& patient) {
    // Dose and frequency are fixed, so two entries for the same drug differ only in who recorded
    // them and when.
    return device.clinical().recordMedication(
        patient, doctorFrom(rng),
        MedicationEntry{rng.pick(kDrugs), std::optional<std::string>("5 mg"), std::optional<std::string>("daily")});
  });
}

bool stopMedication(World& world, SimDevice& device, Rng& rng) {
  return actOnOne(world, rng, registeredPatients(device), [&](const std::string& patient) {
    return device.clinical().stopMedication(patient, doctorFrom(rng), MedicationStop{rng.pick(kDrugs), "Side effects"});
  });
}

bool addProblem(World& world, SimDevice& device, Rng& rng) {
  return actOnOne(world, rng, registeredPatients(device), [&](const std::string& patient) {
    return device.clinical().addProblem(patient, doctorFrom(rng), ProblemEntry{rng.pick(kIcd10)});
  });
}

bool resolveProblem(World& world, SimDevice& device, Rng& rng) {
  // Picks the problem itself and not a patient, so the call names one this device still holds as
  // active. Another device may have settled it already.
  return actOnOne(world, rng,
                  idsWhere(device,
                           "SELECT problem_id FROM problems WHERE added_at <> '' "
                           "AND status = 'active' ORDER BY problem_id"),
                  [&](const std::string& problem) {
                    return device.clinical().resolveProblem(problem, doctorFrom(rng), "Settled");
                  });
}

bool recordVitals(World& world, SimDevice& device, Rng& rng) {
  VitalSigns vitals;
  // The two draws are independent, so about one call in ten (20% of 50%) sends no measurement at
  // all. Weight is in grams: 3000 to 95000 is 3 to 95 kg.
  if (rng.percent(80)) vitals.pulse = rng.between(50, 140);
  if (rng.percent(50)) vitals.weightG = rng.between(3000, 95000);
  return actOnOne(world, rng, openVisits(device), [&](const std::string& visit) {
    return device.clinical().recordVitals(visit, doctorFrom(rng), std::nullopt, vitals);
  });
}

// Orders of the kinds that need no catalogue beyond the services.
bool raiseOrder(World& world, SimDevice& device, Rng& rng) {
  static const std::vector<std::string> kKinds = {"imaging", "procedure", "instruction", "follow_up", "referral"};
  const std::string kind = rng.pick(kKinds);
  // Imaging and procedure orders keep this empty object and name a service instead; the other
  // three kinds fill in the detail and name none.
  Json detail = Json::object();
  if (kind == "instruction") detail["instruction"] = "Bed rest";
  if (kind == "follow_up") detail["on"] = "2026-03-20";
  // Replaces the whole object, since a referral needs two keys.
  if (kind == "referral") detail = {{"to", "Lagos University Teaching Hospital"}, {"reason", "Specialist review"}};
  std::optional<std::string> service;
  if (kind == "imaging" || kind == "procedure") service = "SVC-" + std::to_string(1 + rng.below(6));
  return actOnOne(world, rng, openVisits(device), [&](const std::string& visit) {
    return device.clinical()
        .raiseOrder(visit, doctorFrom(rng),
                    OrderRequest{kind, rng.percent(20) ? "urgent" : "routine", detail, std::nullopt, service})
        .events;
  });
}

bool cancelOrder(World& world, SimDevice& device, Rng& rng) {
  // Only orders still in the raised state are offered, so a cancelled order is not picked again
  // once this device has recorded the cancellation.
  return actOnOne(world, rng,
                  idsWhere(device,
                           "SELECT order_id FROM orders WHERE raised_at <> '' AND "
                           "status = 'raised' ORDER BY order_id"),
                  [&](const std::string& order) {
                    return device.clinical().cancelOrder(order, doctorFrom(rng), "Ordered in error");
                  });
}

bool completeConsultation(World& world, SimDevice& device, Rng& rng) {
  // This list has "admitted" where completeVisit has "left". Both functions draw from the same
  // open visits, so a consultation and a desk on different devices can end the same visit in
  // different ways.
  static const std::vector<std::string> kOutcomes = {"completed", "completed", "admitted", "referred"};
  return actOnOne(world, rng, openVisits(device), [&](const std::string& visit) {
    return device.clinical().completeConsultation(visit, doctorFrom(rng), rng.pick(kOutcomes)).events;
  });
}

// --- The portal ---

}  // namespace

// Sits outside the unnamed namespace because the feedback source calls it too; the namespace is
// closed above and opened again below for that reason. It walks the whole log and gives one id per
// matching event, so an id with two such events appears twice.
std::vector<std::string> onCloud(World& world, const std::string& type) {
  std::vector<std::string> out;
  for (const auto& [author, events] : world.cloud().log()) {
    for (const EventEnvelope& e : events) {
      if (e.eventType() == type) out.push_back(e.aggregateId());
    }
  }
  // The log is grouped by author, so sorting makes the list depend on the ids alone and the same
  // draw pick the same record.
  std::sort(out.begin(), out.end());
  return out;
}

namespace {

void servicePriced(World& world, Rng& rng, const std::string& id, const std::string& name, const std::string& module,
                   const std::string& department) {
  // The service is sent before the tariffs that refer to it.
  world.portal("catalog.service_upserted", "service", id,
               {{"service_id", id},
                {"code", "C-" + id},
                {"name", name},
                {"department", department},
                {"module", module},
                {"pay_before_service", false},
                {"active", true}});
  for (const char* schedule : {"TS-SELF", "TS-HMO"}) {
    // Each schedule draws its own price, in steps of 50000 kobo from 200000 to 1000000; a draw of
    // 7 gives 350000 kobo. The tariff's id joins schedule and service, as in "TS-SELF:SVC-CONS",
    // so publishing again under the same pair uses the same id.
    world.portal("catalog.tariff_published", "tariff", std::string(schedule) + ":" + id,
                 {{"schedule_id", schedule},
                  {"service_id", id},
                  {"price_kobo", rng.between(4, 20) * 50000},
                  {"effective_from", "2026-02-01"}});
  }
}

// The consultation and the cards priced, the ICD-10 subset, the doctors.
void frontDeskCatalogue(World& world, Rng& rng) {
  servicePriced(world, rng, "SVC-CONS", "General consultation", "consultation", "GOPD");
  servicePriced(world, rng, "SVC-CARD-P", "Personal card", "registry", "records");
  servicePriced(world, rng, "SVC-CARD-F", "Family card", "registry", "records");
  servicePriced(world, rng, "SVC-CARD-R", "Replacement card", "registry", "records");
  // Sent after the three card services it names, so the fees do not point at services still to
  // come.
  world.portal("catalog.card_fees_set", "catalog", "card_fees",
               {{"personal_service_id", "SVC-CARD-P"},
                {"family_service_id", "SVC-CARD-F"},
                {"replacement_service_id", "SVC-CARD-R"},
                {"family_members_max", 3}});
  // Must cover the codes in kIcd10, which diagnosesFrom and addProblem draw from. Z99.9 is left
  // out on purpose, as diagnosesFrom uses it for the unknown code.
  static const std::vector<std::pair<std::string, std::string>> kCodes = {
      {"B54", "Unspecified malaria"},
      {"I10", "Essential (primary) hypertension"},
      {"J06.9", "Acute upper respiratory infection, unspecified"},
      {"E11.9", "Type 2 diabetes mellitus without complications"}};
  for (const auto& [code, term] : kCodes) {
    world.portal("catalog.icd10_upserted", "catalog", code, {{"code", code}, {"term", term}, {"active", true}});
  }
  for (const std::string& id : kDoctors) {
    world.portal("staff.user_upserted", "staff", id,
                 {{"user_id", id},
                  {"name", "Doctor " + id.substr(8)},
                  {"email", id + "@sim.example"},
                  {"status", "active"},
                  {"facility_ids", Json::array({kFacility})},
                  {"role_ids", Json::array({"ROLE-CLERK"})},
                  {"mdcn_number", "MDCN/" + id.substr(8)}});
  }
}

// The card fees changed in the portal, now and then without a family card.
void cardFees(World& world, Rng& rng) {
  Json fees{{"personal_service_id", "SVC-CARD-P"},
            {"replacement_service_id", "SVC-CARD-R"},
            {"family_members_max", rng.between(1, 4)}};
  // The key is kept with a null where there is no family card. registerPatient goes on asking for
  // family cards meanwhile, so the card service meets requests with no fee behind them.
  fees["family_service_id"] = rng.percent(80) ? Json("SVC-CARD-F") : Json(nullptr);
  world.portal("catalog.card_fees_set", "catalog", "card_fees", fees);
}

// A photograph taken at a kiosk, or removed.
void photo(World& world, Rng& rng) {
  const std::vector<std::string> patients = onCloud(world, "patient.registered");
  if (patients.empty()) return;
  const std::string id = rng.pick(patients);
  Json p{{"patient_id", id}};
  // One hex digit repeated 64 times has the length of a SHA-256 in hex; a draw of 10 gives 64
  // letters a. Only sixteen values exist, so patients may share one. Without the key, the event
  // stands for a removal.
  if (rng.percent(80)) p["photo_blob"] = std::string(64, "0123456789abcdef"[rng.below(16)]);
  world.portal("patient.photo_set", "patient", id, p);
}

void consent(World& world, Rng& rng) {
  const std::vector<std::string> patients = onCloud(world, "patient.registered");
  if (patients.empty()) return;
  const std::string id = rng.pick(patients);
  // Consent to treatment records stays true; only the other two choices vary, so a later event can
  // reverse an earlier one.
  world.portal(
      "patient.consent_recorded", "patient", id,
      {{"patient_id", id},
       {"consent",
        {{"treatment_records", true}, {"communications", rng.percent(50)}, {"claims_sharing", rng.percent(50)}}}});
}

void recall(World& world, Rng& rng) {
  const std::vector<std::string> visits = onCloud(world, "visit.opened");
  if (visits.empty()) return;
  const std::string id = rng.pick(visits);
  std::string patient;
  // onCloud gives only the visit's id, so the log is read again for the opening event that holds
  // the patient. If the payload had no patient_id, the text would stay empty.
  for (const auto& [author, events] : world.cloud().log()) {
    for (const EventEnvelope& e : events) {
      if (e.eventType() == "visit.opened" && e.aggregateId() == id) patient = e.payload().value("patient_id", "");
    }
  }
  // The first ten characters of the formatted time are its date, so a time on 20 March 2026
  // becomes "2026-03-20". The recall falls 1 to 30 days after the world's present time.
  world.portal("visit.recall_set", "visit", id,
               {{"visit_id", id},
                {"patient_id", patient},
                {"recall_on", formatTime(world.now() + std::chrono::hours(24 * rng.between(1, 30))).substr(0, 10)},
                {"reason", "Blood pressure review"}});
}

void cancelledByPatient(World& world, Rng& rng) {
  // Every appointment ever booked is a candidate, including those already cancelled or arrived,
  // because the log is searched for bookings and not for their present state. The patient's
  // cancellation can therefore cross with what a desk has done.
  const std::vector<std::string> appointments = onCloud(world, "appointment.booked");
  if (appointments.empty()) return;
  const std::string id = rng.pick(appointments);
  world.portal("appointment.cancelled_by_patient", "appointment", id, {{"appointment_id", id}, {"reason", "Unwell"}});
}

}  // namespace

std::vector<EventSource> frontDeskSources() {
  // Sources share these two sets where one room does the work; calling a patient and moving one
  // into a room name both capabilities. The extra function on the first entry is the opening
  // action, firstPatient, separate from the weighted one.
  const CapabilitySet desk = {Capability::reception};
  const CapabilitySet consulting = {Capability::consulting};
  return {
      {"patient registered", 8, desk, registerPatient, firstPatient},
      {"patient updated", 3, desk, updatePatient},
      {"patients merged", 1, desk, mergePatients},
      {"merge undone", 1, desk, unmergePatient},
      {"card replaced", 1, desk, replaceCard},
      {"visit opened", 5, desk, openVisit},
      {"visit cancelled", 1, desk, cancelVisit},
      {"visit completed", 1, desk, completeVisit},
      {"patient called", 3, {Capability::reception, Capability::consulting}, callPatient},
      {"sent on", 1, desk, sendOn},
      {"in room", 2, {Capability::reception, Capability::consulting}, inRoom},
      {"entry done", 1, consulting, entryDone},
      {"left the queue", 1, desk, leftQueue},
      {"triaged", 2, desk, triage},
      {"appointment booked", 2, desk, book},
      {"appointment confirmed", 1, desk, confirmAppointment},
      {"appointment rescheduled", 2, desk, rescheduleAppointment},
      {"appointment cancelled", 2, desk, cancelAppointment},
      {"appointment arrived", 1, desk, arrive},
      {"no-show", 1, desk, noShow},
      {"note written", 3, consulting, writeNote},
      {"note amended", 1, consulting, amendNote},
      {"allergy recorded", 1, consulting, recordAllergy},
      {"allergy resolved", 1, consulting, resolveAllergy},
      {"medication recorded", 1, consulting, recordMedication},
      {"medication stopped", 1, consulting, stopMedication},
      {"problem added", 2, consulting, addProblem},
      {"problem resolved", 2, consulting, resolveProblem},
      {"vitals recorded", 1, consulting, recordVitals},
      {"order raised", 2, consulting, raiseOrder},
      {"order cancelled", 2, consulting, cancelOrder},
      {"consultation completed", 2, consulting, completeConsultation},
  };
}

std::vector<PortalSource> frontDeskPortalSources() {
  // The catalogue is sent as a set-up step only. Its regular function is empty, so being called
  // again neither writes an event nor uses a draw.
  return {
      {"front desk catalogue", 0, [](World&, Rng&) {}, frontDeskCatalogue},
      {"card fees", 1, cardFees},
      {"photo", 1, photo},
      {"consent", 1, consent},
      {"recall", 1, recall},
      {"cancelled by patient", 1, cancelledByPatient},
  };
}

}  // namespace morvanta::sim
