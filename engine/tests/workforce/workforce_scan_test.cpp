// Badge scans at an attendance point: the refusals in order, the badge
// matched by its hash alone, the repeat within a minute, the workforce day
// at UTC+1, the photograph kept in the blob store, and two points that have
// not synced both keeping their scans.
#include <gtest/gtest.h>

#include <tuple>

#include "core/json.h"
#include "crypto/sha256.h"
#include "workforce_desk.h"

namespace morvanta {
namespace {

using test::kAdaCode;
using test::kNurse;
using test::refused;
using test::WorkforceDesk;

TEST(WorkforceScanTest, HashOfTrimsAndUpperCases) {
  const std::string golden = "e0bebd22819993425814866b62701e2919ea26f1370499c1037b53b9d49c2c8a";  // "ABC123"
  EXPECT_EQ(WorkforceService::hashOf("ABC123"), golden);
  EXPECT_EQ(WorkforceService::hashOf("abc123 "), golden);
  EXPECT_EQ(WorkforceService::hashOf("\t aBc123\n"), golden);
  // Only the space around a code is dropped. A space inside it counts, so "abc 123" is another
  // badge.
  EXPECT_NE(WorkforceService::hashOf("abc 123"), golden);
}

TEST(WorkforceScanTest, RefusalsComeInOrderAndNeverHoldTheCode) {
  WorkforceDesk desk;
  WorkforceDesk elsewhere("DEV-WARD");
  // This machine is DEV-WARD and the list names DEV-GATE alone, so it is not a point.
  elsewhere.points({"DEV-GATE"});
  desk.badge(kNurse.userId, "B-3", "ada-new");  // the old code is replaced
  desk.m.staff("U-GONE", "Sola Ade", {"NURSE"});
  desk.badge("U-GONE", "B-4", "gone-badge");
  // The badge was issued before the member left and is not withdrawn. The refusal has to come from
  // the member's status.
  desk.m.fromPortal("staff.user_upserted", "U-GONE", {{"user_id", "U-GONE"}, {"name", "Sola Ade"}, {"status", "left"}});
  const std::string r3 = "That badge belongs to someone no longer on the staff.";
  // The code "ada-new" was issued on the other desk only, so here it would also be unknown.
  // Getting the attendance point message shows that the machine is checked before the badge.
  const std::vector<std::tuple<std::string, WorkforceDesk*, std::string, std::string>> cases = {
      {"not a point, whatever the badge", &elsewhere, "ada-new",
       "This machine is not an attendance point. The portal names them under Attendance, Shifts & points."},
      {"an unknown code", &desk, "no-such-badge",
       "That badge is not known here. It may be an old one; ask for a new badge."},
      {"a replaced badge's code", &desk, kAdaCode,
       "That badge is not known here. It may be an old one; ask for a new badge."},
      {"a disabled member", &desk, "off-badge", r3},
      {"a member who left", &desk, "gone-badge", r3},
  };
  const std::int64_t events = desk.eventCount();
  for (const auto& [label, d, code, expected] : cases) {
    const std::string got = refused([&, &code = code, &d = d] { d->service.scan(code, std::nullopt); });
    EXPECT_EQ(got, expected) << label;
    // The message must not repeat what was scanned, whichever refusal it is.
    EXPECT_EQ(got.find(code), std::string::npos) << label;
  }
  // No refused scan may leave an event behind.
  EXPECT_EQ(desk.eventCount(), events);
  // The owner not on this machine at all.
  desk.badge("U-ELSEWHERE", "B-5", "far-badge");
  // A known badge whose owner has no record here gets the same words as one whose owner has left.
  EXPECT_EQ(refused([&] { desk.service.scan("far-badge", std::nullopt); }), r3);
  // After the refusals Ada's new badge still works, and the spaces and capitals don't matter
  // because both sides go through the same hash.
  EXPECT_EQ(desk.service.scan(" ADA-NEW ", std::nullopt).staffName, "Ada Eze");
}

TEST(WorkforceScanTest, RepeatsWithinAMinuteAndTheDayTurnsAt2300Utc) {
  WorkforceDesk desk;
  // The clock at the scan and the result expected from it. For a repeat, scanTime is the time of
  // the scan already kept and not that of the clock.
  struct Step {
    std::string at;
    bool firstToday;
    std::string scanTime;
    bool duplicate;
  };
  // A scan is a repeat when it comes less than 60 seconds after the latest one kept: 07:00:59.999
  // repeats 07:00:00, and 07:01:00 does not. A clock put back to 22:00 is before the latest scan,
  // 23:01, and counts as a repeat too. The day is that of UTC+1, so 22:59:59 is still 23:59:59 on
  // the 4th, while 23:01 is 00:01 on the 5th and a first scan again.
  const std::vector<std::tuple<std::string, Step>> steps = {
      {"first of the day", {"2026-03-04T07:00:00.250Z", true, "2026-03-04T07:00:00.250Z", false}},
      {"59 seconds on: the first again", {"2026-03-04T07:00:59.999Z", false, "2026-03-04T07:00:00.000Z", true}},
      {"60 seconds on", {"2026-03-04T07:01:00.000Z", false, "2026-03-04T07:01:00.000Z", false}},
      {"the last minute of the day", {"2026-03-04T22:59:59.000Z", false, "2026-03-04T22:59:59.000Z", false}},
      {"after 23:00 UTC: the next day's first", {"2026-03-04T23:01:00.000Z", true, "2026-03-04T23:01:00.000Z", false}},
      {"the clock put back: a repeat of the later scan", {"2026-03-04T22:00:00.000Z", false, "2026-03-04T23:01:00.000Z", true}},
      {"still within a minute after it", {"2026-03-04T23:01:59.000Z", false, "2026-03-04T23:01:00.000Z", true}},
      {"a minute after it", {"2026-03-04T23:02:00.000Z", false, "2026-03-04T23:02:00.000Z", false}},
  };
  for (const auto& [label, s] : steps) {
    desk.at(s.at);
    const ScanResult r = desk.service.scan(kAdaCode, std::nullopt);
    EXPECT_EQ(r, (ScanResult{"Ada Eze", s.firstToday, parseTime(s.scanTime), s.duplicate})) << label;
  }
  // Eight steps, three of them repeats that write nothing, leave five scans.
  EXPECT_EQ(desk.scanCount(), 5);
  EXPECT_EQ(desk.service.localDay(parseTime("2026-03-04T23:00:00.000Z")), "2026-03-05");
  EXPECT_EQ(desk.service.localDay(parseTime("2026-03-04T22:59:59.999Z")), "2026-03-04");
  // Written times are cut to the second and not rounded. That is why the first scan returns
  // 07:00:00.250 while its repeat, read back, gives 07:00:00.000.
  EXPECT_EQ(WorkforceService::iso(parseTime("2026-03-04T07:00:00.999Z")), "2026-03-04T07:00:00.000Z");
}

TEST(WorkforceScanTest, APhotoIsStoredAndNamedByTheEvent) {
  WorkforceDesk desk;
  const Bytes jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 1, 2, 3};
  desk.service.scan(kAdaCode, std::span<const std::uint8_t>(jpeg));
  std::vector<EventEnvelope> scans = desk.m.store->pendingOutbox();
  ASSERT_EQ(scans.back().eventType(), "attendance.scanned");
  const EventEnvelope e = scans.back();
  const std::string sha = sha256Hex(std::span<const std::uint8_t>(jpeg));
  EXPECT_EQ(e.blobRefs(), std::vector<std::string>{sha});
  EXPECT_EQ(e.aggregateType(), "attendance");
  EXPECT_EQ(e.aggregateId(), e.payload()["scan_id"]);
  // The badge's owner is the actor of the event, under the role "Staff".
  EXPECT_EQ(e.actorUserId(), kNurse.userId);
  EXPECT_EQ(e.actorRole(), "Staff");
  // The whole payload is compared, so an added field fails too. The code appears only as its hash.
  EXPECT_EQ(e.payload(), (Json{{"scan_id", e.aggregateId()},
                               {"user_id", kNurse.userId},
                               {"code_sha256", WorkforceService::hashOf(kAdaCode)},
                               {"scanned_at", "2026-03-04T08:00:00.000Z"},
                               {"photo_sha256", sha},
                               {"point_device_id", "DEV-GATE"}}));
  EXPECT_EQ(desk.blobs.read(sha), jpeg);
  EXPECT_EQ(desk.blobs.meta(sha)->mediaType, "image/jpeg");
  // The search covers the entire event and not just the payload.
  EXPECT_EQ(dumpJson(e.toJson()).find(kAdaCode), std::string::npos);

  // No camera, an empty picture, or no blob store: nothing kept, nothing named.
  WorkforceDesk bare("DEV-GATE", false);
  const Bytes empty;
  const std::vector<std::tuple<std::string, WorkforceDesk*, std::optional<std::span<const std::uint8_t>>>> cases = {
      {"no photograph", &desk, std::nullopt},
      {"an empty one", &desk, std::span<const std::uint8_t>(empty)},
      {"no blob store", &bare, std::span<const std::uint8_t>(jpeg)},
  };
  // The clock moves an hour between scans, so none falls within a minute of the one before.
  std::string at = "2026-03-04T09:00:00.000Z";
  for (const auto& [label, d, photo] : cases) {
    d->at(at);
    // A repeat would write no event, and the last one in the outbox would then be an older scan,
    // so this has to hold before the event is read.
    EXPECT_FALSE(d->service.scan(kAdaCode, photo).duplicate) << label;
    const EventEnvelope last = d->m.store->pendingOutbox().back();
    EXPECT_TRUE(last.blobRefs().empty()) << label;
    EXPECT_TRUE(last.payload()["photo_sha256"].is_null()) << label;
    at = "2026-03-04T10:00:00.000Z";
  }
  // The one blob is the photograph of the first scan.
  EXPECT_EQ(desk.m.scalar("SELECT COUNT(*) FROM blobs"), 1);
  EXPECT_EQ(bare.m.scalar("SELECT COUNT(*) FROM blobs"), 0);
  // A picture over the limit is the blob store's refusal, and no scan is written.
  const Bytes huge(BlobStore::kMaxBytes + 1, 0x42);
  desk.at("2026-03-04T11:00:00.000Z");
  EXPECT_THROW(desk.service.scan(kAdaCode, std::span<const std::uint8_t>(huge)), ArgumentError);
  // The three are the scan with the photograph, the one without and the one with an empty picture.
  // The bare desk keeps its own.
  EXPECT_EQ(desk.scanCount(), 3);
}

TEST(WorkforceScanTest, TwoPointsApartBothKeepAScanWithinAMinute) {
  WorkforceDesk gate("DEV-GATE");
  WorkforceDesk ward("DEV-WARD");
  for (WorkforceDesk* d : {&gate, &ward}) d->points({"DEV-GATE", "DEV-WARD"});
  gate.at("2026-03-04T07:00:00.000Z");
  ward.at("2026-03-04T07:00:20.000Z");
  // Neither point knows of the other's scan yet, so both call theirs the first of the day, though
  // they are 20 seconds apart.
  EXPECT_EQ(gate.service.scan(kAdaCode, std::nullopt).firstToday, true);
  EXPECT_EQ(ward.service.scan(kAdaCode, std::nullopt).firstToday, true);
  // Both outboxes are read before either side receives, so each list holds only what its own point
  // had written.
  const std::vector<EventEnvelope> fromGate = gate.m.store->pendingOutbox();
  const std::vector<EventEnvelope> fromWard = ward.m.store->pendingOutbox();
  EXPECT_TRUE(gate.m.receive(fromWard).refusals.empty());
  EXPECT_TRUE(ward.m.receive(fromGate).refusals.empty());
  const std::vector<std::string> table = {"attendance_scans"};
  // The minute is judged when a badge is scanned and not when events are folded, so both scans
  // stay, and both points end with the same rows.
  EXPECT_EQ(gate.scanCount(), 2);
  EXPECT_EQ(gate.m.dump(table), ward.m.dump(table));
  // Once both are here the next within a minute of the later is a repeat.
  gate.at("2026-03-04T07:01:10.000Z");
  // 07:01:10 is 70 seconds after the gate's own scan but 50 after the ward's at 07:00:20. It is a
  // repeat only because the received scan counts as well, and the ward's time is the one returned.
  const ScanResult r = gate.service.scan(kAdaCode, std::nullopt);
  EXPECT_TRUE(r.duplicate);
  EXPECT_EQ(r.scanTime, parseTime("2026-03-04T07:00:20.000Z"));
}

}  // namespace
}  // namespace morvanta
