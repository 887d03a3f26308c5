#include "finance/finance_projector.h"

#include <string_view>

#include "core/json.h"
#include "events/event_dispatch.h"
#include "events/payload_readers.h"
#include "events/put_off.h"

namespace morvanta::inline finance {
namespace {

using payload::amount;
using payload::listText;
using payload::number;
using payload::text;
using payload::textOr;
using payload::timeOf;

std::string requestOf(const EventEnvelope& e) { return payload::idOf(e, "request_id"); }

// A rebuild's put-off requests while the projector folds one event of its
// replay; null otherwise.
thread_local PutOffIds* putOffRequests = nullptr;

// A request's status stands on its own row, its decisions and its payments
// alone, and nothing the handlers fold reads it back, so a replay may work
// each request out once at its end.
void refresh(EngineDatabase& db, const std::string& requestId) {
  if (putOffRequests == nullptr || !putOffRequests->putOff(requestId)) FinanceProjector::refresh(db, requestId);
}

// A petty-cash record is its own: without its id in the payload it is the event's.
std::string pettyCashId(const EventEnvelope& e, std::string_view key) { return textOr(e.payload(), key, e.eventId()); }

void raised(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  const std::string id = requestOf(e);
  FinanceProjector::ensure(db, id);
  db.prepare(
        "UPDATE finance_requests SET request_type = ?2, amount_kobo = ?3, title = ?4, detail = ?5, "
        "account_code = ?6, payee = ?7, attachments = ?8, retirement_id = ?9, level = ?10, level_role_id = ?11, "
        "requested_by = ?12, raised_on_device = ?13, raised_at = ?14 WHERE request_id = ?1")
      .bindAll(id, textOr(p, "request_type", "expense"), amount(p, "amount_kobo"), textOr(p, "title", ""),
               text(p, "detail"), text(p, "account_code"), text(p, "payee"), listText(p, "attachments"),
               text(p, "retirement_id"), number(p, "level").value_or(0), text(p, "level_role_id"),
               textOr(p, "requested_by", e.actorUserId()), e.deviceId(), timeOf(e))
      .run();
  refresh(db, id);
}

void decided(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  const std::string id = requestOf(e);
  FinanceProjector::ensure(db, id);
  rows::upsert(db, RequestDecision{e.eventId(), id, textOr(p, "decision", "rejected"), text(p, "reason"),
                                   number(p, "level").value_or(0), textOr(p, "decided_by", e.actorUserId()), timeOf(e),
                                   e.originTier()});
  refresh(db, id);
}

// Of two withdrawals the first written stands whole, so that neither arrival
// order nor which server time landed first decides it; its own
// re-application moves it to its new time of record. Keeping the earliest
// time instead would leave the withdrawing machine at its own device time
// while every other machine holds the server's.
void withdrawn(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  const std::string id = requestOf(e);
  FinanceProjector::ensure(db, id);
  db.prepare(
        "UPDATE finance_requests SET withdrawn_at = ?2, withdrawn_by = ?3, withdrawn_reason = ?4, "
        "withdrawn_event_id = ?5 WHERE request_id = ?1 AND (withdrawn_event_id IS NULL OR withdrawn_event_id >= ?5)")
      .bindAll(id, timeOf(e), textOr(p, "withdrawn_by", e.actorUserId()), text(p, "reason"), e.eventId())
      .run();
  refresh(db, id);
}

struct Payment {
  const char* kind;
  std::int64_t amountKobo;
  std::optional<std::string> accountCode;
  std::string method;
  std::optional<std::string> reference;
  std::string paidBy;
};

void paid(EngineDatabase& db, const EventEnvelope& e, const Payment& pay) {
  const std::string id = requestOf(e);
  FinanceProjector::ensure(db, id);
  rows::upsert(db, RequestPayment{e.eventId(), id, pay.kind, pay.amountKobo, pay.accountCode, pay.method,
                                  pay.reference, pay.paidBy, timeOf(e)});
  refresh(db, id);
}

// The day the payload gives as "paid_on" is not kept.
void expensePaid(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  paid(db, e,
       {"expense", amount(p, "amount_kobo"), text(p, "account_code"), textOr(p, "method", "cash"),
        text(p, "reference"), textOr(p, "paid_by", e.actorUserId())});
}

// A top-up paid into the float; its "replenishment_id" is not kept.
void replenished(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  paid(db, e,
       {"replenishment", amount(p, "amount_kobo"), std::nullopt, textOr(p, "source", "cash"), std::nullopt,
        textOr(p, "replenished_by", e.actorUserId())});
}

void floatIssued(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  rows::upsert(db, PettyCashIssue{pettyCashId(e, "issue_id"), textOr(p, "custodian_user_id", ""),
                                  amount(p, "amount_kobo"), textOr(p, "source", "cash"),
                                  textOr(p, "issued_by", e.actorUserId()), timeOf(e)});
}

void spent(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  const std::string t = timeOf(e);
  rows::upsert(db, PettyCashSpend{pettyCashId(e, "spend_id"), amount(p, "amount_kobo"),
                                  textOr(p, "account_code", "5590"), textOr(p, "payee", ""),
                                  textOr(p, "description", ""), textOr(p, "spent_on", t.substr(0, 10)),
                                  listText(p, "attachments"), textOr(p, "recorded_by", e.actorUserId()), t});
}

// The top-up the retirement raises comes as its own "request.raised".
void retired(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  rows::upsert(db, PettyCashRetirement{pettyCashId(e, "retirement_id"), listText(p, "spend_ids"),
                                       amount(p, "expected_kobo"), amount(p, "counted_kobo"),
                                       amount(p, "variance_kobo"), text(p, "request_id"),
                                       textOr(p, "retired_by", e.actorUserId()), timeOf(e)});
}

constexpr EventHandler kFinanceHandlers[] = {
    {"request.raised", raised},
    {"request.decided", decided},
    {"request.withdrawn", withdrawn},
    {"expense.paid", expensePaid},
    {"pettycash.replenished", replenished},
    {"pettycash.float_issued", floatIssued},
    {"pettycash.spent", spent},
    {"pettycash.retired", retired},
};

// No handler reads through these while a replay folds: requests are found
// by id, their decisions and payments by the indexes that stay.
constexpr std::string_view kReplayBuildsAfter[] = {"ix_finance_requests_status", "ix_finance_requests_raised",
                                                   "ix_petty_cash_spends"};

}  // namespace

void FinanceProjector::reset(EngineDatabase& db) {
  putOff_.drop();
  setAside_.forget();
  deleteAllRows(db, {"finance_requests", "request_decisions", "request_payments", "petty_cash_issues",
                     "petty_cash_spends", "petty_cash_retirements"});
}

void FinanceProjector::apply(EngineDatabase& db, const EventEnvelope& envelope) {
  const PutOffIds::Folding folding(putOffRequests, putOff_);
  dispatchByType(kFinanceHandlers, db, envelope);
}

void FinanceProjector::replayBegins(EngineDatabase& db) {
  putOff_.begin();
  setAside_.drop(db, kReplayBuildsAfter);
}

void FinanceProjector::replayEnds(EngineDatabase& db) {
  putOff_.end([&](const std::string& id) { refresh(db, id); });
  setAside_.remake(db);
}

std::optional<RequestDecision> FinanceProjector::standingDecision(EngineDatabase& db, const std::string& requestId) {
  Statement s = db.prepare(RequestDecision::table().select() +
                           " WHERE request_id = ? ORDER BY decided_at, event_id LIMIT 1");
  s.bind(1, requestId);
  if (!s.step()) return std::nullopt;
  return RequestDecision::table().read(s);
}

std::optional<FinanceRequest> FinanceProjector::row(EngineDatabase& db, const std::string& requestId) {
  Statement s = db.prepare(FinanceRequest::table().select() + " WHERE request_id = ?");
  s.bind(1, requestId);
  if (!s.step()) return std::nullopt;
  return FinanceRequest::table().read(s);
}

void FinanceProjector::ensure(EngineDatabase& db, const std::string& requestId) {
  db.prepare(
        "INSERT INTO finance_requests (request_id, raised_at, status) VALUES (?, '', 'waiting') "
        "ON CONFLICT (request_id) DO NOTHING")
      .bind(1, requestId)
      .run();
}

void FinanceProjector::refresh(EngineDatabase& db, const std::string& requestId) {
  const std::optional<FinanceRequest> request = row(db, requestId);
  if (!request) return;
  Statement payment = db.prepare("SELECT 1 FROM request_payments WHERE request_id = ? LIMIT 1");
  payment.bind(1, requestId);
  const bool isPaid = payment.step();
  const std::optional<RequestDecision> standing = standingDecision(db, requestId);
  // An equal time does not win: the decision stands.
  const bool withdrawalWins = request->withdrawnAt && (!standing || *request->withdrawnAt < standing->decidedAt);
  const std::string status = isPaid           ? "paid"
                             : withdrawalWins ? "withdrawn"
                             : standing       ? standing->decision
                                              : "waiting";
  if (status == request->status) return;
  db.prepare("UPDATE finance_requests SET status = ? WHERE request_id = ?").bindAll(status, requestId).run();
}

}  // namespace morvanta::finance
