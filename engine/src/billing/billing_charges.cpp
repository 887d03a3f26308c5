// Raising, cancelling and pricing charges.
#include <chrono>
#include <unordered_set>

#include "billing/billing_projector.h"
#include "billing/billing_service.h"
#include "control_plane/staff_text.h"
#include "ledger/chart_of_accounts.h"
#include "visits/local_day.h"

namespace morvanta::inline billing {
namespace {

const char* const kQuantityMessage = "The quantity must be at least 1.";

// The raising methods call this before any lookup, so zero or a negative quantity is refused
// before a price is sought.
void requireQuantity(std::int64_t quantity) {
  if (quantity < 1) throw BillingRefused(kQuantityMessage, {{"quantity", "At least 1."}});
}

// Price times quantity; refused when it does not fit in 64 bits.
std::int64_t amountOf(std::int64_t price, std::int64_t quantity) {
  std::int64_t amount = 0;
  // The built-in multiply reports overflow instead of leaving it undefined, and the bound is
  // tested only on a product that fit. 150,000 times 3 gives 450,000, while
  // 5,000,000,000,000,000,000 times 2 does not fit in 64 bits and is refused.
  if (__builtin_mul_overflow(price, quantity, &amount) || !withinAmountBound(amount)) {
    throw BillingRefused(kAmountTooLarge, {{"quantity", kAmountTooLargeHint}});
  }
  return amount;
}

// The charge id is the aggregate id, so raising and cancelling events of one charge belong
// together. Causation and correlation are left for the caller to set before appending.
NewEvent chargeEvent(std::string type, const std::string& chargeId, Json payload) {
  NewEvent e;
  e.eventType = std::move(type);
  e.aggregateType = "charge";
  e.aggregateId = chargeId;
  e.payload = std::move(payload);
  return e;
}

}  // namespace

// Picks the account debited when a charge is raised. An absent optional equals none of these
// texts, so no kind, self-pay and any unlisted kind all fall through to 1100.
std::string BillingService::receivableFor(const std::optional<std::string>& kind) {
  if (kind == "hmo") return "1110";
  if (kind == "nhia") return "1120";
  if (kind == "staff") return "1130";
  if (kind == "charity") return "1140";
  return "1100";
}

std::optional<TariffSchedule> BillingService::schedule(std::string_view scheduleId) {
  for (auto& s : controlPlane_.tariffSchedules()) {
    if (s.scheduleId == scheduleId) return s;
  }
  return std::nullopt;
}

// No id and an id that is not among the schedules both give none, and receivableFor then answers
// 1100.
std::optional<std::string> BillingService::kindOf(const std::optional<std::string>& scheduleId) {
  if (!scheduleId) return std::nullopt;
  std::optional<TariffSchedule> s = schedule(*scheduleId);
  if (!s) return std::nullopt;
  return s->kind;
}

// If several schedules are self-pay, the first one listed is used.
std::optional<std::string> BillingService::selfPayScheduleId() {
  for (auto& s : controlPlane_.tariffSchedules()) {
    if (s.kind == "self_pay") return s.scheduleId;
  }
  return std::nullopt;
}

// Staff and charity schedules are left out, though receivableFor gives them accounts of their own.
// withScheme repeats the same two kinds in its query, so a new kind must be added in both.
std::set<std::string> BillingService::schemeScheduleIds() {
  std::set<std::string> ids;
  Statement s = db_.prepare("SELECT schedule_id FROM tariff_schedules WHERE kind IN ('hmo', 'nhia')");
  while (s.step()) ids.insert(s.text(0));
  return ids;
}

RaisedCharge BillingService::raiseChargeFor(const Actor& actor, const std::optional<std::string>& description,
                                            const std::string& patientId, const std::string& serviceId,
                                            const std::optional<std::string>& tariffScheduleId,
                                            const std::optional<std::string>& visitId, std::int64_t quantity,
                                            const std::optional<std::string>& causationId,
                                            const std::optional<std::string>& chargeId) {
  // raiseCharge calls this from within its own transaction, so the database's transactions must be
  // able to nest.
  return db_.transaction([&] {
    requireQuantity(quantity);
    std::optional<CatalogService> service = controlPlane_.service(serviceId);
    if (!service) throw BillingRefused("That service is not in the catalogue on this device yet. Sync, then try again.");
    if (!service->active) throw BillingRefused(service->name + " has been retired from the catalogue.");
    // A schedule passed in wins; self-pay is used only when there is none.
    std::optional<std::string> scheduleId = tariffScheduleId ? tariffScheduleId : selfPayScheduleId();
    if (!scheduleId) {
      throw BillingRefused("This visit has no tariff schedule and the catalogue holds no self-pay schedule yet.");
    }
    // The schedule's row may be missing even though its id is known. Then the refusal below says
    // "visit's" instead of a name, and the charge is posted to 1100.
    std::optional<TariffSchedule> scheduleRow = schedule(*scheduleId);
    std::optional<std::int64_t> price = controlPlane_.priceFor(serviceId, *scheduleId, localNow());
    // This tests for a missing price, not for zero. A service priced at 0 is charged, and simply
    // gets no journal.
    if (!price) {
      throw BillingRefused("No tariff for " + service->name + " on the " +
                           (scheduleRow ? scheduleRow->name : std::string("visit's")) +
                           " schedule. Ask the administrator to publish one.");
    }
    // Worked out before anything is written, so an amount that is too large leaves no event
    // behind.
    const std::int64_t amount = amountOf(*price, quantity);
    const std::optional<std::string> kind = scheduleRow ? std::optional<std::string>(scheduleRow->kind) : std::nullopt;

    const std::string id = chargeId.value_or(ids_.next());
    std::optional<std::string> text = blank(description);
    Json p = Json::object();
    p["charge_id"] = id;
    p["visit_id"] = textOrNull(visitId);
    p["patient_id"] = patientId;
    p["service_id"] = serviceId;
    p["tariff_schedule_id"] = *scheduleId;
    // Price and pay-before-service are copied into the event, so the event still says what applied
    // at the time if the catalogue changes later.
    p["price_kobo"] = *price;
    p["quantity"] = quantity;
    p["description"] = text.value_or(service->name);
    p["raised_by"] = actor.userId;
    p["pay_before_service"] = service->payBeforeService;
    NewEvent e = chargeEvent("billing.charge_raised", id, std::move(p));
    e.causationId = causationId;
    e.correlationId = visitId;
    // The raised event is first in the list; the journal below takes its id from there.
    RaisedCharge result{id, *price, quantity, events_.append({e}, actor)};

    // A charge id raised before keeps its price: report what stands, and post
    // a journal only for the raise that stands.
    Charge stored = *BillingProjector::charge(db_, id);
    // If the id was first raised at 2,000 and the price is now 2,500, the caller is told 2,000.
    result.priceKobo = stored.priceKobo;
    result.quantity = stored.quantity;
    // The stored charge names the event that raised it. When that is not the event just appended,
    // this is a repeat, and posting again would count the revenue twice.
    if (stored.raisedEventId == result.events.front().eventId() && amount != 0) {
      Ledger::PostOptions options;
      options.correlationId = visitId;
      // Debits the receivable for the payer's kind and credits revenue for the service's module,
      // with an empty text standing in when the service has no module.
      auto journal = ledger_.postJournal(actor, result.events.front().eventId(),
                                         {{receivableFor(kind), amount, 0},
                                          {ChartOfAccounts::revenueFor(service->module.value_or("")), 0, amount}},
                                         "Charge: " + service->name, id, "billing.charge_raised", options);
      if (journal) result.events.push_back(std::move(*journal));
    }
    return result;
  });
}

RaisedCharge BillingService::raiseCharge(const std::string& visitId, const std::string& serviceId, const Actor& actor,
                                         std::int64_t quantity, const std::optional<std::string>& description,
                                         const std::optional<std::string>& causationId) {
  return db_.transaction([&] {
    requireQuantity(quantity);
    // The patient and the schedule both come from the visit. A visit without a schedule is priced
    // as self-pay further down.
    VisitRow v = visit(visitId);
    if (v.status == "cancelled") throw BillingRefused("This visit was cancelled; nothing can be charged to it.");
    return raiseChargeFor(actor, description, v.patientId, serviceId, v.tariffScheduleId, visitId, quantity,
                          causationId);
  });
}

// Charges a patient directly, with no visit. It is always priced on the self-pay schedule and
// debited to 1100, whatever scheme the patient's visits may use.
RaisedCharge BillingService::raiseAccountCharge(const std::string& patientId, const std::string& serviceId,
                                                const Actor& actor, const std::optional<std::string>& description,
                                                std::int64_t quantity) {
  return db_.transaction([&] {
    requireQuantity(quantity);
    patient(patientId);
    std::optional<CatalogService> service = controlPlane_.service(serviceId);
    if (!service) {
      throw BillingRefused("That service is not in the catalogue on this device yet. Sync, then try again.",
                           {{"service", "Not on this device yet."}});
    }
    if (!service->active) {
      throw BillingRefused(service->name + " has been retired from the catalogue.", {{"service", "Retired."}});
    }
    std::optional<std::string> scheduleId = selfPayScheduleId();
    if (!scheduleId) throw BillingRefused("The catalogue holds no self-pay schedule yet. Sync, then try again.");
    std::optional<std::int64_t> price = controlPlane_.priceFor(serviceId, *scheduleId, localNow());
    if (!price) {
      throw BillingRefused("No self-pay price for " + service->name + ". Ask the administrator to publish one.",
                           {{"service", "No self-pay price."}});
    }
    const std::string text = blank(description).value_or(service->name);
    // Characters, not bytes: a name in another script is not cut short.
    std::size_t characters = 0;
    // In UTF-8 every byte after a character's first has the form 10xxxxxx, so counting the other
    // bytes counts characters. An accented e stored as the two bytes C3 A9 counts once.
    for (unsigned char c : text) characters += (c & 0xC0) != 0x80;
    // Exactly 100 passes. The limit also applies to the service's name when no description was
    // given.
    if (characters > 100) {
      throw BillingRefused("The description is too long.", {{"description", "At most 100 characters."}});
    }
    const std::int64_t amount = amountOf(*price, quantity);

    // The id is always new here, so there is no earlier raise to compare with, as there is in
    // raiseChargeFor.
    const std::string id = ids_.next();
    Json p = Json::object();
    p["charge_id"] = id;
    p["patient_id"] = patientId;
    p["service_id"] = serviceId;
    p["tariff_schedule_id"] = *scheduleId;
    p["price_kobo"] = *price;
    p["quantity"] = quantity;
    p["description"] = text;
    p["raised_by"] = actor.userId;
    p["pay_before_service"] = service->payBeforeService;
    NewEvent e = chargeEvent("billing.account_charge_raised", id, std::move(p));
    // With no visit to tie the events together, the patient id takes that role for both the charge
    // and its journal.
    e.correlationId = patientId;
    RaisedCharge result{id, *price, quantity, events_.append({e}, actor)};
    if (amount != 0) {
      Ledger::PostOptions options;
      options.correlationId = patientId;
      auto journal = ledger_.postJournal(
          actor, result.events.front().eventId(),
          {{"1100", amount, 0}, {ChartOfAccounts::revenueFor(service->module.value_or("")), 0, amount}},
          "Charge: " + service->name, id, "billing.account_charge_raised", options);
      if (journal) result.events.push_back(std::move(*journal));
    }
    return result;
  });
}

std::optional<Journal> BillingService::raisingJournal(const Charge& charge) {
  // Each kind of charge keeps its journal under the type of the event that
  // raised it: a charge, an account charge, a card fee, an opening balance.
  std::string sourceType = "billing.charge_raised";
  {
    // If the raising event cannot be found, the search goes on with the ordinary charge type.
    Statement s = db_.prepare("SELECT event_type FROM events WHERE event_id = ?");
    s.bind(1, charge.raisedEventId);
    if (s.step()) sourceType = s.text(0);
  }
  // Finds the journal by the source type and charge id it was posted with. Any new way of raising
  // a charge must post under its own event type, or cancelCharge will not find the journal to
  // reverse.
  return ledger_.journalForSource(sourceType, charge.chargeId);
}

std::vector<EventEnvelope> BillingService::cancelCharge(const std::string& chargeId, const Actor& actor,
                                                        const std::string& reason, bool releasePayment) {
  return db_.transaction([&] {
    // Trimmed first, so a reason of spaces alone is refused.
    const std::string why = staff_text::trimmed(reason);
    if (why.empty()) throw BillingRefused("Give a reason for cancelling the charge.", {{"reason", "Give a reason."}});
    // Releasing a payment skips the check for allocated money below, so it is limited to the
    // system actor.
    if (releasePayment && !bySystem(actor)) throw BillingRefused("Only the hub cancels a charge that has been paid.");
    Charge c = requireCharge(chargeId);
    // A second cancellation stops here, so the journals are not reversed twice.
    if (c.status != "open") throw BillingRefused("This charge is already " + c.status + ".");
    if (item(c).paidKobo > 0 && !releasePayment) {
      throw BillingRefused("Money has been allocated to this charge. Void the receipt first, then cancel the charge.");
    }
    Json p = Json::object();
    p["charge_id"] = chargeId;
    p["reason"] = why;
    NewEvent e = chargeEvent("billing.charge_cancelled", chargeId, std::move(p));
    e.correlationId = c.visitId;
    // A charge with an amount has a journal; cancelling before it is here
    // would leave it on the books with nothing to reverse it later.
    std::optional<Journal> journal = raisingJournal(c);
    std::int64_t amount = 0;
    // A missing journal is acceptable only where none was due. A price of 0 times 2 gives 0 and
    // may be cancelled; 1,500 times 2 gives 3,000, so the journal must exist. The check runs
    // before the append, so a refusal writes nothing.
    if (!journal && !__builtin_mul_overflow(c.priceKobo, c.quantity, &amount) && amount != 0) {
      throw BillingRefused("That charge's journal is not on this device yet; wait for it to sync.");
    }
    // The cancelling event comes before the reversals because they refer to its id.
    std::vector<EventEnvelope> out = events_.append({e}, actor);
    if (journal) {
      auto reversal = ledger_.reverse(journal->journalId, actor, out.front().eventId(), c.visitId, std::nullopt,
                                      "Charge cancelled: " + why);
      if (reversal) out.push_back(std::move(*reversal));
    }
    // The reversal above undoes only the journal that raised the charge; the discounts have
    // journals of their own.
    reverseDiscountJournals(c, actor, out.front().eventId(), "Charge cancelled: " + why, out);
    return out;
  });
}

// Brings in an old debt as a charge without a service, schedule or visit. It has its own event
// type, which raisingJournal later uses to find the journal.
std::vector<EventEnvelope> BillingService::recordOpeningBalance(const std::string& patientId, std::int64_t amountKobo,
                                                                const std::string& asAt,
                                                                const std::optional<std::string>& source) {
  return db_.transaction([&] {
    if (amountKobo < 1) {
      throw BillingRefused(
          "An opening balance is what the patient still owes. Money already paid is taken at the desk as a "
          "deposit so it has a receipt number.",
          {{"amount", "Enter an amount above zero."}});
    }
    requireBounded(amountKobo, "amount");
    const std::string day = staff_text::trimmed(asAt);
    std::optional<std::chrono::sys_days> asAtDay = parseDay(day);
    if (!asAtDay) {
      throw BillingRefused("Give the date the opening balance is as at, as YYYY-MM-DD.", {{"as_at", "Enter a date."}});
    }
    // The event and the journal are both recorded under the import system actor, not under a
    // member of staff.
    const Actor importer{"system", "system.import"};
    const std::string id = ids_.next();
    Json p = Json::object();
    p["charge_id"] = id;
    p["patient_id"] = patientId;
    p["amount_kobo"] = amountKobo;
    p["as_at"] = day;
    p["source"] = textOrNull(blank(source));
    p["description"] = "Opening balance";
    std::vector<EventEnvelope> out =
        events_.append({chargeEvent("billing.opening_balance_recorded", id, std::move(p))}, importer);
    // Noon of the as-at day at the facility's offset, so that the ledger dates
    // the journal on that day whatever the workstation's own time zone.
    Ledger::PostOptions options;
    // With an offset of 60 minutes, local noon is 11:00 UTC. Starting from noon keeps the time
    // twelve hours away from either end of the local day.
    options.on = Instant(*asAtDay) + std::chrono::hours(12) - std::chrono::minutes(utcOffsetMinutes_);
    // The debt is owed on 1100 like a self-pay charge, but the other side is 3000 and not a
    // revenue account, so it does not count as new income.
    auto journal = ledger_.postJournal(importer, out.front().eventId(), {{"1100", amountKobo, 0}, {"3000", 0, amountKobo}},
                                       "Opening balance", id, "billing.opening_balance_recorded", options);
    if (journal) out.push_back(std::move(*journal));
    return out;
  });
}

std::optional<Charge> BillingService::charge(std::string_view chargeId) {
  std::optional<Charge> c = BillingProjector::charge(db_, chargeId);
  // A charge row without a raise time is treated as absent, so methods that go through here cannot
  // bill or cancel it.
  if (!c || c->raisedAt.empty()) return std::nullopt;
  return c;
}

Charge BillingService::requireCharge(std::string_view chargeId) {
  std::optional<Charge> c = charge(chargeId);
  if (!c) throw BillingRefused("That charge is not on this device yet.");
  return *c;
}

// Returns which of the given ids are cancelled. Ids that are unknown or not cancelled are left
// out, and duplicates appear once. Both ways below give the same answer and differ only in cost.
std::set<std::string> BillingService::cancelledAmong(const std::vector<std::string>& chargeIds) {
  std::set<std::string> out;
  if (chargeIds.empty()) return out;
  // A long list is checked against the cancelled charges, which are few,
  // rather than looked up one by one.
  constexpr std::size_t kLookUpMost = 256;
  if (chargeIds.size() <= kLookUpMost) {
    // The ids travel as one JSON array in a single bound value, so the SQL text is the same for
    // any number of them.
    Json ids = Json::array();
    for (const std::string& id : chargeIds) ids.push_back(id);
    Statement s = db_.prepare(
        "SELECT charge_id FROM charges WHERE status = 'cancelled' AND charge_id IN (SELECT value FROM json_each(?))");
    s.bind(1, ids.dump());
    while (s.step()) out.insert(s.text(0));
    return out;
  }
  // From 257 ids on, one read loads every cancelled id into a hash set, and the list is then
  // checked in memory.
  std::unordered_set<std::string> cancelled;
  Statement s = db_.prepare("SELECT charge_id FROM charges WHERE status = 'cancelled'");
  while (s.step()) cancelled.insert(s.text(0));
  for (const std::string& id : chargeIds) {
    if (cancelled.contains(id)) out.insert(id);
  }
  return out;
}

// Cancelled charges are included, so callers must look at the status. The oldest comes first, with
// the id settling equal times.
std::vector<Charge> BillingService::chargesOf(std::string_view visitId) {
  Statement s = db_.prepare(std::string("SELECT ") + Charge::kColumns +
                            " FROM charges WHERE visit_id = ? AND raised_at <> '' ORDER BY raised_at, charge_id");
  s.bind(1, visitId);
  std::vector<Charge> out;
  while (s.step()) out.push_back(Charge::read(s));
  return out;
}

// Prices the whole catalogue for one visit, or for self-pay when there is no visit or the visit
// has no schedule. With no schedule at all the map is empty.
std::map<std::string, std::int64_t> BillingService::pricesFor(const std::optional<std::string>& visitId) {
  return db_.transaction([&] {
    std::optional<std::string> scheduleId;
    if (visitId) scheduleId = visit(*visitId).tariffScheduleId;
    if (!scheduleId) scheduleId = selfPayScheduleId();
    std::map<std::string, std::int64_t> prices;
    if (!scheduleId) return prices;
    // Taken once, so every price is for the same moment even if the loop runs past midnight.
    const Instant today = localNow();
    for (const auto& service : controlPlane_.services()) {
      // A service without a price is left out of the map, so a missing key means no price, while 0
      // is a real price.
      if (auto price = controlPlane_.priceFor(service.serviceId, *scheduleId, today)) prices[service.serviceId] = *price;
    }
    return prices;
  });
}

// Lists the patient's open charges on hmo and nhia schedules, newest first, each with a claim line
// if it has one.
std::vector<SchemeCharge> BillingService::withScheme(std::string_view patientId) {
  return db_.transaction([&] {
    std::vector<SchemeCharge> out;
    std::set<std::string> schemes = schemeScheduleIds();
    // Without such schedules no charge can match, so the charge query is skipped.
    if (schemes.empty()) return out;
    Statement s = db_.prepare(std::string("SELECT ") + Charge::kColumns +
                              " FROM charges WHERE patient_id = ? AND status = 'open' AND raised_at <> '' "
                              "AND tariff_schedule_id IN (SELECT schedule_id FROM tariff_schedules "
                              "WHERE kind IN ('hmo', 'nhia')) ORDER BY raised_at DESC, charge_id DESC");
    s.bind(1, patientId);
    while (s.step()) out.push_back({Charge::read(s), std::nullopt});
    for (auto& sc : out) {
      Statement line = db_.prepare(ClaimLine::table().select() + " WHERE charge_id = ? LIMIT 1");
      line.bind(1, sc.charge.chargeId);
      // A charge without a claim line stays in the list with no claim, which is how callers can
      // tell that it has not been claimed.
      if (line.step()) sc.claim = ClaimLine::table().read(line);
    }
    return out;
  });
}

}  // namespace morvanta::billing
