// Discounts on open charges: applied at the desk, counted at once up to the
// facility's threshold, else held until the portal authorises them.
#include <algorithm>
#include <tuple>

#include "billing/billing_projector.h"
#include "billing/billing_service.h"
#include "control_plane/staff_text.h"
#include "core/format.h"

namespace morvanta::inline billing {
namespace {

// Writes discounts as events, posts the journals of those that count, and builds the discount rows
// back from events that may arrive in either order. applyDiscount appends the event and calls
// discountJournal only when no authorisation is awaited; for discounts the portal authorises,
// correctBooks calls the same method later. An empty applied_at marks a row whose own event has
// not been seen, and the listing queries here leave such rows out. discountApplied and
// discountAuthorised settle on one authorisation by comparing event ids, so the order of arrival
// does not matter. eachOpenChargeRaised hands open charges, each with its discounts, to a
// callback.
constexpr const char* kDiscountColumns =
    "discount_id, charge_id, bill_id, amount_kobo, reason, status, applied_by, applied_at, applied_event_id, "
    "authorised_by, authorised_at, authorised_event_id";

// The discount's columns as `kDiscountColumns` lists them, from `at`.
Discount readDiscount(const Statement& s, int at = 0) {
  // Filled by position: this order, the column list above and the members of Discount have to
  // change together.
  return Discount{s.text(at),         s.optText(at + 1),  s.optText(at + 2), s.int64(at + 3),
                  s.text(at + 4),     s.text(at + 5),     s.text(at + 6),    s.text(at + 7),
                  s.text(at + 8),     s.optText(at + 9),  s.optText(at + 10), s.optText(at + 11)};
}

// The text in `where` is pasted into the SQL and may carry its own ORDER BY, so it must be fixed
// text from the callers below. A value goes through `param`, which is bound to the single
// placeholder; without a param the text must have none.
std::vector<Discount> discountsWhere(EngineDatabase& db, const std::string& where,
                                     const std::optional<std::string_view>& param) {
  Statement s = db.prepare(std::string("SELECT ") + kDiscountColumns + " FROM discounts WHERE " + where);
  if (param) s.bind(1, *param);
  std::vector<Discount> out;
  while (s.step()) out.push_back(readDiscount(s));
  return out;
}

}  // namespace

// The event is written whether or not the discount has to wait. Only its authorised_by and the
// posting of a journal differ between the two cases.
std::vector<EventEnvelope> BillingService::applyDiscount(const std::string& chargeId, const Actor& actor,
                                                         std::int64_t amountKobo, const std::string& reason) {
  return db_.transaction([&] {
    if (amountKobo < 1) throw BillingRefused("The discount must be more than zero.", {{"amount", "Enter an amount."}});
    requireBounded(amountKobo, "amount");
    // Trimmed before the test, so a reason made only of spaces is refused like an empty one.
    const std::string why = staff_text::trimmed(reason);
    if (why.empty()) {
      throw BillingRefused("Give the reason for the discount; it is reported.", {{"reason", "Give a reason."}});
    }
    Charge c = requireCharge(chargeId);
    if (c.status != "open") throw BillingRefused("This charge is " + c.status + "; nothing can be discounted on it.");

    // Discounts still waiting count against what is left to discount, or
    // several waiting ones could together pass the charge's price.
    OutstandingItem owed = item(c);
    // With 10000 kobo outstanding and 4000 waiting, 6000 can still be discounted. If 12000 were
    // waiting, the floor makes this 0 rather than a negative figure, and every amount is then
    // refused.
    std::int64_t left = owed.outstandingKobo();
    left = left > owed.pendingDiscountKobo ? left - owed.pendingDiscountKobo : 0;
    if (amountKobo > left) {
      throw BillingRefused("The discount is more than the " + formatNaira(left) + " outstanding on this charge.",
                           {{"amount", "At most " + formatNaira(left) + "."}});
    }

    // The threshold holds for the charge's discounts of the local day taken
    // together, so slices each under it cannot add up past it unauthorised.
    const auto [dayStart, dayEnd] = localDayBounds(now_());
    // No status is asked for, so discounts still waiting count towards the day's total too. The
    // day includes its start and excludes its end, so a discount applied exactly at midnight falls
    // in one day only.
    Statement today = db_.prepare(
        "SELECT COALESCE(SUM(amount_kobo), 0) FROM discounts WHERE charge_id = ? AND applied_at >= ? "
        "AND applied_at < ?");
    today.bindAll(chargeId, dayStart, dayEnd);
    today.step();
    std::int64_t dayTotal = 0;
    // With a threshold of 5000 kobo and 3000 already discounted today, 2000 more makes exactly
    // 5000 and counts at once, while 2500 makes 5500 and waits. A total too large for 64 bits also
    // waits.
    const bool waits = __builtin_add_overflow(today.int64(0), amountKobo, &dayTotal) ||
                       dayTotal > discountAuthorisationThresholdKobo_;
    const std::optional<std::string> kind = kindOf(c.tariffScheduleId);

    const std::string discountId = ids_.next();
    NewEvent e;
    e.eventType = "billing.discount_applied";
    e.aggregateType = "discount";
    e.aggregateId = discountId;
    e.correlationId = c.visitId;
    Json& p = e.payload = Json::object();
    p["discount_id"] = discountId;
    p["charge_id"] = chargeId;
    p["bill_id"] = nullptr;
    p["amount_kobo"] = amountKobo;
    p["reason"] = why;
    // This null is what discountApplied later reads as a pending discount; a name here makes the
    // row authorised from the start.
    p["authorised_by"] = waits ? Json(nullptr) : Json(actor.userId);
    std::vector<EventEnvelope> out = events_.append({e}, actor);
    if (!waits) {
      const std::string cause = out.front().eventId();
      for (auto& posted : discountJournal(discountId, amountKobo, kind, c, cause, actor)) out.push_back(std::move(posted));
    }
    return out;
  });
}

// Debits 5100 and credits the receivable for the schedule's kind, so 2500 kobo off a charge lowers
// what is owed on it by 2500. The source is the discount's id, which is what correctBooks looks
// for before posting, so a discount journalled here is not picked up again. The journal comes
// first in the result and the notices follow; if nothing was posted, the result is empty and no
// notice goes out.
std::vector<EventEnvelope> BillingService::discountJournal(const std::string& discountId, std::int64_t amountKobo,
                                                           const std::optional<std::string>& scheduleKind,
                                                           const Charge& charge, const std::string& causationId,
                                                           const Actor& actor) {
  Ledger::PostOptions options;
  options.correlationId = charge.visitId;
  std::optional<EventEnvelope> journal =
      ledger_.postJournal(actor, causationId, {{"5100", amountKobo, 0}, {receivableFor(scheduleKind), 0, amountKobo}},
                          "Discount on " + charge.description, discountId, "billing.discount_applied", options);
  std::vector<EventEnvelope> out;
  if (!journal) return out;
  out.push_back(std::move(*journal));
  // The departments hold back work for the full price; a discount that
  // counts settles its part of it, so they hear of it with the journal.
  const NoticeIds ids{discountId, discountId, discountId, discountId, std::nullopt};
  for (auto& n : paymentNotices(ids, std::nullopt, {{charge.chargeId, amountKobo}}, actor, causationId)) {
    out.push_back(std::move(n));
  }
  return out;
}

// Undoes the journals of a charge's discounts, adding each reversal to `out`. A waiting discount
// has no journal and one already reversed is filtered out, so neither gives a reversal. The ids
// are all read before the first reversal, so the query is not still walking the journals while
// they change.
void BillingService::reverseDiscountJournals(const Charge& charge, const Actor& actor, const std::string& causationId,
                                             const std::string& reason, std::vector<EventEnvelope>& out) {
  Statement s = db_.prepare(
      "SELECT j.journal_id FROM discounts d JOIN journals j ON j.source_type = 'billing.discount_applied' "
      "AND j.source_id = d.discount_id WHERE d.charge_id = ? AND j.reversed_by IS NULL ORDER BY j.journal_id");
  s.bind(1, charge.chargeId);
  std::vector<std::string> journals;
  while (s.step()) journals.push_back(s.text(0));
  // The causation may be held in `out`, which grows below.
  const std::string cause = causationId;
  for (const auto& journalId : journals) {
    if (auto reversal = ledger_.reverse(journalId, actor, cause, charge.visitId, std::nullopt, reason)) {
      out.push_back(std::move(*reversal));
    }
  }
}

// Longest waiting first. The test on applied_at keeps out the bare rows of ensureDiscount, which
// have no amount or reason yet.
std::vector<Discount> BillingService::pendingDiscounts() {
  return discountsWhere(db_, "status = 'pending' AND applied_at <> '' ORDER BY applied_at, discount_id", std::nullopt);
}

void BillingService::eachOpenChargeRaised(const std::string& start, const std::string& end,
                                          const std::function<void(const EarnedCharge&)>& each) {
  // One walk of the raising index, which holds every column read of the
  // charges, with each charge's few discounts joined in.
  Statement s = db_.prepare(
      "SELECT c.charge_id, c.service_id, c.price_kobo, c.quantity, c.raised_event_id, d.discount_id, d.applied_at, "
      "d.amount_kobo, d.status = 'authorised', CASE WHEN d.status = 'authorised' THEN "
      "COALESCE(d.authorised_event_id, d.applied_event_id) ELSE d.applied_event_id END "
      "FROM charges c LEFT JOIN discounts d ON d.charge_id = c.charge_id AND d.applied_at <> '' "
      "WHERE c.raised_at >= ? AND c.raised_at < ? AND +c.status = 'open' AND c.service_id <> '' "
      "ORDER BY c.raised_at, c.charge_id");
  s.bindAll(start, end);
  // One object serves the whole walk; assigning into its strings and clearing its list lets their
  // memory be used again.
  EarnedCharge charge;
  bool held = false;
  // A charge's rows come together; its few discounts are put in order here,
  // which costs far less than SQLite sorting within every charge.
  const auto handOver = [&] {
    if (charge.discounts.size() > 1) {
      std::ranges::sort(charge.discounts, [](const EarnedDiscount& a, const EarnedDiscount& b) {
        return std::tie(a.appliedAt, a.discountId) < std::tie(b.appliedAt, b.discountId);
      });
    }
    each(charge);
  };
  while (s.step()) {
    // A new charge id closes the charge before it. For the rows A with d1, A with d2 and B with
    // none, A is filled once and gathers both discounts, the row for B hands A over, and B is
    // handed over after the loop.
    if (!held || s.textView(0) != charge.chargeId) {
      if (held) handOver();
      held = true;
      charge.chargeId.assign(s.textView(0));
      charge.serviceId.assign(s.textView(1));
      charge.priceKobo = s.int64(2);
      charge.quantity = s.int64(3);
      charge.raisedEventId.assign(s.textView(4));
      charge.discounts.clear();
    }
    // The left join gives a charge without discounts one row of nulls here. The charge is kept and
    // handed over with an empty list.
    if (s.isNull(5)) continue;
    EarnedDiscount& d = charge.discounts.emplace_back();
    d.discountId.assign(s.textView(5));
    d.appliedAt.assign(s.textView(6));
    d.amountKobo = s.int64(7);
    d.authorised = s.int64(8) != 0;
    // The event that made the discount what it now is: the authorising one once authorised, or the
    // applying one if that is missing, and the applying one while it waits.
    d.eventId.assign(s.textView(9));
  }
  // No later row follows to close the last charge, so without this it would be lost. When no
  // charge matched, the callback is not called at all.
  if (held) handOver();
}

// Oldest first and of every status, so a caller that wants only those that count must look at the
// status.
std::vector<Discount> BillingService::discountsOf(std::string_view chargeId) {
  return discountsWhere(db_, "charge_id = ? AND applied_at <> '' ORDER BY applied_at, discount_id", chargeId);
}

// Unlike the lists above, this also returns a row with an empty applied_at. discountApplied needs
// that to find an authorisation that arrived before the discount itself.
std::optional<Discount> BillingProjector::discount(EngineDatabase& db, std::string_view discountId) {
  std::vector<Discount> found = discountsWhere(db, "discount_id = ?", discountId);
  if (found.empty()) return std::nullopt;
  return found.front();
}

// Makes a bare pending row of zero amount for a discount known only by its id. A row already there
// is left as it is, whether bare or complete.
void BillingProjector::ensureDiscount(EngineDatabase& db, const std::string& discountId) {
  db.prepare(
        "INSERT INTO discounts (discount_id, amount_kobo, reason, status, applied_by, applied_at, applied_event_id) "
        "VALUES (?, 0, '', 'pending', '', '', '') ON CONFLICT (discount_id) DO NOTHING")
      .bind(1, discountId)
      .run();
}

void BillingProjector::discountApplied(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  const std::string discountId = id(e, "discount_id");
  const std::string t = timeOf(e);
  std::optional<Discount> held = discount(db, discountId);
  // The discount's own event has been taken in before, so a repeat changes nothing. A bare row
  // goes on, to be filled in below.
  if (held && !held->appliedAt.empty()) return;
  std::optional<std::string> chargeId = string(p, "charge_id");
  if (chargeId) ensureCharge(db, *chargeId);

  std::optional<std::string> authoriser = string(p, "authorised_by");
  // Of the portal's authorisation and this discount's own, the one written
  // first stands, whichever arrived first.
  const bool heldAuthorised = held && held->status == "authorised" &&
                              (!authoriser || held->authorisedEventId.value_or("") < e.eventId());
  // If the held authorisation is event "b" and this one, event "a", names an authoriser, "a" sorts
  // first and takes over; were this one "c", "b" would stay. When this event names nobody, a held
  // authorisation stands whatever its id.
  std::optional<std::string> authorisedBy = heldAuthorised ? held->authorisedBy : authoriser;
  std::optional<std::string> authorisedAt = heldAuthorised ? held->authorisedAt : std::nullopt;
  std::optional<std::string> authorisedEvent = heldAuthorised ? held->authorisedEventId : std::nullopt;
  // A discount authorised as it was applied gets the same event id in both columns. correctBooks
  // relies on that: it takes up only discounts whose two ids differ.
  if (!heldAuthorised && authoriser) {
    authorisedAt = t;
    authorisedEvent = e.eventId();
  }
  // The update replaces every column, the authorisation included, so what was to be kept from a
  // bare row had to be worked out beforehand.
  db.prepare(
        "INSERT INTO discounts (discount_id, charge_id, bill_id, amount_kobo, reason, status, applied_by, applied_at, "
        "applied_event_id, authorised_by, authorised_at, authorised_event_id) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (discount_id) DO UPDATE SET "
        "charge_id = excluded.charge_id, bill_id = excluded.bill_id, amount_kobo = excluded.amount_kobo, "
        "reason = excluded.reason, status = excluded.status, applied_by = excluded.applied_by, "
        "applied_at = excluded.applied_at, applied_event_id = excluded.applied_event_id, "
        "authorised_by = excluded.authorised_by, authorised_at = excluded.authorised_at, "
        "authorised_event_id = excluded.authorised_event_id")
      .bindAll(discountId, chargeId, string(p, "bill_id"), amount(p, "amount_kobo").value_or(0),
               string(p, "reason").value_or(""), heldAuthorised || authoriser ? "authorised" : "pending",
               e.actorUserId(), t, e.eventId(), authorisedBy, authorisedAt, authorisedEvent)
      .run();
}

// If event "m" stands, "k" replaces it and "p" does not; the comparison is strict, so "m" arriving
// again changes nothing either. When the payload names no authoriser, the event's actor is taken.
void BillingProjector::discountAuthorised(EngineDatabase& db, const EventEnvelope& e) {
  const std::string discountId = id(e, "discount_id");
  // An authorisation can arrive before its discount, and the update below would then find no row
  // and be lost. The bare row holds it until discountApplied fills in the rest.
  ensureDiscount(db, discountId);
  // A later authorisation changes nothing; one written before the one that
  // stands takes its place, so every device ends with the same authoriser.
  db.prepare(
        "UPDATE discounts SET status = 'authorised', authorised_by = ?, authorised_at = ?, authorised_event_id = ? "
        "WHERE discount_id = ? AND (status = 'pending' OR authorised_event_id > ?)")
      .bindAll(string(e.payload(), "authorised_by").value_or(e.actorUserId()), timeOf(e), e.eventId(), discountId,
               e.eventId())
      .run();
}

}  // namespace morvanta::billing
