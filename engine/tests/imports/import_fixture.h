/*
 * Builds the import with its collaborators on one test database and wraps its coroutines in
 * blocking calls. Both calls run on the same io_context, so a test can queue work there while a
 * check is under way.
 */
#pragma once

// A device with billing, the registry, the blob store and the import over a
// real file, its administrator allowed to commit imports.
#include <boost/asio/io_context.hpp>

#include <string>

#include "imports/patient_import.h"
#include "../registry/registry_fixture.h"
#include "money_kit.h"
#include "registry/patient_registry.h"
#include "run_task.h"
#include "sync/blob_store.h"

namespace morvanta::test {

struct ImportDevice {
  ImportDevice()
      : registry(*m.db, *m.store, m.numbers, UlidGenerator(), [this] { return m.clock.correctedNow(); }, "DEV-A"),
        files(m.dir / "blobs"),
        blobs(*m.db, files, m.clock),
        import(*m.db, *m.store, registry, m.billing, blobs, m.controlPlane, UlidGenerator(),
               [this] { return m.clock.correctedNow(); }) {
    m.role("R-IMPORT", {"administration.imports.run"});
    m.staff("U-ADM", "Ada Admin", {"R-IMPORT"});
  }

  ImportReport dryRun(const std::string& csv, ImportProgressFn progress = {}) {
    return runTask(io, import.dryRun(Bytes(csv.begin(), csv.end()), "register.csv", "U-ADM", std::move(progress)));
  }
  // Both maps are keyed by row key. A row left out keeps the choice and merge target from the dry
  // run.
  ImportReport commit(const std::string& runId, std::map<std::string, DuplicateChoice> choices = {},
                      std::map<std::string, std::string> targets = {}, const std::string& user = "U-ADM") {
    return runTask(io, import.commit(runId, std::move(choices), std::move(targets), user));
  }
  // The refusal's sentence, or "(no refusal)".
  template <class F>
  static std::string refusalOf(F&& f) {
    try {
      f();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "(no refusal)";
  }

  // Members are built in this order, whatever the constructor's list says, so m must stay first.
  // The clock callbacks capture this, so a device must stay at its address.
  MoneyEngine m;
  PatientRegistry registry;
  DirectoryBlobFiles files;
  BlobStore blobs;
  PatientImport import;
  boost::asio::io_context io;
};

}  // namespace morvanta::test
