/*
 * Builds claims rows from consecutive result columns starting at i, so a query must select them in
 * the order of the struct's fields.
 */
#include "claims/claim_rows.h"

namespace morvanta {

HmoPreauth HmoPreauth::read(const Statement& s, int i) {
  return HmoPreauth{s.text(i),     s.text(i + 1),    s.text(i + 2), s.text(i + 3),
                    s.text(i + 4), s.optText(i + 5), s.text(i + 6), s.text(i + 7)};
}

ClaimLinePayment ClaimLinePayment::read(const Statement& s, int i) {
  return ClaimLinePayment{s.text(i), s.text(i + 1), s.text(i + 2), s.int64(i + 3), s.optText(i + 4), s.text(i + 5)};
}

}  // namespace morvanta
