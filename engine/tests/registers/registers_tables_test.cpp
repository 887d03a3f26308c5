// The six register tables: text columns without defaults or checks, nullable
// exactly where a register may leave a value out, and an upgrade from the
// release before them.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "core/errors.h"
#include "core/json.h"
#include "db/engine_database.h"
#include "engine_fixture.h"
#include "registers/registers_rows.h"
#include "registers_kit.h"
#include "temp_dir.h"

namespace morvanta {
namespace {

using test::kRegisterTables;
// Returns a set, so callers compare names without regard to the order SQLite lists them, and no
// match gives an empty set. The pattern follows LIKE rules: "_" stands for any one character, so
// "birth_%" is slightly wider than it looks.
std::set<std::string> namesIn(Database& db, const std::string& type, const std::string& like) {
  Statement s = db.prepareOnce("SELECT name FROM sqlite_master WHERE type = ? AND name LIKE ?");
  s.bindAll(type, like);
  std::set<std::string> out;
  while (s.step()) out.insert(s.text(0));
  return out;
}

TEST(RegisterTablesTest, SixTablesOfTextNullableWhereListedWithTheirKeysAndIndexes) {
  // Collected in the schema's own order, so the comparison below checks the relative order of the
  // six as well as their presence. Other tables may stand between them.
  std::vector<std::string> declared;
  for (const TableDef* t : Schema::engine().tables()) {
    if (std::find(kRegisterTables.begin(), kRegisterTables.end(), t->name) != kRegisterTables.end()) {
      declared.push_back(t->name);
    }
  }
  EXPECT_EQ(declared, kRegisterTables);
  // Each table: its key, then its columns in order, a nullable one marked "?".
  const std::vector<std::pair<std::string, std::string>> shapes = {
      {"birth_notifications",
       "notification_id: notification_id delivery_id baby_patient_id child_names? father_name? father_occupation? "
       "informant_name informant_relationship informant_phone? notified_by notified_at"},
      {"birth_certificates",
       "event_id: event_id notification_id baby_patient_id certificate_number issued_on recorded_by recorded_at"},
      {"death_certificates",
       "certificate_id: certificate_id patient_id died_at place admission_id? causes manner pregnancy mccd_number? "
       "certified_by certified_at"},
      {"idsr_cases",
       "case_id: case_id patient_id condition_code icd10_code source_event_id? onset_on? notified_to method "
       "notified_at note? notified_by"},
      {"idsr_set_asides",
       "set_aside_id: set_aside_id patient_id condition_code icd10_code source_event_id? reason note? set_aside_by "
       "set_aside_at"},
      {"report_submissions",
       "submission_id: submission_id report period submitted_on reference? submitted_by recorded_at"},
  };
  // One string carries the key, the column names, their order and which may be null. A nullable
  // child_names adds " child_names?" and a required delivery_id adds " delivery_id", so a change
  // to any of these shows up as a single readable difference.
  for (const auto& [name, shape] : shapes) {
    const TableDef* t = Schema::engine().table(name);
    ASSERT_NE(t, nullptr) << name;
    // Asserted rather than expected because front() below needs at least one key column.
    ASSERT_EQ(t->primaryKey.size(), 1u) << name;
    std::string seen = t->primaryKey.front() + ":";
    for (const ColumnDef& c : t->columns) {
      seen += " " + c.name + (c.notNull ? "" : "?");
      EXPECT_EQ(c.type, "TEXT") << name << "." << c.name;
      EXPECT_FALSE(c.defaultSql || c.check) << name << "." << c.name;
    }
    EXPECT_EQ(seen, shape);
  }
  const auto step = std::find_if(Schema::upgradeSteps().begin(), Schema::upgradeSteps().end(),
                                 [](const UpgradeStep& s) { return s.version == 17; });
  ASSERT_NE(step, Schema::upgradeSteps().end());
  // The six must close the step's table list, in this order. Tables the step lists before them are
  // not looked at, but a table appended after them breaks this line.
  EXPECT_EQ(std::vector<std::string>(step->tables.end() - 6, step->tables.end()), kRegisterTables);

  test::EngineFixture f;
  std::set<std::string> indexes;
  for (const std::string& table : kRegisterTables) {
    // SQLite keeps a null sql for the indexes it makes itself for primary keys and unique
    // constraints, so the filter leaves just the ones created by a statement.
    Statement s = f.db->prepareOnce(
        "SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = ? AND sql IS NOT NULL");
    s.bind(1, table);
    while (s.step()) indexes.insert(s.text(0));
  }
  // The union over all six tables: birth_certificates and report_submissions have no index of
  // their own.
  EXPECT_EQ(indexes, (std::set<std::string>{"ix_birth_notifications_baby", "ix_death_certificates_patient",
                                            "ix_idsr_cases_patient", "ix_idsr_set_asides_patient"}));
}

TEST(RegisterTablesTest, AnInsertRefusesAMissingRequiredColumnBeforeAnySqlAndLeavesOutTheNullableOnes) {
  test::EngineFixture f;
  BirthNotificationsCompanion c;
  // Everything required is set except informantRelationship. The nullable columns are left unset
  // too, and the refusal must not name them.
  c.set(&BirthNotification::notificationId, "BN-1")
      .set(&BirthNotification::deliveryId, "DL-1")
      .set(&BirthNotification::babyPatientId, "P-BABY")
      .set(&BirthNotification::informantName, "Ngozi Eze")
      .set(&BirthNotification::notifiedBy, "U-MID")
      .set(&BirthNotification::notifiedAt, "2026-03-04T09:00:00.000Z");
  try {
    c.insert(*f.db);
    ADD_FAILURE() << "inserted without informant_relationship";
  } catch (const ArgumentError& e) {
    // The message joins the table's SQL name with the field's lowerCamelCase name, not the
    // column's.
    EXPECT_STREQ(e.what(), "birth_notifications: missing informantRelationship");
  }
  EXPECT_EQ(f.scalar("SELECT COUNT(*) FROM birth_notifications"), 0);

  // The refused insert leaves the companion usable: the values set earlier are still there, so
  // adding the one missing field is enough.
  c.set(&BirthNotification::informantRelationship, "mother");
  c.insert(*f.db);
  const auto row = rows::find<BirthNotification>(*f.db, std::string("BN-1"));
  ASSERT_TRUE(row);
  // The values stand in column order. The four nullable columns never set come back as nullopt,
  // not as empty strings.
  EXPECT_EQ(*row, (BirthNotification{"BN-1", "DL-1", "P-BABY", std::nullopt, std::nullopt, std::nullopt, "Ngozi Eze",
                                     "mother", std::nullopt, "U-MID", "2026-03-04T09:00:00.000Z"}));
}

TEST(RegisterTablesTest, RowsPrintAndCompareByTheirLowerCamelCaseFields) {
  const IdsrSetAside r{"SA-1", "P-1", "MEASLES", "B05.9", std::nullopt, "other", "Seen elsewhere", "U-DOC",
                       "2026-03-04T09:00:00.000Z"};
  // Compared as text, so field order counts too, and an absent value must be printed as null
  // rather than dropped.
  EXPECT_EQ(dumpJson(rows::toJson(r)),
            R"({"setAsideId":"SA-1","patientId":"P-1","conditionCode":"MEASLES","icd10Code":"B05.9",)"
            R"("sourceEventId":null,"reason":"other","note":"Seen elsewhere","setAsideBy":"U-DOC",)"
            R"("setAsideAt":"2026-03-04T09:00:00.000Z"})");
  EXPECT_EQ(rows::describe(ReportSubmission{"RS-1", "idsr_weekly", "2026-W41", "2026-10-12", std::nullopt, "U-REC",
                                            "2026-10-12T09:00:00.000Z"}),
            "ReportSubmission(submissionId: RS-1, report: idsr_weekly, period: 2026-W41, submittedOn: 2026-10-12, "
            "reference: null, submittedBy: U-REC, recordedAt: 2026-10-12T09:00:00.000Z)");
  // The copy differs in a nullable field alone, which shows that equality and the hash both take
  // such fields into account.
  IdsrSetAside other = r;
  other.note = std::nullopt;
  EXPECT_NE(other, r);
  EXPECT_NE(rows::hashOf(other), rows::hashOf(r));
}

// A file as a version-16 release left it: none of the later steps' tables.
TEST(RegisterTablesTest, AnUpgradeFromVersionSixteenMakesTheSixAndTheirIndexes) {
  test::TempDir dir;
  const Bytes key(32, 0x17);
  {
    // The first open builds the current schema. The block then strips it back to version 16 and
    // lets the handle go before the file is opened again with the same key.
    auto db = EngineDatabase::open(dir / "morvanta.db", key);
    // With enforcement off, the tables can be dropped in any order and the row below can name a
    // patient who does not exist.
    db->exec("PRAGMA foreign_keys = OFF");
    for (const UpgradeStep& step : Schema::upgradeSteps()) {
      // Steps up to 16 belong to the old release, so their tables stay. IF EXISTS below tolerates
      // a table that is already gone.
      if (step.version <= 16) continue;
      for (const std::string& table : step.tables) db->exec("DROP TABLE IF EXISTS " + table);
    }
    // A row in a table the old release already had, to be counted again after the upgrade.
    db->exec("INSERT INTO growth_measurements (measurement_id, patient_id, measured_at, measured_by) "
             "VALUES ('G-1', 'P-1', 'T', 'U')");
    // The stored version makes the next open treat the file as old. Without it the dropped tables
    // would not be made again.
    db->exec("PRAGMA user_version = 16");
    // Guards the setup: if the tables were still here, the checks after the upgrade would prove
    // nothing.
    ASSERT_TRUE(namesIn(*db, "table", "birth_%").empty());
  }
  auto db = EngineDatabase::open(dir / "morvanta.db", key);
  for (const std::string& table : kRegisterTables) {
    Statement count = db->prepareOnce("SELECT COUNT(*) FROM " + table);
    ASSERT_TRUE(count.step()) << table;
    EXPECT_EQ(count.int64(0), 0) << table;
  }
  EXPECT_EQ(namesIn(*db, "index", "ix_birth_notifications_%"), std::set<std::string>{"ix_birth_notifications_baby"});
  EXPECT_EQ(namesIn(*db, "index", "ix_death_certificates_%"), std::set<std::string>{"ix_death_certificates_patient"});
  EXPECT_EQ(namesIn(*db, "index", "ix_idsr_%"),
            (std::set<std::string>{"ix_idsr_cases_patient", "ix_idsr_set_asides_patient"}));
  Statement version = db->prepareOnce("PRAGMA user_version");
  version.step();
  // The upgrade runs through to the current version, not just to 17, so this holds when later
  // steps are added.
  EXPECT_EQ(version.int64(0), Schema::kVersion);
  Statement kept = db->prepareOnce("SELECT COUNT(*) FROM growth_measurements");
  kept.step();
  EXPECT_EQ(kept.int64(0), 1);
}

}  // namespace
}  // namespace morvanta
