/*
 * Builds the row structs from a query's result by column position, starting at the column the
 * caller gives. Each read relies on the query having selected the struct's kColumns in their own
 * order, and on the struct's fields being declared in that order too.
 */
#include "radiology/radiology_rows.h"

namespace morvanta::inline radiology {

// Column i + n fills the n-th field counted from 0: with i = 8 the status, field 16, comes from
// column 24. Neighbouring texts swapped by mistake would still compile. Flags are stored as
// integers, and anything but 0 reads as true.
RadiologyRequest RadiologyRequest::read(const Statement& s, int i) {
  return RadiologyRequest{
      s.text(i),          s.text(i + 1),      s.text(i + 2),      s.optText(i + 3),   s.text(i + 4),
      s.optText(i + 5),   s.optText(i + 6),   s.text(i + 7),      s.optText(i + 8),   s.int64(i + 9),
      s.int64(i + 10) != 0, s.int64(i + 11) != 0, s.optText(i + 12), s.optText(i + 13), s.text(i + 14),
      s.text(i + 15),     s.text(i + 16),     s.optText(i + 17),  s.optText(i + 18),  s.optText(i + 19),
      s.optText(i + 20),  s.optText(i + 21),  s.optText(i + 22),  s.optText(i + 23),  s.optText(i + 24),
      s.optText(i + 25),  s.optText(i + 26),  s.text(i + 27),     s.optText(i + 28),  s.optText(i + 29),
      s.optText(i + 30),  s.optText(i + 31),  s.optText(i + 32),  s.optText(i + 33),  s.int64(i + 34) != 0,
      s.optText(i + 35),  s.optText(i + 36),  s.optText(i + 37),  s.optText(i + 38),  s.optText(i + 39)};
}

RadiologyReport RadiologyReport::read(const Statement& s, int i) {
  return RadiologyReport{s.text(i),         s.text(i + 1),     s.text(i + 2),     s.text(i + 3),
                         s.int64(i + 4) != 0, s.text(i + 5),    s.text(i + 6),     s.optText(i + 7),
                         s.text(i + 8),     s.text(i + 9),     s.optText(i + 10), s.optText(i + 11),
                         s.optText(i + 12), s.optText(i + 13), s.optText(i + 14), s.text(i + 15)};
}

RadiologyReferral RadiologyReferral::read(const Statement& s, int i) {
  return RadiologyReferral{s.text(i),      s.text(i + 1),    s.text(i + 2), s.optText(i + 3),
                           s.int64(i + 4), s.optText(i + 5), s.text(i + 6), s.text(i + 7)};
}

}  // namespace morvanta::radiology
