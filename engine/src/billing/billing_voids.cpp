// Voiding a receipt: it stays on record as voided, its journal is reversed
// and every department its payment released is told, all in one go.
#include "billing/billing_projector.h"
#include "billing/billing_service.h"
#include "control_plane/staff_text.h"

namespace morvanta::inline billing {

std::string BillingService::checkVoid(const Actor& actor, const std::string& authorisedBy, const std::string& reason,
                                     std::string& why) {
  why = staff_text::trimmed(reason);
  if (why.empty()) throw BillingRefused("Give a reason for the void; it is reported.", {{"reason", "Give a reason."}});
  const std::string authoriser = staff_text::trimmed(authorisedBy);
  if (authoriser.empty()) {
    throw BillingRefused("Name the user who authorised the void.", {{"authorised_by", "Choose an authoriser."}});
  }
  if (!systemAuthorised(authoriser, actor)) requireAuthoriser(authoriser, "billing.receipt.authorise_void", "a void");
  return authoriser;
}

Task<std::vector<EventEnvelope>> BillingService::voidReceipt(std::string receiptId, Actor actor,
                                                             std::string authorisedBy, std::string reason,
                                                             std::optional<std::string> authoriserPin) {
  std::string why;
  const std::string authoriser = checkVoid(actor, authorisedBy, reason, why);
  if (needsPin(authoriser, actor)) co_await confirmAuthoriser(authoriser, actor, authoriserPin);
  co_return writeVoid(receiptId, actor, authoriser, why);
}

std::vector<EventEnvelope> BillingService::voidReceiptNow(const std::string& receiptId, const Actor& actor,
                                                          const std::string& authorisedBy, const std::string& reason) {
  std::string why;
  const std::string authoriser = checkVoid(actor, authorisedBy, reason, why);
  refusePinless(authoriser, actor);
  return writeVoid(receiptId, actor, authoriser, why);
}

std::vector<EventEnvelope> BillingService::writeVoid(const std::string& receiptId, const Actor& actor,
                                                     const std::string& authoriser, const std::string& why) {
  return db_.transaction([&] {
    Receipt r = requireReceipt(receiptId);
    if (r.status == "voided") throw BillingRefused("Receipt " + r.receiptNumber + " is already voided.");
    if (std::optional<Deposit> d = depositOfReceipt(r.receiptId)) {
      if (drawnFrom(d->depositId) > 0) {
        throw BillingRefused("This deposit has been drawn against; it cannot be voided.");
      }
      // The refunds stay paid: voiding under them would pay out money the
      // deposit no longer holds.
      if (refundedFrom(*d) > 0) throw BillingRefused("A refund has been paid from this deposit; it cannot be voided.");
      // Nor may it take the patient's deposits below zero, where another of
      // them was drawn past its amount on two tills apart: its money went there.
      if (walletBalance(r.patientId) - balanceOf(*d) < 0) {
        throw BillingRefused("This deposit has been drawn against; it cannot be voided.");
      }
    } else if (const std::int64_t own = creditOf(r); own > 0 && creditOnAccount(r.patientId) - own < 0) {
      // The refunds paid from the patient's credit stay paid: taking this
      // receipt's part of it back as well would pay the patient twice.
      throw BillingRefused("A refund has been paid from this receipt's credit; it cannot be voided. "
                           "Refund what is left of it instead.");
    }
    // Without its journal here the void would leave the receipt's money on
    // the books for good: nothing reverses it when the journal arrives.
    std::optional<Journal> journal = ledger_.journalForSource("receipt.issued", r.receiptId);
    if (!journal) throw BillingRefused("That receipt's journal is not on this device yet; wait for it to sync.");

    NewEvent e;
    e.eventType = "receipt.voided";
    e.aggregateType = "receipt";
    e.aggregateId = r.receiptId;
    e.correlationId = r.visitId;
    e.payload = {{"receipt_id", r.receiptId}, {"reason", why}, {"authorised_by", authoriser}};
    std::vector<EventEnvelope> voided = events_.append({e}, actor);
    const std::string voidEventId = voided.front().eventId();
    std::optional<EventEnvelope> reversal =
        ledger_.reverse(journal->journalId, actor, voidEventId, r.visitId, std::nullopt,
                        "Receipt " + r.receiptNumber + " voided: " + why);

    std::vector<Allocation> paid;
    for (const auto& a : allocationsOf(r.receiptId)) paid.push_back({a.chargeId, a.amountKobo});
    std::vector<EventEnvelope> cards = cardReversals(r.receiptId, paid, actor, voidEventId);
    auto reversed = [&](const std::string& type, const std::vector<Allocation>& kept) -> std::optional<EventEnvelope> {
      if (kept.empty()) return std::nullopt;
      NewEvent n;
      n.eventType = type;
      n.aggregateType = "receipt";
      n.aggregateId = r.receiptId;
      n.causationId = voidEventId;
      n.payload = {{"receipt_id", r.receiptId}, {"reason", why}};
      return events_.append({n}, actor).front();
    };
    // Appended after the cards, returned before them.
    std::vector<EventEnvelope> out = std::move(voided);
    if (reversal) out.push_back(std::move(*reversal));
    for (auto n : {reversed("dispense.payment_reversed", pharmacyAllocations(paid)),
                   reversed("lab.payment_reversed", moduleAllocations(paid, "lab")),
                   reversed("radiology.payment_reversed", moduleAllocations(paid, "radiology")),
                   reversed("theatre.payment_reversed", theatreAllocations(paid))}) {
      if (n) out.push_back(std::move(*n));
    }
    for (auto& c : cards) out.push_back(std::move(c));
    return out;
  });
}

}  // namespace morvanta::billing
