#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "billing/billing_service.h"
#include "capabilities/capability.h"
#include "clinical/clinical_service.h"
#include "control_plane/control_plane.h"
#include "db/engine_database.h"
#include "events/event_store.h"
#include "governance/feedback_service.h"
#include "finance/finance_service.h"
#include "workforce/workforce_service.h"
#include "registers/register_service.h"
#include "governance/equipment_service.h"
#include "governance/incident_service.h"
#include "governance/library_service.h"
#include "hub/hub_failover.h"
#include "immunisation/immunisation_service.h"
#include "lab/lab_service.h"
#include "maternity/maternity_service.h"
#include "claims/hmo_service.h"
#include "communications/communication_service.h"
#include "radiology/radiology_service.h"
#include "ledger/ledger.h"
#include "numbering/number_blocks.h"
#include "pharmacy/pharmacy_service.h"
#include "portal/patient_portal_service.h"
#include "projections/projection_runner.h"
#include "registry/card_service.h"
#include "registry/patient_registry.h"
#include "sim_cloud.h"
#include "sim_rng.h"
#include "sync/local_feed.h"
#include "sync/sync_engine.h"
#include "telemedicine/telemedicine_service.h"
#include "test_clock.h"
#include "visits/visit_service.h"
#include "theatre/theatre_service.h"
#include "wards/ward_service.h"

namespace morvanta::sim {

// What the platform made of a device when it approved it.
struct DeviceProfile {
  std::string id;
  std::string role;  // "hub", "standby" or "station"
  CapabilitySet capabilities;
};

// Every id generator of one device draws from the device's own seeded
// source, stamped by the device's clock, so that a run repeats exactly.
UlidGenerator repeatableIds(Rng& seeds, const Clock& clock);

// One workstation: its key, its clock and its own encrypted database in its
// own folder, with the engine objects the host would build over it. Closing
// drops them all and keeps the file; opening builds them again.
class SimDevice {
 public:
  SimDevice(DeviceProfile profile, const std::filesystem::path& folder, std::uint64_t seed, const KeyDirectory& platformKeys);

  const std::string& id() const { return profile_.id; }
  const DeviceProfile& profile() const { return profile_; }
  const SigningKey& key() const { return key_; }
  bool fullCapability() const;

  void open();
  void close();
  bool isOpen() const { return db_ != nullptr; }

  // World time plus this device's skew; the corrected time adds what it learned.
  void setTime(Instant worldNow);
  void setSkew(Duration skew) { skew_ = skew; }
  Duration skew() const { return skew_; }
  // What an answer of the cloud teaches: its time, to the second.
  void learnFrom(Instant cloudNow);
  test::ManualClock& clock() { return clock_; }

  EngineDatabase& db() { return *db_; }
  ProjectionRunner& runner() { return *runner_; }
  EventStore& events() { return *events_; }
  ControlPlane& controlPlane() { return *controlPlane_; }
  Ledger& ledger() { return *ledger_; }
  BillingService& billing() { return *billing_; }
  PatientRegistry& registry() { return *registry_; }
  CardService& cards() { return *cards_; }
  VisitService& visits() { return *visits_; }
  ClinicalService& clinical() { return *clinical_; }
  LabService& lab() { return *lab_; }
  RadiologyService& radiology() { return *radiology_; }
  WardService& wards() { return *wards_; }
  TheatreService& theatre() { return *theatre_; }
  CommunicationService& communications() { return *communications_; }
  HmoService& hmo() { return *hmo_; }
  IncidentService& incidents() { return *incidents_; }
  TelemedicineService& telemedicine() { return *telemedicine_; }
  PatientPortalService& patientPortal() { return *patientPortal_; }
  FeedbackService& feedback() { return *feedback_; }
  LibraryService& library() { return *library_; }
  BlobStore& blobs() { return *blobs_; }
  EquipmentService& equipment() { return *equipment_; }
  FinanceService& finance() { return *finance_; }
  WorkforceService& workforce() { return *workforce_; }
  PharmacyService& pharmacy() { return *pharmacy_; }
  ImmunisationService& immunisation() { return *immunisation_; }
  RegisterService& registers() { return *registers_; }
  MaternityService& maternity() { return *maternity_; }
  LocalFeed& feed() { return *feed_; }
  HubFailover& failover() { return *failover_; }
  SyncEngine& sync() { return *sync_; }

  // Applies a failover decision as the host does; the event appended, if any.
  std::optional<EventEnvelope> apply(const FailoverDecision& decision);
  // Forgets every projection cursor and rebuilds every projector from the log.
  void forceRebuild();

  static constexpr const char* kPrefix = "SIM";

 private:
  DeviceProfile profile_;
  std::filesystem::path file_;
  Bytes dbKey_;
  SigningKey key_;
  KeyDirectory platformKeys_;
  Rng seeds_;
  test::ManualClock clock_;
  Instant worldNow_{};
  Duration skew_{0};

  std::unique_ptr<EngineDatabase> db_;
  std::unique_ptr<ProjectionRunner> runner_;
  std::unique_ptr<EventStore> events_;
  std::unique_ptr<ControlPlane> controlPlane_;
  std::unique_ptr<Ledger> ledger_;
  std::unique_ptr<NumberBlockStore> numbers_;
  std::unique_ptr<BillingService> billing_;
  std::unique_ptr<PatientRegistry> registry_;
  std::unique_ptr<CardService> cards_;
  std::unique_ptr<VisitService> visits_;
  std::unique_ptr<ClinicalService> clinical_;
  std::unique_ptr<LabService> lab_;
  std::unique_ptr<RadiologyService> radiology_;
  std::unique_ptr<HubFailover> failover_;
  std::unique_ptr<WardService> wards_;
  std::unique_ptr<TheatreService> theatre_;
  std::unique_ptr<CommunicationService> communications_;
  std::unique_ptr<HmoService> hmo_;
  std::unique_ptr<IncidentService> incidents_;
  std::unique_ptr<TelemedicineService> telemedicine_;
  std::unique_ptr<PatientPortalService> patientPortal_;
  std::unique_ptr<FeedbackService> feedback_;
  std::unique_ptr<DirectoryBlobFiles> blobFiles_;
  std::unique_ptr<BlobStore> blobs_;
  std::unique_ptr<LibraryService> library_;
  std::unique_ptr<EquipmentService> equipment_;
  std::unique_ptr<FinanceService> finance_;
  std::unique_ptr<WorkforceService> workforce_;
  std::unique_ptr<PharmacyService> pharmacy_;
  std::unique_ptr<ImmunisationService> immunisation_;
  std::unique_ptr<RegisterService> registers_;
  std::unique_ptr<MaternityService> maternity_;
  std::unique_ptr<LocalFeed> feed_;
  std::unique_ptr<SyncEngine> sync_;
};

}  // namespace morvanta::sim
