// The document library's tables: every published version, the withdrawn
// documents and the staff's read marks.
#include "db/schema.h"
#include "governance/library_rows.h"

namespace morvanta::inline governance {

using rows::column;

// The key is document and version together, so older versions stay beside newer ones and a
// publication applied again lands on its own row. The table is built at the first call and shared
// from then on.
const rows::Table<LibraryVersion>& LibraryVersion::table() {
  static const rows::Table<LibraryVersion> t(
      "library_versions", "LibraryVersion", {"document_id", "version"},
      column("document_id", &LibraryVersion::documentId), column("version", &LibraryVersion::version),
      column("title", &LibraryVersion::title), column("category", &LibraryVersion::category),
      column("summary", &LibraryVersion::summary), column("blob_sha256", &LibraryVersion::blobSha256),
      column("file_name", &LibraryVersion::fileName), column("size_bytes", &LibraryVersion::sizeBytes),
      column("audience", &LibraryVersion::audience), column("role_ids", &LibraryVersion::roleIds),
      column("effective_on", &LibraryVersion::effectiveOn), column("expires_on", &LibraryVersion::expiresOn),
      column("subject_user_id", &LibraryVersion::subjectUserId),
      column("published_at", &LibraryVersion::publishedAt));
  return t;
}

// Keyed by document alone: however many withdrawals arrive, the projector's upsert keeps one row
// with the combined result.
const rows::Table<LibraryWithdrawal>& LibraryWithdrawal::table() {
  static const rows::Table<LibraryWithdrawal> t(
      "library_withdrawals", "LibraryWithdrawal", {"document_id"},
      column("document_id", &LibraryWithdrawal::documentId), column("reason", &LibraryWithdrawal::reason),
      column("withdrawn_at", &LibraryWithdrawal::withdrawnAt));
  return t;
}

// Keyed by event, so applying a mark twice leaves one row, while two separate marks of one version
// both stay. The service picks the earliest when it reads.
const rows::Table<LibraryRead>& LibraryRead::table() {
  static const rows::Table<LibraryRead> t(
      "library_reads", "LibraryRead", {"event_id"}, column("event_id", &LibraryRead::eventId),
      column("document_id", &LibraryRead::documentId), column("version", &LibraryRead::version),
      column("user_id", &LibraryRead::userId), column("read_at", &LibraryRead::readAt));
  return t;
}

// The definitions come from the same objects that the reads and upserts use, so the declared
// columns and the struct members cannot drift apart.
void declareLibraryTables(Schema& schema) {
  schema.declare(LibraryVersion::table().definition());
  schema.declare(LibraryWithdrawal::table().definition());
  schema.declare(LibraryRead::table().definition());
}

}  // namespace morvanta::governance
