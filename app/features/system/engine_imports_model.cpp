/*
 * Runs the patient import: picks and reads a CSV file, tries it, commits it and lists the runs.
 * chooseFile, dryRun, commit and runs each wrap an inner coroutine in runImport, which hands the
 * outcome back as an ImportResult. The inner ones do the work, and a refusal in them is thrown as
 * ImportRefused with a text to show. The import service is fetched from the host at the moment of
 * use.
 */
#include "features/system/engine_imports_model.h"

#include <fstream>
#include <iterator>

#include "host/engine_host.h"
#include "support/file_dialogs.h"

namespace morvanta::inline system {

EngineImportsModel::EngineImportsModel(EngineHost& host, CsvPicker pickCsv) : host_(host), pickCsv_(std::move(pickCsv)) {
  // An empty picker is replaced here, so readChosen can call pickCsv_ without a test.
  if (!pickCsv_) pickCsv_ = [] { return pickCsvFile(); };
}

bool EngineImportsModel::mayRun() const { return host_.permissions().allows(PatientImport::kPermission); }

// Asked for afresh at each use, since the host may hold no import service at that moment; the null
// is turned into a refusal.
PatientImport& EngineImportsModel::imports() {
  PatientImport* p = host_.services().imports.get();
  if (!p) throw ImportRefused(kClosed);
  return *p;
}

std::string EngineImportsModel::by() const {
  std::optional<Session> session = host_.session();
  return session ? session->userId() : std::string();
}

// Member coroutines, not coroutine lambdas: GCC 12 mishandles the frames of
// the latter.
Task<std::optional<ChosenFile>> EngineImportsModel::readChosen() {
  std::optional<std::filesystem::path> path = pickCsv_();
  // No path means no file was chosen: it answers empty and is no refusal.
  if (!path) co_return std::nullopt;
  const char* gone = "That file is no longer there. Choose it again.";
  const char* tooLarge =
      "That file is larger than 10 MB. Split the register into smaller files and import them one after another.";
  std::error_code error;
  // With the error code given, a missing path and a folder both answer false without a filesystem
  // exception, and get the same sentence.
  if (!std::filesystem::is_regular_file(*path, error)) throw ImportRefused(gone);
  // The size first: a huge file picked by mistake is never read.
  const std::uintmax_t size = std::filesystem::file_size(*path, error);
  if (error) throw ImportRefused(gone);
  // A file of exactly kMaxFileBytes passes.
  if (size > kMaxFileBytes) throw ImportRefused(tooLarge);
  std::ifstream in(*path, std::ios::binary);
  if (!in) throw ImportRefused(gone);
  ChosenFile file;
  file.bytes.reserve(static_cast<std::size_t>(size));
  file.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  // It may have grown since it was measured.
  if (file.bytes.size() > kMaxFileBytes) throw ImportRefused(tooLarge);
  file.name = path->filename().string();
  co_return file;
}

Task<ImportResult<std::optional<ChosenFile>>> EngineImportsModel::chooseFile() {
  co_return co_await runImport(readChosen());
}

// Taken by value: a coroutine can be resumed after the caller's arguments are gone. imports() is
// called in here, so its refusal arises in the task that runImport is given.
Task<ImportReport> EngineImportsModel::checkFile(Bytes bytes, std::string fileName, ImportProgressFn progress) {
  co_return co_await imports().dryRun(std::move(bytes), std::move(fileName), by(), std::move(progress));
}

Task<ImportResult<ImportReport>> EngineImportsModel::dryRun(Bytes bytes, std::string fileName, ImportProgressFn progress) {
  co_return co_await runImport(checkFile(std::move(bytes), std::move(fileName), std::move(progress)));
}

Task<ImportReport> EngineImportsModel::commitRun(std::string runId, std::map<std::string, DuplicateChoice> choices,
                                                 std::map<std::string, std::string> mergeTargets,
                                                 ImportProgressFn progress) {
  co_return co_await imports().commit(std::move(runId), std::move(choices), std::move(mergeTargets), by(),
                                      std::move(progress));
}

Task<ImportResult<ImportReport>> EngineImportsModel::commit(std::string runId,
                                                            std::map<std::string, DuplicateChoice> choices,
                                                            std::map<std::string, std::string> mergeTargets,
                                                            ImportProgressFn progress) {
  co_return co_await runImport(
      commitRun(std::move(runId), std::move(choices), std::move(mergeTargets), std::move(progress)));
}

// The service's runs() is a plain call; the coroutine around it gives runImport the task it takes.
Task<std::vector<ImportRun>> EngineImportsModel::readRuns() { co_return imports().runs(); }

Task<ImportResult<std::vector<ImportRun>>> EngineImportsModel::runs() { co_return co_await runImport(readRuns()); }

}  // namespace morvanta::system
