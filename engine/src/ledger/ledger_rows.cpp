/*
 * Reads journal lines out of event JSON, writes journals and lines back to JSON, and folds a list
 * of lines into totals per account. Reading runs from listFromJson through fromJson to amountOf,
 * where each amount is checked, so one bad line fails the whole list. Summing runs through add, so
 * a total that does not fit ends in a refusal, never in a wrapped number.
 */
#include "ledger/ledger_rows.h"

#include "core/money.h"

#include <map>

#include "core/errors.h"
#include "core/json.h"
#include "ledger/ledger_refused.h"

namespace morvanta::inline ledger {
namespace {

std::int64_t amountOf(const Json& line, const char* key) {
  auto it = line.find(key);
  if (it == line.end() || it->is_null()) return 0;
  if (!it->is_number()) throw TypeError(std::string("journal line ") + key + " is not a number");
  // An amount with no whole value and one past the bound end in the same error, and the key in the
  // message tells which side failed.
  std::optional<std::int64_t> amount = wholeNumber(*it);
  if (!amount || !withinAmountBound(*amount)) throw TypeError(std::string("journal line ") + key + " is out of range");
  return *amount;
}

std::int64_t add(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  // Signed overflow is undefined in C++, so the builtin has to report it before the sum is used.
  if (__builtin_add_overflow(a, b, &sum)) throw LedgerRefused("The journal's amounts are too large to add up.");
  return sum;
}

}  // namespace

Json Journal::toJson() const {
  Json j = Json::object();
  j["journalId"] = journalId;
  j["sourceType"] = sourceType;
  j["sourceId"] = sourceId;
  j["postedOn"] = postedOn;
  j["originalOn"] = textOrNull(originalOn);
  j["memo"] = memo;
  j["postedAt"] = postedAt;
  j["postedBy"] = postedBy;
  j["eventId"] = eventId;
  j["reversalOf"] = textOrNull(reversalOf);
  j["reversedBy"] = textOrNull(reversedBy);
  return j;
}

JournalLine JournalLine::fromJson(const Json& json) {
  if (!json.is_object()) throw TypeError("journal line is not an object");
  auto code = json.find("account_code");
  if (code == json.end() || !code->is_string()) throw TypeError("journal line account_code is not a text");
  return JournalLine{code->get<std::string>(), amountOf(json, "debit_kobo"), amountOf(json, "credit_kobo")};
}

std::vector<JournalLine> JournalLine::listFromJson(const Json& json) {
  std::vector<JournalLine> out;
  if (!json.is_array()) return out;
  out.reserve(json.size());
  for (const Json& element : json) out.push_back(fromJson(element));
  return out;
}

Json JournalLine::toJson() const {
  Json j = Json::object();
  j["account_code"] = accountCode;
  j["debit_kobo"] = debitKobo;
  j["credit_kobo"] = creditKobo;
  return j;
}

std::vector<JournalLine> JournalLine::merged(const std::vector<JournalLine>& lines) {
  struct Totals {
    std::int64_t debit = 0;
    std::int64_t credit = 0;
  };
  // The map is sorted by code, so the order of first appearance has to be kept apart from it.
  std::vector<std::string> order;
  std::map<std::string, Totals, std::less<>> totals;
  for (const JournalLine& line : lines) {
    auto [it, first] = totals.try_emplace(line.accountCode);
    if (first) order.push_back(line.accountCode);
    if (line.debitKobo > 0) it->second.debit = add(it->second.debit, line.debitKobo);
    if (line.creditKobo > 0) it->second.credit = add(it->second.credit, line.creditKobo);
  }
  // Debit 500 on A, credit 300 on B, debit 200 on A and credit 100 on A come out as A debit 700, A
  // credit 100, B credit 300.
  std::vector<JournalLine> out;
  for (const auto& code : order) {
    if (totals[code].debit > 0) out.push_back({code, totals[code].debit, 0});
  }
  for (const auto& code : order) {
    if (totals[code].credit > 0) out.push_back({code, 0, totals[code].credit});
  }
  return out;
}

}  // namespace morvanta::ledger
