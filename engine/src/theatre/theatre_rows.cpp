/*
 * Turns a row of a query result into one of the theatre structs. Each `read` takes the statement
 * and the index of its first column, so a row can start part way through a wider select. Values
 * are matched to members by position alone, so the select list, the offsets here and the member
 * order in the header must change together. Nullable columns go through `optText` and arrive as
 * empty optionals.
 */
#include "theatre/theatre_rows.h"

namespace morvanta {

// Takes 26 columns, `i` to `i + 25`. The flag at `i + 22` is compared with 0 because brace
// initialisation does not narrow an integer to bool; with `i` at 3 it is column 25.
TheatreCase TheatreCase::read(const Statement& s, int i) {
  return TheatreCase{s.text(i),          s.text(i + 1),      s.optText(i + 2),    s.optText(i + 3),
                     s.optText(i + 4),   s.text(i + 5),      s.text(i + 6),       s.text(i + 7),
                     s.text(i + 8),      s.text(i + 9),      s.text(i + 10),      s.text(i + 11),
                     s.optText(i + 12),  s.text(i + 13),     s.text(i + 14),      s.optText(i + 15),
                     s.optText(i + 16),  s.text(i + 17),     s.text(i + 18),      s.optText(i + 19),
                     s.optText(i + 20),  s.optText(i + 21),  s.int64(i + 22) != 0, s.optText(i + 23),
                     s.text(i + 24),     s.optText(i + 25)};
}

TheatreCaseMove TheatreCaseMove::read(const Statement& s, int i) {
  return TheatreCaseMove{s.text(i),     s.text(i + 1),    s.text(i + 2), s.text(i + 3),
                         s.text(i + 4), s.optText(i + 5), s.text(i + 6)};
}

// The items stay as JSON text here; nothing is parsed while reading the row.
TheatreChecklist TheatreChecklist::read(const Statement& s, int i) {
  return TheatreChecklist{s.text(i),        s.text(i + 1), s.text(i + 2), s.text(i + 3),
                          s.optText(i + 4), s.text(i + 5), s.text(i + 6)};
}

AnaesthesiaRecord AnaesthesiaRecord::read(const Statement& s, int i) {
  return AnaesthesiaRecord{s.text(i),        s.text(i + 1), s.text(i + 2), s.int64(i + 3),    s.text(i + 4),
                           s.optText(i + 5), s.text(i + 6), s.text(i + 7), s.optText(i + 8), s.text(i + 9)};
}

// Takes 15 columns, with the blood loss at `i + 7` as the one integer among text.
OperationNote OperationNote::read(const Statement& s, int i) {
  return OperationNote{s.text(i),         s.text(i + 1),     s.text(i + 2),  s.text(i + 3),  s.text(i + 4),
                       s.text(i + 5),     s.text(i + 6),     s.int64(i + 7), s.optText(i + 8), s.optText(i + 9),
                       s.text(i + 10),    s.text(i + 11),    s.text(i + 12), s.text(i + 13), s.text(i + 14)};
}

// These seven members share one type, so two swapped offsets would still compile and put values in
// the wrong members.
TheatreConsumable TheatreConsumable::read(const Statement& s, int i) {
  return TheatreConsumable{s.text(i),     s.text(i + 1), s.text(i + 2), s.text(i + 3),
                           s.text(i + 4), s.text(i + 5), s.text(i + 6)};
}

TheatreRecovery TheatreRecovery::read(const Statement& s, int i) {
  return TheatreRecovery{s.text(i),     s.text(i + 1), s.text(i + 2), s.optText(i + 3),
                         s.text(i + 4), s.text(i + 5), s.text(i + 6), s.text(i + 7)};
}

TheatreSupply TheatreSupply::read(const Statement& s, int i) {
  return TheatreSupply{s.text(i),     s.text(i + 1), s.text(i + 2), s.text(i + 3),
                       s.text(i + 4), s.text(i + 5), s.text(i + 6)};
}

// The amount is read as a whole number of kobo, so no rounding enters.
TheatrePayment TheatrePayment::read(const Statement& s, int i) {
  return TheatrePayment{s.text(i), s.text(i + 1), s.int64(i + 2), s.optText(i + 3), s.text(i + 4)};
}

TheatrePaymentReversal TheatrePaymentReversal::read(const Statement& s, int i) {
  return TheatrePaymentReversal{s.text(i), s.text(i + 1), s.text(i + 2), s.optText(i + 3)};
}

}  // namespace morvanta
