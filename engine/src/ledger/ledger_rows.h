#pragma once

// The ledger's rows and the journal line that journals are built from.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/types.h"

namespace morvanta::inline ledger {

struct Journal {
  std::string journalId;
  std::string sourceType;  // the business event's type, or "reversal"
  std::string sourceId;    // the business record, or the journal reversed
  std::string postedOn;    // local day the journal counts on
  std::optional<std::string> originalOn;  // the day asked for when a lock moved it
  std::string memo;
  std::string postedAt;  // time of record
  std::string postedBy;
  std::string eventId;
  std::optional<std::string> reversalOf;
  std::optional<std::string> reversedBy;
  bool operator==(const Journal&) const = default;
  Json toJson() const;
};

struct JournalLineRow {
  std::string journalId;
  std::int64_t lineNo = 0;
  std::string accountCode;
  std::int64_t debitKobo = 0;
  std::int64_t creditKobo = 0;
  bool operator==(const JournalLineRow&) const = default;
};

struct PeriodLock {
  std::string eventId;
  std::string lockedThrough;  // "YYYY-MM-DD", or empty
  std::string lockedBy;
  std::string lockedAt;
  bool operator==(const PeriodLock&) const = default;
};

// One debit or credit as journals are built and carried in events.
struct JournalLine {
  std::string accountCode;
  std::int64_t debitKobo = 0;
  std::int64_t creditKobo = 0;
  bool operator==(const JournalLine&) const = default;

  // `account_code` must be a text; an amount may be absent or null (0) or any
  // number, truncated toward zero. Anything else raises TypeError.
  static JournalLine fromJson(const Json& json);
  // Not a list: no lines. Every element must be an object.
  static std::vector<JournalLine> listFromJson(const Json& json);
  Json toJson() const;

  // Sums each account's debits and its credits (amounts of 0 or less are
  // dropped), debit lines first, each side in order of first appearance. A
  // debit and a credit on one account stay two lines.
  static std::vector<JournalLine> merged(const std::vector<JournalLine>& lines);
};

}  // namespace morvanta::ledger
