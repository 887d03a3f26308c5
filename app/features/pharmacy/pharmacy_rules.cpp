/*
 * Turns stored pharmacy values and typed text into the words, colours and numbers that screens
 * show, keeping no state between calls. Typed numbers go through `wholeTyped`, and arithmetic that
 * could overflow yields an empty optional rather than a wrapped number. Typed expiries become
 * "YYYY-MM-DD" text, the same shape `utcDaysTo` needs to count days, and that count is what
 * `expiryLook` picks its colour from. The look functions end in a default, so an unknown code
 * still gets a label or colour.
 */
#include "features/pharmacy/pharmacy_rules.h"

#include <chrono>
#include <cstdio>

#include "core/format.h"
#include "core/text.h"
#include "shell/status_colours.h"

namespace morvanta::inline pharmacy {
namespace {

// Empty text is refused, so a typed "/2027" with nothing before the slash is not taken for a
// month.
bool allDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The parts of a typed date split at "/", "." or "-", in any mix.
std::vector<std::string_view> datePartsOf(std::string_view text) {
  // The parts are views into the caller's text, which must outlive them.
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // Runs one step past the last character so that the final part is pushed too; empty text gives
  // one empty part.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '/' || text[i] == '.' || text[i] == '-') {
      parts.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

// Checks neither digits nor overflow: callers first make sure of digits only, and pass at most
// four.
int smallNumber(std::string_view digits) {
  int n = 0;
  for (char c : digits) n = n * 10 + (c - '0');
  return n;
}

constexpr Argb kViolet = status::purple;

// Pads and joins only, so an impossible day such as 2027-02-31 is written out unchanged.
std::string dayText(long long year, long long month, long long day) {
  char out[40];
  std::snprintf(out, sizeof out, "%04lld-%02lld-%02lld", year, month, day);
  return out;
}

}  // namespace

ExpiryLook expiryLook(std::string_view expiresOn, std::optional<std::int64_t> days) {
  if (!days) return {std::string(expiresOn), status::red, false};
  const std::string date = formatDateOnly(expiresOn);
  // The limits are inclusive: 30 days is red, 31 and 90 are amber, 91 is slate. Negative counts
  // fall into the red branch as well.
  const Argb colour = *days <= 30 ? status::red : *days <= 90 ? status::amber : status::slate;
  std::string text = *days < 0 ? "Expired " + date : date + " \u00B7 " + std::to_string(*days) + " days";
  return {std::move(text), colour, *days <= 90};
}

std::string expiryFromTyped(std::string_view typed) {
  const std::string trimmed = trimWhiteSpace(typed);
  const std::vector<std::string_view> parts = datePartsOf(trimmed);
  // A four-digit last part marks the text as day-first or month-first. "2027-06-30" ends in "30",
  // so it leaves here as typed, only trimmed.
  const bool yearLast = parts.size() >= 2 && parts.back().size() == 4 && allDigits(parts.back());
  bool shortParts = yearLast && parts.size() <= 3;
  for (std::size_t i = 0; shortParts && i + 1 < parts.size(); ++i) {
    shortParts = allDigits(parts[i]) && parts[i].size() <= 2;
  }
  if (!shortParts) return trimmed;
  const int year = smallNumber(parts.back());
  // Day comes first: "5.3.2028" has parts 5, 3 and 2028 and gives "2028-03-05".
  if (parts.size() == 3) return dayText(year, smallNumber(parts[1]), smallNumber(parts[0]));
  // The day before the first of the following month: a 13th month is next
  // January, a month 0 the December before.
  using namespace std::chrono;
  const int month = smallNumber(parts[0]);
  // `month % 12 + 1` is the following month and `month / 12` carries the year. "6/2027" gives 1
  // July 2027, less a day 2027-06-30; "12/2027" gives 1 January 2028, less a day 2027-12-31.
  const sys_days next = sys_days(std::chrono::year(year + month / 12) / std::chrono::month(month % 12 + 1) / 1);
  const year_month_day last{next - days(1)};
  return dayText(static_cast<int>(last.year()), static_cast<unsigned>(last.month()),
                 static_cast<unsigned>(last.day()));
}

// A typed 0 and unreadable text look the same here; `countTyped` gives none for both.
std::int64_t wholeOrZero(std::string_view text) { return wholeTyped(text).value_or(0); }

std::optional<std::int64_t> countTyped(std::string_view text) {
  const std::optional<std::int64_t> n = wholeTyped(text);
  if (!n || *n < 1) return std::nullopt;
  return n;
}

std::optional<std::int64_t> checkedTimes(std::int64_t a, std::int64_t b) {
  std::int64_t product = 0;
  // The builtin returns true when the exact product does not fit, without the undefined behaviour
  // of a signed overflow.
  if (__builtin_mul_overflow(a, b, &product)) return std::nullopt;
  return product;
}

std::optional<std::int64_t> checkedValue(const std::vector<std::pair<std::int64_t, std::int64_t>>& lines) {
  std::int64_t sum = 0;
  for (const auto& [quantity, cost] : lines) {
    const std::optional<std::int64_t> line = checkedTimes(quantity, cost);
    // The sum may hold a wrapped value after a failed addition, so the function must leave at
    // once. No lines at all give 0.
    if (!line || __builtin_add_overflow(sum, *line, &sum)) return std::nullopt;
  }
  return sum;
}

std::int64_t remainingOf(const Prescription& p) {
  // A priced quantity of 0 still counts as priced; only an absent one falls back to the prescribed
  // quantity. Priced 20, prescribed 30 and 5 given leaves 15, and giving more than was asked
  // leaves 0.
  const std::int64_t asked = p.pricedQuantity.value_or(p.quantity.value_or(0));
  return std::max<std::int64_t>(0, asked - p.dispensedQuantity);
}

bool paymentBlocks(PaymentState state) {
  // Lists the states that let the item through, so a state added later blocks until it is named
  // here.
  return state != PaymentState::covered && state != PaymentState::free && state != PaymentState::payAfter &&
         state != PaymentState::paid;
}

std::vector<BatchPick> picksTyped(const std::vector<std::pair<std::string, std::string>>& takes) {
  std::vector<BatchPick> picks;
  for (const auto& [batchId, text] : takes) {
    // Blank, zero and unreadable takes are dropped without an error: "2", "" and "0" give one pick
    // of 2.
    if (const std::optional<std::int64_t> n = countTyped(text)) picks.push_back({batchId, *n});
  }
  return picks;
}

// One shared field is enough to keep the refusal off the line, even if it also names fields the
// form does not show. An empty `named` gives true.
bool onErrorLine(const std::map<std::string, std::string>& named, const std::vector<std::string>& shown) {
  for (const std::string& key : shown) {
    if (named.contains(key)) return false;
  }
  return true;
}

std::optional<std::int64_t> utcDaysTo(std::string_view expiresOn, Instant now) {
  using namespace std::chrono;
  // Shape and digits are checked before `smallNumber`, which would turn other characters into a
  // meaningless number.
  if (expiresOn.size() != 10 || expiresOn[4] != '-' || expiresOn[7] != '-') return std::nullopt;
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (expiresOn[i] < '0' || expiresOn[i] > '9') return std::nullopt;
  }
  const year_month_day day{std::chrono::year(smallNumber(expiresOn.substr(0, 4))),
                           std::chrono::month(static_cast<unsigned>(smallNumber(expiresOn.substr(5, 2)))),
                           std::chrono::day(static_cast<unsigned>(smallNumber(expiresOn.substr(8, 2))))};
  // Refuses days the calendar lacks, such as 2027-02-30, before the conversion to a day count.
  if (!day.ok()) return std::nullopt;
  // `now` is cut down to its UTC midnight first, so the hour does not matter: at 23:00 UTC on 29
  // June an expiry of 30 June is 1 day away. The expiry day itself gives 0, and later days are
  // negative.
  return (sys_days(day) - floor<days>(now)).count();
}

KindLook documentKindLook(std::string_view kind) {
  if (kind == "receipt") return {"Delivery", status::green};
  if (kind == "transfer") return {"Transfer", status::blue};
  if (kind == "write_off") return {"Write-off", status::red};
  return {"Return", kViolet};
}

KindLook countStatusLook(std::string_view s) {
  if (s == "open") return {"Open", status::blue};
  if (s == "signed_off") return {"Signed off", status::green};
  return {"Abandoned", status::slate};
}

// Any status not named here, including an unknown one, is slate.
Argb prescriptionStatusColour(std::string_view s) {
  if (s == "issued") return status::blue;
  if (s == "priced") return kViolet;
  if (s == "partly_dispensed") return status::amber;
  if (s == "dispensed") return status::green;
  return status::slate;
}

std::string prescriptionDetail(const PrescriptionItem& item) {
  const Prescription& p = item.prescription;
  std::vector<std::string> parts;
  if (p.dose) parts.push_back(*p.dose);
  if (p.frequency) parts.push_back(*p.frequency);
  if (p.durationDays) parts.push_back(std::to_string(*p.durationDays) + " days");
  if (p.quantity) parts.push_back("qty " + std::to_string(*p.quantity));
  if (!item.prescriberName.empty()) parts.push_back("by " + item.prescriberName);
  std::string out;
  // The separator goes in only once something has been written, so absent parts leave no stray
  // dots: a dose of "500 mg" and 5 days give "500 mg · 5 days".
  for (const std::string& part : parts) out += (out.empty() ? "" : " \u00B7 ") + part;
  return out;
}

// The result is empty when the dispense has neither override reason nor a witness.
std::string dispenseExceptions(const Dispense& d, const std::map<std::string, std::string>& staffNames) {
  std::vector<std::string> parts;
  if (d.paymentOverrideReason) parts.push_back("unpaid: " + *d.paymentOverrideReason);
  if (d.fefoOverrideReason) parts.push_back("batches chosen: " + *d.fefoOverrideReason);
  if (d.witnessUserId) {
    const auto name = staffNames.find(*d.witnessUserId);
    parts.push_back("witnessed by " + (name == staffNames.end() ? std::string() : name->second));
  }
  std::string out;
  for (const std::string& part : parts) out += (out.empty() ? "" : " \u00B7 ") + part;
  return out;
}

std::optional<std::int64_t> varianceOf(const CountLine& line) {
  // A counted 0 is a real count, unlike an absent one: 0 counted against 5 expected gives -5. A
  // difference that overflows also gives none.
  if (!line.line.countedQuantity || !line.expectedQuantity) return std::nullopt;
  std::int64_t v = 0;
  if (__builtin_sub_overflow(*line.line.countedQuantity, *line.expectedQuantity, &v)) return std::nullopt;
  return v;
}

std::string varianceText(std::optional<std::int64_t> variance) {
  if (!variance) return "\u2014";
  // `to_string` already writes the minus, so only a positive number needs its sign added.
  return (*variance > 0 ? "+" : "") + std::to_string(*variance);
}

std::int64_t countUnitCost(const CountLine& line) {
  // The line's own cost wins over the batch's, even when it is 0; with neither, the line is valued
  // at 0.
  if (line.line.unitCostKobo) return *line.line.unitCostKobo;
  return line.batch ? line.batch->unitCostKobo : 0;
}

// Only exactly 1 is singular, so 0 with `verb` reads "0 batches are".
std::string batchesText(std::size_t n, bool verb) {
  std::string text = std::to_string(n) + (n == 1 ? " batch" : " batches");
  if (verb) text += n == 1 ? " is" : " are";
  return text;
}

}  // namespace morvanta::pharmacy
