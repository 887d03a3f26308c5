#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/steady_timer.hpp>

#include "auth/effective_permissions.h"
#include "auth/idle_lock.h"
#include "clock/clock.h"
#include "cloud/http_cloud_client.h"
#include "core/task.h"
#include "core/types.h"
#include "discovery/beacon.h"
#include "enrolment/enrolment_manager.h"
#include "events/event_rows.h"
#include "host/area_steps.h"
#include "host/engine_services.h"
#include "host/facility_branding.h"
#include "host/host_environment.h"
#include "hub/hub_authority.h"
#include "hub/hub_server_backend.h"
#include "hub/lan_server.h"
#include "identity/hardware_fingerprint.h"
#include "identity/key_directory.h"
#include "identity/secure_store.h"
#include "printing/pdf_writer.h"
#include "printing/print_types.h"
#include "printing/raw_backends.h"
#include "sync/lan_sync_target.h"
#include "sync/peer_directory.h"
#include "sync/sync_log.h"

namespace morvanta {

// What the host takes from the machine's own services, which live outside
// the engine (the platform layer on Linux).
struct HostPlatform {
  // The device's secure store, its keys scoped by the instance name.
  std::function<std::unique_ptr<SecureStore>(const std::string& instance)> secureStore;
  std::function<HardwareFingerprint()> fingerprint;
  // Starts a downloaded installer; required.
  std::shared_ptr<InstallerRunner> installer;
  // Where the beacon listens and announces: the LAN's broadcast on a device,
  // loopback in tests.
  BeaconAddresses beacon;
  // Where the LAN server listens on a hub: every interface on a device,
  // loopback in tests.
  std::string lanBindAddress = "0.0.0.0";
  // The print faces read at start, and the machine's print queues (raw and
  // page jobs); without queues only network printers print.
  PdfFontSet printFonts;
  std::shared_ptr<PrintBackend> rawQueue;
  std::shared_ptr<PagePrinter> pageQueue;
};

enum class UpdatePhase { idle, checking, downloading, ready, installing };

// One row of the outbox.
struct OutboxRow {
  std::string eventId;
  std::string status;
  std::optional<std::string> syncedTier;
  std::int64_t attemptCount = 0;
  std::optional<std::string> lastAttemptAt;
  std::optional<std::string> lastError;
  std::string createdAt;
  bool operator==(const OutboxRow&) const = default;
};

// Owns the engine of a running app: finds the data folder, builds the clock,
// the cloud client, the secure store, the platform keys and the enrolment
// manager, opens the encrypted database whenever the enrolment manager
// releases its key, has the services built over it (EngineServices) and
// drops them all again on a lock, a wipe or a capability change. Everything
// runs on the engine's io_context; listeners are told after every change of
// what it holds.
class EngineHost final : public EnrolmentHost {
 public:
  using Listener = std::function<void()>;

  // The whole start-up. A bad MORVANTA_INSTANCE, MORVANTA_LAN_PORT or
  // MORVANTA_LAN_DOMAIN, or a data folder that cannot be made, raises before
  // anything is built.
  static Task<std::unique_ptr<EngineHost>> boot(boost::asio::any_io_executor executor, HostPlatform platform);

  EngineHost(boost::asio::any_io_executor executor, std::filesystem::path dataFolder,
             std::unique_ptr<SecureStore> secureStore, std::unique_ptr<SystemClock> clock,
             std::unique_ptr<HttpCloudClient> cloud, KeyDirectory keyDirectory,
             std::function<HardwareFingerprint()> fingerprint, std::shared_ptr<InstallerRunner> installer,
             BeaconAddresses beaconAddresses = {}, std::string lanBindAddress = "0.0.0.0");
  ~EngineHost() override;
  EngineHost(const EngineHost&) = delete;
  EngineHost& operator=(const EngineHost&) = delete;

  // Set once, right after construction; StateError the second time.
  void setEnrolment(std::unique_ptr<EnrolmentManager> enrolment);

  int listen(Listener listener);
  void unlisten(int id);

  // --- Opening ---

  // Opens the engine when the enrolment manager releases the database key;
  // true when it is open afterwards. Only one opening runs at a time: a
  // second call waits for the first and then finds the engine open.
  Task<bool> openIfAllowed();
  bool isOpen() const { return services_ != nullptr; }
  // The executor every engine object lives on.
  boost::asio::any_io_executor executor() const { return executor_; }

  // --- Enrolment callbacks ---

  Task<void> onWipe() override;
  Task<void> onLocked() override;
  Task<void> onCapabilitiesReduced(CapabilitySet removed) override;
  Task<void> onCapabilitiesExpanded(CapabilitySet added) override;

  // --- Requests passed to the enrolment manager ---

  Task<EnrolmentSnapshot> enrol(std::string pairingCode);
  Task<void> poll();
  Task<void> renew();
  // The enrolment tick: closes the engine once the lease no longer holds. It
  // awaits nothing of the network, so it may run while another background
  // operation is still under way, and should not wait behind one.
  Task<void> tick();
  HardwareFingerprint readFingerprint() const { return fingerprint_ ? fingerprint_() : HardwareFingerprint{}; }

  // --- Lock and session requests ---

  void lockScreen(const std::string& reason = "user");
  void showLock();
  void showLogin();
  void signOutUser();
  void touch();
  void tickIdle();
  void clearSignInNotice();

  // --- Syncing, facility and sync state ---

  // One sync pass over the targets of the moment, then the housekeeping that
  // follows a pass and a refresh of what the screens show. The result of the
  // last pass that completed; none while the engine is closed or before any
  // pass has completed.
  Task<std::optional<SyncPassResult>> syncNow();
  void refreshFacility();
  void refreshSyncState();
  // Tells every listener now, for a change the host does not see itself
  // (a printer set on this device).
  void notifyListeners() { notify(); }

  // --- Software updates ---

  static constexpr std::chrono::seconds kUpdateCheckSpacing{900};
  static constexpr std::chrono::milliseconds kInstallGrace{1500};

  // Checks the release sources and downloads a newer build; a forced one is
  // installed at once while nobody is signed in. Unless forced, nothing
  // within 15 minutes of the previous check.
  Task<void> checkForUpdate(bool force = false);
  // Runs the downloaded installer; once it has started, the engine closes and
  // the app exits.
  Task<void> installUpdate();
  // The System screen's line on updates.
  std::string updateLine() const;
  // Run after an installer has started; by default ends the process with 0.
  void setExitApp(std::function<void()> exitApp) { exitApp_ = std::move(exitApp); }

  // --- Queries (never fail for a closed engine) ---

  std::int64_t userCount();
  std::vector<RecentUser> recentUsers();
  std::optional<EventRow> eventById(const std::string& eventId);
  // At most 100 pending rows, oldest first.
  std::vector<OutboxRow> pendingOutbox();
  // At most 50 rows, newest first.
  std::vector<SyncLogRow> recentSyncLog();
  std::optional<DiskSpace> diskSpace() const { return diskSpaceOf(dataFolder_); }
  void writeTestEvent();

  // --- What the services are given ---

  // The failover's epoch while this device is the effective hub; else none.
  std::optional<std::int64_t> hubEpochNow() const;
  // A witness's PIN: none when it confirms, else the sentence to show.
  Task<std::optional<std::string>> confirmWitness(std::string userId, std::string pin);

  // --- State read by the screens ---

  const std::filesystem::path& dataFolder() const { return dataFolder_; }
  std::filesystem::path dbFile() const { return dataFolder_ / "morvanta.db"; }
  std::filesystem::path temporaryFolder() const { return dataFolder_ / "tmp"; }
  const std::string& instance() const { return instance_; }
  std::uint16_t lanPort() const { return lanPort_; }
  // This device's LAN TLS material, as the last opening read it.
  const std::optional<TlsConfig>& tls() const { return tls_; }

  const std::optional<EnrolmentSnapshot>& snapshot() const { return snapshot_; }
  const std::optional<std::string>& lastError() const { return lastError_; }
  std::int64_t eventCount() const { return eventCount_; }
  std::int64_t outboxDepth() const { return outboxDepth_; }
  const std::optional<Instant>& oldestPendingAt() const { return oldestPendingAt_; }
  const std::optional<Staleness>& staleness() const { return staleness_; }
  const std::optional<SyncPassResult>& lastPass() const { return lastPass_; }
  const std::vector<Peer>& peers() const { return peers_; }
  const std::optional<std::string>& cloudDeviceId() const { return cloudDeviceId_; }
  bool reopenPending() const { return reopenPending_; }
  const std::optional<std::string>& signInNotice() const { return signInNotice_; }
  const std::optional<std::string>& pendingNotice() const { return pendingNotice_; }
  bool lockRequested() const { return lockRequested_; }
  const Json& settings() const { return settings_; }
  UpdatePhase updatePhase() const { return updatePhase_; }
  const std::optional<double>& updateProgress() const { return updateProgress_; }
  const std::optional<std::string>& updateMessage() const { return updateMessage_; }
  const std::optional<UpdateCheck>& lastUpdateCheck() const { return lastUpdateCheck_; }
  const std::optional<std::filesystem::path>& downloadedInstaller() const { return downloadedInstaller_; }
  const std::optional<Instant>& lastUpdateCheckAt() const { return lastUpdateCheckAt_; }
  const FacilityBranding& branding() const { return branding_; }
  int pinLength() const { return pinLengthFrom(settings_); }
  std::optional<Session> session() const;
  EffectivePermissions permissions() const;

  SystemClock& clock() { return *clock_; }
  HttpCloudClient& cloud() { return *cloud_; }
  SecureStore& secureStore() { return *secureStore_; }
  const KeyDirectory& keyDirectory() const { return keyDirectory_; }
  EnrolmentManager* enrolment() { return enrolment_.get(); }

  // The open engine's services; every one of them null while it is closed.
  const EngineServices& services() const;
  // Null while the engine is closed.
  IdleLock* idleLock() { return idleLock_.get(); }
  Beacon* beacon() { return beacon_.get(); }
  EmbeddedServer* server() { return server_.get(); }
  HubServerBackend* serverBackend() { return serverBackend_.get(); }

 private:
  Task<bool> openSteps();
  // Learns the facility's number prefix and cloud device id from the engine
  // settings, else from the cloud's bootstrap; the prefix. False when the
  // engine was closed while the cloud was asked.
  Task<std::optional<std::string>> learnFacility(const std::string& deviceId, std::uint64_t generation);
  // The beacon, on every device; the LAN server where a hub delegation is kept.
  void startLan(const DeviceCertificate& certificate);
  void applyFailover(const FailoverDecision& decision);
  // The sync engine's targets for the next pass, in the order they are tried.
  void rebuildTargets();
  // After a completed pass: each area's steps (the provisional receipts
  // numbered from the blocks it brought, the hub's settlements), then the
  // books (on the hub, a journal for what it brought without one).
  void housekeeping();
  // Another device of the facility at the address and port its beacon gave;
  // null without TLS material or with a port that cannot be one.
  std::shared_ptr<LanSyncTarget> lanTargetFor(const std::string& address, std::int64_t port,
                                              const std::string& deviceId, SyncTier tier);
  // The hub the beacon hears, unless this device is the hub itself.
  std::optional<BeaconInfo> heardHub() const;
  std::shared_ptr<LanSyncTarget> hubTarget();
  // The LAN server, on a device that holds a hub delegation and TLS material.
  void startServer(const DeviceCertificate& certificate);
  // The three TLS entries of the secure store; none when any is missing.
  std::optional<TlsConfig> loadTls();
  // What the beacon announces after the failover's decision: "hub", else
  // "standby" on a device enrolled as standby, else "station".
  BeaconSelf beaconSelf(EffectiveRole role, std::int64_t epoch) const;
  void onDownloadProgress(std::int64_t received, std::int64_t total);
  // Drops the engine; the caller notifies.
  void closeDb();
  void onSession(const std::optional<Session>& session);
  void notify();
  std::function<Instant()> clockFunction() const;

  boost::asio::any_io_executor executor_;
  std::filesystem::path dataFolder_;
  std::string instance_;
  std::unique_ptr<SecureStore> secureStore_;
  std::unique_ptr<SystemClock> clock_;
  std::unique_ptr<HttpCloudClient> cloud_;
  KeyDirectory keyDirectory_;
  std::function<HardwareFingerprint()> fingerprint_;
  std::unique_ptr<EnrolmentManager> enrolment_;

  std::unique_ptr<EngineServices> services_;
  std::shared_ptr<Beacon> beacon_;
  std::optional<std::size_t> beaconListener_;
  // The LAN server and what it serves from, each outliving the next.
  std::unique_ptr<HubLedger> hubLedger_;
  std::unique_ptr<HubAuthority> hubAuthority_;
  std::unique_ptr<HubServerBackend> serverBackend_;
  std::unique_ptr<EmbeddedServer> server_;

  std::shared_ptr<InstallerRunner> installer_;
  PdfFontSet printFonts_;
  std::shared_ptr<PrintBackend> rawQueue_;
  std::shared_ptr<PagePrinter> pageQueue_;
  BeaconAddresses beaconAddresses_;
  std::string lanBindAddress_;

  std::optional<EnrolmentSnapshot> snapshot_;
  std::optional<std::string> lastError_;
  // The areas' steps after a pass and on the facility settings, and what
  // those that failed said last.
  AreaSteps areaSteps_;
  std::int64_t eventCount_ = 0;
  std::int64_t outboxDepth_ = 0;
  std::optional<Instant> oldestPendingAt_;
  std::optional<Staleness> staleness_;
  std::optional<SyncPassResult> lastPass_;
  // The role and epoch last applied from the failover, since the engine opened.
  std::optional<std::pair<EffectiveRole, std::int64_t>> failoverApplied_;
  std::vector<Peer> peers_;
  std::optional<std::string> cloudDeviceId_;

  bool reopenPending_ = false;
  std::optional<std::string> signInNotice_;
  std::optional<std::string> pendingNotice_;

  std::unique_ptr<IdleLock> idleLock_;

  FacilityBranding branding_;
  Json settings_ = Json::object();
  bool lockRequested_ = false;
  std::optional<int> sessionSubscription_;
  std::optional<std::string> logoBlobId_;
  std::optional<Bytes> logoBytes_;
  std::uint16_t lanPort_;
  std::string lanDomain_;
  std::optional<TlsConfig> tls_;
  // What LAN targets present and trust, made from the TLS material.
  std::shared_ptr<boost::asio::ssl::context> lanClient_;

  std::optional<UpdateCheck> lastUpdateCheck_;
  std::optional<std::filesystem::path> downloadedInstaller_;
  std::optional<Instant> lastUpdateCheckAt_;
  UpdatePhase updatePhase_ = UpdatePhase::idle;
  std::optional<double> updateProgress_;
  std::optional<std::string> updateMessage_;
  int reportedPercent_ = 0;
  std::function<void()> exitApp_;

  // One opening at a time; later callers wait on the timer until it ends.
  bool opening_ = false;
  std::shared_ptr<boost::asio::steady_timer> openingDone_;
  // Counts closings, so that an opening that awaited the cloud can tell that
  // the engine was closed meanwhile.
  std::uint64_t generation_ = 0;

  std::map<int, Listener> listeners_;
  int nextListener_ = 0;
};

// Removes the database files of a data folder as a remote wipe does: each
// of "morvanta.db", "-wal", "-shm" and "-journal" overwritten with zeros over
// at most its first 64 MiB and deleted, then the folders of attachments,
// opened documents and downloaded updates. A zero-fill that fails is passed
// over; a failure to delete raises and stops the wipe there.
void wipeDataFolder(const std::filesystem::path& folder);

}  // namespace morvanta
