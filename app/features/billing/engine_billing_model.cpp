/*
 * Connects the billing screens to the host's billing service, ledger, patient registry, visits and
 * control plane. Lists and lookups answer empty while the service behind them is absent, whereas
 * reports, cash figures and drill-downs throw BillingRefused. Plain writes go through write, which
 * gives the call the billing service and the actor. Voiding and refunding are coroutines, so they
 * fetch both themselves and refresh the host's sync state once the awaited call has succeeded.
 * Changes reported by the host are passed on through the changed signal.
 */
#include "features/billing/engine_billing_model.h"

#include "features/reception/reception_rules.h"
#include "shell/event_lines.h"
#include "registry/patient_registry.h"
#include "visits/visit_service.h"

namespace morvanta::inline billing {

// This model calls the ledger directly as well as the billing service, so the refusals of both are
// turned into a BillingError here.
std::optional<BillingError> billingErrorOf(const std::exception_ptr& failure) {
  return refusalOf<BillingRefused, LedgerRefused>(failure, StateErrors::passOn);
}

// Reads only the first event. An "authorised_by" holding a non-empty string gives an outcome of
// false; a missing key, a null, an empty string or no events at all gives true. The type is tested
// before the value is taken, since a null cannot be read as a string.
DiscountOutcome discountOutcomeOf(const std::vector<EventEnvelope>& events) {
  if (events.empty()) return DiscountOutcome{true};
  const Json& payload = events.front().payload();
  const auto by = payload.find("authorised_by");
  const bool authorised = by != payload.end() && by->is_string() && !by->get<std::string>().empty();
  return DiscountOutcome{!authorised};
}

// One event gives "From 1 event on record"; none gives "From 0 events on record".
std::string drillEventsExplanation(std::size_t found) {
  return "From " + std::to_string(found) + " " + (found == 1 ? "event" : "events") + " on record";
}

// The host and the loop are held by reference, so both must outlive this model.
EngineBillingModel::EngineBillingModel(EngineHost& host, EngineLoop& loop, QObject* parent)
    : QObject(parent), host_(host), loop_(loop), changes_(host, this, [this] { emit changed(); }) {}

EngineBillingModel::~EngineBillingModel() = default;

// Used by reads where an empty answer would mislead: an expected cash of zero, for example, would
// look like a real figure. The reference should be fetched afresh for each call and not stored.
BillingService& EngineBillingModel::billingOrRefuse() const {
  if (!billing()) throw BillingRefused(kClosed);
  return *billing();
}

// Throws when nobody is signed in, so an action that needs an actor stops before it reaches the
// service. currentUserId is the form that answers none instead.
Actor EngineBillingModel::actor() const {
  const std::optional<Session> session = host_.session();
  if (!session) throw BillingRefused(kSignIn);
  return session->actor();
}

Instant EngineBillingModel::now() const { return host_.clock().correctedNow(); }

// Falls back to one hour ahead of UTC while there is no billing service.
int EngineBillingModel::utcOffsetMinutes() const { return billing() ? billing()->utcOffsetMinutes() : 60; }

// Can be asked at any stage: a closed host and a missing session both answer none, and the session
// is not asked for until the host is open.
std::optional<std::string> EngineBillingModel::currentUserId() const {
  if (!host_.isOpen()) return std::nullopt;
  const std::optional<Session> session = host_.session();
  if (!session) return std::nullopt;
  return session->userId();
}

// --- Reads that answer empty ---

std::vector<Receipt> EngineBillingModel::receiptsToday() {
  // The reads in this group test for their service first, so a screen can be drawn before it is
  // there. The caller cannot tell that empty answer from a true one.
  return billing() ? billing()->receiptsToday() : std::vector<Receipt>{};
}

std::optional<CashSession> EngineBillingModel::openSessionOf(const std::string& userId) {
  return billing() ? billing()->openSessionOf(userId) : std::nullopt;
}

std::vector<StaffUser> EngineBillingModel::authorisers(const std::string& permissionKey) {
  return billing() ? billing()->authorisersFor(permissionKey) : std::vector<StaffUser>{};
}

std::set<std::string> EngineBillingModel::unpaidVisits(const std::vector<std::string>& visitIds) {
  return billing() ? billing()->unpaidVisits(visitIds) : std::set<std::string>{};
}

// Visits come from their own service, so this can answer while billing() is null, and the other
// way round.
std::vector<Visit> EngineBillingModel::visitsOf(const std::string& patientId) {
  VisitService* visits = host_.services().visits.get();
  return visits ? visits->visitsOf(patientId) : std::vector<Visit>{};
}

std::vector<Receipt> EngineBillingModel::receiptsOf(const std::string& patientId) {
  return billing() ? billing()->receiptsOf(patientId) : std::vector<Receipt>{};
}

std::vector<Refund> EngineBillingModel::refundsOf(const std::string& patientId) {
  return billing() ? billing()->refundsOf(patientId) : std::vector<Refund>{};
}

std::vector<PatientSummary> EngineBillingModel::searchPatients(const std::string& text) {
  PatientRegistry* registry = host_.services().registry.get();
  if (!registry) return {};
  return registry->search(text, 50, "active");
}

std::vector<OutstandingItem> EngineBillingModel::outstandingItems(const std::string& patientId) {
  return billing() ? billing()->outstandingItems(patientId) : std::vector<OutstandingItem>{};
}

std::vector<Deposit> EngineBillingModel::depositsOf(const std::string& patientId) {
  return billing() ? billing()->depositsOf(patientId) : std::vector<Deposit>{};
}

std::vector<CatalogService> EngineBillingModel::services() {
  ControlPlane* plane = host_.services().controlPlane.get();
  return plane ? plane->services() : std::vector<CatalogService>{};
}

std::map<std::string, std::string> EngineBillingModel::staffNames() {
  ControlPlane* plane = host_.services().controlPlane.get();
  return plane ? plane->namesByUserId() : std::map<std::string, std::string>{};
}

std::map<std::string, std::int64_t> EngineBillingModel::pricesFor(const std::optional<std::string>& visitId) {
  return billing() ? billing()->pricesFor(visitId) : std::map<std::string, std::int64_t>{};
}

// None means either that there is no registry or that it has no such patient.
std::optional<PatientSummary> EngineBillingModel::patient(const std::string& patientId) {
  PatientRegistry* registry = host_.services().registry.get();
  if (!registry) return std::nullopt;
  const std::optional<Patient> row = registry->row(patientId);
  if (!row) return std::nullopt;
  return PatientSummary::fromRow(*row);
}

// The answer has one slot for each id asked, in the same order, even without a registry, so
// callers can match by position. If the second of three ids is unknown, the result is a name, an
// empty slot and a name. The loop relies on summariesAt keeping that order and returning no more
// entries than ids.
std::vector<std::optional<std::string>> EngineBillingModel::patientNames(const std::vector<std::string>& patientIds) {
  std::vector<std::optional<std::string>> out(patientIds.size());
  PatientRegistry* registry = host_.services().registry.get();
  if (!registry) return out;
  const std::vector<std::optional<PatientSummary>> found = registry->summariesAt(patientIds);
  for (std::size_t i = 0; i < found.size(); ++i) {
    if (found[i]) out[i] = found[i]->fullName();
  }
  return out;
}

// Asks the ledger and not the billing service; none can mean no ledger or no lock date.
std::optional<std::string> EngineBillingModel::lockedThrough() {
  return ledger() ? ledger()->lockedThrough() : std::nullopt;
}

std::vector<CashSession> EngineBillingModel::openSessions() {
  return billing() ? billing()->openSessions() : std::vector<CashSession>{};
}

std::vector<Lodgement> EngineBillingModel::lodgements() {
  return billing() ? billing()->lodgements() : std::vector<Lodgement>{};
}

std::optional<Receipt> EngineBillingModel::receipt(const std::string& receiptId) {
  return billing() ? billing()->receipt(receiptId) : std::nullopt;
}

std::vector<StatementEntry> EngineBillingModel::statement(const std::string& patientId) {
  return billing() ? billing()->statement(patientId) : std::vector<StatementEntry>{};
}

std::vector<AccountLine> EngineBillingModel::accountLines(const std::string& accountCode) {
  return ledger() ? ledger()->accountLines(accountCode) : std::vector<AccountLine>{};
}

// Zero also stands for a missing service. The wallet screen offers no draw-down on a zero balance,
// so in that case nothing can be spent from it.
std::int64_t EngineBillingModel::depositBalance(const std::string& depositId) {
  return billing() ? billing()->depositBalance(depositId) : 0;
}

// --- Reads that refuse ---

MissingNumberReport EngineBillingModel::missingNumbers() { return billingOrRefuse().missingNumbers(); }

std::int64_t EngineBillingModel::provisionalReceiptCount() { return billingOrRefuse().provisionalReceiptCount(); }

std::int64_t EngineBillingModel::expectedCash(const std::string& sessionId) {
  return billingOrRefuse().expectedCash(sessionId);
}

PatientAccount EngineBillingModel::account(const std::string& patientId) { return billingOrRefuse().account(patientId); }

CashUpReport EngineBillingModel::cashUpForDay(Instant day) { return billingOrRefuse().cashUpForDay(day); }

// Depends on the ledger alone, so it tests that pointer and not billingOrRefuse, but refuses with
// the same reason.
TrialBalanceReport EngineBillingModel::trialBalance() {
  if (!ledger()) throw BillingRefused(kClosed);
  return ledger()->trialBalance();
}

// The aggregate type and id select one record's events, as when the wallet screen asks for
// "deposit" and a top-up's id. Entries are added in the order history returns them, which the
// explanation line promises, so they must not be sorted here.
DrillDown EngineBillingModel::drillHistory(const std::string& title, const std::string& aggregateType,
                                           const std::string& aggregateId) {
  BillingService& s = billingOrRefuse();
  DrillDown drill{title, "Every event on record, in order of record", {}, "No events yet."};
  EventLines lines = eventLinesOf(host_);
  for (const EventEnvelope& e : s.history(aggregateType, aggregateId)) drill.entries.push_back(lines.entryOf(e));
  return drill;
}

// The events are fetched before the drill-down is built because its explanation counts those found
// and not those asked for: three ids with two on record read "From 2 events on record".
DrillDown EngineBillingModel::drillEvents(const std::string& title, const std::vector<std::string>& eventIds) {
  BillingService& s = billingOrRefuse();
  const std::vector<EventEnvelope> events = s.eventsById(eventIds);
  DrillDown drill{title, drillEventsExplanation(events.size()), {}, "No events behind this figure."};
  EventLines lines = eventLinesOf(host_);
  for (const EventEnvelope& e : events) drill.entries.push_back(lines.entryOf(e));
  return drill;
}

// --- Writes ---

std::string EngineBillingModel::openSession(std::int64_t floatKobo) {
  return write([&](BillingService& s, const Actor& a) {
    const EventEnvelope opened = s.openSession(a, floatKobo);
    const Json& payload = opened.payload();
    // The payload's session id comes first; if it is missing or not a string, the event's
    // aggregate id is used. The lambda's return type is deduced, so both returns must have the
    // same type.
    const auto id = payload.find("session_id");
    if (id != payload.end() && id->is_string()) return id->get<std::string>();
    return opened.aggregateId();
  });
}

void EngineBillingModel::closeSession(const std::string& sessionId, std::int64_t declaredKobo,
                                      const std::optional<std::string>& notes) {
  write([&](BillingService& s, const Actor& a) { s.closeSession(sessionId, a, declaredKobo, notes); });
}

IssuedReceipt EngineBillingModel::takePayment(const std::string& patientId,
                                              const std::optional<std::vector<Allocation>>& allocations,
                                              std::int64_t amountKobo, const std::string& method,
                                              const std::optional<std::string>& reference) {
  // Absent allocations and an empty list are different values, and each is passed on as it came.
  // The second payment option is left unset.
  return write([&](BillingService& s, const Actor& a) {
    return s.takePayment(patientId, a, amountKobo, method, reference, PaymentOptions{allocations, std::nullopt});
  });
}

void EngineBillingModel::payFromWallet(const std::string& patientId,
                                       const std::optional<std::vector<Allocation>>& allocations,
                                       std::int64_t amountKobo) {
  write([&](BillingService& s, const Actor& a) { s.payFromWallet(patientId, a, allocations, amountKobo); });
}

IssuedReceipt EngineBillingModel::takeDeposit(const std::string& patientId, std::int64_t amountKobo,
                                              const std::string& method, const std::optional<std::string>& reference) {
  return write([&](BillingService& s, const Actor& a) {
    return s.takeDeposit(patientId, a, amountKobo, method, reference);
  });
}

void EngineBillingModel::drawDeposit(const std::string& depositId, std::int64_t amountKobo,
                                     const std::string& chargeId) {
  write([&](BillingService& s, const Actor& a) { s.drawDeposit(depositId, a, amountKobo, chargeId); });
}

// The strings are taken by value because a coroutine can outlive the call that started it, and
// references to the caller's strings could dangle once it suspends. The actor is copied before the
// wait, so a change of session meanwhile does not alter who is recorded as acting.
Task<void> EngineBillingModel::voidReceipt(std::string receiptId, std::string authoriser, std::string reason,
                                           std::optional<std::string> authoriserPin) {
  BillingService& s = billingOrRefuse();
  const Actor who = actor();
  co_await s.voidReceipt(std::move(receiptId), who, std::move(authoriser), std::move(reason),
                         std::move(authoriserPin));
  // Reached only if the awaited call did not throw, so a refused void skips it.
  host_.refreshSyncState();
}

// Follows the same pattern as voidReceipt, with values owned by the coroutine and the actor fixed
// before the wait. The PIN travels inside the options, and a refund need not name a receipt.
Task<void> EngineBillingModel::refund(std::string patientId, std::int64_t amountKobo, std::string authoriser,
                                      std::string method, std::string reason, std::optional<std::string> receiptId,
                                      std::optional<std::string> authoriserPin) {
  BillingService& s = billingOrRefuse();
  const Actor who = actor();
  RefundOptions options;
  options.authoriserPin = std::move(authoriserPin);
  co_await s.refund(std::move(patientId), who, amountKobo, std::move(authoriser), std::move(method),
                    std::move(reason), std::move(receiptId), std::move(options));
  host_.refreshSyncState();
}

// The service takes quantity before description here but the reverse in raiseAccountCharge, so the
// two calls cannot be copied from one another.
RaisedCharge EngineBillingModel::raiseCharge(const std::string& visitId, const std::string& serviceId,
                                             const std::optional<std::string>& description, std::int64_t quantity) {
  return write([&](BillingService& s, const Actor& a) {
    return s.raiseCharge(visitId, serviceId, a, quantity, description);
  });
}

RaisedCharge EngineBillingModel::raiseAccountCharge(const std::string& patientId, const std::string& serviceId,
                                                    const std::optional<std::string>& description,
                                                    std::int64_t quantity) {
  return write([&](BillingService& s, const Actor& a) {
    return s.raiseAccountCharge(patientId, serviceId, a, description, quantity);
  });
}

// The service answers with the events it recorded, and discountOutcomeOf reduces them to the
// outcome the dialog needs.
DiscountOutcome EngineBillingModel::applyDiscount(const std::string& chargeId, std::int64_t amountKobo,
                                                  const std::string& reason) {
  return write([&](BillingService& s, const Actor& a) {
    return discountOutcomeOf(s.applyDiscount(chargeId, a, amountKobo, reason));
  });
}

void EngineBillingModel::cancelCharge(const std::string& chargeId, const std::string& reason) {
  write([&](BillingService& s, const Actor& a) { s.cancelCharge(chargeId, a, reason, false); });
}

// The bank reference and the cash session may both be absent and are passed on unchanged.
void EngineBillingModel::lodge(std::int64_t amountKobo, const std::string& bank,
                               const std::optional<std::string>& reference,
                               const std::optional<std::string>& sessionId) {
  write([&](BillingService& s, const Actor& a) { s.lodge(a, amountKobo, bank, reference, sessionId); });
}

}  // namespace morvanta::billing
