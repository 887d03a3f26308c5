#pragma once

// The report lines of the visits: each visit opened and not cancelled, once
// for each of its queue entries that has been entered (or once alone), with
// what the report of visits by type reads of both. The visit projector keeps
// the table in the same transaction as the visits and entries it writes.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "db/database.h"

namespace morvanta::inline visits {

struct VisitReportLine {
  std::string_view visitId, entryId;  // entryId empty: the visit has no entered entry
  std::string_view type, departmentCode, patientId, openedEventId;
  std::string_view entryStatus, enteredAt;  // empty without an entry
  std::optional<std::string_view> firstSetAt;   // called, in the room or done: the first set
  std::optional<std::string_view> leftEventId;  // for an entry that left: its ending, else its entering
};

class VisitReportLines {
 public:
  // The lines of the visits opened in [start, end), in the order of their
  // opening, then visit id, then entry id. The views last for the call.
  static void walk(Database& db, const std::string& start, const std::string& end,
                   const std::function<void(const VisitReportLine&)>& each);
  // The lines as a plain read of the visits and their entries gives them,
  // in the table's column order; ends in a WHERE clause that more conditions
  // may follow.
  static std::string plainSelect();
  // Writes the lines of one visit again from its row and its entries' rows.
  // Each line goes in by a statement of one row: a statement that may write
  // several rows (an INSERT of a SELECT, or anything that fires a trigger)
  // keeps a journal of its own, which SQLite walks from its start at the
  // statement's end while a rebuild's savepoint is open, so that such writes
  // made once an event grow with everything the rebuild has written before.
  static void writeOf(Database& db, const std::string& visitId);
  // Writes every visit's lines again, in one statement: the end of a rebuild.
  static void writeAll(Database& db);
};

}  // namespace morvanta::visits
