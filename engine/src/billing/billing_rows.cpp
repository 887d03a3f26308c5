/*
 * Turns query rows into the billing structs and works out what is still owed on a charge. Each
 * reader takes consecutive columns starting at a given index, so a joined query can place a row's
 * columns after others, provided they follow that struct's kColumns order. The owed sum touches no
 * database and holds its result within fixed bounds.
 */
#include "billing/billing_rows.h"

#include <algorithm>

namespace morvanta::inline billing {
namespace {

constexpr std::int64_t kMostOwed = std::int64_t{1} << 62;

}  // namespace

// Values are matched by position alone: kColumns, the field order and these offsets must change
// together, as two swapped text columns would still compile.
Charge Charge::read(const Statement& s, int i) {
  return Charge{s.text(i),           s.text(i + 1),       s.text(i + 2),        s.text(i + 3),
                s.optText(i + 4),    s.int64(i + 5),      s.int64(i + 6),       s.text(i + 7),
                s.int64(i + 8) != 0, s.text(i + 9),       s.text(i + 10),       s.text(i + 11),
                s.text(i + 12),      s.optText(i + 13),   s.optText(i + 14),    s.optText(i + 15),
                s.optText(i + 16),   s.optText(i + 17),   s.optText(i + 18),    s.text(i + 19)};
}

Receipt Receipt::read(const Statement& s, int i) {
  return Receipt{s.text(i),         s.text(i + 1),     s.int64(i + 2) != 0, s.optText(i + 3),  s.text(i + 4),
                 s.optText(i + 5),  s.optText(i + 6),  s.text(i + 7),       s.int64(i + 8),    s.int64(i + 9),
                 s.optText(i + 10), s.text(i + 11),    s.text(i + 12),      s.text(i + 13),    s.text(i + 14),
                 s.text(i + 15),    s.optText(i + 16), s.optText(i + 17),   s.optText(i + 18), s.optText(i + 19),
                 s.optText(i + 20), s.optText(i + 21)};
}

Deposit Deposit::read(const Statement& s, int i) {
  return Deposit{s.text(i),     s.text(i + 1), s.int64(i + 2), s.text(i + 3),
                 s.text(i + 4), s.text(i + 5), s.text(i + 6),  s.text(i + 7)};
}

Refund Refund::read(const Statement& s, int i) {
  return Refund{s.text(i),         s.text(i + 1),    s.int64(i + 2), s.text(i + 3), s.text(i + 4), s.text(i + 5),
                s.optText(i + 6),  s.optText(i + 7), s.text(i + 8),  s.text(i + 9), s.text(i + 10)};
}

CashSession CashSession::read(const Statement& s, int i) {
  return CashSession{s.text(i),         s.text(i + 1),     s.int64(i + 2),    s.text(i + 3),     s.text(i + 4),
                     s.text(i + 5),     s.text(i + 6),     s.optInt64(i + 7), s.optInt64(i + 8), s.optInt64(i + 9),
                     s.optText(i + 10), s.optText(i + 11), s.optText(i + 12), s.optText(i + 13)};
}

// At 500 kobo times 3, with 600 paid and 200 discounted, 700 is owed; with 2,000 paid the result
// is 0, not a negative.
std::int64_t OutstandingItem::owed(std::int64_t priceKobo, std::int64_t quantity, std::int64_t paidKobo,
                                   std::int64_t discountedKobo) {
  // Saturating steps: a price times a quantity from another device may not
  // fit in 64 bits, and the result is clamped anyway.
  std::int64_t left = 0;
  if (__builtin_mul_overflow(priceKobo, quantity, &left)) {
    // The signs tell which way the product overflowed: unlike signs mean far below zero, like
    // signs far above.
    return (priceKobo < 0) != (quantity < 0) ? 0 : kMostOwed;
  }
  for (std::int64_t less : {paidKobo, discountedKobo}) {
    // Taking away a positive amount can only overflow downwards, giving 0; a negative one only
    // upwards, giving the ceiling.
    if (__builtin_sub_overflow(left, less, &left)) return less > 0 ? 0 : kMostOwed;
  }
  return std::clamp<std::int64_t>(left, 0, kMostOwed);
}

}  // namespace morvanta::billing
