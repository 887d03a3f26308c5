#include "discovery/beacon.h"

#include <algorithm>
#include <array>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/unicast.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/errors.h"
#include "core/json.h"

namespace morvanta {

namespace asio = boost::asio;
using asio::ip::udp;

namespace {

constexpr std::size_t kMaxDatagram = 65507;

bool isTextOrAbsent(const Json& object, const char* member) {
  auto it = object.find(member);
  return it == object.end() || it->is_string();
}

bool isIntegerOrAbsent(const Json& object, const char* member) {
  auto it = object.find(member);
  return it == object.end() || it->is_number_integer();
}

const std::string* textOf(const Json& object, const char* member) {
  auto it = object.find(member);
  return it != object.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
}

bool verifies(const Json& document, const VerifyingKey& key) {
  try {
    return Verifier::verifyDocument(document, key);
  } catch (const ArgumentError&) {  // a signature of the wrong length
    return false;
  } catch (const FormatError&) {  // a member canonical JSON refuses
    return false;
  }
}

}  // namespace

std::shared_ptr<Beacon> Beacon::create(asio::any_io_executor executor, BeaconSelf self, SigningKey key,
                                       KeyLookup keys, HubApproval approvedAsHub, const Clock& clock,
                                       BeaconAddresses addresses) {
  return std::shared_ptr<Beacon>(new Beacon(std::move(executor), std::move(self), std::move(key), std::move(keys),
                                            std::move(approvedAsHub), clock, addresses));
}

Beacon::Beacon(asio::any_io_executor executor, BeaconSelf self, SigningKey key, KeyLookup keys,
               HubApproval approvedAsHub, const Clock& clock, BeaconAddresses addresses)
    : executor_(std::move(executor)),
      self_(std::move(self)),
      key_(std::move(key)),
      keys_(std::move(keys)),
      approvedAsHub_(std::move(approvedAsHub)),
      clock_(clock),
      addresses_(addresses) {}

Beacon::~Beacon() = default;

void Beacon::start() {
  stop();
  udp::socket socket(executor_);
  socket.open(udp::v4());
  socket.set_option(udp::socket::reuse_address(true));
  socket.set_option(asio::ip::unicast::hops(1));
  socket.set_option(asio::socket_base::broadcast(true));
  socket.bind(udp::endpoint(addresses_.listen, addresses_.listenPort));
  Json first = announcement();  // a failure to sign is the caller's
  socket_.emplace(std::move(socket));
  timer_.emplace(executor_);
  const std::uint64_t run = ++run_;
  // The period follows the role at the start; a later change keeps it.
  const std::chrono::seconds period = self_.role == "station" ? kStationPeriod : kHubPeriod;
  asio::co_spawn(executor_, listen(shared_from_this(), run), asio::detached);
  asio::co_spawn(executor_, announceEvery(shared_from_this(), run, period), asio::detached);
  announce();
}

void Beacon::stop() {
  ++run_;
  if (timer_) timer_->cancel();
  if (socket_) {
    boost::system::error_code ignored;
    socket_->close(ignored);
  }
  timer_.reset();
  socket_.reset();
}

std::uint16_t Beacon::localPort() const {
  if (!socket_) throw StateError("the beacon is not running");
  return socket_->local_endpoint().port();
}

Json Beacon::announcement() const {
  return key_.signDocument({{"type", "beacon"},
                            {"v", 1},
                            {"facility_id", self_.facilityId},
                            {"device_id", self_.deviceId},
                            {"role", self_.role},
                            {"capability_hash", self_.capabilityHash},
                            {"tls_port", self_.tlsPort},
                            {"app_version", self_.appVersion},
                            {"hub_epoch", self_.hubEpoch},
                            {"sent_at", formatTime(clock_.correctedNow())}});
}

void Beacon::announce() {
  if (!socket_) return;
  const std::string text = dumpJson(announcement());
  boost::system::error_code ignored;
  socket_->send_to(asio::buffer(text), udp::endpoint(addresses_.destination, addresses_.destinationPort), 0,
                   ignored);
}

Task<void> Beacon::listen(std::shared_ptr<Beacon> self, std::uint64_t run) {
  std::array<std::uint8_t, kMaxDatagram> buffer;
  while (self->run_ == run && self->socket_) {
    udp::endpoint from;
    boost::system::error_code error;
    const std::size_t size = co_await self->socket_->async_receive_from(
        asio::buffer(buffer), from, asio::redirect_error(asio::use_awaitable, error));
    if (self->run_ != run) co_return;
    if (error) continue;
    try {
      co_await self->handleDatagram(Bytes(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(size)),
                                    from.address().to_string());
    } catch (const std::exception&) {
      // A failing key lookup drops the datagram like any other fault.
    }
  }
}

Task<void> Beacon::announceEvery(std::shared_ptr<Beacon> self, std::uint64_t run, std::chrono::seconds period) {
  while (self->run_ == run && self->timer_) {
    self->timer_->expires_after(period);
    boost::system::error_code error;
    co_await self->timer_->async_wait(asio::redirect_error(asio::use_awaitable, error));
    if (self->run_ != run) co_return;
    try {
      self->announce();
    } catch (const std::exception&) {
      // The next tick sends the next one.
    }
  }
}

Task<std::optional<BeaconInfo>> Beacon::handleDatagram(Bytes bytes, std::string sourceAddress) {
  Json object;
  try {
    object = parseJson(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  } catch (const FormatError&) {
    co_return std::nullopt;
  }
  if (!object.is_object()) co_return std::nullopt;
  auto v = object.find("v");
  const std::string* type = textOf(object, "type");
  if (type == nullptr || *type != "beacon" || v == object.end() || !v->is_number_integer() || *v != 1) {
    co_return std::nullopt;
  }
  const std::string* deviceId = textOf(object, "device_id");
  const std::string* facilityId = textOf(object, "facility_id");
  if (deviceId == nullptr || facilityId == nullptr) co_return std::nullopt;
  if (*deviceId == self_.deviceId || *facilityId != self_.facilityId) co_return std::nullopt;
  const std::string sender = *deviceId;

  std::optional<VerifyingKey> key = co_await keys_(sender);
  if (key && !verifies(object, *key)) co_return std::nullopt;

  if (!isTextOrAbsent(object, "role") || !isTextOrAbsent(object, "capability_hash") ||
      !isTextOrAbsent(object, "app_version") || !isIntegerOrAbsent(object, "tls_port") ||
      !isIntegerOrAbsent(object, "hub_epoch")) {
    co_return std::nullopt;
  }
  // A send time is required: without one a captured announcement could be
  // replayed for ever.
  const std::string* sentText = textOf(object, "sent_at");
  if (sentText == nullptr) co_return std::nullopt;
  Instant sentAt;
  try {
    sentAt = parseTime(*sentText);
  } catch (const FormatError&) {
    co_return std::nullopt;
  }
  const Instant now = clock_.correctedNow();
  if (sentAt < now - kSentAtWindow || sentAt > now + kSentAtWindow) co_return std::nullopt;

  BeaconInfo info;
  info.deviceId = sender;
  if (const std::string* role = textOf(object, "role")) info.role = *role;
  if (object.contains("tls_port")) info.tlsPort = object["tls_port"].get<std::int64_t>();
  if (object.contains("hub_epoch")) info.hubEpoch = object["hub_epoch"].get<std::int64_t>();
  info.address = std::move(sourceAddress);
  info.verified = key.has_value();
  info.heardAt = now;
  // Only the platform makes a device a hub: a station claiming it is ignored.
  if (info.isHub() && !approvedAsHub_(sender)) co_return std::nullopt;

  // Checked after the lookup, so that of two copies in handling at once only
  // the first is taken.
  auto last = lastSentAt_.find(sender);
  if (last != lastSentAt_.end() && sentAt <= last->second) co_return std::nullopt;
  record(info, sentAt);
  co_return info;
}

void Beacon::record(const BeaconInfo& info, Instant sentAt) {
  lastSentAt_[info.deviceId] = sentAt;
  auto it = std::find_if(table_.begin(), table_.end(), [&](const BeaconInfo& b) { return b.deviceId == info.deviceId; });
  if (it == table_.end()) {
    table_.push_back(info);
  } else {
    *it = info;
  }
  // A listener may remove itself while it is told.
  const auto listeners = listeners_;
  for (const auto& [id, listener] : listeners) listener(info);
}

std::size_t Beacon::onHeard(HeardListener listener) {
  listeners_.emplace(nextListener_, std::move(listener));
  return nextListener_++;
}

std::optional<BeaconInfo> Beacon::currentHub() const {
  const Instant since = clock_.correctedNow() - kHubWindow;
  const BeaconInfo* best = nullptr;
  for (const BeaconInfo& b : table_) {
    if (!b.verified || !b.isHub() || b.heardAt < since) continue;
    if (best == nullptr || b.hubEpoch > best->hubEpoch) best = &b;
  }
  return best ? std::optional<BeaconInfo>(*best) : std::nullopt;
}

}  // namespace morvanta
