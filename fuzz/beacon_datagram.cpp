// A datagram heard on the LAN: dropped or recorded, never a failure; a hub
// is only ever recorded for the approved device, and the same datagram is
// never recorded twice.
#include <cstdint>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include "discovery/beacon.h"

using namespace morvanta;

namespace {

// Gives the same instant on every call, so a datagram's outcome depends on its bytes alone, and a
// repeat can't be judged differently because time has passed.
class FixedClock final : public Clock {
 public:
  Instant deviceNow() const override { return Instant{std::chrono::microseconds{1772600767080000}}; }
  Duration offset() const override { return Duration{0}; }
};

// Runs the coroutine to its end and hands back its result. An exception it raises is thrown again
// from the completion handler, leaves through io.run() and ends the fuzz run.
std::optional<BeaconInfo> handle(boost::asio::io_context& io, Beacon& beacon, const Bytes& bytes) {
  std::optional<BeaconInfo> got;
  boost::asio::co_spawn(io, beacon.handleDatagram(bytes, "127.0.0.1"), [&](std::exception_ptr e, std::optional<BeaconInfo> info) {
    if (e) std::rethrow_exception(e);
    got = std::move(info);
  });
  // A context that has run out of work stays stopped. Without the restart, the second call for the
  // same input would return at once with nothing, and the repeat check would pass untested.
  io.restart();
  io.run();
  return got;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const FixedClock clock;
  static const SigningKey known = SigningKey::fromSeed("DEV-2", Bytes(32, 7));
  boost::asio::io_context io;
  BeaconSelf self;
  self.facilityId = "FAC-1";
  self.deviceId = "DEV-1";
  // The beacon is made anew for each input, so what it remembers of one datagram can't hide the
  // next.
  auto beacon = Beacon::create(
      io.get_executor(), self, SigningKey::fromSeed("DEV-1", Bytes(32, 5)),
      [](std::string deviceId) -> Task<std::optional<VerifyingKey>> {
        if (deviceId == "DEV-2") co_return known.verifyingKey();
        co_return std::nullopt;
      },
      [](const std::string& deviceId) { return deviceId == "DEV-2"; }, clock);
  const Bytes bytes(data, data + size);
  std::optional<BeaconInfo> first = handle(io, *beacon, bytes);
  if (first && first->isHub() && first->deviceId != "DEV-2") __builtin_trap();
  if (first && first->verified && first->deviceId != "DEV-2") __builtin_trap();
  if (first && handle(io, *beacon, bytes)) __builtin_trap();
  return 0;
}
