/*
 * Runs the library service over a real event store and a blob folder in a temporary directory.
 * Publications and withdrawals arrive as portal events, and the service then lists entries, hands
 * out files and records reads as new events. The outcome depends on three things together: the
 * projected versions, the roles the control plane gives a user, and whether the blob is on this
 * machine. The tests fix the refusal sentences word for word, along with who must read, which
 * version is current and how the list is sorted.
 */
#include "governance/library_service.h"

#include <gtest/gtest.h>

#include "money_kit.h"
#include "refusals.h"
#include "sync/blob_store.h"
#include "temp_dir.h"

namespace morvanta::test {
namespace {

const Actor kLibraryNurse{"U-NURSE", "nurse"};
const Actor kLibraryClerk{"U-CLERK", "nurse"};  // the session's role is not what counts

// The order of the members matters: each is built from those above it, the service last, and they
// are destroyed in reverse, so nothing outlives what it refers to.
struct LibraryServiceTest : ::testing::Test {
  MoneyEngine m;
  TempDir blobDir;
  DirectoryBlobFiles blobFiles{blobDir / "blobs"};
  BlobStore blobs{*m.db, blobFiles, m.clock};
  LibraryService library{*m.db, *m.store, m.controlPlane, blobs};
  std::string pdf;

  void SetUp() override {
    m.clock.set(parseTime("2026-03-04T12:00:00.000Z"));
    m.role("R-NURSE", {});
    m.role("R-CLERK", {});
    m.staff(kLibraryNurse.userId, "Nurse Ada", {"R-NURSE"});
    m.staff(kLibraryClerk.userId, "Clerk Bayo", {"R-CLERK"});
    const std::string bytes = "%PDF-1.4 hand hygiene";
    // The store returns the hash of the bytes it was given, and publish uses that as the default
    // file. The span only points into the local string, which has to live until put returns.
    pdf = blobs.put(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), "application/pdf")
              .sha256;
  }
  void publish(const std::string& id, int version, const std::string& title, Json extra = Json::object()) {
    Json p = {{"document_id", id}, {"version", version}, {"title", title}, {"blob_sha256", pdf}};
    // Extra keys overwrite the defaults, so a test can replace the stored file's hash with an
    // empty or foreign one. Without an audience the document is for everyone.
    for (auto& [k, v] : extra.items()) p[k] = v;
    m.fromPortal("library.document_published", id, std::move(p));
  }
  // Gives the sentence of the refusal, or "(no refusal)" if the call went through, so success can
  // be compared as text too.
  std::string refusal(const std::function<void()>& f) { return refusalOf<LibraryRefused>(f); }
  std::vector<std::string> titles(const std::optional<std::string>& user) {
    std::vector<std::string> out;
    for (const LibraryEntry& e : library.entries(user)) out.push_back(e.version.title);
    return out;
  }
};

TEST_F(LibraryServiceTest, MarkReadRefusesInTurnAndRecordsTheCurrentVersion) {
  publish("D-GONE", 1, "Old", {{"audience", "roles"}, {"role_ids", {"R-CLERK"}}});
  // A withdrawal covers the whole document, not one version: version 2, published after it and
  // open to everyone, is still answered as withdrawn.
  m.fromPortal("library.document_withdrawn", "D-GONE", {{"reason", "Old"}});
  publish("D-GONE", 2, "Old again");  // after the withdrawal: stored, never offered
  publish("D-CLERKS", 1, "For clerks", {{"audience", "roles"}, {"role_ids", {"R-CLERK"}}});
  publish("D-NOFILE", 1, "Not here", {{"blob_sha256", ""}});
  // A well-formed hash with no blob behind it is refused with the same sentence as an empty one.
  publish("D-AWAY", 1, "Elsewhere", {{"blob_sha256", std::string(64, 'c')}});
  publish("D-1", 1, "Hand hygiene");

  const std::string notHere = "Open it first: the document has not reached this machine yet. Sync, then try again.";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"D-NONE", "That document is not in the library on this machine."},
      {"D-GONE", "That document was withdrawn."},
      {"D-CLERKS", "You are not among those who must read it."},
      {"D-NOFILE", notHere},
      {"D-AWAY", notHere},
  };
  // The init-capture gives the lambda its own name for the structured binding, which not every
  // compiler lets a default capture take.
  for (const auto& [id, sentence] : cases) EXPECT_EQ(refusal([&, &id = id] { library.markRead(id, kLibraryNurse); }), sentence) << id;

  const EventEnvelope e = library.markRead("D-1", kLibraryNurse);
  EXPECT_EQ(e.eventType(), "library.document_read");
  EXPECT_EQ(e.aggregateType(), "library");
  // The payload is compared as a whole, so an extra key would fail as surely as a wrong value.
  EXPECT_EQ(e.payload().dump(), (Json{{"document_id", "D-1"}, {"version", 1}, {"user_id", "U-NURSE"}}).dump());
  EXPECT_EQ(refusal([&] { library.markRead("D-1", kLibraryNurse); }), "You have already read this version.");
  // The clerk's roles come from the control plane, not from the session.
  EXPECT_EQ(refusal([&] { library.markRead("D-CLERKS", kLibraryClerk); }), "(no refusal)");
  // One read for D-1 and one for D-CLERKS. The five refusals and the repeated read left no event
  // behind.
  EXPECT_EQ(m.scalar("SELECT COUNT(*) FROM events WHERE event_type = 'library.document_read'"), 2);

  // A new version is unread again.
  publish("D-1", 2, "Hand hygiene");
  for (const LibraryEntry& entry : library.entries(kLibraryNurse.userId)) {
    if (entry.version.documentId != "D-1") continue;
    EXPECT_TRUE(entry.mustRead);
    EXPECT_EQ(entry.readAt, std::nullopt);
  }
  EXPECT_EQ(library.markRead("D-1", kLibraryNurse).payload()["version"], 2);
}

TEST_F(LibraryServiceTest, TheAudienceDecidesWhoMustReadAndTheCurrentVersionIsTheHighest) {
  // The audience outranks the role list: the nurse lacks R-CLERK but must read this one, because
  // it is for everyone.
  publish("D-ALL", 1, "Everyone", {{"audience", "everyone"}, {"role_ids", {"R-CLERK"}}});
  // An audience of roles with an empty list obliges nobody, yet the document is still listed.
  publish("D-NOBODY", 1, "Nobody", {{"audience", "roles"}, {"role_ids", Json::array()}});
  // Published in the order 3, 1, 2, so the highest number must win rather than the latest arrival.
  // An effective date far in the future does not hold version 3 back.
  publish("D-V", 3, "Third", {{"effective_on", "2099-01-01"}});
  publish("D-V", 1, "First");
  publish("D-V", 2, "Second", {{"expires_on", "2000-01-01"}});
  const std::vector<LibraryEntry> list = library.entries(kLibraryNurse.userId);
  // Five publications make three entries, one for each document.
  ASSERT_EQ(list.size(), 3u);
  std::map<std::string, LibraryEntry> byId;
  for (const LibraryEntry& e : list) byId[e.version.documentId] = e;
  EXPECT_TRUE(byId["D-ALL"].mustRead);
  EXPECT_FALSE(byId["D-NOBODY"].mustRead);
  EXPECT_EQ(byId["D-V"].version.version, 3);
  EXPECT_EQ(byId["D-V"].version.title, "Third");
  // Someone the control plane does not know must read only what is for everyone.
  for (const LibraryEntry& e : library.entries(std::string("U-GHOST"))) {
    EXPECT_EQ(e.mustRead, e.version.documentId != "D-NOBODY") << e.version.documentId;
  }
}

TEST_F(LibraryServiceTest, TheUnreadComeFirstThenTitlesByLowerCase) {
  publish("D-G", 1, "Gamma");
  publish("D-B", 1, "beta");
  // For roles but naming none, so the nurse need not read it and it does not count as unread.
  publish("D-A", 1, "Alpha", {{"audience", "roles"}});
  publish("D-Z", 1, "zulu");
  library.markRead("D-Z", kLibraryNurse);
  // beta and Gamma are still to be read and come first; Alpha, not required, and zulu, already
  // read, follow. Plain byte order would put Gamma before beta, since capitals sort ahead of small
  // letters.
  EXPECT_EQ(titles(kLibraryNurse.userId), (std::vector<std::string>{"beta", "Gamma", "Alpha", "zulu"}));
  // Without a user nothing is unread, so the titles alone decide the order.
  EXPECT_EQ(titles(std::nullopt), (std::vector<std::string>{"Alpha", "beta", "Gamma", "zulu"}));
  for (const LibraryEntry& e : library.entries(std::nullopt)) {
    EXPECT_FALSE(e.mustRead);
    EXPECT_EQ(e.readAt, std::nullopt);
  }
}

TEST_F(LibraryServiceTest, AFileIsHandedOutOnlyWhenItsBlobIsHere) {
  publish("D-1", 1, "Here");
  publish("D-EMPTY", 1, "No name", {{"blob_sha256", ""}});
  // A value that names no blob here, be it a path or upper-case digits, does not stop the
  // publication from being listed; it only leaves the entry without a file.
  publish("D-UP", 1, "Up a folder", {{"blob_sha256", "../x"}});
  publish("D-UPPER", 1, "Upper case", {{"blob_sha256", std::string(64, 'A')}});
  const std::optional<Bytes> bytes = library.file("D-1");
  ASSERT_TRUE(bytes);
  EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "%PDF-1.4 hand hygiene");
  // A missing file is an empty result, not an exception, and an unknown document gives the same
  // answer.
  for (const char* id : {"D-EMPTY", "D-UP", "D-UPPER", "D-NONE"}) EXPECT_FALSE(library.file(id)) << id;
  for (const LibraryEntry& e : library.entries(kLibraryNurse.userId)) {
    // The flag in the list must agree with what file hands out, so only D-1 is shown as present.
    EXPECT_EQ(e.fileHere, e.version.documentId == "D-1") << e.version.documentId;
  }
}

}  // namespace
}  // namespace morvanta::test
