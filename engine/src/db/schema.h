#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvanta {

struct ColumnDef {
  std::string name;
  std::string type;  // TEXT, INTEGER, BLOB
  bool notNull = false;
  std::optional<std::string> defaultSql;  // an SQL literal, e.g. "'pending'" or "0"
  std::optional<std::string> check;       // an SQL expression

  // The column as CREATE TABLE and ALTER TABLE ADD COLUMN write it.
  std::string definition() const;
};

struct TableDef {
  std::string name;
  std::vector<ColumnDef> columns;
  std::vector<std::string> primaryKey;
  std::vector<std::vector<std::string>> unique;
  // Kept in its key's order alone, for a table that is all key.
  bool withoutRowid = false;

  const ColumnDef* column(std::string_view name) const;
  std::string createStatement() const;  // CREATE TABLE IF NOT EXISTS ...
};

struct IndexDef {
  std::string name;
  std::string table;
  std::vector<std::string> columns;
  std::string where;  // a partial index's condition; empty for every row

  IndexDef(std::string name, std::string table, std::vector<std::string> columns, std::string where = {})
      : name(std::move(name)), table(std::move(table)), columns(std::move(columns)), where(std::move(where)) {}

  std::string createStatement() const;  // CREATE INDEX IF NOT EXISTS ...
};

// A column that an upgrade step adds to a table that already existed: only
// when the stored version lies in [minFrom, maxFrom].
struct StepColumn {
  std::string table;
  std::string column;
  int minFrom = 1;
  int maxFrom = 1 << 30;
};

struct UpgradeStep {
  int version;  // runs when the stored version is below it
  std::vector<std::string> tables;
  std::vector<StepColumn> columns;
};

// The engine database's schema. The table order, the indexes and the upgrade
// steps are fixed for all 180 tables; a table takes part once its columns are
// declared (each area declares its own tables in its own folder, e.g.
// control_plane/control_plane_tables.cpp, by its area object's declareTables).
class Schema {
 public:
  static constexpr int kVersion = 41;
  static const Schema& engine();
  // A schema of other declarations over the same order, steps and indexes
  // (tests use it to stand in for files of earlier versions).
  static Schema make(void (*declare)(Schema&));

  // Names of all tables in declaration order, declared or not.
  static const std::vector<std::string_view>& tableOrder();
  static const std::vector<IndexDef>& allIndexes();
  // Indexes a wider one of `allIndexes` took the place of: a file made
  // before drops them as it opens, so that no write keeps them up.
  static const std::vector<std::string_view>& retiredIndexes();
  static const std::vector<UpgradeStep>& upgradeSteps();

  // The declared tables, in declaration order.
  const std::vector<const TableDef*>& tables() const { return ordered_; }
  const TableDef* table(std::string_view name) const;
  // The indexes whose table is declared, in their fixed order.
  std::vector<const IndexDef*> indexes() const;

  // Used while the schema is built; raises for a table not in the order, or twice.
  void declare(TableDef table);

 private:
  Schema() = default;
  void seal();

  std::map<std::string, TableDef, std::less<>> byName_;
  std::vector<const TableDef*> ordered_;
};

// Builders used by the table declarations.
ColumnDef text(std::string name);
ColumnDef textNotNull(std::string name);
ColumnDef integer(std::string name);
ColumnDef integerNotNull(std::string name);
ColumnDef withDefault(ColumnDef c, std::string sql);
// An INTEGER 0/1 flag with its CHECK.
ColumnDef flag(std::string name, int defaultValue);
// The same without a default: every insert must give it.
ColumnDef flagWithoutDefault(std::string name);

// The engine's own tables.
void declareEngineTables(Schema& schema);

}  // namespace morvanta

// Declarations of each area's tables, which the area objects call, each in its
// area's namespace.
namespace morvanta::inline control_plane {
void declareControlPlaneTables(Schema& schema);
void declareCatalogTables(Schema& schema);
void declareWardAndHmoTables(Schema& schema);
void declareClinicalAndFinanceCatalogTables(Schema& schema);
}  // namespace morvanta::control_plane

namespace morvanta::inline auth {
void declareAuthTables(Schema& schema);
}  // namespace morvanta::auth

namespace morvanta::inline ledger {
void declareLedgerTables(Schema& schema);
}  // namespace morvanta::ledger

namespace morvanta::inline registry {
void declareRegistryTables(Schema& schema);
}  // namespace morvanta::registry

namespace morvanta::inline clinical {
void declareClinicalTables(Schema& schema);
}  // namespace morvanta::clinical

namespace morvanta::inline visits {
void declareVisitTables(Schema& schema);
}  // namespace morvanta::visits

namespace morvanta::inline billing {
void declareBillingTables(Schema& schema);
}  // namespace morvanta::billing

namespace morvanta::inline pharmacy {
void declarePharmacyTables(Schema& schema);
}  // namespace morvanta::pharmacy

namespace morvanta::inline lab {
void declareLabTables(Schema& schema);
}  // namespace morvanta::lab

namespace morvanta::inline radiology {
void declareRadiologyTables(Schema& schema);
}  // namespace morvanta::radiology

namespace morvanta::inline wards {
void declareWardTables(Schema& schema);
}  // namespace morvanta::wards

namespace morvanta::inline maternity {
void declareMaternityTables(Schema& schema);
}  // namespace morvanta::maternity

namespace morvanta::inline immunisation {
void declareImmunisationTables(Schema& schema);
}  // namespace morvanta::immunisation

namespace morvanta::inline registers {
void declareRegisterTables(Schema& schema);
}  // namespace morvanta::registers

namespace morvanta::inline theatre {
void declareTheatreTables(Schema& schema);
}  // namespace morvanta::theatre

namespace morvanta::inline telemedicine {
void declareTelemedicineTables(Schema& schema);
}  // namespace morvanta::telemedicine

namespace morvanta::inline portal {
void declarePortalTables(Schema& schema);
}  // namespace morvanta::portal

namespace morvanta::inline finance {
void declareFinanceTables(Schema& schema);
}  // namespace morvanta::finance

namespace morvanta::inline claims {
void declareClaimTables(Schema& schema);
}  // namespace morvanta::claims

namespace morvanta::inline communications {
void declareMessageTables(Schema& schema);
}  // namespace morvanta::communications

namespace morvanta::inline workforce {
void declareWorkforceTables(Schema& schema);
}  // namespace morvanta::workforce

namespace morvanta::inline governance {
void declareIncidentTables(Schema& schema);
void declareFeedbackTables(Schema& schema);
void declareLibraryTables(Schema& schema);
void declareEquipmentTables(Schema& schema);
}  // namespace morvanta::governance

namespace morvanta::inline sync {
void declareSyncTables(Schema& schema);
}  // namespace morvanta::sync

namespace morvanta::inline imports {
void declareImportTables(Schema& schema);
}  // namespace morvanta::imports
