#pragma once

// The theatre screen's, the case panel's and the theatre dialogs' one way
// into the engine. It holds nothing but the host: every call finds the
// theatre service, billing, the control plane and the registry at the moment
// it is made, so it serves the engine across the database closing and
// opening again. Reads answer empty while the database is closed; writes
// refuse, the closed database first, then nobody signed in, and then act as
// the signed-in staff member.
#include <QObject>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine_link/host_changes.h"
#include "features/theatre/theatre_error.h"
#include "host/engine_host.h"
#include "registry/patient_summary.h"
#include "theatre/theatre_service.h"

namespace morvanta::inline theatre {

// A member of staff offered in a drop-down.
struct StaffChoice {
  std::string userId;
  std::string name;
  bool operator==(const StaffChoice&) const = default;
};

class EngineTheatreModel : public QObject {
  Q_OBJECT
 public:
  static constexpr std::int64_t kSearchLimit = 20;

  explicit EngineTheatreModel(EngineHost& host, QObject* parent = nullptr);
  ~EngineTheatreModel() override;
  EngineTheatreModel(const EngineTheatreModel&) = delete;
  EngineTheatreModel& operator=(const EngineTheatreModel&) = delete;

  // --- As the signed-in staff member ---
  std::vector<EventEnvelope> book(const OperationBooking& request);
  EventEnvelope reschedule(const std::string& caseId, const std::string& reason, Instant scheduledFor,
                           const std::string& theatreId);
  // Whether the package charge was cancelled with the case.
  bool cancel(const std::string& caseId, const std::string& reason);
  EventEnvelope start(const std::string& caseId);
  EventEnvelope recordChecklist(const std::string& caseId, const std::map<std::string, bool>& items,
                                const std::optional<std::string>& note, const std::string& stage);
  EventEnvelope recordAnaesthesia(const std::string& caseId, const std::vector<AgentEntry>& agents,
                                  const std::optional<std::string>& airway, std::int64_t asa,
                                  const std::optional<std::string>& notes, const std::string& technique,
                                  const std::vector<VitalSignSet>& vitals);
  EventEnvelope useConsumables(const std::string& caseId, const std::vector<ConsumableLine>& lines);
  // The events and the drugs beyond the package it could not charge.
  NotedOperation noteOperation(const std::string& caseId, const std::string& anaesthesiaGiven,
                               const std::vector<std::string>& assistants, std::int64_t bloodLossMl,
                               const std::optional<std::string>& complications,
                               const std::optional<std::string>& findings,
                               const std::optional<std::string>& postOpInstructions,
                               const std::optional<std::string>& procedurePerformed,
                               const std::optional<std::string>& specimens,
                               const std::optional<Instant>& endedAt = std::nullopt);
  EventEnvelope recordRecovery(const std::string& caseId, const std::optional<std::string>& condition,
                               const std::string& destination, const std::optional<Instant>& leftAt,
                               const std::optional<Instant>& arrivedAt = std::nullopt);

  // --- Reads: empty while the database is closed ---
  std::vector<CaseItem> list(const std::string& day);
  std::vector<CaseItem> carriedOver();
  std::optional<CaseItem> caseItem(const std::string& caseId);
  std::vector<CatalogTheatre> theatres();
  std::vector<CatalogProcedure> procedures();
  DrugQuantities beyondPackage(const CaseItem& item);
  // The facility's day; the UTC date of the corrected time while closed.
  std::string today() const;
  // Active staff who may book, and who may write theatre notes, by name.
  std::vector<StaffChoice> surgeons();
  std::vector<StaffChoice> anaesthetists();
  // Every active drug's label, by drug id.
  std::map<std::string, std::string> drugNames();
  // The batch levels of the store of the case's theatre; none for a case or
  // theatre not here, or a theatre with no store.
  std::vector<StoreBatch> storeOf(const std::string& caseId);
  std::map<std::string, std::string> staffNames();
  // Active patients matching the text as typed, at most 20.
  std::vector<PatientSummary> searchPatients(const std::string& text);
  // The host clock's corrected time; there from start-up.
  Instant now() const;

 signals:
  // Once per turn of the loop, however many notices the host gave.
  void changed();

 private:
  TheatreService* service() const { return host_.services().theatre.get(); }
  std::vector<StaffChoice> grantedTo(std::string_view permissionKey);
  template <class F>
  auto act(F&& call) {
    TheatreService& s = openService<TheatreRefused>(service());
    const Actor who = signedInActor<TheatreRefused>(host_);
    return call(s, who);
  }

  EngineHost& host_;
  HostChanges changes_;
};

}  // namespace morvanta::theatre
