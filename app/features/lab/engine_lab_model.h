#pragma once

// The laboratory screens' and dialogs' one way into the engine. It holds
// nothing but the host: every call finds the laboratory service at the
// moment it is made, so the model works across the database closing and
// opening again. Reads answer empty while the database is closed and need
// nobody signed in; the preview and the writes refuse while it is closed,
// and the writes then act as the signed-in staff member.
#include <QObject>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine_link/host_changes.h"
#include "host/engine_host.h"
#include "lab/lab_service.h"
#include "support/picked_file.h"
#include "widgets/department_outcome.h"

namespace morvanta::inline lab {

using LabError = DepartmentError;
template <class T>
using LabOutcome = DepartmentOutcome<T>;

// The laboratory's refusals, a ledger refusal (a referral's journal) and a
// state error become the error; anything else passes on.
template <class F>
auto runLab(F&& call) {
  return runDepartment<LabRefused>(std::forward<F>(call));
}

class EngineLabModel : public QObject {
  Q_OBJECT
 public:
  static constexpr const char* kClosedMessage = kDatabaseClosedSentence;
  static constexpr const char* kSignedOutMessage = kSignInFirstSentence;

  // Without a picker, the file dialog.
  explicit EngineLabModel(EngineHost& host, std::shared_ptr<DocumentPicker> picker = {}, QObject* parent = nullptr);
  ~EngineLabModel() override;
  EngineLabModel(const EngineLabModel&) = delete;
  EngineLabModel& operator=(const EngineLabModel&) = delete;

  EngineHost& host() { return host_; }

  // --- Reads ---

  std::vector<LabRequestItem> requestsOf(const std::string& patientId);
  std::vector<LabRequestItem> worklist(const std::string& filter = "to_collect");
  std::map<std::string, std::int64_t> counts();
  std::vector<LabResult> historyOf(const std::string& requestId);
  std::vector<LabRequestItem> byAccession(const std::string& accessionNumber);
  // The active outside laboratories, by name.
  std::vector<ExternalProvider> providers();
  std::map<std::string, std::string> staffNames();
  // The facility's local day, "YYYY-MM-DD"; the device's UTC day while the
  // database is closed.
  std::string today() const;
  // None when cancelled; a file past the attachment limit is refused before
  // it is read.
  std::optional<PickedFile> pickFile();

  // --- The preview and the writes ---

  // The lines the values would make; nobody need be signed in.
  std::vector<LabLine> preview(const std::string& requestId, const std::map<std::string, std::string>& values);
  CollectedSpecimen collect(const std::vector<std::string>& requestIds, const std::optional<std::string>& container,
                            const std::optional<std::string>& note, const std::optional<std::string>& overrideReason,
                            const std::optional<std::string>& specimenKind);
  EventEnvelope reject(const std::string& specimenId, const std::optional<std::string>& note,
                       const std::string& reason);
  EventEnvelope startWork(const std::string& requestId);
  EventEnvelope enterResult(const std::string& requestId, const std::vector<PickedFile>& files,
                            const std::optional<std::string>& comment, const std::string& method,
                            const std::optional<std::string>& providerId,
                            const std::map<std::string, std::string>& values);
  EventEnvelope amend(const std::string& requestId, const std::vector<PickedFile>& files,
                      const std::optional<std::string>& comment, const std::optional<std::string>& reason,
                      const std::map<std::string, std::string>& values);
  std::vector<EventEnvelope> verifyAndRelease(const std::string& requestId);
  EventEnvelope acknowledgeCritical(const std::string& requestId, const std::optional<std::string>& note);
  std::vector<EventEnvelope> referOut(const std::vector<std::string>& requestIds, std::int64_t costKobo,
                                      const std::optional<std::string>& expectedOn, const std::string& providerId,
                                      const std::optional<std::string>& reference);

 signals:
  void changed();

 private:
  LabService* service() const { return host_.services().lab.get(); }
  ControlPlane* controlPlane() const { return host_.services().controlPlane.get(); }
  LabService& lab() const;
  Actor actor() const;
  // The database first, then who is signed in, then the call, then the
  // refresh every listening screen repaints on.
  template <class F>
  auto write(F&& call) {
    LabService& s = lab();
    const Actor who = actor();
    return writeAndRefresh(host_, s, who, std::forward<F>(call));
  }

  EngineHost& host_;
  std::shared_ptr<DocumentPicker> picker_;
  HostChanges changes_;
};

}  // namespace morvanta::lab
