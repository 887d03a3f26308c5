#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/task.h"
#include "core/types.h"
#include "imports/patient_import.h"
#include "support/field_error.h"

namespace morvanta {
class EngineHost;
}  // namespace morvanta

namespace morvanta::inline system {

using ImportError = FieldError;

// A call's answer, or the error the section shows; neither after a cancel.
template <class T>
struct ImportResult {
  std::optional<T> value;
  std::optional<ImportError> error;
};

// The engine's refusals, and any other exception, as the error; a
// programming error passes on.
template <class T>
Task<ImportResult<T>> runImport(Task<T> call) {
  ImportResult<T> out;
  try {
    out.value.emplace(co_await std::move(call));
  } catch (const std::logic_error&) {
    throw;
  } catch (const std::exception& e) {
    out.error = ImportError{e.what()};
  }
  co_return out;
}

struct ChosenFile {
  Bytes bytes;
  std::string name;
};

// The System screen's patient import: choosing a file, the checks, the
// commit and the runs, each answered as an ImportResult.
class EngineImportsModel {
 public:
  using CsvPicker = std::function<std::optional<std::filesystem::path>()>;
  static constexpr std::uintmax_t kMaxFileBytes = 10'485'760;
  static constexpr const char* kClosed =
      "The local database is not open. Check what this screen says above, then try again.";

  explicit EngineImportsModel(EngineHost& host, CsvPicker pickCsv = {});

  bool mayRun() const;
  Task<ImportResult<std::optional<ChosenFile>>> chooseFile();
  Task<ImportResult<ImportReport>> dryRun(Bytes bytes, std::string fileName, ImportProgressFn progress = {});
  Task<ImportResult<ImportReport>> commit(std::string runId, std::map<std::string, DuplicateChoice> choices,
                                          std::map<std::string, std::string> mergeTargets,
                                          ImportProgressFn progress = {});
  Task<ImportResult<std::vector<ImportRun>>> runs();

 private:
  PatientImport& imports();
  std::string by() const;
  Task<std::optional<ChosenFile>> readChosen();
  Task<ImportReport> checkFile(Bytes bytes, std::string fileName, ImportProgressFn progress);
  Task<ImportReport> commitRun(std::string runId, std::map<std::string, DuplicateChoice> choices,
                               std::map<std::string, std::string> mergeTargets, ImportProgressFn progress);
  Task<std::vector<ImportRun>> readRuns();

  EngineHost& host_;
  CsvPicker pickCsv_;
};

}  // namespace morvanta::system
