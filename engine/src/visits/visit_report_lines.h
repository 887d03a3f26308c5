#pragma once

// The report lines of the visits: each visit opened and not cancelled, once
// for each of its queue entries that has been entered (or once alone), with
// what the report of visits by type reads of both. The table is kept by
// triggers on the visits and the queue entries, declared with it.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "db/database.h"

namespace morvanta::inline visits {

struct VisitReportLine {
  std::string_view openedAt, visitId, entryId;  // entryId empty: the visit has no entered entry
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
};

}  // namespace morvanta::visits
