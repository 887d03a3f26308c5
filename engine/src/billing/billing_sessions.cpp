// Cash sessions: one open session per cashier, and the look-ups the cash
// movements, lodgements and the cash-up use.
#include "billing/billing_projector.h"
#include "billing/billing_service.h"
#include "clock/clock.h"

namespace morvanta::inline billing {
namespace {

// Cash sessions are opened here by appending a cash.session_opened event, never by writing a row,
// and are read back from cash_sessions. The look-ups by cashier, by open status and by day skip
// rows whose opened_at is empty, and requireSession refuses them. openSession relies on
// openSessionOf, so what counts as open there decides who may open another.
std::vector<CashSession> sessionsWhere(EngineDatabase& db, const std::string& where,
                                       const std::vector<std::string>& params) {
  // The condition is joined into the SQL as it stands, so values must come through params, one for
  // each mark, in order.
  Statement s = db.prepare(std::string("SELECT ") + CashSession::kColumns + " FROM cash_sessions WHERE " + where +
                           " ORDER BY opened_at, session_id");
  int i = 0;
  for (const auto& p : params) s.bind(++i, p);
  std::vector<CashSession> out;
  while (s.step()) out.push_back(CashSession::read(s));
  return out;
}

}  // namespace

EventEnvelope BillingService::openSession(const Actor& actor, std::int64_t floatKobo) {
  // The check and the append share one transaction, so two quick opens
  // cannot both pass the check.
  return db_.transaction([&] {
    // Zero is accepted: a cashier may start with an empty drawer.
    if (floatKobo < 0) throw BillingRefused("The float cannot be negative.", {{"float", "Enter zero or more."}});
    requireBounded(floatKobo, "float");
    if (std::optional<CashSession> open = openSessionOf(actor.userId)) {
      throw BillingRefused("You already have a cash session open since " + open->openedAt +
                           ". Close it before opening another.");
    }
    // One id serves as both the aggregate's and the payload's session_id.
    const std::string id = ids_.next();
    NewEvent e;
    e.eventType = "cash.session_opened";
    e.aggregateType = "cash_session";
    e.aggregateId = id;
    e.payload = Json::object();
    e.payload["session_id"] = id;
    e.payload["cashier_user_id"] = actor.userId;
    e.payload["float_kobo"] = floatKobo;
    e.payload["opened_at"] = formatTime(now_());
    return events_.append({e}, actor).front();
  });
}

// INDEXED BY makes SQLite refuse the query if ix_sessions_cashier is missing or cannot serve it,
// so renaming that index breaks this look-up instead of slowing it. Were several rows open, the
// latest opened would win.
std::optional<CashSession> BillingService::openSessionOf(std::string_view userId) {
  Statement s = db_.prepare(std::string("SELECT ") + CashSession::kColumns +
                            " FROM cash_sessions INDEXED BY ix_sessions_cashier WHERE cashier_user_id = ? "
                            "AND status = 'open' AND opened_at <> '' ORDER BY opened_at DESC, session_id DESC LIMIT 1");
  s.bind(1, userId);
  if (!s.step()) return std::nullopt;
  return CashSession::read(s);
}

// With required false, having no open session is an ordinary empty result; with true it is
// refused.
std::optional<CashSession> BillingService::sessionFor(const Actor& actor, bool required) {
  std::optional<CashSession> open = openSessionOf(actor.userId);
  if (!open && required) {
    throw BillingRefused("Open a cash session before taking cash.", {{"session", "Open a session."}});
  }
  return open;
}

std::optional<CashSession> BillingService::session(std::string_view sessionId) {
  return BillingProjector::session(db_, sessionId);
}

CashSession BillingService::requireSession(std::string_view sessionId) {
  std::optional<CashSession> s = session(sessionId);
  if (!s || s->openedAt.empty()) throw BillingRefused("That cash session is not on this device yet.");
  return *s;
}

std::vector<CashSession> BillingService::openSessions() {
  return sessionsWhere(db_, "status = 'open' AND opened_at <> ''", {});
}

std::vector<CashSession> BillingService::sessionsOn(Instant at) {
  // The end is exclusive, and only the opening time counts: a session opened at 23:50 and closed
  // after midnight is listed under the first day alone.
  const auto [start, end] = localDayBounds(at);
  return sessionsWhere(db_, "opened_at <> '' AND opened_at >= ? AND opened_at < ?", {start, end});
}

}  // namespace morvanta::billing
