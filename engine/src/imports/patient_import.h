#pragma once

// Loads a facility's existing patient register from a CSV file in two steps:
// a dry run that checks every row and stores the file and its report, and a
// commit that checks again and writes the rows in chunks of 25, remembering
// each row by its key so that no row is imported twice.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "billing/billing_service.h"
#include "control_plane/control_plane.h"
#include "core/task.h"
#include "db/engine_database.h"
#include "events/event_store.h"
#include "ids/ulid.h"
#include "imports/import_conversions.h"
#include "imports/import_report.h"
#include "registry/patient_registry.h"
#include "sync/blob_store.h"

namespace morvanta::inline imports {

// How far a check or a commit has come: rows done of the file's rows.
struct ImportProgress {
  std::int64_t done = 0;
  std::int64_t total = 0;
  bool operator==(const ImportProgress&) const = default;
};
using ImportProgressFn = std::function<void(const ImportProgress&)>;

class PatientImport {
 public:
  using Now = std::function<Instant()>;

  PatientImport(EngineDatabase& db, EventStore& events, PatientRegistry& registry, BillingService& billing,
                BlobStore& blobs, ControlPlane& controlPlane, UlidGenerator ids, Now correctedNow);

  // Both run on the engine's loop and give it back every 25 rows of the check
  // and between chunks, never inside a chunk's transaction.
  Task<ImportReport> dryRun(Bytes bytes, std::string fileName, std::string userId, ImportProgressFn progress = {});
  Task<ImportReport> commit(std::string runId, std::map<std::string, DuplicateChoice> choices,
                            std::map<std::string, std::string> mergeTargets, std::string userId,
                            ImportProgressFn progress = {});

  RegistrationForm formOf(const CsvRow& row);
  static std::string rowKeyOf(const CsvRow& row) { return importRowKeyOf(row); }
  void requirePermission(const std::string& userId);

  // The 50 newest, newest first.
  std::vector<ImportRun> runs();
  std::optional<ImportRun> runOf(const std::string& runId);

  static constexpr std::size_t kChunk = 25;
  static constexpr const char* kPermission = "administration.imports.run";

 private:
  struct Checked {
    CsvFile file;
    std::vector<ImportRowReport> reports;
  };
  // Per file: the held rows and what the rows so far have claimed.
  struct FileState;

  Task<Checked> check(const Bytes& bytes, const ImportProgressFn& progress);
  // Every check but the duplicates, and the query that looks for them (none
  // for a row without a form); then the duplicates found and the defaults.
  ImportRowReport checkRow(const CsvRow& row, FileState& state, std::optional<DuplicateQuery>& query);
  static void settleRow(ImportRowReport& report, const std::vector<DuplicateCandidate>& candidates);
  static void settleDefaults(ImportRowReport& report);
  ImportRowReport commitRow(const CsvRow& row, const ImportRowReport& report, const std::string& runId,
                            const std::map<std::string, DuplicateChoice>& choices,
                            const std::map<std::string, std::string>& mergeTargets);
  Json changesOf(const CsvRow& row, const RegistrationForm& form);
  std::map<std::string, ImportRow> heldRows();
  std::optional<ImportRow> heldRow(const std::string& rowKey);
  void storeCheck(const std::string& runId, const std::vector<ImportRowReport>& reports);

  EngineDatabase& db_;
  EventStore& events_;
  PatientRegistry& registry_;
  BillingService& billing_;
  BlobStore& blobs_;
  ControlPlane& controlPlane_;
  UlidGenerator ids_;
  Now now_;
  // One check or commit at a time.
  bool busy_ = false;
};

}  // namespace morvanta::imports
