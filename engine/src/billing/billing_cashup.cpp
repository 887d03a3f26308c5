// Lodgements, expected cash, closing a session and the cash-up.
#include <map>

#include "billing/billing_cashup.h"
#include "billing/billing_projector.h"
#include "billing/billing_service.h"
#include "core/format.h"
#include "visits/local_day.h"

namespace morvanta::inline billing {
namespace {

// SUM over no rows still returns one row, holding NULL, so a session without matching rows gives
// 0. The statement must have exactly one placeholder, which takes the session id.
std::int64_t sumOf(EngineDatabase& db, const std::string& sql, std::string_view sessionId) {
  Statement s = db.prepare(sql);
  s.bind(1, sessionId);
  s.step();
  return s.isNull(0) ? 0 : s.int64(0);
}

// Totals per method key in the fixed method order; keys outside it are left out.
std::vector<MethodTotal> inMethodOrder(const std::map<std::string, MethodTotal, std::less<>>& totals) {
  // The map is sorted by key, so walking the method list instead is what gives the order. A method
  // with no total is skipped, not shown as zero.
  std::vector<MethodTotal> out;
  for (const auto& m : paymentMethods) {
    if (auto it = totals.find(m.key); it != totals.end()) out.push_back(it->second);
  }
  return out;
}

// Adds up what the given function returns for each row, and gives 0 for an empty list. The report
// nests it: the inner call sums one cash-up's rows, the outer one sums the cash-ups.
template <typename Row, typename Amount>
std::int64_t total(const std::vector<Row>& rows, Amount amount) {
  std::int64_t sum = 0;
  for (const auto& r : rows) sum += amount(r);
  return sum;
}

// Passed to total by name, so the row type has to be spelled out, as in amountOf<Receipt>.
std::int64_t amountOf(const auto& row) { return row.amountKobo; }

}  // namespace

// --- Records ---

Lodgement Lodgement::read(const Statement& s, int i) {
  // Reads by position, so the order must match kColumns, with i as the index of lodgement_id. The
  // projector's insert binds its values in that same order; a new column has to be added in all
  // three places.
  return Lodgement{s.text(i),     s.optText(i + 1), s.text(i + 2), s.int64(i + 3),
                   s.optText(i + 4), s.text(i + 5), s.text(i + 6), s.text(i + 7)};
}

// These keys are in camel case, while the cash.lodged payload uses snake case, so the one cannot
// be read as the other.
Json Lodgement::toJson() const {
  return Json{{"lodgementId", lodgementId},
              {"sessionId", textOrNull(sessionId)},
              {"bank", bank},
              {"amountKobo", amountKobo},
              {"reference", textOrNull(reference)},
              {"lodgedBy", lodgedBy},
              {"lodgedAt", lodgedAt},
              {"eventId", eventId}};
}

// Voided receipts do not count here, because cashUp puts them in a list of their own.
std::int64_t CashUp::cashReceiptsKobo() const {
  return total(receipts, [](const Receipt& r) { return r.method == "cash" ? r.amountKobo : 0; });
}

// The refunds list holds every method, so the filter is needed to get what left the till as cash.
std::int64_t CashUp::cashRefundsKobo() const {
  return total(refunds, [](const Refund& r) { return r.method == "cash" ? r.amountKobo : 0; });
}

// A positive figure means more was declared than expected, a negative one less: 49,500 declared
// against 50,000 expected gives -500.
std::optional<std::int64_t> CashUp::varianceKobo() const {
  if (session.status != "closed") return std::nullopt;
  return session.varianceKobo;
}

// Counts issued receipts of every method, so it is not a figure for the cash in the tills.
std::int64_t CashUpReport::receiptsKobo() const {
  return total(cashUps, [](const CashUp& c) { return total(c.receipts, amountOf<Receipt>); });
}
std::int64_t CashUpReport::cashReceiptsKobo() const {
  return total(cashUps, [](const CashUp& c) { return c.cashReceiptsKobo(); });
}
// Voided receipts are not part of receiptsKobo, so this is a separate figure and must not be
// subtracted from it.
std::int64_t CashUpReport::voidedKobo() const {
  return total(cashUps, [](const CashUp& c) { return total(c.voided, amountOf<Receipt>); });
}
std::int64_t CashUpReport::refundsKobo() const {
  return total(cashUps, [](const CashUp& c) { return total(c.refunds, amountOf<Refund>); });
}
// Each deposit listed belongs to an issued receipt of the same session, so its money is already in
// receiptsKobo. Adding the two would count it twice.
std::int64_t CashUpReport::depositsKobo() const {
  return total(cashUps, [](const CashUp& c) { return total(c.deposits, amountOf<Deposit>); });
}
// A lodgement made without a session belongs to no cash-up and is not counted here.
std::int64_t CashUpReport::lodgedKobo() const {
  return total(cashUps, [](const CashUp& c) { return total(c.lodgements, amountOf<Lodgement>); });
}
std::int64_t CashUpReport::expectedKobo() const {
  return total(cashUps, [](const CashUp& c) { return c.expectedKobo; });
}
// Open sessions do add to expectedKobo, so the two totals compare only once all the day's sessions
// are closed. With one closed at 40 expected and 40 declared, and one open at 25 expected, this
// gives 40 against 65.
std::int64_t CashUpReport::declaredKobo() const {
  return total(cashUps, [](const CashUp& c) { return c.session.declaredKobo.value_or(0); });
}

// Merges the sessions' totals by method: cash of 3 receipts for 9,000 and of 2 for 4,000 becomes 5
// for 13,000.
std::vector<MethodTotal> CashUpReport::byMethod() const {
  std::map<std::string, MethodTotal, std::less<>> totals;
  for (const auto& c : cashUps) {
    for (const auto& m : c.byMethod) {
      // Starts the method at zero the first time it is met, and returns the running total after
      // that.
      MethodTotal& t = totals.try_emplace(m.method, MethodTotal{m.method, 0, 0}).first->second;
      t.count += m.count;
      t.amountKobo = addAmounts(t.amountKobo, m.amountKobo);
    }
  }
  return inMethodOrder(totals);
}

// --- Lodgements ---

std::vector<EventEnvelope> BillingService::lodge(const Actor& actor, std::int64_t amountKobo, const std::string& bank,
                                                 const std::optional<std::string>& reference,
                                                 const std::optional<std::string>& sessionId) {
  const std::optional<std::string> trimmedBank = blank(bank);
  if (!trimmedBank) throw BillingRefused("Name the bank.", {{"bank", "Name the bank."}});
  requireAmount(amountKobo);
  // Only a lodgement drawn from a session is held to that session's cash. Without one, the amount
  // check above is the only limit.
  if (sessionId) {
    CashSession session = requireSession(*sessionId);
    if (session.status != "open") throw BillingRefused("That session is closed; lodge without a session or open one.");
    const std::int64_t expected = expectedCash(session);
    // Lodging the whole expected sum is allowed and leaves the session at zero.
    if (amountKobo > expected) {
      throw BillingRefused("The session holds " + formatNaira(expected) + " in cash; " + formatNaira(amountKobo) +
                           " cannot be lodged from it.");
    }
  }
  const std::optional<std::string> cleanReference = blank(reference);
  // The event and its journal are written in one transaction, so that a lodgement is not kept
  // without its bookkeeping.
  return db_.transaction([&] {
    const std::string lodgementId = ids_.next();
    NewEvent e;
    e.eventType = "cash.lodged";
    e.aggregateType = "lodgement";
    e.aggregateId = lodgementId;
    // p refers to the payload inside e, so it must be filled before e is handed to append.
    Json& p = e.payload = Json::object();
    p["lodgement_id"] = lodgementId;
    p["session_id"] = textOrNull(sessionId);
    p["bank"] = *trimmedBank;
    p["amount_kobo"] = amountKobo;
    p["reference"] = textOrNull(cleanReference);
    p["lodged_by"] = actor.userId;
    std::vector<EventEnvelope> out = events_.append({e}, actor);
    std::string memo = "Lodged at " + *trimmedBank;
    if (cleanReference) memo += " (" + *cleanReference + ")";
    // Debits 1010 and credits 1000 by the same amount, so the journal balances. It carries the id
    // of the event just appended, which is why the event has to come first.
    if (auto journal = ledger_.postJournal(actor, out.front().eventId(), {{"1010", amountKobo, 0}, {"1000", 0, amountKobo}},
                                           memo, lodgementId, "cash.lodged")) {
      out.push_back(std::move(*journal));
    }
    // The lodgement event is first in the list, followed by the journal's event if one was posted.
    return out;
  });
}

// Newest first, with the id settling equal times so that the order is stable. Anything older than
// the latest 200 is not returned.
std::vector<Lodgement> BillingService::lodgements() {
  Statement s = db_.prepare(std::string("SELECT ") + Lodgement::kColumns +
                            " FROM lodgements ORDER BY lodged_at DESC, lodgement_id DESC LIMIT 200");
  std::vector<Lodgement> out;
  while (s.step()) out.push_back(Lodgement::read(s));
  return out;
}

// The range takes in start and leaves out end, so adjoining ranges share no row. Times are
// compared as text, so both bounds must be written in the same form as the stored times.
BillingService::CashMovements BillingService::cashBetween(const std::string& start, const std::string& end) {
  // Each read walks the index on its own time, so a day costs what it holds.
  const auto rows = [&]<typename Row>(std::vector<Row>& out, const std::string& table, const std::string& time,
                                      const std::string& more, const std::string& order) {
    // Table, column and filter text is joined into the SQL, so it must stay fixed text from this
    // function; just the two times are bound. The vector's row type picks the columns and the
    // reader.
    Statement s = db_.prepare(std::string("SELECT ") + Row::kColumns + " FROM " + table + " WHERE " + time +
                              " >= ? AND " + time + " < ?" + more + " ORDER BY " + order);
    s.bindAll(start, end);
    while (s.step()) out.push_back(Row::read(s));
  };
  CashMovements m;
  // Receipts are the one read with a status filter, which keeps voided ones out of the day's
  // takings.
  rows(m.receipts, "receipts", "issued_at", " AND status = 'issued'", "issued_at, receipt_id");
  rows(m.refunds, "refunds", "paid_at", "", "paid_at, refund_id");
  rows(m.deposits, "deposits", "taken_at", "", "taken_at, deposit_id");
  rows(m.lodgements, "lodgements", "lodged_at", "", "lodged_at, lodgement_id");
  // A session counts by its opening time, so one opened before start and closed within the range
  // is not listed.
  rows(m.sessions, "cash_sessions", "opened_at", "", "opened_at, session_id");
  return m;
}

std::int64_t BillingService::expectedCash(std::string_view sessionId) { return expectedCash(requireSession(sessionId)); }

// Worked out afresh from the rows on each call. Voiding a cash receipt therefore lowers the
// result, since its status no longer matches.
std::int64_t BillingService::expectedCash(const CashSession& session) {
  const std::string& sessionId = session.sessionId;
  const std::int64_t receipts = sumOf(db_,
                                      "SELECT SUM(amount_kobo) FROM receipts WHERE session_id = ? AND method = 'cash' "
                                      "AND status = 'issued'",
                                      sessionId);
  const std::int64_t refunds =
      sumOf(db_, "SELECT SUM(amount_kobo) FROM refunds WHERE session_id = ? AND method = 'cash'", sessionId);
  // Lodgements have no method to filter on, as all of them are cash.
  const std::int64_t lodged = sumOf(db_, "SELECT SUM(amount_kobo) FROM lodgements WHERE session_id = ?", sessionId);
  // A float of 10,000 with 45,000 in receipts, 5,000 in refunds and 20,000 lodged leaves 30,000.
  return subtractAmounts(subtractAmounts(addAmounts(session.floatKobo, receipts), refunds), lodged);
}

// Applying the same event twice rewrites one row instead of adding another, so expectedCash does
// not subtract the lodgement twice. Fields missing from the payload fall back: an empty bank, an
// amount of 0, and the event's actor as the lodger.
void BillingProjector::lodged(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  db.prepare(std::string("INSERT INTO lodgements (") + Lodgement::kColumns +
             ") VALUES (?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (lodgement_id) DO UPDATE SET "
             "session_id = excluded.session_id, bank = excluded.bank, amount_kobo = excluded.amount_kobo, "
             "reference = excluded.reference, lodged_by = excluded.lodged_by, lodged_at = excluded.lodged_at, "
             "event_id = excluded.event_id")
      .bindAll(id(e, "lodgement_id"), string(p, "session_id"), string(p, "bank").value_or(""),
               amount(p, "amount_kobo").value_or(0), string(p, "reference"),
               string(p, "lodged_by").value_or(e.actorUserId()), timeOf(e), e.eventId())
      .run();
}

// --- Closing and cash-up ---

std::vector<EventEnvelope> BillingService::closeSession(const std::string& sessionId, const Actor& actor,
                                                        std::int64_t declaredKobo,
                                                        const std::optional<std::string>& notes) {
  // Zero is a valid count, for a till that was emptied.
  if (declaredKobo < 0) {
    throw BillingRefused("The declared cash cannot be negative.", {{"declared", "Enter zero or more."}});
  }
  requireBounded(declaredKobo, "declared");
  const CashSession session = requireSession(sessionId);
  if (session.status != "open") throw BillingRefused("This session is already closed.");
  const std::int64_t expected = expectedCash(session);
  const std::int64_t variance = subtractAmounts(declaredKobo, expected);
  const std::optional<std::string> cleanNotes = blank(notes);
  return db_.transaction([&] {
    NewEvent e;
    e.eventType = "cash.session_closed";
    e.aggregateType = "cash_session";
    e.aggregateId = sessionId;
    Json& p = e.payload = Json::object();
    p["session_id"] = sessionId;
    // The event keeps the expected cash and variance as they stood at closing, while
    // CashUp::expectedKobo is worked out again at each reading.
    p["declared_kobo"] = declaredKobo;
    p["expected_kobo"] = expected;
    p["variance_kobo"] = variance;
    p["closed_by"] = actor.userId;
    p["notes"] = textOrNull(cleanNotes);
    std::vector<EventEnvelope> out = events_.append({e}, actor);
    // A till that agrees with the books needs no journal, so the closing event is then returned
    // alone.
    if (variance != 0) {
      const bool shortTill = variance < 0;
      const std::int64_t magnitude = shortTill ? -variance : variance;
      // Journal lines take positive amounts, so the sign decides the sides. A variance of -500
      // debits 5200 and credits 1000 by 500; +500 does the reverse.
      std::vector<JournalLine> lines = shortTill
                                           ? std::vector<JournalLine>{{"5200", magnitude, 0}, {"1000", 0, magnitude}}
                                           : std::vector<JournalLine>{{"1000", magnitude, 0}, {"5200", 0, magnitude}};
      if (auto journal =
              ledger_.postJournal(actor, out.front().eventId(), lines,
                                  std::string("Cash session variance (") + (shortTill ? "short" : "over") + ")",
                                  sessionId, "cash.session_closed")) {
        out.push_back(std::move(*journal));
      }
    }
    return out;
  });
}

// Gathers the session's rows in separate reads and stores nothing, so it works for open and closed
// sessions alike.
CashUp BillingService::cashUp(std::string_view sessionId) {
  CashUp up;
  up.session = requireSession(sessionId);

  Statement receipts = db_.prepare(std::string("SELECT ") + Receipt::kColumns +
                                   " FROM receipts WHERE session_id = ? AND issued_at <> '' "
                                   "ORDER BY issued_at, receipt_id");
  receipts.bind(1, sessionId);
  std::map<std::string, MethodTotal, std::less<>> totals;
  while (receipts.step()) {
    Receipt r = Receipt::read(receipts);
    // A receipt that is neither issued nor voided goes in neither list and adds to no total.
    if (r.status == "issued") {
      MethodTotal& t = totals.try_emplace(r.method, MethodTotal{r.method, 0, 0}).first->second;
      ++t.count;
      t.amountKobo = addAmounts(t.amountKobo, r.amountKobo);
      // The move comes last because the total above still needs the receipt's method and amount.
      up.receipts.push_back(std::move(r));
    } else if (r.status == "voided") {
      up.voided.push_back(std::move(r));
    }
  }
  // A receipt whose method is outside the fixed list stays in receipts but has no line here, so
  // the lines may add up to less than the receipts.
  up.byMethod = inMethodOrder(totals);

  // A deposit belongs to the session that took its (still issued) receipt.
  if (!up.receipts.empty()) {
    // The inner query repeats the conditions for issued receipts, so deposits and receipts
    // describe the same money. Change both together.
    Statement deposits = db_.prepare(std::string("SELECT ") + Deposit::kColumns +
                                     " FROM deposits WHERE taken_at <> '' AND receipt_id IN (SELECT receipt_id FROM "
                                     "receipts WHERE session_id = ? AND status = 'issued' AND issued_at <> '') "
                                     "ORDER BY taken_at, deposit_id");
    deposits.bind(1, sessionId);
    while (deposits.step()) up.deposits.push_back(Deposit::read(deposits));
  }

  // Refunds are matched by their own session, whichever session took the original money.
  Statement refunds = db_.prepare(std::string("SELECT ") + Refund::kColumns + " FROM refunds WHERE session_id = ?");
  refunds.bind(1, sessionId);
  while (refunds.step()) up.refunds.push_back(Refund::read(refunds));
  Statement lodged = db_.prepare(std::string("SELECT ") + Lodgement::kColumns + " FROM lodgements WHERE session_id = ?");
  lodged.bind(1, sessionId);
  while (lodged.step()) up.lodgements.push_back(Lodgement::read(lodged));

  up.expectedKobo = expectedCash(up.session);
  return up;
}

// The day is the facility's, not the UTC one: with an offset of 60 minutes, 23:30 UTC already
// falls on the next day. Each session found costs a full set of cashUp reads.
CashUpReport BillingService::cashUpForDay(Instant at) {
  CashUpReport report;
  report.day = localDayOf(at, utcOffsetMinutes_);
  for (const CashSession& s : sessionsOn(at)) report.cashUps.push_back(cashUp(s.sessionId));
  return report;
}

}  // namespace morvanta::billing
