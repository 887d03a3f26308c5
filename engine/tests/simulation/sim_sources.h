#pragma once

// What the generator's sources share: picking what a device holds, and
// running a service's write so that a refusal is no fault of the run.
#include <optional>
#include <string>
#include <vector>

#include "core/errors.h"
#include "sim_world.h"

namespace morvanta::sim {

// The first column of the rows the query picks, `value` bound to its one parameter.
std::vector<std::string> idsWhere(SimDevice& device, const std::string& sql,
                                  const std::optional<std::string>& value = std::nullopt);

// The surname of the children the immunisation clinic registers. They are
// the clinic's own: the other sources never pick them, so that the histories
// of the seeds the tests name stay as they were.
inline constexpr const char* kClinicSurname = "Nwosu";

// Patients registered on this device, merged ones too: the services judge
// them. The clinic's children are left out.
std::vector<std::string> registeredPatients(SimDevice& device);
// The device's own events past `seq`, in order: what a write that gives no
// envelope appended.
std::vector<EventEnvelope> ownEventsSince(SimDevice& device, std::int64_t seq);
// The surname of the women the maternity ward registers, and of their
// babies; like the clinic's children, the other sources never pick them.
inline constexpr const char* kWardSurname = "Olawale";
// Visits opened on this device and not yet ended.
std::vector<std::string> openVisits(SimDevice& device);

// A member of staff at the desk, now and then the device itself.
Actor actorFrom(Rng& rng);
// A time a nurse or surgeon gives for what happened: mostly none (now), else
// a little before now, and now and then one later than now, which is refused.
inline std::optional<Instant> givenTime(SimDevice& device, Rng& rng) {
  if (rng.percent(50)) return std::nullopt;
  const Instant now = device.clock().correctedNow();
  if (rng.percent(10)) return now + std::chrono::minutes(rng.between(1, 30));
  return now - std::chrono::minutes(rng.between(0, 90));
}

inline std::vector<EventEnvelope> asEvents(EventEnvelope e) { return {std::move(e)}; }
inline std::vector<EventEnvelope> asEvents(std::vector<EventEnvelope> events) { return events; }

// Runs one write of a service, which appends one event or several; a
// refusal is no fault of the run.
template <typename Write>
bool attempt(World& world, Write&& write) {
  try {
    world.appended(asEvents(write()));
    return true;
  } catch (const Refused&) {
    return false;
  }
}

// The front desk and the clinical record: registrations, cards, visits and
// queues, appointments, triage, notes and the patient's lists.
std::vector<EventSource> frontDeskSources();
// The portal's side of them: the catalogues they need, and what patients
// and the portal's staff write from outside.
std::vector<PortalSource> frontDeskPortalSources();

// The wards: admissions, moves, discharges, clearances, ward deposits, the
// nursing record and the hub's bed nights; the portal's wards and beds.
std::vector<EventSource> wardSources();
std::vector<PortalSource> wardPortalSources();

// The theatre: bookings with their packages, moves, cancellations and
// starts, checklists, anaesthesia records, consumables from the theatre's
// store (kept stocked by the pharmacy), operation notes and recovery; the
// portal's procedures, theatres, theatre store and supplies, and theatre staff.
std::vector<EventSource> theatreSources();
std::vector<PortalSource> theatrePortalSources();

// Patients' messages: the stations' requests, the cloud's outcomes, its own
// reminders and STOP replies, and the portal's templates. Each writes once
// a step from a stream of its own.
std::vector<EventSource> messageSources();
std::vector<PortalSource> messagePortalSources();

// The aggregate ids of the events of a type the cloud holds, in order.
std::vector<std::string> onCloud(World& world, const std::string& type);

// Incidents: reports (some anonymous) and marks of corrective actions on any
// device; the portal's reviews, root causes, actions, notes and closings.
std::vector<EventSource> incidentSources();
std::vector<PortalSource> incidentPortalSources();

// Remote consultations and the patient portal: the links, marks, answers
// and shares devices add, and the portal's bookings, cancellations, refunds,
// identity checks and requests. None has a weight.
std::vector<EventSource> telemedicineSources();
std::vector<PortalSource> telemedicinePortalSources();
// The hub's settlements of the portal's consultations and payments, as the
// host runs them after a pass (nothing off the hub), and what is wrong with
// them on a device at rest: a paid item of a registered patient without a
// receipt (while a hub holds the role), or with more than one issued that
// could be voided.
bool settlePortal(World& world, SimDevice& device);
void checkSettled(SimDevice& device, bool hubAtRest, std::vector<std::string>& out);
// Feedback and the library: submissions (some anonymous) and read marks on
// any device; the portal's decisions on feedback, publications and
// withdrawals.
std::vector<EventSource> feedbackSources();
std::vector<PortalSource> feedbackPortalSources();
// Equipment: the portal's register and fridge ranges; services, breakdowns
// (each with its incident) and restorations on any device.
std::vector<EventSource> equipmentSources();
std::vector<PortalSource> equipmentPortalSources();
// The finance desk: expenses through their levels to payment on the raising
// device, and the petty-cash imprest; the portal's finance staff and rules.
std::vector<EventSource> financeSources();
std::vector<PortalSource> financePortalSources();
// Leave asked for, decided and withdrawn on any device, and badge scans at
// the points the portal names.
std::vector<EventSource> workforceSources();
std::vector<PortalSource> workforcePortalSources();
// The immunisation clinic: vaccine stock received, issued to sessions and
// taken back on pharmacy devices; doses given and withheld and growth on
// consulting and ward devices; the portal's schedule, vaccines and store.
std::vector<EventSource> immunisationSources();
std::vector<PortalSource> immunisationPortalSources();
// The maternity ward: women registered, booked, seen at antenatal contacts
// and on the partograph, delivered, seen after and closed on consulting and
// ward devices; the portal's packages, maternity row and midwives.
std::vector<EventSource> maternitySources();
std::vector<PortalSource> maternityPortalSources();
// The registers: IDSR cases notified or set aside and returns marked
// submitted on the desks; the portal's conditions, officer and staff.
std::vector<EventSource> registerSources();
std::vector<PortalSource> registerPortalSources();
// The birth and death registers as the device lists them: each line with its
// notifications and the certificate it shows.
std::string registersOf(SimDevice& device);

}  // namespace morvanta::sim
