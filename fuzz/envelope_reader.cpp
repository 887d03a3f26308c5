// An event as it arrives from another device: read, checked, written back.
#include <cstdint>
#include <string_view>

#include "core/errors.h"
#include "core/json.h"
#include "crypto/canonical_json.h"
#include "events/event_envelope.h"

using namespace morvanta;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const VerifyingKey key = SigningKey::fromSeed("DEV-1", Bytes(32, 5)).verifyingKey();
  std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    EventEnvelope event = EventEnvelope::fromJson(parseJson(text));
    // Reading what it writes gives the same event.
    if (EventEnvelope::fromJson(event.toJson()).toJson() != event.toJson()) __builtin_trap();
    event.verify(key);
  } catch (const FormatError&) {
  } catch (const TypeError&) {
  } catch (const ArgumentError&) {
    // A double in the payload or a signature that is not 64 bytes.
  }
  return 0;
}
