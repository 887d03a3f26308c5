/*
 * Rebuilds the journals, their lines and the period locks from ledger events. apply picks a
 * handler by event type, and each handler reads the payload with fallbacks for missing fields
 * before writing rows. Events may be repeated or arrive in a different order on another device, so
 * a known journal is skipped, one journal is kept per source by comparing ids, and reversal links
 * are set from whichever side arrives second. Ledger reads the resulting tables.
 */
#include "ledger/ledger_projector.h"

#include "ledger/ledger.h"

namespace morvanta::inline ledger {
namespace {

// A missing key, a null and a value that is not text all give nothing, so a null original_on in
// the payload is stored as NULL.
std::optional<std::string> textOf(const Json& payload, const char* key) {
  if (!payload.is_object()) return std::nullopt;
  auto it = payload.find(key);
  if (it == payload.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::string textOr(const Json& payload, const char* key, std::string fallback) {
  return textOf(payload, key).value_or(std::move(fallback));
}

// Prefers the server's time and uses the corrected device time until there is one. It becomes
// posted_at, which orders journals of the same day in Ledger::accountLines.
std::string timeOfRecord(const EventEnvelope& e) { return e.serverTime().value_or(e.deviceTimeCorrected()); }

// Returns a reference into the event's payload, or to a shared null value when there are no lines,
// so the result must not outlive the event.
const Json& linesOf(const EventEnvelope& e) {
  static const Json kNone;
  if (!e.payload().is_object()) return kNone;
  auto it = e.payload().find("lines");
  return it == e.payload().end() ? kNone : *it;
}

}  // namespace

// The accounts table is left alone, because none of the events handled here would fill it again.
void LedgerProjector::reset(EngineDatabase& db) {
  db.exec("DELETE FROM journal_lines; DELETE FROM journals; DELETE FROM period_locks;");
}

void LedgerProjector::apply(EngineDatabase& db, const EventEnvelope& e) {
  const std::string& type = e.eventType();
  if (type == "ledger.journal_posted") {
    posted(db, e);
  } else if (type == "ledger.journal_reversed") {
    reversed(db, e);
  } else if (type == "ledger.period_locked") {
    locked(db, e);
  }
}

std::optional<Journal> LedgerProjector::journal(EngineDatabase& db, std::string_view journalId) {
  Statement s = db.prepare(std::string("SELECT ") + Ledger::kJournalColumns + " FROM journals WHERE journal_id = ?");
  s.bind(1, journalId);
  if (!s.step()) return std::nullopt;
  return Ledger::readJournal(s, 0);
}

// Decides which journal keeps a source: the smaller id wins. If J2 is held and J1 arrives, J2 is
// deleted and J1 may be written; if J1 is held, J2 is turned away. Either order of arrival ends
// with J1.
bool LedgerProjector::claimSource(EngineDatabase& db, const std::string& sourceType, const std::string& sourceId,
                                  const std::string& journalId) {
  std::optional<std::string> held;
  {
    Statement s = db.prepare("SELECT journal_id FROM journals WHERE source_type = ? AND source_id = ? LIMIT 1");
    s.bindAll(sourceType, sourceId);
    if (s.step()) held = s.text(0);
  }
  if (!held) return true;
  if (*held < journalId) return false;
  // The lines go before their journal, so that no line is ever left without one, which
  // Ledger::sums relies on.
  db.prepare("DELETE FROM journal_lines WHERE journal_id = ?").bind(1, *held).run();
  db.prepare("DELETE FROM journals WHERE journal_id = ?").bind(1, *held).run();
  return true;
}

void LedgerProjector::posted(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  const std::string journalId = textOr(p, "journal_id", e.aggregateId());
  const std::string sourceType = textOr(p, "source_type", "");
  const std::string sourceId = textOr(p, "source_id", "");
  // Lines are read before anything is written, so that a malformed line
  // refuses the event whole.
  std::vector<JournalLine> parsed = JournalLine::listFromJson(linesOf(e));
  // A repeated event stops here, before claimSource, which would otherwise find this same journal
  // as the holder and delete it.
  if (journal(db, journalId)) return;
  if (!claimSource(db, sourceType, sourceId, journalId)) return;
  // Covers a reversal that arrived before its journal: its update found no row to mark, so the
  // link is picked up now.
  std::optional<std::string> reversedBy;
  {
    Statement s = db.prepare("SELECT journal_id FROM journals WHERE reversal_of = ? ORDER BY journal_id LIMIT 1");
    s.bind(1, journalId);
    if (s.step()) reversedBy = s.text(0);
  }
  db.prepare(
        "INSERT INTO journals (journal_id, source_type, source_id, posted_on, original_on, memo, posted_at, "
        "posted_by, event_id, reversal_of, reversed_by) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, NULL, ?)")
      .bindAll(journalId, sourceType, sourceId, textOr(p, "posted_on", ""), textOf(p, "original_on"),
               textOr(p, "memo", ""), timeOfRecord(e), e.actorUserId(), e.eventId(), reversedBy)
      .run();
  lines(db, journalId, parsed);
}

// The source is the pair of "reversal" and the reversed journal's id, so two devices reversing one
// journal compete in claimSource and one reversal remains.
void LedgerProjector::reversed(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  const std::string journalId = textOr(p, "journal_id", e.aggregateId());
  const std::string reversedId = textOr(p, "reversal_of", "");
  std::vector<JournalLine> parsed = JournalLine::listFromJson(linesOf(e));
  if (journal(db, journalId)) return;
  if (!claimSource(db, "reversal", reversedId, journalId)) return;
  db.prepare(
        "INSERT INTO journals (journal_id, source_type, source_id, posted_on, original_on, memo, posted_at, "
        "posted_by, event_id, reversal_of, reversed_by) VALUES (?, 'reversal', ?, ?, NULL, ?, ?, ?, ?, ?, NULL)")
      .bindAll(journalId, reversedId, textOr(p, "posted_on", ""), textOr(p, "reason", ""), timeOfRecord(e),
               e.actorUserId(), e.eventId(), reversedId)
      .run();
  lines(db, journalId, parsed);
  // Changes nothing if the original has not arrived yet; posted then finds this row through
  // reversal_of. If this reversal replaced another, the link now points to the one that was kept.
  db.prepare("UPDATE journals SET reversed_by = ? WHERE journal_id = ?").bindAll(journalId, reversedId).run();
}

// Numbers the lines from 1 in payload order, which is the order Ledger::linesOf reads them back
// in.
void LedgerProjector::lines(EngineDatabase& db, const std::string& journalId, const std::vector<JournalLine>& lines) {
  std::int64_t lineNo = 0;
  for (const JournalLine& line : lines) {
    db.prepare(
          "INSERT INTO journal_lines (journal_id, line_no, account_code, debit_kobo, credit_kobo) "
          "VALUES (?, ?, ?, ?, ?) ON CONFLICT (journal_id, line_no) DO UPDATE SET "
          "account_code = excluded.account_code, debit_kobo = excluded.debit_kobo, credit_kobo = excluded.credit_kobo")
        .bindAll(journalId, ++lineNo, line.accountCode, line.debitKobo, line.creditKobo)
        .run();
  }
}

// Each lock event keeps its own row, and a repeat overwrites that row. A missing day is stored as
// empty text, which sorts before any day and so locks nothing.
void LedgerProjector::locked(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  db.prepare(
        "INSERT INTO period_locks (event_id, locked_through, locked_by, locked_at) VALUES (?, ?, ?, ?) "
        "ON CONFLICT (event_id) DO UPDATE SET locked_through = excluded.locked_through, "
        "locked_by = excluded.locked_by, locked_at = excluded.locked_at")
      .bindAll(e.eventId(), textOr(p, "locked_through", ""), textOr(p, "locked_by", e.actorUserId()), timeOfRecord(e))
      .run();
}

}  // namespace morvanta::ledger
