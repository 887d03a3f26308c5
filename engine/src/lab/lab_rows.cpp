/*
 * Turns the current row of a statement into the laboratory structs, strictly by position. Each
 * read() takes the index of its first column, so one joined query can fill several structs: with a
 * LabRequest at 0, which takes 32 columns, the next struct starts at 32. The order here has to
 * agree with both kColumns and the member order in the header.
 */
#include "lab/lab_rows.h"

namespace morvanta::inline lab {

// The values fill the struct by position, and many neighbours share a type, so two swapped columns
// would still compile and quietly land in the wrong members. Flags are stored as integers, and any
// value but 0 reads as true.
LabRequest LabRequest::read(const Statement& s, int i) {
  return LabRequest{s.text(i),          s.text(i + 1),       s.text(i + 2),       s.optText(i + 3),
                    s.text(i + 4),      s.optText(i + 5),    s.optText(i + 6),    s.text(i + 7),
                    s.optText(i + 8),   s.int64(i + 9),      s.int64(i + 10) != 0, s.int64(i + 11) != 0,
                    s.optText(i + 12),  s.optText(i + 13),   s.text(i + 14),      s.text(i + 15),
                    s.text(i + 16),     s.optText(i + 17),   s.optText(i + 18),   s.optText(i + 19),
                    s.optText(i + 20),  s.optText(i + 21),   s.optText(i + 22),   s.optText(i + 23),
                    s.optText(i + 24),  s.optText(i + 25),   s.int64(i + 26) != 0, s.optText(i + 27),
                    s.optText(i + 28),  s.optText(i + 29),   s.optText(i + 30),   s.optText(i + 31)};
}

// Takes 13 columns. The rejection fields at 9 to 12 are read as optional, so a specimen not
// rejected gives empty optionals instead of empty texts.
LabSpecimen LabSpecimen::read(const Statement& s, int i) {
  return LabSpecimen{s.text(i),         s.text(i + 1),     s.text(i + 2),     s.text(i + 3),     s.optText(i + 4),
                     s.optText(i + 5),  s.optText(i + 6),  s.text(i + 7),     s.text(i + 8),     s.optText(i + 9),
                     s.optText(i + 10), s.optText(i + 11), s.optText(i + 12)};
}

LabSpecimenRequest LabSpecimenRequest::read(const Statement& s, int i) {
  return LabSpecimenRequest{s.text(i), s.text(i + 1)};
}

// Takes 19 columns. Lines and attachments are read as plain text and are not parsed here.
LabResult LabResult::read(const Statement& s, int i) {
  return LabResult{s.text(i),          s.text(i + 1),     s.optText(i + 2),  s.text(i + 3),     s.optText(i + 4),
                   s.text(i + 5),      s.text(i + 6),     s.optText(i + 7),  s.text(i + 8),     s.text(i + 9),
                   s.optText(i + 10),  s.optText(i + 11), s.int64(i + 12) != 0, s.optText(i + 13), s.optText(i + 14),
                   s.optText(i + 15),  s.optText(i + 16), s.optText(i + 17), s.text(i + 18)};
}

// Takes 9 columns; the list of request ids stays as JSON text.
LabReferral LabReferral::read(const Statement& s, int i) {
  return LabReferral{s.text(i),      s.text(i + 1),    s.optText(i + 2), s.text(i + 3), s.optText(i + 4),
                     s.int64(i + 5), s.optText(i + 6), s.text(i + 7),    s.text(i + 8)};
}

LabPayment LabPayment::read(const Statement& s, int i) {
  return LabPayment{s.text(i), s.text(i + 1), s.int64(i + 2), s.optText(i + 3), s.text(i + 4)};
}

LabPaymentReversal LabPaymentReversal::read(const Statement& s, int i) {
  return LabPaymentReversal{s.text(i), s.text(i + 1), s.text(i + 2)};
}

}  // namespace morvanta::lab
