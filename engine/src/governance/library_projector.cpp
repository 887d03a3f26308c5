/*
 * Turns library events into rows: the table of handlers at the end picks a function by event type,
 * which reads the payload, fills gaps with defaults and upserts one row. No handler needs
 * another's row to be there, so a withdrawal or read mark may come before its publication. A
 * withdrawal is worked out again from the event log on each call; the other two use their own
 * event alone.
 */
#include "governance/library_projector.h"

#include <array>
#include <string_view>

#include "core/errors.h"
#include "events/event_dispatch.h"
#include "events/event_rows.h"
#include "events/payload_readers.h"
#include "governance/library_rows.h"

namespace morvanta::inline governance {
namespace {

constexpr std::string_view kWithdrawnType = "library.document_withdrawn";

std::string libraryTextOr(const Json& p, std::string_view key, const std::string& fallback) {
  return payload::string(p, key).value_or(fallback);
}

// The payload's document wins over the aggregate's id, which stands in when the payload names
// none. The withdrawal query below has to allow for both.
std::string libraryDocumentOf(const EventEnvelope& e) {
  return libraryTextOr(e.payload(), "document_id", e.aggregateId());
}

// The text items of `role_ids`, as a JSON array; a value that is there and
// not an array makes the event malformed.
std::string libraryRolesOf(const Json& p) {
  // An absent `role_ids` gives "[]", and items that are not texts are dropped: ["r1", 7] is stored
  // as ["r1"].
  Json out = Json::array();
  const auto it = p.is_object() ? p.find("role_ids") : p.end();
  if (p.is_object() && it != p.end()) {
    if (!it->is_array()) throw TypeError("role_ids is not an array");
    for (const Json& item : *it) {
      if (item.is_string()) out.push_back(item);
    }
  }
  return out.dump();
}

void libraryPublished(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  LibraryVersion v;
  v.documentId = libraryDocumentOf(e);
  v.version = payload::integer(p, "version").value_or(1);
  v.title = libraryTextOr(p, "title", "");
  v.category = libraryTextOr(p, "category", "other");
  v.summary = payload::string(p, "summary");
  v.blobSha256 = libraryTextOr(p, "blob_sha256", "");
  v.fileName = libraryTextOr(p, "file_name", "document.pdf");
  v.sizeBytes = payload::integer(p, "size_bytes").value_or(0);
  // A publication that names no audience is for everyone, so every user must read it.
  v.audience = libraryTextOr(p, "audience", "everyone");
  v.roleIds = libraryRolesOf(p);
  v.effectiveOn = libraryTextOr(p, "effective_on", "");
  v.expiresOn = payload::string(p, "expires_on");
  v.subjectUserId = payload::string(p, "subject_user_id");
  v.publishedAt = e.timeOfRecord();
  rows::upsert(db, v);
}

// Equal times fall back to the event id, so two withdrawals of the same moment still have one
// fixed first.
bool libraryEarlier(const EventEnvelope& a, const EventEnvelope& b) {
  if (a.timeOfRecord() != b.timeOfRecord()) return a.timeOfRecord() < b.timeOfRecord();
  return a.eventId() < b.eventId();
}

// The reason of the first withdrawal and the time of the last. "First" and
// "last" go by time of record over every withdrawal of the document in the
// log, so that every order of arrival ends the same.
void libraryWithdrawn(EngineDatabase& db, const EventEnvelope& e) {
  const std::string document = libraryDocumentOf(e);
  // The event in hand starts as both first and last, which is why the query leaves out its id.
  // Withdrawals at 09:00 and 11:00 give the 09:00 reason with the 11:00 time, whichever is applied
  // last.
  EventEnvelope first = e;
  std::string last = e.timeOfRecord();
  // The two plain marks take places 1 and 2, so the document is bound once and used twice as ?3.
  Statement s = db.prepare(std::string("SELECT ") + EventStoreRows::kColumns +
                           " FROM events WHERE event_type = ? AND event_id <> ? AND (aggregate_id = ?3 OR "
                           "json_extract(payload, '$.document_id') = ?3)");
  s.bindAll(std::string(kWithdrawnType), e.eventId(), document);
  while (s.step()) {
    EventEnvelope other = EventStoreRows::currentFromStatement(s);
    // An event may match by aggregate id while its payload names another document; it belongs to
    // that other one.
    if (libraryDocumentOf(other) != document) continue;
    if (libraryEarlier(other, first)) first = other;
    if (other.timeOfRecord() > last) last = other.timeOfRecord();
  }
  rows::upsert(db, LibraryWithdrawal{document, libraryTextOr(first.payload(), "reason", ""), last});
}

void libraryRead(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  rows::upsert(db, LibraryRead{e.eventId(), libraryDocumentOf(e), payload::integer(p, "version").value_or(1),
                               libraryTextOr(p, "user_id", e.actorUserId()), e.timeOfRecord()});
}

constexpr std::array<EventHandler, 3> kLibraryHandlers = {{
    {"library.document_published", libraryPublished},
    {kWithdrawnType, libraryWithdrawn},
    {"library.document_read", libraryRead},
}};

}  // namespace

void LibraryProjector::reset(EngineDatabase& db) {
  deleteAllRows(db, {"library_versions", "library_withdrawals", "library_reads"});
}

void LibraryProjector::apply(EngineDatabase& db, const EventEnvelope& e) { dispatchByType(kLibraryHandlers, db, e); }

}  // namespace morvanta::governance
