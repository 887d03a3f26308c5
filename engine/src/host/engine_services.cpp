#include "host/engine_services.h"

#include "cloud/cloud_release_source.h"
#include "cloud/cloud_sync_target.h"
#include "events/engine_opening.h"
#include "communications/communications_area.h"
#include "host/engine_projectors.h"
#include "host/host_environment.h"

namespace morvanta {

std::unique_ptr<EngineServices> EngineServices::open(const std::filesystem::path& file,
                                                     std::span<const std::uint8_t> key, DeviceContext device,
                                                     SystemClock& clock) {
  OpenedEngine opened = openEngine(file, key, engineProjectors(), [&clock] { return clock.correctedNow(); });
  auto services = std::make_unique<EngineServices>();
  services->runner = std::move(opened.runner);
  services->events = std::make_shared<EventStore>(*opened.db, std::move(device), clock, *services->runner);
  services->eventCountAtOpening = opened.eventCount;
  services->database = std::move(opened.db);
  services->controlPlane = std::make_unique<ControlPlane>(*services->database);
  services->auth = std::make_unique<EngineLocalAuth>(clock, services->controlPlane.get(), *services->database,
                                                     *services->events);
  return services;
}

void EngineServices::build(const ServiceGround& ground) {
  const SystemClock* clock = &ground.clock;
  const auto now = [clock] { return clock->correctedNow(); };
  const std::string deviceId = ground.certificate.deviceId();
  EngineDatabase& db = *database;

  numberBlocks = std::make_shared<NumberBlockStore>(db, UlidGenerator(), deviceId, ground.prefix, now);
  registry = std::make_unique<PatientRegistry>(db, *events, *numberBlocks, UlidGenerator(), now, deviceId);
  ledger = std::make_unique<Ledger>(db, *events, UlidGenerator(), now);
  // Billing posts against the chart from its first charge on.
  ledger->ensureChart();
  billing = std::make_unique<BillingService>(db, *events, *numberBlocks, *ledger, *controlPlane, UlidGenerator(), now,
                                             deviceId);
  // A void or refund named to someone else takes that person's PIN.
  billing->setPinCheck([this](std::string pin, std::string userId) {
    return auth->confirmPin(std::move(pin), std::move(userId));
  });
  pharmacy = std::make_unique<PharmacyService>(
      db, *events, *billing, *controlPlane, UlidGenerator(), now,
      [this](std::string pin, std::string userId) { return auth->confirmPin(std::move(pin), std::move(userId)); }, 60);
  // Cards keep the offset they are built with: their fees are priced at UTC+1.
  cards = std::make_unique<CardService>(db, *events, *controlPlane, *registry, UlidGenerator(), ledger.get(), now, 60);
  // Local days start at UTC+1 until the facility settings are read.
  visits = std::make_unique<VisitService>(db, *events, *numberBlocks, UlidGenerator(), now, deviceId, 60);
  visits->setCardService(cards.get());
  blobFiles = std::make_shared<DirectoryBlobFiles>(ground.dataFolder / "blobs");
  blobs = std::make_shared<BlobStore>(db, *blobFiles, ground.clock);
  finance = std::make_unique<FinanceService>(db, *events, *controlPlane, *ledger, UlidGenerator(), now, deviceId,
                                             blobs.get(), 60);
  imports = std::make_unique<PatientImport>(db, *events, *registry, *billing, *blobs, *controlPlane, UlidGenerator(), now);

  // The hub first: a station takes a release from its LAN before the cloud.
  auto hubReleases = std::make_shared<HubReleaseSource>(ground.hubTarget);
  auto cloudReleases = std::make_shared<CloudReleaseSource>(ground.cloud, ground.identity, deviceId, ground.executor);
  updater = std::make_shared<Updater>(kAppVersion, ground.keyDirectory,
                                      std::vector<std::shared_ptr<ReleaseSource>>{hubReleases, cloudReleases},
                                      ground.dataFolder / "updates", ground.installer);
  failover = std::make_unique<HubFailover>(deviceId, ground.clock, HubFailover::assignedRoleOf(ground.role));
  const bool hub = failover->effectiveRole() == EffectiveRole::hub;
  feed = std::make_unique<LocalFeed>(db, *events, ground.clock, ground.certificate.facilityId(), ground.cloudDeviceId,
                                     hub);
  sync = std::make_shared<SyncEngine>(
      blobs.get(), db, *events, ground.clock, ground.keyDirectory, ground.cloudDeviceId, ground.capabilities,
      SyncEngine::Targets{std::make_shared<CloudSyncTarget>(ground.cloud, ground.identity, deviceId)},
      numberBlocks.get(), hub);
  lab = std::make_unique<LabService>(db, *controlPlane, LabService::Writers{*events, *numberBlocks, *ledger, blobs.get()},
                                     now, 60);
  radiology = std::make_unique<RadiologyService>(
      db, *controlPlane, RadiologyService::Writers{*events, *numberBlocks, *ledger, blobs.get()}, now);
  clinical = std::make_unique<ClinicalService>(db, *events, *visits, *billing, *controlPlane, UlidGenerator(), now,
                                               blobs.get(), 60);
  telemedicine = std::make_unique<TelemedicineService>(db, *events, *controlPlane, *visits, now, registry.get(),
                                                       billing.get(), [this] { return hubEpochNow(); },
                                                       ground.capabilities);
  patientPortal = std::make_unique<PatientPortalService>(db, *events, *controlPlane, billing.get(),
                                                         [this] { return hubEpochNow(); }, ground.capabilities);
  wards = std::make_unique<WardService>(db, *events, *numberBlocks, *controlPlane, UlidGenerator(), now, deviceId,
                                        billing.get(), [this] { return hubEpochNow(); }, ground.capabilities);
  maternity = std::make_unique<MaternityService>(db, *events, *controlPlane, *billing, *registry, UlidGenerator(), now,
                                                 deviceId);
  theatre = std::make_unique<TheatreService>(db, *events, *controlPlane, *billing, UlidGenerator(), now, deviceId);
  // The areas whose records print before the documents that print them.
  documentModels = std::make_unique<DocumentModels>(*controlPlane, *billing, *registry, ground.clock, deviceId,
                                                   blobs.get(), visits.get(), lab.get(), radiology.get(),
                                                   clinical.get(), wards.get(), theatre.get(), &db);
  printMeasurer = std::make_unique<PdfMeasurer>(ground.printFonts ? *ground.printFonts : PdfFontSet{});
  networkPrinter = std::make_unique<EscPosNetworkBackend>(ground.executor);
  printing = std::make_unique<PrintService>(
      db, *controlPlane, *billing, *documentModels, ground.clock, blobs.get(),
      PrintService::Backends{*networkPrinter, ground.rawQueue, ground.pageQueue}, *printMeasurer);
  hmo = std::make_unique<HmoService>(db, *events, *controlPlane, *billing, *visits, UlidGenerator(), now);
  immunisation = std::make_unique<ImmunisationService>(db, *events, *controlPlane, *billing, *registry, UlidGenerator(),
                                                       now, deviceId, pharmacy.get());
  registers = std::make_unique<RegisterService>(db, *events, *controlPlane, *registry, UlidGenerator(), now, 60);
  communicationsArea().build(*this, AreaBuild{ground, now, deviceId});
  incidents = std::make_unique<IncidentService>(db, *events, *controlPlane, UlidGenerator(), now,
                                                UlidGenerator::secureRandom);
  feedback = std::make_unique<FeedbackService>(db, *events, *controlPlane, UlidGenerator(), UlidGenerator::secureRandom);
  library = std::make_unique<LibraryService>(db, *events, *controlPlane, *blobs);
  equipment = std::make_unique<EquipmentService>(db, *events, *controlPlane, UlidGenerator(), now, ledger.get(),
                                                 [this] { return hubEpochNow(); });
  reports = std::make_unique<ReportEngine>(db, *events, *billing, *ledger, *controlPlane, now, deviceId,
                                           [clock] { return clock->offset(); }, 60,
                                           [caps = ground.capabilities] { return caps; });
  // Its days stay at UTC+1: the facility's offset never reaches it.
  workforce = std::make_unique<WorkforceService>(db, *events, *controlPlane, UlidGenerator(), now, deviceId,
                                                 blobs.get(), 60);
}

std::optional<std::int64_t> EngineServices::hubEpochNow() const {
  if (!failover || failover->effectiveRole() != EffectiveRole::hub) return std::nullopt;
  return failover->epoch();
}

}  // namespace morvanta
