#include "events/payload_readers.h"

#include <cstdint>

#include "core/money.h"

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

std::optional<std::int64_t> exactInteger(const Json& payload, std::string_view key) {
  if (!payload.is_object()) return std::nullopt;
  auto it = payload.find(key);
  if (it == payload.end() || !it->is_number_integer()) return std::nullopt;
  if (it->is_number_unsigned() && it->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
    return std::nullopt;
  }
  return it->get<std::int64_t>();
}

ChargeAmounts sumPerCharge(const ChargeAmounts& allocations) {
  ChargeAmounts paid;
  for (const auto& [chargeId, kobo] : allocations) {
    auto it = paid.begin();
    while (it != paid.end() && it->first != chargeId) ++it;
    if (it == paid.end()) {
      paid.emplace_back(chargeId, kobo);
    } else {
      it->second = addAmounts(it->second, kobo);
    }
  }
  return paid;
}

}  // namespace morvanta::payload
