/*
 * Runs the life of one device's engine: it opens the database and the services over it when the
 * enrolment yields a key, and takes them down on a lock, a wipe or changed capabilities.
 * openIfAllowed() is the way in and closeDb() the way out, with services_ holding what is open
 * between them. Sync, failover, the beacon, the idle lock and the updates share that state and
 * tell the screens through notify(). A close can happen during a co_await, so syncNow() holds its
 * services by shared pointer and learnFacility() compares generation_ before it goes on.
 */
#include "host/engine_host.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <typeinfo>

#include <unistd.h>

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/core/demangle.hpp>

#include "cloud/cloud_sync_target.h"
#include "control_plane/facility_settings.h"
#include "core/errors.h"
#include "core/format.h"
#include "discovery/peer_lookups.h"
#include "enrolment/capability_changes.h"
#include "events/engine_opening.h"
#include "hub/lan_request.h"
#include "shell/dashboard.h"

namespace morvanta {
namespace fs = std::filesystem;

namespace {

// Both are kept in the database's settings, so that an opening that finds the two of them asks the
// cloud for nothing.
constexpr const char* kCloudDeviceIdSetting = "facility.cloud_device_id";
constexpr const char* kPrefixSetting = "facility.prefix";

// Text of nothing but whitespace gives an empty string. In "  ab12 \n" the first kept character is
// at 2 and the last at 5, so 5 - 2 + 1 = 4 characters are taken.
std::string trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n\f\v") - first + 1);
}

std::string upperCased(std::string text) {
  // The cast to unsigned char is needed: std::toupper is undefined for a negative value other than
  // EOF, which a plain char can hold.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

// Returns a host even when nothing could be opened, since the result of openIfAllowed() is not
// passed on. The platform keys are loaded before the host is made because its constructor takes
// them.
Task<std::unique_ptr<EngineHost>> EngineHost::boot(boost::asio::any_io_executor executor, HostPlatform platform) {
  const std::string instance = instanceName();
  const fs::path folder = dataFolderFor(dataBaseFolder(), instance);
  fs::create_directories(folder);
  {
    // Documents opened for reading last time; a leftover that will not go
    // must not stop the start.
    std::error_code ignored;
    fs::remove_all(folder / "tmp", ignored);
  }
  auto clock = std::make_unique<SystemClock>();
  auto cloud = std::make_unique<HttpCloudClient>(executor, CloudSettings::fromEnvironment(), *clock);
  std::unique_ptr<SecureStore> store = platform.secureStore(instance);
  // Moving the unique pointers into the host below leaves the clock and the client where they are
  // in memory, so references to them stay good.
  HttpCloudClient& client = *cloud;
  KeyDirectory keys = co_await loadPlatformKeys(*store, [&client]() { return client.keyDirectory(); });

  auto host = std::make_unique<EngineHost>(executor, folder, std::move(store), std::move(clock), std::move(cloud),
                                           std::move(keys), std::move(platform.fingerprint),
                                           std::move(platform.installer), platform.beacon,
                                           std::move(platform.lanBindAddress));
  host->instance_ = instance;
  host->printFonts_ = std::move(platform.printFonts);
  host->rawQueue_ = std::move(platform.rawQueue);
  host->pageQueue_ = std::move(platform.pageQueue);
  // The manager takes the host itself as one of its parts, so it can only be made once the host
  // exists. Its stored state must be loaded before the first opening asks it for a key.
  host->setEnrolment(std::make_unique<EnrolmentManager>(*host->clock_, *host->cloud_, *host, host->keyDirectory_,
                                                        *host->secureStore_));
  host->snapshot_ = co_await host->enrolment_->load();
  co_await host->openIfAllowed();
  co_return host;
}

EngineHost::EngineHost(boost::asio::any_io_executor executor, fs::path dataFolder,
                       std::unique_ptr<SecureStore> secureStore, std::unique_ptr<SystemClock> clock,
                       std::unique_ptr<HttpCloudClient> cloud, KeyDirectory keyDirectory,
                       std::function<HardwareFingerprint()> fingerprint, std::shared_ptr<InstallerRunner> installer,
                       BeaconAddresses beaconAddresses, std::string lanBindAddress)
    : executor_(std::move(executor)),
      dataFolder_(std::move(dataFolder)),
      secureStore_(std::move(secureStore)),
      clock_(std::move(clock)),
      cloud_(std::move(cloud)),
      keyDirectory_(std::move(keyDirectory)),
      fingerprint_(std::move(fingerprint)),
      installer_(std::move(installer)),
      beaconAddresses_(beaconAddresses),
      lanBindAddress_(std::move(lanBindAddress)),
      lanPort_(morvanta::lanPort()),
      lanDomain_(morvanta::lanDomain()),
      exitApp_([] { std::exit(0); }) {
  // Tests the member and not the parameter, which has been moved from by now.
  if (!installer_) throw ArgumentError("the host needs an installer runner");
}

EngineHost::~EngineHost() {
  // Leaves the files as they are: only the objects over them go. The
  // beacon's loops may outlive the host by a wake-up; they must not call it.
  if (beacon_) {
    if (beaconListener_) beacon_->removeListener(*beaconListener_);
    beacon_->stop();
  }
  if (server_) server_->stop();
  if (services_ && services_->auth && sessionSubscription_) services_->auth->unlisten(*sessionSubscription_);
  listeners_.clear();
}

void EngineHost::setEnrolment(std::unique_ptr<EnrolmentManager> enrolment) {
  if (enrolment_) throw StateError("the enrolment manager is set once");
  enrolment_ = std::move(enrolment);
}

// Ids only count up, so a listener added later does not get the id of one removed before it, and
// unlisten() with an old id removes nothing.
int EngineHost::listen(Listener listener) {
  const int id = nextListener_++;
  listeners_.emplace(id, std::move(listener));
  return id;
}

void EngineHost::unlisten(int id) { listeners_.erase(id); }

void EngineHost::notify() {
  // A copy: a listener may stop listening while it is told.
  const auto listeners = listeners_;
  // A listener removed by an earlier one in the same round is still called this once, from the
  // copy.
  for (const auto& [id, listener] : listeners) listener();
}

// Captures the clock and not the host. The function is good for as long as the host that owns the
// clock.
std::function<Instant()> EngineHost::clockFunction() const {
  const SystemClock* clock = clock_.get();
  return [clock] { return clock->correctedNow(); };
}

// --- Opening ---

Task<bool> EngineHost::openIfAllowed() {
  // Two requests at once (a poll's reopen and a capability change) would
  // otherwise open the file twice: the later one waits for the earlier.
  while (opening_) {
    // A copy of the pointer, because the next opening puts a new timer in openingDone_ while this
    // one may still be waited on.
    std::shared_ptr<boost::asio::steady_timer> done = openingDone_;
    boost::system::error_code ended;
    // The cancel in finish() ends the wait with an error code, which goes into ended instead of
    // being thrown. When several wait, the first to resume sets opening_ again, and the loop sends
    // the others to wait on the new timer.
    co_await done->async_wait(boost::asio::redirect_error(boost::asio::use_awaitable, ended));
  }
  opening_ = true;
  // Set to a time that does not come: the timer serves as a signal, and its cancelling is the
  // event.
  openingDone_ = std::make_shared<boost::asio::steady_timer>(executor_, boost::asio::steady_timer::time_point::max());
  // Has to run on success and on an exception alike. With opening_ left set, later callers would
  // wait for good.
  auto finish = [this] {
    opening_ = false;
    openingDone_->cancel();
  };
  bool open = false;
  try {
    open = co_await openSteps();
  } catch (...) {
    finish();
    throw;
  }
  finish();
  co_return open;
}

// Returns whether the services are open at the end. The steps depend on one another: the key comes
// before the database, the database before the facility's prefix, the prefix before build(), and
// the LAN side last because it serves from the services.
Task<bool> EngineHost::openSteps() {
  std::optional<SecureBytes> key = co_await enrolment_->unlock();
  snapshot_ = enrolment_->snapshot();
  // An enrolment that no longer gives a key also closes what an earlier call had opened.
  if (!key) {
    closeDb();
    notify();
    co_return false;
  }
  // Already open: the snapshot is renewed and the running services stay. Whoever wants them built
  // anew has to call closeDb() first, as poll() does.
  if (services_) {
    notify();
    co_return true;
  }
  // Taken before the first step that waits on the cloud. closeDb() raises the number, so a
  // difference later means that the database opened here is gone.
  const std::uint64_t generation = generation_;

  const DeviceCertificate& certificate = *enrolment_->certificate();
  const std::string deviceId = certificate.deviceId();
  // A database that will not open is reported through lastError_ and gives false. Other exceptions
  // leave through openIfAllowed(), which lets the next opening in before it passes them on.
  try {
    services_ = EngineServices::open(
        dbFile(), *key,
        DeviceContext{certificate.tenantId(), certificate.facilityId(), deviceId, enrolment_->identity().signingKey()},
        *clock_);
  } catch (const DatabaseOpenFailed& e) {
    lastError_ = e.what();
    notify();
    co_return false;
  }
  eventCount_ = services_->eventCountAtOpening;
  try {
    services_->reads = std::make_unique<BackgroundReads>(dbFile(), *key, executor_);
    services_->reads->takeCheckpointsOf(*services_->database);
  } catch (const std::exception& e) {
    // The screens then read on the engine's own connection, as they can.
    std::fprintf(stderr, "morvanta: the background read connection could not open: %s\n", e.what());
  }
  sessionSubscription_ = services_->auth->listen([this](const std::optional<Session>& s) { onSession(s); });

  // An empty prefix is an answer, and the opening goes on with it; nullopt is not. Going on after
  // a close would use services that are no longer there.
  std::optional<std::string> prefix = co_await learnFacility(deviceId, generation);
  if (!prefix) co_return false;  // closed while the cloud was asked

  // Loaded before build() and startLan(), since hubTarget() needs lanClient_ and the server needs
  // tls_. The old client context is dropped first, so none made from earlier material is left when
  // the new one does not load.
  tls_ = loadTls();
  lanClient_.reset();
  if (tls_) {
    try {
      lanClient_ = tls_->clientContext();
    } catch (const std::exception&) {
      // Material that does not load makes no LAN target; the cloud stays.
    }
  }
  // The print queues and fonts go in as plain pointers and stay the host's own, so that a later
  // opening can hand over the same ones.
  services_->build(ServiceGround{executor_, dataFolder_, *clock_, *cloud_, keyDirectory_, enrolment_->identity(),
                                 certificate, installer_, *prefix, cloudDeviceId_, snapshot_->role.value_or(""),
                                 snapshot_->capabilities, [this] { return hubTarget(); }, &printFonts_,
                                 rawQueue_.get(), pageQueue_.get()});
  startLan(certificate);

  refreshFacility();
  refreshSyncState();
  notify();
  co_return true;
}

// Gives the facility's prefix, from the settings when the cloud's device id is known as well, else
// from a bootstrap call. A failed call still gives the stored prefix, which may be empty. Nullopt
// has one meaning: the engine was closed during the call.
Task<std::optional<std::string>> EngineHost::learnFacility(const std::string& deviceId, std::uint64_t generation) {
  EngineDatabase& db = *services_->database;
  // An id already in memory wins over the stored one. closeDb() does not clear it, so it carries
  // over to the next opening.
  if (!cloudDeviceId_) cloudDeviceId_ = db.setting(kCloudDeviceIdSetting);
  std::string prefix = db.setting(kPrefixSetting).value_or("");
  if (cloudDeviceId_ && !prefix.empty()) co_return prefix;
  try {
    Bootstrap bootstrap = co_await cloud_->bootstrap(enrolment_->identity(), deviceId);
    // Comes before anything below touches db: after a close that reference points at a database
    // the host has let go.
    if (generation_ != generation) co_return std::nullopt;
    const Json& facility = bootstrap.facility();
    const std::string at = formatTime(clock_->correctedNow());
    // An answer without an id keeps the one already known.
    if (auto id = facility.find("cloud_device_id"); id != facility.end() && id->is_string()) {
      cloudDeviceId_ = id->get<std::string>();
      // The peer directory takes the platform's device events from this id
      // only: those already in the log are folded again under it.
      PeerDirectoryProjector::learnCloudDevice(db, *cloudDeviceId_, at);
      services_->runner->rebuild();
    }
    if (auto given = facility.find("prefix"); given != facility.end() && given->is_string()) {
      // A prefix of " ab " is stored as "AB". One of only spaces trims to nothing and leaves the
      // stored prefix alone.
      if (std::string value = trimmed(given->get<std::string>()); !value.empty()) {
        prefix = upperCased(value);
        db.putSetting(kPrefixSetting, prefix, at);
      }
    }
  } catch (const std::exception&) {
    // The cloud unreachable, a refusal or a malformed answer: what was
    // learned before stays, and a later opening asks again.
  }
  // Asked again because a call that failed comes past the catch and skips the check above, and the
  // engine may have closed during that call too.
  if (generation_ != generation) co_return std::nullopt;
  co_return prefix;
}

// With nothing open it only raises the generation and clears what is left over, so callers need
// not ask first. The order is the reverse of the opening: the session ends, the LAN side stops,
// and the services go last.
void EngineHost::closeDb() {
  ++generation_;
  failoverApplied_.reset();
  EngineLocalAuth* auth = services_ ? services_->auth.get() : nullptr;
  // Unsubscribed before the sign-out below, so that onSession() does not run and notify the
  // screens halfway through the closing.
  if (auth && sessionSubscription_) auth->unlisten(*sessionSubscription_);
  sessionSubscription_.reset();
  if (auth) {
    try {
      auth->signOut("device");
    } catch (const std::exception&) {
      // The engine goes either way.
    }
    auth->dispose();
  }
  idleLock_.reset();
  lockRequested_ = false;
  if (beacon_) {
    if (beaconListener_) beacon_->removeListener(*beaconListener_);
    beacon_->stop();
  }
  // Stopped before the objects it answers from are dropped. The server refers to the backend, the
  // backend to the authority and the authority to the ledger, so they are released in that order,
  // the reverse of startServer().
  if (server_) server_->stop();
  beaconListener_.reset();
  beacon_.reset();
  server_.reset();
  serverBackend_.reset();
  hubAuthority_.reset();
  hubLedger_.reset();
  lanClient_.reset();
  // What the LAN side served from goes after it, each service before what
  // it holds and the database last.
  services_.reset();
  staleness_.reset();
}

// Gives an empty set of services while the engine is closed, so callers test the one member they
// need and not services_ itself. The reference must not be kept across a co_await, since a close
// destroys what it points at.
const EngineServices& EngineHost::services() const {
  static const EngineServices kClosed;
  return services_ ? *services_ : kClosed;
}

void EngineHost::onSession(const std::optional<Session>& session) {
  if (!session) {
    // Break-glass grants last as long as the session that opened them.
    if (services_ && services_->clinical) services_->clinical->clearBreakGlass();
    if (idleLock_) idleLock_->disarm();
  } else {
    lockRequested_ = false;
    if (idleLock_) idleLock_->arm();
  }
  notify();
}

std::optional<Session> EngineHost::session() const {
  if (!services().auth) return std::nullopt;
  return services().auth->current();
}

// Without both a session and a snapshot nothing is permitted, so a device that is signed out or
// not yet loaded gets the empty set.
EffectivePermissions EngineHost::permissions() const {
  std::optional<Session> current = session();
  if (!current || !snapshot_) return EffectivePermissions::none();
  return EffectivePermissions::forSession(*current, snapshot_->capabilities);
}

// --- Enrolment callbacks ---

Task<void> EngineHost::onWipe() {
  // Closing comes first, so that the host lets go of the database before its files are overwritten
  // and removed.
  closeDb();
  wipeDataFolder(dataFolder_);
  notify();
  co_return;
}

// The files stay, unlike in a wipe: a later opening that gets a key can use them again.
Task<void> EngineHost::onLocked() {
  closeDb();
  notify();
  co_return;
}

// The engine is not closed here. reopenPending_ only notes that it must be, and poll() does it
// once the manager's own poll has returned.
Task<void> EngineHost::onCapabilitiesReduced(CapabilitySet removed) {
  if (!services().events) co_return;
  // Without a failover this device is never the acting hub.
  CapabilityChanges::applyReduction(*services_->events, hubEpochNow().has_value(), enrolment_->snapshot().capabilities,
                                    removed);
  pendingNotice_ = "The administrator took " + labelsOf(removed) +
                   " off this machine, so what only that could open has been removed from it. Sign in again.";
  reopenPending_ = true;
  notify();
}

// As with a reduction, the closing is left to poll(). When both come before it acts, the later
// notice replaces the earlier one.
Task<void> EngineHost::onCapabilitiesExpanded(CapabilitySet added) {
  if (!services().events) co_return;
  services_->events->resetForeignWatermarks();
  pendingNotice_ = "The administrator added " + labelsOf(added) + " to this machine. Sign in again to pick it up.";
  reopenPending_ = true;
  notify();
}

// --- Requests passed to the enrolment manager ---

Task<EnrolmentSnapshot> EngineHost::enrol(std::string pairingCode) {
  // Codes are taken in either case and with spaces around them: " ab12 " is sent as "AB12".
  std::string code = upperCased(trimmed(pairingCode));
  snapshot_ = co_await enrolment_->enrol(readFingerprint(), machineName(), osVersionText(), std::move(code));
  notify();
  co_return *snapshot_;
}

Task<void> EngineHost::poll() {
  snapshot_ = co_await enrolment_->poll();
  // A change of capabilities noted by the callbacks is carried out here. Without the close,
  // openIfAllowed() would find the services open and leave them as they were built.
  if (reopenPending_) {
    reopenPending_ = false;
    // Read before closeDb(), which signs the user out. With nobody signed in there is no one to
    // tell to sign in again, and the notice is dropped.
    if (session()) signInNotice_ = pendingNotice_;
    pendingNotice_.reset();
    closeDb();
  }
  co_await openIfAllowed();
}

Task<void> EngineHost::renew() {
  snapshot_ = co_await enrolment_->renewFromCloud();
  co_await openIfAllowed();
}

Task<void> EngineHost::tick() {
  snapshot_ = co_await enrolment_->tick();
  // Only closes: a tick that finds the device approved leaves the opening to poll() or renew().
  if (snapshot_->state != EnrolmentState::approved) closeDb();
  notify();
}

// --- Lock and session requests ---

void EngineHost::lockScreen(const std::string& reason) {
  // Set before the sign-out, which reaches the screens through onSession(). They then find the
  // lock already asked for and do not pass through the sign-in screen.
  lockRequested_ = true;
  if (services().auth) services_->auth->signOut(reason);
  notify();
}

// Asks for the lock screen without ending the session, unlike lockScreen().
void EngineHost::showLock() {
  lockRequested_ = true;
  notify();
}

void EngineHost::showLogin() {
  lockRequested_ = false;
  notify();
}

// The flag is cleared first here, so that the screens told of the sign-out show the sign-in and
// not the lock.
void EngineHost::signOutUser() {
  lockRequested_ = false;
  if (services().auth) services_->auth->signOut();
  notify();
}

void EngineHost::touch() {
  if (idleLock_) idleLock_->touch();
}

// Has to be called from outside at intervals. When the time is up, the callback given in
// refreshFacility() runs lockScreen("idle").
void EngineHost::tickIdle() {
  if (idleLock_) idleLock_->tick();
}

void EngineHost::clearSignInNotice() {
  signInNotice_.reset();
  notify();
}

// --- Syncing, facility and sync state ---

namespace {

// The failure's text and what places it: C++ exceptions carry no stack, so
// their type stands in for the trace.
std::string failureText(const std::string& lead, const std::exception& e) {
  return lead + e.what() + "; " + boost::core::demangle(typeid(e).name());
}

}  // namespace

// Nullopt means that the engine is closed or that no pass has completed yet. After a failed pass
// the result is that of the last one that completed, and lastError_ tells of the failure.
Task<std::optional<SyncPassResult>> EngineHost::syncNow() {
  if (!services().sync) co_return std::nullopt;
  // Held for the pass: a lock or a wipe while it awaits the network closes
  // the engine, but the pass finishes on the objects it started with.
  const std::shared_ptr<EngineDatabase> database = services_->database;
  const std::shared_ptr<ProjectionRunner> runner = services_->runner;
  const std::shared_ptr<EventStore> events = services_->events;
  const std::shared_ptr<DirectoryBlobFiles> blobFiles = services_->blobFiles;
  const std::shared_ptr<BlobStore> blobs = services_->blobs;
  const std::shared_ptr<NumberBlockStore> numbers = services_->numberBlocks;
  const std::shared_ptr<SyncEngine> sync = services_->sync;
  bool completed = false;
  try {
    // The failover decides before the targets are listed, because they depend on it: a device that
    // acts as the hub gets no hub target.
    if (services_->failover) applyFailover(services_->failover->tick());
    rebuildTargets();
    lastPass_ = co_await sync->runOnce();
    lastError_.reset();
    completed = true;
  } catch (const std::exception& e) {
    lastError_ = failureText("Sync failed: ", e);
  }
  // Whatever the pass's outcome, once it completed; none after a failure.
  if (completed) housekeeping();
  refreshFacility();
  refreshSyncState();
  co_return lastPass_;
}

// Tests services_ afresh, since the engine may have closed while the pass was waiting on the
// network.
void EngineHost::housekeeping() {
  if (!services_ || !services_->events) return;
  // Each area's steps, in the list's order; the books once they all ran.
  // A step that fails is tried again after the next pass; what it left
  // undone waits (the receipts stay provisional, the nights unsettled).
  const std::optional<Session> current = session();
  // The steps are recorded under the signed-in user when there is one, else under the system.
  const AfterPass pass{current ? current->actor() : Actor::system(), hubEpochNow().has_value()};
  areaSteps_.run(engineAreas(), "after a sync",
                 [&](const EngineArea& area) { area.afterPass(*services_, pass); });
  areaSteps_.run(engineAreas(), "on the books after a sync",
                 [&](const EngineArea& area) { area.afterPassBooks(*services_, pass); });
}

// Lists the hub first, then the cloud, then the other devices heard on the LAN. The cloud is in
// the list whatever the beacon has heard, so a device alone on its network still has a target.
void EngineHost::rebuildTargets() {
  const DeviceCertificate* certificate = enrolment_->certificate() ? &*enrolment_->certificate() : nullptr;
  if (!services().sync || !certificate) return;
  SyncEngine::Targets targets;
  if (auto hub = hubTarget()) targets.push_back(hub);
  targets.push_back(std::make_shared<CloudSyncTarget>(*cloud_, enrolment_->identity(), certificate->deviceId()));
  if (beacon_) {
    const std::optional<BeaconInfo> current = beacon_->currentHub();
    for (const BeaconInfo& heard : beacon_->table()) {
      // A beacon that is not verified gives no target, and the current hub is not listed a second
      // time as a peer.
      if (!heard.verified || (current && heard.deviceId == current->deviceId)) continue;
      if (auto target = lanTargetFor(heard.address, heard.tlsPort, heard.deviceId, SyncTier::peer)) {
        targets.push_back(target);
      }
    }
  }
  services_->sync->setTargets(std::move(targets));
}

std::shared_ptr<LanSyncTarget> EngineHost::lanTargetFor(const std::string& address, std::int64_t port,
                                                        const std::string& deviceId, SyncTier tier) {
  // Without TLS material this device does not use the LAN tier.
  if (!lanClient_ || !enrolment_->certificate() || port < 1 || port > 65535) return nullptr;
  // The name expected in the TLS handshake is made from the device id and the LAN domain, not from
  // the address the beacon was heard at, so it stays the same when the address changes.
  return std::make_shared<LanSyncTarget>(executor_, tier, address, static_cast<std::uint16_t>(port),
                                         enrolment_->identity(), enrolment_->certificate()->deviceId(), *clock_,
                                         LanSyncTarget::Tls{lanClient_, lanHostnameOf(deviceId, lanDomain_)});
}

// While this device holds a hub epoch it follows no other hub, whatever the beacon hears.
std::optional<BeaconInfo> EngineHost::heardHub() const {
  if (!beacon_ || hubEpochNow()) return std::nullopt;
  return beacon_->currentHub();
}

std::shared_ptr<LanSyncTarget> EngineHost::hubTarget() {
  const std::optional<BeaconInfo> hub = heardHub();
  if (!hub) return nullptr;
  return lanTargetFor(hub->address, hub->tlsPort, hub->deviceId, SyncTier::hub);
}

// Runs at the opening and after each sync pass, so it has to leave alone what has not changed: the
// logo's bytes and above all the idle lock.
void EngineHost::refreshFacility() {
  const EngineServices& open = services();
  if (!open.controlPlane) return;
  try {
    settings_ = open.controlPlane->settings();
    // Read once, by the rule billing and the reports read it by: the
    // documents, the services' local days and every screen's times then
    // follow the same facility clock. An offset that is not a whole number,
    // or is out of bounds, changes none.
    const std::optional<int> given = utcOffsetSetting(settings_);
    const std::vector<std::string> failed =
        areaSteps_.run(engineAreas(), "on the facility settings", [&](const EngineArea& area) {
          area.facilityRefreshed(*services_, FacilityRefresh{settings_, given});
        });
    // Areas that fail do not stop the refresh. When several do, the last failure is the one shown.
    if (!failed.empty()) lastError_ = "The facility settings could not be read: " + failed.back();
    // A valid offset is put in force. Without one, an offset set earlier stays, and only when
    // there is none is it taken from the visits or worked out from the settings.
    if (given) {
      setFacilityUtcOffset(*given);
    } else if (!facilityUtcOffset()) {
      setFacilityUtcOffset(open.visits ? open.visits->utcOffsetMinutes() : facilityUtcOffsetMinutes(settings_));
    }
    const Json document = open.controlPlane->branding();
    std::optional<std::string> logoBlob = FacilityBranding::logoBlobOf(document);
    // The blob is read when the logo's id changed or when its bytes are not there yet. A logo
    // named in the branding before its blob has arrived is thus tried again at the next refresh.
    if (logoBlob != logoBlobId_ || (logoBlob && !logoBytes_)) {
      logoBlobId_ = logoBlob;
      logoBytes_ = logoBlob && open.blobs ? open.blobs->read(*logoBlob) : std::nullopt;
    }
    branding_ = FacilityBranding::fromDocument(document, logoBytes_);
  } catch (const std::exception& e) {
    lastError_ = std::string("The facility settings could not be read: ") + e.what();
  }
  const Duration timeout = IdleLock::timeoutFrom(settings_);
  // Replaced only for a new timeout. A new lock at each refresh would start the idle time over
  // with each sync, and a short sync interval would keep an unattended screen from locking.
  if (!idleLock_ || idleLock_->timeout() != timeout) {
    idleLock_ = std::make_unique<IdleLock>(clockFunction(), [this] { lockScreen("idle"); }, timeout);
    // With nobody signed in there is no session to end, so the new lock waits until onSession()
    // arms it.
    if (!session()) idleLock_->disarm();
  }
  notify();
}

void EngineHost::refreshSyncState() {
  const EngineServices& open = services();
  if (!open.sync || !open.events) return;
  outboxDepth_ = open.events->outboxDepth();
  eventCount_ = open.events->count();
  staleness_ = open.sync->staleness();
  // MIN over no rows still gives one row, holding NULL. The step therefore needs no check, and the
  // null test below stands for an empty outbox.
  Statement oldest = open.database->prepare("SELECT MIN(created_at) FROM outbox WHERE status = 'pending'");
  oldest.step();
  oldestPendingAt_ = oldest.isNull(0) ? std::nullopt : std::optional<Instant>(parseTime(oldest.text(0)));
  peers_ = PeersTable::all(*open.database);
  notify();
}

// --- The LAN side and failover ---

std::optional<std::int64_t> EngineHost::hubEpochNow() const { return services().hubEpochNow(); }

// Needs a certificate, so it is called only while the engine is open. A device acting as hub is
// announced as "hub", one assigned as standby but not acting as "standby", and the rest as
// "station".
BeaconSelf EngineHost::beaconSelf(EffectiveRole role, std::int64_t epoch) const {
  const DeviceCertificate& certificate = *enrolment_->certificate();
  BeaconSelf self;
  self.facilityId = certificate.facilityId();
  self.deviceId = certificate.deviceId();
  if (role == EffectiveRole::hub) {
    self.role = "hub";
  } else {
    const HubFailover* failover = services().failover.get();
    self.role = failover && failover->assignedRole() == AssignedRole::standby ? "standby" : "station";
  }
  self.capabilityHash = snapshot_ ? snapshot_->capabilities.hash() : CapabilitySet().hash();
  self.tlsPort = lanPort_;
  self.appVersion = kAppVersion;
  self.hubEpoch = epoch;
  return self;
}

// All three parts or nothing: with one of them absent the device counts as having no TLS, and so
// has neither a LAN server nor LAN targets.
std::optional<TlsConfig> EngineHost::loadTls() {
  std::optional<std::string> ca = secureStore_->read(SecureKeys::kTlsCaRootPem);
  std::optional<std::string> cert = secureStore_->read(SecureKeys::kTlsCertPem);
  std::optional<std::string> key = secureStore_->read(SecureKeys::kTlsKeyPem);
  if (!ca || !cert || !key) return std::nullopt;
  return TlsConfig{*cert, *key, *ca};
}

// A device without a delegation is not meant to serve and returns without an error. The parts are
// built from the bottom up, ledger, authority, backend and server, as each takes a reference to
// the one before.
void EngineHost::startServer(const DeviceCertificate& certificate) {
  try {
    std::optional<Json> delegation = secureStore_->readJson(SecureKeys::kDeviceHubDelegation);
    if (!delegation) return;
    // Patient records never cross the LAN in clear: no TLS, no server.
    if (!tls_) throw StateError("this device holds no LAN TLS material");
    EngineServices& open = *services_;
    hubLedger_ = std::make_unique<HubLedger>(HubLedger::fromLog(*open.database, certificate.deviceId()));
    hubAuthority_ = std::make_unique<HubAuthority>(
        enrolment_->identity().signingKey(), HubDelegation(std::move(*delegation)),
        HubAuthority::Settings{certificate.tenantId(), certificate.facilityId(), {}}, LeaseVerifier(keyDirectory_),
        *clock_, *hubLedger_);
    HubServerBackend::Parts parts(*hubAuthority_);
    parts.blobs = open.blobs.get();
    parts.updater = open.updater.get();
    parts.feed = open.feed.get();
    parts.numbers = open.numberBlocks.get();
    parts.keyOf = HubServerBackend::trustedKeys(*open.database);
    parts.capabilitiesOf = HubServerBackend::peerCapabilities(*open.database);
    parts.deviceId = certificate.deviceId();
    parts.capabilityHash = snapshot_->capabilities.hash();
    parts.appVersion = kAppVersion;
    // Goes through services() at the time of the call, so an enrolment that arrives after a close
    // is not appended.
    parts.appendEnrolment = [this](const NewEvent& event) {
      if (services().events) services_->events->append({event}, Actor::system());
    };
    serverBackend_ = std::make_unique<HubServerBackend>(std::move(parts));
    // The backend starts from the failover's present state; later changes reach it through
    // applyFailover().
    serverBackend_->setRole(open.failover->effectiveRole() == EffectiveRole::hub ? "hub" : "station",
                            open.failover->epoch());
    server_ = std::make_unique<EmbeddedServer>(executor_, *serverBackend_, *tls_, lanBindAddress_, lanPort_);
    server_->start();
  } catch (const std::exception& e) {
    // The engine stays open without it; a server made before the failure is
    // stopped with the engine.
    lastError_ = "The LAN server could not start on port " + std::to_string(lanPort_) + ": " + e.what();
  }
}

// The server and the beacon fail apart from each other: startServer() catches its own errors, so a
// port that is taken still leaves the device heard on the LAN.
void EngineHost::startLan(const DeviceCertificate& certificate) {
  startServer(certificate);
  try {
    // Looked up at each call and not captured as a pointer, so the lookups get null after a close
    // and not a database that is gone.
    auto database = [this]() -> Database* { return services().database.get(); };
    const HubFailover& failover = *services_->failover;
    beacon_ = Beacon::create(executor_, beaconSelf(failover.effectiveRole(), failover.epoch()),
                             enrolment_->identity().signingKey(), peerKeyLookup(database), peerHubApproval(database),
                             *clock_, beaconAddresses_);
    beacon_->start();
    // The id is kept because closeDb() and the destructor need it to take the listener off before
    // the beacon stops.
    beaconListener_ = beacon_->onHeard([this](const BeaconInfo& heard) {
      if (services().failover) applyFailover(services_->failover->heardHub(heard));
    });
  } catch (const std::exception& e) {
    // The engine stays open without it.
    lastError_ = std::string("The LAN beacon could not start: ") + e.what();
  }
}

void EngineHost::applyFailover(const FailoverDecision& decision) {
  const EngineServices& open = services();
  if (!open.sync || !open.feed) return;
  // Read before the feed is told, since the sync engine must hear of a change of role once and not
  // at each decision that confirms it.
  const bool wasHub = open.feed->actingHub();
  const bool hub = decision.role == EffectiveRole::hub;
  open.feed->setActingHub(hub);
  if (hub && !wasHub) open.sync->assumeHubRole();
  if (!hub && wasHub) open.sync->resignHubRole();
  const bool recorded = appendDecisionEvent(*open.events, decision).has_value();
  if (beacon_) beacon_->setSelf(beaconSelf(decision.role, decision.epoch));
  if (serverBackend_) serverBackend_->setRole(hub ? "hub" : "station", decision.epoch);
  // Every sync pass and every beacon heard comes through here: only a role or
  // an epoch that changed is news, else every open screen would reload for nothing.
  const std::pair<EffectiveRole, std::int64_t> applied{decision.role, decision.epoch};
  // For the decisions hub at epoch 4, hub at epoch 4 and hub at epoch 5, the first and the third
  // notify; the second does so only if an event was recorded. closeDb() clears the applied pair,
  // so the first decision after an opening counts as changed.
  const bool changed = recorded || failoverApplied_ != applied;
  failoverApplied_ = applied;
  if (changed) notify();
}

// --- Software updates ---

Task<void> EngineHost::checkForUpdate(bool force) {
  // The phase keeps two checks from running at once. An installer that is ready does not stop a
  // check, which may find a newer release.
  if (!services().updater || updatePhase_ == UpdatePhase::checking || updatePhase_ == UpdatePhase::downloading ||
      updatePhase_ == UpdatePhase::installing) {
    co_return;
  }
  const Instant now = clock_->correctedNow();
  // The spacing counts from the start of the last check, forced or failed ones included, so a
  // source that cannot be reached is not asked again at each call.
  if (!force && lastUpdateCheckAt_ && now - *lastUpdateCheckAt_ < kUpdateCheckSpacing) co_return;
  lastUpdateCheckAt_ = now;
  updatePhase_ = UpdatePhase::checking;
  updateMessage_.reset();
  notify();

  // Held here, so that a closing meanwhile leaves this check its updater.
  const std::shared_ptr<Updater> updater = services_->updater;
  bool installNow = false;
  try {
    lastUpdateCheck_ = co_await updater->check();
    const UpdateOutcome outcome = lastUpdateCheck_->outcome;
    if (!lastUpdateCheck_->manifest || (outcome != UpdateOutcome::available && outcome != UpdateOutcome::forced)) {
      updatePhase_ = UpdatePhase::idle;
      if (outcome == UpdateOutcome::refused) {
        updateMessage_ = "An update was offered that was not signed by Morvanta, so it was not downloaded.";
      }
      notify();
      co_return;
    }
    const ReleaseManifest manifest = *lastUpdateCheck_->manifest;
    updatePhase_ = UpdatePhase::downloading;
    updateProgress_ = 0.0;
    reportedPercent_ = 0;
    notify();
    // Comes back empty when the file did not arrive intact, which is handled below as an outcome
    // and not as an exception.
    downloadedInstaller_ = co_await updater->download(
        manifest, [this](std::int64_t received, std::int64_t total) { onDownloadProgress(received, total); });
    updateProgress_.reset();
    if (!downloadedInstaller_) {
      updatePhase_ = UpdatePhase::idle;
      updateMessage_ = "Version " + manifest.versionName() +
                       " could not be downloaded intact. It will be tried again at the next check.";
    } else {
      updatePhase_ = UpdatePhase::ready;
      // A required update installs by itself only with nobody signed in, because installing ends
      // the app. Otherwise it waits in the ready phase.
      installNow = outcome == UpdateOutcome::forced && !session();
    }
  } catch (const std::exception& e) {
    // An installer that is already held stays on offer when a later check fails.
    updatePhase_ = downloadedInstaller_ ? UpdatePhase::ready : UpdatePhase::idle;
    updateProgress_.reset();
    updateMessage_ = std::string("The update check failed: ") + e.what();
  }
  if (installNow) co_await installUpdate();
  notify();
}

void EngineHost::onDownloadProgress(std::int64_t received, std::int64_t total) {
  // Without a known total there is no share to work out, and the division below would fail on
  // zero.
  if (total <= 0) return;
  // Screens are told once per whole percent, however small the steps.
  const int percent = static_cast<int>(received * 100 / total);
  if (percent == reportedPercent_) return;
  reportedPercent_ = percent;
  updateProgress_ = static_cast<double>(received) / static_cast<double>(total);
  notify();
}

// Three ends are possible. An installer that would not start is kept for another try, one that
// started closes the app, and one that does not match the release is dropped so that the next
// check downloads it again.
Task<void> EngineHost::installUpdate() {
  if (!services().updater || !downloadedInstaller_ || !lastUpdateCheck_ || !lastUpdateCheck_->manifest ||
      updatePhase_ == UpdatePhase::installing) {
    co_return;
  }
  updatePhase_ = UpdatePhase::installing;
  updateMessage_.reset();
  notify();
  UpdateOutcome outcome = UpdateOutcome::refused;
  std::optional<std::string> failure;
  try {
    outcome = services_->updater->install(*downloadedInstaller_, *lastUpdateCheck_->manifest);
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (failure) {
    updatePhase_ = UpdatePhase::ready;
    updateMessage_ = "The installer could not be started: " + *failure + ". Windows or an antivirus may have blocked it.";
    notify();
    co_return;
  }
  if (outcome == UpdateOutcome::installed) {
    // The installer closes the app itself otherwise; this leaves it a moment
    // to start.
    boost::asio::steady_timer grace(executor_, kInstallGrace);
    boost::system::error_code ignored;
    co_await grace.async_wait(boost::asio::redirect_error(boost::asio::use_awaitable, ignored));
    // Closed by hand before the exit, since std::exit unwinds no stack and would not run the
    // destructor of a host held by a local variable.
    closeDb();
    exitApp_();
    co_return;
  }
  updatePhase_ = UpdatePhase::idle;
  updateMessage_ =
      "The downloaded installer did not match the release and was not run. It will be downloaded again at the next "
      "check.";
  downloadedInstaller_.reset();
  notify();
}

std::string EngineHost::updateLine() const {
  if (!lastUpdateCheck_) return "not checked yet";
  const UpdateCheck& check = *lastUpdateCheck_;
  // The manifest may be absent from a check's result, in which case the line shows an empty
  // version and build 0.
  const auto version = [&] { return check.manifest ? check.manifest->versionName() : std::string(); };
  const auto versionAndBuild = [&] {
    return "version " + version() + " (build " + std::to_string(check.manifest ? check.manifest->build() : 0) + ")";
  };
  switch (check.outcome) {
    case UpdateOutcome::upToDate:
      return "up to date (build " + std::to_string(kInstalledBuild) + ")";
    case UpdateOutcome::available:
      return versionAndBuild() + (downloadedInstaller_ ? " is downloaded and ready to install" : " is available");
    case UpdateOutcome::forced:
      return "version " + version() + " is required; installing";
    case UpdateOutcome::unreachable:
      return "no release source reachable";
    case UpdateOutcome::refused:
      return check.message.value_or("refused");
    case UpdateOutcome::downloaded:
    case UpdateOutcome::installed:
      return "installing";
  }
  return "not checked yet";
}

// --- Queries ---

std::int64_t EngineHost::userCount() {
  if (!isOpen()) return 0;
  // A user with several rows in staff_users counts once. COUNT gives a row even for an empty
  // table, so the step's result is not needed.
  Statement count = services_->database->prepare("SELECT COUNT(DISTINCT user_id) FROM staff_users");
  count.step();
  return count.int64(0);
}

std::vector<RecentUser> EngineHost::recentUsers() {
  if (!services().auth) return {};
  return services_->auth->recentUsers();
}

std::optional<EventRow> EngineHost::eventById(const std::string& eventId) {
  if (!isOpen()) return std::nullopt;
  // The column list and readRow() belong together: the row is read by position, so a change to one
  // needs the same change in the other.
  Statement row = services_->database->prepare(std::string("SELECT ") + EventStoreRows::kColumns +
                                     " FROM events WHERE event_id = ?");
  row.bind(1, eventId);
  if (!row.step()) return std::nullopt;
  return EventStoreRows::readRow(row);
}

std::vector<OutboxRow> EngineHost::pendingOutbox() {
  std::vector<OutboxRow> rows;
  if (!isOpen()) return rows;
  // The oldest 100 at most, with the event id settling equal times so that the order is the same
  // at each call. The columns are read by position below and must keep this order.
  Statement s = services_->database->prepare(
      "SELECT event_id, status, synced_tier, attempt_count, last_attempt_at, last_error, created_at FROM outbox "
      "WHERE status = 'pending' ORDER BY created_at, event_id LIMIT 100");
  while (s.step()) {
    rows.push_back(OutboxRow{s.text(0), s.text(1), s.optText(2), s.int64(3), s.optText(4), s.optText(5), s.text(6)});
  }
  return rows;
}

std::vector<SyncLogRow> EngineHost::recentSyncLog() {
  if (!isOpen()) return {};
  return SyncLog::latest(*services_->database, 50);
}

// Takes the same append as other events, so it shows whether the log can be written. The counts
// are refreshed after a failure as well.
void EngineHost::writeTestEvent() {
  if (!services().events) return;
  try {
    NewEvent ping;
    ping.eventType = "sim.ping";
    ping.aggregateType = "sim";
    ping.aggregateId = machineName();
    ping.payload = Json{{"at", formatTime(clock_->correctedNow())}};
    services_->events->append({ping}, Actor::system());
    lastError_.reset();
  } catch (const std::exception& e) {
    lastError_ = failureText("Writing the test event failed: ", e);
  }
  refreshSyncState();
}

// Nullopt is the success here; a text is the reason to show to the user.
Task<std::optional<std::string>> EngineHost::confirmWitness(std::string userId, std::string pin) {
  if (!services().auth) co_return std::string("Sign in first.");
  AuthResult result = co_await services_->auth->confirmPin(std::move(pin), std::move(userId));
  if (result.ok()) co_return std::nullopt;
  co_return result.message;
}

// --- The wipe ---

namespace {

// The zeros are held in one buffer of the file's length, so this also bounds the memory a wipe
// takes.
constexpr std::uintmax_t kZeroFillLimit = 64ull * 1024 * 1024;

// Best effort: the file is deleted whether or not its zeros reached the disk.
void zeroFill(const fs::path& file, std::uintmax_t length) {
  std::FILE* out = std::fopen(file.c_str(), "wb");
  if (out == nullptr) return;
  const std::vector<char> zeros(static_cast<std::size_t>(length), 0);
  // fflush hands the zeros from the stdio buffer to the system, and only then can fsync ask for
  // them to be put on disk.
  if (std::fwrite(zeros.data(), 1, zeros.size(), out) == zeros.size()) std::fflush(out);
  ::fsync(::fileno(out));
  std::fclose(out);
}

}  // namespace

void wipeDataFolder(const fs::path& folder) {
  // The database file comes with the side files SQLite may leave beside it, which can hold pages
  // of the same data. Those that do not exist are passed over.
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
    const fs::path file = folder / (std::string("morvanta.db") + suffix);
    std::error_code ec;
    // symlink_status looks at the link and not at its target, so a link that points nowhere still
    // counts as present and is removed.
    if (!fs::exists(fs::symlink_status(file, ec))) continue;
    const std::uintmax_t size = fs::file_size(file, ec);
    // When the size cannot be read the length is 0, and the removal below goes ahead all the same.
    zeroFill(file, ec ? 0 : std::min(size, kZeroFillLimit));
    // Throws when the file cannot be deleted, unlike the zeroing, so a wipe that leaves a database
    // behind does not pass as done.
    fs::remove(file);
  }
  // Attachments, opened documents and downloaded installers would outlive
  // the database in clear otherwise.
  for (const char* name : {"blobs", "tmp", "updates"}) fs::remove_all(folder / name);
}

}  // namespace morvanta
