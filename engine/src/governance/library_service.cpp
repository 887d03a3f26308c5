/*
 * Answers from the tables the projector fills and from the blob store, and writes only by
 * appending a read event. A document's current version is its highest number, and must-read, read
 * marks and file presence are all judged against that version. The listing works this out for all
 * documents at once, while marking and opening look up a single one. A newer version therefore
 * asks for a new acknowledgement.
 */
#include "governance/library_service.h"

#include <algorithm>
#include <map>
#include <set>

#include "core/text.h"
#include "events/single_event.h"

namespace morvanta::inline governance {
namespace {

// The parse is told not to throw: text that is not valid JSON, or not an array, gives no roles,
// and then a role-bound document is must-read for nobody.
std::vector<std::string> libraryRoleIdsOf(const LibraryVersion& v) {
  std::vector<std::string> out;
  const Json roles = Json::parse(v.roleIds, nullptr, false);
  if (!roles.is_array()) return out;
  for (const Json& r : roles) {
    if (r.is_string()) out.push_back(r.get<std::string>());
  }
  return out;
}

}  // namespace

LibraryService::LibraryService(EngineDatabase& db, EventStore& events, ControlPlane& controlPlane, BlobStore& blobs)
    : db_(db), events_(events), controlPlane_(controlPlane), blobs_(blobs) {}

// Goes by version number, not by time of publication, and does not look at withdrawals; markRead
// checks those itself.
std::optional<LibraryVersion> LibraryService::current(const std::string& documentId) {
  Statement s =
      db_.prepare(LibraryVersion::table().select() + " WHERE document_id = ? ORDER BY version DESC LIMIT 1");
  s.bind(1, documentId);
  if (!s.step()) return std::nullopt;
  return LibraryVersion::table().read(s);
}

// For an audience other than "everyone", one shared role is enough; an empty list on either side
// means no.
bool LibraryService::mustRead(const LibraryVersion& version, const std::vector<std::string>& roleIds) {
  if (version.audience == "everyone") return true;
  const std::vector<std::string> named = libraryRoleIdsOf(version);
  return std::any_of(named.begin(), named.end(), [&](const std::string& r) {
    return std::find(roleIds.begin(), roleIds.end(), r) != roleIds.end();
  });
}

// Each mark event has its own row, so one user may have several for a version; the earliest
// counts. A mark of version 1 is not found when version 2 is asked for.
std::optional<std::string> LibraryService::readAt(const std::string& documentId, std::int64_t version,
                                                  const std::string& userId) {
  Statement s = db_.prepare(
      "SELECT read_at FROM library_reads WHERE document_id = ? AND version = ? AND user_id = ? "
      "ORDER BY read_at, event_id LIMIT 1");
  s.bindAll(documentId, version, userId);
  if (!s.step()) return std::nullopt;
  return s.text(0);
}

// A user the control plane does not know has no roles, and so must read only what is meant for
// everyone.
std::vector<std::string> LibraryService::rolesOf(const std::string& userId) {
  const std::optional<StaffUser> user = controlPlane_.user(userId);
  if (!user) return {};
  return controlPlane_.roleIdsOf(*user);
}

bool LibraryService::fileHere(const LibraryVersion& version) {
  return !version.blobSha256.empty() && blobs_.has(version.blobSha256);
}

std::vector<LibraryEntry> LibraryService::entries(const std::optional<std::string>& userId) {
  std::set<std::string> withdrawn;
  {
    Statement s = db_.prepare("SELECT document_id FROM library_withdrawals");
    while (s.step()) withdrawn.insert(s.text(0));
  }
  std::map<std::string, LibraryVersion> kept;
  {
    Statement s = db_.prepare(LibraryVersion::table().select());
    while (s.step()) {
      LibraryVersion v = LibraryVersion::table().read(s);
      if (withdrawn.contains(v.documentId)) continue;
      // The rows come in no promised order, so the numbers are compared: versions 1, 3, 2 leave 3
      // in place.
      auto it = kept.find(v.documentId);
      if (it == kept.end()) {
        std::string id = v.documentId;
        kept.emplace(std::move(id), std::move(v));
      } else if (v.version > it->second.version) {
        it->second = std::move(v);
      }
    }
  }
  const std::vector<std::string> roles = userId ? rolesOf(*userId) : std::vector<std::string>{};
  struct Sorted {
    LibraryEntry entry;
    std::string title;
  };
  std::vector<Sorted> out;
  out.reserve(kept.size());
  for (auto& [id, v] : kept) {
    LibraryEntry e;
    e.mustRead = userId && mustRead(v, roles);
    e.readAt = userId ? readAt(id, v.version, *userId) : std::nullopt;
    e.fileHere = fileHere(v);
    std::string title = lowerCase(v.title);
    // The flags, the read mark and the sort title above all read `v`, so it is moved from only
    // here.
    e.version = std::move(v);
    out.push_back({std::move(e), std::move(title)});
  }
  // Stable over the documents' ids, so that equal titles keep one order.
  std::stable_sort(out.begin(), out.end(), [](const Sorted& a, const Sorted& b) {
    // Due means must-read and not yet read. A due "Waste" comes before an already read "Alarms";
    // among documents equally due, the lower-cased title decides.
    const bool aDue = a.entry.mustRead && !a.entry.readAt;
    const bool bDue = b.entry.mustRead && !b.entry.readAt;
    if (aDue != bDue) return aDue;
    return a.title < b.title;
  });
  std::vector<LibraryEntry> entries;
  entries.reserve(out.size());
  for (Sorted& s : out) entries.push_back(std::move(s.entry));
  return entries;
}

// The checks run before anything is appended, so a refusal leaves no event behind. The event
// carries the version found here, and the row in library_reads is the projector's work.
EventEnvelope LibraryService::markRead(const std::string& documentId, const Actor& actor) {
  const std::optional<LibraryVersion> v = current(documentId);
  if (!v) throw LibraryRefused("That document is not in the library on this machine.");
  if (rows::find<LibraryWithdrawal>(db_, documentId)) throw LibraryRefused("That document was withdrawn.");
  if (!mustRead(*v, rolesOf(actor.userId))) throw LibraryRefused("You are not among those who must read it.");
  if (readAt(documentId, v->version, actor.userId)) throw LibraryRefused("You have already read this version.");
  if (!fileHere(*v)) {
    throw LibraryRefused("Open it first: the document has not reached this machine yet. Sync, then try again.");
  }
  Json payload = Json::object();
  payload["document_id"] = documentId;
  payload["version"] = v->version;
  payload["user_id"] = actor.userId;
  return appendSingle(events_, actor, "library.document_read", "library", documentId, std::move(payload));
}

std::optional<Bytes> LibraryService::file(const std::string& documentId) {
  const std::optional<LibraryVersion> v = current(documentId);
  // The name comes from an event's payload and may be empty, so its form is checked before the
  // store is asked to read it.
  if (!v || !BlobStore::isName(v->blobSha256)) return std::nullopt;
  return blobs_.read(v->blobSha256);
}

}  // namespace morvanta::governance
