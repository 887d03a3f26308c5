#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include <boost/asio/any_io_executor.hpp>

#include "auth/engine_local_auth.h"
#include "billing/billing_service.h"
#include "claims/hmo_service.h"
#include "communications/communication_service.h"
#include "capabilities/capability.h"
#include "clinical/clinical_service.h"
#include "lab/lab_service.h"
#include "maternity/maternity_service.h"
#include "clock/clock.h"
#include "cloud/http_cloud_client.h"
#include "control_plane/control_plane.h"
#include "db/engine_database.h"
#include "documents/documents.h"
#include "events/event_store.h"
#include "finance/finance_service.h"
#include "governance/equipment_service.h"
#include "governance/feedback_service.h"
#include "governance/incident_service.h"
#include "governance/library_service.h"
#include "host/background_reads.h"
#include "host/hub_release_source.h"
#include "hub/hub_failover.h"
#include "identity/device_identity.h"
#include "identity/key_directory.h"
#include "immunisation/immunisation_service.h"
#include "imports/patient_import.h"
#include "ledger/ledger.h"
#include "numbering/number_blocks.h"
#include "pharmacy/pharmacy_service.h"
#include "portal/patient_portal_service.h"
#include "printing/document_models.h"
#include "printing/pdf_writer.h"
#include "printing/print_service.h"
#include "printing/raw_backends.h"
#include "projections/projection_runner.h"
#include "radiology/radiology_service.h"
#include "registers/register_service.h"
#include "registry/card_service.h"
#include "registry/patient_registry.h"
#include "reports/report_engine.h"
#include "sync/blob_store.h"
#include "sync/local_feed.h"
#include "sync/sync_engine.h"
#include "telemedicine/telemedicine_service.h"
#include "theatre/theatre_service.h"
#include "update/updater.h"
#include "visits/visit_service.h"
#include "wards/ward_service.h"
#include "workforce/workforce_service.h"

namespace morvanta {

// What the services are given beyond the database: the host's long-lived
// parts and what this opening knows of the device and its facility.
struct ServiceGround {
  boost::asio::any_io_executor executor;
  std::filesystem::path dataFolder;
  SystemClock& clock;
  HttpCloudClient& cloud;
  const KeyDirectory& keyDirectory;
  const DeviceIdentity& identity;
  const DeviceCertificate& certificate;
  std::shared_ptr<InstallerRunner> installer;
  // The facility's number prefix; may be empty while the cloud has not told it.
  std::string prefix;
  std::optional<std::string> cloudDeviceId;
  // The enrolment's role text and capabilities.
  std::string role;
  CapabilitySet capabilities;
  // The hub the beacon hears, the first source of releases.
  HubReleaseSource::HubTarget hubTarget;
  // The print faces, and the machine's print queues where it has them.
  const PdfFontSet* printFonts = nullptr;
  PrintBackend* rawQueue = nullptr;
  PagePrinter* pageQueue = nullptr;
};

// The services of an open engine, built in the opening order and dropped
// together in the close order. Default-made, every service is null: the
// engine closed. The areas build them (engineAreas()): a new area adds its
// member below and builds it in its area object.
class EngineServices {
 public:
  EngineServices() = default;
  EngineServices(const EngineServices&) = delete;
  EngineServices& operator=(const EngineServices&) = delete;

  // Opens the file with the engine's projectors (creating or upgrading it)
  // and builds what the opening needs before it asks the cloud about the
  // facility: the event store, the control plane and the staff sign-in. Any
  // failure closes the file again and raises DatabaseOpenFailed.
  static std::unique_ptr<EngineServices> open(const std::filesystem::path& file, std::span<const std::uint8_t> key,
                                              DeviceContext device, SystemClock& clock);

  // The rest, area by area, each after the areas it needs and complete
  // before the next.
  void build(const ServiceGround& ground);

  // Confirms a member's PIN through the staff sign-in, for the services that
  // take another person's PIN for what is named to them.
  BillingService::PinCheck pinCheck();

  // The failover's epoch while this device is the effective hub; else none.
  std::optional<std::int64_t> hubEpochNow() const;

  // How many events the log held when it was opened.
  std::int64_t eventCountAtOpening = 0;

  // Declared in the reverse of the close order, so that each goes before
  // what it was given and the database last; a new service goes after
  // everything it is given. The shared ones may be held by a sync pass or an
  // update in flight, which a closing must not pull from under it.
  std::shared_ptr<EngineDatabase> database;
  std::shared_ptr<ProjectionRunner> runner;
  std::shared_ptr<EventStore> events;
  // The screens' long reads, on a connection of their own; none where the
  // opening did not make one (they then read on the engine's).
  std::unique_ptr<BackgroundReads> reads;
  std::shared_ptr<NumberBlockStore> numberBlocks;
  std::unique_ptr<PatientRegistry> registry;
  std::shared_ptr<DirectoryBlobFiles> blobFiles;
  std::shared_ptr<BlobStore> blobs;
  std::unique_ptr<Ledger> ledger;
  std::unique_ptr<BillingService> billing;
  std::unique_ptr<CardService> cards;
  std::unique_ptr<VisitService> visits;
  std::unique_ptr<HubFailover> failover;
  std::unique_ptr<LocalFeed> feed;
  std::shared_ptr<SyncEngine> sync;
  std::shared_ptr<Updater> updater;
  std::unique_ptr<ControlPlane> controlPlane;
  std::unique_ptr<EngineLocalAuth> auth;
  std::unique_ptr<DocumentModels> documentModels;
  std::unique_ptr<PdfMeasurer> printMeasurer;
  std::unique_ptr<EscPosNetworkBackend> networkPrinter;
  std::unique_ptr<PrintService> printing;
  std::unique_ptr<PatientImport> imports;
  std::unique_ptr<ClinicalService> clinical;
  std::unique_ptr<LabService> lab;
  std::unique_ptr<RadiologyService> radiology;
  std::unique_ptr<PharmacyService> pharmacy;
  std::unique_ptr<WardService> wards;
  std::unique_ptr<MaternityService> maternity;
  std::unique_ptr<TheatreService> theatre;
  std::unique_ptr<HmoService> hmo;
  std::unique_ptr<FinanceService> finance;
  std::unique_ptr<ImmunisationService> immunisation;
  std::unique_ptr<RegisterService> registers;
  std::unique_ptr<CommunicationService> communications;
  std::unique_ptr<TelemedicineService> telemedicine;
  std::unique_ptr<PatientPortalService> patientPortal;
  std::unique_ptr<IncidentService> incidents;
  std::unique_ptr<FeedbackService> feedback;
  std::unique_ptr<LibraryService> library;
  std::unique_ptr<EquipmentService> equipment;
  std::unique_ptr<ReportEngine> reports;
  std::unique_ptr<WorkforceService> workforce;
};

}  // namespace morvanta
