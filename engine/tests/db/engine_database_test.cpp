/*
 * Tests the opening of an encrypted engine database: making a new file, lifting old files step by
 * step to version 41, and adding declared columns and indexes that a file lacks. The helpers read
 * names, columns and version from SQLite itself, so a test judges the file and not what the schema
 * code says of it. makeOldFile writes a file in an earlier state, which the next
 * EngineDatabase::open has to bring up to date. One test follows events through the store and a
 * projector into a table that arrives with a later schema. The last ones cover settings, wrong
 * keys, nested transactions, shared statements and constraint errors.
 */
#include "db/engine_database.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "core/errors.h"
#include "engine_fixture.h"
#include "events/engine_opening.h"
#include "temp_dir.h"

namespace morvanta {
namespace {

// Files written by makeOldFile and those opened by EngineDatabase must use the same key, or the
// second could not read what the first wrote.
const Bytes kKey(32, 0x5A);

std::set<std::string> namesOf(Database& db, const char* type) {
  std::set<std::string> out;
  // SQLite's own tables, and the automatic indexes it makes for PRIMARY KEY and UNIQUE, have names
  // starting with sqlite_ and would spoil a comparison with the declared sets. The type is pasted
  // into the text, so pass nothing but a literal.
  Statement s = db.prepareOnce(std::string("SELECT name FROM sqlite_master WHERE type = '") + type +
                               "' AND name NOT LIKE 'sqlite_%'");
  while (s.step()) out.insert(s.text(0));
  return out;
}

std::set<std::string> columnsOf(Database& db, const std::string& table) {
  std::set<std::string> out;
  // Column 1 of each row is the column's name. A table that does not exist gives no rows and so an
  // empty set, not an error.
  Statement s = db.prepareOnce("PRAGMA table_info(" + table + ")");
  while (s.step()) out.insert(s.text(1));
  return out;
}

std::int64_t userVersion(Database& db) {
  // The number is kept in the header of the file and is 0 until something sets it.
  Statement s = db.prepareOnce("PRAGMA user_version");
  s.step();
  return s.int64(0);
}

// Writes a file as an older release would have left it.
void makeOldFile(const std::filesystem::path& path, int version, const std::vector<std::string>& statements) {
  // Goes through the plain Database, because EngineDatabase::open would upgrade the file at once.
  // The handle closes when the function returns, leaving the file for the test to open.
  auto db = Database::open(path, kKey);
  for (const auto& sql : statements) db->exec(sql);
  db->exec("PRAGMA user_version = " + std::to_string(version));
}

// file is built from dir, so dir must be declared first.
struct EngineDatabaseTest : ::testing::Test {
  test::TempDir dir;
  std::filesystem::path file = dir / "morvanta.db";
};

TEST_F(EngineDatabaseTest, NewFileHasEveryDeclaredTableAndIndexAtVersion41) {
  auto db = EngineDatabase::open(file, kKey);
  // The expected names come from the declarations, so a new table or index needs no change to
  // these sets, though the counts in the next test do.
  std::set<std::string> expectedTables, expectedIndexes;
  for (const TableDef* t : Schema::engine().tables()) expectedTables.insert(t->name);
  for (const IndexDef* ix : Schema::engine().indexes()) expectedIndexes.insert(ix->name);
  EXPECT_EQ(namesOf(*db, "table"), expectedTables);
  EXPECT_EQ(namesOf(*db, "index"), expectedIndexes);
  // Names one index outright, since two empty sets would agree as well.
  EXPECT_TRUE(expectedIndexes.contains("ix_events_server_time"));
  EXPECT_EQ(userVersion(*db), 41);
  // Nothing left to add means that creating a table and reconciling it agree on its columns.
  EXPECT_TRUE(db->reconcileColumns().empty());

  // WAL mode is stored in the file, but foreign key checks are a setting of the connection and are
  // usually off by default, so each opening has to switch them on.
  Statement wal = db->prepareOnce("PRAGMA journal_mode");
  wal.step();
  EXPECT_EQ(wal.text(0), "wal");
  Statement fk = db->prepareOnce("PRAGMA foreign_keys");
  fk.step();
  EXPECT_EQ(fk.int64(0), 1);
}

TEST_F(EngineDatabaseTest, SchemaDeclarationsAgreeWithStepsAndIndexes) {
  // 180, the refusal log, the blob references, the patient search's two, the diagnosis codes, the babies
  // the owing charges, the charges' credits, the unsettled stays, the theatre store's lines and levels
  // the dose and growth sets, the stock's batch levels, those levels with their batches and the drugs' levels,
  // the visits' report lines
  EXPECT_EQ(Schema::tableOrder().size(), 197u);
  EXPECT_EQ(Schema::allIndexes().size(), 208u);
  // Forty steps lead from version 1 to version 41, so a new step raises both numbers.
  EXPECT_EQ(Schema::upgradeSteps().size(), 40u);
  std::set<std::string> order(Schema::tableOrder().begin(), Schema::tableOrder().end());
  // The set is as large as the list, so no table is named twice in the order.
  EXPECT_EQ(order.size(), 197u);
  for (const auto& ix : Schema::allIndexes()) {
    EXPECT_TRUE(order.contains(ix.table)) << ix.name;
    // The order may name a table that the engine schema does not declare; for such a table the
    // check of the name is all that is done.
    if (const TableDef* t = Schema::engine().table(ix.table)) {
      for (const auto& c : ix.columns) {
        // An expression names its columns inside the brackets.
        const std::size_t open = c.find('(');
        // For an expression such as "lower(a, b)" this keeps "a, b"; a plain column name is taken
        // as it is.
        std::string columns = open == std::string::npos ? c : c.substr(open + 1, c.find(')') - open - 1);
        // A column kept in descending order says so after its name.
        if (columns.ends_with(" DESC")) columns.resize(columns.size() - 5);
        // Each pass checks the name before the first comma and then cuts it off with the comma and
        // space. From "a, b" it checks "a" and leaves "b" for the check after the loop.
        for (std::size_t comma; (comma = columns.find(", ")) != std::string::npos; columns.erase(0, comma + 2)) {
          EXPECT_NE(t->column(columns.substr(0, comma)), nullptr) << ix.name << " " << c;
        }
        EXPECT_NE(t->column(columns), nullptr) << ix.name << " " << c;
      }
    }
  }
  for (const auto& step : Schema::upgradeSteps()) {
    for (const auto& add : step.columns) {
      const TableDef* t = Schema::engine().table(add.table);
      if (t == nullptr) continue;
      const ColumnDef* c = t->column(add.column);
      // ASSERT stops the test here, since the next line reads through c.
      ASSERT_NE(c, nullptr) << add.table << "." << add.column;
      // Rows already in the table need a value for the added column, so it must allow null or
      // carry a default.
      EXPECT_TRUE(!c->notNull || c->defaultSql) << add.table << "." << add.column << " must be addable";
    }
  }
}

TEST_F(EngineDatabaseTest, VersionOneFileIsUpgraded) {
  // The rows in peers and settings are there to show that the upgrade keeps existing data and
  // fills in the new columns.
  makeOldFile(file, 1,
              {"CREATE TABLE events (event_id TEXT NOT NULL PRIMARY KEY, tenant_id TEXT NOT NULL, facility_id TEXT NOT "
               "NULL, device_id TEXT NOT NULL, device_seq INTEGER NOT NULL, event_type TEXT NOT NULL, schema_version "
               "INTEGER NOT NULL, aggregate_type TEXT NOT NULL, aggregate_id TEXT NOT NULL, payload TEXT NOT NULL, "
               "blob_refs TEXT NOT NULL, causation_id TEXT, correlation_id TEXT, actor_user_id TEXT NOT NULL, "
               "actor_role TEXT NOT NULL, device_time TEXT NOT NULL, device_time_corrected TEXT NOT NULL, server_time "
               "TEXT, idempotency_key TEXT NOT NULL UNIQUE, signature TEXT NOT NULL, origin_tier TEXT NOT NULL, "
               "UNIQUE (device_id, device_seq))",
               "CREATE TABLE outbox (event_id TEXT NOT NULL PRIMARY KEY, status TEXT NOT NULL DEFAULT 'pending', "
               "created_at TEXT NOT NULL)",
               "CREATE TABLE settings (key TEXT NOT NULL PRIMARY KEY, value TEXT NOT NULL, updated_at TEXT NOT NULL)",
               "CREATE TABLE watermarks (device_id TEXT NOT NULL PRIMARY KEY, last_seq INTEGER NOT NULL, updated_at "
               "TEXT NOT NULL)",
               "CREATE TABLE number_blocks (id TEXT NOT NULL PRIMARY KEY, series TEXT NOT NULL, block_start INTEGER NOT "
               "NULL, block_end INTEGER NOT NULL, next_value INTEGER NOT NULL, issued_by TEXT NOT NULL, issued_at TEXT "
               "NOT NULL)",
               "CREATE TABLE sync_log (id TEXT NOT NULL PRIMARY KEY, tier TEXT NOT NULL, outcome TEXT NOT NULL, pushed "
               "INTEGER NOT NULL DEFAULT 0, pulled INTEGER NOT NULL DEFAULT 0, duration_ms INTEGER NOT NULL DEFAULT 0, "
               "detail TEXT, started_at TEXT NOT NULL)",
               "CREATE TABLE peers (device_id TEXT NOT NULL PRIMARY KEY, role TEXT NOT NULL, hostname TEXT, "
               "last_known_address TEXT, certificate TEXT, capability_hash TEXT, last_seen_at TEXT, verified INTEGER "
               "NOT NULL DEFAULT 0 CHECK (verified IN (0, 1)))",
               "INSERT INTO peers (device_id, role) VALUES ('ST-1', 'station')",
               "INSERT INTO settings VALUES ('facility.prefix', 'ABC', '2026-01-01T00:00:00.000Z')"});
  auto db = EngineDatabase::open(file, kKey);
  EXPECT_EQ(userVersion(*db), 41);
  for (const char* created : {"projection_cursors", "used_numbers", "number_sub_blocks", "restamps", "blobs",
                              "blob_outbox", "blob_references", "diagnosis_codes", "delivery_babies",
                              "owing_charges", "charge_credits", "unsettled_stays",
                              "theatre_store_lines", "theatre_store_levels", "immunisation_dose_sets",
                              "immunisation_growth_sets", "stock_batch_levels", "stock_level_batches",
                              "stock_drug_levels", "visit_report_lines"}) {
    EXPECT_TRUE(namesOf(*db, "table").contains(created)) << created;  // steps 2, 10, 8, 24, 4, 31, 32 to 41
  }
  // The peers of version 1 gain their status (step 2) and capabilities (step 3).
  Statement peer = db->prepareOnce("SELECT status, capabilities FROM peers WHERE device_id = 'ST-1'");
  // The row was stored without either column: status is filled from its default, while
  // capabilities stays null.
  ASSERT_TRUE(peer.step());
  EXPECT_EQ(peer.text(0), "unknown");
  EXPECT_TRUE(peer.isNull(1));
  // The SELECT was stepped once and not to its end; the reset closes its read before the schema is
  // queried again.
  peer.reset();
  EXPECT_TRUE(namesOf(*db, "index").contains("ix_outbox_status"));
  // Columns the old outbox lacked arrive through the reconciliation.
  EXPECT_EQ(columnsOf(*db, "outbox").size(), 7u);
  // The setting was written at version 1 and has come through all the steps.
  EXPECT_EQ(db->setting("facility.prefix"), "ABC");
}

// Tables of later areas, as they stood when each step was written, to drive
// the conditional column steps.
void declareStepTables(Schema& s) {
  s.declare({"settings", {textNotNull("key"), textNotNull("value"), textNotNull("updated_at")}, {"key"}, {}});
  s.declare({"patient_allergies",
             {textNotNull("patient_id"), text("allergen"), text("allergy_id"), text("source"), text("resolved_reason"),
              text("clinical_updated_at"), text("clinical_event_id")},
             {"patient_id"},
             {}});
  // source is NOT NULL with a default, so it can be added to a table that already has rows; the
  // case at version 8 stores one to prove it.
  s.declare({"vitals", {textNotNull("vital_id"), text("visit_id"), text("recorded_at"), withDefault(textNotNull("source"), "'nurse'")},
             {"vital_id"},
             {}});
  s.declare({"equipment_items",
             {textNotNull("item_id"), integer("cost_kobo"), integer("min_tenths_c"), integer("max_tenths_c")},
             {"item_id"},
             {}});
  s.declare({"temperature_readings", {textNotNull("reading_id"), text("read_at")}, {"reading_id"}, {}});
  // owed_kobo follows the same pattern, with 0 as its default.
  s.declare({"owing_charges",
             {textNotNull("charge_id"), textNotNull("patient_id"), text("tariff_schedule_id"),
              withDefault(integerNotNull("owed_kobo"), "0")},
             {"charge_id"},
             {}});
}

TEST_F(EngineDatabaseTest, ConditionalStepsByStoredVersion) {
  static const Schema schema = Schema::make(declareStepTables);
  const std::string settings = "CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT NOT NULL, updated_at TEXT NOT NULL)";
  struct Case {
    int from;
    std::vector<std::string> statements;
  };
  // Each case stores a version and the tables as they stood then. The steps must look at what is
  // there: a table may be missing, present without the new columns, or already complete.
  std::vector<Case> cases = {
      // Before step 6 and 7 the tables do not exist: they are created whole.
      {5, {settings}},
      // At 8 they exist without the step-9 columns, which the step adds.
      {8,
       {settings, "CREATE TABLE patient_allergies (patient_id TEXT NOT NULL PRIMARY KEY, allergen TEXT)",
        "CREATE TABLE vitals (vital_id TEXT NOT NULL PRIMARY KEY, visit_id TEXT, recorded_at TEXT)",
        "INSERT INTO vitals (vital_id) VALUES ('v1')"}},
      // At 26 the equipment table lacks its three step-27 columns.
      {26,
       {settings, "CREATE TABLE patient_allergies (patient_id TEXT NOT NULL PRIMARY KEY, allergen TEXT, allergy_id TEXT, source TEXT, resolved_reason TEXT, clinical_updated_at TEXT, clinical_event_id TEXT)",
        "CREATE TABLE vitals (vital_id TEXT NOT NULL PRIMARY KEY, visit_id TEXT, recorded_at TEXT, source TEXT NOT NULL DEFAULT 'nurse')",
        "CREATE TABLE equipment_items (item_id TEXT NOT NULL PRIMARY KEY)"}},
      // At 36 the owing charges lack their schedule and what each owes, until the billing rebuild weighs them again.
      {36,
       {settings, "CREATE TABLE owing_charges (charge_id TEXT NOT NULL PRIMARY KEY, patient_id TEXT NOT NULL)",
        "INSERT INTO owing_charges VALUES ('CH-1', 'P-1')"}},
  };
  for (const auto& c : cases) {
    // Each case gets a directory of its own, so no case opens the file of the one before.
    test::TempDir d;
    makeOldFile(d / "old.db", c.from, c.statements);
    auto db = EngineDatabase::open(d / "old.db", kKey, schema);
    EXPECT_EQ(userVersion(*db), 41) << c.from;
    // The sets must be equal, so a missing column fails and so does one too many, whether the
    // table was created whole or extended.
    for (const TableDef* t : schema.tables()) {
      std::set<std::string> expected;
      for (const auto& col : t->columns) expected.insert(col.name);
      EXPECT_EQ(columnsOf(*db, t->name), expected) << c.from << " " << t->name;
    }
    EXPECT_TRUE(db->reconcileColumns().empty());
    if (c.from == 8) {
      // This row was stored before the column existed, so its value can come only from the
      // declared default.
      Statement s = db->prepareOnce("SELECT source FROM vitals WHERE vital_id = 'v1'");
      ASSERT_TRUE(s.step());
      EXPECT_EQ(s.text(0), "nurse");
    }
    if (c.from == 36) {
      // The old charge gets the default of 0, not null, which the NOT NULL column could not hold.
      Statement s = db->prepareOnce("SELECT owed_kobo FROM owing_charges WHERE charge_id = 'CH-1'");
      ASSERT_TRUE(s.step());
      EXPECT_EQ(s.int64(0), 0);
    }
  }
}

TEST_F(EngineDatabaseTest, ReconcileAddsAMissingNullableColumnOnce) {
  { auto db = EngineDatabase::open(file, kKey); db->exec("ALTER TABLE outbox DROP COLUMN last_error"); }
  {
    auto db = EngineDatabase::open(file, kKey);  // the opening adds it back
    EXPECT_TRUE(columnsOf(*db, "outbox").contains("last_error"));
    // Dropped again on the open handle, so that reconcileColumns can be called directly and its
    // report checked. It names the column as table.column, and the second call finds nothing more
    // to do.
    db->exec("ALTER TABLE outbox DROP COLUMN last_error");
    EXPECT_EQ(db->reconcileColumns(), (std::vector<std::string>{"outbox.last_error"}));
    EXPECT_TRUE(db->reconcileColumns().empty());
  }
}

TEST_F(EngineDatabaseTest, AFileOfThisVersionGainsTheIndexesItLacksAtItsNextOpening) {
  // A release before the consultations' and portal's indexes left the file at this version without them.
  const std::vector<std::string> later = {"ix_tele_bookings_start", "ix_tele_links_booking",
                                          "ix_tele_attendance_booking", "ix_request_answers_request",
                                          "ix_result_shares_patient"};
  {
    // Only the indexes go; the stored version stays at 41. No upgrade step is due at the next
    // opening, so the opening itself has to notice what is missing.
    auto db = EngineDatabase::open(file, kKey);
    for (const std::string& ix : later) db->exec("DROP INDEX " + ix);
  }
  auto db = EngineDatabase::open(file, kKey);
  for (const std::string& ix : later) EXPECT_TRUE(namesOf(*db, "index").contains(ix)) << ix;
}

TEST_F(EngineDatabaseTest, AFileMadeBeforeDropsTheIndexesAWiderOneReplaced) {
  {
    // Puts the narrower indexes back by hand, as an earlier file would have them, while the
    // version already stands at 41.
    auto db = EngineDatabase::open(file, kKey);
    db->exec("CREATE INDEX ix_charges_patient ON charges (patient_id)");
    db->exec("CREATE INDEX ix_charges_visit ON charges (visit_id)");
    db->exec("CREATE INDEX ix_charges_patient_open ON charges (patient_id, status, raised_at, charge_id)");
  }
  auto db = EngineDatabase::open(file, kKey);
  const std::set<std::string> indexes = namesOf(*db, "index");
  // Goes over the whole retired list, so a name added to it later must be gone from the file too.
  for (std::string_view retired : Schema::retiredIndexes()) EXPECT_FALSE(indexes.contains(std::string(retired))) << retired;
  EXPECT_TRUE(indexes.contains("ix_charges_patient_owed"));
}

void declareStrictTable(Schema& s) {
  // origin is NOT NULL and has no default, the one kind of column that cannot be added to a table
  // with rows.
  s.declare({"settings", {textNotNull("key"), textNotNull("value"), textNotNull("updated_at"), textNotNull("origin")},
             {"key"},
             {}});
}

TEST_F(EngineDatabaseTest, ReconcileRefusesANotNullColumnWithoutDefault) {
  static const Schema schema = Schema::make(declareStrictTable);
  // SQLite refuses such a column only when the table holds rows.
  makeOldFile(file, 31, {"CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT NOT NULL, updated_at TEXT NOT NULL)",
                         "INSERT INTO settings VALUES ('k', 'v', 't')"});
  try {
    EngineDatabase::open(file, kKey, schema);
    FAIL() << "opened";
  } catch (const StateError& e) {
    std::string m = e.what();
    // rfind with position 0 tests whether the message starts with this text. What stands between
    // the brackets is not checked.
    EXPECT_EQ(m.rfind("settings.origin cannot be added to a database that already exists (", 0), 0u) << m;
    EXPECT_NE(m.find("). Give it a default or make it nullable, and add the step to the migration."), std::string::npos);
  }
}

TEST_F(EngineDatabaseTest, NewerFileKeepsItsVersion) {
  // 42 is above the 41 this code knows. The opening must neither lower the number nor create
  // tables, which the absent events table shows.
  makeOldFile(file, 42, {"CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT NOT NULL, updated_at TEXT NOT NULL)"});
  auto db = EngineDatabase::open(file, kKey);
  EXPECT_EQ(userVersion(*db), 42);
  EXPECT_FALSE(namesOf(*db, "table").contains("events"));
}

// The release a device runs today, and the next one, whose area declares a
// table (and its indexes) at a place below the version files already have.
void declareLanded(Schema& s) {
  declareEngineTables(s);
  declareSyncTables(s);
}
void declareNext(Schema& s) {
  // Builds on the landed tables, so the two schemas differ in queue_entries alone.
  declareLanded(s);
  s.declare({"queue_entries",
             {textNotNull("entry_id"), textNotNull("visit_id"), textNotNull("department_code"), textNotNull("status"),
              textNotNull("entered_at"), text("entered_event_id"), text("called_at"), text("in_room_at"),
              text("done_at"), text("ended_event_id")},
             {"entry_id"},
             {}});
}

// Folds "queue.entered" into the table the next release declares.
class QueueProjector : public Projector {
 public:
  std::string name() const override { return "queue"; }
  int version() const override { return 1; }
  bool reappliesOnTimeOfRecord() const override { return false; }
  // Empties the table, so that folding the log again starts from nothing.
  void reset(EngineDatabase& db) override { db.exec("DELETE FROM queue_entries"); }
  void apply(EngineDatabase& db, const EventEnvelope& e) override {
    // A projector is handed other events too and must pass over those it does not fold.
    if (e.eventType() != "queue.entered") return;
    const Json& p = e.payload();
    // entry_id is the primary key, so folding the same event twice replaces the row instead of
    // failing or adding a second one.
    db.prepare("INSERT OR REPLACE INTO queue_entries (entry_id, visit_id, department_code, status, entered_at) "
               "VALUES (?, ?, ?, 'waiting', ?)")
        .bindAll(e.aggregateId(), p["visit_id"].get<std::string>(), p["department_code"].get<std::string>(),
                 e.deviceTimeCorrected())
        .run();
  }
};

TEST_F(EngineDatabaseTest, ALaterReleaseGainsItsTablesInAFileAlreadyAtTheVersion) {
  static const Schema landed = Schema::make(declareLanded);
  static const Schema next = Schema::make(declareNext);
  // Another device, already on the next release, queues two visits; this one
  // stores the events before it updates.
  test::EngineFixture updated({}, "DEV-B");
  // Appends one event on the other device and returns it as stored, ready to be received here.
  auto entered = [&](const std::string& id, const std::string& visit) {
    return updated.store
        ->append({test::newEvent("queue.entered", id, {{"visit_id", visit}, {"department_code", "GOPD"}})},
                 Actor::system())
        .front();
  };
  const std::vector<EventEnvelope> before = {entered("Q-1", "V-1"), entered("Q-2", "V-2")};
  test::ManualClock clock;
  // The runner reads the time through a reference to clock, so clock must outlive each runner made
  // here.
  auto runnerOver = [&](EngineDatabase& db, std::vector<std::unique_ptr<Projector>> projectors) {
    return std::make_unique<ProjectionRunner>(db, std::move(projectors), [&] { return clock.correctedNow(); });
  };
  {
    auto db = EngineDatabase::open(file, kKey, landed);
    // With no projectors the queue events go into the log and nowhere else, like events whose area
    // this device does not have yet.
    auto runner = runnerOver(*db, {});
    EventStore store(*db, test::deviceContext("DEV-A"), clock, *runner);
    EXPECT_EQ(store.receive(before, false, "cloud").stored, 2);
    EXPECT_EQ(userVersion(*db), 41);
    EXPECT_FALSE(namesOf(*db, "table").contains("queue_entries"));
  }

  // The file is already at 41, so no numbered step applies; the new table has to come from
  // comparing the file with the declarations.
  auto db = EngineDatabase::open(file, kKey, next);
  EXPECT_EQ(userVersion(*db), 41);
  EXPECT_TRUE(namesOf(*db, "table").contains("queue_entries"));
  EXPECT_TRUE(namesOf(*db, "index").contains("ix_queue_department"));
  EXPECT_TRUE(namesOf(*db, "index").contains("ix_queue_visit"));
  std::vector<std::unique_ptr<Projector>> projectors;
  projectors.push_back(std::make_unique<QueueProjector>());
  auto runner = runnerOver(*db, std::move(projectors));
  // The log holds two events by now, so the 1 is not a count of events.
  EXPECT_EQ(runner->rebuild(), 1);  // a projector without a cursor folds the whole log
  EventStore store(*db, test::deviceContext("DEV-A"), clock, *runner);
  // From here on events are folded as they arrive: Q-3 must reach the table without another
  // rebuild.
  const ReceiveOutcome later = store.receive({entered("Q-3", "V-3")}, false, "cloud");
  EXPECT_EQ(later.stored, 1);
  EXPECT_TRUE(later.refusals.empty());
  // Joins all rows into one text in the order of entry_id, so a row that is missing, doubled or
  // wrong shows in a single comparison.
  Statement rows = db->prepareOnce(
      "SELECT group_concat(entry, ' ') FROM (SELECT entry_id || ':' || visit_id AS entry FROM queue_entries "
      "ORDER BY entry_id)");
  rows.step();
  EXPECT_EQ(rows.text(0), "Q-1:V-1 Q-2:V-2 Q-3:V-3");
}

TEST_F(EngineDatabaseTest, SettingsLastWriteWins) {
  auto db = EngineDatabase::open(file, kKey);
  EXPECT_EQ(db->setting("facility.prefix"), std::nullopt);
  db->putSetting("facility.prefix", "ABC", "2026-01-01T00:00:00.000Z");
  db->putSetting("facility.prefix", "XYZ", "2026-01-02T00:00:00.000Z");
  EXPECT_EQ(db->setting("facility.prefix"), "XYZ");
  Statement s = db->prepareOnce("SELECT COUNT(*), MAX(updated_at) FROM settings");
  s.step();
  // One row shows that the second write replaced the first and did not add to it; its time was
  // replaced along with the value.
  EXPECT_EQ(s.int64(0), 1);
  EXPECT_EQ(s.text(1), "2026-01-02T00:00:00.000Z");
}

TEST_F(EngineDatabaseTest, FileIsEncryptedAndAWrongKeyFailsCleanly) {
  { auto db = EngineDatabase::open(file, kKey); db->putSetting("k", "secret value", "t"); }
  std::ifstream in(file, std::ios::binary);
  std::string head(16, '\0');
  in.read(head.data(), 16);
  // An unencrypted SQLite file starts with these 16 bytes. The length is given because the last
  // one is a zero, at which the string would otherwise end.
  EXPECT_NE(head, std::string("SQLite format 3\0", 16));

  Bytes wrong(32, 0x5B);
  try {
    // With a wrong key the decrypted header makes no sense, and SQLite reports that as a file that
    // is not a database.
    openEngine(file, wrong, {}, [] { return Instant{}; });
    FAIL() << "opened with a wrong key";
  } catch (const DatabaseOpenFailed& e) {
    EXPECT_EQ(std::string(e.what()), "The local database could not be opened: file is not a database");
  }
  // The right key still opens it afterwards.
  OpenedEngine ok = openEngine(file, kKey, {}, [] { return Instant{}; });
  // The value is still there, so the failed attempt has not changed or replaced the file.
  EXPECT_EQ(ok.db->setting("k"), "secret value");
  EXPECT_EQ(ok.eventCount, 0);
}

TEST_F(EngineDatabaseTest, SavepointsNest) {
  auto db = EngineDatabase::open(file, kKey);
  auto put = [&](const char* k) { db->putSetting(k, "v", "t"); };
  db->transaction([&] {
    put("outer");
    // The exception is caught inside the outer transaction, which goes on; had it escaped, the
    // outer one would be rolled back too.
    EXPECT_THROW(db->transaction([&] {
      put("inner");
      throw std::runtime_error("inner fails");
    }),
                 std::runtime_error);
    EXPECT_EQ(db->setting("inner"), std::nullopt);  // rolled back to its savepoint
    put("after");
  });
  EXPECT_EQ(db->setting("outer"), "v");
  EXPECT_EQ(db->setting("after"), "v");

  // The nested transaction ends normally here, but its work is final only once the outer one
  // commits, so "nested" is lost with "all".
  EXPECT_THROW(db->transaction([&] {
    put("all");
    db->transaction([&] { put("nested"); });
    throw std::runtime_error("outer fails");
  }),
               std::runtime_error);
  EXPECT_EQ(db->setting("all"), std::nullopt);
  EXPECT_EQ(db->setting("nested"), std::nullopt);
  // A transaction left open would turn the next one into a mere savepoint, whose work is not
  // committed when it ends.
  EXPECT_FALSE(db->inTransaction());
}

TEST_F(EngineDatabaseTest, ATextPreparedWhileItsStatementIsInUseStepsOnItsOwn) {
  auto db = EngineDatabase::open(file, kKey);
  for (const char* k : {"a", "b", "c"}) db->putSetting(k, k, "t");
  // The length condition leaves out longer keys, so the results depend on the three keys put
  // above.
  const char* sql = "SELECT key FROM settings WHERE key >= ? AND length(key) = 1 ORDER BY key";
  // Prepares the same text each time and gives its handle back on return, whatever other handles
  // are in use then.
  const auto keysFrom = [&](const char* from) {
    std::string keys;
    Statement s = db->prepare(sql);
    s.bind(1, from);
    while (s.step()) keys += s.text(0);
    return keys;
  };
  // The outer handle holds the kept statement; the inner ones, of the same
  // text, neither disturb its place nor take its binding.
  for (int round = 0; round < 2; ++round) {
    // The second round starts with statements handed back by the first, so a leftover position or
    // binding would show.
    Statement outer = db->prepare(sql);
    outer.bind(1, "b");
    ASSERT_TRUE(outer.step());
    EXPECT_EQ(outer.text(0), "b");
    EXPECT_EQ(keysFrom("a"), "abc");
    EXPECT_EQ(keysFrom("c"), "c");
    // The outer handle must go on from "b" to "c", although the same text has since run twice from
    // other starting points.
    ASSERT_TRUE(outer.step());
    EXPECT_EQ(outer.text(0), "c");
    EXPECT_FALSE(outer.step());
  }
  // Given back reset and with its binding cleared: an unbound parameter is null.
  Statement again = db->prepare(sql);
  // A comparison with null is never true, so no row matches; a leftover "b" would have returned
  // one.
  EXPECT_FALSE(again.step());
  // again is still held at this point. The empty text sorts before every key, so all three are
  // listed.
  EXPECT_EQ(keysFrom(""), "abc");
}

TEST_F(EngineDatabaseTest, ConstraintViolationsAreConstraintErrors) {
  auto db = EngineDatabase::open(file, kKey);
  // status and attempt_count are left out here and must take their declared defaults, which the
  // SELECT below reads.
  db->exec("INSERT INTO outbox (event_id, created_at) VALUES ('e1', 't')");
  EXPECT_THROW(db->exec("INSERT INTO outbox (event_id, created_at) VALUES ('e1', 't')"), ConstraintError);
  // The same violation through a prepared statement must raise the same error as through exec.
  EXPECT_THROW(db->prepare("INSERT INTO outbox (event_id, created_at) VALUES (?, ?)").bindAll("e1", "t").run(),
               ConstraintError);
  Statement s = db->prepare("SELECT status, attempt_count FROM outbox WHERE event_id = ?");
  s.bind(1, "e1");
  ASSERT_TRUE(s.step());
  EXPECT_EQ(s.text(0), "pending");
  EXPECT_EQ(s.int64(1), 0);
}

}  // namespace
}  // namespace morvanta
