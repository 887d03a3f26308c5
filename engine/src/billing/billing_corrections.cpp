// Journals for what billing learns only by sync. The portal's authorisations,
// packages and the claims tier's shortfalls change what patients owe without
// a journal of their own; the hub posts them here after each sync pass, under
// the source of the event that made them, so each is posted once however
// often (or on however many hubs) this runs.
#include "billing/billing_projector.h"
#include "billing/billing_service.h"

namespace morvanta::inline billing {
namespace {

const Actor kSystem = Actor::system();

}  // namespace

std::vector<EventEnvelope> BillingService::correctBooks() {
  std::vector<EventEnvelope> out;
  auto keep = [&](std::optional<EventEnvelope> e) {
    if (e) out.push_back(std::move(*e));
  };

  // Discounts the portal authorised on charges still owed. Those authorised
  // at the desk carry their own journal.
  struct PortalDiscount {
    std::string discountId;
    std::int64_t amountKobo;
    std::string chargeId;
    std::string causationId;
  };
  std::vector<PortalDiscount> discounts;
  {
    Statement s = db_.prepare(
        "SELECT d.discount_id, d.amount_kobo, d.charge_id, d.authorised_event_id FROM discounts d "
        "JOIN charges c ON c.charge_id = d.charge_id WHERE d.status = 'authorised' AND d.applied_at <> '' "
        "AND d.authorised_event_id <> d.applied_event_id AND c.status = 'open' AND c.raised_at <> '' "
        "AND NOT EXISTS (SELECT 1 FROM journals j WHERE j.source_type = 'billing.discount_applied' "
        "AND j.source_id = d.discount_id) ORDER BY d.discount_id");
    while (s.step()) discounts.push_back({s.text(0), s.int64(1), s.text(2), s.text(3)});
  }
  for (const auto& d : discounts) {
    db_.transaction([&] {
      Charge c = requireCharge(d.chargeId);
      for (auto& posted : discountJournal(d.discountId, d.amountKobo, kindOf(c.tariffScheduleId), c, d.causationId,
                                          kSystem)) {
        out.push_back(std::move(posted));
      }
    });
  }

  // Charges a package replaced are no longer owed: their journals and their
  // discounts' journals are undone. A cancelled charge's discounts likewise,
  // when the cancelling device had not seen the discount's journal.
  struct Undo {
    std::string journalId;
    std::string visitId;
    std::string causationId;
    std::string reason;
  };
  std::vector<Undo> undo;
  {
    Statement s = db_.prepare(
        "SELECT j.journal_id, c.visit_id, j.event_id, c.status, c.cancel_reason FROM charges c "
        "JOIN journals j ON j.source_id = c.charge_id AND j.source_type IN ('billing.charge_raised', "
        "'billing.account_charge_raised', 'billing.card_fee_charged', 'billing.opening_balance_recorded', "
        "'claim.shortfall_billed') WHERE c.status = 'suppressed' AND c.raised_at <> '' AND j.reversed_by IS NULL "
        "UNION ALL "
        "SELECT j.journal_id, c.visit_id, j.event_id, c.status, c.cancel_reason FROM charges c "
        "JOIN discounts d ON d.charge_id = c.charge_id JOIN journals j ON j.source_type = 'billing.discount_applied' "
        "AND j.source_id = d.discount_id WHERE c.status IN ('suppressed', 'cancelled') AND j.reversed_by IS NULL "
        "ORDER BY 1");
    while (s.step()) {
      const std::string reason = s.text(3) == "suppressed" ? std::string("Charge replaced by a package")
                                                            : "Charge cancelled: " + s.optText(4).value_or("");
      undo.push_back({s.text(0), s.text(1), s.text(2), reason});
    }
  }
  for (const auto& u : undo) {
    db_.transaction([&] {
      keep(ledger_.reverse(u.journalId, kSystem, u.causationId, u.visitId, std::nullopt, u.reason));
    });
  }

  // Shortfalls: the debt moves from the scheme that did not pay to the
  // patient. The scheme is that of the charge the claim line claimed.
  struct Shortfall {
    std::string chargeId;
    std::string visitId;
    std::int64_t amountKobo;
    std::string description;
    std::string eventId;
    std::string payload;
  };
  std::vector<Shortfall> shortfalls;
  {
    Statement s = db_.prepare(
        "SELECT c.charge_id, c.visit_id, c.price_kobo * c.quantity, c.description, e.event_id, e.payload "
        "FROM charges c JOIN events e ON e.event_id = c.raised_event_id WHERE e.event_type = 'claim.shortfall_billed' "
        "AND c.status = 'open' AND c.price_kobo > 0 AND NOT EXISTS (SELECT 1 FROM journals j "
        "WHERE j.source_type = 'claim.shortfall_billed' AND j.source_id = c.charge_id) ORDER BY c.charge_id");
    while (s.step()) shortfalls.push_back({s.text(0), s.text(1), s.int64(2), s.text(3), s.text(4), s.text(5)});
  }
  for (const auto& f : shortfalls) {
    std::optional<std::string> claimed =
        BillingProjector::string(Json::parse(f.payload, nullptr, false), "charge_id");
    std::optional<Charge> claimedCharge = claimed ? charge(*claimed) : std::nullopt;
    if (!claimedCharge) continue;  // the claimed charge has not reached this device yet
    std::optional<std::string> kind = kindOf(claimedCharge->tariffScheduleId);
    if (kind != "hmo" && kind != "nhia") continue;
    db_.transaction([&] {
      Ledger::PostOptions options;
      options.correlationId = f.visitId;
      keep(ledger_.postJournal(kSystem, f.eventId, {{"1100", f.amountKobo, 0}, {receivableFor(kind), 0, f.amountKobo}},
                               "Not paid by the scheme: " + f.description, f.chargeId, "claim.shortfall_billed",
                               options));
    });
  }
  return out;
}

}  // namespace morvanta::billing
