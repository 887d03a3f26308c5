/*
 * Carries events between envelopes and rows of the events table. Writing goes through toRow and
 * then one of the inserts, which bind the fields by position; reading goes through readRow and
 * then the checks of EventEnvelope::fromRow, and the current variants pass the result on to the
 * upcasters. The column order of kColumns ties the insert text, bindRow and readRow together, so a
 * change to it must reach them all.
 */
#include "events/event_rows.h"

#include <bit>

#include "core/errors.h"
#include "core/json.h"
#include "events/upcasters.h"

namespace morvanta::EventStoreRows {

EventRow toRow(const EventEnvelope& e) {
  EventRow r;
  r.eventId = e.eventId();
  r.tenantId = e.tenantId();
  r.facilityId = e.facilityId();
  r.deviceId = e.deviceId();
  r.deviceSeq = e.deviceSeq();
  r.eventType = e.eventType();
  r.schemaVersion = e.schemaVersion();
  r.aggregateType = e.aggregateType();
  r.aggregateId = e.aggregateId();
  r.payload = dumpJson(e.payload());
  // Keep this exact text for no references: EventEnvelope::fromRow recognises it without parsing.
  r.blobRefs = e.blobRefs().empty() ? "[]" : dumpJson(Json(e.blobRefs()));
  r.causationId = e.causationId();
  r.correlationId = e.correlationId();
  r.actorUserId = e.actorUserId();
  r.actorRole = e.actorRole();
  r.deviceTime = e.deviceTime();
  r.deviceTimeCorrected = e.deviceTimeCorrected();
  r.serverTime = e.serverTime();
  r.idempotencyKey = e.idempotencyKey();
  r.signature = e.signature();
  r.originTier = e.originTier();
  return r;
}

EventEnvelope fromRow(const EventRow& r) { return EventEnvelope::fromRow(r); }

EventEnvelope readEnvelope(const Statement& statement, int firstColumn) {
  return EventEnvelope::fromRow(readRow(statement, firstColumn));
}

EventEnvelope currentFromRow(const EventRow& row) { return Upcasters::builtIn().current(fromRow(row)); }

EventEnvelope currentFromStatement(const Statement& statement) {
  return Upcasters::builtIn().current(readEnvelope(statement));
}

// Result columns count from 0, while the parameters in bindRow count from 1. With c = 2 the
// payload comes from column 11.
EventRow readRow(const Statement& s, int c) {
  EventRow r;
  r.eventId = s.text(c + 0);
  r.tenantId = s.text(c + 1);
  r.facilityId = s.text(c + 2);
  r.deviceId = s.text(c + 3);
  r.deviceSeq = s.int64(c + 4);
  r.eventType = s.text(c + 5);
  r.schemaVersion = s.int64(c + 6);
  r.aggregateType = s.text(c + 7);
  r.aggregateId = s.text(c + 8);
  r.payload = s.text(c + 9);
  r.blobRefs = s.text(c + 10);
  r.causationId = s.optText(c + 11);
  r.correlationId = s.optText(c + 12);
  r.actorUserId = s.text(c + 13);
  r.actorRole = s.text(c + 14);
  r.deviceTime = s.text(c + 15);
  r.deviceTimeCorrected = s.text(c + 16);
  r.serverTime = s.optText(c + 17);
  r.idempotencyKey = s.text(c + 18);
  r.signature = s.text(c + 19);
  r.originTier = s.text(c + 20);
  return r;
}

namespace {

// Must equal the number of marks in kRowValues and of values in bindRow, since insertAll steps
// from row to row by it.
constexpr int kColumnCount = 21;
constexpr const char* kRowValues = "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

std::string insertSql(const char* tail) {
  return std::string("INSERT INTO events (") + kColumns + ") VALUES " + kRowValues + tail;
}

// The comma fold runs left to right and raises the index ahead of each bind, so a start of 0 fills
// parameters 1, 2, 3 and on.
template <class... Values>
void bindFrom(Statement& s, int before, const Values&... values) {
  (s.bind(++before, values), ...);
}

// Binds the row's 21 columns to the parameters after `before`.
void bindRow(Statement& s, int before, const EventRow& r) {
  bindFrom(s, before, r.eventId, r.tenantId, r.facilityId, r.deviceId, r.deviceSeq, r.eventType, r.schemaVersion,
           r.aggregateType, r.aggregateId, r.payload, r.blobRefs, r.causationId, r.correlationId, r.actorUserId,
           r.actorRole, r.deviceTime, r.deviceTimeCorrected, r.serverTime, r.idempotencyKey, r.signature,
           r.originTier);
}

// The statement's text is made once, not for every row.
void insertWith(Database& db, const EventRow& r, const std::string& sql) {
  Statement s = db.prepare(sql);
  bindRow(s, 0, r);
  s.run();
}

}  // namespace

void insert(Database& db, const EventRow& r) {
  static const std::string sql = insertSql("");
  insertWith(db, r, sql);
}

void insertAll(Database& db, const std::vector<EventRow>& rows) {
  static const ManyRowsSql sql(std::string("INSERT INTO events (") + kColumns + ") VALUES ", kRowValues);
  inStatementsOfMany(rows.size(), [&](std::size_t first, std::size_t size) {
    Statement s = db.prepare(sql.of(size));
    // Row 0 fills parameters 1 to 21, row 1 fills 22 to 42.
    for (std::size_t i = 0; i < size; ++i) bindRow(s, static_cast<int>(i) * kColumnCount, rows[first + i]);
    s.run();
  });
}

// The row count doubles each round, so entry k holds the text for 2^k rows, up to kRowsAStatement.
ManyRowsSql::ManyRowsSql(std::string_view head, std::string_view row) {
  for (std::size_t size = 1; size <= kRowsAStatement; size *= 2) {
    std::string text(head);
    for (std::size_t i = 0; i < size; ++i) {
      if (i > 0) text += ", ";
      text += row;
    }
    texts_.push_back(std::move(text));
  }
}

// The size must be a power of two, whose trailing zero bits give the index: 4 rows give entry 2,
// while 3 would give entry 0, the one-row text. An index past the last entry makes at() throw.
const std::string& ManyRowsSql::of(std::size_t size) const {
  return texts_.at(static_cast<std::size_t>(std::countr_zero(size)));
}

bool insertUnlessKeyHeld(Database& db, const EventRow& r) {
  // Only a clash on the idempotency key is passed over; other constraints still fail the insert.
  static const std::string sql = insertSql(" ON CONFLICT (idempotency_key) DO NOTHING");
  insertWith(db, r, sql);
  // A skipped insert changes no row and counts 0. Read this before another write on the connection
  // replaces the count.
  return db.changes() > 0;
}

}  // namespace morvanta::EventStoreRows
