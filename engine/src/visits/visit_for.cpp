#include "visits/visit_for.h"

#include <algorithm>
#include <tuple>

#include "core/json.h"

namespace morvanta {

std::optional<VisitChoice> visitById(Database& db, const std::string& visitId) {
  Statement s = db.prepare("SELECT visit_id, tariff_schedule_id FROM visits WHERE visit_id = ?");
  s.bind(1, visitId);
  if (!s.step()) return std::nullopt;
  return VisitChoice{s.text(0), s.optText(1)};
}

std::optional<VisitChoice> newestOpenVisit(Database& db, const std::string& patientId) {
  Statement s = db.prepare(
      "SELECT visit_id, tariff_schedule_id FROM visits WHERE patient_id = ? AND completed_at IS NULL "
      "AND status NOT IN ('cancelled', 'completed') AND opened_at <> '' "
      "ORDER BY opened_at DESC, visit_id DESC LIMIT 1");
  s.bind(1, patientId);
  if (!s.step()) return std::nullopt;
  return VisitChoice{s.text(0), s.optText(1)};
}

std::vector<Visit> visitsOpenedBetween(Database& db, const std::string& from, const std::string& to) {
  Statement s = db.prepare(Visit::table().select() +
                           " WHERE opened_at >= ? AND opened_at < ? AND status <> 'cancelled' "
                           "ORDER BY opened_at, visit_id");
  s.bindAll(from, to);
  return rows::readAll<Visit>(s);
}

std::vector<QueueEntry> queueEntriesOfVisits(Database& db, const std::vector<std::string>& visitIds) {
  constexpr std::size_t kVisitChunk = 500;
  std::vector<QueueEntry> out;
  for (std::size_t first = 0; first < visitIds.size(); first += kVisitChunk) {
    const std::size_t count = std::min(kVisitChunk, visitIds.size() - first);
    std::string marks;
    for (std::size_t i = 0; i < count; ++i) marks += i == 0 ? "?" : ", ?";
    Statement s = db.prepare(QueueEntry::table().select() + " WHERE visit_id IN (" + marks + ")");
    for (std::size_t i = 0; i < count; ++i) s.bind(static_cast<int>(i + 1), visitIds[first + i]);
    for (QueueEntry& e : rows::readAll<QueueEntry>(s)) out.push_back(std::move(e));
  }
  std::ranges::sort(out, [](const QueueEntry& a, const QueueEntry& b) {
    return std::tie(a.visitId, a.enteredAt, a.entryId) < std::tie(b.visitId, b.enteredAt, b.entryId);
  });
  return out;
}

NewEvent visitOpenedEvent(const std::string& visitId, const std::string& patientId, const VisitOpening& opening) {
  NewEvent e;
  e.eventType = "visit.opened";
  e.aggregateType = "visit";
  e.aggregateId = visitId;
  e.correlationId = visitId;
  e.payload = Json{{"visit_id", visitId},
                   {"patient_id", patientId},
                   {"type", opening.type},
                   {"tariff_schedule_id", nullptr},
                   {"hmo_scheme_id", nullptr},
                   {"hmo_enrollee_number", nullptr},
                   {"department_code", opening.departmentCode},
                   {"opened_at_device", opening.deviceId}};
  return e;
}

BillingVisit visitFor(Database& db, EventStore& events, UlidGenerator& ids, const VisitOpening& opening,
                      const std::string& patientId, const std::optional<std::string>& visitId, const Actor& actor) {
  std::optional<VisitChoice> found = visitId ? visitById(db, *visitId) : std::nullopt;
  if (!found) found = newestOpenVisit(db, patientId);
  if (found) return {{}, std::move(found->tariffScheduleId), std::move(found->visitId)};
  const std::string id = ids.next();
  return {events.append({visitOpenedEvent(id, patientId, opening)}, actor), std::nullopt, id};
}

}  // namespace morvanta
