// The nine workforce tables: their columns, defaults, checks and keys, the
// two scan indexes, the placeholder a request's id alone makes, and an
// upgrade from the release before them.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "core/errors.h"
#include "db/engine_database.h"
#include "engine_fixture.h"
#include "temp_dir.h"
#include "workforce/workforce_rows.h"
#include "workforce_kit.h"

namespace morvanta {
namespace {

using test::kWorkforceTables;

// Renders a declared table's columns to SQL text in declaration order, so a comparison with its
// result checks the order of the columns as well as their types, defaults and checks. The table
// has to be in the schema, because the lookup's result is dereferenced at once.
std::vector<std::string> definitionsOf(const std::string& table) {
  std::vector<std::string> out;
  for (const ColumnDef& c : Schema::engine().table(table)->columns) out.push_back(c.definition());
  return out;
}

// Checks the declared schema first, then the indexes a newly opened database really holds, so a
// declaration that never reaches SQLite is noticed for the indexes too.
TEST(WorkforceTablesTest, NineTablesWithTheirDefaultsChecksKeysAndTheirIndexes) {
  std::vector<std::string> declared;
  // Walks the schema in its own order and keeps just the workforce names. The comparison after the
  // loop therefore fails on a missing table and also on one declared in another order than
  // kWorkforceTables.
  for (const TableDef* t : Schema::engine().tables()) {
    if (std::find(kWorkforceTables.begin(), kWorkforceTables.end(), t->name) != kWorkforceTables.end()) {
      declared.push_back(t->name);
    }
  }
  EXPECT_EQ(declared, kWorkforceTables);
  // The step is looked up by its version, not by its position, so steps added later don't disturb
  // the test. The ASSERT stops the test before the end iterator could be dereferenced.
  const auto step = std::find_if(Schema::upgradeSteps().begin(), Schema::upgradeSteps().end(),
                                 [](const UpgradeStep& s) { return s.version == 22; });
  ASSERT_NE(step, Schema::upgradeSteps().end());
  EXPECT_EQ(step->tables, kWorkforceTables);

  // None of the shift columns has a default, so an insert has to give all six values. The test of
  // missing fields below relies on this for "active".
  EXPECT_EQ(definitionsOf("shifts"),
            (std::vector<std::string>{"\"shift_id\" TEXT NOT NULL", "\"code\" TEXT NOT NULL", "\"name\" TEXT NOT NULL",
                                      "\"starts\" TEXT NOT NULL", "\"ends\" TEXT NOT NULL",
                                      "\"active\" INTEGER NOT NULL CHECK (\"active\" IN (0, 1))"}));
  // Each NOT NULL column except the id carries a default, and the others may be null. That is what
  // lets a row be made from leave_id alone; a new NOT NULL column without a default would break
  // it.
  EXPECT_EQ(definitionsOf("leave_requests"),
            (std::vector<std::string>{
                "\"leave_id\" TEXT NOT NULL", "\"user_id\" TEXT NOT NULL DEFAULT ''",
                "\"kind\" TEXT NOT NULL DEFAULT ''",
                "\"first_day\" TEXT NOT NULL DEFAULT ''", "\"last_day\" TEXT NOT NULL DEFAULT ''",
                "\"working_days\" INTEGER NOT NULL DEFAULT 0", "\"reason\" TEXT",
                "\"requested_at\" TEXT NOT NULL DEFAULT ''", "\"decision\" TEXT", "\"decided_by\" TEXT",
                "\"decided_at\" TEXT", "\"note\" TEXT",
                "\"withdrawn\" INTEGER NOT NULL DEFAULT 0 CHECK (\"withdrawn\" IN (0, 1))"}));
  EXPECT_EQ(definitionsOf("leave_entitlements"),
            (std::vector<std::string>{"\"role_id\" TEXT NOT NULL", "\"days\" INTEGER NOT NULL"}));
  // These two checks go by position, counted from 0: the photo is the fourth column of a scan and
  // the note the sixth of a decision. A column put in before them moves the index.
  EXPECT_EQ(definitionsOf("attendance_scans")[3], "\"photo_sha256\" TEXT");
  EXPECT_EQ(definitionsOf("leave_decisions")[5], "\"note\" TEXT");
  // All four columns are the key, so the same person may hold two shifts on one date, but not the
  // same shift twice.
  EXPECT_EQ(Schema::engine().table("roster_assignments")->primaryKey,
            (std::vector<std::string>{"week_of", "user_id", "date", "shift_code"}));
  // The other eight tables each have a key of one column. The table's name is added to the message
  // because one expectation serves them all.
  for (const auto& [table, key] : std::vector<std::pair<std::string, std::string>>{
           {"shifts", "shift_id"}, {"roster_weeks", "week_of"}, {"leave_entitlements", "role_id"},
           {"attendance_points", "device_id"}, {"staff_badges", "user_id"}, {"attendance_scans", "scan_id"},
           {"leave_requests", "leave_id"}, {"leave_decisions", "event_id"}}) {
    EXPECT_EQ(Schema::engine().table(table)->primaryKey, std::vector<std::string>{key}) << table;
  }

  test::EngineFixture f;
  // SQLite keeps a null sql for the indexes it makes itself to back a key, so the IS NOT NULL
  // leaves those made by CREATE INDEX. Ordering by name gives the list a fixed order to compare.
  Statement s = f.db->prepareOnce(
      "SELECT name || ' ' || sql FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL AND tbl_name IN "
      "('shifts', 'roster_weeks', 'roster_assignments', 'leave_entitlements', 'attendance_points', 'staff_badges', "
      "'attendance_scans', 'leave_requests', 'leave_decisions') ORDER BY name");
  std::vector<std::string> indexes;
  while (s.step()) indexes.push_back(s.text(0));
  // The text is compared whole, so the order of columns inside an index counts: user_id before
  // scanned_at serves one person's scans in time order, which the reverse would not.
  EXPECT_EQ(indexes, (std::vector<std::string>{
                         "ix_attendance_scans_time CREATE INDEX ix_attendance_scans_time ON attendance_scans "
                         "(scanned_at)",
                         "ix_attendance_scans_user CREATE INDEX ix_attendance_scans_user ON attendance_scans (user_id, "
                         "scanned_at)",
                         "ix_roster_assignments_date CREATE INDEX ix_roster_assignments_date ON roster_assignments "
                         "(date)"}));
}

// Compares the whole row with a LeaveRequest built in C++ that has just its id set. The column
// defaults in SQL and the member defaults in the struct must therefore agree; changing one alone,
// such as working_days from 0, fails here.
TEST(WorkforceTablesTest, ARequestFromItsIdAloneReadsBackWithTheDefaults) {
  test::EngineFixture f;
  LeaveRequestsCompanion().set(&LeaveRequest::leaveId, "LV-1").insert(*f.db);
  LeaveRequest expected;
  expected.leaveId = "LV-1";
  EXPECT_EQ(rows::find<LeaveRequest>(*f.db, std::string("LV-1")), expected);
}

TEST(WorkforceTablesTest, AnInsertNamesTheRequiredFieldsItLacksAndLeavesOutWhatIsAbsent) {
  test::EngineFixture f;
  // The insert is held as a function so that it runs inside the try of the loop below, not while
  // the table of cases is being built.
  struct Case {
    std::string label;
    std::function<void()> insert;
    std::string refusal;
  };
  // The lambdas hold the fixture by reference, so it has to outlive the list. The refusals name
  // the struct's members, such as pointDeviceId, and not the SQL columns.
  const std::vector<Case> cases = {
      {"a scan without its point", [&] {
         // photoSha256 is left out here as well, yet the refusal doesn't name it, because its
         // column may be null.
         AttendanceScansCompanion()
             .set(&AttendanceScan::scanId, "SC-1")
             .set(&AttendanceScan::userId, "U-1")
             .set(&AttendanceScan::scannedAt, "2026-03-04T07:55:00.000Z")
             .insert(*f.db);
       },
       "attendance_scans: missing pointDeviceId"},
      {"a decision without its decider or time", [&] {
         // Two required fields are absent, and both must be named in one message, in this order.
         // The note is absent too but is nullable, so it isn't listed.
         LeaveDecisionsCompanion()
             .set(&LeaveDecision::eventId, "EV-1")
             .set(&LeaveDecision::leaveId, "LV-1")
             .set(&LeaveDecision::decision, "approved")
             .insert(*f.db);
       },
       "leave_decisions: missing decidedBy, decidedAt"},
      {"a shift without whether it is active", [&] {
         // The column has neither a default nor room for null, so leaving out "active" is refused
         // instead of being read as false.
         ShiftsCompanion()
             .set(&Shift::shiftId, "SH-1")
             .set(&Shift::code, "M")
             .set(&Shift::name, "Morning")
             .set(&Shift::starts, "07:00")
             .set(&Shift::ends, "15:00")
             .insert(*f.db);
       },
       "shifts: missing active"},
  };
  // An insert that succeeds is reported by ADD_FAILURE and the loop goes on to the next case. An
  // exception of another type isn't caught here, and gtest fails the test with it.
  for (const Case& c : cases) {
    try {
      c.insert();
      ADD_FAILURE() << c.label << ": inserted";
    } catch (const ArgumentError& e) {
      EXPECT_EQ(e.what(), c.refusal) << c.label;
    }
  }
  // Adds up the rows of the three tables, so a single 0 shows that none of the refused inserts
  // left a row behind.
  EXPECT_EQ(f.scalar("SELECT (SELECT COUNT(*) FROM attendance_scans) + (SELECT COUNT(*) FROM leave_decisions) + "
                     "(SELECT COUNT(*) FROM shifts)"),
            0);
  // The photo left out is null; a boolean column takes 0 and 1 only.
  AttendanceScansCompanion()
      .set(&AttendanceScan::scanId, "SC-1")
      .set(&AttendanceScan::userId, "U-1")
      .set(&AttendanceScan::scannedAt, "2026-03-04T07:55:00.000Z")
      .set(&AttendanceScan::pointDeviceId, "DEV-GATE")
      .insert(*f.db);
  EXPECT_EQ(rows::find<AttendanceScan>(*f.db, std::string("SC-1"))->photoSha256, std::nullopt);
  // The values are given by position, in the column order checked in the first test. The last one,
  // 2, is what the CHECK on "active" refuses.
  EXPECT_THROW(f.db->exec("INSERT INTO shifts VALUES ('SH-2', 'N', 'Night', '19:00', '07:00', 2)"), ConstraintError);
  // The columns not named here fall back to their defaults, which leaves the -1 as the value that
  // breaks a rule.
  EXPECT_THROW(f.db->exec("INSERT INTO leave_requests (leave_id, withdrawn) VALUES ('LV-2', -1)"), ConstraintError);
}

// Shows what an upsert does with each kind of key: where the key is the whole row a repeat changes
// nothing, and where it is the person alone the later row takes the earlier one's place.
TEST(WorkforceTablesTest, AnAssignmentIsItsFourValuesAndABadgeOnePerPerson) {
  test::EngineFixture f;
  // The third upsert repeats the first one's four values and so meets its key. M, N, M leaves two
  // rows, not three.
  for (const char* shift : {"M", "N", "M"}) {
    rows::upsert(*f.db, RosterAssignment{"2026-W10", "U-1", "2026-03-02", shift});
  }
  EXPECT_EQ(f.scalar("SELECT COUNT(*) FROM roster_assignments"), 2);
  rows::upsert(*f.db, StaffBadge{"U-1", "BD-1", "aa", "2026-03-01T08:00:00.000Z"});
  // Same user_id as the badge before it but another badge id, so the row is replaced: the count
  // stays 1 and BD-2 is what reads back.
  rows::upsert(*f.db, StaffBadge{"U-1", "BD-2", "bb", "2026-03-02T08:00:00.000Z"});
  EXPECT_EQ(f.scalar("SELECT COUNT(*) FROM staff_badges"), 1);
  EXPECT_EQ(rows::find<StaffBadge>(*f.db, std::string("U-1"))->badgeId, "BD-2");
}

// A file as a version-21 release left it: none of the later steps' tables.
TEST(WorkforceTablesTest, AnUpgradeFromVersionTwentyOneMakesTheNine) {
  // Declared before the databases, so it is destroyed after them and the directory outlasts the
  // open connection.
  test::TempDir dir;
  const Bytes key(32, 0x22);
  {
    // This first open makes a file with the current schema, which is then cut back to an older
    // state. The inner scope ends the connection before the same file is opened again with the
    // same key.
    auto db = EngineDatabase::open(dir / "morvanta.db", key);
    // With foreign keys on, SQLite deletes a table's rows before dropping it and can refuse when
    // others refer to them. Turning them off lets the tables go in whatever order the steps list
    // them.
    db->exec("PRAGMA foreign_keys = OFF");
    for (const UpgradeStep& step : Schema::upgradeSteps()) {
      // Drops what every step after 21 made, not just the workforce tables, so the later steps
      // also find the file without their tables.
      if (step.version <= 21) continue;
      for (const std::string& table : step.tables) db->exec("DROP TABLE IF EXISTS " + table);
    }
    // A row in a table the drops left alone. It is counted at the end to show that the upgrade
    // keeps existing data.
    db->exec("INSERT INTO report_submissions VALUES ('RS-1', 'idsr_weekly', '2026-W09', '2026-03-01', NULL, 'U', 'T')");
    // Written last, once the tables match it. This number is what makes the next open treat the
    // file as version 21 and run the later steps.
    db->exec("PRAGMA user_version = 21");
  }
  auto db = EngineDatabase::open(dir / "morvanta.db", key);
  // The count does two jobs: preparing it needs the table to exist, and the 0 shows it was made
  // empty.
  for (const std::string& table : kWorkforceTables) {
    Statement count = db->prepareOnce("SELECT COUNT(*) FROM " + table);
    ASSERT_TRUE(count.step()) << table;
    EXPECT_EQ(count.int64(0), 0) << table;
  }
  // Dropping a table drops its indexes with it, so finding both scan indexes again shows that the
  // upgrade creates them too, and not the tables alone.
  Statement indexes = db->prepareOnce("SELECT COUNT(*) FROM sqlite_master WHERE name LIKE 'ix_attendance_scans_%'");
  indexes.step();
  EXPECT_EQ(indexes.int64(0), 2);
  Statement version = db->prepareOnce("PRAGMA user_version");
  version.step();
  // Compared with kVersion and not 22, because the open runs every later step as well, and the
  // test then holds when a step is added.
  EXPECT_EQ(version.int64(0), Schema::kVersion);
  Statement kept = db->prepareOnce("SELECT COUNT(*) FROM report_submissions");
  kept.step();
  EXPECT_EQ(kept.int64(0), 1);
}

}  // namespace
}  // namespace morvanta
