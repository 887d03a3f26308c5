#pragma once

// The immunisation screens' and dialogs' one way into the engine. It holds
// nothing but the host: every call finds the immunisation service, the
// pharmacy, the registry, the control plane and the session at the moment
// it is made, so the model serves the engine across the database closing
// and opening again. Reads answer empty while the database is closed;
// writes refuse, the closed database first, then nobody signed in. Writes
// notify nothing: the screen that asked reloads itself, the others at the
// host's next notice.
#include <QObject>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine_link/host_changes.h"
#include "host/engine_host.h"
#include "immunisation/immunisation_service.h"
#include "pharmacy/pharmacy_service.h"
#include "registry/patient_summary.h"

namespace morvanta::inline immunisation {

// What a reload of the clinic shows, read at once.
struct ImmunisationLists {
  std::vector<ImmunisationCard> clinic;
  std::vector<VaccineSession> sessions;
  std::map<std::string, std::string> drugNames;
  // The phones of the recall list's children, by patient.
  std::map<std::string, std::string> phones;
};

class EngineImmunisationModel : public QObject {
  Q_OBJECT
 public:
  static constexpr std::int64_t kSearchLimit = 20;

  explicit EngineImmunisationModel(EngineHost& host, QObject* parent = nullptr);
  EngineImmunisationModel(const EngineImmunisationModel&) = delete;
  EngineImmunisationModel& operator=(const EngineImmunisationModel&) = delete;

  EngineHost& host() { return host_; }

  // The clinic's reads, as of now, on the connection they are given (the
  // screen runs them on the engine's background one); none while the
  // database is closed.
  std::function<ImmunisationLists(EngineDatabase&)> listsReader() const;

  // --- As the signed-in staff member ---
  std::vector<EventEnvelope> give(const std::string& patientId, const std::optional<std::string>& batchId,
                                  const std::optional<std::string>& batchNumber,
                                  const std::optional<std::string>& issueId, const std::string& itemId,
                                  const std::optional<std::string>& note, const std::optional<std::string>& site);
  EventEnvelope withhold(const std::string& patientId, const std::string& itemId,
                         const std::optional<std::string>& note, const std::string& reason);
  EventEnvelope recordGrowth(const std::string& patientId, std::optional<std::int64_t> headMm,
                             std::optional<std::int64_t> lengthMm, const std::string& lengthPosition,
                             std::optional<std::int64_t> muacMm, bool oedema, std::optional<std::int64_t> weightG);
  EventEnvelope issue(const std::vector<VaccineRequestLine>& lines, const std::string& storeId);
  EventEnvelope takeBack(const std::string& issueId, const std::vector<VaccineRequestLine>& lines,
                         const std::optional<std::string>& note);

  // --- Reads: empty while the database is closed ---
  // None for a patient not on this machine.
  std::optional<ImmunisationCard> cardOf(const std::string& patientId);
  std::vector<ImmunisationCard> clinic();
  std::vector<VaccineSession> sessions();
  std::vector<BatchToGive> batchesToGive(const std::optional<std::string>& drugId);
  std::vector<Store> stores();
  // Drug id to generic name, of the active drugs.
  std::map<std::string, std::string> drugNames();
  // The phone as stored; none for a patient not here.
  std::optional<std::string> phoneOf(const std::string& patientId);
  // The same answer for each of the ids, in one read: the ids not here are
  // left out.
  std::map<std::string, std::string> phonesOf(const std::vector<std::string>& patientIds);
  // The store's batches of a vaccine on the schedule, on hand and in date by
  // today's UTC date.
  std::vector<BatchLevel> vaccinesIn(const std::string& storeId);
  // Active patients matching the text, at most 20.
  std::vector<PatientSummary> findPatients(const std::string& text);
  std::map<std::string, std::string> staffNames();

 signals:
  // Once per turn of the loop, however many notices the host gave.
  void changed();

 private:
  ImmunisationService* service() const { return host_.services().immunisation.get(); }
  // The service and who acts, refused in that order.
  template <class F>
  auto act(F&& call);

  EngineHost& host_;
  HostChanges changes_;
};

}  // namespace morvanta::immunisation
