// A rebuild from a mixed log of visits, queues, appointments, recalls,
// clinical events and patients must leave the database exactly as the same
// events applied batch by batch do: every table's schema and every row.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>

#include "core/json.h"
#include "engine_fixture.h"
#include "events/event_rows.h"
#include "host/engine_projectors.h"

namespace morvanta {
namespace {

// Builds event rows directly instead of through a store, so that device, sequence and time of
// record can be chosen for each. The seed is fixed, so with one standard library each run gets the
// same log.
struct MixedLog {
  std::vector<EventRow> rows;
  std::mt19937 random{20261216};

  // `second` counts from the start of 1 May 2026: 4,205 gives 2026-05-01T01:10:05.000Z. The same
  // text serves as device time, corrected time and, where there is one, time of record.
  void add(const std::string& type, const std::string& aggregateType, const std::string& aggregateId,
           const Json& payload, int second) {
    char at[32];
    std::snprintf(at, sizeof at, "2026-05-%02dT%02d:%02d:%02d.000Z", 1 + second / 86400, second / 3600 % 24,
                  second / 60 % 60, second % 60);
    EventRow r;
    // Taken from the size before the push, so the first row is 1 and EV-100001. Repeated rows take
    // up a place too, which keeps later numbers unique. The offset gives the ids equal length, so
    // comparing them as text follows their order.
    const auto seq = static_cast<std::int64_t>(rows.size() + 1);
    r.eventId = "EV-" + std::to_string(100000 + seq);
    r.tenantId = "TEN-1";
    r.facilityId = "FAC-1";
    // Sequences are shared out between two devices, every third to DEV-B, so ties in time are
    // settled by device before sequence.
    r.deviceId = seq % 3 == 0 ? "DEV-B" : "DEV-C";
    r.deviceSeq = seq;
    r.eventType = type;
    r.schemaVersion = 1;
    r.aggregateType = aggregateType;
    r.aggregateId = aggregateId;
    r.payload = dumpJson(payload);
    r.blobRefs = "[]";
    r.actorUserId = "U-NURSE";
    r.actorRole = "nurse";
    r.deviceTime = at;
    r.deviceTimeCorrected = at;
    // A few never reached the cloud: they replay after the rest.
    if (seq % 17 != 0) r.serverTime = std::string(at);
    r.idempotencyKey = r.eventId;
    r.signature = "c2lnbmF0dXJl";
    r.originTier = "cloud";
    rows.push_back(std::move(r));
  }

  // Each visit's events at shuffled times, so that many arrive before the
  // events they follow; some events twice.
  MixedLog() {
    for (int i = 0; i < 120; ++i) {
      const std::string v = "V-" + std::to_string(i), e = "E-" + std::to_string(i), n = "N-" + std::to_string(i);
      const std::string patient = "P-" + std::to_string(i % 25);
      // One slot for each kind of event, in seconds after the visit's start; the calls below pick
      // theirs by index. Unshuffled, the slots follow the natural course of a visit.
      std::vector<int> times{0, 1, 5, 20, 25, 40, 45, 50, 55, 60, 70};
      // Every fourth visit is shuffled, from index 1 on, so the opening keeps second 0 while a
      // call, for instance, may come before the entry into the queue.
      if (i % 4 == 0) std::shuffle(times.begin() + 1, times.end(), random);
      // Visits start 600 seconds apart and last at most 70, so their events do not interleave in
      // time.
      const int t = i * 600;
      // The first 25 visits register the 25 patients; later visits reuse them, as visit 30 does
      // P-5.
      if (i < 25) {
        add("patient.registered", "patient", patient,
            {{"hospital_number", "MVH/2026/" + std::to_string(1000 + i)}, {"surname", "Okafor"},
             {"first_name", "Ada"}, {"sex", "female"}, {"date_of_birth", "1990-01-02"}, {"phone", "+2348030000000"}},
            t);
      }
      add("visit.opened", "visit", v,
          {{"visit_id", v}, {"patient_id", patient}, {"type", "outpatient"}, {"department_code", "OPD"}},
          t + times[0]);
      add("queue.entered", "queue", e,
          {{"entry_id", e}, {"visit_id", v}, {"patient_id", patient}, {"ticket_number", "T-" + std::to_string(i)},
           {"department_code", "OPD"}, {"priority", "standard"}},
          t + times[1]);
      if (i % 3 == 0) {
        add("visit.triaged", "visit", v,
            {{"visit_id", v}, {"category", i % 9 == 0 ? "urgent" : "standard"}, {"vitals", {{"pulse", 80 + i % 7}}}},
            t + times[2]);
      }
      add("queue.called", "queue", e, {{"entry_id", e}, {"room", "Room " + std::to_string(i % 3)}}, t + times[3]);
      add("queue.in_room", "queue", e, {{"entry_id", e}}, t + times[4]);
      add("clinical.note_written", "note", n,
          {{"note_id", n}, {"visit_id", v}, {"patient_id", patient}, {"presenting_complaint", "Cough"},
           {"diagnoses", Json::array({{{"icd10_code", "J06.9"}, {"term", "URTI"}, {"primary", true}}})}},
          t + times[5]);
      if (i % 5 == 0) {
        add("clinical.note_amended", "note", n,
            {{"note_id", n}, {"amendment_id", "AM-" + std::to_string(i)}, {"plan", "Review"}, {"reason", "Typo"}},
            t + times[6]);
      }
      add("clinical.order_raised", "order", "O-" + std::to_string(i),
          {{"order_id", "O-" + std::to_string(i)}, {"visit_id", v}, {"patient_id", patient}, {"kind", "lab"},
           {"detail", {{"notes", "Routine"}}}},
          t + times[7]);
      add(i % 7 == 0 ? "queue.left" : "queue.done", "queue", e, {{"entry_id", e}, {"reason", "Went home"}},
          t + times[8]);
      add(i % 11 == 0 ? "visit.cancelled" : "visit.completed", "visit", v,
          {{"visit_id", v}, {"outcome", "completed"}, {"reason", "Duplicate"}}, t + times[9]);
      if (i % 4 == 0) {
        const std::string a = "A-" + std::to_string(i);
        add("appointment.booked", "appointment", a,
            {{"appointment_id", a}, {"patient_id", patient}, {"starts_at", "2026-06-01T09:00:00.000Z"},
             {"type", "Review"}},
            t + times[10]);
        // Appointments belong to the visits whose times are shuffled, so an arrival may fall
        // before or after its booking.
        add("appointment.arrived", "appointment", a, {{"appointment_id", a}, {"visit_id", v}}, t + times[6]);
      }
      if (i % 6 == 0) {
        add("visit.recall_set", "visit", v,
            {{"visit_id", v}, {"patient_id", patient}, {"recall_on", "2026-07-01"}, {"reason", "Review"}},
            t + times[10]);
      }
      if (i % 10 == 0) rows.push_back(rows[rows.size() / 2]);  // the same event again, later in the log
    }
    // The repeated events get ids and sequences of their own place.
    for (std::size_t k = 0; k < rows.size(); ++k) {
      // A copy from the middle of the log has a lower id than the row before it. The first one, at
      // index 14, holds EV-100008 and becomes EV-9100014. Rows after it then compare lower as well
      // and are renumbered in turn, so ids and sequences keep rising to the end of the log.
      if (k > 0 && rows[k].eventId <= rows[k - 1].eventId) {
        rows[k].eventId = "EV-9" + std::to_string(100000 + k);
        // The key was made equal to the id in add, so the two must change together.
        rows[k].idempotencyKey = rows[k].eventId;
        rows[k].deviceSeq = 100000 + static_cast<std::int64_t>(k);
      }
    }
  }
};

// The schema and every row of every table but the cursors, whose times are
// the moment of the rebuild.
std::string dumpDatabase(Database& db) {
  std::string out;
  std::vector<std::string> tables;
  {
    // Sorted, so that the order in which tables and indexes were created does not show. The sql
    // column is NULL for indexes SQLite makes by itself, hence optText.
    Statement s = db.prepareOnce("SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY type, name");
    while (s.step()) {
      out += s.text(0) + "|" + s.text(1) + "|" + s.text(2) + "|" + s.optText(3).value_or("") + "\n";
      // The cursor table is left out for its rows alone; its schema line was already added above.
      if (s.text(0) == "table" && s.text(1) != "projection_cursors") tables.push_back(s.text(1));
    }
  }
  for (const std::string& table : tables) {
    out += "[" + table + "]\n";
    Statement s = db.prepareOnce("SELECT * FROM " + table);
    std::vector<std::string> lines;
    while (s.step()) {
      std::string line;
      // A marker for NULL keeps it apart from an empty text, which would otherwise print the same.
      for (int i = 0; i < s.columnCount(); ++i) line += (s.isNull(i) ? "<null>" : s.text(i)) + "|";
      lines.push_back(std::move(line));
    }
    // Live batches and a rebuild may insert the same rows in a different order; sorting compares
    // the content alone.
    std::sort(lines.begin(), lines.end());
    for (const auto& line : lines) out += line + "\n";
  }
  return out;
}

// The log's envelopes in the order a rebuild replays them.
std::vector<EventEnvelope> inReplayOrder(const MixedLog& log) {
  std::vector<const EventRow*> order;
  for (const auto& r : log.rows) order.push_back(&r);
  std::stable_sort(order.begin(), order.end(), [](const EventRow* a, const EventRow* b) {
    // Rows with a time of record come first. Between two rows without one the optionals compare
    // equal, so device and sequence decide.
    if (a->serverTime.has_value() != b->serverTime.has_value()) return a->serverTime.has_value();
    return std::tie(a->serverTime, a->deviceId, a->deviceSeq) < std::tie(b->serverTime, b->deviceId, b->deviceSeq);
  });
  std::vector<EventEnvelope> out;
  for (const EventRow* r : order) out.push_back(EventStoreRows::fromRow(*r));
  return out;
}

TEST(RebuildDump, RebuildLeavesWhatLiveBatchesLeave) {
  test::EngineFixture f(engineProjectors());
  const MixedLog log;
  f.db->transaction([&] {
    // Goes straight into the events table and past the runner, so nothing is projected until the
    // rebuild reads the log.
    for (const auto& r : log.rows) EventStoreRows::insert(*f.db, r);
  });
  f.db->exec("DELETE FROM projection_cursors");
  EXPECT_EQ(f.runner->rebuild(), static_cast<int>(f.runner->projectors().size()));
  // Guards against an empty success: two dumps of empty tables would be equal too. The log closes
  // 102 of its 120 queue entries with queue.done and writes 120 notes.
  EXPECT_GT(f.scalar("SELECT COUNT(*) FROM queue_entries WHERE status = 'done'"), 50);
  EXPECT_GT(f.scalar("SELECT COUNT(*) FROM clinical_notes"), 100);
  const std::string rebuilt = dumpDatabase(*f.db);

  // Batches of a prime size, so that related events fall in different ones.
  const std::vector<EventEnvelope> envelopes = inReplayOrder(log);
  f.db->transaction([&] {
    // Repeats by hand the steps of a rebuild around the live path: reset each projector, apply the
    // events, then call rebuilt. Leaving out the last step would compare a finished state with an
    // unfinished one.
    for (auto& p : f.runner->projectors()) p->reset(*f.db);
    for (std::size_t i = 0; i < envelopes.size(); i += 37) {
      // The end is capped because the last batch is usually shorter than 37.
      std::vector<EventEnvelope> batch(envelopes.begin() + static_cast<std::ptrdiff_t>(i),
                                       envelopes.begin() + static_cast<std::ptrdiff_t>(std::min(i + 37, envelopes.size())));
      EXPECT_TRUE(f.runner->applyReceived(batch).empty());
    }
    for (auto& p : f.runner->projectors()) p->rebuilt(*f.db);
  });
  EXPECT_EQ(dumpDatabase(*f.db), rebuilt);

  // A second rebuild over a database already full changes nothing either.
  f.db->exec("DELETE FROM projection_cursors");
  f.runner->rebuild();
  EXPECT_EQ(dumpDatabase(*f.db), rebuilt);
}

}  // namespace
}  // namespace morvanta
