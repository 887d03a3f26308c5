#include "events/payload_readers.h"

namespace morvanta::payload {

std::optional<std::string> string(const Json& payload, std::string_view key) {
  if (!payload.is_object()) return std::nullopt;
  auto it = payload.find(key);
  if (it == payload.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::optional<std::int64_t> integer(const Json& payload, std::string_view key) {
  if (!payload.is_object()) return std::nullopt;
  auto it = payload.find(key);
  if (it == payload.end()) return std::nullopt;
  return wholeNumber(*it);
}

}  // namespace morvanta::payload
