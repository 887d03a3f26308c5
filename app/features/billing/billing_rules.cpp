/*
 * Turns billing records into the labels, colours, sentences and figures the billing screens show,
 * and checks what is typed into their forms. The functions keep no state: they take plain values
 * and return new ones, so a caller has to ask again when its receipts, session or permissions
 * change. Amounts are whole kobo in 64-bit integers and become text at the last step. Some
 * functions come in pairs that must pick the same records: the receipts figure and its event list
 * both go by the status "issued", the voids figure and its list by "voided".
 */
#include "features/billing/billing_rules.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "billing/billing_service.h"
#include "clock/clock.h"
#include "core/format.h"
#include "core/money.h"
#include "core/text.h"
#include "shell/status_colours.h"
#include "visits/visit_vocabulary.h"

namespace morvanta::inline billing {
namespace {

// Works one byte at a time, so a letter that UTF-8 holds in several bytes is not folded as a
// letter. The lambda takes unsigned char because std::tolower is undefined for a negative char.
std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

bool isMoneyMethod(std::string_view key) {
  return key == "cash" || key == "pos" || key == "transfer" || key == "paystack";
}

std::string plural(std::size_t n, const char* one, const char* many) { return n == 1 ? one : many; }

}  // namespace

// "wallet" is answered before the table is searched, the same label takeableMethods() adds by
// hand. A key found in neither place is shown as it is, so a stored payment still has some label.
std::string methodLabel(std::string_view key) {
  if (key == "wallet") return "Wallet";
  for (const PaymentMethod& m : paymentMethods) {
    if (m.key == key) return std::string(m.label);
  }
  return std::string(key);
}

std::vector<MethodEntry> takeableMethods() {
  std::vector<MethodEntry> out;
  for (const PaymentMethod& m : paymentMethods) {
    if (m.key != "deposit") out.push_back({std::string(m.key), std::string(m.label)});
  }
  out.push_back({"wallet", "Wallet"});
  return out;
}

// The order is the table's, not the order isMoneyMethod() names the keys in; a key the table lacks
// gives no entry.
std::vector<MethodEntry> moneyMethodEntries() {
  std::vector<MethodEntry> out;
  for (const PaymentMethod& m : paymentMethods) {
    if (isMoneyMethod(m.key)) out.push_back({std::string(m.key), std::string(m.label)});
  }
  return out;
}

// "voided" is tested before the provisional flag, so a provisional receipt that was voided reads
// "Voided". receiptStatusColour() tests in the same order, which keeps word and colour in step.
std::string receiptStatusLabel(const Receipt& receipt) {
  if (receipt.status == "voided") return "Voided";
  if (receipt.provisional) return "Provisional";
  return "Issued";
}

Argb receiptStatusColour(const Receipt& receipt) {
  if (receipt.status == "voided") return status::red;
  if (receipt.provisional) return status::amber;
  return status::green;
}

std::optional<std::vector<Allocation>> allocationsFor(const std::vector<OutstandingItem>& items,
                                                      const std::set<std::string>& ticked, std::int64_t amountKobo) {
  // No value and an empty list are different answers: no value means nothing was ticked, while
  // ticked ids that match no item still go on to oldestFirst() with an empty choice.
  if (ticked.empty()) return std::nullopt;
  // The account's order decides, not the order of ticking.
  std::vector<OutstandingItem> chosen;
  // Walks the items and looks each one up in the ticks: items A, B, C with C and A ticked give A,
  // C.
  for (const OutstandingItem& item : items) {
    if (ticked.contains(item.charge.chargeId)) chosen.push_back(item);
  }
  return BillingService::oldestFirst(chosen, amountKobo);
}

// The wallet is tested first because its sentence differs whatever is ticked: it names the balance
// and says why no receipt number follows. One ticked charge reads "the 1 charge ticked", two read
// "the 2 charges ticked".
std::string allocationNote(std::string_view method, std::size_t tickedCount, std::int64_t walletKobo) {
  const std::string ticked =
      "the " + std::to_string(tickedCount) + " " + plural(tickedCount, "charge", "charges") + " ticked";
  if (method == "wallet") {
    return "Paid from the wallet (" + formatNaira(walletKobo) + " in it), " +
           (tickedCount == 0 ? std::string("the oldest charges first") : ticked) +
           ". No receipt number: the money was receipted when it was topped up.";
  }
  if (tickedCount == 0) return "Settles the oldest charges first; anything left is credit on the account.";
  return "Settles " + ticked + ", in order; anything left is credit.";
}

// A quantity of 1 or less leaves the description bare.
std::string itemDescription(const Charge& charge) {
  if (charge.quantity >= 2) return charge.description + " \u00D7 " + std::to_string(charge.quantity);
  return charge.description;
}

Argb varianceColour(std::int64_t varianceKobo) {
  if (varianceKobo == 0) return status::green;
  return varianceKobo < 0 ? status::red : status::amber;
}

std::optional<std::string> varianceNote(std::int64_t varianceKobo) {
  if (varianceKobo < 0) return "The till is short. The shortage is posted to cash over and short and reported.";
  if (varianceKobo > 0) return "The till is over. The excess is posted to cash over and short and reported.";
  return std::nullopt;
}

// The top byte of the colour is ignored and the result's is set to FF. Opacity must lie between 0
// and 1, or a channel could outgrow its 8 bits and spill into its neighbour. The 0.5 rounds to
// nearest before the cast cuts: a channel of 100 at opacity 0.5 is 50 + 127.5 + 0.5 = 178.
Argb tintOnWhite(Argb colour, double opacity) {
  const auto mix = [&](int shift) {
    const double c = static_cast<double>((colour >> shift) & 0xFF);
    return static_cast<Argb>(c * opacity + 255.0 * (1.0 - opacity) + 0.5) << shift;
  };
  return 0xFF000000u | mix(16) | mix(8) | mix(0);
}

// --- The charge dialogs ---

std::string visitOptionLabel(const Visit& visit) {
  // Set before the parse, so that when parseTime() throws the label still has the stored text to
  // show.
  std::string opened = visit.openedAt;
  try {
    opened = formatShortDate(parseTime(visit.openedAt));
  } catch (const std::exception&) {
    // A time that does not read is shown as stored.
  }
  return "Visit of " + opened + " \u00B7 " + visitTypeLabel(visit.type) + " \u00B7 " + visitStatusLabel(visit.status);
}

std::vector<Visit> chargeableVisits(const std::vector<Visit>& visits) {
  std::vector<Visit> out;
  for (const Visit& v : visits) {
    if (v.status != "cancelled") out.push_back(v);
  }
  return out;
}

// Stricter than chargeableVisits(): a completed, closed or referred visit can still be picked
// there, but is not preselected here. With no running visit, or no visits at all, the charge
// starts on the account.
std::string initialChargeTarget(const std::vector<Visit>& visits) {
  for (const Visit& v : visits) {
    if (v.status != "cancelled" && v.status != "completed" && v.status != "closed" && v.status != "referred") {
      return v.visitId;
    }
  }
  return kAccountTarget;
}

std::vector<CatalogService> matchingServices(const std::vector<CatalogService>& services, std::string_view text) {
  const std::string needle = lower(trimWhiteSpace(text));
  if (needle.empty()) return services;
  std::vector<CatalogService> out;
  for (const CatalogService& s : services) {
    // A plain substring test, so "lab" also finds a name with those letters in its middle. A
    // service without a module is matched by name and code alone.
    const bool hit = lower(s.name).find(needle) != std::string::npos ||
                     lower(s.code).find(needle) != std::string::npos ||
                     (s.module && lower(*s.module).find(needle) != std::string::npos);
    if (hit) out.push_back(s);
  }
  return out;
}

std::int64_t quantityOf(std::string_view text) {
  const std::string trimmed = trimWhiteSpace(text);
  std::int64_t value = 0;
  const char* end = trimmed.data() + trimmed.size();
  const auto [ptr, ec] = std::from_chars(trimmed.data(), end, value);
  // The whole text must be used up: "2.5" and "3 packs" stop early and give 0, as does a number
  // too large for 64 bits. A minus sign is accepted by from_chars, so "-3" comes back as -3;
  // raiseChargeCheck() turns it away by asking for at least 1.
  if (trimmed.empty() || ec != std::errc() || ptr != end) return 0;
  return value;
}

std::optional<BillingError> raiseChargeCheck(bool serviceChosen, std::string_view quantityText) {
  const bool quantityOk = quantityOf(quantityText) >= 1;
  if (serviceChosen && quantityOk) return std::nullopt;
  // Both fields are checked before returning, so a form with two mistakes shows both at once.
  BillingError error{"Choose the service and give a quantity.", {}};
  if (!serviceChosen) error.fields["service"] = "Search for the service and choose it.";
  if (!quantityOk) error.fields["quantity"] = "A whole number, 1 or more.";
  return error;
}

// --- Wallet, refunds and missing numbers ---

std::string drawDownSuggestion(std::int64_t outstandingKobo, std::int64_t balanceKobo) {
  // The outer max keeps an account in credit, or an empty wallet, from suggesting a negative sum.
  // For 150005 owed and 200000 in the wallet it takes 150005, which is 1500 and a remainder of 5,
  // padded to "1500.05".
  const std::int64_t kobo = std::max<std::int64_t>(0, std::min(outstandingKobo, balanceKobo));
  const std::string cents = std::to_string(kobo % 100);
  return std::to_string(kobo / 100) + "." + (cents.size() == 1 ? "0" + cents : cents);
}

std::string missingNumbersSummary(std::size_t gaps, std::size_t provisional) {
  if (gaps == 0 && provisional == 0) return "No gaps. Every number this device holds is accounted for.";
  return std::to_string(gaps) + " " + plural(gaps, "gap", "gaps") + " and " + std::to_string(provisional) +
         " provisional " + plural(provisional, "receipt", "receipts") +
         ". Each gap is a number that was reserved and never carried by a receipt; find the paper or the reason.";
}

// Compares with '0' and '9' directly, so the locale has no say and other digits are refused. The
// length is counted in bytes, which for these digits is the same as characters.
bool isPinShaped(std::string_view pin) {
  return pin.size() >= 4 && pin.size() <= 6 &&
         std::all_of(pin.begin(), pin.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// --- The billing home, the cash-up and the patient's account ---

std::vector<BillingAction> billingActions(const std::function<bool(std::string_view)>& allows,
                                          bool wardsHandleMoney) {
  // "payments" is offered whatever the permissions are; the rest are added below in the order the
  // buttons appear. The page names must match the routes pageNamed() looks for in the billing
  // screen, or a button opens nothing.
  std::vector<BillingAction> out{{"Patient Payments", "payments", "billing.action.payments"}};
  if (allows("billing.deposit.manage")) {
    out.push_back({"Wallet", "deposits", "billing.action.deposits"});
    out.push_back({"Refunds", "refunds", "billing.action.refunds"});
  }
  if (allows("billing.statement.view") || allows("finance.ledger.view")) {
    out.push_back({"Missing Numbers", "missingNumbers", "billing.action.missing"});
  }
  if (allows("billing.session.open") || allows("billing.session.close_other")) {
    out.push_back({"Cash-up", "cashUp", "billing.action.cashUp"});
  }
  if (allows("finance.cash.lodge")) out.push_back({"Lodgements", "lodgements", "billing.action.lodge"});
  if (wardsHandleMoney) out.push_back({"Admissions", "admissions", "billing.action.admissions"});
  return out;
}

KpiText receiptsKpi(const std::vector<Receipt>& today) {
  std::int64_t sum = 0;
  std::size_t count = 0;
  for (const Receipt& r : today) {
    if (r.status != "issued") continue;
    sum = addAmounts(sum, r.amountKobo);
    ++count;
  }
  return {formatNaira(sum), std::to_string(count) + " " + plural(count, "receipt", "receipts") + " issued today"};
}

// Without an expected figure the session's opening float stands in, so an open session still shows
// an amount.
KpiText tillKpi(const std::optional<CashSession>& session, std::optional<std::int64_t> expectedKobo) {
  if (!session) return {"\u2014", "no open session"};
  std::string since = session->openedAt;
  try {
    since = formatClock(parseTime(session->openedAt));
  } catch (const std::exception&) {
    // Shown as stored.
  }
  return {formatNaira(expectedKobo.value_or(session->floatKobo)), "expected in your session since " + since};
}

// The count is the large value here and the sum the caption, the other way round from
// receiptsKpi().
KpiText voidsKpi(const std::vector<Receipt>& today) {
  std::int64_t sum = 0;
  std::size_t count = 0;
  for (const Receipt& r : today) {
    if (r.status != "voided") continue;
    sum = addAmounts(sum, r.amountKobo);
    ++count;
  }
  return {std::to_string(count), count == 0 ? std::string("none") : formatNaira(sum)};
}

KpiText provisionalKpi(std::size_t provisional) {
  return {std::to_string(provisional),
          provisional == 0 ? "every receipt has a real number" : "waiting for a receipt block to arrive"};
}

std::vector<std::string> issueEventsOf(const std::vector<Receipt>& today) {
  std::vector<std::string> out;
  for (const Receipt& r : today) {
    if (r.status == "issued") out.push_back(r.issuedEventId);
  }
  return out;
}

std::vector<std::string> voidEventsOf(const std::vector<Receipt>& today) {
  std::vector<std::string> out;
  for (const Receipt& r : today) {
    // A void without an event of its own falls back on the event that issued the receipt, so the
    // list has one entry for each void counted.
    if (r.status == "voided") out.push_back(r.voidedEventId.value_or(r.issuedEventId));
  }
  return out;
}

// Shortages and excesses offset each other: sessions at -50000 and 20000 kobo give -30000 for the
// day.
std::int64_t dayVarianceKobo(const std::vector<CashUp>& cashUps) {
  std::int64_t sum = 0;
  for (const CashUp& c : cashUps) {
    if (const std::optional<std::int64_t> v = c.varianceKobo()) sum = addAmounts(sum, *v);
  }
  return sum;
}

// The offset is subtracted because it is what local time runs ahead of UTC: at 60 minutes, local
// noon is 11:00 UTC. It must be the facility's offset, in minutes, positive to the east.
Instant facilityNoonOf(int year, unsigned month, unsigned day, int utcOffsetMinutes) {
  const std::chrono::sys_days date{std::chrono::year{year} / std::chrono::month{month} / std::chrono::day{day}};
  return Instant{std::chrono::duration_cast<std::chrono::microseconds>(date.time_since_epoch() + std::chrono::hours(12) -
                                                                         std::chrono::minutes(utcOffsetMinutes))};
}

std::vector<std::string> sessionEventIds(const CashUp& cashUp) {
  std::vector<std::string> out;
  for (const Receipt& r : cashUp.receipts) out.push_back(r.issuedEventId);
  for (const Receipt& r : cashUp.voided) out.push_back(r.voidedEventId.value_or(r.issuedEventId));
  return out;
}

// The balance is settled first: a negative one is credit and is negated to print as a positive
// amount, and zero ends there. Beyond that, the pay-before-service warning needs a flagged charge
// with at least 1 kobo outstanding; one already paid does not raise it.
std::string outstandingLine(const PatientAccount& account) {
  const std::int64_t balance = account.balanceKobo();
  if (balance < 0) return formatNaira(-balance) + " in credit";
  if (balance == 0) return "Nothing owed.";
  bool payBefore = false;
  for (const OutstandingItem& i : account.items) payBefore = payBefore || (i.charge.payBeforeService && i.outstandingKobo() >= 1);
  const std::size_t n = account.items.size();
  return std::to_string(n) + " open " + plural(n, "charge", "charges") + (payBefore ? " \u00B7 pay before service" : "");
}

}  // namespace morvanta::billing
