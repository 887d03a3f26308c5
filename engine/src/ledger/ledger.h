#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/types.h"
#include "db/engine_database.h"
#include "events/event_store.h"
#include "ids/ulid.h"
#include "ledger/accounts.h"
#include "ledger/ledger_refused.h"
#include "ledger/ledger_rows.h"

namespace morvanta::inline ledger {

struct TrialBalanceRow {
  std::string accountCode;
  std::string name;
  std::string normalSide;
  std::int64_t debitKobo = 0;
  std::int64_t creditKobo = 0;
  std::int64_t balanceKobo = 0;  // on the normal side; negative on the other
  bool operator==(const TrialBalanceRow&) const = default;
  Json toJson() const;
};

struct TrialBalanceReport {
  std::vector<TrialBalanceRow> rows;  // accounts whose lines do not net to zero
  std::int64_t totalDebitKobo = 0;
  std::int64_t totalCreditKobo = 0;
  bool balanced() const { return totalDebitKobo == totalCreditKobo; }
  Json toJson() const;
};

struct AccountLine {
  Journal journal;
  JournalLine line;
  bool operator==(const AccountLine&) const = default;
};

// Every money movement becomes a balanced journal here: once per business
// source, dated on the facility's local day and never inside a locked period.
// Balances are summed from the lines whenever they are asked for.
class Ledger {
 public:
  using Now = std::function<Instant()>;

  struct PostOptions {
    std::optional<std::string> correlationId;
    std::optional<std::string> idempotencyKey;
    std::optional<Instant> on;  // the business event's date; now when absent
  };

  Ledger(EngineDatabase& db, EventStore& events, UlidGenerator ids, Now now);

  void setUtcOffsetMinutes(int minutes) { utcOffsetMinutes_ = minutes; }
  int utcOffsetMinutes() const { return utcOffsetMinutes_; }

  // Nothing when the source already has a journal. Refuses before appending.
  std::optional<EventEnvelope> postJournal(const Actor& actor, const std::string& causationId,
                                           const std::vector<JournalLine>& lines, const std::string& memo,
                                           const std::string& sourceId, const std::string& sourceType,
                                           const PostOptions& options = {});
  // Nothing when the journal is reversed already.
  std::optional<EventEnvelope> reverse(const std::string& journalId, const Actor& actor, const std::string& causationId,
                                       const std::optional<std::string>& correlationId,
                                       const std::optional<std::string>& idempotencyKey, const std::string& reason);
  static void validateLines(const std::vector<JournalLine>& lines);

  std::optional<Journal> journal(std::string_view journalId);
  std::optional<Journal> journalForSource(std::string_view sourceType, std::string_view sourceId);
  std::vector<JournalLine> linesOf(std::string_view journalId);
  std::optional<std::string> lockedThrough();
  // Inserts the built-in accounts that are missing; changes none that exist.
  void ensureChart();

  TrialBalanceReport trialBalance();
  // The petty-cash account's balance.
  std::int64_t balance();
  std::vector<Account> accounts();
  // The newest 500 lines of the account, by posting day and time.
  std::vector<AccountLine> accountLines(std::string_view accountCode);

  // The journals columns in table order, and a reader of them from `first` on.
  static constexpr const char* kJournalColumns =
      "journal_id, source_type, source_id, posted_on, original_on, memo, posted_at, posted_by, event_id, "
      "reversal_of, reversed_by";
  static Journal readJournal(const Statement& s, int first);

 private:
  struct PostingDay {
    std::string postedOn;
    std::optional<std::string> originalOn;
  };
  PostingDay postingDay(const std::string& day);
  // Default keys name the posting device: the log holds each key once, so two
  // devices posting for one source under one key would each keep only their
  // own journal, and the smallest-id rule could never settle between them.
  const std::string& deviceId() const { return events_.device().deviceId; }
  // The trial balance over every account, or over one.
  TrialBalanceReport sums(const std::optional<std::string>& accountCode);

  EngineDatabase& db_;
  EventStore& events_;
  UlidGenerator ids_;
  Now now_;
  int utcOffsetMinutes_ = 60;
};

}  // namespace morvanta::ledger
