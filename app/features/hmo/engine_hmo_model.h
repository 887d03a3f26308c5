#pragma once

// The HMO / NHIA desk's one way into the engine. It holds nothing but the
// host (and the loop its write runs on): every call finds the HMO service,
// the control plane, the registry and the session at the moment it is made,
// so the model follows the engine as it opens and closes. The reads answer
// empty while the database is closed; the write refuses, the closed
// database first, then nobody signed in. The model never notifies by
// itself: `changed` is the host's notices, one per engine step.
#include <QObject>

#include <map>
#include <string>
#include <vector>

#include "claims/hmo_service.h"
#include "engine_link/engine_loop.h"
#include "engine_link/host_changes.h"
#include "host/engine_host.h"
#include "registry/patient_summary.h"

namespace morvanta::inline hmo {

class EngineHmoModel : public QObject {
  Q_OBJECT
 public:
  static constexpr std::int64_t kSearchLimit = 20;

  EngineHmoModel(EngineHost& host, EngineLoop& loop, QObject* parent = nullptr);
  ~EngineHmoModel() override;
  EngineHmoModel(const EngineHmoModel&) = delete;
  EngineHmoModel& operator=(const EngineHmoModel&) = delete;

  EngineHost& host() { return host_; }
  EngineLoop& loop() { return loop_; }

  std::vector<SchemeVisit> visitsToday();
  // Every scheme, inactive ones too: an old visit still names its scheme.
  std::map<std::string, std::string> schemeNames();
  std::vector<SchemeCharge> withScheme(const std::string& patientId);
  // Active patients matching the text, at most 20.
  std::vector<PatientSummary> findPatients(const std::string& text);

  // As the signed-in staff member; the code and services as typed.
  EventEnvelope recordPreauth(const std::string& visitId, const std::string& code, const std::string& services);

 signals:
  void changed();

 private:
  HmoService* service() const { return host_.services().hmo.get(); }

  EngineHost& host_;
  EngineLoop& loop_;
  HostChanges changes_;
};

}  // namespace morvanta::hmo
