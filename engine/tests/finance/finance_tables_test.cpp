/*
 * Checks how the six finance tables are declared, what SQLite enforces on them, and how an
 * existing database file is brought to the current shape. Declarations are compared with literal
 * names and statements, then with what a newly opened database really holds. The upgrade tests
 * make an older file by opening a current one, removing or replacing tables and closing it, and
 * then open it again, since opening is what repairs the schema.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "core/errors.h"
#include "db/engine_database.h"
#include "engine_fixture.h"
#include "finance/finance_rows.h"
#include "finance_kit.h"

namespace morvanta {
namespace {

using test::kFinanceTables;

// Serves twice: the keys are the index names a database must hold, and the values are the exact
// statements the schema must produce. A change to an index in the schema has to be made here as
// well.
const std::map<std::string, std::string> kFinanceIndexes = {
    {"ix_finance_requests_status",
     "CREATE INDEX IF NOT EXISTS ix_finance_requests_status ON finance_requests (status, raised_at)"},
    {"ix_finance_requests_raised",
     "CREATE INDEX IF NOT EXISTS ix_finance_requests_raised ON finance_requests (raised_at, request_id)"},
    {"ix_request_decisions", "CREATE INDEX IF NOT EXISTS ix_request_decisions ON request_decisions (request_id, decided_at)"},
    {"ix_request_payments", "CREATE INDEX IF NOT EXISTS ix_request_payments ON request_payments (request_id)"},
    {"ix_petty_cash_spends", "CREATE INDEX IF NOT EXISTS ix_petty_cash_spends ON petty_cash_spends (recorded_at)"},
};

// The list of finance tables comes from the test kit, so the schema and index checks below share
// one idea of which tables count.
bool isFinanceTable(const std::string& table) {
  return std::find(kFinanceTables.begin(), kFinanceTables.end(), table) != kFinanceTables.end();
}

// The indexes a file holds on the six tables, by name.
std::set<std::string> financeIndexes(Database& db) {
  // SQLite keeps no statement for the indexes it makes itself for keys, so asking for a non-null
  // sql leaves just the declared ones.
  Statement s = db.prepareOnce("SELECT name, tbl_name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL");
  std::set<std::string> out;
  while (s.step()) {
    if (isFinanceTable(s.text(1))) out.insert(s.text(0));
  }
  return out;
}

std::set<std::string> indexNames() {
  std::set<std::string> out;
  for (const auto& [name, sql] : kFinanceIndexes) out.insert(name);
  return out;
}

std::string definitionOf(const std::string& table, const std::string& column) {
  return Schema::engine().table(table)->column(column)->definition();
}

TEST(FinanceTablesTest, DeclaredAtTheirPlacesWithTheirIndexes) {
  const auto& order = Schema::tableOrder();
  const auto first = std::find(order.begin(), order.end(), "finance_requests");
  // Has to stop the test on failure, because the next lines step back and forward from this
  // position.
  ASSERT_NE(first, order.end());
  // The six must stand together and in order, between petty_cash_settings and hmo_preauths, so a
  // table slipped in among them fails here.
  EXPECT_EQ(*(first - 1), "petty_cash_settings");
  EXPECT_EQ(std::vector<std::string>(first, first + 6), kFinanceTables);
  EXPECT_EQ(*(first + 6), "hmo_preauths");
  std::vector<std::string> declared;
  for (const TableDef* t : Schema::engine().tables()) {
    if (isFinanceTable(t->name)) {
      declared.push_back(t->name);
      EXPECT_EQ(t->primaryKey.size(), 1u) << t->name;
    }
  }
  // The schema's own table list must give the six in the same order as tableOrder does.
  EXPECT_EQ(declared, kFinanceTables);
  // NOT NULL without a default means an insert must supply the value. The attachments columns
  // differ on this point: a request may leave them out, a petty-cash spend may not.
  EXPECT_EQ(definitionOf("finance_requests", "status"), "\"status\" TEXT NOT NULL");
  EXPECT_EQ(definitionOf("finance_requests", "attachments"), "\"attachments\" TEXT NOT NULL DEFAULT '[]'");
  EXPECT_EQ(definitionOf("petty_cash_spends", "attachments"), "\"attachments\" TEXT NOT NULL");
  EXPECT_EQ(definitionOf("finance_requests", "withdrawn_event_id"), "\"withdrawn_event_id\" TEXT");

  std::map<std::string, std::string> statements;
  for (const IndexDef* index : Schema::engine().indexes()) {
    if (isFinanceTable(index->table)) statements[index->name] = index->createStatement();
  }
  EXPECT_EQ(statements, kFinanceIndexes);

  test::EngineFixture f;
  // Up to here only declarations were compared. This looks at the indexes a real database was
  // given.
  EXPECT_EQ(financeIndexes(*f.db), indexNames());
  // The projector's look-ups of a request's decisions and payments go by index.
  for (const char* lookUp : {"SELECT 1 FROM request_payments WHERE request_id = 'RQ-1' LIMIT 1",
                             "SELECT event_id FROM request_decisions WHERE request_id = 'RQ-1' "
                             "ORDER BY decided_at, event_id LIMIT 1"}) {
    Statement plan = f.db->prepareOnce(std::string("EXPLAIN QUERY PLAN ") + lookUp);
    ASSERT_TRUE(plan.step());
    // The fourth column of SQLite's query plan is its description of the step. Both expected index
    // names begin with ix_request_, and a plain scan of the table would name neither.
    EXPECT_NE(plan.text(3).find("INDEX ix_request_"), std::string::npos) << lookUp << ": " << plan.text(3);
  }
}

TEST(FinanceTablesTest, RequiredColumnsAreRefusedAndTheRestTakeTheirDefaults) {
  test::EngineFixture f;
  // Each statement breaks a NOT NULL rule. The payment lacks its method, the spend its attachments
  // and the retirement its variance. The third one passes NULL for title outright, and a column's
  // default does not step in for a NULL that was given.
  for (const char* refused : {
           "INSERT INTO finance_requests (request_id, raised_at) VALUES ('RQ-9', '')",
           "INSERT INTO finance_requests (request_id, status) VALUES ('RQ-9', 'waiting')",
           "INSERT INTO finance_requests (request_id, raised_at, status, title) VALUES ('RQ-9', '', 'waiting', NULL)",
           "INSERT INTO request_decisions (event_id, request_id, decision, decided_by, decided_at, origin) "
           "VALUES ('E-9', 'RQ-1', 'approved', 'U', 'T', 'station')",
           "INSERT INTO request_payments (event_id, request_id, kind, amount_kobo, paid_by, paid_at) "
           "VALUES ('E-9', 'RQ-1', 'expense', 1, 'U', 'T')",
           "INSERT INTO petty_cash_issues (issue_id, custodian_user_id, amount_kobo, issued_by, issued_at) "
           "VALUES ('FL-9', 'U', 1, 'U', 'T')",
           "INSERT INTO petty_cash_spends (spend_id, amount_kobo, account_code, payee, description, spent_on, "
           "recorded_by, recorded_at) VALUES ('SP-9', 1, '5590', '', '', '2026-03-04', 'U', 'T')",
           "INSERT INTO petty_cash_retirements (retirement_id, spend_ids, expected_kobo, counted_kobo, retired_by, "
           "retired_at) VALUES ('RT-9', '[]', 0, 0, 'U', 'T')",
       }) {
    EXPECT_THROW(f.db->exec(refused), ConstraintError) << refused;
  }

  // A placeholder: the id, an empty raising time and "waiting" are enough.
  f.db->exec("INSERT INTO finance_requests (request_id, raised_at, status) VALUES ('RQ-1', '', 'waiting')");
  Statement s = f.db->prepareOnce(FinanceRequest::table().select());
  ASSERT_TRUE(s.step());
  // With just the id set, the struct must equal the stored row, so its member defaults and the
  // column defaults have to be kept in step.
  FinanceRequest bare;
  bare.requestId = "RQ-1";
  EXPECT_EQ(FinanceRequest::table().read(s), bare);
  EXPECT_TRUE(bare.placeholder());
  // Names the values outright, because the comparison above would still hold if both sets of
  // defaults changed together.
  EXPECT_EQ(std::tie(bare.requestType, bare.amountKobo, bare.attachments, bare.level, bare.status),
            std::make_tuple("expense", 0, "[]", 0, "waiting"));

  // The nullable columns of the others may be left out.
  f.db->exec(
      "INSERT INTO request_payments (event_id, request_id, kind, amount_kobo, method, paid_by, paid_at) "
      "VALUES ('E-1', 'RT-REQ', 'replenishment', 400000, 'bank', 'U-CLERK', 'T');"
      "INSERT INTO petty_cash_retirements (retirement_id, spend_ids, expected_kobo, counted_kobo, variance_kobo, "
      "retired_by, retired_at) VALUES ('RT-1', '[]', 100, 100, 0, 'U-CUST', 'T')");
  // The columns left out read back as nullopt and not as empty text.
  EXPECT_EQ(test::rows<RequestPayment>(*f.db),
            (std::vector<RequestPayment>{
                {"E-1", "RT-REQ", "replenishment", 400000, std::nullopt, "bank", std::nullopt, "U-CLERK", "T"}}));
  EXPECT_EQ(test::rows<PettyCashRetirement>(*f.db),
            (std::vector<PettyCashRetirement>{{"RT-1", "[]", 100, 100, 0, std::nullopt, "U-CUST", "T"}}));
}

// Shared by the opens below, because a file made in one step is opened again in the next.
const Bytes kOldKey(32, 0x19);

// A file as version 18 left it: without the approval rules, the petty-cash
// settings and the six finance tables of version 19, holding a setting.
void makeVersion18File(const std::filesystem::path& file) {
  // Opening creates a file at the current version, and the older one is made by taking away what
  // came later.
  auto db = EngineDatabase::open(file, kOldKey);
  for (const char* table : {"approval_rules", "petty_cash_settings", "finance_requests", "request_decisions",
                            "request_payments", "petty_cash_issues", "petty_cash_spends", "petty_cash_retirements"}) {
    // Dropping a table in SQLite drops its indexes too, so the upgrade has to make both again.
    db->exec(std::string("DROP TABLE ") + table);
  }
  db->putSetting("facility.name", "Morvanta Clinic", "2026-01-01T00:00:00.000Z");
  // The stored version is what tells the next open that an upgrade is due. Without this line the
  // file would claim to be current while lacking its tables.
  db->exec("PRAGMA user_version = 18");
}

TEST(FinanceTablesTest, AnUpgradeFromVersionEighteenMakesTheSixEmptyWithTheirIndexes) {
  test::TempDir dir;
  makeVersion18File(dir / "morvanta.db");
  std::vector<std::pair<std::string, std::string>> indexesAfterUpgrade;
  // Lists the indexes of the whole database with their statements, and uses empty text for those
  // that have none, so the two listings can be compared pair by pair.
  const auto allIndexes = [](Database& db) {
    Statement s = db.prepareOnce("SELECT name, sql FROM sqlite_master WHERE type = 'index' ORDER BY name");
    std::vector<std::pair<std::string, std::string>> out;
    while (s.step()) out.emplace_back(s.text(0), s.isNull(1) ? "" : s.text(1));
    return out;
  };
  {
    // This handle lives in an inner block, so the file is closed before it is opened a second time
    // below.
    auto db = EngineDatabase::open(dir / "morvanta.db", kOldKey);
    for (const std::string& table : kFinanceTables) {
      Statement count = db->prepareOnce("SELECT COUNT(*) FROM " + table);
      ASSERT_TRUE(count.step()) << table;
      EXPECT_EQ(count.int64(0), 0) << table;
    }
    for (const char* table : {"approval_rules", "petty_cash_settings"}) {
      Statement s = db->prepareOnce(std::string("SELECT 1 FROM sqlite_master WHERE name = '") + table + "'");
      EXPECT_TRUE(s.step()) << table;
    }
    EXPECT_EQ(financeIndexes(*db), indexNames());
    // The setting was written before the upgrade, so finding it shows that existing data came
    // through.
    EXPECT_EQ(db->setting("facility.name"), "Morvanta Clinic");
    Statement version = db->prepareOnce("PRAGMA user_version");
    version.step();
    // Compared with the schema's constant and not with 19, so the test still holds when a later
    // version is added.
    EXPECT_EQ(version.int64(0), Schema::kVersion);
    indexesAfterUpgrade = allIndexes(*db);
  }
  // At the version already, the index statements change nothing.
  auto db = EngineDatabase::open(dir / "morvanta.db", kOldKey);
  // A second open must leave the same indexes with the same statements, neither adding nor
  // rewriting one.
  EXPECT_EQ(allIndexes(*db), indexesAfterUpgrade);
}

// A stored request table of an earlier shape, holding a request.
void makeFileWithRequestsLacking(const std::filesystem::path& file, const std::string& columns,
                                 const std::string& values) {
  // The version number is left as the open set it, so the missing columns have to be noticed on a
  // file that already counts as current.
  auto db = EngineDatabase::open(file, kOldKey);
  db->exec("DROP TABLE finance_requests");
  db->exec("CREATE TABLE finance_requests (" + columns + ", PRIMARY KEY (request_id))");
  // The insert names no columns, so the values must be given in the same order and number as the
  // column list.
  db->exec("INSERT INTO finance_requests VALUES (" + values + ")");
}

TEST(FinanceTablesTest, AStoredRequestTableGainsWhatItCanAndStopsTheOpenWithoutStatus) {
  {
    test::TempDir dir;
    // The older table lacks title, level, withdrawn_reason and withdrawn_event_id. Each is
    // nullable or has a default, so it can be added to a table that already holds a row.
    makeFileWithRequestsLacking(
        dir / "morvanta.db",
        "request_id TEXT NOT NULL, request_type TEXT NOT NULL DEFAULT 'expense', amount_kobo INTEGER NOT NULL "
        "DEFAULT 0, detail TEXT, account_code TEXT, payee TEXT, attachments TEXT NOT NULL DEFAULT '[]', "
        "retirement_id TEXT, level_role_id TEXT, requested_by TEXT NOT NULL DEFAULT '', raised_on_device TEXT NOT "
        "NULL DEFAULT '', raised_at TEXT NOT NULL, withdrawn_at TEXT, withdrawn_by TEXT, status TEXT NOT NULL",
        "'RQ-1', 'expense', 500, NULL, '5300', 'Vendor', '[]', NULL, NULL, 'U-CLERK', 'DEV-A', "
        "'2026-03-04T09:00:00.000Z', NULL, NULL, 'waiting'");
    auto db = EngineDatabase::open(dir / "morvanta.db", kOldKey);
    Statement s = db->prepareOnce(FinanceRequest::table().select());
    ASSERT_TRUE(s.step());
    const FinanceRequest r = FinanceRequest::table().read(s);
    // The four added columns read as empty text, 0 and two nullopts, while the stored amount of
    // 500 and the status are kept.
    EXPECT_EQ(std::tie(r.title, r.level, r.withdrawnReason, r.withdrawnEventId, r.amountKobo, r.status),
              std::make_tuple("", 0, std::optional<std::string>(), std::optional<std::string>(), 500, "waiting"));
  }
  test::TempDir dir;
  // Status is required and has no default, so there is no value to give the row already stored,
  // and the open has to stop.
  makeFileWithRequestsLacking(dir / "morvanta.db", "request_id TEXT NOT NULL, raised_at TEXT NOT NULL",
                              "'RQ-1', '2026-03-04T09:00:00.000Z'");
  try {
    EngineDatabase::open(dir / "morvanta.db", kOldKey);
    // Reached only if the open succeeded, which would mean that a request had been left without a
    // real status.
    FAIL() << "opened";
  } catch (const StateError& e) {
    // Searching backwards from position 0 can match only at the start, so this is a test of the
    // message's opening words and leaves the rest free to change.
    EXPECT_EQ(std::string(e.what()).rfind("finance_requests.status cannot be added to a database that already exists",
                                          0),
              0u)
        << e.what();
  }
}

}  // namespace
}  // namespace morvanta
