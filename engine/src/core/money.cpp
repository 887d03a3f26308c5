/*
 * Refuses single amounts and quantities beyond the header's bounds with FormatError, and adds,
 * subtracts and multiplies amounts with StateError on overflow. The arithmetic checks the 64-bit
 * range alone, so a total may pass the bound of a single amount.
 */
#include "core/money.h"

#include "core/errors.h"

namespace morvanta {

std::int64_t boundedAmount(std::int64_t kobo, const std::string& what) {
  if (!withinAmountBound(kobo)) throw FormatError(what + " is beyond any amount this system takes");
  return kobo;
}

std::optional<std::int64_t> boundedAmount(const std::optional<std::int64_t>& kobo, const std::string& what) {
  if (!kobo) return std::nullopt;
  return boundedAmount(*kobo, what);
}

std::optional<std::int64_t> boundedUnits(const std::optional<std::int64_t>& units, const std::string& what) {
  // The limit itself passes on both sides: 1,000,000,000 and -1,000,000,000 are taken,
  // 1,000,000,001 is refused.
  if (units && (*units > kMaxUnits || *units < -kMaxUnits)) {
    throw FormatError(what + " is beyond any quantity this system takes");
  }
  return units;
}

std::int64_t addAmounts(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  // The builtin reports overflow by its result; a plain signed + would be undefined there, with
  // nothing left to test afterwards.
  if (__builtin_add_overflow(a, b, &sum)) throw StateError("amounts overflow 64 bits");
  return sum;
}

std::int64_t subtractAmounts(std::int64_t a, std::int64_t b) {
  std::int64_t difference = 0;
  if (__builtin_sub_overflow(a, b, &difference)) throw StateError("amounts overflow 64 bits");
  return difference;
}

std::int64_t multiplyAmount(std::int64_t kobo, std::int64_t times) {
  std::int64_t product = 0;
  if (__builtin_mul_overflow(kobo, times, &product)) throw StateError("amounts overflow 64 bits");
  return product;
}

}  // namespace morvanta
