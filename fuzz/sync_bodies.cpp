// What the LAN and the cloud hand a device during a sync: a pull answer, a
// push answer and the pull request's query. The first byte picks the reader.
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/errors.h"
#include "core/json.h"
#include "sync/sync_results.h"

using namespace morvanta;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  try {
    switch (data[0] % 4) {
      case 0: {
        Json body = PullResult::fromJson(parseJson(text)).toJson();
        // Reading what it writes gives the same answer.
        if (PullResult::fromJson(body).toJson() != body) __builtin_trap();
        break;
      }
      case 1: {
        Json body = PushResult::fromJson(parseJson(text)).toJson();
        if (PushResult::fromJson(body).toJson() != body) __builtin_trap();
        break;
      }
      case 2: {
        auto since = decodeSince(text);
        if (decodeSince(encodeSince(since)) != since) __builtin_trap();
        break;
      }
      default: {
        int limit = pullLimit(text);
        if (limit < 1 || limit > 200) __builtin_trap();
      }
    }
  } catch (const FormatError&) {
  } catch (const TypeError&) {
  } catch (const ArgumentError&) {
    // A double in an event's payload or a signature that is not 64 bytes.
  }
  return 0;
}
