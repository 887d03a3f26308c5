#pragma once

// What the billing screens decide, free of the UI toolkit: method labels,
// receipt states, how a payment is spread over ticked charges, and the
// checks and sentences of their forms.

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "billing/billing_account.h"
#include "billing/billing_cashup.h"
#include "billing/billing_rows.h"
#include "control_plane/control_plane.h"
#include "features/billing/billing_error.h"
#include "features/consulting/consulting_rules.h"
#include "host/facility_branding.h"
#include "visits/visit_rows.h"

namespace morvanta::inline billing {

struct MethodEntry {
  std::string key;
  std::string label;
  bool operator==(const MethodEntry&) const = default;
};

// "Wallet" for "wallet", the table's label, else the key itself.
std::string methodLabel(std::string_view key);
// What a patient may pay by: the table without "deposit", then "wallet".
std::vector<MethodEntry> takeableMethods();
// The methods money is taken and paid back in: cash, POS, transfer, Paystack.
std::vector<MethodEntry> moneyMethodEntries();

std::string receiptStatusLabel(const Receipt& receipt);
Argb receiptStatusColour(const Receipt& receipt);

// The payment spread over the ticked charges in the account's order; none
// when nothing is ticked (the engine then settles the oldest first).
std::optional<std::vector<Allocation>> allocationsFor(const std::vector<OutstandingItem>& items,
                                                      const std::set<std::string>& ticked, std::int64_t amountKobo);
// What the payment panel says it will settle.
std::string allocationNote(std::string_view method, std::size_t tickedCount, std::int64_t walletKobo);
// The description with " × <n>" from a quantity of 2.
std::string itemDescription(const Charge& charge);

// The close-session dialog's variance: its colour and the note under it.
Argb varianceColour(std::int64_t varianceKobo);
std::optional<std::string> varianceNote(std::int64_t varianceKobo);

// The colour laid at that opacity over white, as one opaque colour.
Argb tintOnWhite(Argb colour, double opacity);

// --- The charge dialogs ---

// "Visit of 7 Mar 2026 · Outpatient · Open".
std::string visitOptionLabel(const Visit& visit);
// The visits a charge may go to: all but the cancelled, in the order given.
std::vector<Visit> chargeableVisits(const std::vector<Visit>& visits);
// The first visit still running, else "account".
std::string initialChargeTarget(const std::vector<Visit>& visits);
// Services whose name, code or module holds the trimmed text, any case; all for a blank text.
std::vector<CatalogService> matchingServices(const std::vector<CatalogService>& services, std::string_view text);
// The quantity typed, when it is a whole number; 0 otherwise.
std::int64_t quantityOf(std::string_view text);
// The refusal of a raise that lacks a service or a whole quantity of 1 or more.
std::optional<BillingError> raiseChargeCheck(bool serviceChosen, std::string_view quantityText);

inline constexpr const char* kAccountTarget = "account";

// --- Wallet, refunds and missing numbers ---

// What a draw-down suggests: the smaller of the two, as "1500.00".
std::string drawDownSuggestion(std::int64_t outstandingKobo, std::int64_t balanceKobo);
// The missing-numbers report's summary sentence.
std::string missingNumbersSummary(std::size_t gaps, std::size_t provisional);
// The PIN an authoriser types: 4 to 6 digits.
bool isPinShaped(std::string_view pin);

// --- The billing home, the cash-up and the patient's account ---

// The pages the billing home opens, by the keys its quick actions carry.
struct BillingAction {
  std::string label;
  std::string page;  // "payments", "deposits", "refunds", "missingNumbers", "cashUp", "lodgements"
  std::string key;
  bool operator==(const BillingAction&) const = default;
};
// The actions the permissions offer, in order; the ward cashier's
// "Admissions" only where this device takes ward money.
std::vector<BillingAction> billingActions(const std::function<bool(std::string_view)>& allows,
                                          bool wardsHandleMoney = false);

struct KpiText {
  std::string value;
  std::string caption;
  bool operator==(const KpiText&) const = default;
};
KpiText receiptsKpi(const std::vector<Receipt>& today);
KpiText tillKpi(const std::optional<CashSession>& session, std::optional<std::int64_t> expectedKobo);
KpiText voidsKpi(const std::vector<Receipt>& today);
KpiText provisionalKpi(std::size_t provisional);
// The events behind the receipts and voids figures.
std::vector<std::string> issueEventsOf(const std::vector<Receipt>& today);
std::vector<std::string> voidEventsOf(const std::vector<Receipt>& today);

// The day's variance: what the closed sessions recorded at their close. An
// open session has counted nothing yet, so it adds nothing.
std::int64_t dayVarianceKobo(const std::vector<CashUp>& cashUps);
// The instant the engine is given for a picked date: noon of that date at
// the facility's offset, so its local day is the date picked wherever the
// machine's zone is.
Instant facilityNoonOf(int year, unsigned month, unsigned day, int utcOffsetMinutes);
// The receipts behind a session's panel: issued, then the voids.
std::vector<std::string> sessionEventIds(const CashUp& cashUp);

// The line under what is owed on the patient's account summary.
std::string outstandingLine(const PatientAccount& account);

}  // namespace morvanta::billing
