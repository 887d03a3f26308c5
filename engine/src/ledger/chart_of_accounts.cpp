/*
 * Holds the built-in chart of accounts as a constant table and maps payment methods and service
 * modules to account codes in it. The ledger copies the table into the accounts table and also
 * falls back on it for the name and normal side of an account that has no row there. The mapping
 * functions return a code for any input, so an unknown method or module ends in a catch-all
 * account and is not an error.
 */
#include "ledger/chart_of_accounts.h"

#include <array>

namespace morvanta::inline ledger {
namespace {

// The codes must stay unique and four digits long, since Ledger::validateLines refuses any other
// shape. The size is written out: an extra entry fails to compile, but a removed one would leave
// an empty account at the end unless 48 is lowered too. Seeding skips codes that already exist, so
// a name changed here does not reach a database seeded earlier. Normal side does not always follow
// class: 1590 is an asset with a credit side.
constexpr std::array<AccountDefinition, 48> kChart{{
    {"1000", "Cash on hand", "asset", "debit"},
    {"1010", "Bank, not yet on a statement", "asset", "debit"},
    {"1011", "Bank account 1", "asset", "debit"},
    {"1012", "Bank account 2", "asset", "debit"},
    {"1013", "Bank account 3", "asset", "debit"},
    {"1014", "Bank account 4", "asset", "debit"},
    {"1015", "Bank account 5", "asset", "debit"},
    {"1016", "Bank account 6", "asset", "debit"},
    {"1017", "Bank account 7", "asset", "debit"},
    {"1018", "Bank account 8", "asset", "debit"},
    {"1019", "Bank account 9", "asset", "debit"},
    {"1020", "Petty cash", "asset", "debit"},
    {"1100", "Patient receivables - self-pay", "asset", "debit"},
    {"1110", "Patient receivables - HMO", "asset", "debit"},
    {"1120", "Patient receivables - NHIA", "asset", "debit"},
    {"1130", "Patient receivables - staff", "asset", "debit"},
    {"1140", "Patient receivables - charity", "asset", "debit"},
    {"1160", "Claims receivable - HMO and NHIA", "asset", "debit"},
    {"1170", "Staff accounts receivable", "asset", "debit"},
    {"1590", "Accumulated depreciation - equipment", "asset", "credit"},
    {"2100", "Patient deposits held", "liability", "credit"},
    {"2200", "Payables - outside laboratories and imaging", "liability", "credit"},
    {"2900", "Suspense", "liability", "credit"},
    {"3000", "Opening balances", "equity", "credit"},
    {"4100", "Revenue - consultation", "income", "credit"},
    {"4200", "Revenue - laboratory", "income", "credit"},
    {"4300", "Revenue - radiology", "income", "credit"},
    {"4400", "Revenue - pharmacy", "income", "credit"},
    {"4500", "Revenue - procedures", "income", "credit"},
    {"4600", "Revenue - wards and beds", "income", "credit"},
    {"4700", "Capitation income", "income", "credit"},
    {"4900", "Revenue - other", "income", "credit"},
    {"5100", "Discounts allowed", "expense", "debit"},
    {"5200", "Cash over and short", "expense", "debit"},
    {"5300", "Outsourced investigations", "expense", "debit"},
    {"5400", "Fuel and power", "expense", "debit"},
    {"5410", "Repairs and maintenance", "expense", "debit"},
    {"5420", "Medical sundries", "expense", "debit"},
    {"5430", "Office and stationery", "expense", "debit"},
    {"5440", "Transport and travel", "expense", "debit"},
    {"5450", "Cleaning and sanitation", "expense", "debit"},
    {"5460", "Staff welfare", "expense", "debit"},
    {"5470", "Professional fees", "expense", "debit"},
    {"5480", "Rent and rates", "expense", "debit"},
    {"5490", "Bank charges", "expense", "debit"},
    {"5500", "Salaries and wages", "expense", "debit"},
    {"5590", "Sundry expenses", "expense", "debit"},
    {"5600", "Depreciation", "expense", "debit"},
}};

}  // namespace

Json AccountDefinition::toJson() const {
  Json j = Json::object();
  j["code"] = std::string(code);
  j["name"] = std::string(name);
  j["class"] = std::string(accountClass);
  j["normal_side"] = std::string(normalSide);
  return j;
}

std::span<const AccountDefinition> ChartOfAccounts::builtIn() { return kChart; }

// Scans the table in order and returns a copy of the match. The copy's views point at string
// literals, so it can be kept for any length of time.
std::optional<AccountDefinition> ChartOfAccounts::builtIn(std::string_view code) {
  for (const auto& a : kChart) {
    if (a.code == code) return a;
  }
  return std::nullopt;
}

// Three methods share 1010, while "hmo" goes to the claims account 1160 and not to the patient
// receivable 1110. "Cash" with a capital gives 2900, not 1000.
std::string ChartOfAccounts::methodAccount(std::string_view method) {
  if (method == "cash") return "1000";
  if (method == "pos" || method == "transfer" || method == "paystack") return "1010";
  if (method == "hmo") return "1160";
  if (method == "staff_account") return "1170";
  if (method == "deposit") return "2100";
  return "2900";
}

// Several spellings lead to one account, as "lab" and "laboratory" both give 4200. Capitation
// income, 4700, is not reachable from here.
std::string ChartOfAccounts::revenueFor(std::string_view module) {
  if (module == "consultation") return "4100";
  if (module == "lab" || module == "laboratory") return "4200";
  if (module == "radiology") return "4300";
  if (module == "pharmacy") return "4400";
  if (module == "procedure" || module == "procedures" || module == "theatre") return "4500";
  if (module == "bed" || module == "ward" || module == "wards") return "4600";
  return "4900";
}

}  // namespace morvanta::ledger
