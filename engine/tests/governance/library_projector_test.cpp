/*
 * Feeds library events to a receiving device and checks the version, withdrawal and read rows that
 * the projector makes of them. Some tests compare whole tables across orders of arrival or before
 * and after a sync, others read single rows by key. Between them they fix the defaults for missing
 * or mistyped values, the one malformed payload that is refused, and the single column that moves
 * when the cloud stamps a read.
 */
#include "governance/library_projector.h"

#include <gtest/gtest.h>

#include "governance/library_rows.h"
#include "receiving_device.h"

namespace morvanta::test {
namespace {

const std::vector<std::string> kLibraryTables = {"library_versions", "library_withdrawals", "library_reads"};
const Actor kLibraryManager{"U-MGR", "admin"};

// Leaves out summary, file name, size and expiry, which the projector must cope with. Tests that
// need a broken or sparse publication write their own payload instead.
Json publicationOf(const std::string& id, int version) {
  return {{"document_id", id},  {"version", version},         {"title", "Hand hygiene"}, {"category", "sop"},
          {"blob_sha256", std::string(64, 'a')}, {"audience", "roles"}, {"role_ids", {"R-NURSE"}},
          {"effective_on", "2026-03-01"}};
}

TEST(LibraryProjector, EveryOrderOfArrivalGivesTheSameRows) {
  ReceivingDevice d;
  // The read of D-1 is listed ahead of its publication, and D-2 is published between its two
  // withdrawals, so a projector that relied on arrival order would give differing rows. The first
  // withdrawal names its document only through the aggregate id.
  const std::vector<EventEnvelope> events = {
      d.event("library.document_read", "D-1", {{"document_id", "D-1"}, {"version", 1}, {"user_id", "U-NURSE"}},
              "2026-03-04T09:00:00.000Z"),
      d.event("library.document_published", "D-1", publicationOf("D-1", 1), "2026-03-04T08:00:00.000Z",
              kLibraryManager),
      d.event("library.document_withdrawn", "D-2", {{"reason", "Superseded"}}, "2026-03-04T10:00:00.000Z",
              kLibraryManager),
      d.event("library.document_withdrawn", "D-2", {{"document_id", "D-2"}, {"reason", "Again"}},
              "2026-03-04T12:00:00.000Z", kLibraryManager),
      d.event("library.document_published", "D-2", publicationOf("D-2", 2), "2026-03-04T11:00:00.000Z",
              kLibraryManager),
  };
  expectSameInEveryOrder(d.replay({"library"}), events, kLibraryTables);

  // Two withdrawals share one row per document, and its fields follow different rules: the reason
  // is from 10:00, the time from 12:00.
  const LibraryWithdrawal w = *rows::find<LibraryWithdrawal>(*d.engine.db, "D-2");
  EXPECT_EQ(w.reason, "Superseded");  // the first reason, the last time
  EXPECT_EQ(w.withdrawnAt, "2026-03-04T12:00:00.000Z");
  // A version is found by document and number together, so one document can hold several rows.
  const LibraryVersion v = *rows::find<LibraryVersion>(*d.engine.db, "D-2", std::int64_t{2});
  EXPECT_EQ(v.roleIds, "[\"R-NURSE\"]");
  EXPECT_EQ(v.publishedAt, "2026-03-04T11:00:00.000Z");
  EXPECT_EQ(d.engine.scalar("SELECT COUNT(*) FROM library_reads WHERE document_id = 'D-1' AND version = 1"), 1);
}

// The read has an empty payload, so its document comes from the aggregate, its user from the
// actor, and its version falls back to 1, although the only version published here is 2.
TEST(LibraryProjector, APublicationTakesTheDefaultsAndKeepsOnlyTextRoles) {
  ReceivingDevice d;
  d.receive({d.event("library.document_published", "D-3",
                     {{"version", 2}, {"title", 4}, {"size_bytes", "big"}, {"role_ids", {"R-A", 3, nullptr, "R-B"}},
                      {"expires_on", false}},
                     "2026-03-04T08:00:00.000Z", kLibraryManager),
             d.event("library.document_read", "D-3", Json::object(), "2026-03-04T09:00:00.000Z", Actor{"U-READER", "nurse"})});
  const LibraryVersion v = *rows::find<LibraryVersion>(*d.engine.db, "D-3", std::int64_t{2});
  EXPECT_EQ(v.title, "");
  EXPECT_EQ(v.category, "other");
  EXPECT_EQ(v.summary, std::nullopt);
  EXPECT_EQ(v.blobSha256, "");
  EXPECT_EQ(v.fileName, "document.pdf");
  // The text "big" is not a number, so the size falls back to 0.
  EXPECT_EQ(v.sizeBytes, 0);
  EXPECT_EQ(v.audience, "everyone");
  // The number and the null are dropped from the four roles sent; the two texts keep their order.
  EXPECT_EQ(v.roleIds, "[\"R-A\",\"R-B\"]");
  EXPECT_EQ(v.effectiveOn, "");
  EXPECT_EQ(v.expiresOn, std::nullopt);
  const std::string read = d.dump({"library_reads"});
  // The bars on both sides make each value match whole: a version of 11 would not pass for 1.
  EXPECT_NE(read.find("|D-3|1|U-READER|2026-03-04T09:00:00.000Z|"), std::string::npos) << read;
}

TEST(LibraryProjector, ARoleListThatIsNotAnArrayIsRefusedAndTheRestOfItsBatchApplied) {
  ReceivingDevice d;
  // Other mistyped values fall back to a default, but role_ids sent as plain text makes the
  // projector refuse the event.
  const EventEnvelope bad = d.event("library.document_published", "D-4", {{"role_ids", "R-NURSE"}},
                                    "2026-03-04T08:00:00.000Z", kLibraryManager);
  const EventEnvelope good = d.event("library.document_published", "D-5", publicationOf("D-5", 1),
                                     "2026-03-04T08:01:00.000Z", kLibraryManager);
  // The bad event goes first, so the good one is applied only if the batch carries on past a
  // refusal.
  const ReceiveOutcome outcome = d.engine.store->receive({bad, good}, false, "cloud");
  ASSERT_EQ(outcome.refusals.size(), 1u);
  EXPECT_EQ(outcome.refusals[0].eventId, bad.eventId());
  EXPECT_EQ(outcome.refusals[0].projector, "library");
  // Refusing the projection does not lose the event: it is stored all the same, while no version
  // row is left for D-4.
  EXPECT_EQ(d.engine.scalar("SELECT COUNT(*) FROM events WHERE event_id = '" + bad.eventId() + "'"), 1);
  EXPECT_EQ(d.engine.scalar("SELECT COUNT(*) FROM library_versions WHERE document_id = 'D-4'"), 0);
  EXPECT_EQ(d.engine.scalar("SELECT COUNT(*) FROM library_versions WHERE document_id = 'D-5'"), 1);
}

TEST(LibraryProjector, AReadStampedByTheCloudMovesOnlyItsTime) {
  ReceivingDevice d;
  EngineFixture& here = d.engine;
  here.clock.set(parseTime("2026-03-04T09:00:00.000Z"));
  NewEvent e;
  e.eventType = "library.document_read";
  e.aggregateType = "library";
  e.aggregateId = "D-6";
  // Version 3 of D-6 is never published here; a read is recorded without its publication.
  e.payload = {{"document_id", "D-6"}, {"version", 3}, {"user_id", "U-A"}};
  const EventEnvelope read = here.store->append({e}, Actor{"U-A", "nurse"}).front();
  // The read time is left out of both dumps, so they must be equal although the stamp moves it
  // from 09:00:00 to 09:00:05.
  const std::string before = dumpTables(*here.db, kLibraryTables, {"library_reads.read_at"});
  here.store->markSynced({{read.eventId(), "2026-03-04T09:00:05.000Z"}}, "cloud");
  EXPECT_EQ(dumpTables(*here.db, kLibraryTables, {"library_reads.read_at"}), before);
  EXPECT_EQ(here.scalar("SELECT COUNT(*) FROM library_reads WHERE read_at = '2026-03-04T09:00:05.000Z'"), 1);
}

}  // namespace
}  // namespace morvanta::test
