// The stay after admission: bed moves, the discharge with its summary, the
// clearance at the cashier, and the ward deposits an admission names.
#include <algorithm>

#include "clock/clock.h"
#include "core/format.h"
#include "core/json.h"
#include "core/text.h"
#include "visits/visit_rows.h"
#include "wards/ward_service.h"
#include "wards/ward_vocabulary.h"

namespace morvanta::inline wards {
namespace {

constexpr std::size_t kMoveReasonMost = 500;
// Diagnoses past this count are left out of the summary without an error, so the twenty-first and
// later ones never reach the event.
constexpr std::size_t kSummaryDiagnosesMost = 20;

// Builds the `summary` object of the admission.discharged payload. The same five keys are written
// whatever the request holds; a text for which clipTrimmedOrNone gives nothing becomes null, so a
// reader tests for null and not for a missing key.
Json summaryOf(const DischargeRequest& r) {
  Json diagnoses = Json::array();
  for (std::size_t i = 0; i < r.diagnoses.size() && i < kSummaryDiagnosesMost; ++i) {
    const DischargeDiagnosis& d = r.diagnoses[i];
    // A code made only of spaces counts as no code: the diagnosis keeps its term and gets a null
    // icd10_code.
    const bool coded = d.icd10Code && !isBlank(*d.icd10Code);
    diagnoses.push_back({{"icd10_code", coded ? Json(trimWhiteSpace(*d.icd10Code)) : Json(nullptr)},
                         {"term", leadingCodePoints(d.term, 200)}});
  }
  return Json{{"diagnoses", std::move(diagnoses)},
              {"treatment", textOrNull(clipTrimmedOrNone(r.treatment, 4000))},
              {"condition", textOrNull(clipTrimmedOrNone(r.condition, 500))},
              {"medicines", textOrNull(clipTrimmedOrNone(r.medicines, 2000))},
              {"follow_up", textOrNull(clipTrimmedOrNone(r.followUp, 1000))}};
}

}  // namespace

// Gate for the steps that need a running stay; transfer and discharge both pass through it. It
// refuses every status but "open", so a cleared stay gets the same message as one that is merely
// discharged.
AdmissionItem WardService::open(const std::string& admissionId) {
  AdmissionItem item = held(admissionId);
  if (item.admission.status != "open") throw WardRefused(item.patientName + " has already been discharged.");
  return item;
}

// Shared by the transferred, discharged and cleared events, so all three land on the admission's
// own aggregate and carry the visit as their correlation.
EventEnvelope WardService::appendOnStay(const Admission& admission, const std::string& eventType, Json payload,
                                        const Actor& actor) {
  NewEvent e;
  e.eventType = eventType;
  e.aggregateType = "admission";
  e.aggregateId = admission.admissionId;
  // An admission without a visit stores an empty string, which must become "no correlation" here;
  // otherwise such stays would all be correlated under the same empty id.
  e.correlationId = admission.visitId.empty() ? std::nullopt : std::optional<std::string>(admission.visitId);
  e.payload = std::move(payload);
  // One event goes in, so front() is that event as stored.
  return events_.append({std::move(e)}, actor).front();
}

EventEnvelope WardService::transfer(const std::string& admissionId, const Actor& actor, const std::string& reason,
                                    const std::string& bedId, const std::string& wardId) {
  // The permission is asked before the admission is looked up, so a user without it learns nothing
  // about the stay from the refusal.
  requirePermission(actor.userId, "wards.admit", "ward", "move a patient between beds");
  const Admission a = open(admissionId).admission;
  const std::string why = trimWhiteSpace(reason);
  if (why.empty()) throw WardRefused("Give the reason for the move.", {{"reason", "Give a reason."}});
  // Tested ahead of freeBed so that choosing the current bed gets its own message.
  if (bedId == a.bedId) throw WardRefused("The patient is already in that bed.");
  const CatalogBed bed = freeBed(wardId, bedId);
  const std::string at = formatTime(when());
  // Both times are compared as text, which orders them correctly only while they share one
  // fixed-width format. The test is strict: a move stamped with the very time of the admission is
  // refused.
  if (!(at > a.admittedAt)) {
    throw WardRefused("A move cannot be before the admission.", {{"transferred_at", "After the admission."}});
  }
  // The origin is copied from the admission as it stood when read above, so the event tells both
  // ends of the move without a look at earlier events.
  return appendOnStay(a, "admission.transferred",
                      Json{{"admission_id", a.admissionId},
                           {"from_ward_id", a.wardId},
                           {"from_bed_id", a.bedId},
                           {"to_ward_id", wardId},
                           {"to_bed_id", bed.bedId},
                           {"reason", leadingCodePoints(why, kMoveReasonMost)},
                           {"transferred_at", at},
                           {"transferred_by", actor.userId}},
                      actor);
}

// Checks the request first, then writes the discharge and, where the visit is still running, its
// completion. The returned list holds one or two events, the discharge first.
std::vector<EventEnvelope> WardService::discharge(const std::string& admissionId, const Actor& actor,
                                                  const DischargeRequest& r) {
  requirePermission(actor.userId, "wards.discharge", "outcome", "discharge a patient");
  if (!isCodeIn(dischargeOutcomes(), r.outcome)) {
    throw WardRefused("Choose how the stay ended.", {{"outcome", "Choose one."}});
  }
  const Admission a = open(admissionId).admission;
  // These two outcomes each demand one extra text. The same flags decide below whether that text
  // is stored, so a referral place sent along with another outcome is recorded as null.
  const bool referred = r.outcome == "referred", died = r.outcome == "died";
  if (referred && isBlank(r.referredTo.value_or(""))) {
    throw WardRefused("Say where the patient was referred.", {{"referred_to", "Where to."}});
  }
  if (died && isBlank(r.causeOfDeath.value_or(""))) {
    throw WardRefused("Give the cause of death; it goes to the death register.", {{"cause_of_death", "Give the cause."}});
  }
  const std::string at = formatTime(when());
  // The check below reads only the last entry, so it relies on movesOf listing a stay's moves from
  // oldest to newest.
  const std::vector<AdmissionMove> moves = movesOf({a.admissionId})[a.admissionId];
  // The hint is the move's own UTC time: no ward dialog shows hints.
  if (!moves.empty() && at < moves.back().at) {
    // A discharge at exactly the time of the last move passes. The hint takes five characters from
    // position 11 of the timestamp, its hours and minutes: a move at 14:20 gives "After 14:20."
    throw WardRefused("The discharge cannot be before the last move on the ward.",
                      {{"discharged_at", "After " + moves.back().at.substr(11, 5) + "."}});
  }

  // Both events are appended in one transaction, so that a stay is not recorded as discharged
  // while the completion of its visit failed.
  return db_.transaction([&] {
    std::vector<EventEnvelope> out;
    out.push_back(appendOnStay(a, "admission.discharged",
                               Json{{"admission_id", a.admissionId},
                                    {"visit_id", a.visitId},
                                    {"patient_id", a.patientId},
                                    {"outcome", r.outcome},
                                    {"discharged_at", at},
                                    {"summary", summaryOf(r)},
                                    {"referred_to",
                                     referred ? textOrNull(clipTrimmedOrNone(r.referredTo, 200)) : Json(nullptr)},
                                    {"cause_of_death",
                                     died ? textOrNull(clipTrimmedOrNone(r.causeOfDeath, 500)) : Json(nullptr)},
                                    {"discharged_by", actor.userId}},
                               actor));
    const std::optional<Visit> visit = rows::find<Visit>(db_, a.visitId);
    // The visit is completed only if it is known here, was opened, and is neither completed nor
    // cancelled. In the other cases the discharge stands alone.
    if (visit && !visit->openedAt.empty() && !visit->completedAt && visit->status != "cancelled") {
      NewEvent completed;
      completed.eventType = "visit.completed";
      completed.aggregateType = "visit";
      completed.aggregateId = a.visitId;
      // Names the discharge as the cause, which is why that event must be appended first: its id
      // exists only afterwards.
      completed.causationId = out.front().eventId();
      completed.correlationId = a.visitId;
      // The visit knows just two endings here: a referral stays "referred", while every other way
      // the stay ended, a death included, reads "completed".
      completed.payload = Json{{"visit_id", a.visitId}, {"outcome", referred ? "referred" : "completed"}};
      out.push_back(events_.append({std::move(completed)}, actor).front());
    }
    return out;
  });
}

// The deposits in the wallet settle the stay's open charges before the
// balance is judged, so the account the patient leaves with is what they
// really owe and the charges no longer read as outstanding.
std::vector<EventEnvelope> WardService::drawWalletOnStay(BillingService& billing, const Admission& a,
                                                         const Actor& actor) {
  // Without a visit there is nothing to pick the stay's charges by, so the wallet is left alone.
  if (a.visitId.empty()) return {};
  const std::int64_t wallet = billing.walletBalance(a.patientId);
  if (wallet < 1) return {};
  const std::vector<Allocation> spend =
      BillingService::oldestFirst(billing.outstandingItems(a.patientId, a.visitId), wallet);
  // The payment is the sum of the allocations, not the wallet's balance. With 50,000 kobo in the
  // wallet and 30,000 allotted, 30,000 is paid and 20,000 stays. A sum of zero means no open
  // charge took any money, and no payment is made.
  std::int64_t total = 0;
  for (const Allocation& s : spend) total += s.amountKobo;
  if (total < 1) return {};
  return billing.payFromWallet(a.patientId, actor, spend, total);
}

// Last step of a stay, allowed once after the discharge: "open" and "cleared" are both refused.
// The events come back in the order accrual, wallet payment, clearance.
std::vector<EventEnvelope> WardService::clear(const std::string& admissionId, const Actor& actor,
                                              const std::optional<std::string>& overrideReason) {
  BillingService& billing = requireBilling();
  const std::optional<AdmissionItem> item = admission(admissionId);
  if (!item) throw WardRefused("That admission is not on this machine yet. Sync, then try again.");
  const Admission& a = item->admission;
  if (a.status == "open") throw WardRefused(item->patientName + " has not been discharged on the ward yet.");
  if (a.status == "cleared") throw WardRefused(item->patientName + " was already cleared to leave.");

  return db_.transaction([&] {
    // The order matters: nights still owed are charged first, the wallet then pays towards them,
    // and only then is the balance read. Reading it earlier would miss those nights or count money
    // the wallet has already covered.
    std::vector<EventEnvelope> out = accrue(actor, a.admissionId);
    for (EventEnvelope& e : drawWalletOnStay(billing, a, actor)) out.push_back(std::move(e));
    // An account in credit is recorded as owing 0, not as a negative figure. The account is
    // fetched by patient and not by visit, whereas the wallet paid only this visit's items.
    const std::int64_t balance = std::max<std::int64_t>(0, billing.account(a.patientId).balanceKobo());
    std::optional<std::string> reason;
    // Nobody is held back for a bill after a death or an absconding.
    if (balance > 0 && a.outcome != "died" && a.outcome != "absconded") {
      // The reason is read only when it is needed. With nothing owed, or after a death or an
      // absconding, the event stores null even if the caller sent one, though the balance itself
      // is still recorded.
      reason = clipTrimmedOrNone(overrideReason, kOverrideReasonMost);
      if (!reason) {
        // Thrown after the accrual and the wallet payment were appended, so undoing them rests on
        // the transaction rolling back when an exception leaves it.
        throw WardRefused(item->patientName + " owes " + formatNairaShort(balance) +
                              ". Take the payment, or give the reason for letting them leave owing; it is recorded.",
                          {{"override_reason", "Take payment or give the reason."}});
      }
      // Asked only once a debt and a reason are both present; clearing a settled account does not
      // need this permission.
      requirePermission(actor.userId, "wards.discharge.override_balance", "override_reason",
                        "let a patient leave owing");
    }
    out.push_back(appendOnStay(a, "admission.cleared",
                               Json{{"admission_id", a.admissionId},
                                    {"patient_id", a.patientId},
                                    {"balance_kobo", balance},
                                    {"balance_override_reason", textOrNull(reason)},
                                    {"cleared_by", actor.userId}},
                               actor));
    return out;
  });
}

// Billing takes the money and issues the receipt; the ward then adds its own event naming the
// ward. The caller gets one receipt whose event list holds both.
IssuedReceipt WardService::takeDeposit(const std::string& patientId, const Actor& actor, std::int64_t amountKobo,
                                       const std::string& method, const std::optional<std::string>& reference,
                                       const std::string& wardId) {
  BillingService& billing = requireBilling();
  return db_.transaction([&] {
    IssuedReceipt receipt = billing.takeDeposit(patientId, actor, amountKobo, method, reference);
    // The deposit's id is found only on billing's own event, so the ward event cannot be built
    // without it.
    const auto taken = std::find_if(receipt.events.begin(), receipt.events.end(),
                                    [](const EventEnvelope& e) { return e.eventType() == "cash.deposit_taken"; });
    if (taken == receipt.events.end()) throw StateError("billing took a deposit without its event");
    NewEvent e;
    e.eventType = "admission.deposit_paid";
    e.aggregateType = "deposit";
    // The ward event reuses billing's deposit id as its aggregate id and names billing's event as
    // its cause, which lets the two be matched later.
    e.aggregateId = taken->aggregateId();
    e.causationId = taken->eventId();
    e.payload = Json{{"deposit_id", taken->aggregateId()},
                     {"patient_id", patientId},
                     {"ward_id", wardId},
                     {"amount_kobo", amountKobo},
                     {"receipt_id", receipt.receiptId},
                     {"receipt_number", receipt.receiptNumber},
                     {"taken_by", actor.userId}};
    receipt.events.push_back(events_.append({std::move(e)}, actor).front());
    return receipt;
  });
}

}  // namespace morvanta::wards
