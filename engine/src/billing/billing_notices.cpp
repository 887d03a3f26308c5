// Payment notices: each department hears of the money set against its own
// charges, and a card of its fee once nothing is left to pay on it.
#include "billing/billing_service.h"
#include "ledger/chart_of_accounts.h"

namespace morvanta::inline billing {
namespace {

// Modules that the ledger books to one revenue account are one department,
// so a "laboratory" service is released by the laboratory's notice just as
// its payment is booked as laboratory revenue.
bool sameDepartment(const std::string& serviceModule, std::string_view module) {
  // Both sides are compared by revenue account, not by name, so two module names booked to one
  // account match each other.
  const std::string account = ChartOfAccounts::revenueFor(std::string(module));
  // A module that shares its account with the empty name cannot be told apart by account, so only
  // an exact name match counts. Without this, a service that has no module, passed in as "", would
  // be taken for part of that department.
  if (account == ChartOfAccounts::revenueFor("")) return serviceModule == module;
  return ChartOfAccounts::revenueFor(serviceModule) == account;
}

}  // namespace

// Looks up the charge behind each allocation, then the catalogue service behind the charge, and
// keeps the allocation if that service belongs to the department. Order and amounts are unchanged,
// and whatever cannot be resolved is left out without an error.
std::vector<Allocation> BillingService::moduleAllocations(const std::vector<Allocation>& allocations,
                                                          std::string_view module) {
  std::vector<Allocation> kept;
  for (const auto& a : allocations) {
    // Zero and negative amounts release no work, so they never reach a notice.
    if (a.amountKobo < 1) continue;
    std::optional<Charge> c = charge(a.chargeId);
    // The charge may not be held here; its allocation is then skipped and the rest still go out.
    if (!c) continue;
    std::optional<CatalogService> service = controlPlane_.service(c->serviceId);
    if (service && sameDepartment(service->module.value_or(""), module)) kept.push_back(a);
  }
  return kept;
}

// Uses the same module name as pharmacyNotice; the two must stay alike for this list to match what
// that notice carries.
std::vector<Allocation> BillingService::pharmacyAllocations(const std::vector<Allocation>& allocations) {
  return moduleAllocations(allocations, "pharmacy");
}

// Theatre work is recognised by a procedure tied to the service, not by the service's module. The
// test is separate from moduleAllocations, so one allocation can be kept by both and appear in two
// notices.
std::vector<Allocation> BillingService::theatreAllocations(const std::vector<Allocation>& allocations) {
  std::vector<Allocation> kept;
  for (const auto& a : allocations) {
    if (a.amountKobo < 1) continue;
    std::optional<Charge> c = charge(a.chargeId);
    if (c && controlPlane_.procedureForService(c->serviceId)) kept.push_back(a);
  }
  return kept;
}

// Appends at most one event for a receipt and returns the stored envelope. The event hangs on the
// receipt, and causationId links it to the event that brought it about.
std::optional<EventEnvelope> BillingService::notice(const std::string& eventType, const std::string& receiptId,
                                                    const std::optional<std::string>& receiptNumber,
                                                    const std::vector<Allocation>& kept, const Actor& actor,
                                                    const std::string& causationId) {
  // A department with nothing paid gets no event at all, rather than one with an empty list.
  if (kept.empty()) return std::nullopt;
  NewEvent e;
  e.eventType = eventType;
  e.aggregateType = "receipt";
  e.aggregateId = receiptId;
  e.causationId = causationId;
  e.payload = Json::object();
  e.payload["receipt_id"] = receiptId;
  // The key is written even when the receipt has no number, so the payload keeps the same shape.
  e.payload["receipt_number"] = textOrNull(receiptNumber);
  Json list = Json::array();
  for (const auto& a : kept) list.push_back({{"charge_id", a.chargeId}, {"amount_kobo", a.amountKobo}});
  e.payload["allocations"] = std::move(list);
  // One event goes in, so the front of the returned list is that event's envelope.
  return events_.append({e}, actor).front();
}

// Filters by module before building the event. Nothing here ties the module to the event type, so
// the caller must pass a pair that belongs together.
std::optional<EventEnvelope> BillingService::moduleNotice(std::string_view module, const std::string& eventType,
                                                          const std::string& receiptId,
                                                          const std::optional<std::string>& receiptNumber,
                                                          const std::vector<Allocation>& allocations,
                                                          const Actor& actor, const std::string& causationId) {
  return notice(eventType, receiptId, receiptNumber, moduleAllocations(allocations, module), actor, causationId);
}

std::optional<EventEnvelope> BillingService::pharmacyNotice(const std::string& receiptId,
                                                            const std::optional<std::string>& receiptNumber,
                                                            const std::vector<Allocation>& allocations,
                                                            const Actor& actor, const std::string& causationId) {
  // The event type begins with "dispense", not with the module name as it does for lab and
  // radiology.
  return moduleNotice("pharmacy", "dispense.payment_recorded", receiptId, receiptNumber, allocations, actor,
                      causationId);
}

std::optional<EventEnvelope> BillingService::theatreNotice(const std::string& receiptId,
                                                           const std::optional<std::string>& receiptNumber,
                                                           const std::vector<Allocation>& allocations,
                                                           const Actor& actor, const std::string& causationId) {
  return notice("theatre.payment_recorded", receiptId, receiptNumber, theatreAllocations(allocations), actor,
                causationId);
}

// Finds the cards whose fee charge is among the allocations. The result follows card_id, not the
// order of the allocations, and a charge with no card adds nothing.
std::vector<BillingService::Card> BillingService::cardsOf(const std::vector<Allocation>& allocations) {
  std::vector<Card> cards;
  if (allocations.empty()) return cards;
  std::string marks;
  // One mark per allocation: three give "?, ?, ?". The count must equal the number of values bound
  // below.
  for (std::size_t i = 0; i < allocations.size(); ++i) marks += i == 0 ? "?" : ", ?";
  Statement s = db_.prepare("SELECT card_id, patient_id, charge_id FROM patient_cards WHERE charge_id IN (" + marks +
                            ") ORDER BY card_id");
  // SQLite numbers parameters from 1, so the index is raised before each bind.
  int i = 0;
  for (const auto& a : allocations) s.bind(++i, a.chargeId);
  while (s.step()) cards.push_back({s.text(0), s.text(1), s.text(2)});
  return cards;
}

// Unlike notice(), the event hangs on the patient; the receipt is named only in the payload.
EventEnvelope BillingService::cardEvent(const std::string& eventType, const Card& card, const std::string& receiptId,
                                        const Actor& actor, const std::string& causationId) {
  NewEvent e;
  e.eventType = eventType;
  e.aggregateType = "patient";
  e.aggregateId = card.patientId;
  e.causationId = causationId;
  e.payload = {{"card_id", card.cardId}, {"patient_id", card.patientId}, {"receipt_id", receiptId}};
  return events_.append({e}, actor).front();
}

// The balance comes from the tables, not from the allocations passed in, so the receipt must
// already be recorded there. takePayment appends receipt.issued first for that reason.
std::vector<EventEnvelope> BillingService::cardNotices(const std::string& receiptId,
                                                       const std::vector<Allocation>& allocations, const Actor& actor,
                                                       const std::string& causationId) {
  std::vector<EventEnvelope> out;
  for (const auto& card : cardsOf(allocations)) {
    std::optional<Charge> c = charge(card.chargeId);
    // A part payment is not announced: a fee of 200000 kobo with 150000 paid and no discount still
    // owes 50000, so the card waits for a later receipt.
    if (!c || item(*c).outstandingKobo() >= 1) continue;
    out.push_back(cardEvent("patient.card_paid", card, receiptId, actor, causationId));
  }
  return out;
}

// No balance is looked at here: each card tied to one of the allocations gets an event, even if
// its fee was only part paid.
std::vector<EventEnvelope> BillingService::cardReversals(const std::string& receiptId,
                                                         const std::vector<Allocation>& allocations,
                                                         const Actor& actor, const std::string& causationId) {
  std::vector<EventEnvelope> out;
  for (const auto& card : cardsOf(allocations)) {
    out.push_back(cardEvent("patient.card_payment_reversed", card, receiptId, actor, causationId));
  }
  return out;
}

std::vector<EventEnvelope> BillingService::paymentNotices(const NoticeIds& ids,
                                                          const std::optional<std::string>& receiptNumber,
                                                          const std::vector<Allocation>& allocations,
                                                          const Actor& actor, const std::string& causationId) {
  std::vector<EventEnvelope> out;
  // A braced list is evaluated from left to right, so the events are appended in the order
  // pharmacy, lab, radiology, theatre, all before the loop body first runs.
  for (auto n : {pharmacyNotice(ids.pharmacy, receiptNumber, allocations, actor, causationId),
                 moduleNotice("lab", "lab.payment_recorded", ids.lab, receiptNumber, allocations, actor, causationId),
                 moduleNotice("radiology", "radiology.payment_recorded", ids.radiology, receiptNumber, allocations,
                              actor, causationId),
                 theatreNotice(ids.theatre, receiptNumber, allocations, actor, causationId)}) {
    // The list's elements are const, but n is a copy of one, so moving out of it is allowed.
    if (n) out.push_back(std::move(*n));
  }
  // Without a card id the card notices are skipped and only the department notices are returned.
  if (!ids.card) return out;
  for (auto& card : cardNotices(*ids.card, allocations, actor, causationId)) out.push_back(std::move(card));
  return out;
}

// Gives the stored rows unfiltered and in no set order. An unknown receipt and one with no
// allocations both give an empty list.
std::vector<ReceiptAllocation> BillingService::allocationsOf(std::string_view receiptId) {
  Statement s = db_.prepare("SELECT receipt_id, charge_id, amount_kobo FROM receipt_allocations WHERE receipt_id = ?");
  s.bind(1, receiptId);
  std::vector<ReceiptAllocation> out;
  while (s.step()) out.push_back({s.text(0), s.text(1), s.int64(2)});
  return out;
}

}  // namespace morvanta::billing
