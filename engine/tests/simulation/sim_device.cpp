/*
 * Builds one complete simulated device: its clock, keys, database and the engine's services, wired
 * together by hand. The constructor settles only identity and keys; open creates the database and
 * services, and must run before apply or forceRebuild, which use them. close destroys them but
 * leaves the file, keys, clock and seeds, so the device can be opened again on the same data. Ids
 * draw on seeded streams and the simulated clock, which makes the order of draws in open part of a
 * run's result.
 */
#include "sim_device.h"

#include <algorithm>

#include "events/engine_opening.h"
#include "host/engine_projectors.h"
#include "sync/peer_directory.h"

namespace morvanta::sim {
namespace {

Bytes bytesFrom(Rng& rng, std::size_t n) {
  Bytes out(n);
  rng.fill(out);
  return out;
}

}  // namespace

// Each call takes one number from seeds, so adding or moving a call shifts the stream of every
// service that draws after it. The generator keeps a reference to the clock, which must outlive
// it. Ids carry the device's own time, not the corrected one.
UlidGenerator repeatableIds(Rng& seeds, const Clock& clock) {
  return UlidGenerator([rng = std::make_shared<Rng>(seeds.next())](std::span<std::uint8_t> out) { rng->fill(out); },
                       [&clock] { return clock.deviceNow(); });
}

// Members are initialised from profile_, not from the parameter, which has been moved from by
// then; profile_ must therefore be declared first. The database key and the signing key come from
// the same seed under different masks, so they differ from each other but are the same for each
// run with that seed.
SimDevice::SimDevice(DeviceProfile profile, const std::filesystem::path& folder, std::uint64_t seed,
                     const KeyDirectory& platformKeys)
    : profile_(std::move(profile)),
      file_(folder / (profile_.id + ".db")),
      dbKey_([&] {
        Rng rng(seed ^ 0xDB);
        return bytesFrom(rng, 32);
      }()),
      key_([&] {
        Rng rng(seed ^ 0x5EED);
        return SigningKey::fromSeed(profile_.id, bytesFrom(rng, 32));
      }()),
      platformKeys_(platformKeys),
      seeds_(seed) {}

bool SimDevice::fullCapability() const {
  return std::all_of(kAllCapabilities.begin(), kAllCapabilities.end(),
                     [this](Capability c) { return profile_.capabilities.has(c); });
}

void SimDevice::setTime(Instant worldNow) {
  worldNow_ = worldNow;
  // The device's clock is wrong by skew_ on purpose: with a skew of five minutes it shows 12:05
  // when the world is at 12:00.
  clock_.set(worldNow + skew_);
}

void SimDevice::learnFrom(Instant cloudNow) {
  // An HTTP date carries whole seconds.
  const Instant date = std::chrono::floor<std::chrono::seconds>(cloudNow);
  // With the cloud at 12:00:00.7 and the device at 12:03:00, the date is 12:00:00 and the offset
  // minus three minutes. The dropped fraction leaves an error of under a second.
  clock_.setOffset(date - clock_.deviceNow());
}

void SimDevice::open() {
  // Handed to the services as their time source. It reads the clock at each call, so later changes
  // of time or offset reach them without reopening.
  auto now = [this] { return clock_.correctedNow(); };
  OpenedEngine opened = openEngine(file_, dbKey_, engineProjectors(), now);
  db_ = std::move(opened.db);
  runner_ = std::move(opened.runner);
  events_ = std::make_unique<EventStore>(*db_, DeviceContext{kTenant, kFacility, profile_.id, key_}, clock_, *runner_,
                                         repeatableIds(seeds_, clock_));
  controlPlane_ = std::make_unique<ControlPlane>(*db_);
  // As the host learns it from the cloud's bootstrap.
  PeerDirectoryProjector::learnCloudDevice(*db_, SimCloud::kDeviceId, formatTime(clock_.correctedNow()));
  // Brings the projections up to date before the services below are built on the same database.
  runner_->rebuild();
  numbers_ = std::make_unique<NumberBlockStore>(*db_, repeatableIds(seeds_, clock_), profile_.id, kPrefix, now);
  ledger_ = std::make_unique<Ledger>(*db_, *events_, repeatableIds(seeds_, clock_), now);
  // The chart must be in place before billing and the others that receive the ledger.
  ledger_->ensureChart();
  billing_ = std::make_unique<BillingService>(*db_, *events_, *numbers_, *ledger_, *controlPlane_,
                                              repeatableIds(seeds_, clock_), now, profile_.id);
  registry_ = std::make_unique<PatientRegistry>(*db_, *events_, *numbers_, repeatableIds(seeds_, clock_), now,
                                                profile_.id);
  cards_ = std::make_unique<CardService>(*db_, *events_, *controlPlane_, *registry_, repeatableIds(seeds_, clock_),
                                         ledger_.get(), now, 60);
  visits_ = std::make_unique<VisitService>(*db_, *events_, *numbers_, repeatableIds(seeds_, clock_), now, profile_.id);
  // Cards are built before visits, so the link is set afterwards. close resets visits first, which
  // keeps this pointer from outliving its target.
  visits_->setCardService(cards_.get());
  clinical_ = std::make_unique<ClinicalService>(*db_, *events_, *visits_, *billing_, *controlPlane_,
                                                repeatableIds(seeds_, clock_), now, nullptr);
  lab_ = std::make_unique<LabService>(*db_, *controlPlane_,
                                      LabService::Writers{*events_, *numbers_, *ledger_, nullptr,
                                                          repeatableIds(seeds_, clock_)},
                                      now);
  radiology_ = std::make_unique<RadiologyService>(
      *db_, *controlPlane_, RadiologyService::Writers{*events_, *numbers_, *ledger_, nullptr, repeatableIds(seeds_, clock_)},
      now);
  // Created anew at each opening from the profile's assigned role. It has to exist before the
  // services whose callbacks read it.
  failover_ = std::make_unique<HubFailover>(profile_.id, clock_, HubFailover::assignedRoleOf(profile_.role));
  // The callback gives the epoch only while this device acts as hub, and nothing otherwise. It
  // asks failover_ at each call, so a role change after opening takes effect without rebuilding
  // the service.
  wards_ = std::make_unique<WardService>(
      *db_, *events_, *numbers_, *controlPlane_, repeatableIds(seeds_, clock_), now, profile_.id, billing_.get(),
      [this] {
        return failover_->effectiveRole() == EffectiveRole::hub ? std::optional(failover_->epoch()) : std::nullopt;
      },
      profile_.capabilities);
  theatre_ = std::make_unique<TheatreService>(*db_, *events_, *controlPlane_, *billing_, repeatableIds(seeds_, clock_),
                                              now, profile_.id);
  hmo_ = std::make_unique<HmoService>(*db_, *events_, *controlPlane_, *billing_, *visits_,
                                      repeatableIds(seeds_, clock_), now);
  communications_ =
      std::make_unique<CommunicationService>(*db_, *events_, *controlPlane_, repeatableIds(seeds_, clock_));
  // Receipt codes drawn from the device's seeds too, so that a run repeats.
  incidents_ = std::make_unique<IncidentService>(
      *db_, *events_, *controlPlane_, repeatableIds(seeds_, clock_), now,
      [rng = std::make_shared<Rng>(seeds_.next())](std::span<std::uint8_t> out) { rng->fill(out); });
  // The same rule as the ward callback, named here because two services take it.
  const auto hubEpoch = [this] {
    return failover_->effectiveRole() == EffectiveRole::hub ? std::optional(failover_->epoch()) : std::nullopt;
  };
  telemedicine_ = std::make_unique<TelemedicineService>(*db_, *events_, *controlPlane_, *visits_, now, registry_.get(),
                                                        billing_.get(), hubEpoch, profile_.capabilities);
  patientPortal_ =
      std::make_unique<PatientPortalService>(*db_, *events_, *controlPlane_, billing_.get(), hubEpoch, profile_.capabilities);
  feedback_ = std::make_unique<FeedbackService>(
      *db_, *events_, *controlPlane_, repeatableIds(seeds_, clock_),
      [rng = std::make_shared<Rng>(seeds_.next())](std::span<std::uint8_t> out) { rng->fill(out); });
  // The blobs live beside the database, in a folder named after the device, so devices sharing a
  // folder stay apart.
  blobFiles_ = std::make_unique<DirectoryBlobFiles>(file_.parent_path() / (profile_.id + "-blobs"));
  blobs_ = std::make_unique<BlobStore>(*db_, *blobFiles_, clock_);
  library_ = std::make_unique<LibraryService>(*db_, *events_, *controlPlane_, *blobs_);
  equipment_ = std::make_unique<EquipmentService>(
      *db_, *events_, *controlPlane_, repeatableIds(seeds_, clock_), now, ledger_.get(), [this] {
        return failover_->effectiveRole() == EffectiveRole::hub ? std::optional(failover_->epoch()) : std::nullopt;
      });
  finance_ = std::make_unique<FinanceService>(*db_, *events_, *controlPlane_, *ledger_, repeatableIds(seeds_, clock_),
                                              now, profile_.id, blobs_.get());
  // Its ids from a copy of the seeds, so that the other services' streams
  // stay as the seeds already hold them.
  Rng workforceSeeds = seeds_;
  // A bare copy would give workforce the very number that pharmacy draws next from seeds_, and the
  // two would share a random stream. Reseeding from a masked value parts them.
  workforceSeeds = Rng(workforceSeeds.next() ^ 0x57AFFull);
  workforce_ = std::make_unique<WorkforceService>(*db_, *events_, *controlPlane_,
                                                  repeatableIds(workforceSeeds, clock_), now, profile_.id,
                                                  blobs_.get());
  // Last, so that the services above draw the seeds they always did.
  pharmacy_ = std::make_unique<PharmacyService>(*db_, *events_, *billing_, *controlPlane_,
                                                repeatableIds(seeds_, clock_), now);
  // Comes after pharmacy because it takes a pointer to it.
  immunisation_ = std::make_unique<ImmunisationService>(*db_, *events_, *controlPlane_, *billing_, *registry_,
                                                        repeatableIds(seeds_, clock_), now, profile_.id,
                                                        pharmacy_.get());
  // From a stream of its own, leaving the ids the seeds already draw as they were.
  Rng registerSeeds(std::hash<std::string>{}(profile_.id + "/registers") ^
                    static_cast<std::uint64_t>(clock_.deviceNow().time_since_epoch().count()));
  registers_ =
      std::make_unique<RegisterService>(*db_, *events_, *controlPlane_, *registry_, repeatableIds(registerSeeds, clock_), now);
  // Seeded from the device id, a suffix and the clock at opening. The suffix separates it from the
  // register stream, and reopening at another time gives new ids, whereas a run repeated at the
  // same times gives the same ones.
  Rng maternitySeeds(std::hash<std::string>{}(profile_.id + "/maternity") ^
                     static_cast<std::uint64_t>(clock_.deviceNow().time_since_epoch().count()));
  maternity_ = std::make_unique<MaternityService>(*db_, *events_, *controlPlane_, *billing_, *registry_,
                                                  repeatableIds(maternitySeeds, clock_), now, profile_.id);
  // Read once, so that feed and sync start with the same role; apply changes both later.
  const bool hub = failover_->effectiveRole() == EffectiveRole::hub;
  feed_ = std::make_unique<LocalFeed>(*db_, *events_, clock_, kFacility, std::string(SimCloud::kDeviceId), hub);
  sync_ = std::make_unique<SyncEngine>(nullptr, *db_, *events_, clock_, platformKeys_, std::string(SimCloud::kDeviceId),
                                       profile_.capabilities, SyncEngine::Targets{}, numbers_.get(), hub);
}

// Users go before what they use, since the services hold references and raw pointers to each
// other. It is not the exact reverse of open, so a new service needs its place worked out from its
// dependencies.
void SimDevice::close() {
  sync_.reset();
  feed_.reset();
  patientPortal_.reset();
  telemedicine_.reset();
  theatre_.reset();
  communications_.reset();
  workforce_.reset();
  maternity_.reset();
  // Before pharmacy, whose pointer it holds.
  immunisation_.reset();
  pharmacy_.reset();
  registers_.reset();
  finance_.reset();
  equipment_.reset();
  incidents_.reset();
  feedback_.reset();
  library_.reset();
  // Library, finance and workforce, which use the blob store, are gone by now; the store in turn
  // goes before its files.
  blobs_.reset();
  blobFiles_.reset();
  hmo_.reset();
  wards_.reset();
  // Only after wards, equipment, telemedicine and the patient portal, whose callbacks read it.
  failover_.reset();
  radiology_.reset();
  lab_.reset();
  clinical_.reset();
  visits_.reset();
  cards_.reset();
  registry_.reset();
  billing_.reset();
  ledger_.reset();
  numbers_.reset();
  controlPlane_.reset();
  events_.reset();
  runner_.reset();
  // Last, because nearly everything above was built on this database.
  db_.reset();
}

// Carries a failover decision into the running device: sync first, then the feed, then the event
// that records it, if the decision calls for one.
std::optional<EventEnvelope> SimDevice::apply(const FailoverDecision& decision) {
  const bool hub = decision.role == EffectiveRole::hub;
  // Assuming or resigning happens only on a real change, so a repeated decision does not run the
  // switch again.
  if (hub != sync_->actingHub()) {
    if (hub) {
      sync_->assumeHubRole();
    } else {
      sync_->resignHubRole();
    }
  }
  feed_->setActingHub(hub);
  return appendDecisionEvent(*events_, decision);
}

void SimDevice::forceRebuild() {
  db_->transaction([&] {
    // Without cursors the rebuild has no recorded position to resume from. Both steps share one
    // transaction, so the cursors are not cleared apart from the rebuild that writes them anew.
    db_->exec("DELETE FROM projection_cursors");
    runner_->rebuild();
  });
}

}  // namespace morvanta::sim
