#pragma once

// The portal's bills, and a patient's account and statement, built on each
// call from the billing rows.
#include <cstdint>
#include <string>
#include <vector>

#include "billing/billing_rows.h"
#include "core/money.h"

namespace morvanta::inline billing {

// A bill the facility's portal issued over charges of a visit.
struct Bill {
  std::string billId;
  std::string visitId;
  std::string patientId;
  std::string chargeIds;  // JSON array of texts
  std::int64_t totalKobo = 0;
  std::string issuedAt;
  std::string issuedEventId;
  bool operator==(const Bill&) const = default;
};

// What a patient owes and holds. Nothing here is stored.
struct PatientAccount {
  std::vector<OutstandingItem> items;
  std::int64_t chargesKobo = 0;
  std::int64_t paidKobo = 0;
  std::int64_t discountsKobo = 0;
  std::int64_t unallocatedKobo = 0;
  std::int64_t walletKobo = 0;
  std::vector<std::string> eventIds;
  bool operator==(const PatientAccount&) const = default;

  // Negative means in credit.
  std::int64_t balanceKobo() const {
    std::int64_t balance = chargesKobo;
    for (std::int64_t less : {paidKobo, discountsKobo, unallocatedKobo, walletKobo}) {
      balance = subtractAmounts(balance, less);
    }
    return balance;
  }
};

// What the outstanding balances need of a patient's account: the charges
// still owed on, each by when it was raised and what it owes as the billing
// projector keeps it, and the credit and events `PatientAccount` holds.
struct OwedAccount {
  struct Owed {
    std::string raisedAt;
    std::int64_t kobo = 0;
    bool operator==(const Owed&) const = default;
  };
  std::vector<Owed> owed;
  std::int64_t unallocatedKobo = 0;
  std::int64_t walletKobo = 0;
  std::vector<std::string> eventIds;
  bool operator==(const OwedAccount&) const = default;
};

// The patients who may owe, sorted, and each one's owed account in the same
// order.
struct OwedAccounts {
  std::vector<std::string> patientIds;
  std::vector<OwedAccount> accounts;
};

// One dated line of a patient's statement of account.
struct StatementEntry {
  std::string at;
  std::string kind;  // "charge", "scheme", "discount", "receipt", "deposit", "void", "drawdown", "refund"
  std::string description;
  std::string reference;
  std::int64_t debit = 0;
  std::int64_t credit = 0;
  std::int64_t balance = 0;
  std::string eventId;
  bool operator==(const StatementEntry&) const = default;
};

}  // namespace morvanta::billing
