/*
 * Turns result rows of the pharmacy tables into the row structs, one read per table. Each read
 * takes columns by position, counting from the index i of the row's first column, and fills the
 * struct's members in the order they are declared. A query must therefore select that struct's
 * kColumns as one unbroken run; with i above zero the run may follow other columns, as in a join.
 * The name of a column is not looked at here.
 */
#include "pharmacy/pharmacy_rows.h"

namespace morvanta::inline pharmacy {

// Twenty-nine columns, i to i + 28. Many neighbours share a type, so two swapped text columns
// would still compile and quietly fill the wrong members. With i = 2, prescriptionId comes from
// column 2 and status from column 17.
Prescription Prescription::read(const Statement& s, int i) {
  return Prescription{s.text(i),          s.text(i + 1),      s.text(i + 2),      s.optText(i + 3),
                      s.text(i + 4),      s.optText(i + 5),   s.optText(i + 6),   s.optText(i + 7),
                      s.optInt64(i + 8),  s.optInt64(i + 9),  s.optText(i + 10),  s.optText(i + 11),
                      s.optText(i + 12),  s.text(i + 13),     s.text(i + 14),     s.text(i + 15),
                      s.optText(i + 16),  s.optInt64(i + 17), s.optInt64(i + 18), s.optText(i + 19),
                      s.optText(i + 20),  s.optText(i + 21),  s.optText(i + 22),  s.optText(i + 23),
                      s.int64(i + 24),    s.optText(i + 25),  s.optText(i + 26),  s.optText(i + 27),
                      s.optText(i + 28)};
}

// returnedQuantity sits at i + 7, directly after quantity and of the same type, so the order of
// these two matters most. The lines column is carried as raw text and is not parsed here.
Dispense Dispense::read(const Statement& s, int i) {
  return Dispense{s.text(i),         s.optText(i + 1),  s.text(i + 2),     s.optText(i + 3),  s.text(i + 4),
                  s.text(i + 5),     s.int64(i + 6),    s.int64(i + 7),    s.text(i + 8),     s.optText(i + 9),
                  s.int64(i + 10),   s.optText(i + 11), s.optText(i + 12), s.optText(i + 13), s.optText(i + 14),
                  s.text(i + 15),    s.text(i + 16)};
}

PharmacyPayment PharmacyPayment::read(const Statement& s, int i) {
  return PharmacyPayment{s.text(i), s.text(i + 1), s.int64(i + 2), s.optText(i + 3), s.text(i + 4)};
}

PharmacyPaymentReversal PharmacyPaymentReversal::read(const Statement& s, int i) {
  return PharmacyPaymentReversal{s.text(i), s.text(i + 1), s.text(i + 2), s.optText(i + 3)};
}

StockBatch StockBatch::read(const Statement& s, int i) {
  return StockBatch{s.text(i),      s.text(i + 1),    s.text(i + 2), s.text(i + 3), s.int64(i + 4),
                    s.int64(i + 5), s.optText(i + 6), s.text(i + 7), s.text(i + 8), s.text(i + 9)};
}

StockMovement StockMovement::read(const Statement& s, int i) {
  return StockMovement{s.text(i),     s.text(i + 1), s.text(i + 2), s.text(i + 3), s.text(i + 4), s.int64(i + 5),
                       s.text(i + 6), s.text(i + 7), s.text(i + 8), s.text(i + 9), s.text(i + 10)};
}

StockDocument StockDocument::read(const Statement& s, int i) {
  return StockDocument{s.text(i),         s.text(i + 1),    s.text(i + 2),    s.optText(i + 3),  s.optText(i + 4),
                       s.optText(i + 5),  s.optText(i + 6), s.optText(i + 7), s.text(i + 8),     s.optText(i + 9),
                       s.int64(i + 10),   s.int64(i + 11),  s.int64(i + 12),  s.text(i + 13)};
}

// The blind flag is stored as an integer: zero reads as false and any other value as true.
StockCount StockCount::read(const Statement& s, int i) {
  return StockCount{s.text(i),     s.text(i + 1),    s.int64(i + 2) != 0, s.text(i + 3),    s.text(i + 4),
                    s.text(i + 5), s.optText(i + 6), s.optText(i + 7),    s.optText(i + 8), s.optText(i + 9)};
}

// The optional reads keep a null apart from a real zero, so a line with no counted quantity is not
// mistaken for a count of 0.
StockCountLine StockCountLine::read(const Statement& s, int i) {
  return StockCountLine{s.text(i),          s.text(i + 1),     s.text(i + 2),     s.int64(i + 3),
                        s.optInt64(i + 4),  s.optText(i + 5),  s.optText(i + 6),  s.optText(i + 7),
                        s.optText(i + 8),   s.optInt64(i + 9), s.optInt64(i + 10), s.optInt64(i + 11),
                        s.optText(i + 12)};
}

}  // namespace morvanta::pharmacy
