/*
 * Runs a BlobStore over a real database and a real folder and checks both sides after a step: rows
 * by outbox() and counts, files by their paths. Blobs come in by put or receive, wait in
 * blob_outbox and are settled by markUploaded or put back in the queue by markFailed. From the
 * other side, events signed by another device refer to blobs, and missing() gives the names that
 * are referred to but not held. The clock is moved by hand where the order of rows depends on
 * their times.
 */
#include "sync/blob_store.h"

#include <fstream>

#include <gtest/gtest.h>

#include "core/errors.h"
#include "crypto/sha256.h"
#include "sync_support.h"

namespace morvanta {
namespace {

using test::Author;

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

class BlobStoreTest : public ::testing::Test {
 protected:
  // Nothing here makes the blobs folder. Two tests rely on that: its absence shows that a refused
  // name wrote nothing to disk.
  BlobStoreTest() : files(f.engine.dir / "blobs"), store(*f.engine.db, files, f.engine.clock) {}

  // The column is pasted into the SQL, so pass only a fixed column name; the hash is bound. A row
  // that does not exist and a column that is null give different texts, so a test can tell a blob
  // never queued from one with no value yet.
  std::string outbox(const std::string& sha, const char* column) {
    Statement s = f.engine.db->prepareOnce(std::string("SELECT ") + column + " FROM blob_outbox WHERE sha256 = ?");
    s.bind(1, sha);
    if (!s.step()) return "(no row)";
    return s.isNull(0) ? "(null)" : s.text(0);
  }
  // Events of another device that refer to the given blobs.
  void referTo(const std::vector<std::vector<std::string>>& refsPerEvent) {
    // Each inner list becomes one event, in the order given, and later calls add later events by
    // the same author.
    std::vector<EventEnvelope> events;
    for (const auto& refs : refsPerEvent) events.push_back(author.next("patient.photo_added", Json::object(), refs));
    f.engine.store->receive(events, false, "hub");
  }

  // files needs the engine's folder, and store needs the database, files and the clock, so the
  // three must be declared in this order.
  test::SyncFixture f{"DEV-A"};
  DirectoryBlobFiles files;
  BlobStore store;
  Author author{"ST-9"};
};

TEST_F(BlobStoreTest, PutStoresOneFileAndOneRowPerContent) {
  Bytes photo = bytesOf("photo bytes");
  BlobMeta first = store.put(photo, "image/jpeg");
  // A second row, or a rewritten one, would carry 05:06:12.080; the time read below is still
  // 05:06:07.080.
  f.engine.clock.advance(std::chrono::seconds(5));
  BlobMeta second = store.put(photo, "image/png");
  EXPECT_EQ(first.sha256, sha256Hex(photo));
  // put answers with the media type it was just given, while the row keeps the first one:
  // image/png here, image/jpeg from meta().
  EXPECT_EQ(second, (BlobMeta{first.sha256, "image/png"}));
  EXPECT_EQ(store.meta(first.sha256), (BlobMeta{first.sha256, "image/jpeg"}));
  EXPECT_EQ(store.read(first.sha256), photo);
  EXPECT_TRUE(store.has(first.sha256));
  EXPECT_EQ(f.engine.scalar("SELECT COUNT(*) FROM blobs"), 1);
  EXPECT_EQ(f.engine.scalar("SELECT COUNT(*) FROM blob_outbox"), 1);
  EXPECT_EQ(outbox(first.sha256, "created_at"), "2026-03-04T05:06:07.080Z");
  EXPECT_EQ(f.engine.scalar("SELECT size FROM blobs"), 11);

  // Laid out as <root>/<two digits>/<name>, with no part file left.
  std::filesystem::path path = f.engine.dir / "blobs" / first.sha256.substr(0, 2) / first.sha256;
  EXPECT_TRUE(std::filesystem::is_regular_file(path));
  EXPECT_EQ(files.pathOf(first.sha256), path);
  EXPECT_FALSE(std::filesystem::exists(path.string() + ".part"));

  // A stale part file from an interrupted write is replaced.
  std::ofstream(path.string() + ".part") << "half";
  // Marked first, so that a put which queued the blob again would show as pending below.
  store.markUploaded(first.sha256, "cloud");
  store.put(photo, "image/jpeg");
  EXPECT_FALSE(std::filesystem::exists(path.string() + ".part"));
  EXPECT_EQ(outbox(first.sha256, "status"), "synced");  // storing again changes no row
}

TEST_F(BlobStoreTest, PutRefusesMoreThanTwentyFiveMebibytes) {
  // Exactly kMaxBytes is accepted; the byte added afterwards takes it one over, and the refused
  // blob leaves the count at one row.
  Bytes limit(BlobStore::kMaxBytes, 0x5a);
  EXPECT_NO_THROW(store.put(limit, "application/pdf"));
  limit.push_back(0);
  try {
    store.put(limit, "application/pdf");
    FAIL() << "no refusal";
  } catch (const ArgumentError& e) {
    EXPECT_STREQ(e.what(), "blob exceeds 25 MB");
  }
  EXPECT_EQ(f.engine.scalar("SELECT COUNT(*) FROM blobs"), 1);
}

TEST_F(BlobStoreTest, NamesThatAreNotBlobNamesNeverReachTheDisk) {
  // A file beside the blobs folder that a path-walking name would reach.
  std::ofstream(f.engine.dir / "secret") << "not a blob";
  // Two of these have the right length of 64, so a check of length alone would pass them: the
  // upper-case one, and the last, where 15 characters of path are filled up with 49 more.
  const std::vector<std::string> names = {"../secret",           "../../etc/passwd",     std::string(64, 'A'),
                                          std::string(63, 'a'),  std::string(65, 'a'),   "",
                                          "ab/../../secret" + std::string(49, 'a')};
  for (const std::string& name : names) {
    // The store answers a bad name with false or nothing, while the file layer below it throws.
    EXPECT_FALSE(store.has(name)) << name;
    EXPECT_EQ(store.read(name), std::nullopt) << name;
    EXPECT_FALSE(store.receive(name, bytesOf("x"), "text/plain", true)) << name;
    EXPECT_THROW(files.write(name, bytesOf("x")), ArgumentError) << name;
  }
  EXPECT_FALSE(std::filesystem::exists(f.engine.dir / "blobs"));
  EXPECT_EQ(f.engine.scalar("SELECT COUNT(*) FROM blob_outbox"), 0);
}

TEST_F(BlobStoreTest, ReceiveChecksTheNameAndQueuesForTheCloudWhenAsked) {
  Bytes scan = bytesOf("scan");
  const std::string name = sha256Hex(scan);
  // The name is the hash of other bytes, so the blob is turned away before a folder is made.
  EXPECT_FALSE(store.receive(sha256Hex(bytesOf("other")), scan, "image/png", true));
  EXPECT_FALSE(std::filesystem::exists(f.engine.dir / "blobs"));

  EXPECT_TRUE(store.receive(name, scan, "image/png", false));
  EXPECT_EQ(store.read(name), scan);
  EXPECT_EQ(outbox(name, "status"), "(no row)");
  // The blob is already held, yet asking for the cloud this time still adds the row that the first
  // call left out.
  EXPECT_TRUE(store.receive(name, scan, "image/png", true));
  EXPECT_EQ(outbox(name, "status"), "pending");
}

TEST_F(BlobStoreTest, RelayQueuesWhatTheCloudHasNot) {
  // Four blobs, one for each state: uploaded to the hub only, uploaded to the cloud, still
  // pending, and held with no outbox row.
  BlobMeta toHub = store.put(bytesOf("to hub"), "a/b");
  BlobMeta toCloud = store.put(bytesOf("to cloud"), "a/b");
  BlobMeta waiting = store.put(bytesOf("waiting"), "a/b");
  const std::string unqueued = sha256Hex(bytesOf("fetched"));
  store.receive(unqueued, bytesOf("fetched"), "a/b", false);
  store.markUploaded(toHub.sha256, "hub");
  store.markUploaded(toCloud.sha256, "cloud");

  EXPECT_EQ(store.enqueueAllForRelay(), 2);  // the hub's and the unqueued one
  EXPECT_EQ(outbox(toHub.sha256, "status"), "pending");
  // Queuing again changes the status but keeps the tier reached so far, so a row can be pending
  // and still name the hub.
  EXPECT_EQ(outbox(toHub.sha256, "synced_tier"), "hub");
  EXPECT_EQ(outbox(toCloud.sha256, "status"), "synced");
  EXPECT_EQ(outbox(waiting.sha256, "status"), "pending");
  EXPECT_EQ(outbox(unqueued, "status"), "pending");
  // False means nothing was queued: one blob is in the cloud already and the other is waiting.
  EXPECT_FALSE(store.queueForCloud(toCloud.sha256));
  EXPECT_FALSE(store.queueForCloud(waiting.sha256));
}

TEST_F(BlobStoreTest, RefusedUploadsStayPendingAndYieldToOthers) {
  std::vector<std::string> names;
  for (int i = 0; i < 25; ++i) {
    names.push_back(store.put(bytesOf("blob " + std::to_string(i)), "a/b").sha256);
    // One second between puts gives each row its own time, so oldest first is the order of names.
    f.engine.clock.advance(std::chrono::seconds(1));
  }
  std::vector<BlobMeta> pending = store.pendingUploads();
  // One call gives at most twenty, so five of the 25 are held back.
  ASSERT_EQ(pending.size(), 20u);
  for (std::size_t i = 0; i < 20; ++i) EXPECT_EQ(pending[i].sha256, names[i]);

  // The count adds up over the three failures, while last_error keeps only the latest text.
  for (int attempt = 0; attempt < 3; ++attempt) store.markFailed(names[0], attempt == 2 ? "blob_refused" : "http_500");
  EXPECT_EQ(outbox(names[0], "attempt_count"), "3");
  EXPECT_EQ(outbox(names[0], "last_error"), "blob_refused");
  EXPECT_EQ(outbox(names[0], "status"), "pending");

  // Twenty that keep failing no longer hold back the five behind them.
  for (std::size_t i = 1; i < 20; ++i) store.markFailed(names[i], "blob_refused");
  // The never-tried first, then the least failed, oldest first; the row that
  // failed most waits behind them all.
  std::vector<std::string> expected(names.begin() + 20, names.end());
  // Names 20 to 24 have no failure and come first. Of those with one failure, 1 to 15 fill the
  // other fifteen places, so 16 to 19 and the thrice-failed 0 are left out.
  expected.insert(expected.end(), names.begin() + 1, names.begin() + 16);
  pending = store.pendingUploads();
  std::vector<std::string> got;
  for (const BlobMeta& m : pending) got.push_back(m.sha256);
  EXPECT_EQ(got, expected);
  // This leaves names 0 to 15. Sixteen fit in one call, so the one with three failures shows up
  // again, at the end.
  for (std::size_t i = 16; i < 25; ++i) store.markUploaded(names[i], "hub");
  pending = store.pendingUploads();
  EXPECT_EQ(pending.back().sha256, names[0]);

  store.markUploaded(names[0], "hub");
  EXPECT_EQ(outbox(names[0], "attempt_count"), "3");
  EXPECT_EQ(outbox(names[0], "synced_tier"), "hub");
}

TEST_F(BlobStoreTest, AQueuedBlobWhoseFileIsGoneIsMarkedAndPassedOver) {
  BlobMeta gone = store.put(bytesOf("gone"), "a/b");
  BlobMeta kept = store.put(bytesOf("kept"), "a/b");
  referTo({{gone.sha256, kept.sha256}});
  EXPECT_TRUE(store.missing().empty());
  std::filesystem::remove(files.pathOf(gone.sha256));
  // Asking for the uploads is what finds the file gone and writes the failure to its row, so the
  // checks below must come after it.
  EXPECT_EQ(store.pendingUploads(), (std::vector<BlobMeta>{kept}));
  EXPECT_EQ(outbox(gone.sha256, "last_error"), BlobStore::kFileMissing);
  EXPECT_EQ(outbox(gone.sha256, "status"), "pending");
  EXPECT_EQ(outbox(gone.sha256, "attempt_count"), "1");
  // The log still refers to it: it is fetched again like any missing blob.
  EXPECT_EQ(store.missing(), (std::vector<std::string>{gone.sha256}));
}

TEST_F(BlobStoreTest, MissingNamesComeOnceInTheOrderOfFirstReference) {
  const std::string a(64, 'a'), b(64, 'b'), c(64, 'c');
  BlobMeta held = store.put(bytesOf("held"), "a/b");
  // b comes first though it is named three times, a follows from the second event, and c from the
  // later call; the blob held and the text that is no blob name are left out.
  referTo({{b, b, held.sha256}, {a, "../not-a-name"}, {b}});
  referTo({{c, a}});
  EXPECT_EQ(store.missing(), (std::vector<std::string>{b, a, c}));
  EXPECT_EQ(store.missing(2), (std::vector<std::string>{b, a}));
  EXPECT_TRUE(store.missing(0).empty());

  // A blob that arrives is no longer missing; a file that turned up without
  // its row is found too.
  Bytes bytes = bytesOf("now here");
  const std::string here = sha256Hex(bytes);
  referTo({{here}});
  EXPECT_EQ(store.missing().back(), here);
  // Written past the store, so the file has no row in blobs; missing() drops it all the same.
  files.write(here, bytes);
  EXPECT_EQ(store.missing(), (std::vector<std::string>{b, a, c}));
}

TEST_F(BlobStoreTest, MissingGivesFiftyOfSixtyEarliestFirstAndSurvivesARebuild) {
  std::vector<std::vector<std::string>> refs;
  std::vector<std::string> names;
  for (int i = 0; i < 60; ++i) {
    names.push_back(sha256Hex(bytesOf("absent " + std::to_string(i))));
    refs.push_back({names.back()});
  }
  referTo(refs);
  const std::vector<std::string> first50(names.begin(), names.begin() + 50);
  EXPECT_EQ(store.missing(), first50);

  store.receive(names[0], bytesOf("absent 0"), "a/b", false);
  // With the cursors gone the rebuild goes through the log from its start. The order of first
  // reference must come out the same, and the blob that arrived must stay out, so the list moves
  // on by one: names 1 to 50.
  f.engine.db->exec("DELETE FROM projection_cursors");
  f.engine.runner->rebuild();
  EXPECT_EQ(store.missing(), std::vector<std::string>(names.begin() + 1, names.begin() + 51));
}

}  // namespace
}  // namespace morvanta
