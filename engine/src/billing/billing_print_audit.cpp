// The record of printed documents, and the event look-ups behind the
// drill-downs.
#include <algorithm>
#include <unordered_set>

#include "billing/billing_projector.h"
#include "billing/billing_service.h"
#include "control_plane/staff_text.h"
#include "events/event_rows.h"

namespace morvanta::inline billing {
namespace {

// Well below the parameters one SQLite statement may bind.
constexpr std::size_t kIdsPerQuery = 500;

}  // namespace

// Nothing is written to print_jobs here. The print is appended as an event, and the row comes from
// BillingProjector::documentPrinted when that event is folded in. One event goes into append, so
// the front of what comes back is its envelope.
EventEnvelope BillingService::recordPrint(const Actor& actor, const std::string& documentType,
                                          const std::string& printer, const std::string& subjectId,
                                          const std::string& subjectType) {
  // Trimming comes before the test, so a name made only of blanks also ends up as "default".
  std::string printerName = staff_text::trimmed(printer);
  if (printerName.empty()) printerName = "default";
  NewEvent e;
  e.eventType = "document.printed";
  // The event is filed under the thing that was printed, so history() for that subject lists its
  // prints among its other events.
  e.aggregateType = subjectType;
  e.aggregateId = subjectId;
  e.payload = Json{{"document_type", documentType},
                   {"subject_type", subjectType},
                   {"subject_id", subjectId},
                   {"printer", printerName},
                   {"printed_by", actor.userId}};
  return events_.append({e}, actor).front();
}

// The row is keyed by the event id: folding the same event in again rewrites its row, while two
// prints of one document are two events and so two rows.
void BillingProjector::documentPrinted(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  db.prepare(
        "INSERT INTO print_jobs (event_id, document_type, subject_type, subject_id, printer, printed_by, printed_at) "
        "VALUES (?, ?, ?, ?, ?, ?, ?) ON CONFLICT (event_id) DO UPDATE SET document_type = excluded.document_type, "
        "subject_type = excluded.subject_type, subject_id = excluded.subject_id, printer = excluded.printer, "
        "printed_by = excluded.printed_by, printed_at = excluded.printed_at")
      .bindAll(e.eventId(), string(p, "document_type").value_or(""), string(p, "subject_type").value_or(""),
               string(p, "subject_id").value_or(""), string(p, "printer").value_or(""),
               string(p, "printed_by").value_or(e.actorUserId()), timeOf(e))
      .run();
}

std::vector<EventEnvelope> BillingService::history(std::string_view aggregateType, std::string_view aggregateId) {
  return events_.byAggregate(aggregateType, aggregateId);
}

// The result is ordered by time, not by the order asked for, and an id with no event is simply
// absent from it.
std::vector<EventEnvelope> BillingService::eventsById(const std::vector<std::string>& eventIds) {
  std::vector<std::string> ids;
  std::unordered_set<std::string> seen;
  for (const auto& id : eventIds) {
    // Repeats must go before the split: IN drops them within one statement only, so an id in two
    // batches would return its event twice.
    if (!id.empty() && seen.insert(id).second) ids.push_back(id);
  }
  std::vector<EventEnvelope> out;
  // 1,200 ids make batches of 500, 500 and 200. With no ids the loop never runs, which matters
  // because the statement text starts with one placeholder already in it.
  for (std::size_t from = 0; from < ids.size(); from += kIdsPerQuery) {
    const std::size_t count = std::min(kIdsPerQuery, ids.size() - from);
    std::string sql = std::string("SELECT ") + EventStoreRows::kColumns + " FROM events WHERE event_id IN (?";
    for (std::size_t i = 1; i < count; ++i) sql += ", ?";
    sql += ")";
    Statement s = db_.prepareOnce(sql);
    for (std::size_t i = 0; i < count; ++i) s.bind(static_cast<int>(i + 1), ids[from + i]);
    while (s.step()) out.push_back(EventStoreRows::currentFromStatement(s));
  }
  // Each batch brings its rows in no stated order, so the whole is sorted at the end. The ids
  // differ, so the last comparison settles every tie and the order is the same each time.
  std::sort(out.begin(), out.end(), [](const EventEnvelope& a, const EventEnvelope& b) {
    const std::string& ta = a.serverTime() ? *a.serverTime() : a.deviceTimeCorrected();
    const std::string& tb = b.serverTime() ? *b.serverTime() : b.deviceTimeCorrected();
    if (ta != tb) return ta < tb;
    if (a.deviceSeq() != b.deviceSeq()) return a.deviceSeq() < b.deviceSeq();
    return a.eventId() < b.eventId();
  });
  return out;
}

}  // namespace morvanta::billing
