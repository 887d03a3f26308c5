#pragma once

// What the pharmacy's dialogs and pages decide, free of the toolkit: how an
// expiry looks, how a typed expiry is read, how typed numbers are read
// exactly, and totals that never wrap.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/types.h"
#include "host/facility_branding.h"
#include "pharmacy/pharmacy_service.h"
#include "widgets/component_rules.h"

namespace morvanta::inline pharmacy {

// A return moves stock only; the bill and the money stay as they were.
inline constexpr const char* kNoRefundWithAReturn =
    "No money goes back with a return: the bill stands, and a refund is the cashier's, from credit on the "
    "patient's account";

struct ExpiryLook {
  std::string text;
  Argb colour;
  bool clock = false;
  bool operator==(const ExpiryLook&) const = default;
};
// Red within 30 days (and once expired), amber to 90, slate beyond; the
// clock within 90. Without days (an expiry that is not a date) the stored
// text stands alone, red.
ExpiryLook expiryLook(std::string_view expiresOn, std::optional<std::int64_t> days);

// "6/2027" is the last day of June 2027, "5.3.2028" the 5th of March;
// anything else is passed on as typed for the service to judge.
std::string expiryFromTyped(std::string_view typed);

// The text as `wholeTyped` reads it, 0 when it is not a whole number.
std::int64_t wholeOrZero(std::string_view text);
// A whole number above 0, or none.
std::optional<std::int64_t> countTyped(std::string_view text);

// The product, or none where it would not fit 64 bits.
std::optional<std::int64_t> checkedTimes(std::int64_t a, std::int64_t b);
// Each line's quantity times its cost, summed; none when any step would not fit.
std::optional<std::int64_t> checkedValue(const std::vector<std::pair<std::int64_t, std::int64_t>>& lines);

// What a prescription still lacks: priced, else prescribed, less what was given.
std::int64_t remainingOf(const Prescription& p);
// Whether the payment gate stands between the item and the hand-over.
bool paymentBlocks(PaymentState state);

// The hand-picked batches: each take typed as a whole number of at least 1,
// in the order given.
std::vector<BatchPick> picksTyped(const std::vector<std::pair<std::string, std::string>>& takes);

// Whether a refusal belongs on the error line of a form showing these
// fields: it names no field, or none of them.
bool onErrorLine(const std::map<std::string, std::string>& named, const std::vector<std::string>& shown);

// Whole days from the UTC calendar date of `now` to a stored "YYYY-MM-DD"
// expiry; none when the expiry is not a real day.
std::optional<std::int64_t> utcDaysTo(std::string_view expiresOn, Instant now);

// The pill of a store document's kind: every kind but a delivery, a
// transfer and a write-off reads "Return", in violet.
struct KindLook {
  std::string label;
  Argb colour;
  bool operator==(const KindLook&) const = default;
};
KindLook documentKindLook(std::string_view kind);
KindLook countStatusLook(std::string_view status);
Argb prescriptionStatusColour(std::string_view status);

// A queue row's grey line: dose, frequency, days, quantity and prescriber.
std::string prescriptionDetail(const PrescriptionItem& item);
// The amber line under a dispense: why it left the usual road.
std::string dispenseExceptions(const Dispense& d, const std::map<std::string, std::string>& staffNames);
// Counted minus expected, none when either is missing.
std::optional<std::int64_t> varianceOf(const CountLine& line);
// "+3", "-2", "0" or "—".
std::string varianceText(std::optional<std::int64_t> variance);
// The unit cost a count line is valued at.
std::int64_t countUnitCost(const CountLine& line);

// "1 batch", "2 batches"; with `verb`, "1 batch is", "2 batches are".
std::string batchesText(std::size_t n, bool verb = false);

}  // namespace morvanta::pharmacy
