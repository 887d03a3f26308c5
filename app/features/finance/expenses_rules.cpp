/*
 * Holds the expenses desk's decisions and wording as functions of their arguments, with no widgets
 * and no engine calls. koboOf turns typed money into kobo for the dialogs, and floatPrefill writes
 * an amount in a form it can read back. The rest choose pills, tabs, permissions and detail lines
 * from a request or the petty-cash state. Where decisions are listed, the first one is taken as
 * the one that stands, so callers must keep that order.
 */
#include "features/finance/expenses_rules.h"

#include <algorithm>

#include "core/format.h"
#include "core/money.h"
#include "shell/status_colours.h"
#include "support/stored_time.h"

namespace morvanta::inline finance {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Drops blanks at both ends. The result is a view into the caller's text, which has to stay alive
// while it is used.
std::string_view trimmed(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

std::string joined(const std::vector<std::string>& parts, const std::string& between) {
  std::string out;
  for (const std::string& p : parts) {
    // No separator is written while the output is still empty, so blank leading parts leave no
    // stray dot.
    if (!out.empty()) out += between;
    out += p;
  }
  return out;
}

}  // namespace

// Reads typed naira as whole kobo by moving the decimal point in the digits, with no floating
// point. "1,250.505" becomes the digits 1250505 with three after the point; scale is 0 - 3 + 2 =
// -1, so six digits count, giving 125050, and the dropped 5 rounds it to 125051. None means the
// text is not a number; an amount past the limit comes back as one kobo over it, with its sign.
std::optional<std::int64_t> koboOf(std::string_view typed) {
  std::string kept;
  kept.reserve(typed.size());
  constexpr std::string_view kNaira = "\u20A6";
  for (std::size_t i = 0; i < typed.size();) {
    // Commas are dropped wherever they stand, without checking the grouping: "1,2,50" reads as
    // 1250.
    if (typed[i] == ',') {
      ++i;
    } else if (typed.substr(i, kNaira.size()) == kNaira) {
      // The sign is several bytes in UTF-8, so it is matched and skipped as a whole.
      i += kNaira.size();
    } else {
      kept += typed[i++];
    }
  }
  std::string_view s = trimmed(kept);
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  // The digits of the whole and the fraction, as one run, and how many of
  // them stand after the point.
  std::string digits;
  std::int64_t fraction = 0;
  bool point = false;
  std::size_t i = 0;
  for (; i < s.size() && (isDigit(s[i]) || s[i] == '.'); ++i) {
    if (s[i] == '.') {
      // A second point makes the text no number, as in "1.2.3".
      if (point) return std::nullopt;
      point = true;
      continue;
    }
    digits += s[i];
    if (point) ++fraction;
  }
  // Catches empty text, a lone sign and a lone point. "5." and ".5" both pass.
  if (digits.empty()) return std::nullopt;
  // The exponent saturates: past a million places either way the answer no
  // longer changes, however many digits were typed.
  constexpr std::int64_t kFar = 1'000'000;
  std::int64_t exponent = 0;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    bool down = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) down = s[i++] == '-';
    const std::size_t from = i;
    for (; i < s.size() && isDigit(s[i]); ++i) exponent = std::min(kFar, exponent * 10 + (s[i] - '0'));
    // An "e" with no digits after it, as in "5e", is refused.
    if (i == from) return std::nullopt;
    if (down) exponent = -exponent;
  }
  // Anything left over, such as the word in "500 naira", refuses the whole text.
  if (i != s.size()) return std::nullopt;

  const std::size_t lead = digits.find_first_not_of('0');
  // All zeros is a real answer of 0, not none.
  if (lead == std::string::npos) return 0;
  // Leading zeros would inflate the count of digits before the point. Removing them leaves
  // fraction right, as that counts from the other end.
  digits.erase(0, lead);
  // The amount is the digits times 10 to this power, in kobo.
  const std::int64_t scale = exponent - fraction + 2;
  // May be zero or negative for tiny amounts: "0.005" leaves the digit 5 with whole 0 and rounds
  // up to 1 kobo, while "0.0005" has whole -1 and gives 0.
  const std::int64_t whole = static_cast<std::int64_t>(digits.size()) + scale;  // digits before the point
  constexpr std::int64_t kOver = kMaxAmountKobo + 1;
  const auto sign = [negative](std::int64_t v) { return negative ? -v : v; };
  // The bound has 13 digits: more before the point is past it.
  if (whole > 13) return sign(kOver);
  std::int64_t value = 0;
  for (std::int64_t k = 0; k < whole; ++k) {
    // Past the typed digits the places are filled with zeros: "1.5e3" has digits 15 and whole 6,
    // giving 150000 kobo.
    const char d = k < static_cast<std::int64_t>(digits.size()) ? digits[static_cast<std::size_t>(k)] : '0';
    value = value * 10 + (d - '0');
  }
  // Half away from zero: the first digit dropped decides.
  if (whole >= 0 && whole < static_cast<std::int64_t>(digits.size()) && digits[static_cast<std::size_t>(whole)] >= '5') {
    ++value;
  }
  // Thirteen digits can still exceed the limit, so the value is capped before the sign is applied.
  return sign(std::min(value, kOver));
}

// Offers the full imprest, and only when the float holds exactly nothing and an imprest of at
// least 1 kobo is set; otherwise the input starts empty.
std::string floatPrefill(const PettyCashState& state) {
  if (state.expectedKobo != 0 || !state.settings || state.settings->imprestKobo < 1) return {};
  const std::int64_t imprest = state.settings->imprestKobo;
  std::string out = std::to_string(imprest / 100);
  // Kobo below 10 need the extra zero: 5000005 becomes "50000.05". Whole naira get no decimals.
  if (const std::int64_t kobo = imprest % 100; kobo != 0) out += (kobo < 10 ? ".0" : ".") + std::to_string(kobo);
  return out;
}

// A status other than the four tested is taken as paid.
PillLook requestPill(const RequestItem& item) {
  const std::string& status = item.request.status;
  if (status == "waiting") return item.overdue ? PillLook{"Overdue", status::red} : PillLook{"Waiting", status::blue};
  if (status == "approved") return {"Approved", status::amber};
  if (status == "rejected") return {"Rejected", status::red};
  if (status == "withdrawn") return {"Withdrawn", status::slate};
  // A paid request can still carry a standing rejection, and then it shows red rather than green.
  const bool rejectionStands = !item.decisions.empty() && item.decisions.front().decision == "rejected";
  if (rejectionStands) return {"Paid; a rejection stands", status::red};
  return {"Paid", status::green};
}

PillLook spendAgePill(std::int64_t days) {
  const std::string text = days == 0 ? "Today" : std::to_string(days) + " days";
  // The higher limit is tested first. 7 days is slate, 8 to 14 amber, 15 and over red.
  if (days >= 15) return {text, status::red};
  if (days >= 8) return {text, status::amber};
  return {text, status::slate};
}

std::string requestTypeLabel(const std::string& type) {
  if (type == "expense") return "Expense";
  if (type == "petty_cash_replenishment") return "Petty cash top-up";
  // An unknown type shows its stored name rather than a blank.
  return type;
}

// The tab to open on. Waiting approvals win over the role; someone who neither records nor
// approves lands on petty cash.
ExpensesTab firstTab(bool somethingWaits, bool recorder, bool approver) {
  if (somethingWaits) return ExpensesTab::approve;
  if (recorder || approver) return ExpensesTab::requests;
  return ExpensesTab::pettyCash;
}

ExpensesTab shownTab(const std::optional<ExpensesTab>& chosen, bool approver) {
  // A remembered approve tab falls back to requests when the user is not an approver.
  if (!chosen || (*chosen == ExpensesTab::approve && !approver)) return ExpensesTab::requests;
  return *chosen;
}

// Every link must be present before the ids are compared; two absent ids would otherwise compare
// equal.
bool isCustodian(const std::optional<PettyCashState>& state, const std::optional<std::string>& userId) {
  return state && state->settings && state->settings->custodianUserId && userId &&
         *state->settings->custodianUserId == *userId;
}

bool floatActive(const std::optional<PettyCashState>& state) {
  return state && state->settings && state->settings->active;
}

// Retiring makes sense with spends to settle, or with none when the float has fallen below its
// imprest and needs a top-up.
bool mayRetire(const PettyCashState& state) {
  return !state.openSpends.empty() || (state.settings && state.expectedKobo < state.settings->imprestKobo);
}

std::string retiredText(const std::vector<EventEnvelope>& events) {
  // Whether a top-up was asked for is read from the events themselves, wherever in the list the
  // request stands.
  const bool raised =
      std::any_of(events.begin(), events.end(), [](const EventEnvelope& e) { return e.eventType() == "request.raised"; });
  return raised ? "Retired; the top-up waits for approval." : "Retired.";
}

// The fallback covers both no id and an id without a known name.
std::string nameOr(const std::map<std::string, std::string>& names, const std::optional<std::string>& userId,
                   const std::string& fallback) {
  if (!userId) return fallback;
  const auto found = names.find(*userId);
  return found == names.end() ? fallback : found->second;
}

std::string requestDetailLine(const RequestItem& item, const std::map<std::string, std::string>& names) {
  std::vector<std::string> parts{requestTypeLabel(item.request.requestType), "by " + item.raisedByName,
                                 "needs " + (item.levelRoleName.empty() ? std::string("an approver") : item.levelRoleName)};
  if (!item.decisions.empty()) {
    const RequestDecision& standing = item.decisions.front();
    std::string decided = standing.decision + " by " + nameOr(names, standing.decidedBy, "an approver");
    if (standing.reason && !standing.reason->empty()) decided += ": " + *standing.reason;
    parts.push_back(std::move(decided));
  }
  // Later decisions are counted but not spelled out, so the reader knows the one shown was not the
  // last.
  if (item.decisions.size() > 1) {
    parts.push_back("decided " + std::to_string(item.decisions.size()) + " times; the first stands");
  }
  return joined(parts, " \u00B7 ");
}

std::string decideDetailLine(const RequestItem& item) {
  const FinanceRequest& r = item.request;
  // Date and clock are two formats of the same stored time. Payee and detail are added only when
  // not empty, which avoids bare separators.
  std::vector<std::string> parts{requestTypeLabel(r.requestType), "by " + item.raisedByName,
                                 storedTime(r.raisedAt, formatShortDate) + ", " + storedTime(r.raisedAt, formatClock)};
  if (r.payee && !r.payee->empty()) parts.push_back("to " + *r.payee);
  if (r.detail && !r.detail->empty()) parts.push_back(*r.detail);
  return joined(parts, " \u00B7 ");
}

std::string balanceLine(const PettyCashState& state, const std::map<std::string, std::string>& names) {
  const std::int64_t imprest = state.settings ? state.settings->imprestKobo : 0;
  const std::optional<std::string> custodian = state.settings ? state.settings->custodianUserId : std::nullopt;
  return "Holds " + formatNaira(state.expectedKobo) + " of its " + formatNaira(imprest) + " imprest, with " +
         nameOr(names, custodian, "the custodian") + ".";
}

// None when no top-up is pending, so the caller can leave the line out. Any status but approved
// reads as waiting.
std::optional<std::string> topUpLine(const PettyCashState& state) {
  if (!state.pendingTopUp) return std::nullopt;
  const FinanceRequest& r = *state.pendingTopUp;
  return "A top-up of " + formatNaira(r.amountKobo) + " is " +
         (r.status == "approved" ? "approved, to pay in" : "waiting for approval") + ".";
}

std::string spendDetailLine(const OpenSpend& open) {
  std::string line = open.spend.payee + " \u00B7 " + formatDateOnly(open.spend.spentOn);
  // Attachments are compared as stored text, where "[]" is the empty list.
  if (open.spend.attachments == "[]") line += " \u00B7 no receipt";
  return line;
}

// Exactly 900 still stacks the figures; 901 is the first width that puts them in one row.
bool figuresShareRow(int available) { return available > 900; }

}  // namespace morvanta::finance
