/*
 * Keeps blob bytes on disk under their hash and the rows about them in the database. New content
 * is hashed, written to its file and then recorded in one transaction, so that a row follows its
 * file and not the other way round. Outbox rows are handed out by pendingUploads and settled by
 * markUploaded or markFailed. The projector fills blob_references from log events, while the store
 * flips the held flag there as content arrives or turns out to be gone.
 */
#include "sync/blob_store.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <system_error>

#include "core/errors.h"
#include "crypto/sha256.h"

namespace morvanta::inline sync {
namespace {

[[noreturn]] void failSystem(const std::string& what, const std::filesystem::path& path) {
  throw std::system_error(errno, std::generic_category(), what + " " + path.string());
}

// write may take fewer bytes than it was offered, so the loop goes on from `done` until everything
// is handed over.
void writeFlushed(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) failSystem("cannot create", path);
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    // A signal arriving before a byte was written is no failure; the same piece is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // close can overwrite errno, which failSystem reads for its message, so the value from the
      // failed write is put back first.
      int saved = errno;
      ::close(fd);
      errno = saved;
      failSystem("cannot write", path);
    }
    done += static_cast<std::size_t>(n);
  }
  // The content has to reach the disk before the caller renames the file; otherwise a crash could
  // leave the final name on a partly written file.
  if (::fsync(fd) != 0) {
    int saved = errno;
    ::close(fd);
    errno = saved;
    failSystem("cannot flush", path);
  }
  if (::close(fd) != 0) failSystem("cannot close", path);
}

}  // namespace

// --- Files ---

std::filesystem::path DirectoryBlobFiles::pathOf(std::string_view sha256) const {
  // With hex digits alone a name cannot add path parts of its own, and the two-character prefix
  // exists. A name starting "ab12" lands in the folder "ab".
  if (!BlobStore::isName(sha256)) throw ArgumentError("not a blob name");
  return root_ / std::string(sha256.substr(0, 2)) / std::string(sha256);
}

void DirectoryBlobFiles::write(std::string_view sha256, std::span<const std::uint8_t> bytes) {
  std::filesystem::path path = pathOf(sha256);
  std::filesystem::create_directories(path.parent_path());
  // The part file sits in the same folder as its target, so the rename stays within one file
  // system and replaces the old file in one step.
  std::filesystem::path part = path;
  part += ".part";
  writeFlushed(part, bytes);
  std::filesystem::rename(part, path);
}

std::optional<Bytes> DirectoryBlobFiles::read(std::string_view sha256) {
  if (!BlobStore::isName(sha256)) return std::nullopt;
  std::ifstream in(pathOf(sha256), std::ios::binary);
  if (!in) return std::nullopt;
  Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw std::system_error(EIO, std::generic_category(), "cannot read blob " + std::string(sha256));
  return bytes;
}

bool DirectoryBlobFiles::exists(std::string_view sha256) {
  if (!BlobStore::isName(sha256)) return false;
  std::error_code ec;
  // The error_code form makes a file system error count as "not there" instead of throwing.
  return std::filesystem::is_regular_file(pathOf(sha256), ec);
}

// --- Store ---

std::string BlobStore::hashOf(std::span<const std::uint8_t> bytes) { return sha256Hex(bytes); }

bool BlobStore::isName(std::string_view text) {
  if (text.size() != 64) return false;
  for (char c : text) {
    // Upper case is refused so that one content has exactly one spelling, and so one file and one
    // row.
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

std::string BlobStore::now() const { return formatTime(clock_.correctedNow()); }

void BlobStore::record(std::string_view sha256, std::size_t size, std::string_view mediaType,
                       const std::string& now) {
  db_.prepare(
        "INSERT INTO blobs (sha256, size, media_type, created_at) VALUES (?, ?, ?, ?) ON CONFLICT (sha256) DO NOTHING")
      .bindAll(sha256, static_cast<std::int64_t>(size), mediaType, now)
      .run();
  // Changes nothing if the log has not mentioned the blob yet; the projector then works out held
  // from the blobs row inserted above.
  db_.prepare("UPDATE blob_references SET held = 1 WHERE sha256 = ?").bind(1, sha256).run();
}

BlobMeta BlobStore::put(std::span<const std::uint8_t> bytes, std::string_view mediaType) {
  if (bytes.size() > kMaxBytes) throw ArgumentError("blob exceeds 25 MB");
  std::string name = hashOf(bytes);
  // Comes before the transaction: if the write fails no row claims the blob, and if the
  // transaction fails just a file is left, which a later put of the same content replaces.
  files_.write(name, bytes);
  db_.transaction([&] {
    const std::string at = now();
    record(name, bytes.size(), mediaType, at);
    // Content already in the outbox keeps its row and status, so storing it a second time does not
    // upload it again.
    db_.prepare("INSERT INTO blob_outbox (sha256, created_at) VALUES (?, ?) ON CONFLICT (sha256) DO NOTHING")
        .bindAll(name, at)
        .run();
  });
  return BlobMeta{std::move(name), std::string(mediaType)};
}

bool BlobStore::receive(std::string_view sha256, std::span<const std::uint8_t> bytes, std::string_view mediaType,
                        bool queueForCloud) {
  if (!isName(sha256) || hashOf(bytes) != sha256) return false;
  files_.write(sha256, bytes);
  db_.transaction([&] {
    record(sha256, bytes.size(), mediaType, now());
    // `this->` is needed because the parameter of the same name hides the method.
    if (queueForCloud) this->queueForCloud(sha256);
  });
  return true;
}

std::optional<Bytes> BlobStore::read(std::string_view sha256) {
  if (!isName(sha256)) return std::nullopt;
  return files_.read(sha256);
}

bool BlobStore::has(std::string_view sha256) { return isName(sha256) && files_.exists(sha256); }

std::optional<BlobMeta> BlobStore::meta(std::string_view sha256) {
  Statement s = db_.prepare("SELECT sha256, media_type FROM blobs WHERE sha256 = ?");
  s.bind(1, sha256);
  if (!s.step()) return std::nullopt;
  return BlobMeta{s.text(0), s.text(1)};
}

std::vector<BlobMeta> BlobStore::pendingUploads() {
  std::vector<BlobMeta> out;
  // Collected here and updated after the inner block, so that the outbox is not changed while the
  // query is still stepping through it.
  std::vector<std::string> gone;
  {
    // Rows that keep failing sink behind the others, so that a few blobs the
    // tiers will never take cannot hold back every newer one.
    Statement s = db_.prepare(
        "SELECT o.sha256, b.media_type FROM blob_outbox o JOIN blobs b ON b.sha256 = o.sha256 "
        "WHERE o.status = 'pending' ORDER BY o.attempt_count, o.created_at, o.sha256");
    // The batch counts files that are present. With 3 files gone among the first 23 rows, the
    // caller still gets 20.
    while (out.size() < static_cast<std::size_t>(kUploadBatch) && s.step()) {
      std::string name = s.text(0);
      if (!has(name)) {
        gone.push_back(std::move(name));
        continue;
      }
      out.push_back(BlobMeta{std::move(name), s.text(1)});
    }
  }
  if (!gone.empty()) {
    db_.transaction([&] {
      for (const std::string& name : gone) {
        markFailed(name, kFileMissing);
        // Wanted again from the tiers, if the log refers to it.
        db_.prepare("UPDATE blob_references SET held = 0 WHERE sha256 = ?").bind(1, name).run();
      }
    });
  }
  return out;
}

// The tier is kept because it decides later whether the row may be queued again: 'cloud' is final,
// any other tier is not.
void BlobStore::markUploaded(std::string_view sha256, std::string_view tier) {
  db_.prepare("UPDATE blob_outbox SET status = 'synced', synced_tier = ?, last_attempt_at = ? WHERE sha256 = ?")
      .bindAll(tier, now(), sha256)
      .run();
}

// The status is left alone, so a pending row stays pending and is offered again; the raised count
// is what moves it back in the order of pendingUploads.
void BlobStore::markFailed(std::string_view sha256, std::string_view error) {
  db_.prepare(
        "UPDATE blob_outbox SET attempt_count = attempt_count + 1, last_error = ?, last_attempt_at = ? "
        "WHERE sha256 = ?")
      .bindAll(error, now(), sha256)
      .run();
}

std::vector<std::string> BlobStore::missing(int limit) {
  std::vector<std::string> out;
  if (limit <= 0) return out;
  std::vector<std::string> found;  // files that turned up without a record
  {
    Statement s = db_.prepare("SELECT sha256 FROM blob_references WHERE held = 0 ORDER BY first_ref");
    while (out.size() < static_cast<std::size_t>(limit) && s.step()) {
      std::string name = s.text(0);
      // The flag can lag behind the disk, so the file itself is asked. Names found there do not
      // use up the limit and have their flag corrected after the query has ended.
      if (files_.exists(name)) {
        found.push_back(std::move(name));
      } else {
        out.push_back(std::move(name));
      }
    }
  }
  for (const std::string& name : found) {
    db_.prepare("UPDATE blob_references SET held = 1 WHERE sha256 = ?").bind(1, name).run();
  }
  return out;
}

bool BlobStore::queueForCloud(std::string_view sha256) {
  db_.prepare("INSERT INTO blob_outbox (sha256, created_at) VALUES (?, ?) ON CONFLICT (sha256) DO NOTHING")
      .bindAll(sha256, now())
      .run();
  // A changed row here means the insert took place. Otherwise the existing row is reopened unless
  // it is pending or has reached the cloud: one synced to the hub gives true, one synced to the
  // cloud false.
  if (db_.changes() > 0) return true;
  db_.prepare(
        "UPDATE blob_outbox SET status = 'pending' WHERE sha256 = ? AND status <> 'pending' "
        "AND NOT (status = 'synced' AND synced_tier IS 'cloud')")
      .bind(1, sha256)
      .run();
  return db_.changes() > 0;
}

// With five recorded blobs, two synced to the hub, one to the cloud and two not queued, the update
// reopens two, the insert adds two and the result is 4.
int BlobStore::enqueueAllForRelay() {
  return db_.transaction([&] {
    db_.exec(
        "UPDATE blob_outbox SET status = 'pending' WHERE status <> 'pending' "
        "AND NOT (status = 'synced' AND synced_tier IS 'cloud') AND sha256 IN (SELECT sha256 FROM blobs)");
    // Read before the insert, because changes() tells about the latest statement.
    std::int64_t requeued = db_.changes();
    // WHERE true keeps SQLite from reading the ON of the conflict clause as a join condition.
    db_.prepare(
          "INSERT INTO blob_outbox (sha256, created_at) SELECT sha256, ? FROM blobs WHERE true "
          "ON CONFLICT (sha256) DO NOTHING")
        .bind(1, now())
        .run();
    return static_cast<int>(requeued + db_.changes());
  });
}

// --- References ---

void BlobReferencesProjector::reset(EngineDatabase& db) { db.exec("DELETE FROM blob_references"); }

void BlobReferencesProjector::apply(EngineDatabase& db, const EventEnvelope& e) {
  if (e.blobRefs().empty()) return;
  for (const std::string& name : e.blobRefs()) {
    // Only a blob name can ever be fetched; anything else is not indexed.
    if (!BlobStore::isName(name)) continue;
    // The position is the event's rowid, or one past the highest known when the event is not in
    // the table. On a repeat the lower position wins, so a name indexed at 40 and met again at 12
    // ends at 12 whatever the order of events. held is not touched on a repeat, since the store
    // maintains it.
    db.prepare(
          "INSERT INTO blob_references (sha256, first_ref, held) VALUES (?, "
          "COALESCE((SELECT rowid FROM events WHERE event_id = ?), "
          "(SELECT COALESCE(MAX(first_ref), 0) + 1 FROM blob_references)), "
          "EXISTS (SELECT 1 FROM blobs WHERE sha256 = ?)) "
          "ON CONFLICT (sha256) DO UPDATE SET first_ref = MIN(blob_references.first_ref, excluded.first_ref)")
        .bindAll(name, e.eventId(), name)
        .run();
  }
}

}  // namespace morvanta::sync
