#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace morvanta {

// The largest single amount anyone may enter, and any event may carry:
// ₦10,000,000,000.00. Far above any real transaction, it leaves room for
// millions of lines before a sum could pass 64 bits.
inline constexpr std::int64_t kMaxAmountKobo = 1'000'000'000'000;

// The refusal's sentence for an amount above it, and its field hint.
inline constexpr const char* kAmountTooLarge = "No single amount may be more than ₦10,000,000,000.00.";
inline constexpr const char* kAmountTooLargeHint = "At most ₦10,000,000,000.00.";

inline bool withinAmountBound(std::int64_t kobo) { return kobo >= -kMaxAmountKobo && kobo <= kMaxAmountKobo; }

// An amount read from another device's event: above the bound it is broken
// data (FormatError), never a number to add up.
std::int64_t boundedAmount(std::int64_t kobo, const std::string& what);
std::optional<std::int64_t> boundedAmount(const std::optional<std::int64_t>& kobo, const std::string& what);

// The largest count of units one line of stock may carry. With it, a sum of
// the lines of any store stays far inside 64 bits.
inline constexpr std::int64_t kMaxUnits = 1'000'000'000;

// The refusal's sentence for a quantity typed above it, and its field hint.
inline constexpr const char* kUnitsTooLarge = "No quantity may be more than 1,000,000,000 units.";
inline constexpr const char* kUnitsTooLargeHint = "At most 1,000,000,000.";

// A quantity read from another device's event: above the bound it is broken
// data (FormatError).
std::optional<std::int64_t> boundedUnits(const std::optional<std::int64_t>& units, const std::string& what);

// Sums of amounts. Within the bound they cannot overflow; should they, it is
// a StateError rather than a wrapped number.
std::int64_t addAmounts(std::int64_t a, std::int64_t b);
std::int64_t subtractAmounts(std::int64_t a, std::int64_t b);
std::int64_t multiplyAmount(std::int64_t kobo, std::int64_t times);

}  // namespace morvanta
