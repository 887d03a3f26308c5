/*
 * Looks up one member of a payload at a time and turns it into a C++ value, with differing
 * strictness. The first three readers give none for whatever does not fit. Of the later ones,
 * those that go through number or list throw on a value of the wrong kind, while text, the boolean
 * tests and listText treat it as absent.
 */
#include "events/payload_readers.h"

#include <cstdint>

#include "core/errors.h"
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
  // 9223372036854775808 counts as a JSON integer but is one past INT64_MAX; without this test the
  // conversion below would turn it negative.
  if (it->is_number_unsigned() && it->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
    return std::nullopt;
  }
  return it->get<std::int64_t>();
}

ChargeAmounts sumPerCharge(const ChargeAmounts& allocations) {
  ChargeAmounts paid;
  for (const auto& [chargeId, kobo] : allocations) {
    // A linear search over the sums so far keeps the charges in order of first appearance, which a
    // map would lose: (a, 300), (b, 200), (a, 100) becomes (a, 400), (b, 200).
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

std::optional<std::string> text(const Json& p, std::string_view key) {
  std::optional<std::string> v = string(p, key);
  if (v && v->empty()) return std::nullopt;
  return v;
}

std::string textOr(const Json& p, std::string_view key, std::string fallback) {
  return text(p, key).value_or(std::move(fallback));
}

std::optional<std::int64_t> number(const Json& p, std::string_view key) {
  if (memberAt(p, key) == nullptr) return std::nullopt;
  std::optional<std::int64_t> n = integer(p, key);
  // The member is there at this point, so a failed read means broken data and must not pass for an
  // absent number.
  if (!n) throw FormatError(std::string(key) + " is not a number that fits 64 bits");
  return n;
}

std::int64_t amount(const Json& p, std::string_view key) {
  return boundedAmount(number(p, key), std::string(key)).value_or(0);
}

namespace {

const Json* list(const Json& p, std::string_view key) {
  const Json* v = memberAt(p, key);
  if (v != nullptr && !v->is_array()) throw FormatError(std::string(key) + " is not a list");
  return v;
}

}  // namespace

std::vector<std::string> idList(const Json& p, std::string_view key) {
  std::vector<std::string> out;
  if (const Json* v = list(p, key)) {
    for (const Json& id : *v) out.push_back(id.is_string() ? id.get<std::string>() : dumpJson(id));
  }
  return out;
}

std::vector<const Json*> mapList(const Json& p, std::string_view key) {
  std::vector<const Json*> out;
  if (const Json* v = list(p, key)) {
    for (const Json& element : *v) {
      // The pointers refer to the list's own elements, not to copies, so they hold only while the
      // payload lives unchanged. Elements of other kinds are skipped without an error.
      if (element.is_object()) out.push_back(&element);
    }
  }
  return out;
}

bool isTrue(const Json& p, std::string_view key) {
  const Json* v = memberAt(p, key);
  return v != nullptr && v->is_boolean() && v->get<bool>();
}

bool isFalse(const Json& p, std::string_view key) {
  const Json* v = memberAt(p, key);
  return v != nullptr && v->is_boolean() && !v->get<bool>();
}

std::string listText(const Json& p, std::string_view key) {
  const Json* v = memberAt(p, key);
  return v != nullptr && v->is_array() ? dumpJson(*v) : "[]";
}

// An empty text under the key also falls back to the aggregate id, because text reads it as none.
std::string idOf(const EventEnvelope& e, std::string_view key) { return text(e.payload(), key).value_or(e.aggregateId()); }

}  // namespace morvanta::payload
