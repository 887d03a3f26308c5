#include "visits/visit_report_lines.h"

namespace morvanta::inline visits {

void VisitReportLines::walk(Database& db, const std::string& start, const std::string& end,
                            const std::function<void(const VisitReportLine&)>& each) {
  // The opening time orders the lines and bounds the range but is not read.
  Statement s = db.prepare(
      "SELECT visit_id, entry_id, type, department_code, patient_id, opened_event_id, entry_status, entered_at, "
      "first_set_at, left_event_id FROM visit_report_lines WHERE opened_at >= ? AND opened_at < ? "
      "ORDER BY opened_at, visit_id, entry_id");
  s.bindAll(start, end);
  VisitReportLine line;
  while (s.step()) {
    line.visitId = s.textView(0);
    line.entryId = s.textView(1);
    line.type = s.textView(2);
    line.departmentCode = s.textView(3);
    line.patientId = s.textView(4);
    line.openedEventId = s.textView(5);
    line.entryStatus = s.textView(6);
    line.enteredAt = s.textView(7);
    // SQLite gives a null pointer for NULL alone, "" for an empty text.
    const auto optional = [&](int column) {
      const std::string_view text = s.textView(column);
      return text.data() == nullptr ? std::nullopt : std::optional<std::string_view>(text);
    };
    line.firstSetAt = optional(8);
    // Only an entry that left has a left event (the plain read writes one
    // for no other status), so the others' is not read.
    line.leftEventId = line.entryStatus == "left" ? optional(9) : std::nullopt;
    each(line);
  }
}

namespace {

constexpr const char* kColumns =
    "opened_at, visit_id, entry_id, type, department_code, patient_id, opened_event_id, entry_status, entered_at, "
    "first_set_at, left_event_id";
constexpr int kColumnCount = 11;

}  // namespace

void VisitReportLines::writeOf(Database& db, const std::string& visitId) {
  db.prepare("DELETE FROM visit_report_lines WHERE visit_id = ?").bind(1, visitId).run();
  Statement lines = db.prepare(plainSelect() + " AND v.visit_id = ?");
  lines.bind(1, visitId);
  Statement insert =
      db.prepare(std::string("INSERT INTO visit_report_lines (") + kColumns + ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  while (lines.step()) {
    for (int c = 0; c < kColumnCount; ++c) {
      if (lines.isNull(c)) insert.bind(c + 1, nullptr);
      else insert.bind(c + 1, lines.textView(c));
    }
    insert.run();
    insert.reset();
  }
}

void VisitReportLines::writeAll(Database& db) {
  db.exec("DELETE FROM visit_report_lines");
  db.exec(std::string("INSERT INTO visit_report_lines (") + kColumns + ") " + plainSelect());
}

}  // namespace morvanta::visits
