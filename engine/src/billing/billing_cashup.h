#pragma once

// Lodgements, the cash a session ought to hold, and the cash-up of a session
// and of a local day.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "billing/billing_rows.h"
#include "core/types.h"

namespace morvanta::inline billing {

// Cash taken to the bank, from a session's till or from no session.
struct Lodgement {
  std::string lodgementId;
  std::optional<std::string> sessionId;
  std::string bank;
  std::int64_t amountKobo = 0;
  std::optional<std::string> reference;
  std::string lodgedBy;
  std::string lodgedAt;
  std::string eventId;
  bool operator==(const Lodgement&) const = default;
  Json toJson() const;

  static constexpr const char* kColumns =
      "lodgement_id, session_id, bank, amount_kobo, reference, lodged_by, lodged_at, event_id";
  static Lodgement read(const Statement& s, int first = 0);
};

struct MethodTotal {
  std::string method;
  std::int64_t count = 0;
  std::int64_t amountKobo = 0;
  bool operator==(const MethodTotal&) const = default;
};

// What one session took and holds, read when asked.
struct CashUp {
  CashSession session;
  std::vector<Receipt> receipts;  // issued, by issue time
  std::vector<MethodTotal> byMethod;
  std::vector<Receipt> voided;
  std::vector<Refund> refunds;  // every method
  std::vector<Deposit> deposits;
  std::vector<Lodgement> lodgements;
  std::int64_t expectedKobo = 0;  // now, not at closing

  std::int64_t cashReceiptsKobo() const;
  std::int64_t cashRefundsKobo() const;
  // As recorded at closing; none while the session is open.
  std::optional<std::int64_t> varianceKobo() const;
};

// The cash-ups of the sessions opened on one local day, in order of opening.
struct CashUpReport {
  std::string day;
  std::vector<CashUp> cashUps;

  std::int64_t receiptsKobo() const;
  std::int64_t cashReceiptsKobo() const;
  std::int64_t voidedKobo() const;
  std::int64_t refundsKobo() const;
  std::int64_t depositsKobo() const;
  std::int64_t lodgedKobo() const;
  std::int64_t expectedKobo() const;
  // An open session counts 0.
  std::int64_t declaredKobo() const;
  std::vector<MethodTotal> byMethod() const;
};

}  // namespace morvanta::billing
