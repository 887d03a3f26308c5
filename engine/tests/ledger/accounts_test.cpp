/*
 * Tests upsertAccount() against a real database file, reading the accounts table back with plain
 * SQL. An absent field means "leave as it is" for an account that exists, whereas a new account
 * has to bring every column.
 */
#include "ledger/accounts.h"

#include <gtest/gtest.h>

#include "core/errors.h"
#include "core/types.h"
#include "db/engine_database.h"
#include "temp_dir.h"

namespace morvanta {
namespace {

struct AccountsTest : ::testing::Test {
  test::TempDir dir;
  // dir stands above db so that the folder exists before the database is opened in it and outlives
  // the database on the way out.
  std::unique_ptr<EngineDatabase> db = EngineDatabase::open(dir / "morvanta.db", Bytes(32, 0x21));

  std::optional<Account> account(const std::string& code) {
    Statement s = db->prepareOnce("SELECT code, name, account_class, normal_side FROM accounts WHERE code = ?");
    s.bind(1, code);
    if (!s.step()) return std::nullopt;
    return Account{s.text(0), s.text(1), s.text(2), s.text(3)};
  }
};

TEST_F(AccountsTest, UpsertWritesOnlyTheGivenColumns) {
  upsertAccount(*db, {"1000", "Cash on hand", "asset", "debit"});
  EXPECT_EQ(account("1000"), (Account{"1000", "Cash on hand", "asset", "debit"}));

  upsertAccount(*db, {"1000", "Cash", std::nullopt, std::nullopt});
  EXPECT_EQ(account("1000"), (Account{"1000", "Cash", "asset", "debit"}));
  upsertAccount(*db, {"1000", std::nullopt, std::nullopt, std::nullopt});  // nothing to change
  EXPECT_EQ(account("1000")->name, "Cash");

  // A new account needs every column, and every account its code.
  EXPECT_THROW(upsertAccount(*db, {"2100", "Deposits", std::nullopt, "credit"}), ConstraintError);
  EXPECT_THROW(upsertAccount(*db, {std::nullopt, "Deposits", "liability", "credit"}), ArgumentError);
  // The failed inserts left no partial row for 2100.
  EXPECT_EQ(account("2100"), std::nullopt);
}

}  // namespace
}  // namespace morvanta
