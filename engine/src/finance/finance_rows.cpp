/*
 * Turns one row of a SQLite result into one of the finance structs, reading the columns by
 * position from a given start. The structs are filled in the order their fields are declared, so
 * the selected columns, these lists and the header must change together. Two text columns swapped
 * by mistake would still compile.
 */
#include "finance/finance_rows.h"

namespace morvanta {

FinanceRequest FinanceRequest::read(const Statement& s, int i) {
  // i is the column of the first field; with i = 3, amountKobo is read from column 5. Nullable
  // columns go through optText(), which keeps a null apart from an empty text.
  return FinanceRequest{s.text(i),         s.text(i + 1),     s.int64(i + 2),    s.text(i + 3),     s.optText(i + 4),
                        s.optText(i + 5),  s.optText(i + 6),  s.text(i + 7),     s.optText(i + 8),  s.int64(i + 9),
                        s.optText(i + 10), s.text(i + 11),    s.text(i + 12),    s.text(i + 13),    s.optText(i + 14),
                        s.optText(i + 15), s.optText(i + 16), s.text(i + 17),    s.optText(i + 18)};
}

RequestDecision RequestDecision::read(const Statement& s, int i) {
  return RequestDecision{s.text(i),      s.text(i + 1), s.text(i + 2), s.optText(i + 3),
                         s.int64(i + 4), s.text(i + 5), s.text(i + 6), s.text(i + 7)};
}

RequestPayment RequestPayment::read(const Statement& s, int i) {
  return RequestPayment{s.text(i),     s.text(i + 1),    s.text(i + 2), s.int64(i + 3), s.optText(i + 4),
                        s.text(i + 5), s.optText(i + 6), s.text(i + 7), s.text(i + 8)};
}

PettyCashIssue PettyCashIssue::read(const Statement& s, int i) {
  return PettyCashIssue{s.text(i), s.text(i + 1), s.int64(i + 2), s.text(i + 3), s.text(i + 4), s.text(i + 5)};
}

PettyCashSpend PettyCashSpend::read(const Statement& s, int i) {
  return PettyCashSpend{s.text(i),     s.int64(i + 1), s.text(i + 2), s.text(i + 3), s.text(i + 4),
                        s.text(i + 5), s.text(i + 6),  s.text(i + 7), s.text(i + 8)};
}

PettyCashRetirement PettyCashRetirement::read(const Statement& s, int i) {
  return PettyCashRetirement{s.text(i),      s.text(i + 1),    s.int64(i + 2), s.int64(i + 3),
                             s.int64(i + 4), s.optText(i + 5), s.text(i + 6),  s.text(i + 7)};
}

}  // namespace morvanta
