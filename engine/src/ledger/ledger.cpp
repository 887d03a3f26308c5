/*
 * Posts and reverses journals by appending events, and answers questions about journals, balances
 * and account histories from the tables. Nothing here writes a journal row: postJournal and
 * reverse check their input and append one event, LedgerProjector turns such events into rows of
 * journals and journal_lines, and the read methods query those rows. Both writers take their date
 * from postingDay, which moves it past the period lock. ensureChart has to run before the first
 * posting, because postJournal refuses an account that is not in the accounts table.
 */
#include "ledger/ledger.h"

#include <algorithm>
#include <map>

#include "clock/clock.h"
#include "core/money.h"
#include "control_plane/staff_text.h"
#include "core/errors.h"
#include "ledger/chart_of_accounts.h"
#include "visits/local_day.h"

namespace morvanta::inline ledger {
namespace {

using staff_text::trimmed;

// Checks the shape only: "9999" passes here and is refused later by postJournal if the accounts
// table lacks it.
bool isAccountCode(std::string_view code) {
  return code.size() == 4 && std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; });
}

Json linesJson(const std::vector<JournalLine>& lines) {
  Json out = Json::array();
  for (const auto& l : lines) out.push_back(l.toJson());
  return out;
}

// Both ledger events are about one journal and carry the caller's causation and correlation.
NewEvent journalEvent(std::string eventType, const std::string& journalId, Json payload,
                      const std::string& causationId, const std::optional<std::string>& correlationId,
                      std::string idempotencyKey) {
  // For a reversal the aggregate is the new reversing journal, not the one being reversed. The
  // projector falls back on this aggregate id when the payload has no journal_id.
  NewEvent e;
  e.eventType = std::move(eventType);
  e.aggregateType = "journal";
  e.aggregateId = journalId;
  e.payload = std::move(payload);
  e.causationId = causationId;
  e.correlationId = correlationId;
  e.idempotencyKey = std::move(idempotencyKey);
  return e;
}

}  // namespace

Json TrialBalanceRow::toJson() const {
  Json j = Json::object();
  j["account_code"] = accountCode;
  j["name"] = name;
  j["normal_side"] = normalSide;
  j["debit_kobo"] = debitKobo;
  j["credit_kobo"] = creditKobo;
  j["balance_kobo"] = balanceKobo;
  return j;
}

Json TrialBalanceReport::toJson() const {
  Json j = Json::object();
  j["rows"] = Json::array();
  for (const auto& r : rows) j["rows"].push_back(r.toJson());
  j["total_debit_kobo"] = totalDebitKobo;
  j["total_credit_kobo"] = totalCreditKobo;
  j["balanced"] = balanced();
  return j;
}

Ledger::Ledger(EngineDatabase& db, EventStore& events, UlidGenerator ids, Now now)
    : db_(db), events_(events), ids_(std::move(ids)), now_(std::move(now)) {}

// Reads eleven columns by position from i on, so a query must select them in the order of
// kJournalColumns. The original day and the two reversal links may be null; the rest may not.
Journal Ledger::readJournal(const Statement& s, int i) {
  return Journal{s.text(i),        s.text(i + 1),    s.text(i + 2),    s.text(i + 3),
                 s.optText(i + 4), s.text(i + 5),    s.text(i + 6),    s.text(i + 7),
                 s.text(i + 8),    s.optText(i + 9), s.optText(i + 10)};
}

// Looks only at the lines themselves, without the database, so it can be static. For example,
// debits of 4500 on 1000 and 500 on 5100 against a credit of 5000 on 4100 pass, as both sides add
// up to 5000.
void Ledger::validateLines(const std::vector<JournalLine>& lines) {
  if (lines.size() < 2) throw LedgerRefused("A journal needs at least two lines.");
  std::int64_t debits = 0, credits = 0;
  for (const auto& line : lines) {
    if (line.debitKobo < 0 || line.creditKobo < 0) throw LedgerRefused("A journal line cannot be negative.");
    if (!withinAmountBound(line.debitKobo) || !withinAmountBound(line.creditKobo)) {
      throw LedgerRefused(kAmountTooLarge);
    }
    // The two tests are equal when both amounts are positive or both are zero, so one comparison
    // refuses both cases. Negative amounts were refused above.
    if ((line.debitKobo > 0) == (line.creditKobo > 0)) {
      throw LedgerRefused("Each journal line is a debit or a credit, never both or neither (account " +
                          line.accountCode + ").");
    }
    if (!isAccountCode(line.accountCode)) throw LedgerRefused("\"" + line.accountCode + "\" is not an account code.");
  }
  // Runs after every line has passed its own checks, so a bad line is reported before a bad total.
  // The checked addition reports an overflow, where plain signed addition would be undefined
  // behaviour.
  for (const auto& line : lines) {
    if (__builtin_add_overflow(debits, line.debitKobo, &debits) ||
        __builtin_add_overflow(credits, line.creditKobo, &credits)) {
      throw LedgerRefused("The journal's amounts are too large to add up.");
    }
  }
  if (debits != credits) {
    throw LedgerRefused("The journal does not balance: debits " + std::to_string(debits) + " kobo, credits " +
                        std::to_string(credits) + " kobo.");
  }
}

// MAX over an empty table still returns one row, holding NULL, so the null test is what detects
// that there is no lock. With several locks the latest day wins, whatever order they were made in.
std::optional<std::string> Ledger::lockedThrough() {
  Statement s = db_.prepare("SELECT MAX(locked_through) FROM period_locks");
  if (!s.step() || s.isNull(0)) return std::nullopt;
  return s.text(0);
}

// Days are compared as text, which works only while their format sorts in date order. With a lock
// through 2025-03-31, a journal for 2025-04-01 keeps its day, while one for 2025-03-31 or
// 2025-02-10 is posted on 2025-04-01 with its own day kept as the original. The locked day itself
// counts as locked.
Ledger::PostingDay Ledger::postingDay(const std::string& day) {
  std::optional<std::string> lock = lockedThrough();
  if (!lock || day > *lock) return {day, std::nullopt};
  std::optional<std::chrono::sys_days> lockDay = parseDay(*lock);
  if (!lockDay) throw FormatError("the period lock in force is not a day", *lock);
  return {formatDay(*lockDay + std::chrono::days(1)), day};
}

// The source check and the append share one transaction, so the check still holds when the event
// is written.
std::optional<EventEnvelope> Ledger::postJournal(const Actor& actor, const std::string& causationId,
                                                 const std::vector<JournalLine>& lines, const std::string& memo,
                                                 const std::string& sourceId, const std::string& sourceType,
                                                 const PostOptions& options) {
  return db_.transaction([&]() -> std::optional<EventEnvelope> {
    // The merged lines are the ones validated and stored in the event, so the two-line minimum
    // applies after merging, not to what the caller passed.
    std::vector<JournalLine> merged = JournalLine::merged(lines);
    validateLines(merged);
    for (const auto& line : merged) {
      Statement s = db_.prepare("SELECT 1 FROM accounts WHERE code = ?");
      s.bind(1, line.accountCode);
      if (!s.step()) throw LedgerRefused("Account " + line.accountCode + " is not in the chart of accounts.");
    }
    const std::string cleanMemo = trimmed(memo);
    if (cleanMemo.empty()) throw LedgerRefused("Give the journal a memo.");
    // Comes after the checks, so a repeated post with bad lines or an empty memo still throws
    // instead of returning nothing.
    if (journalForSource(sourceType, sourceId)) return std::nullopt;

    // The day depends on the offset: at the default 60 minutes, 23:30 UTC on 31 March belongs to 1
    // April. The lock is applied to that local day.
    PostingDay day = postingDay(localDayOf(options.on.value_or(now_()), utcOffsetMinutes_));
    const std::string journalId = ids_.next();
    Json payload = Json::object();
    payload["journal_id"] = journalId;
    payload["source_type"] = sourceType;
    payload["source_id"] = sourceId;
    payload["posted_on"] = day.postedOn;
    payload["original_on"] = day.originalOn ? Json(*day.originalOn) : Json(nullptr);
    payload["memo"] = cleanMemo;
    payload["lines"] = linesJson(merged);

    // Without a key from the caller, source type "payment", source id "P7" and device "D2" give
    // "ledger.journal_posted:payment:P7:D2".
    NewEvent e = journalEvent(
        "ledger.journal_posted", journalId, std::move(payload), causationId, options.correlationId,
        options.idempotencyKey.value_or("ledger.journal_posted:" + sourceType + ":" + sourceId + ":" + deviceId()));
    return events_.append({e}, actor).front();
  });
}

// Appends a new journal that cancels the old one and leaves the original's lines as they are. The
// reversal is dated today, moved past a lock if needed, and not on the original's day.
std::optional<EventEnvelope> Ledger::reverse(const std::string& journalId, const Actor& actor,
                                             const std::string& causationId,
                                             const std::optional<std::string>& correlationId,
                                             const std::optional<std::string>& idempotencyKey,
                                             const std::string& reason) {
  return db_.transaction([&]() -> std::optional<EventEnvelope> {
    const std::string cleanReason = trimmed(reason);
    if (cleanReason.empty()) throw LedgerRefused("Give a reason for the reversal.");
    std::optional<Journal> original = journal(journalId);
    if (!original) throw LedgerRefused("That journal is not on this device.");
    if (original->reversedBy) return std::nullopt;
    std::vector<JournalLine> stored = linesOf(journalId);
    if (stored.size() < 2) throw LedgerRefused("That journal has no lines to reverse yet; wait for it to sync.");
    // Swapping the sides makes each account net to zero across the two journals: a debit of 5000
    // on 1000 and a credit of 5000 on 4100 become a credit on 1000 and a debit on 4100. The totals
    // stay equal, so a balanced journal gives a balanced reversal.
    for (auto& line : stored) std::swap(line.debitKobo, line.creditKobo);

    PostingDay day = postingDay(localDayOf(now_(), utcOffsetMinutes_));
    const std::string reversalId = ids_.next();
    Json payload = Json::object();
    payload["journal_id"] = reversalId;
    payload["reversal_of"] = journalId;
    payload["reason"] = cleanReason;
    payload["posted_on"] = day.postedOn;
    payload["lines"] = linesJson(stored);

    // The default key is built from the reversed journal's id, not the new one, so a second
    // attempt on this device produces the same key although its reversal id differs.
    NewEvent e = journalEvent("ledger.journal_reversed", reversalId, std::move(payload), causationId, correlationId,
                              idempotencyKey.value_or("ledger.journal_reversed:" + journalId + ":" + deviceId()));
    return events_.append({e}, actor).front();
  });
}

std::optional<Journal> Ledger::journal(std::string_view journalId) {
  Statement s = db_.prepare(std::string("SELECT ") + kJournalColumns + " FROM journals WHERE journal_id = ?");
  s.bind(1, journalId);
  if (!s.step()) return std::nullopt;
  return readJournal(s, 0);
}

std::optional<Journal> Ledger::journalForSource(std::string_view sourceType, std::string_view sourceId) {
  Statement s = db_.prepare(std::string("SELECT ") + kJournalColumns +
                            " FROM journals WHERE source_type = ? AND source_id = ? LIMIT 1");
  s.bindAll(sourceType, sourceId);
  if (!s.step()) return std::nullopt;
  return readJournal(s, 0);
}

// The order by line_no gives back the order the lines had in the event; reverse relies on this to
// keep its lines in step with the original's.
std::vector<JournalLine> Ledger::linesOf(std::string_view journalId) {
  Statement s = db_.prepare(
      "SELECT account_code, debit_kobo, credit_kobo FROM journal_lines WHERE journal_id = ? ORDER BY line_no");
  s.bind(1, journalId);
  std::vector<JournalLine> out;
  while (s.step()) out.push_back({s.text(0), s.int64(1), s.int64(2)});
  return out;
}

// Can be run at each start: a code already present is skipped, so an account renamed in the table
// keeps its new name.
void Ledger::ensureChart() {
  db_.transaction([&] {
    for (const auto& a : ChartOfAccounts::builtIn()) {
      db_.prepare(
            "INSERT INTO accounts (code, name, account_class, normal_side) VALUES (?, ?, ?, ?) "
            "ON CONFLICT (code) DO NOTHING")
          .bindAll(a.code, a.name, a.accountClass, a.normalSide)
          .run();
    }
  });
}

std::vector<Account> Ledger::accounts() {
  Statement s = db_.prepare("SELECT code, name, account_class, normal_side FROM accounts ORDER BY code");
  std::vector<Account> out;
  while (s.step()) out.push_back({s.text(0), s.text(1), s.text(2), s.text(3)});
  return out;
}

TrialBalanceReport Ledger::trialBalance() { return sums(std::nullopt); }

// sums leaves out an account that nets to zero, so an empty result means a balance of 0, as it
// does for an account without lines.
std::int64_t Ledger::balance() {
  TrialBalanceReport pettyCash = sums("1020");
  return pettyCash.rows.empty() ? 0 : pettyCash.rows.front().balanceKobo;
}

TrialBalanceReport Ledger::sums(const std::optional<std::string>& accountCode) {
  // One grouped pass over a covering index of the lines, the chart joined to
  // the sums only; SQLite's SUM raises on an overflow rather than wrap. The
  // lines are not joined to their journals: the projector writes a journal's
  // lines right after its row and deletes them before it, so every line has
  // its journal, and the join cost a look-up per line.
  Statement s = db_.prepare(std::string(
      "SELECT s.code, s.debits, s.credits, a.name, a.normal_side FROM ("
      "SELECT account_code AS code, SUM(debit_kobo) AS debits, SUM(credit_kobo) AS credits "
      "FROM journal_lines INDEXED BY ix_lines_account_amounts ") +
      (accountCode ? "WHERE account_code = ? " : "") +
      "GROUP BY account_code) s LEFT JOIN accounts a ON a.code = s.code ORDER BY s.code");
  if (accountCode) s.bind(1, *accountCode);
  TrialBalanceReport report;
  while (s.step()) {
    const std::int64_t debit = s.int64(1), credit = s.int64(2);
    // An account whose lines net to zero has no row, and so adds nothing to
    // the totals either: the totals are the sums of the rows shown. Its
    // debits and credits are equal, so leaving them out keeps the balance.
    if (debit == credit) continue;
    report.totalDebitKobo = addAmounts(report.totalDebitKobo, debit);
    report.totalCreditKobo = addAmounts(report.totalCreditKobo, credit);
    TrialBalanceRow row;
    row.accountCode = s.text(0);
    // The projector stores lines without checking the chart, so a line's account may have no row
    // in accounts. Its name and side then come from the built-in chart, and failing that it is
    // shown as unknown with a debit side.
    std::optional<AccountDefinition> builtIn = ChartOfAccounts::builtIn(row.accountCode);
    if (!s.isNull(3)) {
      row.name = s.text(3);
      row.normalSide = s.text(4);
    } else if (builtIn) {
      row.name = std::string(builtIn->name);
      row.normalSide = std::string(builtIn->normalSide);
    } else {
      row.name = "Unknown account";
      row.normalSide = "debit";
    }
    row.debitKobo = debit;
    row.creditKobo = credit;
    std::int64_t balance = 0;
    // The sign follows the normal side: debits of 5000 and credits of 2000 give 3000 on petty
    // cash, but -3000 on the suspense account 2900.
    bool overflow = row.normalSide == "debit" ? __builtin_sub_overflow(debit, credit, &balance)
                                              : __builtin_sub_overflow(credit, debit, &balance);
    if (overflow) throw StateError("ledger amounts overflow 64 bits");
    row.balanceKobo = balance;
    report.rows.push_back(std::move(row));
  }
  return report;
}

std::vector<AccountLine> Ledger::accountLines(std::string_view accountCode) {
  // Two ways to the newest 500: sort every line of the account, or walk the
  // journals newest first and stop at the 500th line on the account. The walk
  // reads about 500 * journals / lines journals, so it wins once the account
  // has more lines than that.
  std::int64_t lines = 0, journals = 0;
  {
    Statement s = db_.prepare("SELECT COUNT(*) FROM journal_lines INDEXED BY ix_lines_account WHERE account_code = ?");
    s.bind(1, accountCode);
    if (s.step()) lines = s.int64(0);
    // The highest row number stands in for the count: journals are rarely deleted.
    Statement j = db_.prepare("SELECT COALESCE(MAX(rowid), 0) FROM journals");
    if (j.step()) journals = j.int64(0);
  }
  if (lines == 0) return {};
  // With 500 lines or fewer the limit could not stop the walk early, so the sort is used.
  // Otherwise, against 6000 journals, an account with 2000 lines is walked, as 4,000,000 exceeds
  // 3,000,000, while one with 1000 lines is sorted. Both plans return the same columns in the same
  // order of sorting.
  const bool walk = lines > 500 && static_cast<double>(lines) * static_cast<double>(lines) > 500.0 * journals;
  const std::string columns = "SELECT j.journal_id, j.source_type, j.source_id, j.posted_on, j.original_on, j.memo, "
                              "j.posted_at, j.posted_by, j.event_id, j.reversal_of, j.reversed_by, "
                              "l.account_code, l.debit_kobo, l.credit_kobo ";
  // On the walk each journal's lines on the account are found by the
  // journal's id and the account together.
  const std::string order = " WHERE l.account_code = ? ORDER BY j.posted_on DESC, j.posted_at DESC LIMIT 500";
  // In SQLite, CROSS JOIN fixes the left table as the outer loop, and INDEXED BY makes the prepare
  // fail if the named index is missing or unusable. Renaming or dropping one of these indexes
  // therefore breaks this query instead of slowing it.
  Statement s = db_.prepare(
      columns + (walk ? "FROM journals j INDEXED BY ix_journals_posted_walk CROSS JOIN journal_lines l "
                        "INDEXED BY ix_lines_journal_account ON l.journal_id = j.journal_id"
                      : "FROM journal_lines l INDEXED BY ix_lines_account CROSS JOIN journals j "
                        "ON j.journal_id = l.journal_id") +
      order);
  s.bind(1, accountCode);
  std::vector<AccountLine> out;
  while (s.step()) out.push_back({readJournal(s, 0), JournalLine{s.text(11), s.int64(12), s.int64(13)}});
  return out;
}

}  // namespace morvanta::ledger
