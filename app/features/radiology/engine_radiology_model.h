#pragma once

// The radiology screens' and dialogs' one way into the engine. It holds
// nothing but the host: every call finds the radiology service, the
// control plane and the blob store at the moment it is made, so the model
// works across the database closing and opening again. Reads answer empty
// while the database is closed and need nobody signed in; the writes refuse
// while it is closed, then act as the signed-in staff member.
#include <QObject>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine_link/host_changes.h"
#include "host/engine_host.h"
#include "radiology/radiology_service.h"
#include "support/picked_file.h"
#include "widgets/department_outcome.h"

namespace morvanta::inline radiology {

using RadiologyError = DepartmentError;
template <class T>
using RadiologyOutcome = DepartmentOutcome<T>;

// Radiology's refusals, a ledger refusal (a referral's journal) and a state
// error become the error; anything else passes on.
template <class F>
auto runRadiology(F&& call) {
  return runDepartment<RadiologyRefused>(std::forward<F>(call));
}

class EngineRadiologyModel : public QObject {
  Q_OBJECT
 public:
  // Without a picker, the file dialog.
  explicit EngineRadiologyModel(EngineHost& host, std::shared_ptr<DocumentPicker> picker = {},
                                QObject* parent = nullptr);
  ~EngineRadiologyModel() override;
  EngineRadiologyModel(const EngineRadiologyModel&) = delete;
  EngineRadiologyModel& operator=(const EngineRadiologyModel&) = delete;

  EngineHost& host() { return host_; }

  // --- Reads ---

  std::vector<ImagingRequestItem> requestsOf(const std::string& patientId);
  std::vector<ImagingRequestItem> worklist(const std::string& bucket);
  std::map<std::string, std::int64_t> counts();
  std::vector<RadiologyReport> historyOf(const std::string& requestId);
  // The active outside imaging centres, by name.
  std::vector<ExternalProvider> providers();
  std::map<std::string, std::string> staffNames();
  // None while the blob is not on this device or the database is closed.
  std::optional<Bytes> attachmentBytes(const std::string& sha256);
  // None when cancelled; a file past the attachment limit is refused before
  // it is read.
  std::optional<PickedFile> pickFile();
  // The host clock's corrected time; there from start-up.
  Instant now() const;

  // --- Writes ---

  EventEnvelope schedule(const std::string& requestId, Instant at, const std::optional<std::string>& preparation,
                         const std::optional<std::string>& room);
  EventEnvelope perform(const std::string& requestId, const std::optional<std::string>& exposureNotes,
                        const std::vector<PickedFile>& images, const std::optional<std::string>& machine,
                        const std::optional<std::string>& overrideReason);
  EventEnvelope enterReport(const std::string& requestId, const std::vector<PickedFile>& files, bool critical,
                            const std::string& findings, const std::string& impression, const std::string& method);
  EventEnvelope amend(const std::string& requestId, const std::vector<PickedFile>& files, bool critical,
                      const std::string& findings, const std::string& impression,
                      const std::optional<std::string>& reason);
  EventEnvelope release(const std::string& requestId);
  EventEnvelope acknowledgeCritical(const std::string& requestId, const std::optional<std::string>& note);
  std::vector<EventEnvelope> referOut(const std::string& requestId, std::int64_t costKobo,
                                      const std::optional<std::string>& expectedOn, const std::string& providerId,
                                      const std::optional<std::string>& reference);

 signals:
  void changed();

 private:
  RadiologyService* service() const { return host_.services().radiology.get(); }
  ControlPlane* controlPlane() const { return host_.services().controlPlane.get(); }
  // The database first, then who is signed in, then the call, then the
  // refresh every listening screen repaints on.
  template <class F>
  auto write(F&& call) {
    RadiologyService& s = openService<RadiologyRefused>(service());
    const Actor who = signedInActor<RadiologyRefused>(host_);
    return writeAndRefresh(host_, s, who, std::forward<F>(call));
  }

  EngineHost& host_;
  std::shared_ptr<DocumentPicker> picker_;
  HostChanges changes_;
};

}  // namespace morvanta::radiology
