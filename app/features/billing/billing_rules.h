#pragma once

// What the billing screens decide, free of the UI toolkit: method labels,
// receipt states, how a payment is spread over ticked charges, and the
// checks and sentences of their forms.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "billing/billing_rows.h"
#include "control_plane/control_plane.h"
#include "features/billing/billing_error.h"
#include "features/consulting/consulting_rules.h"
#include "host/facility_branding.h"
#include "visits/visit_rows.h"

namespace morvanta {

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

}  // namespace morvanta
