/*
 * Checks the maternity tables at three levels: the declarations in Schema, the database SQLite
 * builds from them, and the row types that read it back. kRequired joins the first two tests: one
 * compares its column names with the declared NOT NULL columns, the other turns its values into
 * inserts through insertOf. The last test takes a new file back to version 14, opens it again and
 * uses schemaOf to compare it with a fresh one. Each test makes its own fixture or directory, so
 * no rows pass between them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "core/errors.h"
#include "db/engine_database.h"
#include "engine_fixture.h"
#include "maternity/maternity_rows.h"
#include "maternity_kit.h"
#include "temp_dir.h"

namespace morvanta {
namespace {

using test::kMaternityTables;

// old.db is created and later opened again with this one key, so both opens must go on sharing it.
const Bytes kKey(32, 0x15);

// The columns each insert must give, and a value for each.
const std::map<std::string, std::vector<std::pair<std::string, std::string>>> kRequired = {
    {"pregnancies", {{"pregnancy_id", "'PG-9'"}, {"booked_at", "''"}, {"status", "'open'"}}},
    {"antenatal_contacts",
     {{"contact_id", "'AC-9'"},
      {"pregnancy_id", "'PG-9'"},
      {"patient_id", "'P-9'"},
      {"gestation_weeks", "20"},
      {"recorded_by", "'U'"},
      {"recorded_at", "'T'"}}},
    {"partograph_entries",
     {{"entry_id", "'PE-9'"}, {"pregnancy_id", "'PG-9'"}, {"patient_id", "'P-9'"}, {"at", "'T'"},
      {"recorded_by", "'U'"}}},
    {"deliveries",
     {{"delivery_id", "'D-9'"},
      {"pregnancy_id", "'PG-9'"},
      {"patient_id", "'P-9'"},
      {"delivered_at", "'T'"},
      {"mode", "'svd'"},
      {"babies", "'[]'"},
      {"blood_loss_ml", "0"},
      {"perineum", "'intact'"},
      {"attended_by", "'[]'"},
      {"recorded_by", "'U'"},
      {"event_id", "'E-9'"}}},
    {"postnatal_contacts",
     {{"contact_id", "'PN-9'"},
      {"pregnancy_id", "'PG-9'"},
      {"patient_id", "'P-9'"},
      {"days_after", "0"},
      {"recorded_by", "'U'"},
      {"recorded_at", "'T'"}}},
};

// Values go in as raw SQL text, which is why kRequired carries its own quotes: "'open'" gives a
// string and "20" a number. The list must not be empty, as SQLite does not parse an empty column
// list; the shortest one used here is pregnancies with one of its three pairs left out.
std::string insertOf(const std::string& table, const std::vector<std::pair<std::string, std::string>>& values) {
  std::string columns, given;
  for (const auto& [column, value] : values) {
    columns += (columns.empty() ? "" : ", ") + column;
    // An empty SQL string is written as two quotes, so given is no longer empty after it and the
    // next value still gets its comma.
    given += (given.empty() ? "" : ", ") + value;
  }
  return "INSERT INTO " + table + " (" + columns + ") VALUES (" + given + ")";
}

// The name filter leaves out the sqlite_autoindex_ entries that SQLite makes for its own keys, and
// the table filter leaves out the indexes of other tables. Sorting by name lets the caller compare
// with a fixed list.
std::vector<std::string> indexesOf(Database& db) {
  Statement s = db.prepareOnce(
      "SELECT name FROM sqlite_master WHERE type = 'index' AND name LIKE 'ix_%' AND tbl_name IN ('pregnancies', "
      "'antenatal_contacts', 'partograph_entries', 'deliveries', 'postnatal_contacts') ORDER BY name");
  std::vector<std::string> out;
  while (s.step()) out.push_back(s.text(0));
  return out;
}

TEST(MaternityTablesTest, DeclaredAtTheirPlacesWithTheirIndexesAndChecks) {
  std::vector<std::string> declared;
  // Names are gathered in the order of Schema, not of kMaternityTables, so the comparison below
  // checks their relative order as well as their presence. Other tables may stand between them.
  for (const TableDef* t : Schema::engine().tables()) {
    if (std::find(kMaternityTables.begin(), kMaternityTables.end(), t->name) != kMaternityTables.end()) {
      declared.push_back(t->name);
    }
  }
  EXPECT_EQ(declared, kMaternityTables);
  // The Part's columns, and ours after them.
  const std::map<std::string, std::size_t> widths = {{"pregnancies", 29}, {"antenatal_contacts", 21},
                                                     {"partograph_entries", 22}, {"deliveries", 16},
                                                     {"postnatal_contacts", 19}};
  for (const auto& [table, width] : widths) EXPECT_EQ(Schema::engine().table(table)->columns.size(), width) << table;
  // back() pins the place too: a column appended after closed_event_id fails here.
  EXPECT_EQ(Schema::engine().table("pregnancies")->columns.back().definition(), "\"closed_event_id\" TEXT");
  const TableDef* entries = Schema::engine().table("partograph_entries");
  // NOT NULL is needed beside the CHECK, because SQLite lets a row pass when its CHECK comes out
  // NULL, as NULL IN (0, 1) does. The oedema column below has no NOT NULL, and so can stay
  // unrecorded.
  EXPECT_EQ(entries->column("alert_crossed")->definition(),
            "\"alert_crossed\" INTEGER NOT NULL DEFAULT 0 CHECK (\"alert_crossed\" IN (0, 1))");
  EXPECT_EQ(entries->column("action_crossed")->definition(),
            "\"action_crossed\" INTEGER NOT NULL DEFAULT 0 CHECK (\"action_crossed\" IN (0, 1))");
  EXPECT_EQ(Schema::engine().table("antenatal_contacts")->column("oedema")->definition(),
            "\"oedema\" INTEGER CHECK (\"oedema\" IN (0, 1))");
  EXPECT_EQ(Schema::engine().table("deliveries")->column("complications")->definition(),
            "\"complications\" TEXT NOT NULL DEFAULT '[]'");

  // Exactly the Part's required columns: NOT NULL without a default.
  for (const auto& [table, values] : kRequired) {
    // Comparing sets catches both directions: a required column missing from kRequired, and a
    // listed one that is nullable or has a default. The insert test relies on this, since it
    // leaves out just the columns listed there.
    std::set<std::string> required, listed;
    for (const ColumnDef& c : Schema::engine().table(table)->columns) {
      if (c.notNull && !c.defaultSql) required.insert(c.name);
    }
    for (const auto& [column, value] : values) listed.insert(column);
    EXPECT_EQ(required, listed) << table;
  }

  test::EngineFixture f;
  // The match is exact, so an additional ix_ index on these tables fails as surely as a missing
  // one. New names go in at their sorted place.
  EXPECT_EQ(indexesOf(*f.db), (std::vector<std::string>{"ix_antenatal_contacts", "ix_deliveries_delivered",
                                                        "ix_deliveries_pregnancy",
                                                        "ix_partograph_entries", "ix_partograph_entries_at",
                                                        "ix_postnatal_contacts", "ix_pregnancies_delivered_list",
                                                        "ix_pregnancies_open_list", "ix_pregnancies_patient",
                                                        "ix_pregnancies_status"}));
  // A pregnancy's records and a woman's pregnancies are found by their index.
  for (const char* query : {"SELECT 1 FROM antenatal_contacts WHERE pregnancy_id = 'PG-1' ORDER BY recorded_at",
                            "SELECT 1 FROM postnatal_contacts WHERE pregnancy_id = 'PG-1' ORDER BY recorded_at",
                            "SELECT 1 FROM partograph_entries WHERE pregnancy_id = 'PG-1' ORDER BY at",
                            "SELECT 1 FROM deliveries WHERE pregnancy_id = 'PG-1'",
                            "SELECT 1 FROM pregnancies WHERE patient_id = 'P-1' AND status = 'open'",
                            "SELECT 1 FROM pregnancies WHERE status = 'open' ORDER BY edd",
                            "SELECT pregnancy_id FROM partograph_entries WHERE at >= '2026-03-04'"}) {
    // EXPLAIN QUERY PLAN only describes the query, so the ids need not exist. Column 3 holds the
    // text of a step; a full scan would read "SCAN ..." with no ix_ name in it.
    Statement plan = f.db->prepareOnce(std::string("EXPLAIN QUERY PLAN ") + query);
    // ASSERT and not EXPECT, because the next line reads from the row this step fetched.
    ASSERT_TRUE(plan.step());
    EXPECT_NE(plan.text(3).find("INDEX ix_"), std::string::npos) << query << ": " << plan.text(3);
  }
  // A worklist comes in the order it shows from its index alone, with no
  // sort of its rows and no look-up of them in the table.
  for (const char* query : {"SELECT * FROM pregnancies INDEXED BY ix_pregnancies_delivered_list "
                            "WHERE status = 'delivered' AND next_contact_on IS NOT NULL "
                            "ORDER BY next_contact_on, pregnancy_id",
                            "SELECT * FROM pregnancies INDEXED BY ix_pregnancies_open_list "
                            "WHERE status = 'open' AND next_contact_on IS NULL ORDER BY pregnancy_id"}) {
    // INDEXED BY makes SQLite refuse to prepare the query if the named index cannot serve it. The
    // steps are joined because a sort is reported as a row of its own, "USE TEMP B-TREE FOR ORDER
    // BY".
    Statement plan = f.db->prepareOnce(std::string("EXPLAIN QUERY PLAN ") + query);
    std::string steps;
    while (plan.step()) steps += plan.text(3) + "; ";
    // SQLite says COVERING only when the index holds every column the query reads. With SELECT *
    // that is all 29, so a column added to pregnancies must be added to both of these indexes as
    // well.
    EXPECT_NE(steps.find("COVERING INDEX ix_pregnancies_"), std::string::npos) << query << ": " << steps;
    EXPECT_EQ(steps.find("TEMP B-TREE"), std::string::npos) << query << ": " << steps;
  }
  // The birth register walks the deliveries newest first with no sort of their rows.
  {
    // The index can give the order only while deliveries is the outer loop of the join, with the
    // babies looked up for each delivery. Starting from delivery_babies would call for a sort. A
    // plain index is enough here, as COVERING is not asked for.
    Statement plan = f.db->prepareOnce(
        "EXPLAIN QUERY PLAN SELECT * FROM deliveries AS d JOIN delivery_babies AS b ON b.delivery_id = d.delivery_id "
        "ORDER BY d.delivered_at DESC, d.delivery_id DESC");
    std::string steps;
    while (plan.step()) steps += plan.text(3) + "; ";
    EXPECT_NE(steps.find("INDEX ix_deliveries_delivered"), std::string::npos) << steps;
    EXPECT_EQ(steps.find("TEMP B-TREE"), std::string::npos) << steps;
  }
}

TEST(MaternityTablesTest, RequiredColumnsAreRefusedAndTheRestTakeTheirDefaults) {
  test::EngineFixture f;
  // The map runs in name order, so antenatal_contacts gets its row for PG-9 before pregnancies has
  // one. These inserts therefore count on no foreign key refusing a missing pregnancy.
  for (const auto& [table, values] : kRequired) {
    for (std::size_t left = 0; left < values.size(); ++left) {
      std::vector<std::pair<std::string, std::string>> without = values;
      // Works on a copy, so each round lacks one column only. For pregnancies, left = 1 gives an
      // insert of pregnancy_id and status, and booked_at falls to NULL.
      without.erase(without.begin() + static_cast<std::ptrdiff_t>(left));
      EXPECT_THROW(f.db->exec(insertOf(table, without)), ConstraintError) << table << " without " << values[left].first;
    }
    // The full row goes in after the refusals. Put in first, it could make them fail on a repeated
    // key instead of the missing column. It stays for the checks below.
    f.db->exec(insertOf(table, values));
  }
  // Flags hold 0 or 1; oedema may also be unrecorded.
  for (const char* refused : {
           "INSERT INTO partograph_entries (entry_id, pregnancy_id, patient_id, at, recorded_by, alert_crossed) "
           "VALUES ('PE-2', 'PG-9', 'P-9', 'T', 'U', 2)",
           "INSERT INTO partograph_entries (entry_id, pregnancy_id, patient_id, at, recorded_by, action_crossed) "
           "VALUES ('PE-2', 'PG-9', 'P-9', 'T', 'U', -1)",
           "INSERT INTO partograph_entries (entry_id, pregnancy_id, patient_id, at, recorded_by, alert_crossed) "
           "VALUES ('PE-2', 'PG-9', 'P-9', 'T', 'U', NULL)",
           "UPDATE antenatal_contacts SET oedema = 2",
           "UPDATE antenatal_contacts SET oedema = 'yes'",
       }) {
    // The inserts use the new key PE-2, so the flag is what gets refused and not a repeat of PE-9.
    // The updates need the row AC-9 to be there, since SQLite tests a CHECK per changed row and an
    // update of nothing would pass. 'yes' stays text in an INTEGER column and so fails the CHECK.
    EXPECT_THROW(f.db->exec(refused), ConstraintError) << refused;
  }
  // NULL must come last: it leaves AC-9 as it was inserted, which the comparison with contact
  // below expects.
  for (const char* kept : {"UPDATE antenatal_contacts SET oedema = 0", "UPDATE antenatal_contacts SET oedema = 1",
                           "UPDATE antenatal_contacts SET oedema = NULL"}) {
    EXPECT_NO_THROW(f.db->exec(kept)) << kept;
  }

  // Reads the first row of the table that Row describes, so it expects a single row in each. Row
  // appears in no argument, hence the one.operator()<Pregnancy>() calls. EXPECT is used because
  // ASSERT cannot leave a function that returns a value.
  const auto one = [&]<typename Row>() {
    Statement s = f.db->prepareOnce(Row::table().select());
    EXPECT_TRUE(s.step()) << Row::table().name();
    return Row::table().read(s);
  };
  // Only the key is set, so equality shows that the initial values of the struct agree with the
  // column defaults and with the '' and 'open' that were inserted.
  Pregnancy bare;
  bare.pregnancyId = "PG-9";
  EXPECT_EQ(one.operator()<Pregnancy>(), bare);
  EXPECT_TRUE(bare.placeholder());
  EXPECT_EQ(bare.edd, "");
  EXPECT_EQ(bare.status, "open");

  AntenatalContact contact;
  contact.contactId = "AC-9";
  contact.pregnancyId = "PG-9";
  contact.patientId = "P-9";
  contact.gestationWeeks = 20;
  contact.recordedBy = "U";
  contact.recordedAt = "T";
  EXPECT_EQ(one.operator()<AntenatalContact>(), contact);

  PartographEntry entry;
  entry.entryId = "PE-9";
  entry.pregnancyId = "PG-9";
  entry.patientId = "P-9";
  entry.at = "T";
  entry.recordedBy = "U";
  EXPECT_EQ(one.operator()<PartographEntry>(), entry);

  // The values are given by position, so a member added in the middle shifts those after it. The
  // last "[]" is the column default of complications, which the insert left out.
  const Delivery delivery{"D-9", "PG-9",   "P-9",        std::nullopt, "T", "svd",        "[]", std::nullopt, 0,
                          "intact", "[]", std::nullopt, std::nullopt, "[]", "U", "E-9"};
  EXPECT_EQ(one.operator()<Delivery>(), delivery);

  // days_after was inserted as 0 and is not set here, so the match also rests on the member
  // starting at 0.
  PostnatalContact postnatal;
  postnatal.contactId = "PN-9";
  postnatal.pregnancyId = "PG-9";
  postnatal.patientId = "P-9";
  postnatal.recordedBy = "U";
  postnatal.recordedAt = "T";
  EXPECT_EQ(one.operator()<PostnatalContact>(), postnatal);
}

// Every object of the file: what a fresh database and an upgraded one must share.
std::set<std::string> schemaOf(Database& db) {
  // Entries without sql are the indexes SQLite makes itself. The sql text is part of the string,
  // so a changed column or CHECK shows up and not only a missing name.
  Statement s = db.prepareOnce("SELECT type || ' ' || name || ': ' || sql FROM sqlite_master WHERE sql IS NOT NULL");
  // A set, because the upgrade creates the dropped tables again in an order that may differ from a
  // new file's.
  std::set<std::string> out;
  while (s.step()) out.insert(s.text(0));
  return out;
}

// A file that a version-14 release left: the tables of the later steps are
// not there yet, the ward's are. The upgrade makes it what a new file is.
TEST(MaternityTablesTest, AVersionFourteenFileIsUpgradedToWhatANewOneIs) {
  test::TempDir dir;
  std::set<std::string> fresh;
  {
    auto db = EngineDatabase::open(dir / "fresh.db", kKey);
    fresh = schemaOf(*db);
  }
  {
    // The inner scope closes this database before the file is opened again below.
    auto db = EngineDatabase::open(dir / "old.db", kKey);
    // With foreign keys on, DROP TABLE first deletes the rows and can fail on references from
    // other tables. The setting belongs to this connection and is not stored in the file.
    db->exec("PRAGMA foreign_keys = OFF");
    for (const UpgradeStep& step : Schema::upgradeSteps()) {
      // Keeps the tables of steps up to 14 and drops those of 15 and later; SQLite drops their
      // indexes with them. IF EXISTS allows for a table that more than one step names.
      if (step.version <= 14) continue;
      for (const std::string& table : step.tables) db->exec("DROP TABLE IF EXISTS " + table);
    }
    // A row from before the upgrade, counted at the end to show that the upgrade keeps existing
    // data.
    db->exec("INSERT INTO admissions (admission_id, admitted_at, status) VALUES ('A-1', 'T', 'open')");
    // The file was created at the current version, so the number has to be set back for the next
    // open to find a version 14 file.
    db->exec("PRAGMA user_version = 14");
    Statement gone = db->prepareOnce("SELECT COUNT(*) FROM sqlite_master WHERE name = 'pregnancies'");
    gone.step();
    // Stops here if the table is still there, since the comparison after the upgrade would then
    // prove nothing.
    ASSERT_EQ(gone.int64(0), 0);
  }
  auto db = EngineDatabase::open(dir / "old.db", kKey);
  EXPECT_EQ(schemaOf(*db), fresh);
  Statement version = db->prepareOnce("PRAGMA user_version");
  version.step();
  EXPECT_EQ(version.int64(0), Schema::kVersion);
  Statement kept = db->prepareOnce("SELECT COUNT(*) FROM admissions");
  kept.step();
  EXPECT_EQ(kept.int64(0), 1);
}

}  // namespace
}  // namespace morvanta
