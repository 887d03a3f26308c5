#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/steady_timer.hpp>

#include "clock/clock.h"
#include "core/task.h"
#include "core/types.h"
#include "crypto/signing.h"
#include "discovery/beacon_info.h"

namespace morvanta {

// What this device announces; replaced whenever failover changes its role.
struct BeaconSelf {
  std::string facilityId;
  std::string deviceId;
  std::string role = "station";  // "hub", "standby" or "station"
  std::string capabilityHash;
  std::int64_t tlsPort = BeaconInfo::kDefaultTlsPort;
  std::string appVersion = "0.1.0+1";
  std::int64_t hubEpoch = 0;
};

// Where the beacon listens and sends. Devices use the defaults; tests listen
// and send on loopback.
struct BeaconAddresses {
  static constexpr std::uint16_t kPort = 47474;
  boost::asio::ip::address_v4 listen = boost::asio::ip::address_v4::any();
  std::uint16_t listenPort = kPort;
  boost::asio::ip::address_v4 destination = boost::asio::ip::address_v4::broadcast();
  std::uint16_t destinationPort = kPort;
};

// Signed announcements of the devices of one facility over UDP, and the
// table of what was heard. A claim to be hub counts only from a device the
// platform approved as hub or standby, and an announcement is taken once,
// within 300 s of the corrected time.
class Beacon : public std::enable_shared_from_this<Beacon> {
 public:
  static constexpr std::chrono::seconds kHubPeriod{5};
  static constexpr std::chrono::seconds kStationPeriod{30};
  static constexpr std::chrono::seconds kHubWindow{20};
  static constexpr std::chrono::seconds kSentAtWindow{300};

  // The verifying key of a device of the facility, or none.
  using KeyLookup = std::function<Task<std::optional<VerifyingKey>>(std::string deviceId)>;
  // Whether the platform approved the device as hub or standby.
  using HubApproval = std::function<bool(const std::string& deviceId)>;
  using HeardListener = std::function<void(const BeaconInfo&)>;

  static std::shared_ptr<Beacon> create(boost::asio::any_io_executor executor, BeaconSelf self, SigningKey key,
                                        KeyLookup keys, HubApproval approvedAsHub, const Clock& clock,
                                        BeaconAddresses addresses = {});
  ~Beacon();
  Beacon(const Beacon&) = delete;
  Beacon& operator=(const Beacon&) = delete;

  // Binds, starts listening and announcing, and announces once. A failure to
  // bind or to sign is raised.
  void start();
  void stop();
  bool running() const { return socket_.has_value(); }
  // The port listened on, once started.
  std::uint16_t localPort() const;
  // Sends the current announcement once; nothing when stopped. A failed send
  // is not retried.
  void announce();

  const BeaconSelf& self() const { return self_; }
  void setSelf(BeaconSelf self) { self_ = std::move(self); }

  // Every announcement recorded, as it is recorded.
  std::size_t onHeard(HeardListener listener);
  void removeListener(std::size_t id) { listeners_.erase(id); }

  std::vector<BeaconInfo> table() const { return table_; }
  // The freshest verified hub with the highest epoch; of equals, the one
  // heard first.
  std::optional<BeaconInfo> currentHub() const;

  // The signed announcement as sent now.
  Json announcement() const;
  // The info recorded, or none when the datagram was dropped.
  Task<std::optional<BeaconInfo>> handleDatagram(Bytes bytes, std::string sourceAddress);

 private:
  Beacon(boost::asio::any_io_executor executor, BeaconSelf self, SigningKey key, KeyLookup keys,
         HubApproval approvedAsHub, const Clock& clock, BeaconAddresses addresses);
  // Each loop ends when the beacon stops or starts anew.
  static Task<void> listen(std::shared_ptr<Beacon> self, std::uint64_t run);
  static Task<void> announceEvery(std::shared_ptr<Beacon> self, std::uint64_t run, std::chrono::seconds period);
  void record(const BeaconInfo& info, Instant sentAt);

  boost::asio::any_io_executor executor_;
  BeaconSelf self_;
  SigningKey key_;
  KeyLookup keys_;
  HubApproval approvedAsHub_;
  const Clock& clock_;
  BeaconAddresses addresses_;
  std::optional<boost::asio::ip::udp::socket> socket_;
  std::optional<boost::asio::steady_timer> timer_;
  std::uint64_t run_ = 0;
  std::vector<BeaconInfo> table_;
  std::map<std::string, Instant> lastSentAt_;
  std::map<std::size_t, HeardListener> listeners_;
  std::size_t nextListener_ = 0;
};

}  // namespace morvanta
