// What the simulated facility writes. Each area that projects events adds a
// source here (and the portal sources its catalogues need), so that its
// projector is run against every order and repetition the links produce.
#include <algorithm>
#include <set>
#include <string>
#include <tuple>

#include "clock/clock.h"
#include "core/errors.h"
#include "events/event_rows.h"
#include "sim_sources.h"

namespace morvanta::sim {
namespace {

// The open charges the desk discounts and cancels: the maternity ward's
// packages are its own, so that the seeds' histories stay as they were.
constexpr const char* kOpenDeskCharges =
    "SELECT charge_id FROM charges WHERE status = 'open' AND service_id NOT LIKE 'SVC-MAT-%' ORDER BY charge_id";

// Rng::pick chooses by position, so adding, removing or reordering entries changes what a seed
// replays, here and in the lists below. The part after the fourth character goes into the display
// name: SVC-1 becomes "Service 1".
const std::vector<std::string> kServices = {"SVC-1", "SVC-2", "SVC-3", "SVC-4", "SVC-5", "SVC-6"};
const std::vector<std::string> kModules = {"consulting", "lab", "pharmacy", "radiology", "registry", "wards"};
// scheduleNamed compares against TS-SELF and treats every other id as the HMO schedule, so a third
// schedule added here would be published as an HMO one unless that function changes too.
const std::vector<std::string> kSchedules = {"TS-SELF", "TS-HMO"};
// The first entry is the one role() names "Cashier"; any other is named "Records clerk", so the
// order matters.
const std::vector<std::string> kRoles = {"ROLE-CASHIER", "ROLE-CLERK"};
const std::vector<std::string> kStaff = {"USR-1", "USR-2", "USR-3"};

// The facility's local day, days before the world's now.
std::string localDay(const World& world, int daysBefore) {
  // The hour added is the same offset that settings() publishes as utc_offset_minutes; change both
  // together. With daysBefore 0, an instant of 23:30 on the 10th becomes 00:30 on the 11th, and
  // the first ten characters give the 11th.
  return formatTime(world.now() + std::chrono::minutes(60) - std::chrono::hours(24 * daysBefore)).substr(0, 10);
}

// A member of staff at the desk: cash is taken under a named cashier.
Actor cashierFrom(Rng& rng) { return Actor{rng.pick(kStaff), "Cashier"}; }

// Callers draw the method before the write, because a payment or deposit that is not cash must
// also carry a reference.
std::string methodFrom(Rng& rng) {
  // Repeated entries act as weights: cash has three places of five, so 60 percent, and pos and
  // transfer have 20 percent each.
  static const std::vector<std::string> kMethods = {"cash", "cash", "cash", "pos", "transfer"};
  return rng.pick(kMethods);
}

// A registered patient of this device; none before the first registration arrives.
std::optional<std::string> patientFrom(SimDevice& device, Rng& rng) {
  // Read afresh on each call, so a patient whose registration has just reached this device can be
  // drawn at once.
  const std::vector<std::string> patients = registeredPatients(device);
  // Rng::pick must not be given an empty list: below(0) returns 0 and the first element would be
  // read where there is none. The sources below test their lists for the same reason before they
  // draw.
  if (patients.empty()) return std::nullopt;
  return rng.pick(patients);
}

// A refund, void or draw-down, recorded with the others the device held.
template <typename Write>
bool decide(World& world, SimDevice& device, const std::string& patient, Write&& write) {
  // These are the same three types as in the query below. Keep the two lists in step, or a
  // decision would be recorded against a different set of events than the one it is compared with.
  static const std::set<std::string> kMoney = {"cash.refund_paid", "receipt.voided", "cash.deposit_drawn"};
  // Read before the write is attempted, so that the set holds what the device knew when it decided
  // and not the decision's own events.
  const std::vector<std::string> held = idsWhere(
      device, "SELECT event_id FROM events WHERE event_type IN ('cash.refund_paid', 'receipt.voided', "
              "'cash.deposit_drawn')");
  MoneyDecision decision{patient, {}, {held.begin(), held.end()}};
  // The callback fills decision by reference while attempt runs, so decision has to be declared
  // outside it and may be moved away only afterwards.
  const bool made = attempt(world, [&] {
    // The billing calls passed in as write return different shapes; asEvents brings them to one
    // list. That list may hold events of other types too, so only the ids of the three money types
    // are noted.
    std::vector<EventEnvelope> events = asEvents(write());
    for (const EventEnvelope& e : events) {
      if (kMoney.contains(e.eventType())) decision.eventIds.insert(e.eventId());
    }
    return events;
  });
  // A write that was not made leaves no decision behind. This is the last use of decision, which
  // is why it can be moved.
  if (made) world.decided(std::move(decision));
  return made;
}

// On one of the patient's visits, or on none.
bool raiseCharge(World& world, SimDevice& device, Rng& rng) {
  // Returning false here means there was nothing to work on: no write is attempted. The sources
  // below keep the same convention for an empty list.
  const std::optional<std::string> patient = patientFrom(device, rng);
  if (!patient) return false;
  std::optional<std::string> visit;
  // The 60 percent is an upper bound on charges tied to a visit: a patient with no opened visit on
  // this device still gets the charge, with no visit named.
  if (rng.percent(60)) {
    const std::vector<std::string> visits =
        idsWhere(device, "SELECT visit_id FROM visits WHERE patient_id = ? AND opened_at <> '' ORDER BY visit_id", *patient);
    if (!visits.empty()) visit = rng.pick(visits);
  }
  // The service is drawn without looking at whether it is active or priced on this device, so the
  // portal's catalogue events and the charges can meet in any order.
  return attempt(world, [&] {
    return device.billing()
        .raiseChargeFor(actorFrom(rng), std::nullopt, *patient, rng.pick(kServices), std::nullopt, visit,
                        rng.between(1, 3))
        .events;
  });
}

// The opening amount is 0, 500000, 1000000, 1500000 or 2000000, so a session opened with nothing
// is among the cases. The actor comes from cashierFrom and not actorFrom, which could yield the
// system actor.
bool openSession(World& world, SimDevice& device, Rng& rng) {
  return attempt(world, [&] {
    return std::vector<EventEnvelope>{device.billing().openSession(cashierFrom(rng), rng.between(0, 4) * 500000)};
  });
}

// The amount, 25000 to 1000000 in steps of 25000, is drawn without regard to what the patient
// owes, so that part payments, exact ones and overpayments all occur. An overpayment is what gives
// refund() credit to pay back.
bool takePayment(World& world, SimDevice& device, Rng& rng) {
  const std::optional<std::string> patient = patientFrom(device, rng);
  if (!patient) return false;
  return attempt(world, [&] {
    // Drawn into a variable first because two arguments depend on it: the method itself and the
    // reference, which is left out for cash and filled for pos and transfer.
    const std::string method = methodFrom(rng);
    IssuedReceipt r = device.billing().takePayment(*patient, actorFrom(rng), rng.between(1, 40) * 25000,
                                                   method, method == "cash" ? std::nullopt
                                                                            : std::optional<std::string>("REF-1"));
    return r.events;
  });
}

// Needs no open charge, unlike drawDeposit. The amount runs from 50000 to 1000000 in steps of
// 50000, and the reference follows the same rule as in takePayment.
bool takeDeposit(World& world, SimDevice& device, Rng& rng) {
  const std::optional<std::string> patient = patientFrom(device, rng);
  if (!patient) return false;
  return attempt(world, [&] {
    const std::string method = methodFrom(rng);
    return device.billing()
        .takeDeposit(*patient, actorFrom(rng), rng.between(1, 20) * 50000, method,
                     method == "cash" ? std::nullopt : std::optional<std::string>("REF-2"))
        .events;
  });
}

// Money held on deposit set against the patient's charges: a draw-down on
// one charge, or the wallet paying oldest first.
bool drawDeposit(World& world, SimDevice& device, Rng& rng) {
  const std::optional<std::string> chosen = patientFrom(device, rng);
  if (!chosen) return false;
  // Refers to the string inside chosen, which lives until the function returns, so the lambda can
  // capture it by reference.
  const std::string& patient = *chosen;
  std::vector<Deposit> deposits = device.billing().depositsOf(patient);
  std::vector<std::string> charges =
      idsWhere(device, "SELECT charge_id FROM charges WHERE status = 'open' AND patient_id = ? ORDER BY charge_id", patient);
  // Both lists are needed because the lambda may pick from each. Testing them here also keeps
  // decide from being called when no draw-down is possible.
  if (deposits.empty() || charges.empty()) return false;
  // Goes through decide and not plain attempt, so that the draw-down is recorded together with the
  // refunds, voids and draw-downs already held. Both returns in the lambda must have the same
  // type, since its return type is deduced.
  return decide(world, device, patient, [&] {
    // Either way the amount is 25000 to 500000 and is not cut down to the deposit or the charge,
    // so requests larger than what is left are tried as well.
    if (rng.percent(50)) return device.billing().payFromWallet(patient, actorFrom(rng), std::nullopt, rng.between(1, 20) * 25000);
    return device.billing().drawDeposit(rng.pick(deposits).depositId, actorFrom(rng), rng.between(1, 20) * 25000,
                                        rng.pick(charges));
  });
}

// From the patient's credit, from a deposit, or named to a receipt whose
// credit it pays back.
bool refund(World& world, SimDevice& device, Rng& rng) {
  const std::optional<std::string> chosen = patientFrom(device, rng);
  if (!chosen) return false;
  const std::string& patient = *chosen;
  std::optional<std::string> receipt;
  // Half of the refunds try to name a receipt. When the patient has no issued one the refund goes
  // on without it, so a refund without a receipt is the commoner case.
  if (rng.percent(50)) {
    std::vector<std::string> issued = idsWhere(
        device, "SELECT receipt_id FROM receipts WHERE patient_id = ? AND status = 'issued' AND issued_at <> '' "
                "ORDER BY receipt_id", patient);
    if (!issued.empty()) receipt = rng.pick(issued);
  }
  // Authorised by the one who pays it out, so no second PIN is asked for.
  const Actor actor = actorFrom(rng);
  // The actor is drawn before this call because it is used twice in it, as the one who pays and
  // the one who authorises; two separate draws could name two people. The amount is 25000 to
  // 250000, whatever the patient's balance.
  return decide(world, device, patient, [&] {
    return world.finish(device.billing().refund(patient, actor, rng.between(1, 10) * 25000, actor.userId,
                                                methodFrom(rng), "Overpaid", receipt));
  });
}

// A void takes no account below zero on the device that makes it.
bool voidReceipt(World& world, SimDevice& device, Rng& rng) {
  // Looks at receipts of every patient on the device, so the patient has to be read back from the
  // receipt chosen.
  std::vector<std::string> issued =
      idsWhere(device, "SELECT receipt_id FROM receipts WHERE status = 'issued' AND issued_at <> '' ORDER BY receipt_id");
  if (issued.empty()) return false;
  const std::string receipt = rng.pick(issued);
  const std::string patient = device.billing().requireReceipt(receipt).patientId;
  // Must be read before decide runs; afterwards the account already shows the void, and there
  // would be nothing to compare with.
  const PatientAccount before = device.billing().account(patient);
  const Actor actor = actorFrom(rng);
  // A void that was not made returns here, before the comparison, since the account has no change
  // of its own to judge.
  if (!decide(world, device, patient, [&] {
        return world.finish(device.billing().voidReceipt(receipt, actor, actor.userId, "Entered in error"));
      })) {
    return false;
  }
  const PatientAccount after = device.billing().account(patient);
  // The two balances are checked apart, so that a surplus in one cannot hide a shortfall in the
  // other.
  for (auto [was, is, what] : {std::tuple{before.unallocatedKobo, after.unallocatedKobo, "credit"},
                               std::tuple{before.walletKobo, after.walletKobo, "wallet"}}) {
    // Both conditions are needed. From 10000 to -5000 is reported, and so is -5000 to -8000. An
    // account that was at -5000 and stays there, or rises to -2000, is not, because this void did
    // not take it down.
    if (is < 0 && is < was) {
      world.broken(device.id() + ": voiding " + receipt + " took " + patient + "'s " + what + " from " +
                   std::to_string(was) + " to " + std::to_string(is));
    }
  }
  // True means that the void was made. A broken rule is reported through world.broken and does not
  // change the result.
  return true;
}

// Small ones count at once; large ones wait for the portal.
bool applyDiscount(World& world, SimDevice& device, Rng& rng) {
  // Maternity packages are left out by the shared query, which cancelCharge uses as well, so both
  // draw from the same charges.
  std::vector<std::string> open = idsWhere(device, kOpenDeskCharges);
  if (open.empty()) return false;
  return attempt(world, [&] {
    // Six in ten are 12500 to 100000, the rest 500000 to 2000000. The thresholds that settings()
    // publishes run from 100000 to 1000000, so a change to either set of ranges shifts how many
    // discounts need authorising.
    return device.billing().applyDiscount(rng.pick(open), actorFrom(rng),
                                          rng.percent(60) ? rng.between(1, 8) * 12500 : rng.between(10, 40) * 50000,
                                          "Staff discount");
  });
}

bool lodge(World& world, SimDevice& device, Rng& rng) {
  std::optional<std::string> session;
  // Seven in ten try to name a session. With none open on this device the lodgement still goes
  // ahead without one.
  if (rng.percent(70)) {
    std::vector<CashSession> open = device.billing().openSessions();
    if (!open.empty()) session = rng.pick(open).sessionId;
  }
  return attempt(world, [&] {
    // The amount is 50000 to 1000000 and is not tied to the cash a session holds. The teller
    // number has a thousand values, 0 to 999, so two lodgements can carry the same one.
    return device.billing().lodge(cashierFrom(rng), rng.between(1, 20) * 50000, "First Bank",
                                  std::optional<std::string>("TELLER-" + std::to_string(rng.below(1000))), session);
  });
}

// The cashier counts the drawer: declared as expected, or a little off.
bool closeSession(World& world, SimDevice& device, Rng& rng) {
  std::vector<CashSession> open = device.billing().openSessions();
  if (open.empty()) return false;
  // A reference into the local list, which stays unchanged until the function returns; the lambda
  // below relies on that.
  const CashSession& session = rng.pick(open);
  return attempt(world, [&] {
    // Asked for inside the attempt, directly before the close, so that the declared sum starts
    // from what this device expects at that moment.
    const std::int64_t expected = device.billing().expectedCash(session.sessionId);
    // Seven in ten declare the exact sum. The others are off by -20000 to 20000 in steps of 5000,
    // and as zero is one of the nine steps a few of these match too. The floor keeps the count
    // from going negative: 5000 expected and 15000 short declares 0, not -10000.
    const std::int64_t declared = std::max<std::int64_t>(0, expected + (rng.percent(70) ? 0 : rng.between(-4, 4) * 5000));
    // Closed in the name of the cashier the session belongs to, not a freshly drawn one.
    return device.billing().closeSession(session.sessionId, Actor{session.cashierUserId, "Cashier"}, declared,
                                         std::nullopt);
  });
}

// Shares its query with applyDiscount, so a charge that already carries a discount can be
// cancelled as long as its status is still open.
bool cancelCharge(World& world, SimDevice& device, Rng& rng) {
  std::vector<std::string> open = idsWhere(device, kOpenDeskCharges);
  if (open.empty()) return false;
  return attempt(world, [&] { return device.billing().cancelCharge(rng.pick(open), actorFrom(rng), "Entered in error"); });
}

// --- The laboratory: orders raised on the consultations, specimens, results
// and referrals. Its staff may verify; the desk's may not.

const std::vector<std::string> kLabStaff = {"USR-LAB-1", "USR-LAB-2"};
// The first entry is published as active each time and the second only half of the time, so
// referrals can name a provider that is inactive when they are made.
const std::vector<std::string> kProviders = {"EXT-1", "EXT-2"};

// Fifteen in a hundred act as someone from the desk or as the system, so that the laboratory's
// calls are also tried by actors outside its staff. The other 85 are scientists.
Actor labActorFrom(Rng& rng) {
  if (rng.percent(15)) return actorFrom(rng);
  return Actor{rng.pick(kLabStaff), "Scientist"};
}

// Requests held here in one of the statuses.
std::vector<std::string> requestsIn(SimDevice& device, const std::string& statuses) {
  // The statuses are placed in the SQL as they stand, so callers must pass a quoted,
  // comma-separated list such as 'requested', 'recollect'. The order by id makes a draw depend on
  // which requests match and not on how the rows are stored.
  return idsWhere(device, "SELECT request_id FROM lab_requests WHERE requested_at <> '' AND status IN (" + statuses +
                              ") ORDER BY request_id");
}

bool raiseLabOrder(World& world, SimDevice& device, Rng& rng) {
  // openVisits leaves out antenatal visits and those completed, admitted, referred or cancelled,
  // so orders land on consultations still under way.
  const std::vector<std::string> visits = openVisits(device);
  if (visits.empty()) return false;
  const std::string visit = rng.pick(visits);
  std::optional<std::string> service;
  // One order in five has no service. Any of the six can be drawn, though labCatalogue ties tests
  // to SVC-2 and SVC-3 alone, so orders with and without a matching catalogue test both come up.
  if (rng.percent(80)) service = rng.pick(kServices);
  return attempt(world, [&] {
    return device.clinical()
        .raiseOrder(visit, actorFrom(rng),
                    OrderRequest{"lab", rng.percent(25) ? "urgent" : "routine",
                                 rng.percent(30) ? Json{{"notes", "Malaria RDT"}} : Json::object(), std::nullopt,
                                 service})
        .events;
  });
}

bool cancelLabOrder(World& world, SimDevice& device, Rng& rng) {
  // Only orders still in the raised status are offered, and only laboratory ones;
  // cancelImagingOrder does the same for imaging.
  std::vector<std::string> raised =
      idsWhere(device, "SELECT order_id FROM orders WHERE kind = 'lab' AND status = 'raised' ORDER BY order_id");
  if (raised.empty()) return false;
  return attempt(world, [&] {
    return std::vector<EventEnvelope>{device.clinical().cancelOrder(rng.pick(raised), actorFrom(rng), "Ordered in error")};
  });
}

// One test, or two of the same patient's.
bool collectSpecimen(World& world, SimDevice& device, Rng& rng) {
  // A request marked recollect is taken again alongside new ones, which closes the loop from a
  // rejected specimen back to a new one.
  std::vector<std::string> waiting = requestsIn(device, "'requested', 'recollect'");
  if (waiting.empty()) return false;
  std::vector<std::string> chosen = {rng.pick(waiting)};
  // The second draw is from the same list, so it can repeat the first request or belong to another
  // patient. With a single request waiting it is bound to repeat, and collect is called with the
  // same id twice.
  if (rng.percent(30)) chosen.push_back(rng.pick(waiting));
  // Three empty entries of five leave the kind unsaid in 60 percent of collections. The capital in
  // "Blood" varies the letter case, as labCatalogue does with "serum" and "Serum".
  static const std::vector<std::optional<std::string>> kKinds = {std::nullopt, std::nullopt, std::nullopt, "urine",
                                                                 "Blood"};
  return attempt(world, [&] {
    const CollectedSpecimen s =
        device.lab().collect(chosen, labActorFrom(rng), rng.percent(50) ? std::optional<std::string>("EDTA") : std::nullopt,
                             std::nullopt, rng.percent(50) ? std::optional<std::string>("Emergency") : std::nullopt,
                             rng.pick(kKinds));
    // collect returns the specimen and not its events, so they are read back from the device's
    // store under the new specimen's id.
    return device.events().byAggregate("specimen", s.specimenId);
  });
}

bool rejectSpecimen(World& world, SimDevice& device, Rng& rng) {
  // A specimen already rejected is passed over; what may have been done with its requests since it
  // was collected is not looked at.
  std::vector<std::string> specimens = idsWhere(
      device, "SELECT specimen_id FROM lab_specimens WHERE collected_at <> '' AND rejected_at IS NULL ORDER BY specimen_id");
  if (specimens.empty()) return false;
  static const std::vector<std::string> kReasons = {"haemolysed", "clotted", "other", "leaked"};
  return attempt(world, [&] {
    // reject gives a single event, while attempt works on a list, hence the wrapping here and in
    // the similar sources below.
    return std::vector<EventEnvelope>{
        device.lab().reject(rng.pick(specimens), labActorFrom(rng), std::optional<std::string>("Seen at the bench"),
                            rng.pick(kReasons))};
  });
}

bool startWork(World& world, SimDevice& device, Rng& rng) {
  // Starting work is optional in these histories: enterResult also accepts requests that are still
  // in the collected status.
  std::vector<std::string> collected = requestsIn(device, "'collected'");
  if (collected.empty()) return false;
  return attempt(world, [&] {
    return std::vector<EventEnvelope>{device.lab().startWork(rng.pick(collected), labActorFrom(rng))};
  });
}

// A value by the component's id and by the test's name, so that both a
// catalogue test and a free-text one take it; some of them critical.
std::map<std::string, std::string> labValues(SimDevice& device, const std::string& requestId, Rng& rng) {
  // Chosen around the limits that labCatalogue publishes for potassium: 4.2 and 4.8 lie within 3.5
  // to 5.0, 6.6 is above the critical limit of 6.5, 2.1 is below the range, and "Positive" is no
  // number at all.
  static const std::vector<std::string> kValues = {"4.2", "4.8", "6.6", "2.1", "Positive"};
  const std::string value = rng.pick(kValues);
  // The key must match the component_id in labCatalogue. Both keys carry the same value, so it
  // does not matter which of them the laboratory reads. If the request has no row, the map holds K
  // alone.
  std::map<std::string, std::string> out{{"K", value}};
  if (std::optional<LabRequest> r = device.lab().row(requestId)) out[r->test] = value;
  return out;
}

bool enterResult(World& world, SimDevice& device, Rng& rng) {
  // The resulted status is included so that a result can be entered again before its release, and
  // referred so that one can come back from outside.
  std::vector<std::string> open = requestsIn(device, "'collected', 'in_progress', 'resulted', 'referred'");
  if (open.empty()) return false;
  const std::string id = rng.pick(open);
  // Drawn once, because the source and the provider both hang on it. Half of the outsourced
  // results name a provider, so about one result in ten does.
  const bool outsourced = rng.percent(20);
  return attempt(world, [&] {
    return std::vector<EventEnvelope>{device.lab().enterResult(
        id, labActorFrom(rng), {}, std::nullopt, outsourced ? "outsourced" : "analyser",
        outsourced && rng.percent(50) ? std::optional<std::string>(rng.pick(kProviders)) : std::nullopt,
        labValues(device, id, rng))};
  });
}

// Takes only requests that are resulted at this moment. About 15 in 100 attempts come from the
// desk's actors, whom the laboratory's rules do not let verify.
bool verifyResult(World& world, SimDevice& device, Rng& rng) {
  std::vector<std::string> waiting = requestsIn(device, "'resulted'");
  if (waiting.empty()) return false;
  return attempt(world, [&] { return device.lab().verifyAndRelease(rng.pick(waiting), labActorFrom(rng)); });
}

bool amendResult(World& world, SimDevice& device, Rng& rng) {
  std::vector<std::string> released = requestsIn(device, "'released'");
  if (released.empty()) return false;
  // Chosen outside the lambda because it is needed twice: for the amendment and for labValues,
  // which looks up that request's test name. The new value is drawn afresh and may equal the old
  // one.
  const std::string id = rng.pick(released);
  return attempt(world, [&] {
    return std::vector<EventEnvelope>{device.lab().amend(id, labActorFrom(rng), {}, std::nullopt,
                                                         std::optional<std::string>("Recalibrated"),
                                                         labValues(device, id, rng))};
  });
}

bool acknowledgeCritical(World& world, SimDevice& device, Rng& rng) {
  // The status is not part of the condition, so a critical result can be acknowledged before or
  // after its release.
  std::vector<std::string> critical =
      idsWhere(device, "SELECT request_id FROM lab_requests WHERE requested_at <> '' AND critical = 1 ORDER BY request_id");
  if (critical.empty()) return false;
  return attempt(world, [&] {
    return std::vector<EventEnvelope>{device.lab().acknowledgeCritical(rng.pick(critical), labActorFrom(rng),
                                                                       std::optional<std::string>("Patient called back"))};
  });
}

bool referOut(World& world, SimDevice& device, Rng& rng) {
  // Work already collected or in progress can still be sent out, but not once there is a result.
  std::vector<std::string> open = requestsIn(device, "'requested', 'recollect', 'collected', 'in_progress'");
  if (open.empty()) return false;
  return attempt(world, [&] {
    // Three referrals in ten cost nothing; the others cost 50000 to 1000000 in steps of 50000. The
    // list passed holds a single request.
    return device.lab().referOut({rng.pick(open)}, labActorFrom(rng), rng.percent(30) ? 0 : rng.between(1, 20) * 50000,
                                 std::optional<std::string>("2026-03-10"), rng.pick(kProviders),
                                 std::optional<std::string>("REF-LAB"));
  });
}

// --- Radiology: imaging orders raised on the consultations, bookings,
// studies, reports and referrals. Its staff may release; the desk's may not.

const std::vector<std::string> kRadiologyStaff = {"USR-RAD-1", "USR-RAD-2"};
// These share the external provider events with kProviders, where the id is also the aggregate id.
// The two lists must not overlap, or one area's catalogue would write to the other's provider.
const std::vector<std::string> kCentres = {"EXT-3", "EXT-4"};

// The same mix as labActorFrom: 15 in 100 are desk or system actors, the rest radiologists.
Actor radiologyActorFrom(Rng& rng) {
  if (rng.percent(15)) return actorFrom(rng);
  return Actor{rng.pick(kRadiologyStaff), "Radiologist"};
}

// The counterpart of requestsIn for radiology, with the same demand on callers: the statuses must
// come already quoted and separated by commas.
std::vector<std::string> studiesIn(SimDevice& device, const std::string& statuses) {
  return idsWhere(device, "SELECT request_id FROM radiology_requests WHERE requested_at <> '' AND status IN (" +
                              statuses + ") ORDER BY request_id");
}

// Most without a service of the catalogue: they are free, so that many go
// on to the radiology desk.
bool raiseImagingOrder(World& world, SimDevice& device, Rng& rng) {
  const std::vector<std::string> visits = openVisits(device);
  if (visits.empty()) return false;
  const std::string visit = rng.pick(visits);
  std::optional<std::string> service;
  // The shares are turned round from raiseLabOrder: 30 percent name a service here, against 80
  // percent there.
  if (rng.percent(30)) service = rng.pick(kServices);
  return attempt(world, [&] {
    return device.clinical()
        .raiseOrder(visit, actorFrom(rng),
                    OrderRequest{"imaging", rng.percent(25) ? "urgent" : "routine",
                                 rng.percent(30) ? Json{{"notes", "Chest X-ray"}} : Json::object(), std::nullopt,
                                 service})
        .events;
  });
}

bool cancelImagingOrder(World& world, SimDevice& device, Rng& rng) {
  std::vector<std::string> raised =
      idsWhere(device, "SELECT order_id FROM orders WHERE kind = 'imaging' AND status = 'raised' ORDER BY order_id");
  if (raised.empty()) return false;
  return attempt(world, [&] {
    return std::vector<EventEnvelope>{device.clinical().cancelOrder(rng.pick(raised), actorFrom(rng), "Ordered in error")};
  });
}

bool bookStudy(World& world, SimDevice& device, Rng& rng) {
  // A study that is already scheduled can be drawn again, so that moving a booking is covered as
  // well as making one.
  std::vector<std::string> open = studiesIn(device, "'requested', 'scheduled'");
  if (open.empty()) return false;
  // Counted from the device's own corrected clock and not from the world's, as the device is what
  // the booking is made on. It falls 1 to 48 hours ahead.
  const Instant at = device.clock().correctedNow() + std::chrono::hours(rng.between(1, 48));
  return attempt(world, [&] {
    // Half of the bookings give a room made of one space, a value that is present but blank, which
    // differs from a missing one.
    return std::vector<EventEnvelope>{device.radiology().schedule(
        rng.pick(open), radiologyActorFrom(rng), at, rng.percent(50) ? std::optional<std::string>("Fast") : std::nullopt,
        std::optional<std::string>(rng.percent(50) ? "Room 1" : " "))};
  });
}

bool performStudy(World& world, SimDevice& device, Rng& rng) {
  // A booking is not required first: a study can go straight from requested to performed.
  std::vector<std::string> open = studiesIn(device, "'requested', 'scheduled'");
  if (open.empty()) return false;
  return attempt(world, [&] {
    return std::vector<EventEnvelope>{device.radiology().perform(
        rng.pick(open), radiologyActorFrom(rng), std::optional<std::string>("Two views"), {},
        std::optional<std::string>("DR-1"), rng.percent(50) ? std::optional<std::string>("Emergency") : std::nullopt)};
  });
}

bool enterReport(World& world, SimDevice& device, Rng& rng) {
  // A study already reported can be reported again before release, and a referred one can be
  // reported without having been performed here. The source is drawn apart from that, so
  // "outsourced" does not follow from a referral.
  std::vector<std::string> open = studiesIn(device, "'performed', 'referred', 'reported'");
  if (open.empty()) return false;
  return attempt(world, [&] {
    return std::vector<EventEnvelope>{device.radiology().enterReport(
        rng.pick(open), radiologyActorFrom(rng), {}, rng.percent(30), "Opacity", "Pneumonia",
        rng.percent(20) ? "outsourced" : "manual")};
  });
}

bool releaseReport(World& world, SimDevice& device, Rng& rng) {
  // The only status offered is reported, so a released study comes back through amendReport and
  // not through here.
  std::vector<std::string> waiting = studiesIn(device, "'reported'");
  if (waiting.empty()) return false;
  return attempt(world, [&] {
    return std::vector<EventEnvelope>{device.radiology().release(rng.pick(waiting), radiologyActorFrom(rng))};
  });
}

bool amendReport(World& world, SimDevice& device, Rng& rng) {
  std::vector<std::string> released = studiesIn(device, "'released'");
  if (released.empty()) return false;
  return attempt(world, [&] {
    return std::vector<EventEnvelope>{device.radiology().amend(rng.pick(released), radiologyActorFrom(rng), {},
                                                               rng.percent(50), "Revised", "Revised",
                                                               std::optional<std::string>("Second read"))};
  });
}

// The actor comes from the laboratory's mix. ROLE-LAB holds laboratory.*, and radiologyCatalogue
// grants ROLE-RAD the single laboratory permission for acknowledging critical results.
bool acknowledgeFinding(World& world, SimDevice& device, Rng& rng) {
  std::vector<std::string> critical = idsWhere(
      device, "SELECT request_id FROM radiology_requests WHERE requested_at <> '' AND critical = 1 ORDER BY request_id");
  if (critical.empty()) return false;
  return attempt(world, [&] {
    return std::vector<EventEnvelope>{device.radiology().acknowledgeCritical(
        rng.pick(critical), labActorFrom(rng), std::optional<std::string>("Patient called back"))};
  });
}

bool referStudy(World& world, SimDevice& device, Rng& rng) {
  // Open until a report exists: a performed study can still be sent out for its reading, a
  // reported one cannot.
  std::vector<std::string> open = studiesIn(device, "'requested', 'scheduled', 'performed'");
  if (open.empty()) return false;
  return attempt(world, [&] {
    // Three in ten cost nothing; the others cost 5000 to 100000, a tenth of the laboratory's
    // range. The centre may be the one that is inactive at the time.
    return device.radiology().referOut(rng.pick(open), radiologyActorFrom(rng),
                                       rng.percent(30) ? 0 : rng.between(1, 20) * 5000,
                                       std::optional<std::string>("2026-03-10"), rng.pick(kCentres),
                                       std::optional<std::string>("REF-RAD"));
  });
}

void serviceNamed(World& world, Rng& rng, const std::string& id, bool active) {
  // Drawn once and written to both department and module, so the two agree within an event. A
  // later event for the same service may move it to another module.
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

// One in ten switches the service off, and a later draw of the same service may switch it on
// again. The full catalogue passes true instead, so every service starts active.
void service(World& world, Rng& rng) { serviceNamed(world, rng, rng.pick(kServices), rng.percent(90)); }

void publish(World& world, Rng& rng, const std::string& schedule, const std::string& id, int daysBefore) {
  // The aggregate is schedule and service together, for example TS-SELF:SVC-1, so successive
  // prices for one pair share an aggregate. Prices run from 2500 to 1000000 in steps of 2500.
  world.portal("catalog.tariff_published", "tariff", schedule + ":" + id,
               {{"schedule_id", schedule},
                {"service_id", id},
                {"price_kobo", rng.between(1, 400) * 2500},
                {"effective_from", localDay(world, daysBefore)}});
}

void tariff(World& world, Rng& rng) {
  // These prices take effect today, yesterday or the day before, all later than the seven days
  // back that catalogue() uses. Two draws may give the same pair two prices for the same day.
  publish(world, rng, rng.pick(kSchedules), rng.pick(kServices), static_cast<int>(rng.below(3)));
}

void scheduleNamed(World& world, const std::string& id) {
  // The content depends on the id alone, so publishing a schedule again repeats what was already
  // sent.
  world.portal("catalog.tariff_schedule_upserted", "tariff_schedule", id,
               {{"schedule_id", id},
                {"name", id == "TS-SELF" ? "Self-pay" : "Demo HMO"},
                {"kind", id == "TS-SELF" ? "self_pay" : "hmo"}});
}

void schedule(World& world, Rng& rng) { scheduleNamed(world, rng.pick(kSchedules)); }

// Every service priced on both schedules from a few days back.
void catalogue(World& world, Rng& rng) {
  // Schedules go first and each service goes before its prices, so no price is published ahead of
  // the ids it names. That makes 20 calls to the portal: 2 schedules, 6 services and 12 prices.
  for (const std::string& id : kSchedules) scheduleNamed(world, id);
  for (const std::string& id : kServices) {
    serviceNamed(world, rng, id, true);
    for (const std::string& schedule : kSchedules) publish(world, rng, schedule, id, 7);
  }
}

void settings(World& world, Rng& rng) {
  // The offset is fixed because localDay counts on the same 60 minutes. The discount threshold
  // moves between 100000 and 1000000, so the same discount can fall on either side of it at
  // different times.
  world.portal("facility.settings_changed", "facility", "facility",
               {{"settings",
                 {{"utc_offset_minutes", 60},
                  {"idle_lock_minutes", rng.between(2, 10)},
                  {"discount_authorisation_threshold_kobo", rng.between(1, 10) * 100000}}}});
}

void role(World& world, Rng& rng) {
  const std::string id = rng.pick(kRoles);
  // Both variants keep billing.*, so a new version of the role gives or takes away patients.view
  // and leaves the billing permissions alone.
  world.portal("role.upserted", "role", id,
               {{"role_id", id},
                {"name", id == kRoles[0] ? "Cashier" : "Records clerk"},
                {"permissions", rng.percent(50) ? Json::array({"billing.*"}) : Json::array({"billing.*", "patients.view"})},
                {"is_system", false}});
}

// Each event redraws status and role, so someone can be disabled and later active again, or move
// between the roles, while their writes are still travelling.
void staff(World& world, Rng& rng) {
  const std::string id = rng.pick(kStaff);
  // The phone number ends in 100 to 999: adding 100 keeps the ending at three digits, so every
  // number has the same length.
  world.portal("staff.user_upserted", "staff", id,
               {{"user_id", id},
                {"name", "Member " + id.substr(4)},
                {"email", id + "@sim.example"},
                {"phone", "+2348030000" + std::to_string(100 + rng.below(900))},
                {"status", rng.percent(85) ? "active" : "disabled"},
                {"facility_ids", Json::array({kFacility})},
                {"role_ids", Json::array({rng.pick(kRoles)})}});
}

// Two catalogue tests (one with a critical limit), the outside
// laboratories, and the laboratory's role.
void labCatalogue(World& world, Rng& rng) {
  // The component id K is the key that labValues writes, and the limits here give its values their
  // meaning; change them together.
  world.portal("catalog.lab_test_upserted", "catalog", "LT-1",
               {{"test_id", "LT-1"},
                {"service_id", "SVC-2"},
                {"code", "K"},
                {"name", "Potassium"},
                {"specimen", rng.percent(80) ? "serum" : "Serum"},
                {"components", Json::array({{{"component_id", "K"},
                                             {"name", "Potassium"},
                                             {"result_type", "numeric"},
                                             {"critical_high", "6.5"},
                                             {"ranges", Json::array({{{"low", "3.5"}, {"high", "5.0"}}})}}})},
                {"reviewed", true}});
  // Carries no specimen, components or review mark, so a test with the bare minimum of fields is
  // projected next to the full one above.
  world.portal("catalog.lab_test_upserted", "catalog", "LT-2",
               {{"test_id", "LT-2"}, {"service_id", "SVC-3"}, {"code", "MP"}, {"name", "Malaria parasite"}});
  // The first provider stays active in every publication, so there is at least one to refer to;
  // the second is switched on or off by chance.
  for (const std::string& id : kProviders) {
    world.portal("catalog.external_provider_upserted", "catalog", id,
                 {{"provider_id", id},
                  {"name", "Outside lab " + id.substr(4)},
                  {"services", Json::array({"lab"})},
                  {"active", id == kProviders[0] || rng.percent(50)}});
  }
  world.portal("role.upserted", "role", "ROLE-LAB",
               {{"role_id", "ROLE-LAB"}, {"name", "Laboratory"}, {"permissions", Json::array({"laboratory.*"})},
                {"is_system", false}});
}

// A scientist, now and then without a registration number.
void labStaff(World& world, Rng& rng) {
  const std::string id = rng.pick(kLabStaff);
  // The number in the name is what follows the eighth character: USR-LAB-1 gives "Scientist 1". A
  // new id must keep that prefix length.
  Json p{{"user_id", id},          {"name", "Scientist " + id.substr(8)}, {"email", id + "@sim.example"},
         {"status", "active"},     {"facility_ids", Json::array({kFacility})},
         {"role_ids", Json::array({"ROLE-LAB"})}};
  // When the draw fails the key is left out altogether, not sent empty. A later event for the same
  // person may therefore lack a number that an earlier one had.
  if (rng.percent(80)) p["mdcn_number"] = "MLSCN/" + id.substr(8);
  world.portal("staff.user_upserted", "staff", id, p);
}

// The outside imaging centres and radiology's role.
void radiologyCatalogue(World& world, Rng& rng) {
  // Follows the pattern of labCatalogue, with "imaging" as the service offered, which is what
  // tells these providers from the laboratories.
  for (const std::string& id : kCentres) {
    world.portal("catalog.external_provider_upserted", "catalog", id,
                 {{"provider_id", id},
                  {"name", "Imaging centre " + id.substr(4)},
                  {"services", Json::array({"imaging"})},
                  {"active", id == kCentres[0] || rng.percent(50)}});
  }
  world.portal("role.upserted", "role", "ROLE-RAD",
               {{"role_id", "ROLE-RAD"}, {"name", "Radiology"},
                {"permissions", Json::array({"radiology.*", "laboratory.result.critical_ack"})}, {"is_system", false}});
}

// A radiologist, now and then without a registration number.
void radiologyStaff(World& world, Rng& rng) {
  const std::string id = rng.pick(kRadiologyStaff);
  // USR-RAD-1 has a prefix of the same length as the laboratory's ids, so the same cut yields "1".
  Json p{{"user_id", id},      {"name", "Radiologist " + id.substr(8)}, {"email", id + "@sim.example"},
         {"status", "active"}, {"facility_ids", Json::array({kFacility})}, {"role_ids", Json::array({"ROLE-RAD"})}};
  if (rng.percent(80)) p["mdcn_number"] = "RRBN/" + id.substr(8);
  world.portal("staff.user_upserted", "staff", id, p);
}

// The portal authorises a discount that some device applied, whether it is
// still waiting or was authorised already.
void authoriseDiscount(World& world, Rng& rng) {
  std::vector<std::string> applied;
  // Searches the cloud's log and not a device, so a discount that has not yet been sent up cannot
  // be authorised.
  for (const auto& [author, events] : world.cloud().log()) {
    for (const EventEnvelope& e : events) {
      if (e.eventType() == "billing.discount_applied") applied.push_back(e.aggregateId());
    }
  }
  if (applied.empty()) return;
  // Sorting makes the draw depend on which discounts there are and not on the order the log is
  // walked in.
  std::sort(applied.begin(), applied.end());
  const std::string id = rng.pick(applied);
  // The event is filed under the discount's own id, as the application was, though it comes from
  // another author; drawing the same discount twice sends a second authorisation.
  world.portal("billing.discount_authorised", "discount", id, {{"discount_id", id}, {"authorised_by", rng.pick(kStaff)}});
}

void periodLock(World& world, Rng& rng) {
  // The date lies two to five days back and is drawn anew each time, so a later event can carry an
  // earlier date than the one before it: two days back first, then five.
  world.portal("ledger.period_locked", "ledger", "period",
               {{"locked_through", localDay(world, static_cast<int>(rng.between(2, 5)))}, {"locked_by", "USR-1"}});
}

// The portal's claims over charges the devices raised: submissions,
// remittances, closings and shortfalls billed to the patient, some without
// their own ids. A line may move to another of the few claims.
void claimActivity(World& world, Rng& rng) {
  // Pointers to the logged events, not copies. Each case below finishes its payload before it
  // calls world.portal, so none of them is used after the portal writes.
  std::vector<const EventEnvelope*> raised;
  for (const auto& [author, events] : world.cloud().log()) {
    for (const EventEnvelope& e : events) {
      if (e.eventType() == "billing.charge_raised") raised.push_back(&e);
    }
  }
  if (raised.empty()) return;
  // Three claims at most, CLM-0 to CLM-2, so that submissions, remittances and closings often meet
  // on the same one. Nothing checks that a claim was submitted first.
  const std::string claim = "CLM-" + std::to_string(rng.below(3));
  // The line id comes from the charge alone and not from the claim. A charge submitted under CLM-0
  // and later under CLM-2 is thus the same line in both, which is how a line moves.
  const auto lineOf = [](const EventEnvelope& e) { return "LN-" + e.aggregateId(); };
  // Gives null both for a missing key and for a value that is no string, so the payloads below
  // keep the key in every case.
  const auto text = [](const EventEnvelope& e, const char* key) {
    const Json& p = e.payload();
    return p.contains(key) && p[key].is_string() ? p[key] : Json(nullptr);
  };
  // Four kinds with equal chances; the value 3 falls to the default branch.
  switch (rng.below(4)) {
    case 0: {
      Json lines = Json::array();
      // One to three lines, drawn with repetition, so one claim can list the same charge twice
      // with different amounts.
      for (std::int64_t i = rng.between(1, 3); i > 0; --i) {
        const EventEnvelope& c = *rng.pick(raised);
        lines.push_back({{"line_id", lineOf(c)}, {"charge_id", c.aggregateId()}, {"patient_id", text(c, "patient_id")},
                         {"amount_kobo", rng.between(1, 100) * 5000}});
      }
      Json p = {{"claim_id", claim}, {"claim_number", "N-" + claim}, {"scheme_id", "HMO-SIM"}, {"lines", lines}};
      // Three submissions in ten carry no date, so the projector also meets a claim without one.
      if (rng.percent(70)) p["submitted_on"] = localDay(world, static_cast<int>(rng.below(3)));
      world.portal("claim.submitted", "claim", claim, p);
      break;
    }
    case 1: {
      Json lines = Json::array();
      for (std::int64_t i = rng.between(1, 2); i > 0; --i) {
        // The line is taken from any raised charge, whether or not it was submitted under this
        // claim. The sum paid is 0 to 300000, so a refused line is covered too.
        Json l = {{"line_id", lineOf(*rng.pick(raised))}, {"paid_kobo", rng.between(0, 60) * 5000}};
        // Half of the lines give no reason, and the other half is split evenly between the two
        // codes.
        if (rng.percent(50)) l["reason_code"] = rng.percent(50) ? "PART" : "TARIFF";
        lines.push_back(l);
      }
      Json p = {{"claim_id", claim}, {"received_on", localDay(world, static_cast<int>(rng.below(3)))}, {"lines", lines}};
      // Only six ids, RM-0 to RM-5, so the same remittance id can come back on another claim or
      // with other lines. Three in ten have none.
      if (rng.percent(70)) p["remittance_id"] = "RM-" + std::to_string(rng.below(6));
      world.portal("claim.remittance_recorded", "claim", claim, p);
      break;
    }
    case 2:
      // Both branches are spelled out as Json so that the conditional has one type; three closings
      // in ten leave the date out.
      world.portal("claim.closed", "claim", claim,
                   rng.percent(70) ? Json{{"claim_id", claim}, {"closed_on", localDay(world, 0)}}
                                   : Json{{"claim_id", claim}});
      break;
    default: {
      const EventEnvelope& c = *rng.pick(raised);
      // Drawn from a million values, unlike the few claim and remittance ids, so that two
      // shortfalls seldom share one.
      const std::string shortfall = "SF-" + std::to_string(rng.below(1000000));
      Json p = {{"line_id", lineOf(c)},
                {"claim_id", claim},
                {"charge_id", c.aggregateId()},
                {"patient_id", text(c, "patient_id")},
                {"visit_id", text(c, "visit_id")},
                {"service_id", text(c, "service_id")},
                {"amount_kobo", rng.between(1, 20) * 5000},
                {"description", "Not paid by the scheme"}};
      // Without its id the shortfall's charge is the event's aggregate.
      if (rng.percent(50)) p["shortfall_id"] = shortfall;
      // The aggregate id is the shortfall's in both cases, so the charge can be told apart even
      // when the payload does not name it.
      world.portal("claim.shortfall_billed", "claim", shortfall, p);
    }
  }
}

}  // namespace

// Returns the first column of every row, in the query's order. Callers sort by id, because
// Rng::pick goes by position and an unsorted result could make the same seed choose differently.
std::vector<std::string> idsWhere(SimDevice& device, const std::string& sql, const std::optional<std::string>& value) {
  std::vector<std::string> out;
  Statement s = device.db().prepare(sql);
  // At most one value can be bound, to the first placeholder. A query with a placeholder needs the
  // value to be passed.
  if (value) s.bind(1, *value);
  while (s.step()) out.push_back(s.text(0));
  return out;
}

std::vector<std::string> registeredPatients(SimDevice& device) {
  // Patients with the ward's or the clinic's surname are left out, so the desk's sources here do
  // not draw them. idsWhere binds a single value, so the ward's surname is joined into the SQL and
  // must not contain a quote.
  return idsWhere(device,
                  std::string("SELECT patient_id FROM patients WHERE registered_at <> '' AND surname <> ? AND "
                              "surname <> '") + kWardSurname + "' ORDER BY patient_id",
                  kClinicSurname);
}

// The bound is exclusive: with seq 7 the first event returned is the device's eighth. Events that
// came from other devices are held in the same table and are filtered out by the device id.
std::vector<EventEnvelope> ownEventsSince(SimDevice& device, std::int64_t seq) {
  std::vector<EventEnvelope> out;
  // The column list and readRow belong together, since the row is read back in the order of these
  // columns.
  Statement s = device.db().prepare(std::string("SELECT ") + EventStoreRows::kColumns +
                                    " FROM events WHERE device_id = ? AND device_seq > ? ORDER BY device_seq");
  s.bindAll(device.id(), seq);
  while (s.step()) out.push_back(EventStoreRows::fromRow(EventStoreRows::readRow(s)));
  return out;
}

std::vector<std::string> openVisits(SimDevice& device) {
  // Shared by the laboratory and imaging orders, so a change to the excluded statuses alters both.
  return idsWhere(device,
                  "SELECT visit_id FROM visits WHERE opened_at <> '' AND type <> 'antenatal' AND status NOT IN "
                  "('completed', 'admitted', 'referred', 'cancelled') ORDER BY visit_id");
}

// One in five is the system actor, which has no place at a cash drawer; openSession and lodge use
// cashierFrom for that reason.
Actor actorFrom(Rng& rng) {
  if (rng.percent(20)) return Actor::system();
  return Actor{rng.pick(kStaff), "Cashier"};
}

const std::vector<EventSource>& deviceSources() {
  // Built on the first call and kept for the rest of the run, so the reference returned stays
  // valid and later calls do no work.
  static const std::vector<EventSource> kSources = [] {
    // Each row's capabilities name where such work is done. Charges and cash belong to reception
    // and finance, while the two acknowledgements list consulting as well, since a critical result
    // may be answered there.
    std::vector<EventSource> all = {
      {"charge raised", 5, {Capability::reception, Capability::finance}, raiseCharge},
      {"charge cancelled", 2, {Capability::reception, Capability::finance}, cancelCharge},
      {"session opened", 2, {Capability::reception, Capability::finance}, openSession},
      {"payment taken", 4, {Capability::reception, Capability::finance}, takePayment},
      {"deposit taken", 2, {Capability::reception, Capability::finance}, takeDeposit},
      {"deposit drawn", 2, {Capability::reception, Capability::finance}, drawDeposit},
      {"refund paid", 3, {Capability::reception, Capability::finance}, refund},
      {"receipt voided", 3, {Capability::reception, Capability::finance}, voidReceipt},
      {"discount applied", 2, {Capability::reception, Capability::finance}, applyDiscount},
      {"cash lodged", 1, {Capability::reception, Capability::finance}, lodge},
      {"session closed", 1, {Capability::reception, Capability::finance}, closeSession},
      {"lab order", 10, {Capability::consulting}, raiseLabOrder},
      {"lab order cancelled", 2, {Capability::consulting}, cancelLabOrder},
      {"specimen collected", 8, {Capability::lab}, collectSpecimen},
      {"specimen rejected", 2, {Capability::lab}, rejectSpecimen},
      {"work started", 4, {Capability::lab}, startWork},
      {"result entered", 8, {Capability::lab}, enterResult},
      {"result verified", 6, {Capability::lab}, verifyResult},
      {"result amended", 2, {Capability::lab}, amendResult},
      {"critical acknowledged", 3, {Capability::lab, Capability::consulting}, acknowledgeCritical},
      {"referred out", 2, {Capability::lab}, referOut},
      {"imaging order", 8, {Capability::consulting}, raiseImagingOrder},
      {"imaging order cancelled", 2, {Capability::consulting}, cancelImagingOrder},
      {"study booked", 4, {Capability::radiology}, bookStudy},
      {"study performed", 6, {Capability::radiology}, performStudy},
      {"report entered", 6, {Capability::radiology}, enterReport},
      {"report released", 5, {Capability::radiology}, releaseReport},
      {"report amended", 2, {Capability::radiology}, amendReport},
      {"critical finding acknowledged", 3, {Capability::radiology, Capability::consulting}, acknowledgeFinding},
      {"study referred out", 2, {Capability::radiology}, referStudy},
    };
    // The rows are moved out of the list each area returns. This happens once, because the static
    // above is initialised once.
    for (EventSource& source : frontDeskSources()) all.push_back(std::move(source));
    for (EventSource& source : wardSources()) all.push_back(std::move(source));
    for (EventSource& source : theatreSources()) all.push_back(std::move(source));
    for (EventSource& source : messageSources()) all.push_back(std::move(source));
    for (EventSource& source : incidentSources()) all.push_back(std::move(source));
    for (EventSource& source : telemedicineSources()) all.push_back(std::move(source));
    for (EventSource& source : feedbackSources()) all.push_back(std::move(source));
    for (EventSource& source : equipmentSources()) all.push_back(std::move(source));
    for (EventSource& source : financeSources()) all.push_back(std::move(source));
    for (EventSource& source : workforceSources()) all.push_back(std::move(source));
    for (EventSource& source : immunisationSources()) all.push_back(std::move(source));
    for (EventSource& source : maternitySources()) all.push_back(std::move(source));
    for (EventSource& source : registerSources()) all.push_back(std::move(source));
    return all;
  }();
  return kSources;
}

const std::vector<PortalSource>& portalSources() {
  // Built once and kept, like the device sources, with the other areas' rows appended after the
  // ones listed here.
  static const std::vector<PortalSource> kSources = [] {
    // The lambdas repeat a random draw as many times as there are ids, which does not promise one
    // event for each. Two draws over two roles cover both half of the time; three over three
    // members of staff cover all in 6 of 27 cases.
    std::vector<PortalSource> all = {
      {"service", 4, service, catalogue},
      {"tariff", 5, tariff},
      {"tariff schedule", 1, schedule},
      {"settings", 1, settings, settings},
      {"role", 1, role, [](World& w, Rng& rng) { for (std::size_t i = 0; i < kRoles.size(); ++i) role(w, rng); }},
      {"staff", 2, staff, [](World& w, Rng& rng) { for (std::size_t i = 0; i < kStaff.size(); ++i) staff(w, rng); }},
      {"period lock", 1, periodLock},
      {"discount authorised", 1, authoriseDiscount},
      {"claims", 0, claimActivity},
      {"lab catalogue", 1, labCatalogue, labCatalogue},
      {"lab staff", 1, labStaff, [](World& w, Rng& rng) { for (std::size_t i = 0; i < kLabStaff.size(); ++i) labStaff(w, rng); }},
      {"radiology catalogue", 1, radiologyCatalogue, radiologyCatalogue},
      {"radiology staff", 1, radiologyStaff,
       [](World& w, Rng& rng) { for (std::size_t i = 0; i < kRadiologyStaff.size(); ++i) radiologyStaff(w, rng); }},
    };
    // Each area with a device list has a portal list here, appended in the same order as above; a
    // new area is added in both places.
    for (PortalSource& source : frontDeskPortalSources()) all.push_back(std::move(source));
    for (PortalSource& source : wardPortalSources()) all.push_back(std::move(source));
    for (PortalSource& source : theatrePortalSources()) all.push_back(std::move(source));
    for (PortalSource& source : messagePortalSources()) all.push_back(std::move(source));
    for (PortalSource& source : incidentPortalSources()) all.push_back(std::move(source));
    for (PortalSource& source : telemedicinePortalSources()) all.push_back(std::move(source));
    for (PortalSource& source : feedbackPortalSources()) all.push_back(std::move(source));
    for (PortalSource& source : equipmentPortalSources()) all.push_back(std::move(source));
    for (PortalSource& source : financePortalSources()) all.push_back(std::move(source));
    for (PortalSource& source : workforcePortalSources()) all.push_back(std::move(source));
    for (PortalSource& source : immunisationPortalSources()) all.push_back(std::move(source));
    for (PortalSource& source : maternityPortalSources()) all.push_back(std::move(source));
    for (PortalSource& source : registerPortalSources()) all.push_back(std::move(source));
    return all;
  }();
  return kSources;
}

}  // namespace morvanta::sim
