#pragma once

// The registers screen's and the registers dialogs' one way into the
// engine. It holds nothing but the host: every call finds the register
// service, the control plane and the registry at the moment it is made.
// Reads answer empty while the database is closed; writes refuse, the closed
// database first, then nobody signed in, and then act as the signed-in staff
// member, refreshing nothing themselves.
#include <QObject>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine_link/host_changes.h"
#include "host/engine_host.h"
#include "registers/register_service.h"
#include "registry/patient_summary.h"
#include "support/call_value.h"
#include "widgets/department_outcome.h"
#include "support/field_error.h"

namespace morvanta::inline registers {

using RegistersError = FieldError;

// A registers call's result: the error to show, or the value. Exactly one is set.
template <class T>
using RegistersOutcome = FieldOutcome<T>;

// Runs the call: a register refusal becomes the error with its fields, a
// state error the error without; anything else passes on.
template <class F>
RegistersOutcome<CallValue<F>> runRegisters(F&& call) {
  return runDepartment<RegisterRefused>(std::forward<F>(call));
}

// Every list a reload of the registers shows, read at once.
struct RegistersLists {
  std::vector<BirthEntry> births;
  std::vector<DeathEntry> deaths;
  std::vector<IdsrTask> tasks;
  std::vector<IdsrCase> cases;
  std::vector<StatutoryReturn> calendar;
  std::map<std::string, std::string> staffNames;
  std::optional<std::string> officer;
};

class EngineRegistersModel : public QObject {
  Q_OBJECT
 public:
  static constexpr std::int64_t kSearchLimit = 20;

  explicit EngineRegistersModel(EngineHost& host, QObject* parent = nullptr);
  ~EngineRegistersModel() override;
  EngineRegistersModel(const EngineRegistersModel&) = delete;
  EngineRegistersModel& operator=(const EngineRegistersModel&) = delete;

  // --- Reads: empty while the database is closed ---
  std::vector<BirthEntry> births();
  std::vector<DeathEntry> deaths();
  std::vector<IdsrTask> idsrTasks();
  std::vector<IdsrCase> idsrCases();
  std::vector<StatutoryReturn> calendar();
  // The IDSR officer's name; none when none is set.
  std::optional<std::string> officerName();
  std::map<std::string, std::string> staffNames();
  // The reload's reads, as of now, on the connection they are given (the
  // screen runs them on the engine's background one); none while the
  // database is closed.
  std::function<RegistersLists(EngineDatabase&)> listsReader() const;
  // Active patients matching the text, at most 20.
  std::vector<PatientSummary> findPatients(const std::string& text);
  // The facility's day; the UTC date of the corrected time while closed. Reads no table.
  std::string today() const;
  // The host clock's corrected time.
  Instant now() const;

  // --- As the signed-in staff member ---
  EventEnvelope notifyBirth(const std::string& babyPatientId, const std::optional<std::string>& childNames,
                            const std::optional<std::string>& fatherName,
                            const std::optional<std::string>& fatherOccupation, const std::string& informantName,
                            const std::optional<std::string>& informantPhone,
                            const std::string& informantRelationship);
  EventEnvelope recordBirthCertificate(const std::string& notificationId, const std::string& certificateNumber,
                                       const std::string& issuedOn);
  EventEnvelope certifyDeath(const std::string& patientId, const std::optional<std::string>& admissionId,
                             const std::vector<CauseLine>& causes, Instant diedAt, const std::string& manner,
                             const std::optional<std::string>& mccdNumber, const std::string& place,
                             const std::string& pregnancy);
  EventEnvelope notifyCase(const IdsrTask& task, const std::string& method, const std::optional<std::string>& note,
                           const std::optional<std::string>& notifiedTo, const std::optional<std::string>& onsetOn);
  EventEnvelope setAside(const IdsrTask& task, const std::optional<std::string>& note, const std::string& reason);
  EventEnvelope submit(const std::string& report, const std::string& period,
                       const std::optional<std::string>& reference, const std::string& submittedOn);

 signals:
  // Once per turn of the loop, however many notices the host gave.
  void changed();

 private:
  RegisterService* service() const { return host_.services().registers.get(); }
  template <class F>
  EventEnvelope act(F&& call) {
    RegisterService& s = openService<RegisterRefused>(service());
    const Actor who = signedInActor<RegisterRefused>(host_);
    return call(s, who);
  }

  EngineHost& host_;
  HostChanges changes_;
};

}  // namespace morvanta::registers
