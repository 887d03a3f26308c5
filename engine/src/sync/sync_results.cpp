/*
 * Turns pull and push answers from JSON into structs and back, and reads and writes the two values
 * of a pull query. Both fromJson readers take members through the small helpers, which treat
 * absent and null alike, and a throw leaves the caller no half-read result. The query side
 * differs: decodeSince throws FormatError on a wrong shape, while pullLimit falls back to a number
 * in range.
 */
#include "sync/sync_results.h"

#include <algorithm>
#include <charconv>

#include "core/errors.h"
#include "core/json.h"
#include "crypto/b64.h"

namespace morvanta::inline sync {
namespace {

const Json* member(const Json& object, const char* name) {
  auto it = object.find(name);
  return it == object.end() || it->is_null() ? nullptr : &*it;
}

// Returns a reference, either into the object or to the given fallback, so callers pass a static
// empty value that outlives their loop.
const Json& objectMember(const Json& object, const char* name, const Json& empty) {
  const Json* value = member(object, name);
  if (value == nullptr) return empty;
  if (!value->is_object()) throw TypeError(std::string(name) + " is not an object");
  return *value;
}

const Json& arrayMember(const Json& object, const char* name, const Json& empty) {
  const Json* value = member(object, name);
  if (value == nullptr) return empty;
  if (!value->is_array()) throw TypeError(std::string(name) + " is not a list");
  return *value;
}

// An entry that is no object gives the same TypeError as a missing, null or non-text member. The
// reference lives only as long as the entry.
const std::string& requiredText(const Json& object, const char* name) {
  const Json* value = object.is_object() ? member(object, name) : nullptr;
  if (value == nullptr || !value->is_string()) throw TypeError(std::string(name) + " is not a text");
  return value->get_ref<const std::string&>();
}

// Device id to a whole number.
std::map<std::string, std::int64_t> counts(const Json& answer, const char* name) {
  static const Json kEmpty = Json::object();
  std::map<std::string, std::int64_t> out;
  for (const auto& [key, value] : objectMember(answer, name, kEmpty).items()) {
    std::optional<std::int64_t> n = wholeNumber(value);
    if (!n) throw TypeError(std::string(name) + " holds a value that is not a number");
    out[key] = *n;
  }
  return out;
}

}  // namespace

PullResult PullResult::fromJson(const Json& answer) {
  static const Json kEmptyObject = Json::object();
  static const Json kEmptyList = Json::array();
  if (!answer.is_object()) throw TypeError("a pull answer is not an object");
  PullResult result;
  for (const Json& event : arrayMember(answer, "events", kEmptyList)) {
    result.events.push_back(EventEnvelope::fromJson(event));
  }
  for (const auto& [eventId, time] : objectMember(answer, "restamps", kEmptyObject).items()) {
    if (!time.is_string()) throw TypeError("restamps holds a time that is not a text");
    result.restamps[eventId] = time.get<std::string>();
  }
  result.cursors = counts(answer, "cursors");
  result.watermarks = counts(answer, "watermarks");
  for (const auto& [deviceId, certificate] : objectMember(answer, "certificates", kEmptyObject).items()) {
    // Also for a certificate without a "type": it is not one.
    auto type = certificate.is_object() ? certificate.find("type") : certificate.end();
    // The object test comes first because the iterator may be dereferenced only when a type was
    // found.
    if (!certificate.is_object() || type == certificate.end() || *type != DeviceCertificate::kType) {
      throw FormatError("not a device_certificate");
    }
    result.certificates.insert_or_assign(deviceId, DeviceCertificate(certificate));
  }
  const Json* more = member(answer, "more");
  // A missing flag, the number 1 or the text "true" all read as false without an error.
  result.more = more != nullptr && more->is_boolean() && more->get<bool>();
  return result;
}

PushResult PushResult::fromJson(const Json& answer) {
  static const Json kEmptyList = Json::array();
  if (!answer.is_object()) throw TypeError("a push answer is not an object");
  PushResult result;
  for (const Json& entry : arrayMember(answer, "accepted", kEmptyList)) {
    result.accepted.emplace_back(requiredText(entry, "event_id"), requiredText(entry, "server_time"));
  }
  for (const Json& entry : arrayMember(answer, "rejected", kEmptyList)) {
    result.rejected.emplace_back(requiredText(entry, "event_id"), requiredText(entry, "error"));
  }
  result.watermarks = counts(answer, "watermarks");
  return result;
}

Json PullResult::toJson() const {
  Json out = Json::object();
  // Started as a list so that a result without events gives [] and not null.
  Json list = Json::array();
  for (const EventEnvelope& e : events) list.push_back(e.toJson());
  out["events"] = std::move(list);
  out["cursors"] = cursors;
  out["watermarks"] = watermarks;
  Json documents = Json::object();
  for (const auto& [deviceId, certificate] : certificates) documents[deviceId] = certificate.toJson();
  out["certificates"] = std::move(documents);
  out["more"] = more;
  out["restamps"] = restamps;
  return out;
}

Json PushResult::toJson() const {
  Json out = Json::object();
  Json accepts = Json::array();
  // Pairs that each begin with a text make nlohmann build an object, so an entry has named members
  // and is not a list of lists.
  for (const auto& [eventId, time] : accepted) accepts.push_back({{"event_id", eventId}, {"server_time", time}});
  Json rejects = Json::array();
  for (const auto& [eventId, code] : rejected) rejects.push_back({{"event_id", eventId}, {"error", code}});
  out["accepted"] = std::move(accepts);
  out["rejected"] = std::move(rejects);
  out["watermarks"] = watermarks;
  return out;
}

// An empty map is encoded too: it becomes {} and then e30, which decodeSince turns back into an
// empty map.
std::string encodeSince(const std::map<std::string, std::int64_t>& since) {
  std::string text = dumpJson(Json(since));
  return B64::encode(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::map<std::string, std::int64_t> decodeSince(std::string_view text) {
  std::map<std::string, std::int64_t> out;
  // Handled before parsing, since zero bytes are not valid JSON.
  if (text.empty()) return out;
  Bytes bytes = B64::decode(text);
  Json since = parseJson(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  if (!since.is_object()) throw FormatError("since is not an object of numbers");
  for (const auto& [deviceId, value] : since.items()) {
    std::optional<std::int64_t> n = wholeNumber(value);
    if (!n) throw FormatError("since is not an object of numbers");
    out[deviceId] = *n;
  }
  return out;
}

int pullLimit(std::optional<std::string_view> text) {
  constexpr int kMax = 200;
  if (!text || text->empty()) return kMax;
  std::string_view digits = *text;
  const bool negative = digits.front() == '-';
  // from_chars takes no plus sign, so the sign is cut off here and a minus applied again below.
  if (negative || digits.front() == '+') digits.remove_prefix(1);
  // A lone sign, "1.5" and "12x" all end here and give 200.
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return kMax;
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // Digits too large for 64 bits get the end that clamping would give: 1 for a negative number,
  // 200 for a positive one.
  if (error == std::errc::result_out_of_range) return negative ? 1 : kMax;
  if (negative) value = -value;
  // Clamped in 64 bits before narrowing, so a huge number cannot wrap: "-5" and "0" give 1, "+20"
  // gives 20 and "250" gives 200.
  return static_cast<int>(std::clamp<std::int64_t>(value, 1, kMax));
}

}  // namespace morvanta::sync
